#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** JUCE's biquad, unchanged, with read access to its two state values so that
    tests and diagnostics can see whether a filter has advanced. */
class InspectableIIRFilter : public juce::IIRFilter
{
public:
    std::array<float, 2> getState() const noexcept { return { v1, v2 }; }
};
