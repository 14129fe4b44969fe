#pragma once

#include "Engine.h"
#include "gui/PlateConnection.h"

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

/** The plate's connection in a format that runs the engine itself (CLAP): a
    user's change goes into the engine at once and into the queue for the host. */
class QueuedEnginePlate : public PlateConnection
{
public:
    QueuedEnginePlate (Engine& engine, ParameterEventQueue& queue);

    ParameterSet settings() const override { return engine.currentSettings(); }
    double meterReading() const override { return engine.meterReading(); }
    void beginGesture (int index) override { queue.push ({ ParameterEventQueue::Event::gestureBegin, index, 0.0f }); }
    void setParameter (int index, float normalised) override;
    void endGesture (int index) override { queue.push ({ ParameterEventQueue::Event::gestureEnd, index, 0.0f }); }

private:
    Engine& engine;
    ParameterEventQueue& queue;
};
} // namespace ostrid
