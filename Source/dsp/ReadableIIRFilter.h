#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** JUCE's biquad with access to its two state values and coefficients (tests
    see whether a filter has advanced; the vector code runs two channels'
    copies side by side and writes their states back), and with an inline form
    of its single-sample step for the per-sample loops. */
class ReadableIIRFilter : public juce::IIRFilter
{
public:
    std::array<float, 2> getState() const noexcept { return { v1, v2 }; }
    void setState (float first, float second) noexcept
    {
        v1 = first;
        v2 = second;
    }
    const float* getCoefficientValues() const noexcept { return coefficients.coefficients; }

    /** The same single-precision step as processSingleSampleRaw (transposed
        direct form II, outputs within +-1e-8 snapped to zero), inlined. */
    inline float processSingleSampleInline (float in) noexcept
    {
        const float* c = coefficients.coefficients;
        float out = c[0] * in + v1;
        if (! (out < -1.0e-8f || out > 1.0e-8f))
            out = 0.0f;
        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return out;
    }
};
