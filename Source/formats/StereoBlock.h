#pragma once

#include "Engine.h"

#include <cstdint>

namespace ostrid
{
/** A rate a host may instantiate the plug-in at; anything else (zero, NaN, a
    rate in samples per millisecond) is refused rather than modelled. */
constexpr bool usableSampleRate (double rate) noexcept
{
    return rate >= 1000.0 && rate <= 1.0e6;
}

/** The engine over a stereo pair in place, for the formats whose hosts hand
    us plain channel pointers and any length (LV2, CLAP). */
namespace stereo
{
/** The longest piece the engine processes at once in these formats. */
constexpr int chunkSamples = 2048;

/** Copies the inputs into the outputs; a missing input is silence. */
void copyInputs (const float* inLeft, const float* inRight, float* left, float* right, std::uint32_t numSamples) noexcept;

/** Processes the outputs as they stand. */
inline void process (Engine& engine, float* left, float* right, std::uint32_t numSamples) noexcept
{
    float* channels[2] = { left, right };
    engine.process (channels, 2, (int) numSamples);
}

/** Copies the inputs into the outputs, then processes the outputs. */
inline void run (Engine& engine, const float* inLeft, const float* inRight, float* left, float* right, std::uint32_t numSamples) noexcept
{
    copyInputs (inLeft, inRight, left, right, numSamples);
    process (engine, left, right, numSamples);
}
} // namespace stereo
} // namespace ostrid
