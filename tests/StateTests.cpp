/*
 * Holds the processor's saved state to an exact byte layout and to strict rules for reading it
 * back. The helpers work in both directions: one takes the XML text out of a block the processor
 * wrote, another wraps any text in the same framing so that a test can feed it in. The tests then
 * save from one processor, restore into the same or another one, and compare parameters, program,
 * settings or whole blocks. A refused block has to leave the state as it was, byte for byte, and
 * send the listener nothing.
 */
#include "ProcessorHelpers.h"
#include "StateBlock.h"

#include <gtest/gtest.h>

namespace
{
// Skips the eight header bytes and drops the closing zero, hence the 9. The block must hold at
// least nine bytes, because the subtraction is unsigned and would wrap.
std::string blockText (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// Frames a text as the processor does: magic, text length, text, one zero byte. writeInt stores
// the low byte first, so the default magic 0x21324356 becomes the bytes 56 43 32 21, which read
// "VC2!".
juce::MemoryBlock blockWithText (const std::string& text, juce::uint32 magic = 0x21324356)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.writeInt ((int) magic);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    // The stream may allocate more than it has written; flush cuts the block to the written size.
    // It has to come before the return, or the tests would see a wrong block size.
    out.flush();
    return b;
}

std::string repeated (const std::string& s, int times)
{
    std::string r;
    for (int i = 0; i < times; ++i)
        r += s;
    return r;
}

juce::MemoryBlock stateOf (OstridAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}
} // namespace

TEST (State, FreshInstanceWritesTheExactBlock)
{
    OstridAudioProcessor p;
    const auto block = stateOf (p);

    // Parameters are floats, so 0.1 appears as the nearest float widened to double and printed
    // with 20 significant digits. Attribute order and spacing count as well, since the whole text
    // is compared.
    const std::string expected =
        "<KEMOSTRIDSETTINGS In=\"0.10000000149011611938\" Out=\"0.69999998807907104492\" Rel1=\"0\" Rel2=\"0\""
        " DS=\"0\" Mode=\"0\" Ceiling=\"0.5\" Attack=\"0.20000000298023223877\" StereoLink=\"0\""
        " Level=\"0.58605581521987915039\" Analog=\"0.5\" Mix=\"1\"/>";

    ASSERT_EQ (block.getSize(), expected.size() + 9);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) expected.size());
    EXPECT_EQ (blockText (block), expected);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST (State, ValueTextsFollowPrintfTwentyDigits)
{
    // Twenty digits of this float end in ...4079590; the last zero is dropped, as printf's %g
    // does, which leaves 19.
    EXPECT_EQ (ostrid::formatStateValue ((double) (1.0f / 3.0f)), "0.3333333432674407959");
    EXPECT_EQ (ostrid::formatStateValue ((double) (2.0f / 3.0f)), "0.6666666865348815918");
    EXPECT_EQ (ostrid::formatStateValue (0.0), "0");
    EXPECT_EQ (ostrid::formatStateValue (1.0), "1");
    EXPECT_EQ (ostrid::formatStateValue (1.0e-30), "1.0000000000000000833e-30");
}

TEST (State, ModeTextsAreTheSinglePrecisionThirds)
{
    OstridAudioProcessor p;
    // Mode keeps the nearest third, not the number it was given: 0.34 is saved as 1/3 and 0.67 as
    // 2/3. The spaces around the searched text make it match one whole attribute.
    p.setParameter (5, 0.34f);
    EXPECT_NE (blockText (stateOf (p)).find (" Mode=\"0.3333333432674407959\" "), std::string::npos);
    p.setParameter (5, 0.67f);
    EXPECT_NE (blockText (stateOf (p)).find (" Mode=\"0.6666666865348815918\" "), std::string::npos);
}

TEST (State, RoundTripRestoresEveryParameterAndTheSameBytes)
{
    OstridAudioProcessor source;
    source.setCurrentProgram (5);
    const float values[] = { 0.33f, 0.81f, 1.0f, 0.0f, 1.0f, 0.34f, 0.75f, 0.123f, 0.9f, 0.2f, 1.0f, 0.45f };
    for (int i = 0; i < ostrid::numParameters; ++i)
        source.setParameter (i, values[i]);
    const auto saved = stateOf (source);

    auto restored = testing_support::makePrepared (2);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    // Compared with what the source holds rather than with the array, because a stored value can
    // differ from the one set: Mode 0.34 is held as 1/3.
    for (int i = 0; i < ostrid::numParameters; ++i)
        EXPECT_EQ (restored->getParameter (i), source.getParameter (i)) << i;
    EXPECT_EQ (stateOf (*restored), saved);

    // The models follow the restored settings from the next block on.
    testing_support::applyPendingSettings (restored->engine());
    EXPECT_EQ ((double) restored->engine().compressorModel().level, (double) restored->engine().currentSettings().Level);
    EXPECT_EQ ((double) restored->engine().transformerModel().humFrequency, 60.0);
    EXPECT_TRUE (restored->engine().compressorModel().limitMode);
}

