#include "JackNotice.h"

namespace ostrid
{
JackNotice::JackNotice (juce::AudioDeviceManager& d, Show s, const juce::String& typeLastRun)
    : devices (d)
    , show (std::move (s))
{
    devices.addChangeListener (this);
    // The devices were opened before we listened: JUCE takes another type
    // when the JACK of the last run finds no server, or keeps JACK with no device.
    const auto now = devices.getCurrentAudioDeviceType();
    if (typeLastRun == jackType && now != jackType)
        show (title, "JACK was chosen when OSTRID last ran, but no JACK server is running: it plays through " + (now.isEmpty() ? juce::String ("no device") : now) + " now. Start one (or PipeWire's JACK) and choose JACK again in Options, Audio/MIDI Settings.");
    else
        check();
}

JackNotice::~JackNotice()
{
    devices.removeChangeListener (this);
}

void JackNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    check();
}

void JackNotice::check()
{
    const bool jackWithoutServer = devices.getCurrentAudioDeviceType() == jackType && devices.getCurrentAudioDevice() == nullptr;
    if (jackWithoutServer && ! shown)
        show (title, text);
    shown = jackWithoutServer;
}
} // namespace ostrid
