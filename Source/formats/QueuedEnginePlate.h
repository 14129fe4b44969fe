#pragma once

#include "Engine.h"
#include "ParameterEventQueue.h"
#include "gui/PlateConnection.h"

namespace ostrid
{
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
