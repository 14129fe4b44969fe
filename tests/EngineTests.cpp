// The engine as the formats drive it, without any of them.
#include "Engine.h"

#include <gtest/gtest.h>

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
