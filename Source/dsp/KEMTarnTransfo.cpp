#include "KEMTarnTransfo.h"

#include <cmath>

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
    drive = transfoLevel * 450.0;
    dcCoeff = 1.0 / sampleRate;
    leakCoeff = 1.0 - std::exp (-samplePeriod / 0.025);
}

void KEMTarnTransfo::processChannel (float* x, int numSamples, int channel)
{
    if (numSamples < 1 || ! juce::isPositiveAndBelow (channel, channels.size()))
        return;

    auto& st = *channels.getUnchecked (channel);

    for (int i = 0; i < numSamples; ++i)
    {
        double h = 0.0;
        const double humHz = humFrequency;

        if (humHz > 0.0)
        {
            const double p = humHz * samplePeriod + st.humPhase;
            st.humPhase = p - std::floor (p);

            float s = (float) (st.humPhase < 0.5 ? 3.0e-6 : -3.0e-6);
            for (auto& f : st.humFilters)
                s = f.processSingleSampleInline (s);
            h = (double) s;
        }

        const double u = ((double) x[i] + h) * samplePeriod + (1.0 - leakCoeff) * st.flux;
        st.envelope = std::abs (u) * envelopeCoeff + (1.0 - envelopeCoeff) * st.envelope;
        const double g = drive / (st.envelope * 120000.0 + 1.0);
        const double e = g * u + 5.0e-4;
        const double f = saturate (e);
        const double y = (f - 5.0e-4) / g;
        const double out = (y - st.shapedFlux) * sampleRate - st.dcTrack;

        x[i] = (float) out;
        st.shapedFlux = y;
        st.flux = u;
        st.dcTrack = (1.0 - dcCoeff) * st.dcTrack + dcCoeff * out;
    }

    if (outputShelfInUse)
        st.outputShelf.processSamples (x, numSamples);
}
