#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class OstridAudioProcessor;

namespace ostrid
{
/** Shows the host's views the values of a program the host chose: later, from
    the message thread, once the host's own call has returned (a host may hold
    a lock while it sets a program, and a callback from inside waits for it),
    and never as edits that a host would hand back after a later change. A
    format whose wrapper needs it (VST3) brings the announcer; the wrappers'
    listeners are the views it tells. */
class ProgramAnnouncement
{
public:
    /** Updates one wrapper's view of every parameter; false for a listener the
        format does not know. */
    using Announcer = bool (*) (OstridAudioProcessor&, juce::AudioProcessorListener&);

    /** Registered once, when the format's module loads. */
    static void setAnnouncer (Announcer announcer) noexcept;

    explicit ProgramAnnouncement (OstridAudioProcessor& processor);

    /** Waits for an announcement in progress; none starts afterwards. */
    ~ProgramAnnouncement();

    void addListener (juce::AudioProcessorListener* listener);
    void removeListener (juce::AudioProcessorListener* listener);

    /** Asks for an announcement of the current values, once requests have
        stopped for a moment (a run of program changes makes one). Any thread
        but the audio thread. */
    void post();

private:
    struct Views;
    // Shared with the posted message, which may outlive the processor: it holds
    // only a weak reference and finds the processor gone.
    std::shared_ptr<Views> views;
};
} // namespace ostrid
