/*
 * Translates between parameter values and the words shown on the plate. One direction turns the
 * live settings into text; the other turns typed text into the normalised value to send, or
 * nothing when the text is not a position the plate has. Both work from the parameter and switch
 * tables, and plateWords describes the accepted texts. The parameter index must be valid
 * throughout, since the table is read without a check.
 */
#include "PlateWords.h"

#include "Parameters.h"
#include "StateBlock.h"

#include <cmath>
#include <cstring>

namespace ostrid
{
namespace
{
// 0 dBu is sqrt(0.6) volts; the level is a peak voltage of 2 x level.
const float dBuReference = std::sqrt (0.6f);
constexpr double twoRootTwo = 2.8284271247461903;

// The inverse of calibrationText: 0 dBu gives a level of about 1.095, and 22 dBu about 13.79, the
// default.
double levelForDBu (double dBu)
{
    return std::pow (10.0, dBu / 20.0) * (double) dBuReference * twoRootTwo / 2.0;
}

/** Letter case and blanks do not make a different word. */
juce::String folded (const juce::String& text)
{
    return text.toLowerCase().removeCharacters (" \t");
}

/** The number before a unit (any case, blanks allowed), or nothing when the
    text does not end in the unit or is not a number before it. */
std::optional<double> numberWithUnit (const juce::String& text, const char* unit, bool unitOptional)
{
    // The text is folded before the comparison, so the unit must be passed in lower case and
    // without blanks. "22 dBu" becomes "22dbu" and then "22".
    auto t = folded (text);
    if (t.endsWith (unit))
        t = t.dropLastCharacters ((int) std::strlen (unit));
    else if (! unitOptional)
        return std::nullopt;
    return parseFiniteNumber (t);
}

/** A switch position's word, or its number for a stray value off the switch. */
template <typename Table>
juce::String labelAt (const Table& table, int position)
{
    return juce::isPositiveAndBelow (position, (int) table.size()) ? juce::String (table[(size_t) position].label) : juce::String (position);
}

// The whole label must match apart from case and blanks: "l20:1" finds "L 20:1", but "20:1" alone
// finds nothing.
template <typename Table>
std::optional<int> rowOf (const Table& table, const juce::String& text)
{
    for (size_t k = 0; k < table.size(); ++k)
        if (folded (text) == folded (table[k].label))
            return (int) k;
    return std::nullopt;
}
} // namespace

juce::String calibrationText (double level)
{
    const double r = level * 2.0 / twoRootTwo / dBuReference;
    const float db = (float) (20.0 * std::log10 (r));
    // Tenths are rounded on the magnitude and the sign is written separately, because the whole
    // part of -0.5 is 0 and could not carry it. The range's ends, 5 and 20, show as 13.2 and 25.2
    // dBu.
    const int tenths = (int) (std::abs (db) * 10.0f + 0.5f);
    return (db < 0.0f ? "-" : "") + juce::String (tenths / 10) + "." + juce::String (tenths % 10) + " dBu";
}

juce::String plateText (const ParameterSet& s, int index)
{
    const auto& p = parameterTable[(size_t) index];
    if (p.taper == Taper::toggle)
        return (s.*p.toggle).load() ? "on" : "off";
    // The 0 for a parameter without an integer field is only a filler; the cases such a parameter
    // reaches do not use it.
    const int position = p.integer != nullptr ? (s.*p.integer).load() : 0;
    switch (index)
    {
        case modeParameter: return labelAt (modeTable, position);
        case analogParameter: return labelAt (analogTable, position);
        case ceilingParameter: return juce::String (position);
        case levelParameter: return calibrationText (s.Level);
        default: return shortestText (readNormalised (s, index));
    }
}

std::optional<float> normalisedFromPlateText (int index, const juce::String& text)
{
    if (isToggle (index))
    {
        if (folded (text) == "on")
            return 1.0f;
        if (folded (text) == "off")
            return 0.0f;
        return std::nullopt;
    }
    switch (index)
    {
        case modeParameter:
            // Sends the button's own value, not the one read back: "OFF" gives 0.67, which lands
            // on position 2 when stored, while position 2 reads back as 2/3.
            if (const auto row = rowOf (modeTable, text))
                return modeButtonValue (static_cast<Mode> (*row));
            return std::nullopt;
        case analogParameter:
            if (const auto row = rowOf (analogTable, text))
                return (float) analogTrimPosition (*row);
            // Catches what the labels miss, such as a bare "60" or "50.0 Hz". The test for a hum
            // above 0 keeps "0" from being taken as off.
            if (const auto hz = numberWithUnit (text, "hz", true))
                for (size_t k = 0; k < analogTable.size(); ++k)
                    if (analogTable[k].humHz > 0.0 && *hz == analogTable[k].humHz)
                        return (float) analogTrimPosition ((int) k);
            return std::nullopt;
        // "12" is stop 6 and gives 0.6, which is stored as 12 again.
        case ceilingParameter:
            // The knob's stops only: an odd position is a host's value the plate never shows.
            if (const auto n = parseFiniteNumber (text); n && *n == std::floor (*n) && *n >= 0.0 && *n <= 20.0 && std::fmod (*n, 2.0) == 0.0)
                return (float) ceilingKnobStop ((int) *n / 2);
            return std::nullopt;
        case levelParameter:
            // The unit is required here, so a bare "22" is refused.
            if (const auto dBu = numberWithUnit (text, "dbu", false))
            {
                const auto& p = parameterTable[levelParameter];
                const double level = levelForDBu (*dBu);
                // The trimmer's ends, as the readout shows them, are still on it.
                const double low = p.low, high = p.low + p.span;
                // A level just outside the range passes if it reads the same as the end. 13.16 dBu
                // is a level of about 4.98, below 5, but shows as 13.2 like the end itself, so it
                // is accepted; 13.1 is refused.
                if (level < low && calibrationText (level) != calibrationText (low))
                    return std::nullopt;
                if (level > high && calibrationText (level) != calibrationText (high))
                    return std::nullopt;
                // The clamp brings such a near miss onto the end, so 13.16 dBu gives exactly 0.
                // Inside the range, 22 dBu gives about 0.586.
                return (float) ((juce::jlimit (low, high, level) - low) / (double) p.span);
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

// Describes what normalisedFromPlateText accepts, so the two must change together. The parameters
// it takes no text for get an empty string.
juce::String plateWords (int index)
{
    if (isToggle (index))
        return "on or off";
    juce::StringArray words;
    if (index == modeParameter)
        for (const auto& m : modeTable)
            words.add (m.label);
    else if (index == analogParameter)
        for (const auto& a : analogTable)
            words.add (a.label);
    else if (index == ceilingParameter)
        return "a stop on its scale: 0, 2, 4 ... 20";
    else if (index == levelParameter)
    {
        const auto& p = parameterTable[levelParameter];
        // The ends come from the table through calibrationText, so the range named here follows a
        // change of the row and matches the readout.
        return "a calibration from " + calibrationText (p.low) + " to " + calibrationText (p.low + p.span);
    }
    return words.isEmpty() ? juce::String() : "one of " + words.joinIntoString (", ");
}
} // namespace ostrid
