#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OstridAudioProcessor;

/** One host-visible parameter, identified by its name. Its value lives in the processor's live
    settings; the object only routes reads and writes through the processor's
    conversions, so every change ends in the model update. */
class OstridParameter final : public juce::AudioProcessorParameterWithID
{
public:
    OstridParameter (OstridAudioProcessor& owner, int index);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float, int) const override { return {}; }
    float getValueForText (const juce::String& text) const override;

private:
    OstridAudioProcessor& processor;
    const int index;
};
