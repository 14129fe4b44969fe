#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace ostrid
{
/** Watches the Standalone's audio devices: when JACK is chosen and no JACK
    server answers, JUCE only lists "<< none >>", so this says why. */
class JackNotice : private juce::ChangeListener
{
public:
    /** Shows the text (the Standalone: a message box over its window). */
    using Show = std::function<void (const juce::String& title, const juce::String& text)>;

    JackNotice (juce::AudioDeviceManager& devices, Show show);
    ~JackNotice() override;

    static constexpr const char* title = "No JACK server";
    static constexpr const char* text = "JACK is chosen, but no JACK server is running. Start one (or PipeWire's "
                                        "JACK) and choose JACK again, or choose ALSA.";

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::AudioDeviceManager& devices;
    Show show;
    bool shown = false; // once per choice of JACK, not at every change that follows
};
} // namespace ostrid
