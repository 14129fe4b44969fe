#pragma once

#include "Engine.h"

#include <cstdint>

namespace ostrid
{
/** A host's value for a parameter, held to the normalised range the
    formats promise, so that what plays, what the host reads back and what
    is saved agree; a NaN stays one, for the engine to refuse. */
constexpr float hostParameterValue (double value) noexcept
{
    return value < 0.0 ? 0.0f : (value > 1.0 ? 1.0f : (float) value);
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
