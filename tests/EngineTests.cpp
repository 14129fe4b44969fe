// The engine as the formats drive it, without any of them.
#include "Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct Stereo
{
    explicit Stereo (int n)
        : left ((size_t) n)
        , right ((size_t) n)
    {
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = (float) (0.7 * std::sin (0.031 * i));
            right[(size_t) i] = (float) (0.5 * std::sin (0.017 * i + 1.0));
        }
    }

    void process (ostrid::Engine& engine, int start, int n)
    {
        float* channels[2] = { left.data() + start, right.data() + start };
        engine.process (channels, 2, n);
    }

    bool operator== (const Stereo& o) const
    {
        return std::memcmp (left.data(), o.left.data(), left.size() * sizeof (float)) == 0
            && std::memcmp (right.data(), o.right.data(), right.size() * sizeof (float)) == 0;
    }

    std::vector<float> left, right;
};
} // namespace

TEST (Engine, ABlockLongerThanTheMaximumIsProcessedInPiecesOfIt)
{
    // The noise floor's generator runs channel by channel through each block,
    // so where a block is cut shows in the output: the pieces must be exactly
    // those a host handing over the maximum at a time would make.
    constexpr int maximum = 64, frames = 200;
    ostrid::Engine whole, inPieces, uncut;
    whole.prepare (48000.0, 2, maximum);
    inPieces.prepare (48000.0, 2, 0);
    uncut.prepare (48000.0, 2, 0);

    Stereo a (frames), b (frames), c (frames);
    a.process (whole, 0, frames);
    for (int start = 0; start < frames; start += maximum)
        b.process (inPieces, start, std::min (maximum, frames - start));
    c.process (uncut, 0, frames);

    EXPECT_TRUE (a == b);
    EXPECT_FALSE (a == c); // the cut is real (the default program has the noise floor on)
}

TEST (Engine, ARestoredBlockSaysWhichValuesItHeldAndOtherBytesChangeNothing)
{
    ostrid::Engine engine;
    engine.setParameter (ostrid::inParameter, 0.3f);

    const char partial[] = "<KEMOSTRIDSETTINGS Out=\"0.25\" Mode=\"0.34\"/>";
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) ostrid::stateMagic);
    out.writeInt ((int) std::strlen (partial));
    out.write (partial, std::strlen (partial));
    out.writeByte (0);
    out.flush();

    const auto restored = engine.restoreState (block.getData(), (int) block.getSize());
    ASSERT_TRUE (restored.has_value());
    for (int i = 0; i < ostrid::numParameters; ++i)
        EXPECT_EQ ((*restored)[(size_t) i].has_value(), i == ostrid::outParameter || i == ostrid::modeParameter) << ostrid::parameterName (i);
    EXPECT_EQ (engine.parameter (ostrid::outParameter), 0.25f);
    EXPECT_EQ (ostrid::modeOf (engine.currentSettings()), ostrid::Mode::limit);
    EXPECT_EQ (engine.parameter (ostrid::inParameter), 0.3f); // not in the block: left alone

    const auto before = engine.normalisedValues();
    EXPECT_FALSE (engine.restoreState ("not a state", 11).has_value());
    EXPECT_EQ (engine.normalisedValues(), before);
}

TEST (Engine, OneChannelIsMonoAndHidesNothingOfTheSettings)
{
    ostrid::Engine engine;
    engine.setParameter (ostrid::stereoLinkParameter, 0.6f);
    engine.prepare (44100.0, 1, 0);
    EXPECT_TRUE (engine.isMono());
    engine.prepare (44100.0, 2, 0);
    EXPECT_FALSE (engine.isMono());
    EXPECT_EQ (engine.parameter (ostrid::stereoLinkParameter), 0.6f);
}

namespace
{
/** A -20 dBFS tone with one block of `burst` (a square at that peak) after
    the first second, through an engine at these settings; both channels. */
std::vector<float> withBurst (float burst, float mode, float mix, int factor)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, frames = 48000 * 3, burstAt = 48000;
    ostrid::Engine engine;
    engine.setOversampling (factor);
    engine.prepare (rate, 2, block);
    engine.setParameter (ostrid::modeParameter, mode);
    engine.setParameter (ostrid::mixParameter, mix);

    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const bool inBurst = i >= burstAt && i < burstAt + block;
        left[(size_t) i] = inBurst ? ((i / 7) % 2 != 0 ? burst : -burst) : (float) (0.1 * std::sin (2.0 * 3.141592653589793 * 440.0 * i / rate));
        right[(size_t) i] = left[(size_t) i];
    }
    for (int start = 0; start < frames; start += block)
    {
        float* channels[2] = { left.data() + start, right.data() + start };
        engine.process (channels, 2, std::min (block, frames - start));
    }
    return left;
}
} // namespace

TEST (Engine, AbsurdInputIsBoundedAndTheOutputIsNormalAgainWithinASecond)
{
    // A broken plug-in upstream, or a damaged sample file: finite values far
    // beyond full scale once turned the output into NaN for good (the OFF
    // mode, and the dry share of Mix), or left it 200 dB too loud for many
    // seconds. One second after such a block the output must be what a
    // full-scale block leaves behind.
    const struct
    {
        const char* name;
        float mode, mix;
        int factor;
    } cases[] = {
        { "OFF", 0.7f, 1.0f, 1 },
        { "C 2:1, half mixed", 0.0f, 0.5f, 1 },
        { "L 20:1", 0.4f, 1.0f, 1 },
        { "OFF at 4x", 0.7f, 1.0f, 4 },
        { "C 2:1, half mixed, at 2x", 0.0f, 0.5f, 2 },
    };
    for (const auto& c : cases)
    {
        const auto loud = withBurst (1.0f, c.mode, c.mix, c.factor);
        for (const float burst : { 3.0e38f, 1.0e20f, 1.0e6f })
        {
            const auto out = withBurst (burst, c.mode, c.mix, c.factor);
            double worst = 0.0;
            size_t nonFinite = 0;
            for (size_t i = 0; i < out.size(); ++i)
            {
                nonFinite += std::isfinite (out[i]) ? 0 : 1;
                if (i >= 48000 * 2 + 512)
                    worst = std::max (worst, std::abs ((double) out[i] - (double) loud[i]));
            }
            EXPECT_EQ (nonFinite, 0u) << c.name << ", burst " << burst;
            EXPECT_LT (worst, 0.01) << c.name << ", burst " << burst;
        }
    }
}

TEST (Engine, ARateOutsideTheRangeItRunsAtPlaysTheAudioUntouched)
{
    for (const double rate : { 1000.0, 2000.0, 7999.0, 384001.0, 1.0e9 })
    {
        ostrid::Engine engine;
        engine.prepare (rate, 2, 0);
        Stereo audio (256), untouched (256);
        audio.process (engine, 0, 256);
        EXPECT_TRUE (audio == untouched) << rate;
    }
    for (const double rate : { ostrid::lowestSampleRate, ostrid::highestSampleRate })
    {
        ostrid::Engine engine;
        engine.prepare (rate, 2, 0);
        Stereo audio (256), untouched (256);
        audio.process (engine, 0, 256);
        EXPECT_FALSE (audio == untouched) << rate;
    }
}