TEST (State, AStateWrittenHereBringsBackItsProgramOnRestore)
{
    // The block holds no program, but a host's program selector should not
    // keep showing a program chosen after the state it restores was written.
    OstridAudioProcessor p;
    p.setCurrentProgram (3);
    const auto drumsFast = stateOf (p);
    p.setCurrentProgram (6);
    const auto bass = stateOf (p);
    p.setParameter (ostrid::inParameter, 0.5f);
    const auto edited = stateOf (p); // still program 6, with an edit

    OstridAudioProcessor other; // another instance's state: nothing known of its program
    other.setCurrentProgram (1);
    other.setParameter (ostrid::outParameter, 0.25f);
    const auto foreign = stateOf (other);

    // In the first three cases the program selected beforehand differs from the one expected, so
    // an unchanged selector would fail. The foreign state must leave program 4 alone.
    const struct
    {
        const juce::MemoryBlock* block;
        int programBefore, programAfter;
    } cases[] = {
        { &drumsFast, 5, 3 },
        { &bass, 2, 6 },
        { &edited, 0, 6 },
        { &foreign, 4, 4 },
    };
    for (const auto& c : cases)
    {
        p.setCurrentProgram (c.programBefore);
        p.setStateInformation (c.block->getData(), (int) c.block->getSize());
        EXPECT_EQ (p.getCurrentProgram(), c.programAfter) << c.programBefore;
    }
}

TEST (State, MalformedBlocksChangeNothing)
{
    const std::string good = "<KEMOSTRIDSETTINGS In=\"0.9\" Ceiling=\"1\"/>";
    auto validBlock = blockWithText (good);

    // The text has 41 characters and the block 50 bytes. With 12 cut off, 30 bytes follow the
    // header while it still announces 41.
    auto truncated = validBlock;
    truncated.setSize (validBlock.getSize() - 12);

    auto hugeLength = validBlock;
    // The second 32-bit word is the length. Taken as a signed int this value is -16, so it tests
    // both readings of the field.
    static_cast<juce::uint32*> (hugeLength.getData())[1] = juce::ByteOrder::swapIfBigEndian (0xfffffff0u);

    auto lengthPastEnd = validBlock;
    // Two more is the smallest excess that leaves the block: 8 + 42 would still end on the closing
    // zero at byte 50, while 8 + 43 is 51.
    static_cast<juce::uint32*> (lengthPastEnd.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) good.size() + 2);

    const struct
    {
        const char* name;
        juce::MemoryBlock block;
        // -1 stands for the block's own size, which is why the negative size case passes -5.
        int sizeOverride;
    } cases[] = {
        { "empty", juce::MemoryBlock(), -1 },
        { "wrong magic", blockWithText (good, 0x12345678), -1 },
        { "truncated", truncated, -1 },
        { "huge length", hugeLength, -1 },
        { "length past end", lengthPastEnd, -1 },
        { "zero length", blockWithText (""), -1 },
        { "garbage xml", blockWithText ("<KEMOSTRIDSETTINGS In=\"0.9\" <<<"), -1 },
        { "not xml", blockWithText ("\x01\x02 hello"), -1 },
        { "wrong tag", blockWithText ("<OTHERSETTINGS In=\"0.9\"/>"), -1 },
        { "invalid UTF-8 in a value", blockWithText ("<KEMOSTRIDSETTINGS In=\"0.9\" Mix=\"\xff\xff\xff\xff/\xd8"), -1 },
        { "nested 30 000 deep", testing_support::deeplyNestedState(), -1 },
        { "many children", blockWithText ("<KEMOSTRIDSETTINGS In=\"0.9\">" + repeated ("<b/>", 5000) + "</KEMOSTRIDSETTINGS>"), -1 },
        { "longer than any state", blockWithText ("<KEMOSTRIDSETTINGS In=\"0.9\" X=\"" + std::string (100000, 'x') + "\"/>"), -1 },
        { "negative size", validBlock, -5 },
        { "tiny", validBlock, 8 },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps one case from hiding another. Its In is not 0.9, the
        // value most of the bad texts carry, so a partly applied block shows.
        auto p = testing_support::makePrepared (2);
        const auto before = stateOf (*p);
        const int size = c.sizeOverride != -1 ? c.sizeOverride : (int) c.block.getSize();
        p->setStateInformation (c.block.getData(), size);
        EXPECT_EQ (stateOf (*p), before) << c.name;
    }

    OstridAudioProcessor p;
    const auto before = stateOf (p);
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (p), before);

    // Sanity: the untouched block does restore.
    p.setStateInformation (validBlock.getData(), (int) validBlock.getSize());
    EXPECT_EQ (p.getParameter (0), 0.9f);
    EXPECT_EQ ((int) p.engine().currentSettings().Ceiling, 20);
}

