#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** JUCE's biquad with access to its two state values and coefficients: tests
    see whether a filter has advanced, and the vector code runs channels'
    copies side by side and writes their states back. */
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
};
