// The audio interface a VST3 host drives, in front of JUCE's own: a host that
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

#include <array>
#include <atomic>

namespace
{
using namespace Steinberg;

class ArrangedChannels final : public Vst::IAudioProcessor
{
public:
    explicit ArrangedChannels (Vst::IAudioProcessor& wrapper)
        : inner (wrapper)
    {
        inner.addRef();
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

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        const auto result = inner.setBusArrangements (inputs, numIns, outputs, numOuts);
        // What the wrapper holds now, taken or refused.
        for (const auto direction : { Vst::kInput, Vst::kOutput })
        {
            auto& counts = direction == Vst::kInput ? inputChannels : outputChannels;
            for (size_t bus = 0; bus < counts.size(); ++bus)
            {
                Vst::SpeakerArrangement arrangement = 0;
                const auto known = inner.getBusArrangement (direction, (int32) bus, arrangement) == kResultTrue;
                counts[bus].store (known ? Vst::SpeakerArr::getChannelCount (arrangement) : unknown, std::memory_order_relaxed);
            }
        }
        return result;
    }

    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override { return inner.getBusArrangement (dir, index, arr); }
    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override { return inner.canProcessSampleSize (symbolicSampleSize); }
    uint32 PLUGIN_API getLatencySamples() override { return inner.getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override { return inner.setupProcessing (setup); }
    tresult PLUGIN_API setProcessing (TBool state) override { return inner.setProcessing (state); }
    uint32 PLUGIN_API getTailSamples() override { return inner.getTailSamples(); }

    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        if (! needsTrimming (data.inputs, data.numInputs, inputChannels) && ! needsTrimming (data.outputs, data.numOutputs, outputChannels))
            return inner.process (data);

        std::array<Vst::AudioBusBuffers, maxBuses> ins {}, outs {};
        auto trimmed = data;
        trimmed.inputs = trim (data.inputs, data.numInputs, inputChannels, ins);
        trimmed.outputs = trim (data.outputs, data.numOutputs, outputChannels, outs);
        return inner.process (trimmed);
    }

private:
    ~ArrangedChannels() { inner.release(); }

    // The plug-in has one bus each way; a few more cost nothing.
    static constexpr size_t maxBuses = 4;
    static constexpr int32 unknown = -1;
    using Counts = std::array<std::atomic<int32>, maxBuses>;

    static bool needsTrimming (const Vst::AudioBusBuffers* buses, int32 count, const Counts& arranged) noexcept
    {
        if (buses == nullptr || count <= 0 || count > (int32) maxBuses)
            return false;
        for (int32 i = 0; i < count; ++i)
        {
            const auto channels = arranged[(size_t) i].load (std::memory_order_relaxed);
            if (channels != unknown && buses[i].numChannels > channels)
                return true;
        }
        return false;
    }

    static Vst::AudioBusBuffers* trim (Vst::AudioBusBuffers* buses, int32 count, const Counts& arranged, std::array<Vst::AudioBusBuffers, maxBuses>& copy) noexcept
    {
        if (! needsTrimming (buses, count, arranged))
            return buses;
        for (int32 i = 0; i < count; ++i)
        {
            copy[(size_t) i] = buses[i];
            const auto channels = arranged[(size_t) i].load (std::memory_order_relaxed);
            if (channels != unknown && copy[(size_t) i].numChannels > channels)
                copy[(size_t) i].numChannels = channels;
        }
        return copy.data();
    }

    Vst::IAudioProcessor& inner;
    std::atomic<uint32> references { 1 };
    // Written where the host arranges the buses, read on its audio thread.
    Counts inputChannels { unknown, unknown, unknown, unknown };
    Counts outputChannels { unknown, unknown, unknown, unknown };
};

int32_t audioInterfaceFor (OstridAudioProcessor& processor, const TUID iid, void** obj)
{
    *obj = nullptr;
    if (! FUnknownPrivate::iidEqual (iid, Vst::IAudioProcessor::iid))
        return kNoInterface;
    auto* wrapper = dynamic_cast<Vst::IAudioProcessor*> (processor.getPlayHead());
    if (wrapper == nullptr)
        return kNoInterface;
    *obj = static_cast<Vst::IAudioProcessor*> (new ArrangedChannels (*wrapper));
    return kResultOk;
}

const bool registered = [] {
    OstridAudioProcessor::setVst3AudioInterface (&audioInterfaceFor);
    return true;
}();
} // namespace
