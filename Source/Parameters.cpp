/*
 * Translates between the normalised floats a host uses and the internal values kept in a
 * ParameterSet, with parameterTable saying for each index which member is meant and how it scales.
 * storeNormalised applies the entry's taper on the way in, and readNormalised goes back through
 * normalisedFor. An index outside the table is caught before the table is touched. The text
 * helpers stand apart from the table and deal only in plain numbers.
 */
#include "Parameters.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ostrid
{
namespace
{
// Hosts are not bound to 0..1; values far outside it still must not turn
// into undefined integer conversions.
int saturatingInt (float f) noexcept
{
    // 2147483520 is the largest float below 2^31; the next one up, 2147483648, no longer fits an
    // int.
    if (f >= 2147483520.0f)
        return std::numeric_limits<int>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return (int) f;
}

int saturatingInt (double d) noexcept
{
    if (d >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return (int) d;
}
} // namespace

const char* parameterName (int index) noexcept
{
    return juce::isPositiveAndBelow (index, numParameters) ? parameterTable[(size_t) index].name : "";
}

float parameterDefault (int index) noexcept
{
    return juce::isPositiveAndBelow (index, numParameters) ? normalisedDefault (index) : 0.0f;
}

void setInternalValue (ParameterSet& s, int index, double value) noexcept
{
    if (! juce::isPositiveAndBelow (index, numParameters))
        return;
    const auto& p = parameterTable[(size_t) index];
    // An entry with neither a real nor a toggle member is taken as an integer one. The value is
    // already in internal units, so no taper applies.
    if (p.real != nullptr)
        s.*p.real = value;
    else if (p.toggle != nullptr)
        s.*p.toggle = value != 0.0;
    else
        s.*p.integer = saturatingInt (value);
}

bool storeNormalised (ParameterSet& set, int index, float v) noexcept
{
    if (! std::isfinite (v) || ! juce::isPositiveAndBelow (index, numParameters))
        return false;

    const auto& p = parameterTable[(size_t) index];
    switch (p.taper)
    {
        case Taper::position: set.*p.real = (double) v; break;
        case Taper::toggle: set.*p.toggle = v > 0.5f; break;
        // Rounds down: with 4 steps, 0.49 gives floor (1.96) = 1, and only a full 1.0 gives 4.
        case Taper::choice: set.*p.integer = saturatingInt (std::floor (v * p.steps)); break;
        // Rounds to the nearest step instead: with 10 steps, 0.26 gives floor (2.6 + 0.5) = 3.
        case Taper::roundedSteps: set.*p.integer = saturatingInt (std::floor ((double) (v * p.steps) + 0.5)); break;
        case Taper::calibration: set.*p.real = (double) (v * p.span + p.low); break;
    }
    return true;
}

bool storeUnlessRepeated (ParameterSet& set, int index, float value) noexcept
{
    return value == readNormalised (set, index) || storeNormalised (set, index, value);
}

float readNormalised (const ParameterSet& set, int index) noexcept
{
    if (! juce::isPositiveAndBelow (index, numParameters))
        return 0.0f;

    const auto& p = parameterTable[(size_t) index];
    const double internal = p.real != nullptr ? (set.*p.real).load() : (p.toggle != nullptr ? ((set.*p.toggle).load() ? 1.0 : 0.0) : (double) (set.*p.integer).load());
    return normalisedFor (p, internal);
}

std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return std::nullopt;

    double value = 0.0;
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over first.
    if (*begin == '+')
        ++begin;

    const auto result = std::from_chars (begin, end, value);
    // Stopping short of the end means trailing text, as in "0.5x". The finite check is needed
    // because from_chars also reads "inf" and "nan".
    if (result.ec != std::errc() || result.ptr != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<double> normalisedFromText (const juce::String& text)
{
    const auto number = parseFiniteNumber (text);
    return number && *number >= 0.0 && *number <= 1.0 ? number : std::nullopt;
}

juce::String shortestText (float value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    // std::to_chars writes no terminating zero, so the length has to come from the returned
    // pointer.
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}
} // namespace ostrid

ParameterSet::ParameterSet() noexcept
{
    // The table's settings are in internal units and go in as doubles, without a detour through a
    // host's float.
    for (int i = 0; i < ostrid::numParameters; ++i)
        ostrid::setInternalValue (*this, i, ostrid::parameterTable[(size_t) i].setting);
}
