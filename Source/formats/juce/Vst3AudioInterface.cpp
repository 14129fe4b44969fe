// The component's state and audio interfaces a VST3 host drives, in front of
// JUCE's own (the state's checks are with the component, below).
//
// The audio interface: a host that
// arranges a bus with fewer channels than it then hands over in `process` is
// given only the arranged ones. Ardour 7.3 does this on every mono track: it
// arranges the stereo bus as mono when only its first channel is connected,
// then passes both of the bus's original channels; JUCE's wrapper takes the
// mismatch for a broken host and plays silence. The extra channels are the
// host's spare buffers (silence in, discarded out), so leaving them out loses
// nothing.
//
// JUCE lets a processor answer a query for an interface before its wrapper
// does (VST3ClientExtensions); the wrapper's own IAudioProcessor is the object
// JUCE installs as the processor's play head, the only public road to it.
#include "PluginProcessor.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace
{
using namespace Steinberg;

/** One of the wrapper's interfaces answered by an object of ours in front of
    it: it holds a reference on JUCE's object for as long as it lives, and
    counts its own. */
template <typename Interface>
class InFrontOf : public Interface
{
public:
    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    explicit InFrontOf (Interface& wrapped)
        : inner (wrapped)
    {
        inner.addRef();
    }
    virtual ~InFrontOf() { inner.release(); }

    Interface& inner;

private:
    std::atomic<uint32> references { 1 };
};

class ArrangedChannels final : public InFrontOf<Vst::IAudioProcessor>
{
public:
    // (The reference on the wrapper keeps the processor alive too.)
    ArrangedChannels (Vst::IAudioProcessor& wrapper, const juce::AudioProcessor& processorIn)
        : InFrontOf (wrapper)
        , processor (processorIn)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IAudioProcessor::iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        // The component answers for everything else, FUnknown included, so
        // the host still sees one object.
        return inner.queryInterface (iid, obj);
    }

    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs, int32 numOuts) override { return inner.setBusArrangements (inputs, numIns, outputs, numOuts); }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override { return inner.getBusArrangement (dir, index, arr); }
    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override { return inner.canProcessSampleSize (symbolicSampleSize); }
    uint32 PLUGIN_API getLatencySamples() override { return inner.getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        // A rate the circuit is not stable at is refused, as the other formats refuse it.
        if (! ostrid::supportsSampleRate (setup.sampleRate))
            return kResultFalse;
        return inner.setupProcessing (setup);
    }
    tresult PLUGIN_API setProcessing (TBool state) override { return inner.setProcessing (state); }
    uint32 PLUGIN_API getTailSamples() override { return inner.getTailSamples(); }

    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        Buses ins {}, outs {};
        auto trimmed = data;
        trimmed.inputs = trim (data.inputs, data.numInputs, true, ins);
        trimmed.outputs = trim (data.outputs, data.numOutputs, false, outs);
        return inner.process (trimmed);
    }

private:
    // The plug-in has one bus each way; a few more cost nothing.
    static constexpr int32 maxBuses = 4;
    using Buses = std::array<Vst::AudioBusBuffers, (size_t) maxBuses>;

    /** A bus's channels as the wrapper arranged it (what getBusArrangement
        reports), or -1 for a bus the plug-in does not have. The layout only
        changes while the plug-in is inactive. */
    int32 arrangedChannels (bool isInput, int32 bus) const noexcept
    {
        const auto* b = processor.getBus (isInput, (int) bus);
        return b != nullptr ? b->getLastEnabledLayout().size() : -1;
    }

    /** The host's buses, or a copy with each cut to its arranged channels
        where the host brought more. */
    Vst::AudioBusBuffers* trim (Vst::AudioBusBuffers* buses, int32 count, bool isInput, Buses& copy) const noexcept
    {
        if (buses == nullptr || count <= 0 || count > maxBuses)
            return buses;
        bool cut = false;
        for (int32 i = 0; i < count; ++i)
        {
            auto& bus = copy[(size_t) i];
            bus = buses[i];
            const auto arranged = arrangedChannels (isInput, i);
            if (arranged >= 0 && bus.numChannels > arranged)
            {
                bus.numChannels = arranged;
                cut = true;
            }
        }
        return cut ? copy.data() : buses;
    }

    const juce::AudioProcessor& processor;
};

