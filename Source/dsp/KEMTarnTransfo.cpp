#include "KEMTarnTransfo.h"

#include <cmath>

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

    channels.clear (true);

    outputShelfInUse = designableAt (22000.0, sampleRate);

    if (numChannels > 0)
    {
        using Coeffs = juce::IIRCoefficients;
        const float shelfGain = std::pow (10.0f, -0.04f);
        const float g10 = (float) juce::Decibels::decibelsToGain (10.0);
        const float g9 = (float) juce::Decibels::decibelsToGain (9.0);
        const float g7 = (float) juce::Decibels::decibelsToGain (7.0);

        channels.ensureStorageAllocated (numChannels);
        for (int i = 0; i < numChannels; ++i)
        {
            auto* ch = new TransfoChannel();
            if (outputShelfInUse)
                ch->outputShelf.setCoefficients (Coeffs::makeHighShelf (sampleRate, 22000.0, 0.15, shelfGain));
            ch->humFilters[0].setCoefficients (Coeffs::makePeakFilter (sampleRate, 200.0, 1.0, g10));
            ch->humFilters[1].setCoefficients (Coeffs::makePeakFilter (sampleRate, 600.0, 5.0, g10));
            ch->humFilters[2].setCoefficients (Coeffs::makePeakFilter (sampleRate, 1000.0, 5.0, g9));
            ch->humFilters[3].setCoefficients (Coeffs::makePeakFilter (sampleRate, 1400.0, 5.0, g7));
            channels.add (ch);
        }
    }

    envelopeCoeff = 1.0 - std::exp (-samplePeriod / 0.001);
    updateDrive();
    dcCoeff = 1.0 / sampleRate;
    leakCoeff = 1.0 - std::exp (-samplePeriod / 0.025);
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

    runLanes (x, x, numSamples, channel, channel);
}

void KEMTarnTransfo::processPair (float* first, float* second, int numSamples, int channel)
{
    if (numSamples < 1 || channel < 0 || ! juce::isPositiveAndBelow (channel + 1, channels.size()))
        return;

    runLanes (first, second, numSamples, channel, channel + 1);
}
