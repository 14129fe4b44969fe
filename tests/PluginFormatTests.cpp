// Checks of the built plug-in bundles, loaded or read as a host would.
#include "OstridVersion.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using testing_support::lv2Bundle;
using testing_support::vst3Bundle;

// Reads four bytes with the most significant first, whatever the machine's own byte order. There
// is no bounds check, so the caller must know that offset + 4 lies within the block.
juce::uint32 bigEndianAt (const juce::MemoryBlock& b, size_t offset)
{
    return juce::ByteOrder::bigEndianInt (static_cast<const char*> (b.getData()) + offset);
}

/** The component state the VST3 wrapper hands to a host. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    // The host's state is XML in JUCE's binary form, with the component state as base64 text
    // inside the IComponent element. If the XML or that element is missing, the returned block
    // stays empty.
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml != nullptr)
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

/** Gives an instance a component state of our own, through the host's state as JUCE frames it. */
void setComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
{
    // The instance's present state serves as the template, so only the component's text is
    // replaced and the rest goes back as it was.
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    // A failed assertion in a helper leaves only the helper; the calling test carries on.
    ASSERT_NE (xml, nullptr);
    auto* child = xml->getChildByName ("IComponent");
    ASSERT_NE (child, nullptr);
    // The old text has to go first, otherwise the new base64 would be added beside it and the two
    // read as one string.
    child->deleteAllTextElements();
    child->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    instance.setStateInformation (edited.getData(), (int) edited.getSize());
}

/** The same component state with another settings block in it (the wrapper's framing mended). */
juce::MemoryBlock withSettingsBlock (const juce::MemoryBlock& component, size_t oldBlockSize, const juce::MemoryBlock& block)
{
    juce::MemoryOutputStream out;
    // The first 176 bytes are the framing in front of the settings block. They are copied with
    // their old lengths, which are corrected below. The component must hold at least 176 +
    // oldBlockSize bytes, or the unsigned size of the remainder would wrap around.
    out.write (component.getData(), 176);
    out.write (block.getData(), block.getSize());
    out.write (static_cast<const char*> (component.getData()) + 176 + oldBlockSize, component.getSize() - 176 - oldBlockSize);
    juce::MemoryBlock result = out.getMemoryBlock();
    const auto chunk = (juce::uint32) (result.getSize() - 176);
    // Two length fields depend on the block size. Offset 172 holds the size of what follows byte
    // 176; offset 20 holds that plus the 152 header bytes from 24 to 175. A chunk of 300 bytes
    // therefore gives 300 and 452.
    for (const auto& [offset, value] : { std::pair<size_t, juce::uint32> { 20, 152 + chunk }, { 172, chunk } })
    {
        // The framing stores its numbers with the most significant byte first, so they are swapped
        // on little-endian machines.
        const auto big = juce::ByteOrder::swapIfLittleEndian (value);
        result.copyFrom (&big, offset, 4);
    }
    return result;
}

/** Where an impulse comes out of an instance, normal and bypassed by the host. */
std::pair<int, int> impulseDelays (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (44100.0, 512);
    // Finds the loudest sample on the left channel and returns its distance from the impulse, or
    // -1 if the output stays silent.
    const auto delayOf = [&instance] (bool bypassed) {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> b (2, 512);
        int at = -1;
        float peak = 0.0f;
        // Block 0 is silence to run in, and the impulse is the first sample of block 1. That
        // leaves three blocks to find it in, so a delay of 1536 samples or more would go unseen.
        for (int block = 0; block < 4; ++block)
        {
            b.clear();
            if (block == 1)
                b.setSample (0, 0, 0.25f), b.setSample (1, 0, 0.25f);
            bypassed ? instance.processBlockBypassed (b, midi) : instance.processBlock (b, midi);
            for (int i = 0; i < 512; ++i)
                if (block > 0 && std::abs (b.getSample (0, i)) > peak)
                    peak = std::abs (b.getSample (0, i)), at = (block - 1) * 512 + i;
        }
        return at;
    };
    // Both measurements run on the same prepared instance, the normal one first.
    const int normal = delayOf (false);
    return { normal, delayOf (true) };
}

// Loads the built bundle through JUCE's hosting classes, as a host would. The result is null both
// when the bundle holds no plug-in type and when creating the instance fails, so callers assert on
// it before use.
std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3Bundle().getFullPathName());
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
}
} // namespace

