/*
 * Holds the plate's picture of the plug-in, fed from two sides: portEvent takes the host's
 * reports, the setters take the user's moves, and both update the same members the getters read.
 */
#include "EditorPortBridge.h"

#include "Lv2Ports.h"
#include "Parameters.h"
#include "Programs.h"
#include "dsp/Oversampler.h"

#include <cmath>

namespace ostrid::lv2
{
EditorPortBridge::EditorPortBridge (WritePort w, TouchPort t, SendFactor f)
    : values (factoryProgram (0))
    , write (std::move (w))
    , touch (std::move (t))
    , sendFactor (std::move (f))
{
    // The LV2 plug-in is always a stereo pair: the plate shows the link control.
    values.mono = false;
}

void EditorPortBridge::portEvent (std::uint32_t port, float value)
{
    // A NaN or infinity would otherwise reach the needle or the stored settings.
    if (! std::isfinite (value))
        return;

    // A latency that matches no offered factor leaves the last one standing; a port without a
    // parameter, such as 17, gives -1 and is ignored.
    if (port == meterPort)
        meter = value;
    else if (port == latencyPort)
    {
        // Each factor has its own delay, at every rate.
        for (const int f : Oversampler::offeredFactors)
            if ((float) Oversampler::latencyFor (f) == value)
                factor = f;
    }
    else if (const int index = parameterAtPort (port); index >= 0)
        storeUnlessRepeated (values, index, value);
}

double EditorPortBridge::meterReading() const
{
    // The last reading is kept meanwhile, ready when the settings meter compression again.
    return metersCompression (values) ? meter : 0.0;
}

void EditorPortBridge::beginGesture (int index)
{
    if (touch && juce::isPositiveAndBelow (index, numParameters))
        touch (parameterPort (index), true);
}

void EditorPortBridge::setParameter (int index, float normalised)
{
    if (! juce::isPositiveAndBelow (index, numParameters))
        return;
    storeUnlessRepeated (values, index, normalised);
    // Sent even when the store above found a repeat.
    if (write)
        write (parameterPort (index), normalised);
}

void EditorPortBridge::endGesture (int index)
{
    if (touch && juce::isPositiveAndBelow (index, numParameters))
        touch (parameterPort (index), false);
}

void EditorPortBridge::setOversampling (int f)
{
    factor = f; // until the instance's latency says otherwise
    // The plug-in's oversamplingAsked drops a factor Oversampler does not offer.
    if (sendFactor)
        sendFactor (f);
}
} // namespace ostrid::lv2
