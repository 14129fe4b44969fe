#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PlateWindow.h"

class OstridAudioProcessor;

namespace ostrid
{
/** The plate's connection to a processor (VST3, Standalone): each change
    through the processor's parameter objects, which JUCE's wrappers report
    to the host as edits. */
class ProcessorPlate : public PlateConnection
{
public:
    explicit ProcessorPlate (OstridAudioProcessor& processor);

    ParameterSet settings() const override;
    double meterReading() const override;
    void beginGesture (int index) override;
    void setParameter (int index, float normalised) override;
    void endGesture (int index) override;

private:
    OstridAudioProcessor& processor;
};
} // namespace ostrid

/** The plug-in window of the JUCE-built formats: the plate at its zoom. */
class OstridAudioProcessorEditor : public juce::AudioProcessorEditor
    , private juce::ComponentListener
{
public:
    explicit OstridAudioProcessorEditor (OstridAudioProcessor& processor);
    ~OstridAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setZoom (float zoom) { plate.setZoom (zoom); }
    float getZoom() const noexcept { return plate.getZoom(); }
    ModuleTarnUI& panel() noexcept { return *plate.panel; }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

    ostrid::ProcessorPlate connection;
    ostrid::PlateWindow plate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstridAudioProcessorEditor)
};
