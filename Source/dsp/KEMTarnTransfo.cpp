/*
 * Builds the output transformer's channels and hands each block to the lane kernel that does the
 * per-sample work. prepare has to run before any processing, since it creates the channels and
 * derives the coefficients from the sample rate. applySettings changes only the level, the drive
 * and the hum frequency, so filters and signal state carry on. One channel or two neighbours both
 * end in runLanes.
 */
#include "KEMTarnTransfo.h"

#include <cmath>
#include <iterator>

#include "LaneKernels.h"
#include "TarnCircuit.h"

KEMTarnTransfo::KEMTarnTransfo()
{
    sampleRate = 44100.0;
    numChannels = 1;
}

KEMTarnTransfo::~KEMTarnTransfo()
{
    channels.clear (true);
}

void KEMTarnTransfo::prepare (double newSampleRate, int newNumChannels)
{
    KEMEffect::prepare (newSampleRate, juce::jmax (0, newNumChannels));
    samplePeriod = 1.0 / sampleRate;

    // The old channels are deleted, so each prepare starts again from zero flux, envelope and hum
    // phase.
    channels.clear (true);

    outputShelfInUse = designableAt (tarn::outputShelfHz, sampleRate);

    if (numChannels > 0)
    {
        using Coeffs = juce::IIRCoefficients;
        const float shelfGain = std::pow (10.0f, tarn::outputShelfExponent);

        channels.ensureStorageAllocated (numChannels);
        for (int i = 0; i < numChannels; ++i)
        {
            auto* ch = new TransfoChannel();
            if (outputShelfInUse)
                ch->outputShelf.setCoefficients (Coeffs::makeHighShelf (sampleRate, tarn::outputShelfHz, tarn::outputShelfQ, shelfGain));
            for (size_t k = 0; k < std::size (tarn::humShapes); ++k)
            {
                const auto& shape = tarn::humShapes[k];
                ch->humFilters[k].setCoefficients (Coeffs::makePeakFilter (sampleRate, shape.hz, shape.q, (float) juce::Decibels::decibelsToGain (shape.dB)));
            }
            channels.add (ch);
        }
    }

    // One-pole smoothing form: a sample period equal to the time constant would give 1 - exp(-1),
    // about 0.632.
    envelopeCoeff = 1.0 - std::exp (-samplePeriod / tarn::envelopeSeconds);
    updateDrive();
    dcCoeff = 1.0 / sampleRate;
    leakCoeff = 1.0 - std::exp (-samplePeriod / tarn::leakSeconds);
}

void KEMTarnTransfo::applySettings (const Settings& s)
{
    transfoLevel = s.level;
    updateDrive();
    humFrequency = s.humHz;
}

void KEMTarnTransfo::runLanes (float* first, float* second, int numSamples, int channelA, int channelB) noexcept
{
    lanes::kernelsFor (form).transfo (*this, first, second, numSamples, channelA, channelB);
}

void KEMTarnTransfo::processChannel (float* x, int numSamples, int channel)
{
    if (numSamples < 1 || ! juce::isPositiveAndBelow (channel, channels.size()))
        return;

    // The same buffer and index twice stand for a single channel.
    runLanes (x, x, numSamples, channel, channel);
}

void KEMTarnTransfo::processPair (float* first, float* second, int numSamples, int channel)
{
    // Negative indices need their own test: channel -1 would make channel + 1 = 0, which passes
    // the range check.
    if (numSamples < 1 || channel < 0 || ! juce::isPositiveAndBelow (channel + 1, channels.size()))
        return;

    runLanes (first, second, numSamples, channel, channel + 1);
}
