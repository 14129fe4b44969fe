#pragma once

#include "PluginProcessor.h"

#include <array>
#include <atomic>
#include <functional>

namespace ostrid
{
/** What the editor does to the parameters (values and the gesture brackets
    around them), kept in order on its way from the GUI thread to a host that
    takes it with the next block or flush. One writer (the GUI thread), one
    reader at a time; never allocates after construction. */
class ParameterEventQueue : private juce::AudioProcessorListener
{
public:
    struct Event
    {
        enum Kind : std::uint8_t
        {
            value,
            gestureBegin,
            gestureEnd
        };
        Kind kind;
        int index;
        float normalised;
    };

    explicit ParameterEventQueue (OstridAudioProcessor& processor);
    ~ParameterEventQueue() override;

    /** Hands every waiting event to `take`, oldest first. */
    template <typename Take>
    void drain (Take&& take)
    {
        const auto scope = fifo.read (fifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            take (events[(size_t) (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            take (events[(size_t) (scope.startIndex2 + i)]);
    }

    /** While set, changes are not queued: a restored state is the host's own news. */
    void setIgnoring (bool ignore) noexcept { ignoring.store (ignore, std::memory_order_relaxed); }

    /** Called after an event is queued (a host is asked to come and take it). */
    std::function<void()> onQueued;

private:
    void push (Event e);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { push ({ Event::value, index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { push ({ Event::gestureBegin, index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { push ({ Event::gestureEnd, index, 0.0f }); }

    OstridAudioProcessor& processor;
    std::atomic<bool> ignoring { false };
    static constexpr int capacity = 1024;
    juce::AbstractFifo fifo { capacity };
    std::array<Event, capacity> events {};
};
} // namespace ostrid