TEST (State, AttributesAreReadOneByOne)
{
    const struct
    {
        // Spaces around a number are accepted, other trailing characters are not. 1e300 is finite
        // as a double, so it is limited to 1 instead of being refused like inf.
        const char* text;
        int index;
        float expected; // < 0: keeps the current value
    } cases[] = {
        { "<KEMOSTRIDSETTINGS Out=\"0.25\"/>", 0, -1.0f }, // missing
        { "<KEMOSTRIDSETTINGS In=\"abc\"/>", 0, -1.0f },   // not a number
        { "<KEMOSTRIDSETTINGS In=\"0.5x\"/>", 0, -1.0f },  // trailing garbage
        { "<KEMOSTRIDSETTINGS In=\"nan\"/>", 0, -1.0f },
        { "<KEMOSTRIDSETTINGS In=\"inf\"/>", 0, -1.0f },
        { "<KEMOSTRIDSETTINGS In=\"\"/>", 0, -1.0f },
        { "<KEMOSTRIDSETTINGS In=\"7\"/>", 0, 1.0f }, // limited to 0..1
        { "<KEMOSTRIDSETTINGS Mode=\"-3\"/>", 5, 0.0f },
        { "<KEMOSTRIDSETTINGS Level=\"1e300\"/>", 9, 1.0f },
        { "<KEMOSTRIDSETTINGS Mix=\" 0.25 \"/>", 11, 0.25f },
        { "<KEMOSTRIDSETTINGS Out=\"0.25\"/>", 1, 0.25f },
    };

    for (const auto& c : cases)
    {
        OstridAudioProcessor p;
        const float before = p.getParameter (c.index);
        const auto block = blockWithText (c.text);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.getParameter (c.index), c.expected < 0.0f ? before : c.expected) << c.text;
        for (int i = 0; i < ostrid::numParameters; ++i)
        {
            // Out is exempt because the first case sets it while checking that the absent In keeps
            // its value.
            if (i != c.index && i != 1)
            {
                EXPECT_EQ (p.getParameter (i), p.getParameterDefaultValue (i)) << c.text << " param " << i;
            }
        }
    }
}

TEST (State, ArbitraryBytesNeverCrash)
{
    // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
    juce::Random random (1234);
    OstridAudioProcessor p;
    const auto valid = stateOf (p);

    for (int round = 0; round < 2000; ++round)
    {
        juce::MemoryBlock block (valid);
        const int flips = 1 + random.nextInt (8);
        for (int k = 0; k < flips; ++k)
            static_cast<char*> (block.getData())[random.nextInt ((int) block.getSize())] = (char) random.nextInt (256);
        // The upper bound of nextInt is exclusive; the + 1 lets the full size occur as well as
        // zero.
        const int size = random.nextInt ((int) block.getSize() + 1);
        p.setStateInformation (block.getData(), size);

        for (int i = 0; i < ostrid::numParameters; ++i)
        {
            const float v = p.getParameter (i);
            // Written as two comparisons that must hold, so a NaN fails too.
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << i;
        }
    }
}

TEST (State, RestoringTellsTheHostTheRestoredValues)
{
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> changes;
    } recorder;

    OstridAudioProcessor source;
    source.setParameter (6, 0.9f);
    source.setParameter (0, 0.25f);
    const auto saved = stateOf (source);

    OstridAudioProcessor p;
    p.addListener (&recorder);
    const auto broken = blockWithText ("<KEMOSTRIDSETTINGS");
    p.setStateInformation (broken.getData(), (int) broken.getSize());
    EXPECT_TRUE (recorder.changes.empty());

    p.setStateInformation (saved.getData(), (int) saved.getSize());
    p.removeListener (&recorder);

    // Every parameter is announced once and in index order, even the ten whose value the restore
    // does not change. The count also shows that the broken block added nothing, as the list is
    // never cleared.
    ASSERT_EQ (recorder.changes.size(), 12u);
    for (int i = 0; i < ostrid::numParameters; ++i)
    {
        EXPECT_EQ (recorder.changes[(size_t) i].first, i);
        EXPECT_EQ (recorder.changes[(size_t) i].second, source.getParameter (i));
    }
}
