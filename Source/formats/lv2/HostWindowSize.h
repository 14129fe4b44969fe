#pragma once

#include <optional>
#include <utility>

namespace ostrid
{
/** Reads the size of a host's X window (the one an editor was embedded in)
    through a connection of its own, so that Xlib's names stay out of the
    editor's code. */
class HostWindowSize
{
public:
    HostWindowSize();
    ~HostWindowSize();
    HostWindowSize (const HostWindowSize&) = delete;
    HostWindowSize& operator= (const HostWindowSize&) = delete;

    /** Width and height of the window; nothing without a display or for a window that is gone. */
    std::optional<std::pair<int, int>> of (unsigned long window) const;

private:
    void* display = nullptr;
};
} // namespace ostrid
