#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>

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
    enum class Stage
    {
        values,            // at once, on the thread that chose the program: the wrapper's own copy of each value, no call into the host
        reread,            // later, from the message thread, outside the host's call: the host is asked to read them
        rereadOnHostThread // the same, where the message thread is the one the host chose the program on (its UI thread
                           // runs ours, as with an editor open): the host may also be told the program is loaded
    };

    /** Does one stage for one wrapper's listener; false for a listener the
        format does not know. */
    using Announcer = bool (*) (OstridAudioProcessor&, juce::AudioProcessorListener&, Stage);

    /** Registered once, when the format's module loads. */
    static void setAnnouncer (Announcer announcer) noexcept;

    explicit ProgramAnnouncement (OstridAudioProcessor& processor);

    /** Waits for an announcement in progress; none starts afterwards. */
    ~ProgramAnnouncement();

    void addListener (juce::AudioProcessorListener* listener);
    void removeListener (juce::AudioProcessorListener* listener);

    /** The wrappers take the current values at once; the host is asked to
        read them as soon as the message thread runs (program changes before
        then make one request). Any thread but the audio thread. */
    void post();

private:
    struct Views;
    // Shared with the posted message, which may outlive the processor: it holds
    // only a weak reference and finds the processor gone.
    std::shared_ptr<Views> views;
};
} // namespace ostrid
