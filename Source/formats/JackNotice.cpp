/*
 * Listens to the device manager from construction to destruction and calls show when JACK is
 * selected but no device is open.
 */
#include "JackNotice.h"

namespace ostrid
{
JackNotice::JackNotice (juce::AudioDeviceManager& d, Show s)
    : devices (d)
    , show (std::move (s))
{
    devices.addChangeListener (this);
}

JackNotice::~JackNotice()
{
    devices.removeChangeListener (this);
}

void JackNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool jackWithoutServer = devices.getCurrentAudioDeviceType() == "JACK" && devices.getCurrentAudioDevice() == nullptr;
    if (jackWithoutServer && ! shown)
        show (title, text);
    // Any other state rearms the notice.
    shown = jackWithoutServer;
}
} // namespace ostrid
