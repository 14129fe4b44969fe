/*
 * Applies each plate change to the engine first, then passes it on: values through the queue, a
 * new oversampling factor through a callback that may be unset.
 */
#include "QueuedEnginePlate.h"

namespace ostrid
{
QueuedEnginePlate::QueuedEnginePlate (Engine& e, ParameterEventQueue& q)
    : engine (e)
    , queue (q)
{
}

void QueuedEnginePlate::setParameter (int index, float normalised)
{
    engine.setParameter (index, normalised);
    queue.push ({ ParameterEventQueue::Event::value, index, normalised });
}

void QueuedEnginePlate::setOversampling (int factor)
{
    engine.setOversampling (factor);
    if (onOversamplingChosen != nullptr)
        onOversamplingChosen();
}
} // namespace ostrid
