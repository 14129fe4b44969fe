/*
 * Carries parameter values both ways between an LV2 host's ports and the mirror processor it
 * listens to. portEvent sets the host's values on the mirror, and the listener callbacks pass the
 * mirror's other changes to `write` and its gestures to `touch`.
 */
#include "EditorPortBridge.h"

#include "Lv2Ports.h"

#include <cmath>

namespace ostrid::lv2
{
EditorPortBridge::EditorPortBridge (OstridAudioProcessor& mirror, WritePort w, TouchPort t)
    : processor (mirror)
    , write (std::move (w))
    , touch (std::move (t))
{
    processor.addListener (this);
}

EditorPortBridge::~EditorPortBridge()
{
    processor.removeListener (this);
}

void EditorPortBridge::portEvent (std::uint32_t port, float value)
{
    if (! std::isfinite (value))
        return;

    if (port == meterPort)
    {
        processor.showGainReduction (value);
        return;
    }

    if (port < (std::uint32_t) numParameters)
    {
        // setValueNotifyingHost calls this object's own audioProcessorParameterChanged before it
        // returns, so the flag must be up around the call; without it the value would go straight
        // back to its port.
        const juce::ScopedValueSetter<bool> fromHost (takingHostValue, true);
        processor.getParameters()[(int) port]->setValueNotifyingHost (value);
    }
}

void EditorPortBridge::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (! takingHostValue && write && juce::isPositiveAndBelow (index, numParameters))
        write ((std::uint32_t) index, value);
}

void EditorPortBridge::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (touch && juce::isPositiveAndBelow (index, numParameters))
        touch ((std::uint32_t) index, true);
}

void EditorPortBridge::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (touch && juce::isPositiveAndBelow (index, numParameters))
        touch ((std::uint32_t) index, false);
}
} // namespace ostrid::lv2