// A state a host hands the component passes these checks before JUCE's
// wrapper reads it. That reader trusts every size it finds: the VST2-style
// headers in front of the block, and the private data (the host's bypass)
// JUCE appends behind it, whose 64-bit length it subtracts unchecked and
// whose tree it parses recursively. A block that fails is refused whole,
// and the instance keeps the settings it had.
namespace state
{
constexpr const char privateTag[] = "JUCEPrivateData";
constexpr size_t privateTagLength = sizeof (privateTag) - 1;
// What JUCE writes there is a few dozen bytes; this is room to spare while
// keeping its recursive reader's depth far from any stack's end.
constexpr juce::uint64 largestPrivateData = 512;
// Where a VST2-style bank header keeps its chunk.
constexpr size_t bankChunkOffset = 160;

bool tagAt (const char* data, const char* tag)
{
    return std::memcmp (data, tag, 4) == 0;
}

/** The plug-in's block with JUCE's private data behind it, if any. */
bool chunkIsSound (const char* data, size_t size)
{
    if (size < privateTagLength + sizeof (juce::uint64) || std::memcmp (data + size - privateTagLength, privateTag, privateTagLength) != 0)
        return true;
    const auto privateSize = juce::ByteOrder::littleEndianInt64 (data + size - privateTagLength - sizeof (juce::uint64));
    // The private data, its length behind it and the zero word in front of it.
    return privateSize <= largestPrivateData && privateSize + privateTagLength + 2 * sizeof (juce::uint64) <= size;
}

bool bankIsSound (const char* data, size_t size)
{
    if (size < bankChunkOffset || ! tagAt (data, "CcnK"))
        return false;
    const auto chunkSize = (size_t) juce::ByteOrder::bigEndianInt (data + bankChunkOffset - 4);
    return chunkIsSound (data + bankChunkOffset, std::min (size - bankChunkOffset, chunkSize));
}

bool vstWIsSound (const char* data, size_t size)
{
    if (size < 8)
        return false;
    const auto header = (juce::uint64) juce::ByteOrder::bigEndianInt (data + 4) + 8;
    return header <= size && bankIsSound (data + header, size - (size_t) header);
}

/** A whole .vstpreset, as some hosts hand it over. */
bool presetFileIsSound (const char* data, size_t size)
{
    if (size < 48)
        return false;
    const auto list = (juce::uint64) juce::ByteOrder::littleEndianInt (data + 40);
    if (list + 8 > size || ! tagAt (data + list, "List"))
        return false;
    const auto entries = (juce::uint64) juce::ByteOrder::littleEndianInt (data + list + 4);
    for (juce::uint64 i = 0; i < entries; ++i)
    {
        const auto entry = list + 8 + 20 * i;
        if (entry + 20 > size)
            return false;
        if (! tagAt (data + entry, "Comp"))
            continue;
        const auto offset = juce::ByteOrder::littleEndianInt64 (data + entry + 4);
        const auto length = juce::ByteOrder::littleEndianInt64 (data + entry + 12);
        if (offset > size || length > size - offset || ! vstWIsSound (data + offset, (size_t) length))
            return false;
    }
    return true;
}

bool isSound (const char* data, size_t size)
{
    if (size >= 4 && tagAt (data, "VstW"))
        return vstWIsSound (data, size);
    if (size >= 4 && tagAt (data, "CcnK"))
        return bankIsSound (data, size);
    if (size >= 4 && tagAt (data, "VST3"))
        return presetFileIsSound (data, size);
    return chunkIsSound (data, size);
}
} // namespace state

/** The component as the host sees it: JUCE's, with the state checked on its way in. */
class CheckedState final : public InFrontOf<Vst::IComponent>
{
public:
    explicit CheckedState (Vst::IComponent& wrapper)
        : InFrontOf (wrapper)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponent::iid) || FUnknownPrivate::iidEqual (iid, IPluginBase::iid))
        {
            addRef();
            *obj = FUnknownPrivate::iidEqual (iid, IPluginBase::iid) ? static_cast<void*> (static_cast<IPluginBase*> (this)) : static_cast<void*> (this);
            return kResultOk;
        }
        return inner.queryInterface (iid, obj);
    }

    tresult PLUGIN_API initialize (FUnknown* context) override { return inner.initialize (context); }
    tresult PLUGIN_API terminate() override { return inner.terminate(); }
    tresult PLUGIN_API getControllerClassId (TUID classId) override { return inner.getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return inner.setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return inner.getBusCount (type, dir); }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override { return inner.getBusInfo (type, dir, index, bus); }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override { return inner.getRoutingInfo (in, out); }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override { return inner.activateBus (type, dir, index, state); }
    tresult PLUGIN_API setActive (TBool state) override { return inner.setActive (state); }
    tresult PLUGIN_API getState (IBStream* stream) override { return inner.getState (stream); }

    tresult PLUGIN_API setState (IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;
        // Read as JUCE reads it: from the start, to the end, under its size cap.
        juce::MemoryBlock block;
        if (stream->seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
            return kResultFalse;
        for (char buffer[4096];;)
        {
            int32 got = 0;
            if (stream->read (buffer, (int32) sizeof (buffer), &got) != kResultOk || got <= 0)
                break;
            block.append (buffer, (size_t) got);
            if (block.getSize() >= 0x7fffffff)
                return kResultFalse;
        }
        if (block.isEmpty() || ! state::isSound (static_cast<const char*> (block.getData()), block.getSize()))
            return kResultFalse;
        MemoryStream checked (block.getData(), (TSize) block.getSize());
        return inner.setState (&checked);
    }
};

int32_t audioInterfaceFor (OstridAudioProcessor& processor, const TUID iid, void** obj)
{
    *obj = nullptr;
    if (FUnknownPrivate::iidEqual (iid, Vst::IComponent::iid))
    {
        auto* wrapper = dynamic_cast<Vst::IComponent*> (processor.getPlayHead());
        if (wrapper == nullptr)
            return kNoInterface;
        *obj = static_cast<Vst::IComponent*> (new CheckedState (*wrapper));
        return kResultOk;
    }
    if (! FUnknownPrivate::iidEqual (iid, Vst::IAudioProcessor::iid))
        return kNoInterface;
    auto* wrapper = dynamic_cast<Vst::IAudioProcessor*> (processor.getPlayHead());
    if (wrapper == nullptr)
        return kNoInterface;
    *obj = static_cast<Vst::IAudioProcessor*> (new ArrangedChannels (*wrapper, processor));
    return kResultOk;
}

const bool registered = [] {
    OstridAudioProcessor::setVst3AudioInterface (&audioInterfaceFor);
    return true;
}();
} // namespace
