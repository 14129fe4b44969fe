#pragma once

#include "gui/PlateConnection.h"

class OstridAudioProcessor;

namespace ostrid
{
/** The plate's connection to a processor (VST3, Standalone): each change
    through the processor's parameter objects, which JUCE's wrappers report
    to the host as edits. */
class ProcessorPlate : public PlateConnection
{
public:
    explicit ProcessorPlate (OstridAudioProcessor& processor);

    ParameterSet settings() const override;
    double meterReading() const override;
    void beginGesture (int index) override;
    void setParameter (int index, float normalised) override;
    void endGesture (int index) override;
    bool offersOversampling() const override { return true; }
    int oversampling() const override;
    void setOversampling (int factor) override;

private:
    OstridAudioProcessor& processor;
};
} // namespace ostrid
