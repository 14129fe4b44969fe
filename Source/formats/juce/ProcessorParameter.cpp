#include "ProcessorParameter.h"

#include "Parameters.h"

OstridParameter::OstridParameter (ostrid::Engine& e, int paramIndex)
    : AudioProcessorParameterWithID (juce::ParameterID { ostrid::parameterName (paramIndex), 1 },
                                     ostrid::parameterName (paramIndex))
    , engine (e)
    , index (paramIndex)
{
}

float OstridParameter::getValue() const
{
    return engine.parameter (index);
}

void OstridParameter::setValue (float newValue)
{
    engine.setParameter (index, newValue);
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
