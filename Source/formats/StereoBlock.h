#pragma once

#include "PluginProcessor.h"

#include <cstdint>

namespace ostrid
{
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
