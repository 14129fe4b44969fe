/*
 * Reads settings and meter straight from the engine, but sends changes through JUCE's parameter
 * objects, as begin, set, end, so the host sees one edit.
 */
#include "ProcessorPlate.h"

#include "PluginProcessor.h"

namespace ostrid
{
ProcessorPlate::ProcessorPlate (OstridAudioProcessor& p)
    : processor (p)
{
}

ParameterSet ProcessorPlate::settings() const
{
    return processor.engine().currentSettings();
}

double ProcessorPlate::meterReading() const
{
    return processor.engine().meterReading();
}

void ProcessorPlate::beginGesture (int index)
{
    // JUCE's array returns null for an index out of range, so such a gesture is ignored.
    if (auto* parameter = processor.getParameters()[index])
        parameter->beginChangeGesture();
}

void ProcessorPlate::setParameter (int index, float normalised)
{
    if (auto* parameter = processor.getParameters()[index])
        parameter->setValueNotifyingHost (normalised);
}

void ProcessorPlate::endGesture (int index)
{
    if (auto* parameter = processor.getParameters()[index])
        parameter->endChangeGesture();
}

int ProcessorPlate::oversampling() const
{
    return processor.engine().oversampling();
}

void ProcessorPlate::setOversampling (int factor)
{
    // Through the processor, not the engine, so the host also learns the new latency.
    processor.setOversampling (factor);
}
} // namespace ostrid
