#pragma once

#include <juce_events/juce_events.h>

namespace ostrid
{
/** JUCE's messages (timers, repaints, the X connection) run on the thread
    that creates this, whenever the host lets us: a plug-in format's idle or
    timer callback calls dispatch(). The plug-in starts no message thread. */
class HostDrivenMessages
{
public:
    HostDrivenMessages();

    /** Runs every message and X event waiting now; returns at once when none is. */
    void dispatch();

private:
    juce::ScopedJuceInitialiser_GUI runtime;
};
} // namespace ostrid
