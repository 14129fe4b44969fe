#pragma once

#include "formats/juce/PluginProcessor.h"
#include "TestHelpers.h"

namespace testing_support
{
/** A processor prepared for the given layout, as a host would leave it. */
inline std::unique_ptr<OstridAudioProcessor> makePrepared (int channels = 2, double sampleRate = 44100.0, int blockSize = 512)
{
    auto p = std::make_unique<OstridAudioProcessor>();
    p->setPlayConfigDetails (channels, channels, sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}
} // namespace testing_support
