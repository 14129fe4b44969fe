// The LV2 plug-in: the engine behind plain control ports, so that
// every LV2 host (generic views, console hosts, presets as port values) can
// drive it. The editor lives in Lv2Ui.cpp.

#include "Engine.h"
#include "Lv2Feature.h"
#include "Lv2Messages.h"
#include "Lv2Ports.h"
#include "OstridVersion.h"
#include "formats/StereoBlock.h"

#include <juce_events/juce_events.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ostrid::lv2
{
namespace
{
const std::string pluginUri = lv2Uri;
const std::string stateKeyUri = pluginUri + stateKeySuffix;
const std::string programKeyUri = pluginUri + programKeySuffix;

class Instance
{
public:
    Instance (double rate, const LV2_Feature* const* features)
        : sampleRate (rate)
        , map (static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map)))
        , messageUrids (map)
    {
        if (map != nullptr)
        {
            atomString = map->map (map->handle, LV2_ATOM__String);
            atomInt = map->map (map->handle, LV2_ATOM__Int);
            stateKey = map->map (map->handle, stateKeyUri.c_str());
            programKey = map->map (map->handle, programKeyUri.c_str());
        }

        // A port the host has not moved since instantiation must not undo a
        // state restored before the first block.
        for (int i = 0; i < numParameters; ++i)
            lastControl[(size_t) i] = engine.parameter (i);

        prepare();
    }

    void connect (std::uint32_t port, void* data) noexcept
    {
        if (const int index = parameterAtPort (port); index >= 0)
            controls[(size_t) index] = static_cast<const float*> (data);
        else if (port == audioInLeft || port == audioInRight)
            inputs[port - audioInLeft] = static_cast<const float*> (data);
        else if (port == audioOutLeft || port == audioOutRight)
            outputs[port - audioOutLeft] = static_cast<float*> (data);
        else if (port == latencyPort)
            latency = static_cast<float*> (data);
        else if (port == gainReductionPort)
            gainReduction = static_cast<float*> (data);
        else if (port == meterPort)
            meter = static_cast<float*> (data);
        else if (port == controlPort)
            messages = static_cast<const LV2_Atom_Sequence*> (data);
    }

    void prepare()
    {
        engine.prepare (sampleRate, 2, stereo::chunkSamples);
    }

    void run (std::uint32_t numSamples) noexcept
    {
        takeMessages();
        takeControls();

        if (outputs[0] != nullptr && outputs[1] != nullptr)
            stereo::run (engine, inputs[0], inputs[1], outputs[0], outputs[1], numSamples);

        if (latency != nullptr)
            *latency = (float) engine.latencySamples();
        const double applied = engine.takeAppliedGainReduction();
        if (gainReduction != nullptr)
            *gainReduction = juce::jlimit (0.0f, gainReductionMaxDb, (float) applied);
        if (meter != nullptr)
            *meter = juce::jlimit (0.0f, meterMaxDb, (float) engine.meterReading());
    }

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        if (map == nullptr)
            return LV2_STATE_ERR_NO_FEATURE;

        // The block every format saves, as the text earlier releases stored.
        juce::MemoryBlock block;
        engine.saveState (block);
        const auto text = block.toBase64Encoding();
        return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        if (map == nullptr)
            return LV2_STATE_ERR_NO_FEATURE;

        size_t size = 0;
        std::uint32_t type = 0, flags = 0;

        // A factory preset: the program itself, and its port values (which the
        // host sets next) count as taken, so they cannot round it to floats.
        const void* program = retrieve (handle, programKey, &size, &type, &flags);
        if (program != nullptr && type == atomInt && size == sizeof (std::int32_t))
        {
            std::int32_t index;
            std::memcpy (&index, program, sizeof index);
            if (index < 0 || index >= numPrograms)
                return LV2_STATE_ERR_UNKNOWN;
            engine.selectProgram (index);
            for (int i = 0; i < numParameters; ++i)
                lastControl[(size_t) i] = engine.parameter (i);
            return LV2_STATE_SUCCESS;
        }

        const auto* data = static_cast<const char*> (retrieve (handle, stateKey, &size, &type, &flags));
        if (data == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type != atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        // The text need not end in a zero byte: read exactly the size given.
        // It is base64, plain ASCII: anything else (which the framework's
        // UTF-8 reader could follow past the host's buffer) is no state of ours.
        const auto length = strnlen (data, size);
        if (length > (size_t) std::numeric_limits<int>::max() / 2
            || std::any_of (data, data + length, [] (char c) { return (unsigned char) c >= 0x80; }))
            return LV2_STATE_ERR_UNKNOWN;
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (juce::String (data, length)))
            return LV2_STATE_ERR_UNKNOWN;
        engine.restoreState (block.getData(), (int) block.getSize());
        return LV2_STATE_SUCCESS;
    }

private:
    /** The plate menu's factor, which reaches us only as a message. The
        latency port reports it from this block on; hosts follow that. */
    void takeMessages() noexcept
    {
        if (messages == nullptr)
            return;
        forEachEvent (*messages, [this] (const LV2_Atom& atom) {
            if (const auto factor = oversamplingAsked (messageUrids, &atom))
                engine.setOversampling (*factor);
        });
    }

    /** Hands the engine the control ports that moved since the last block. */
    void takeControls() noexcept
    {
        for (size_t i = 0; i < controls.size(); ++i)
        {
            if (controls[i] == nullptr)
                continue;
            const float v = *controls[i];
            // Bitwise, so a NaN a host leaves on a port is taken (and refused) once, not every block.
            if (std::memcmp (&v, &lastControl[i], sizeof v) != 0)
            {
                lastControl[i] = v;
                engine.setParameter ((int) i, hostParameterValue (v));
            }
        }
    }

    // The engine needs none of it, but the editor does: held while the plug-in
    // is loaded, JUCE's runtime outlives each opening of the editor, and an
    // editor closed and opened again finds it whole (JUCE does not come back
    // whole from a full shutdown inside one process).
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    Engine engine;
    double sampleRate;
    const LV2_URID_Map* map;
    const MessageUrids messageUrids;
    LV2_URID atomString = 0, atomInt = 0, stateKey = 0, programKey = 0;

    std::array<const float*, numParameters> controls {};
    std::array<float, numParameters> lastControl {};
    const float* inputs[2] {};
    float* outputs[2] {};
    float* latency = nullptr;
    float* gainReduction = nullptr;
    float* meter = nullptr;
    const LV2_Atom_Sequence* messages = nullptr;
};

Instance& self (LV2_Handle h) noexcept
{
    return *static_cast<Instance*> (h);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state {
        [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const*) { return self (h).save (store, handle); },
        [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const*) { return self (h).restore (retrieve, handle); }
    };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}
} // namespace
} // namespace ostrid::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    using namespace ostrid::lv2;

    static const LV2_Descriptor descriptor {
        pluginUri.c_str(),
        [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle {
            if (! ostrid::supportsSampleRate (rate))
                return nullptr;
            return new Instance (rate, features);
        },
        [] (LV2_Handle h, std::uint32_t port, void* data) { self (h).connect (port, data); },
        [] (LV2_Handle h) { self (h).prepare(); },
        [] (LV2_Handle h, std::uint32_t n) { self (h).run (n); },
        [] (LV2_Handle) {},
        [] (LV2_Handle h) { delete &self (h); },
        &extensionData
    };
    return index == 0 ? &descriptor : nullptr;
}
