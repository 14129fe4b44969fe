#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ModuleTarnUI.h"

class OstridAudioProcessor;

/** The plug-in window: a fixed 300 x 525 frame around the front plate. */
class OstridAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OstridAudioProcessorEditor (OstridAudioProcessor& processor);
    ~OstridAudioProcessorEditor() override;

    void paint (juce::Graphics&) override {}

    std::unique_ptr<ModuleTarnUI> panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstridAudioProcessorEditor)
};
