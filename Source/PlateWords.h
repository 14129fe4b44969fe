#pragma once

#include <juce_core/juce_core.h>

#include "ParameterTable.h"

#include <optional>

// The settings as the front plate names them: its buttons' and switches'
// words, the Ceiling scale, the calibration in dBu. The plate's readouts, the
// renderer's command line and its plots all speak through these.
namespace ostrid
{
/** The calibration readout for a Level setting, e.g. "22.0 dBu". */
juce::String calibrationText (double level);

/** A parameter's setting in the plate's words: "L 20:1", "off", "50 Hz", "16",
    "22.0 dBu", "on"; a knob without a scale gives its normalised value. */
juce::String plateText (const ParameterSet& settings, int index);

/** The normalised value the plate sends for a setting given in its words
    (letter case, blanks and a unit's spelling aside: "l 20:1", "60hz",
    "22dBu"); nothing when the text is not one of them. A plain number is
    not a word: callers read 0..1 as a host's value first. */
std::optional<float> normalisedFromPlateText (int index, const juce::String& text);

/** What normalisedFromPlateText accepts for a parameter, as a message says it:
    "one of C 2:1, L 20:1, OFF, Bypass", "on or off"; empty for knobs without a scale. */
juce::String plateWords (int index);
} // namespace ostrid
