#pragma once

#include "dsp/ReadableIIRFilter.h"

namespace testing_support
{
/** The biquad step the models are specified with: JUCE's transposed direct
    form II in single precision, the output snapped to zero within +-1e-8.
    JUCE's own filter snaps only on Intel processors, so the tests spell it
    out once instead of taking JUCE's on every CPU. */
inline float biquadStep (ReadableIIRFilter& f, float in) noexcept
{
    const float* c = f.getCoefficientValues();
    const auto s = f.getState();
    float out = c[0] * in + s[0];
    if (! (out < -1.0e-8f || out > 1.0e-8f))
        out = 0.0f;
    f.setState (c[1] * in - c[3] * out + s[1], c[2] * in - c[4] * out);
    return out;
}

/** IIRFilter::processSamples as specified: the same step without the output
    snap, and the two states snapped to zero within +-1e-8 at the end. */
inline void biquadBlock (ReadableIIRFilter& f, float* x, int numSamples) noexcept
{
    const float* c = f.getCoefficientValues();
    auto s = f.getState();
    for (int i = 0; i < numSamples; ++i)
    {
        const float in = x[i];
        const float out = c[0] * in + s[0];
        s = { c[1] * in - c[3] * out + s[1], c[2] * in - c[4] * out };
        x[i] = out;
    }
    for (auto& v : s)
        if (! (v < -1.0e-8f || v > 1.0e-8f))
            v = 0.0f;
    f.setState (s[0], s[1]);
}
} // namespace testing_support
