// libFuzzer target: any bytes a host might hand back as a saved state.
#include "formats/juce/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* processor = [] {
        auto* p = new OstridAudioProcessor();
        p->setPlayConfigDetails (2, 2, 48000.0, 64);
        p->prepareToPlay (48000.0, 64);
        return p;
    }();

    processor->setStateInformation (data, (int) size);

    // Whatever was read, the parameters stay in range and the state stays writable and readable.
    for (int i = 0; i < processor->getNumParameters(); ++i)
    {
        const float v = processor->getParameter (i);
        if (! (v >= 0.0f && v <= 1.0f))
            __builtin_trap();
    }

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    OstridAudioProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < processor->getNumParameters(); ++i)
        if (fresh.getParameter (i) != processor->getParameter (i))
            __builtin_trap();

    // And the models still process.
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (i % 2, i, 0.5f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    return 0;
}
