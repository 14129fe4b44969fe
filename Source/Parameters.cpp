#include "Parameters.h"

#include "PluginProcessor.h"
#include "StateBlock.h"

#include <cmath>

namespace ostrid
{
namespace
{
constexpr const char* names[numParameters] = {
    "In", "Out", "Rel1", "Rel2", "DS", "Mode", "Ceiling", "Attack", "StereoLink", "Level", "Analog", "Mix"
};

constexpr float defaults[numParameters] = {
    0.1f, 0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.2f, 0.0f, 0.5860558f, 0.5f, 1.0f
};

// Hosts are not bound to 0..1; values far outside it still must not turn
// into undefined integer conversions.
int saturatingInt (float f) noexcept
{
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
    return juce::isPositiveAndBelow (index, numParameters) ? names[index] : "";
}

float parameterDefault (int index) noexcept
{
    return juce::isPositiveAndBelow (index, numParameters) ? defaults[index] : 0.0f;
}

bool storeNormalised (ParameterSet& set, int index, float v) noexcept
{
    if (! std::isfinite (v))
        return false;

    switch (index)
    {
        case inIndex:         set.In = (double) v; break;
        case outIndex:        set.Out = (double) v; break;
        case rel1Index:       set.Rel1 = v > 0.5f; break;
        case rel2Index:       set.Rel2 = v > 0.5f; break;
        case dsIndex:         set.DS = v > 0.5f; break;
        case modeIndex:       set.Mode = saturatingInt (std::floor (v * 3.0f)); break;
        case ceilingIndex:    set.Ceiling = saturatingInt (std::floor ((double) (v * 20.0f) + 0.5)); break;
        case attackIndex:     set.Attack = (double) v; break;
        case stereoLinkIndex: set.StereoLink = (double) v; break;
        case levelIndex:      set.Level = (double) (v * 15.0f + 5.0f); break;
        case analogIndex:     set.Analog = saturatingInt (std::floor (v * 2.0f)); break;
        case mixIndex:        set.Mix = (double) v; break;
        default:              return false;
    }

    return true;
}

float readNormalised (const ParameterSet& set, int index) noexcept
{
    switch (index)
    {
        case inIndex:         return (float) set.In;
        case outIndex:        return (float) set.Out;
        case rel1Index:       return set.Rel1 ? 1.0f : 0.0f;
        case rel2Index:       return set.Rel2 ? 1.0f : 0.0f;
        case dsIndex:         return set.DS ? 1.0f : 0.0f;
        case modeIndex:       return (float) set.Mode / 3.0f;
        case ceilingIndex:    return (float) ((double) set.Ceiling / 20.0);
        case attackIndex:     return (float) set.Attack;
        case stereoLinkIndex: return (float) set.StereoLink;
        case levelIndex:      return (float) ((set.Level - 5.0) / 15.0);
        case analogIndex:     return (float) set.Analog * 0.5f;
        case mixIndex:        return (float) set.Mix;
        default:              return 0.0f;
    }
}

double releaseResistanceFor (bool rel1, bool rel2) noexcept
{
    if (rel1 && rel2)
        return 24700000.0;
    if (rel1)
        return 5700000.0;
    if (rel2)
        return 20000000.0;
    return 1000000.0;
}
} // namespace ostrid

OstridParameter::OstridParameter (OstridAudioProcessor& owner, int paramIndex)
    : AudioProcessorParameterWithID (juce::ParameterID { ostrid::parameterName (paramIndex), 1 },
                                     ostrid::parameterName (paramIndex)),
      processor (owner),
      index (paramIndex)
{
}

float OstridParameter::getValue() const
{
    return processor.getParameter (index);
}

void OstridParameter::setValue (float newValue)
{
    processor.setParameter (index, newValue);
}

float OstridParameter::getDefaultValue() const
{
    return ostrid::parameterDefault (index);
}

float OstridParameter::getValueForText (const juce::String& text) const
{
    // The parameters show no value text, so the only text that means a value is
    // the normalised number itself. Anything else ("2:1" typed into Mode, "50"
    // into Mix) must not move the parameter, let alone to a clamped extreme
    // such as Mode's full bypass.
    if (const auto number = ostrid::parseFiniteNumber (text))
        if (*number >= 0.0 && *number <= 1.0)
            return (float) *number;

    return getValue();
}