TEST (Vst3Wrapper, StateCarriesTheVst2BankFraming)
{
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr) << vst3Bundle().getFullPathName();

    EXPECT_EQ (instance->getName(), "OSTRID");
    EXPECT_EQ (instance->getPluginDescription().manufacturerName, "KEMaudio");
    EXPECT_EQ (instance->getPluginDescription().version, "1.1.5");
    // The wrapper adds its own bypass and program parameters after ours.
    ASSERT_GE (instance->getParameters().size(), ostrid::numParameters);
    const char* names[] = { "In", "Out", "Rel1", "Rel2", "DS", "Mode", "Ceiling", "Attack", "StereoLink", "Level", "Analog", "Mix" };
    for (int i = 0; i < ostrid::numParameters; ++i)
        EXPECT_EQ (instance->getParameters()[i]->getName (100), names[i]);

    const auto state = componentState (*instance);
    // Guards the fixed offsets read below and the unsigned subtraction, which would wrap for a
    // shorter state.
    ASSERT_GT (state.getSize(), (size_t) 176);
    // The wrapper appends its own private data (bypass, program) to our block.
    const auto chunkSize = (juce::uint32) (state.getSize() - 176);

    // An untouched engine saves the default settings, which is what a freshly loaded plug-in must
    // contain byte for byte.
    ostrid::Engine reference;
    juce::MemoryBlock block;
    reference.saveState (block);

    // Two headers follow one another: "VstW" with its length of 8, covering bytes 8 to 15, then
    // the bank header from "CcnK" at 16. Its lengths at 20 and 172 vary with the chunk, while the
    // other values are fixed.
    const struct
    {
        size_t offset;
        juce::uint32 value;
    } header[] = {
        { 0, juce::ByteOrder::bigEndianInt ("VstW") },
        { 4, 8 },
        { 8, 1 },
        { 12, 0 },
        { 16, juce::ByteOrder::bigEndianInt ("CcnK") },
        { 20, 152 + chunkSize },
        { 24, juce::ByteOrder::bigEndianInt ("FBCh") },
        { 28, 2 },
        { 32, juce::ByteOrder::bigEndianInt ("Trx1") },
        { 36, 0x10105 },
        { 40, 0 },
        { 172, chunkSize },
    };

    for (const auto& h : header)
        EXPECT_EQ (bigEndianAt (state, h.offset), h.value) << "offset " << h.offset;

    // Bytes 44 to 171 are the 128 between the last fixed field and the chunk length, and they must
    // be zero.
    for (size_t i = 44; i < 172; ++i)
        EXPECT_EQ (static_cast<const char*> (state.getData())[i], 0) << "reserved byte " << i;

    ASSERT_GE (state.getSize(), 176 + block.getSize());
    // Only the leading part is compared, because the wrapper's own data follows our block.
    EXPECT_EQ (juce::MemoryBlock (static_cast<const char*> (state.getData()) + 176, block.getSize()), block);
}

TEST (Vst3Wrapper, StateRestoresIntoAFreshInstance)
{
    auto source = loadVst3();
    auto target = loadVst3();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    // Both values differ from the defaults of 0.5 and 0.1, so a target that ignored the state
    // would be noticed.
    source->getParameters()[6]->setValueNotifyingHost (1.0f);
    source->getParameters()[0]->setValueNotifyingHost (0.42f);

    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    target->setStateInformation (saved.getData(), (int) saved.getSize());

    for (int i = 0; i < ostrid::numParameters; ++i)
        EXPECT_EQ (target->getParameters()[i]->getValue(), source->getParameters()[i]->getValue()) << i;
    // Comparing the whole component state also covers the framing and the data the wrapper
    // appends.
    EXPECT_EQ (componentState (*target), componentState (*source));
}

TEST (Vst3Wrapper, NoComponentStateCrashesItAndABrokenOneChangesNothing)
{
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    // Moved off its default of 0.1, so a broken state that reset the plug-in to defaults would
    // show up as a change.
    instance->getParameters()[ostrid::inParameter]->setValueNotifyingHost (0.42f);
    const auto good = componentState (*instance);
    // The trailer's last 23 bytes are an 8-byte length and the 15 letters of "JUCEPrivateData";
    // the block must be long enough to reach back that far.
    ASSERT_GT (good.getSize(), (size_t) 176 + 23);

    const auto bytes = [] (std::initializer_list<juce::MemoryBlock> parts) {
        juce::MemoryBlock b;
        for (const auto& p : parts)
            b.append (p.getData(), p.getSize());
        return b;
    };
    // The length comes from strlen, so the terminating zero is not part of the block.
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    // Writes the least significant byte first, as the trailer's length and the preset offsets are
    // read; the VstW header needs int32be instead.
    const auto int64le = [] (juce::uint64 v) {
        juce::MemoryBlock b (8);
        for (int k = 0; k < 8; ++k)
            b[(size_t) k] = (char) ((v >> (8 * k)) & 0xff);
        return b;
    };
    const auto int32be = [] (juce::uint32 v) {
        const auto big = juce::ByteOrder::swapIfLittleEndian (v);
        return juce::MemoryBlock (&big, 4);
    };
    // The wrapper's own trailer, its length made a lie.
    auto lyingTrailer = good;
    // Only the 8-byte length is overwritten; the marker text after it stays intact, so the trailer
    // is still recognised.
    lyingTrailer.copyFrom (int64le (0x7fffffffffffffffull).getData(), lyingTrailer.getSize() - 23, 8);
    // A .vstpreset whose one chunk starts 100 bytes before the file.
    juce::MemoryBlock preset (48, true);
    preset.copyFrom ("VST3", 0, 4);
    // The low byte of the little-endian offset to the chunk list, which starts directly after this
    // 48-byte header.
    preset[40] = 48;
    // The list announces one entry, "Comp", with an offset of -100 and a size of 100.
    const auto presetWithAChunkBeforeIt = bytes ({ preset, text ("List"), juce::MemoryBlock ("\x01\0\0\0", 4), text ("Comp"), int64le ((juce::uint64) -100), int64le (100) });
    // Our own block inside the wrapper's framing, without its trailer.
    const auto ourBlock = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (good.getData()) + 180) + 9;

    const struct
    {
        const char* name;
        juce::MemoryBlock state;
    } cases[] = {
        { "a private-data length of 2^63 - 1", bytes ({ text ("x"), int64le (0x7fffffffffffffffull), text ("JUCEPrivateData") }) },
        { "the wrapper's trailer lying", lyingTrailer },
        { "a settings block nested 30 000 deep", withSettingsBlock (good, ourBlock, testing_support::deeplyNestedState()) },
        { "a bank header alone", text ("CcnK") },
        { "a VstW header past the end", bytes ({ text ("VstW"), int32be (0x7ffffff0u) }) },
        { "a preset file's chunk before its start", presetWithAChunkBeforeIt },
    };
    // The cases share one instance that is not reset in between, so each must leave the good state
    // exactly as it found it.
    for (const auto& c : cases)
    {
        setComponentState (*instance, c.state);
        EXPECT_EQ (componentState (*instance), good) << c.name;
        EXPECT_EQ (instance->getParameters()[ostrid::inParameter]->getValue(), 0.42f) << c.name;
    }
}

