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

    double sampleRate = 44100.0;
    int numChannels = 1;
};

