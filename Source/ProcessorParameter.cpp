#include "ProcessorParameter.h"

#include "PluginProcessor.h"
#include "Parameters.h"

OstridParameter::OstridParameter (OstridAudioProcessor& owner, int paramIndex)
    : AudioProcessorParameterWithID (juce::ParameterID { ostrid::parameterName (paramIndex), 1 },
                                     ostrid::parameterName (paramIndex))
    , processor (owner)
    , index (paramIndex)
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
    // Any other text ("2:1" typed into Mode, "50" into Mix) must not move the
    // parameter, let alone to a clamped extreme such as Mode's full bypass.
    if (const auto number = ostrid::normalisedFromText (text))
        return (float) *number;

    return getValue();
}
