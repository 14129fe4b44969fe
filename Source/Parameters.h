#pragma once

#include <juce_core/juce_core.h>

#include "ParameterTable.h"

#include <optional>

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

// Text as hosts, users and scripts type it.

/** A whole text read as a finite decimal number (surrounding blanks allowed,
    locale-independent); nothing for anything else. */
std::optional<double> parseFiniteNumber (const juce::String& text);

/** The value a host's typed text means: the parameters show no value text, so
    only a plain normalised number within 0..1 is one. Nothing for anything else. */
std::optional<double> normalisedFromText (const juce::String& text);

/** The shortest decimal text that reads back as exactly this float (classic
    locale): what a user or a script can hand back to a host unchanged. */
juce::String shortestText (float value);

} // namespace ostrid
