#include "StereoBlock.h"

#include <algorithm>
#include <cstring>

namespace ostrid
{
void StereoBlock::run (OstridAudioProcessor& processor, const float* inLeft, const float* inRight, float* left, float* right, std::uint32_t numSamples) noexcept
{
    copyInputs (inLeft, inRight, left, right, numSamples);
    process (processor, left, right, numSamples);
}

void StereoBlock::copyInputs (const float* inLeft, const float* inRight, float* left, float* right, std::uint32_t numSamples) noexcept
{
    const float* inputs[2] = { inLeft, inRight };
    float* outputs[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        if (inputs[ch] == nullptr)
            std::memset (outputs[ch], 0, numSamples * sizeof (float));
        else if (inputs[ch] != outputs[ch])
            std::memmove (outputs[ch], inputs[ch], numSamples * sizeof (float));
    }
}

void StereoBlock::process (OstridAudioProcessor& processor, float* left, float* right, std::uint32_t numSamples) noexcept
{
    for (std::uint32_t done = 0; done < numSamples;)
    {
        const auto n = std::min<std::uint32_t> (numSamples - done, (std::uint32_t) chunkSamples);
        float* chunk[2] = { left + done, right + done };
        view.setDataToReferTo (chunk, 2, (int) n);
        processor.processBlock (view, midi);
        done += n;
    }
}
} // namespace ostrid
