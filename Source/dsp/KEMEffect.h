#pragma once

/** Common base of the signal-processing models. */
class KEMEffect
{
public:
    virtual ~KEMEffect() = default;

    virtual void prepare (double newSampleRate, int newNumChannels)
    {
        sampleRate = newSampleRate;
        numChannels = newNumChannels;
    }

    virtual void process (float* const* channels, int numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            processChannel (channels[ch], numSamples, ch);
    }

    virtual void processChannel (float* samples, int numSamples, int channel) = 0;

    /** Whether a filter designed at this frequency is stable at this sample
        rate; one at or above half the rate is left out of the signal path. */
    static bool designableAt (double frequency, double rate) noexcept
    {
        return frequency < rate * 0.5;
    }

    double sampleRate = 44100.0;
    int numChannels = 1;
};
