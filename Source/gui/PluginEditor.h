#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OstridAudioProcessor;

/** The plug-in window. Until the front plate lands it shows the parameters
    with the framework's generic controls, at the plate's size. */
class OstridAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OstridAudioProcessorEditor (OstridAudioProcessor& processor);
    ~OstridAudioProcessorEditor() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    juce::GenericAudioProcessorEditor generic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstridAudioProcessorEditor)
};
