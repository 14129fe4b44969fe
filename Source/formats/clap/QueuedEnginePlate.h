#pragma once

#include "Engine.h"
#include "ParameterEventQueue.h"
#include "gui/PlateConnection.h"

#include <functional>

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

    bool offersOversampling() const override { return true; }
    int oversampling() const override { return engine.oversampling(); }
    void setOversampling (int factor) override;

    /** Called on the message thread after the user chose another factor: the host must learn the new latency. */
    std::function<void()> onOversamplingChosen;

private:
    Engine& engine;
    ParameterEventQueue& queue;
};
} // namespace ostrid
