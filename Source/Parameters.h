#pragma once

#include <juce_core/juce_core.h>

#include "ParameterTable.h"

namespace ostrid
{
/** The name a host sees for a parameter index; empty outside 0..11. */
const char* parameterName (int index) noexcept;

/** The default value reported to hosts; 0 outside 0..11. */
float parameterDefault (int index) noexcept;

/** Converts a host's normalised value into the internal unit and stores it in
    the record. Returns false (storing nothing) for an unknown index or a value
    that is not a finite number. */
bool storeNormalised (ParameterSet& set, int index, float value) noexcept;

/** Stores a host's value unless it only repeats what reads back, so that a
    program's exact values are not rounded to floats by a host refreshing its
    view. Returns false for an unknown index or a value that is not finite. */
bool storeUnlessRepeated (ParameterSet& set, int index, float value) noexcept;

/** The normalised value a host reads back for the record; 0 outside 0..11. */
float readNormalised (const ParameterSet& set, int index) noexcept;

} // namespace ostrid
