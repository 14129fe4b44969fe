#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Engine.h"

/** One host-visible parameter, identified by its name. Its value lives in the
    engine's live settings; the object only routes reads and writes through the
    engine's conversions, so every change ends in the model update. */
class OstridParameter final : public juce::AudioProcessorParameterWithID
{
public:
    OstridParameter (ostrid::Engine& engine, int index);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float, int) const override { return {}; }
    float getValueForText (const juce::String& text) const override;

private:
    ostrid::Engine& engine;
    const int index;
};
