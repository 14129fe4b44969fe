/*
 * Prepares a stereo pair for in-place processing, each output channel filled from its own input.
 */
#include "StereoBlock.h"

#include <cstring>

namespace ostrid
{
void stereo::copyInputs (const float* inLeft, const float* inRight, float* left, float* right, std::uint32_t numSamples) noexcept
{
    const float* inputs[2] = { inLeft, inRight };
    float* outputs[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        // Hosts may pass one buffer as both input and output: then nothing is copied. memmove also
        // allows a partial overlap.
        if (inputs[ch] == nullptr)
            std::memset (outputs[ch], 0, numSamples * sizeof (float));
        else if (inputs[ch] != outputs[ch])
            std::memmove (outputs[ch], inputs[ch], numSamples * sizeof (float));
    }
}
} // namespace ostrid
