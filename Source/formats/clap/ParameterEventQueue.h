#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace ostrid
{
/** What the editor does to the parameters (values and the gesture brackets
    around them), kept in order on its way from the GUI thread to a host that
    takes it with the next block or flush. One writer (the GUI thread), one
    reader at a time; never allocates after construction. */
class ParameterEventQueue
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

    /** Queues an event; a full queue drops it. */
    void push (Event e);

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

    /** Called after an event is queued (a host is asked to come and take it). */
    std::function<void()> onQueued;

private:
    static constexpr int capacity = 1024;
    juce::AbstractFifo fifo { capacity };
    std::array<Event, capacity> events {};
};

} // namespace ostrid
