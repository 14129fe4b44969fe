#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ReadableIIRFilter.h"
#include "KEMEffect.h"
#include "LaneForms.h"
#include "TarnCircuit.h"

/** State of one channel of the output transformer. */
struct TransfoChannel
{
    double flux = 0.0;
    double envelope = 0.0;
    double shapedFlux = 0.0;
    double dcTrack = 0.0;
    double humPhase = 0.0;
    ReadableIIRFilter outputShelf;
    ReadableIIRFilter humFilters[4];
};

/** Output transformer: leaky flux integration, level-dependent saturation with
    a small bias, differentiation and mean removal, optional mains hum shaped by
    four resonances, and a gentle shelf on the finished block. */
class KEMTarnTransfo : public KEMEffect
{
public:
    KEMTarnTransfo();
    ~KEMTarnTransfo() override;

    /** The unit's controls in the processor's own terms. */
    struct Settings
    {
        double level = tarn::initialLevel; // the Level control, 5..20
        double humHz = 0.0;                // the mains frequency the Analog trim lets in, 0 for none
    };

    void applySettings (const Settings& s);

    void prepare (double newSampleRate, int newNumChannels) override;
    void processChannel (float* samples, int numSamples, int channel) override;

    /** Channels `channel` and `channel + 1` at once, with exactly the results
        of processChannel on each (at the cost of one). */
    void processPair (float* first, float* second, int numSamples, int channel);

    /** The transformer's soft saturation curve. */
    static double saturate (double e) noexcept
    {
        if (e >= tarn::coreSaturationKnee)
            return 1.0;
        if (e <= -tarn::coreSaturationKnee)
            return -1.0;
        return tarn::coreSaturationCurve (e);
    }

    juce::OwnedArray<TransfoChannel> channels;
    double envelopeCoeff = 0.0;
    double dcCoeff = 0.0;
    double drive = tarn::initialLevel * tarn::transformerDrivePerLevel;
    double transfoLevel = tarn::initialLevel;
    double leakCoeff = 0.0;
    double samplePeriod = 1.0 / 44100.0;
    double humFrequency = 0.0;

    // At 44 kHz and below the shelf's 22 kHz design frequency reaches half the
    // sample rate, where the biquad is unstable: the shelf is left out there.
    bool outputShelfInUse = true;

    lanes::Form form = lanes::fastestForm(); // which CPU form of the lane code runs

private:
    void updateDrive() noexcept { drive = transfoLevel * tarn::transformerDrivePerLevel; }
    void runLanes (float* first, float* second, int numSamples, int channelA, int channelB) noexcept;

    JUCE_DECLARE_NON_COPYABLE (KEMTarnTransfo)
};
