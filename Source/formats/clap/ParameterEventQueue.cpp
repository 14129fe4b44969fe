#include "ParameterEventQueue.h"

namespace ostrid
{
void ParameterEventQueue::push (Event e)
{
    if (! juce::isPositiveAndBelow (e.index, numParameters))
        return;

    // A full queue (no block for a long while) drops the newest change rather
    // than block the editor; the host reads the value back when it next asks.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return;
    events[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = e;

    if (onQueued)
        onQueued();
}

} // namespace ostrid