TEST (Vst3Wrapper, AnOversampledStateRestoresItsFactorTheHostLearnsTheLatencyAndTheBypassKeepsIt)
{
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    const auto component = componentState (*instance);
    ostrid::Engine fresh;
    juce::MemoryBlock offBlock;
    // A fresh engine's block has the same size as the one inside the new instance's component
    // state, and that size tells withSettingsBlock where the wrapper's trailer begins.
    fresh.saveState (offBlock);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    // Each pass splices its block into the original component state, not into the one from the
    // previous factor.
    for (const int factor : { 2, 4, 8 })
    {
        ostrid::Engine oversampled;
        oversampled.setOversampling (factor);
        juce::MemoryBlock block;
        oversampled.saveState (block);
        setComponentState (*instance, withSettingsBlock (component, offBlock.getSize(), block));

        // The latency reaches the host from the message thread, after its call.
        const int latency = oversampled.latencySamples();
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return instance->getLatencySamples() == latency; }, 5000))
            << factor << "x: the host sees " << instance->getLatencySamples();
        // The reported latency is held against where an impulse really emerges. The bypassed path
        // must delay by the same amount, or a host compensating for the latency would shift the
        // track when bypassing.
        const auto [normal, bypassed] = impulseDelays (*instance);
        EXPECT_EQ (normal, latency) << factor << "x";
        EXPECT_EQ (bypassed, latency) << factor << "x, the host's bypass";

        // Saved again, it says the same.
        EXPECT_EQ (juce::MemoryBlock (static_cast<const char*> (componentState (*instance).getData()) + 176, block.getSize()), block);
    }

    // Restoring the first state must also undo the oversampling: the reported latency returns to 0
    // and the impulse emerges at once on both paths.
    setComponentState (*instance, component);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return instance->getLatencySamples() == 0; }, 5000));
    EXPECT_EQ (impulseDelays (*instance), std::make_pair (0, 0));
}

TEST (PluginIdentity, FixedWhateverSiteTheBuildPointsAt)
{
#if ! JUCE_WINDOWS // (no LV2 there)
    // Saved LV2 sessions find the plug-in by this URI: it is a constant, not a build setting.
    const auto manifest = lv2Bundle().getChildFile ("manifest.ttl").loadFileAsString();
    EXPECT_TRUE (manifest.contains ("<https://kemaudio.com/plugins/ostrid>")) << manifest;
#endif

    // VST3 component class ID: "VST", the VST 2 ID 'Trx1', then the plug-in name in lower
    // case padded with zero bytes to nine. Hosts recognise saved projects by it.
    const juce::String componentId = "565354"
                                     "54727831"
                                     "6F7374726964000000";
    // Three bytes, four bytes and nine bytes make the 16 of a class ID, written as 32 hex digits.
    ASSERT_EQ (componentId.length(), 32);

    // JUCE's hosting classes describe a VST3 by this hash of the ID's four 32-bit words.
    juce::uint32 hash = 0;
    // Each word is eight hex digits, so the words cut across the parts above: the first is
    // 56535454. Unsigned arithmetic wraps modulo 2^32, which the hash relies on.
    for (int word = 0; word < 4; ++word)
        hash = hash * 31u + (juce::uint32) componentId.substring (word * 8, word * 8 + 8).getHexValue64();

    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    // The description holds the ID as a signed int, hence the cast of the unsigned hash.
    EXPECT_EQ (instance->getPluginDescription().uniqueId, (int) hash);
}
