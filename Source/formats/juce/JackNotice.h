#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace ostrid
{
/** Watches the Standalone's audio devices: when JACK is chosen, or comes
    back from the last run, and no JACK server answers, JUCE only lists
    "<< none >>", so this says why. */
class JackNotice : private juce::ChangeListener
{
public:
    /** Shows the text (the Standalone: a message box over its window). */
    using Show = std::function<void (const juce::String& title, const juce::String& text)>;

    /** The device type the last run used, as its saved settings name it:
        a JACK that now finds no server is said too. */
    JackNotice (juce::AudioDeviceManager& devices, Show show, const juce::String& typeLastRun = {});
    ~JackNotice() override;

    static constexpr const char* jackType = "JACK";
    static constexpr const char* title = "No JACK server";
    static constexpr const char* text = "JACK is chosen, but no JACK server is running. Start one (or PipeWire's "
                                        "JACK) and choose JACK again, or choose ALSA.";

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void check();

    juce::AudioDeviceManager& devices;
    Show show;
    bool shown = false; // once per choice of JACK, not at every change that follows
};
} // namespace ostrid
