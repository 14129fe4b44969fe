#pragma once

#include "PluginProcessor.h"

#include <cstdint>

namespace ostrid
{
/** A rate a host may instantiate the plug-in at; anything else (zero, NaN, a
    rate in samples per millisecond) is refused rather than modelled. */
constexpr bool usableSampleRate (double rate) noexcept
{
    return rate >= 1000.0 && rate <= 1.0e6;
}

/** Runs the processor over a stereo pair in place, for the formats whose
    hosts hand us plain channel pointers: in pieces of at most `chunkSamples`,
    whatever length the host asks for, without allocating. */
class StereoBlock
{
public:
    static constexpr int chunkSamples = 2048;

    /** Copies the inputs into the outputs; a missing input is silence. */
    static void copyInputs (const float* inLeft, const float* inRight, float* left, float* right, std::uint32_t numSamples) noexcept;

    /** Copies the inputs into the outputs, then processes the outputs. */
    void run (OstridAudioProcessor& processor, const float* inLeft, const float* inRight, float* left, float* right, std::uint32_t numSamples) noexcept;

    /** Processes the outputs as they stand. */
    void process (OstridAudioProcessor& processor, float* left, float* right, std::uint32_t numSamples) noexcept;

private:
    juce::AudioBuffer<float> view;
    juce::MidiBuffer midi;
};
} // namespace ostrid
