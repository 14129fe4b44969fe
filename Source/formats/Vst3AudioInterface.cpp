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
    ArrangedChannels (Vst::IAudioProcessor& wrapper, const juce::AudioProcessor& processorIn)
        : inner (wrapper)
        , processor (processorIn)
    {
        inner.addRef(); // which keeps the processor alive too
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

    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs, int32 numOuts) override { return inner.setBusArrangements (inputs, numIns, outputs, numOuts); }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override { return inner.getBusArrangement (dir, index, arr); }
    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override { return inner.canProcessSampleSize (symbolicSampleSize); }
    uint32 PLUGIN_API getLatencySamples() override { return inner.getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override { return inner.setupProcessing (setup); }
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
    ~ArrangedChannels() { inner.release(); }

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

    Vst::IAudioProcessor& inner;
    const juce::AudioProcessor& processor;
    std::atomic<uint32> references { 1 };
};

int32_t audioInterfaceFor (OstridAudioProcessor& processor, const TUID iid, void** obj)
{
    *obj = nullptr;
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
