#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

namespace ostrid::lv2
{
/** The data of the feature a host passed under this URI, or nothing. */
inline const void* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    if (features != nullptr)
        for (auto* const* f = features; *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return (*f)->data;
    return nullptr;
}
} // namespace ostrid::lv2
