/*
 * Joins the plate to the processor for the JUCE-built formats. Zoom calls go straight to the
 * plate, whose resize comes back through the component listener and sets the editor's size.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "gui/PlateWindow.h"
#include "ProcessorPlate.h"

class OstridAudioProcessor;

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

    /* Must stay declared before the plate, which is constructed with it: members are built in this
       order and destroyed in reverse. */
    ostrid::ProcessorPlate connection;
    ostrid::PlateWindow plate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstridAudioProcessorEditor)
};
