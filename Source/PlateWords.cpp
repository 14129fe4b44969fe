#include "PlateWords.h"

#include "Parameters.h"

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

/** A stop's word: its label, or the number it stands for. */
juce::String wordOf (const Stop& stop)
{
    return stop.label != nullptr ? juce::String (stop.label) : juce::String ((int) stop.number);
}

/** The internal position a stop sets, as the plate's value for it lands. */
int positionOf (int index, const Stop& stop)
{
    ParameterSet s;
    storeNormalised (s, index, stop.value);
    return (s.*parameterTable[(size_t) index].integer).load();
}

/** The stop a text names (its word, or its number with or without the
    row's unit), or nothing. */
const Stop* stopNamed (const ParameterInfo& p, const juce::String& text)
{
    for (size_t k = 0; k < p.stopCount; ++k)
        if (folded (text) == folded (wordOf (p.stops[k])))
            return &p.stops[k];
    if (const auto n = numberWithUnit (text, p.unit, true))
        for (size_t k = 0; k < p.stopCount; ++k)
            if (p.stops[k].numbered && *n == p.stops[k].number)
                return &p.stops[k];
    return nullptr;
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
    switch (p.wording)
    {
        case Wording::onOff: return (s.*p.toggle).load() ? "on" : "off";
        case Wording::stops:
        {
            // A host's value between the stops shows as its position.
            const int position = (s.*p.integer).load();
            for (size_t k = 0; k < p.stopCount; ++k)
                if (positionOf (index, p.stops[k]) == position)
                    return wordOf (p.stops[k]);
            return juce::String (position);
        }
        case Wording::calibration: return calibrationText ((s.*p.real).load());
        case Wording::value: break;
    }
    return shortestText (readNormalised (s, index));
}

std::optional<float> normalisedFromPlateText (int index, const juce::String& text)
{
    const auto& p = parameterTable[(size_t) index];
    switch (p.wording)
    {
        case Wording::onOff:
            if (folded (text) == "on")
                return 1.0f;
            if (folded (text) == "off")
                return 0.0f;
            return std::nullopt;
        case Wording::stops:
            // The plate's stops only: a position between them is a host's value the plate never shows.
            if (const auto* stop = stopNamed (p, text))
                return stop->value;
            return std::nullopt;
        case Wording::calibration:
            if (const auto dBu = numberWithUnit (text, "dbu", false))
            {
                const double level = levelForDBu (*dBu);
                // The trimmer's ends, as the readout shows them, are still on it.
                const double low = p.low, high = p.low + p.span;
                if (level < low && calibrationText (level) != calibrationText (low))
                    return std::nullopt;
                if (level > high && calibrationText (level) != calibrationText (high))
                    return std::nullopt;
                return (float) ((juce::jlimit (low, high, level) - low) / (double) p.span);
            }
            return std::nullopt;
        case Wording::value: break;
    }
    return std::nullopt;
}

juce::String plateWords (int index)
{
    const auto& p = parameterTable[(size_t) index];
    switch (p.wording)
    {
        case Wording::onOff: return "on or off";
        case Wording::stops:
        {
            juce::StringArray words;
            for (size_t k = 0; k < p.stopCount; ++k)
                words.add (wordOf (p.stops[k]));
            if (p.stops[0].label != nullptr)
                return "one of " + words.joinIntoString (", ");
            // A scale of numbers: its first steps and its end say it.
            if (words.size() > 4)
                return "a stop on its scale: " + words[0] + ", " + words[1] + ", " + words[2] + " ... " + words[words.size() - 1];
            return "a stop on its scale: " + words.joinIntoString (", ");
        }
        case Wording::calibration: return "a calibration from " + calibrationText (p.low) + " to " + calibrationText (p.low + p.span);
        case Wording::value: break;
    }
    return {};
}
} // namespace ostrid
