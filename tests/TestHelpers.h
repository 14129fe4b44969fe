#pragma once

#include "Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
// Runs one pending message of the event loop (part of JUCE's Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_support
{
/** The plug-in bundles under test: the build's own, or installed copies named by
    OSTRID_TEST_VST3 and OSTRID_TEST_LV2 (the install and package checks use these). */
inline juce::File vst3Bundle()
{
    const auto installed = juce::SystemStats::getEnvironmentVariable ("OSTRID_TEST_VST3", {});
    const juce::File bundle (installed.isNotEmpty() ? installed : juce::String (OSTRID_VST3_BUNDLE));
#if JUCE_WINDOWS
    // JUCE 7.0.5's VST3 host on Windows opens only a module file, not a bundle
    // folder (Windows DAWs take either): hand it the module inside.
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#endif
    return bundle;
}

inline juce::File lv2Bundle()
{
    const auto installed = juce::SystemStats::getEnvironmentVariable ("OSTRID_TEST_LV2", {});
    return juce::File (installed.isNotEmpty() ? installed : juce::String (OSTRID_LV2_BUNDLE));
}

/** Lets the message thread run until a condition holds; false if it never did. */
inline bool pumpUntil (const std::function<bool()>& done, int limitMs = 15000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (2);
    }
    return true;
}

/** Hands the models the settings changed since the last block, as the top of
    the next block would: a block of no samples. */
inline void applyPendingSettings (ostrid::Engine& engine)
{
    engine.process (nullptr, 0, 0);
}

/** An engine prepared for the given layout, taking each block whole as the
    processor does. */
inline std::unique_ptr<ostrid::Engine> makeEngine (int channels = 2, double sampleRate = 44100.0)
{
    auto e = std::make_unique<ostrid::Engine>();
    e->prepare (sampleRate, channels, 0);
    return e;
}

/** Runs a stretch of a buffer through an engine as one block. */
inline void processRange (ostrid::Engine& engine, juce::AudioBuffer<float>& buffer, int start, int n)
{
    float* channels[2] {};
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        channels[ch] = buffer.getWritePointer (ch, start);
    engine.process (channels, juce::jmin (2, buffer.getNumChannels()), n);
}

/** Deterministic test signal: a few partials with a slow swell. */
inline std::vector<float> testSignal (int numSamples, double sampleRate, float peak = 0.5f, double phase = 0.0)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double swell = 0.5 + 0.5 * std::sin (2.0 * 3.141592653589793 * 3.0 * t + phase);
        x[(size_t) i] = (float) (peak * swell * (0.6 * std::sin (2.0 * 3.141592653589793 * 220.0 * t + phase) + 0.3 * std::sin (2.0 * 3.141592653589793 * 1870.0 * t) + 0.1 * std::sin (2.0 * 3.141592653589793 * 7300.0 * t)));
    }
    return x;
}

/** Runs a buffer through a processor in blocks of the given size. */
inline void processInBlocks (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}
/** A settings block (magic, length, text, zero byte) around any text. */
inline juce::MemoryBlock stateBlockWithText (const std::string& text)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return b;
}

/** A settings block whose element holds `depth` elements nested in one
    another (about 7 bytes each): 30 000 of them once overflowed the stack of
    any host that loaded it. */
inline juce::MemoryBlock deeplyNestedState (int depth = 30000)
{
    std::string text = "<KEMOSTRIDSETTINGS In=\"0.9\">";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    text += "</KEMOSTRIDSETTINGS>";
    return stateBlockWithText (text);
}
} // namespace testing_support
