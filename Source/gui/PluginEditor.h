#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ModuleTarnUI.h"

class OstridAudioProcessor;

namespace ostrid
{
/** The editor's zoom, kept per user beside the other settings of this
    machine's OSTRID installs, never in a project: a project opened on another
    screen must look right there. Anything unreadable or unknown reads as 1. */
float loadEditorZoom();
void saveEditorZoom (float zoom);

/** Where the per-user editor settings live (~/.config/KEMaudio/OSTRID.settings). */
juce::PropertiesFile::Options editorPreferencesOptions();
} // namespace ostrid

/** The plug-in window: the front plate, 300 x 525 at 100 %, or zoomed as a whole. */
class OstridAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OstridAudioProcessorEditor (OstridAudioProcessor& processor);
    ~OstridAudioProcessorEditor() override;

    void paint (juce::Graphics&) override {}

    /** Scales the whole plate; the art is drawn at twice the 100 % size, so
        200 % shows it pixel for pixel. Levels outside the menu are ignored. */
    void setZoom (float zoom);
    float getZoom() const noexcept { return zoom; }

    std::unique_ptr<ModuleTarnUI> panel;

private:
    float zoom = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstridAudioProcessorEditor)
};
