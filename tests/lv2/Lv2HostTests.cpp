// A small LV2 host on Debian's lilv, holding the built bundle to what any LV2
// host sees: its description, instantiation whatever block-length options a
// host sends, control ports, presets, state, odd block sizes and the UI. The
// reference sound is ostrid-render's, the processor itself, given the same
// normalised values. This program links no JUCE: JUCE's LV2 hosting carries
// its own lilv, and one process cannot hold both.

#include "Engine.h"
#include "OstridVersion.h"
#include "formats/lv2/Lv2Messages.h"
#include "formats/lv2/Lv2Ports.h"
#include "Programs.h"
#include "gui/PanelLayout.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "../BareXServer.h"
#include <X11/keysym.h>

namespace
{
namespace lv2 = ostrid::lv2;

std::string bundlePath()
{
    const char* installed = std::getenv ("OSTRID_TEST_LV2");
    return (installed != nullptr && *installed != 0) ? installed : OSTRID_LV2_BUNDLE;
}

/** The URID map a host provides; also read back by the tests. */
struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->id (uri); } };
    LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle h, LV2_URID u) { return static_cast<UridMap*> (h)->uris.at (u - 1).c_str(); } };

    LV2_URID id (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }
};

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0)
        : left (n)
        , right (n)
    {
    }
    size_t size() const { return left.size(); }
    bool operator== (const Stereo& o) const { return left == o.left && right == o.right; }
};

/** Bursts of two tones and noise: the compressor works, rests and releases. */
Stereo testSignal (size_t n, double rate = 48000.0)
{
    Stereo s (n);
    unsigned seed = 7;
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double t = (double) i / rate;
        const double burst = std::fmod (t * 6.0, 1.0) < 0.5 ? 0.8 : 0.04;
        const double noise = (double) (seed >> 8) / 16777216.0 - 0.5;
        s.left[i] = (float) (burst * (0.7 * std::sin (2.0 * M_PI * 110.0 * t) + 0.2 * noise));
        s.right[i] = (float) (burst * (0.7 * std::sin (2.0 * M_PI * 165.0 * t) - 0.2 * noise));
    }
    return s;
}

double largestDifference (const Stereo& a, const Stereo& b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max ({ d, std::abs ((double) a.left[i] - b.left[i]), std::abs ((double) a.right[i] - b.right[i]) });
    return d;
}

/** The bundle, loaded alone into a lilv world, and the host's one URID map. */
struct Bundle
{
    LilvWorld* world = lilv_world_new();
    UridMap urids;
    const LilvPlugin* plugin = nullptr;

    Bundle()
    {
        LilvNode* path = lilv_new_file_uri (world, nullptr, (bundlePath() + "/").c_str());
        lilv_world_load_bundle (world, path);
        lilv_node_free (path);
        LilvNode* uri = lilv_new_uri (world, ostrid::lv2Uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }
    ~Bundle() { lilv_world_free (world); }

    LilvNode* node (const char* uri) { return lilv_new_uri (world, uri); }

    /** A control port's scale points, value and label, in the order lilv gives them. */
    std::vector<std::pair<float, std::string>> scalePoints (uint32_t index) const
    {
        std::vector<std::pair<float, std::string>> found;
        LilvScalePoints* points = lilv_port_get_scale_points (plugin, lilv_plugin_get_port_by_index (plugin, index));
        LILV_FOREACH (scale_points, it, points)
        {
            const LilvScalePoint* p = lilv_scale_points_get (points, it);
            found.emplace_back (lilv_node_as_float (lilv_scale_point_get_value (p)), lilv_node_as_string (lilv_scale_point_get_label (p)));
        }
        lilv_scale_points_free (points);
        return found;
    }
};

enum class BlockOptions
{
    int32, // as the options extension words them
    int64, // an 8-byte value typed atom:Int, as some hosts send
    none
};

/** One running plug-in instance with the ports a host keeps. */
class Instance
{
public:
    Instance (Bundle& b, BlockOptions options = BlockOptions::int32, double rate = 48000.0)
        : urids (b.urids)
        , bundle (b)
    {
        const uint32_t n = lilv_plugin_get_num_ports (b.plugin);
        controls.assign (n, 0.0f);
        std::vector<float> defaults (n);
        lilv_plugin_get_port_ranges_float (b.plugin, nullptr, nullptr, defaults.data());
        for (int i = 0; i < ostrid::numParameters; ++i)
            controls[lv2::parameterPort (i)] = defaults[lv2::parameterPort (i)];

        const auto atomInt = urids.id (LV2_ATOM__Int);
        if (options == BlockOptions::int32)
        {
            optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.id (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &max32 });
            optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.id (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &nominal32 });
        }
        else if (options == BlockOptions::int64)
        {
            optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.id (LV2_BUF_SIZE__maxBlockLength), sizeof (int64_t), atomInt, &max64 });
            optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.id (LV2_BUF_SIZE__nominalBlockLength), sizeof (int64_t), atomInt, &nominal64 });
        }
        optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        featureList = { &mapFeature, &unmapFeature };
        if (options != BlockOptions::none)
            featureList.push_back (&optionsFeature);
        featureList.push_back (nullptr);
        optionsFeature.data = optionList.data();

        instance = lilv_plugin_instantiate (b.plugin, rate, featureList.data());
        if (instance == nullptr)
            return;
        for (int i = 0; i < ostrid::numParameters; ++i)
            lilv_instance_connect_port (instance, lv2::parameterPort (i), &controls[lv2::parameterPort (i)]);
        lilv_instance_connect_port (instance, lv2::latencyPort, &controls[lv2::latencyPort]);
        lilv_instance_connect_port (instance, lv2::gainReductionPort, &controls[lv2::gainReductionPort]);
        lilv_instance_connect_port (instance, lv2::meterPort, &controls[lv2::meterPort]);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return instance != nullptr; }

    uint32_t portIndex (const char* symbol)
    {
        LilvNode* s = lilv_new_string (bundle.world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (bundle.plugin, s);
        lilv_node_free (s);
        EXPECT_NE (port, nullptr) << symbol;
        return port != nullptr ? lilv_port_get_index (bundle.plugin, port) : 0;
    }

    void set (const char* symbol, float value) { controls[portIndex (symbol)] = value; }
    float output (uint32_t port) const { return controls[port]; }

    /** Runs the signal through in blocks of the given sizes, repeated; in place when asked. */
    Stereo run (const Stereo& in, const std::vector<uint32_t>& blocks, bool inPlace = false)
    {
        Stereo out (in.size());
        Stereo input = in;
        for (size_t start = 0, k = 0; start < in.size();)
        {
            const uint32_t n = (uint32_t) std::min<size_t> (blocks[k++ % blocks.size()], in.size() - start);
            float* src[2] = { input.left.data() + start, input.right.data() + start };
            float* dst[2] = { out.left.data() + start, out.right.data() + start };
            if (inPlace)
            {
                std::memcpy (dst[0], src[0], n * sizeof (float));
                std::memcpy (dst[1], src[1], n * sizeof (float));
            }
            lilv_instance_connect_port (instance, lv2::audioInLeft, inPlace ? dst[0] : src[0]);
            lilv_instance_connect_port (instance, lv2::audioInRight, inPlace ? dst[1] : src[1]);
            lilv_instance_connect_port (instance, lv2::audioOutLeft, dst[0]);
            lilv_instance_connect_port (instance, lv2::audioOutRight, dst[1]);
            if (! messages.empty())
                lilv_instance_connect_port (instance, lv2::controlPort, messages.data());
            lilv_instance_run (instance, n);
            // As a host does, the sequence is emptied once the plug-in has read it.
            if (! messages.empty())
                reinterpret_cast<LV2_Atom_Sequence*> (messages.data())->atom.size = sizeof (LV2_Atom_Sequence_Body);
            start += n;
        }
        return out;
    }

    /** A message for the control port, read in the next block at its first frame. */
    void send (const LV2_Atom* message)
    {
        const size_t bytes = sizeof (LV2_Atom_Sequence) + sizeof (LV2_Atom_Event) + lv2_atom_pad_size (message->size);
        messages.assign (bytes / sizeof (uint64_t) + 1, 0);
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (messages.data());
        sequence->atom.type = urids.id (LV2_ATOM__Sequence);
        sequence->atom.size = (uint32_t) (bytes - sizeof (LV2_Atom));
        auto* event = reinterpret_cast<LV2_Atom_Event*> (sequence + 1);
        event->time.frames = 0;
        std::memcpy (&event->body, message, sizeof (LV2_Atom) + message->size);
    }

    /** Hands the plug-in a saved block through its state interface, as a host restoring a project does. */
    bool restoreBlock (const juce::MemoryBlock& block)
    {
        const auto text = block.toBase64Encoding().toStdString();
        return restoreText (text.c_str(), text.size() + 1);
    }

    /** The state's text exactly as given: `size` bytes from `text`, no more. */
    bool restoreText (const char* text, size_t size)
    {
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        struct Saved
        {
            const char* text;
            size_t size;
            LV2_URID key, type;
        } saved { text, size, urids.id ((std::string (ostrid::lv2Uri) + lv2::stateKeySuffix).c_str()), urids.id (LV2_ATOM__String) };
        const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            const auto& s = *static_cast<const Saved*> (h);
            if (key != s.key)
                return nullptr;
            *size = s.size;
            *type = s.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return s.text;
        };
        return state->restore (lilv_instance_get_handle (instance), retrieve, &saved, 0, featureList.data()) == LV2_STATE_SUCCESS;
    }

    /** Applies a saved state or preset as a host does: its port values (when
        asked) and the plug-in's own state. */
    void restore (const LilvState* state, bool withPortValues = true)
    {
        lilv_state_restore (state, instance, withPortValues ? &setPortValue : nullptr, this, 0, featureList.data());
    }

    LilvState* save()
    {
        return lilv_state_new_from_instance (bundle.plugin, instance, &urids.map, nullptr, nullptr, nullptr, nullptr,
                                             &getPortValue, this, 0, featureList.data());
    }

    UridMap& urids;

    /** lilv's callback that sets a port from a saved state or preset. */
    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& i = *static_cast<Instance*> (self);
        ASSERT_EQ (type, i.urids.id (LV2_ATOM__Float));
        ASSERT_EQ (size, sizeof (float));
        std::memcpy (&i.controls[i.portIndex (symbol)], value, sizeof (float));
    }

private:
    static const void* getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& i = *static_cast<Instance*> (self);
        const auto index = i.portIndex (symbol);
        if (lv2::parameterAtPort (index) < 0)
            return nullptr; // outputs are not state
        *size = sizeof (float);
        *type = i.urids.id (LV2_ATOM__Float);
        return &i.controls[index];
    }

    Bundle& bundle;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<uint64_t> messages; // the control port's sequence, once a message was sent
    int32_t max32 = 4096, nominal32 = 256;
    int64_t max64 = 4096, nominal64 = 256;
    std::vector<LV2_Options_Option> optionList;
    LV2_Feature mapFeature { LV2_URID__map, &urids.map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    std::vector<const LV2_Feature*> featureList;
};

// ---------------------------------------------------------------------------
// The reference: ostrid-render with the same normalised values, as 32-bit float WAV.

void writeWav (const std::string& path, const Stereo& s, uint32_t rate)
{
    std::ofstream f (path, std::ios::binary);
    const uint32_t dataBytes = (uint32_t) (s.size() * 2 * sizeof (float));
    auto u32 = [&] (uint32_t v) { f.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&] (uint16_t v) { f.write (reinterpret_cast<const char*> (&v), 2); };
    f.write ("RIFF", 4);
    u32 (36 + dataBytes);
    f.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (3); // IEEE float
    u16 (2);
    u32 (rate);
    u32 (rate * 8);
    u16 (8);
    u16 (32);
    f.write ("data", 4);
    u32 (dataBytes);
    for (size_t i = 0; i < s.size(); ++i)
    {
        f.write (reinterpret_cast<const char*> (&s.left[i]), 4);
        f.write (reinterpret_cast<const char*> (&s.right[i]), 4);
    }
}

Stereo readWav (const std::string& path)
{
    std::ifstream f (path, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    size_t pos = 12;
    while (pos + 8 <= bytes.size())
    {
        uint32_t size;
        std::memcpy (&size, &bytes[pos + 4], 4);
        if (std::memcmp (&bytes[pos], "data", 4) == 0)
        {
            Stereo s (size / 8);
            for (size_t i = 0; i < s.size(); ++i)
            {
                std::memcpy (&s.left[i], &bytes[pos + 8 + i * 8], 4);
                std::memcpy (&s.right[i], &bytes[pos + 12 + i * 8], 4);
            }
            return s;
        }
        pos += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk in " << path;
    return Stereo {};
}

using Changes = std::vector<std::pair<std::string, float>>;

/** The processor's own output, in blocks of `block` samples: a factory program
    (the renderer's default without one), then parameters set by name to the
    normalised values a host sends. */
Stereo render (const Stereo& in, const Changes& changes, int block, const std::string& program = {})
{
    const std::string dir = std::string (OSTRID_TEST_OUTPUT_DIR) + "/lv2-host-" + std::to_string (::getpid());
    std::system (("mkdir -p '" + dir + "'").c_str());
    writeWav (dir + "/in.wav", in, 48000);
    std::string command = std::string (OSTRID_TOOL_LAUNCHER) + " '" + OSTRID_RENDER_TOOL + "' '" + dir + "/in.wav' '" + dir + "/out.wav' --bits 32f --quiet --block " + std::to_string (block);
    if (! program.empty())
        command += " --program '" + program + "'";
    for (const auto& [name, v] : changes)
    {
        char value[32];
        std::snprintf (value, sizeof value, "%.9g", (double) v);
        command += " --set " + name + "=" + value;
    }
    EXPECT_EQ (std::system (command.c_str()), 0) << command;
    auto out = readWav (dir + "/out.wav");
    std::system (("rm -rf '" + dir + "'").c_str());
    return out;
}

constexpr uint32_t hostBlock = 512;
const size_t signalLength = 48000 / 2;

// ---------------------------------------------------------------------------

TEST (Lv2Host, DescribesACompressorWithAPortPerParameter)
{
    Bundle b;
    ASSERT_NE (b.plugin, nullptr) << "no plug-in " << ostrid::lv2Uri << " in " << bundlePath();
    ASSERT_TRUE (lilv_plugin_verify (b.plugin));

    LilvNode* name = lilv_plugin_get_name (b.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "OSTRID");
    lilv_node_free (name);
    LilvNode* compressor = b.node (LV2_CORE__CompressorPlugin);
    LilvNode* type = b.node ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    EXPECT_TRUE (lilv_world_ask (b.world, lilv_plugin_get_uri (b.plugin), type, compressor));
    lilv_node_free (compressor);
    lilv_node_free (type);

    ASSERT_EQ (lilv_plugin_get_num_ports (b.plugin), lv2::numPorts);
    std::vector<float> minimum (lv2::numPorts), maximum (lv2::numPorts), fallback (lv2::numPorts);
    lilv_plugin_get_port_ranges_float (b.plugin, minimum.data(), maximum.data(), fallback.data());
    LilvNode* control = b.node (LV2_CORE__ControlPort);
    LilvNode* input = b.node (LV2_CORE__InputPort);
    for (int i = 0; i < ostrid::numParameters; ++i)
    {
        const auto index = lv2::parameterPort (i);
        const LilvPort* port = lilv_plugin_get_port_by_index (b.plugin, index);
        const auto& row = ostrid::parameterTable[(size_t) i];
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (b.plugin, port)), row.name);
        EXPECT_TRUE (lilv_port_is_a (b.plugin, port, control) && lilv_port_is_a (b.plugin, port, input)) << row.name;
        EXPECT_EQ (minimum[index], 0.0f) << row.name;
        EXPECT_EQ (maximum[index], 1.0f) << row.name;
        EXPECT_EQ (fallback[index], ostrid::normalisedDefault (i)) << row.name; // the very float hosts are told elsewhere
    }
    lilv_node_free (control);
    lilv_node_free (input);

    // A host needs nothing but the URID map, and not even that.
    const LilvNodes* required = lilv_plugin_get_required_features (b.plugin);
    EXPECT_EQ (lilv_nodes_size (required), 0u);
    EXPECT_TRUE (lilv_plugin_has_latency (b.plugin));
    EXPECT_EQ (lilv_plugin_get_latency_port_index (b.plugin), lv2::latencyPort);
    // A range a generic view can draw (GTK's scale refuses minimum = maximum).
    EXPECT_EQ (minimum[lv2::latencyPort], 0.0f);
    EXPECT_EQ (maximum[lv2::latencyPort], lv2::latencyMaxFrames);
    EXPECT_GT (maximum[lv2::latencyPort], minimum[lv2::latencyPort]);
}

TEST (Lv2Host, NoPortOfTheFirstReleaseEverMoves)
{
    // Sessions connect ports by index: these are the first release's, as its
    // sessions hold them. A parameter added since has a port after them all.
    const std::vector<std::string> firstRelease { "In", "Out", "Rel1", "Rel2", "DS", "Mode", "Ceiling", "Attack", "StereoLink",
                                                  "Level", "Analog", "Mix", "in_left", "in_right", "out_left", "out_right",
                                                  "latency", "gain_reduction", "meter", "control" };
    Bundle b;
    ASSERT_NE (b.plugin, nullptr);
    ASSERT_GE (lilv_plugin_get_num_ports (b.plugin), (uint32_t) firstRelease.size());
    for (uint32_t i = 0; i < (uint32_t) firstRelease.size(); ++i)
        EXPECT_EQ (lilv_node_as_string (lilv_port_get_symbol (b.plugin, lilv_plugin_get_port_by_index (b.plugin, i))), firstRelease[i])
            << "port " << i;
    for (int p = 0; p < ostrid::numParameters; ++p)
        EXPECT_EQ (lv2::parameterAtPort (lv2::parameterPort (p)), p);
    EXPECT_EQ (lv2::parameterAtPort (lv2::controlPort), -1);
}

TEST (Lv2Host, InstantiatesWhateverBlockLengthOptionsAHostSends)
{
    Bundle b;
    ASSERT_NE (b.plugin, nullptr);
    const auto in = testSignal (signalLength);
    // The ports at their defaults are the default program exactly: a port that
    // reads as the plug-in's own value is never taken again.
    const auto reference = render (in, {}, (int) hostBlock);

    for (const auto options : { BlockOptions::int32, BlockOptions::int64, BlockOptions::none })
    {
        Instance i (b, options);
        ASSERT_TRUE (i.ok()) << (int) options;
        const auto out = i.run (in, { hostBlock });
        EXPECT_TRUE (out == reference) << "options " << (int) options << ": differs by " << largestDifference (out, reference);
        EXPECT_EQ (i.output (lv2::latencyPort), 0.0f);
    }
}

TEST (Lv2Host, AControlPortChangesTheSound)
{
    Bundle b;
    const auto in = testSignal (signalLength);
    // Each row: a port and a value a host's generic view or console would send.
    const std::vector<std::pair<const char*, float>> settings { { "In", 0.5f }, { "Mode", 0.34f }, { "Rel2", 1.0f }, { "Mix", 0.25f }, { "Analog", 0.0f } };
    const auto untouched = render (in, {}, (int) hostBlock);
    for (const auto& [symbol, value] : settings)
    {
        Instance i (b);
        i.set (symbol, value);
        const auto out = i.run (in, { hostBlock });

        EXPECT_TRUE (out == render (in, { { symbol, value } }, (int) hostBlock)) << symbol;
        EXPECT_GT (largestDifference (out, untouched), 1e-4) << symbol << " made no audible change";
    }
}

/** The largest gain reduction the renderer reports as applied, in dB (two decimals). */
double renderedReduction (const Stereo& in, const Changes& changes)
{
    const std::string dir = std::string (OSTRID_TEST_OUTPUT_DIR) + "/lv2-report-" + std::to_string (::getpid());
    std::system (("mkdir -p '" + dir + "'").c_str());
    writeWav (dir + "/in.wav", in, 48000);
    std::string command = std::string (OSTRID_TOOL_LAUNCHER) + " '" + OSTRID_RENDER_TOOL + "' '" + dir + "/in.wav' '" + dir + "/out.wav' --report --block " + std::to_string (hostBlock);
    for (const auto& [name, v] : changes)
    {
        char value[32];
        std::snprintf (value, sizeof value, "%.9g", (double) v);
        command += " --set " + name + "=" + value;
    }
    std::string report;
    if (FILE* pipe = ::popen (command.c_str(), "r"))
    {
        char line[512];
        while (std::fgets (line, sizeof line, pipe) != nullptr)
            report += line;
        ::pclose (pipe);
    }
    std::system (("rm -rf '" + dir + "'").c_str());
    const auto at = report.find ("applied by the compressor, largest ");
    EXPECT_NE (at, std::string::npos) << report;
    return at == std::string::npos ? -1.0 : std::atof (report.c_str() + at + std::strlen ("applied by the compressor, largest "));
}

TEST (Lv2Host, TheGainReductionPortReadsWhatTheCompressorApplied)
{
    // Hosts show this port as a number: the reduction applied in each block,
    // within the declared range, while the UI's needle keeps its own ballistics.
    Bundle b;
    const auto in = testSignal (20 * hostBlock);
    for (const float drive : { 0.1f, 1.0f })
    {
        Instance i (b);
        i.set ("In", drive);
        float largest = 0.0f, needle = 0.0f;
        for (size_t start = 0; start < in.size(); start += hostBlock)
        {
            Stereo block (hostBlock);
            std::copy_n (in.left.begin() + (long) start, hostBlock, block.left.begin());
            std::copy_n (in.right.begin() + (long) start, hostBlock, block.right.begin());
            i.run (block, { hostBlock });
            const float reduction = i.output (lv2::gainReductionPort);
            EXPECT_GE (reduction, 0.0f);
            EXPECT_LE (reduction, lv2::gainReductionMaxDb);
            largest = std::max (largest, reduction);
            needle = std::max (needle, i.output (lv2::meterPort));
        }
        EXPECT_NEAR (largest, renderedReduction (in, { { "In", drive } }), 0.0051) << "In " << drive;
        EXPECT_GT (largest, 1.0f) << "In " << drive;
        EXPECT_NE (needle, largest) << "In " << drive << ": the meter port should carry the needle's reading";

        i.set ("Mode", 0.67f); // OFF: nothing applied, the needle rests
        i.run (testSignal (2 * hostBlock), { hostBlock });
        EXPECT_EQ (i.output (lv2::gainReductionPort), 0.0f);
        EXPECT_EQ (i.output (lv2::meterPort), 0.0f);
    }
}

TEST (Lv2Host, SteppedControlsOfferThePlatesPositions)
{
    // Generic views (Audacity, Ardour's, boards without our UI) offer these as
    // a choice.
    struct Point
    {
        const char* label;
        float value;
    };
    std::vector<Point> ceiling;
    for (int k = 0; k <= 10; ++k)
        ceiling.push_back ({ nullptr, (float) (k * 0.1) });
    const std::vector<std::string> ceilingLabels { "0", "2", "4", "6", "8", "10", "12", "14", "16", "18", "20" };
    for (size_t k = 0; k < ceiling.size(); ++k)
        ceiling[k].label = ceilingLabels[k].c_str();

    const struct
    {
        const char* symbol;
        std::vector<Point> points;
    } controls[] = {
        // What a host reads back and presets hold, not the plate's 0.34 and 0.67:
        // a host that labels a value by the nearest point below must find its own.
        { "Mode", { { "C 2:1", 0.0f }, { "L 20:1", 1.0f / 3.0f }, { "OFF", 2.0f / 3.0f }, { "Bypass", 1.0f } } },
        { "Analog", { { "off", 0.0f }, { "50 Hz", 0.5f }, { "60 Hz", 1.0f } } },
        { "Ceiling", ceiling },
    };

    Bundle b;
    ASSERT_NE (b.plugin, nullptr);
    LilvNode* enumeration = b.node (LV2_CORE__enumeration);
    for (const auto& c : controls)
    {
        LilvNode* symbol = lilv_new_string (b.world, c.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (b.plugin, symbol);
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr) << c.symbol;
        EXPECT_TRUE (lilv_port_has_property (b.plugin, port, enumeration)) << c.symbol;

        auto found = b.scalePoints (lilv_port_get_index (b.plugin, port));
        std::sort (found.begin(), found.end());

        ASSERT_EQ (found.size(), c.points.size()) << c.symbol;
        for (size_t k = 0; k < found.size(); ++k)
        {
            EXPECT_EQ (found[k].first, c.points[k].value) << c.symbol << " " << c.points[k].label;
            EXPECT_EQ (found[k].second, c.points[k].label) << c.symbol;
        }
    }
    lilv_node_free (enumeration);
}

TEST (Lv2Host, TheUiSaysFromTheManifestThatUsersCannotStretchIt)
{
    // Ardour sizes the plug-in window from what the bundle's manifest says,
    // before it reads the UI's own file; only a window it made fixed follows
    // the plate down again from 150 % to 100 %.
    Bundle b;
    ASSERT_NE (b.plugin, nullptr);
    LilvNode* ui = b.node ((std::string (ostrid::lv2Uri) + lv2::uiSuffix).c_str());
    LilvNode* optional = b.node (LV2_CORE__optionalFeature);
    for (const char* feature : { LV2_UI__noUserResize, LV2_UI__resize, LV2_UI__parent })
    {
        LilvNode* f = b.node (feature);
        LilvNodes* found = lilv_world_find_nodes (b.world, ui, optional, f);
        EXPECT_NE (found, nullptr) << feature;
        lilv_nodes_free (found);
        lilv_node_free (f);
    }
    lilv_node_free (optional);
    lilv_node_free (ui);
}

TEST (Lv2Host, PresetsAreTheProgramsAsPortValues)
{
    Bundle b;
    ASSERT_NE (b.plugin, nullptr);
    LilvNode* presetClass = b.node (LV2_PRESETS__Preset);
    LilvNode* label = b.node ("http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* presets = lilv_plugin_get_related (b.plugin, presetClass);
    EXPECT_EQ (lilv_nodes_size (presets), (unsigned) ostrid::numPrograms);

    const auto in = testSignal (signalLength);
    std::vector<std::string> seen;
    LILV_FOREACH (nodes, it, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, it);
        lilv_world_load_resource (b.world, preset);
        LilvNodes* labels = lilv_world_find_nodes (b.world, preset, label, nullptr);
        ASSERT_EQ (lilv_nodes_size (labels), 1u);
        const std::string name = lilv_node_as_string (lilv_nodes_get_first (labels));
        lilv_nodes_free (labels);
        seen.push_back (name);

        // A host that restores presets through lilv, ports and state: the program exactly.
        Instance full (b);
        LilvState* own = lilv_state_new_from_world (b.world, &full.urids.map, preset);
        full.restore (own);
        lilv_state_free (own);
        EXPECT_TRUE (full.run (in, { hostBlock }) == render (in, {}, (int) hostBlock, name)) << name;

        // A host that only sets the ports: the program's values as floats, the
        // single precision every format exchanges.
        Instance portsOnly (b);
        Instance defaultsOnly (b);
        LilvState* state = lilv_state_new_from_world (b.world, &portsOnly.urids.map, preset);
        ASSERT_NE (state, nullptr) << name;
        lilv_state_restore (state, nullptr, &Instance::setPortValue, &portsOnly, 0, nullptr);
        Changes changes;
        for (int p = 0; p < ostrid::numParameters; ++p)
            if (portsOnly.output (lv2::parameterPort (p)) != defaultsOnly.output (lv2::parameterPort (p)))
                changes.push_back ({ ostrid::parameterTable[(size_t) p].name, portsOnly.output (lv2::parameterPort (p)) });
        // Each stepped control at one of its scale points, so a generic view names it right.
        for (int p : { ostrid::modeParameter, ostrid::analogParameter, ostrid::ceilingParameter })
        {
            const auto points = b.scalePoints (lv2::parameterPort (p));
            const float value = portsOnly.output ((uint32_t) p);
            EXPECT_TRUE (std::any_of (points.begin(), points.end(), [value] (const auto& point) { return point.first == value; }))
                << name << ": " << ostrid::parameterTable[(size_t) p].name << " " << value << " is no scale point";
        }
        const auto out = portsOnly.run (in, { hostBlock });
        EXPECT_TRUE (out == render (in, changes, (int) hostBlock)) << name;
        const auto difference = largestDifference (out, render (in, {}, (int) hostBlock, name));
        EXPECT_LT (difference, 1e-3) << name;
        std::printf ("preset %-13s by port values only: largest difference from the program %.3g\n", name.c_str(), difference);
        lilv_state_free (state);
    }
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
    lilv_node_free (label);

    // One preset per factory program, by the names the renderer lists.
    std::vector<std::string> programs;
    FILE* list = popen ((std::string (OSTRID_TOOL_LAUNCHER) + " '" + OSTRID_RENDER_TOOL + "' --list-programs").c_str(), "r");
    ASSERT_NE (list, nullptr);
    char line[256];
    while (std::fgets (line, sizeof line, list) != nullptr)
    {
        int index;
        char rest[200];
        if (std::sscanf (line, " %d %199[^\n]", &index, rest) == 2)
            programs.push_back (std::string (rest).substr (0, std::string (rest).find ("  (")));
    }
    pclose (list);
    std::sort (seen.begin(), seen.end());
    std::sort (programs.begin(), programs.end());
    EXPECT_EQ (programs.size(), (size_t) ostrid::numPrograms);
    EXPECT_EQ (seen, programs);
}

TEST (Lv2Host, StateRestoresIntoAFreshInstance)
{
    Bundle b;
    const std::vector<std::pair<const char*, float>> settings { { "In", 0.3f }, { "Out", 0.9f }, { "Rel1", 1.0f }, { "DS", 1.0f }, { "Mode", 0.34f }, { "Ceiling", 0.65f }, { "Attack", 0.8f }, { "StereoLink", 0.25f }, { "Level", 0.1f }, { "Analog", 1.0f }, { "Mix", 0.5f } };
    Instance source (b);
    for (const auto& [symbol, value] : settings)
        source.set (symbol, value);
    const auto in = testSignal (signalLength);
    source.run (in, { hostBlock }); // the plug-in has taken the values
    LilvState* saved = source.save();
    ASSERT_NE (saved, nullptr);

    const auto expected = render (in, Changes (settings.begin(), settings.end()), (int) hostBlock);

    // As hosts restore: the port values and the plug-in's block; and a host that
    // restores only the block (its ports left at their defaults) hears the same.
    for (const bool withPorts : { true, false })
    {
        Instance target (b);
        target.restore (saved, withPorts);
        EXPECT_TRUE (target.run (in, { hostBlock }) == expected) << (withPorts ? "with" : "without") << " port values";

        LilvState* again = target.save();
        if (withPorts)
        {
            EXPECT_TRUE (lilv_state_equals (again, saved));
        }
        lilv_state_free (again);
    }
    lilv_state_free (saved);
}

TEST (Lv2Host, AnOversampledStateRunsAtItsFactorAndTheLatencyPortSaysWhatAnImpulseShows)
{
    Bundle b;
    for (const auto& [factor, latency] : { std::pair<int, float> { 2, 67.0f }, { 4, 78.0f }, { 8, 81.0f }, { 1, 0.0f } })
    {
        ostrid::Engine engine;
        engine.setOversampling (factor);
        juce::MemoryBlock block;
        engine.saveState (block);

        Instance i (b);
        ASSERT_TRUE (i.restoreBlock (block)) << factor;
        Stereo impulse (4096);
        impulse.left[100] = impulse.right[100] = 0.25f;
        const auto out = i.run (impulse, { hostBlock });
        EXPECT_EQ (i.output (lv2::latencyPort), latency) << factor << "x";
        const auto peak = std::max_element (out.left.begin(), out.left.end(), [] (float x, float y) { return std::abs (x) < std::abs (y); });
        EXPECT_EQ ((float) (peak - out.left.begin() - 100), latency) << factor << "x";
    }
}

TEST (Lv2Host, ThePlatesMessageSetsTheFactorWhichTheStateKeepsAndNoOtherMessageDoes)
{
    Bundle b;
    auto& map = b.urids.map;
    const lv2::MessageUrids u (&map);
    using Forged = std::function<void (LV2_Atom_Forge&)>;
    // A patch:Set of `property` to `value`, as another UI or a host might send.
    const auto set = [&u] (LV2_URID property, Forged value) {
        return [&u, property, value] (LV2_Atom_Forge& forge) {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_object (&forge, &frame, 0, u.patchSet);
            lv2_atom_forge_key (&forge, u.patchProperty);
            lv2_atom_forge_urid (&forge, property);
            lv2_atom_forge_key (&forge, u.patchValue);
            value (forge);
            lv2_atom_forge_pop (&forge, &frame);
        };
    };
    const auto integer = [] (int32_t v) { return [v] (LV2_Atom_Forge& forge) { lv2_atom_forge_int (&forge, v); }; };
    const struct
    {
        const char* what;
        Forged message;
        float latency;
    } cases[] = {
        { "the plate's 4x", [&] (LV2_Atom_Forge& forge) {
             lv2::MessageBuffer buffer;
             const auto* m = lv2::oversamplingMessage (u, &map, buffer, 4);
             ASSERT_NE (m, nullptr);
             lv2_atom_forge_write (&forge, m, (uint32_t) lv2_atom_total_size (m)); }, 78.0f },
        { "8x", set (u.oversampling, integer (8)), 81.0f },
        { "a factor not offered", set (u.oversampling, integer (3)), 0.0f },
        { "another property", set (b.urids.id ((std::string (ostrid::lv2Uri) + "#other").c_str()), integer (4)), 0.0f },
        { "a float value", set (u.oversampling, [] (LV2_Atom_Forge& forge) { lv2_atom_forge_float (&forge, 4.0f); }), 0.0f },
        { "a patch:Get", [&] (LV2_Atom_Forge& forge) {
             LV2_Atom_Forge_Frame frame;
             lv2_atom_forge_object (&forge, &frame, 0, b.urids.id (LV2_PATCH__Get));
             lv2_atom_forge_pop (&forge, &frame); }, 0.0f },
        { "a bare integer", integer (4), 0.0f },
    };
    for (const auto& c : cases)
    {
        std::array<uint64_t, 32> buffer {};
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), sizeof buffer);
        c.message (forge);

        Instance i (b);
        i.send (reinterpret_cast<const LV2_Atom*> (buffer.data()));
        Stereo impulse (4096);
        impulse.left[100] = impulse.right[100] = 0.25f;
        const auto out = i.run (impulse, { hostBlock });
        EXPECT_EQ (i.output (lv2::latencyPort), c.latency) << c.what;
        const auto peak = std::max_element (out.left.begin(), out.left.end(), [] (float x, float y) { return std::abs (x) < std::abs (y); });
        EXPECT_EQ ((float) (peak - out.left.begin() - 100), c.latency) << c.what;

        // A session saved after the choice reopens at it.
        LilvState* saved = i.save();
        Instance reopened (b);
        reopened.restore (saved);
        reopened.run (Stereo (hostBlock), { hostBlock });
        EXPECT_EQ (reopened.output (lv2::latencyPort), c.latency) << c.what << ", reopened";
        lilv_state_free (saved);
    }
}

TEST (Lv2Host, HostileRatesPortsStatesAndMessagesAreHeldToWhatItCanBe)
{
    Bundle b;
    for (const double rate : { 1000.0, 2000.0, 2750.0 })
        EXPECT_FALSE (Instance (b, BlockOptions::int32, rate).ok()) << rate;
    EXPECT_TRUE (Instance (b, BlockOptions::int32, 8000.0).ok());

    // Ports outside 0..1 play as the nearest end: Mix 1e30 once gave a 1e29 peak.
    Stereo tone (hostBlock * 8);
    for (size_t k = 0; k < tone.size(); ++k)
        tone.left[k] = tone.right[k] = (float) (0.1 * std::sin (0.05 * (double) k));
    Instance wild (b), ends (b);
    ASSERT_TRUE (wild.ok());
    wild.set ("Mix", 1e30f);
    wild.set ("In", -1.0f);
    ends.set ("Mix", 1.0f);
    ends.set ("In", 0.0f);
    const auto loud = wild.run (tone, { hostBlock });
    const auto expected = ends.run (tone, { hostBlock });
    EXPECT_TRUE (loud.left == expected.left);

    // States: text that is not base64 (a lone byte of UTF-8, read past its
    // size once), and a block nested 30 000 deep. Neither changes the sound.
    Instance restored (b), untouched (b);
    const char lone[] = { '\xf0' };
    EXPECT_FALSE (restored.restoreText (lone, sizeof (lone)));
    const std::string unterminated (64, '\xe2');
    EXPECT_FALSE (restored.restoreText (unterminated.data(), unterminated.size()));
    std::string nested = "<KEMOSTRIDSETTINGS In=\"0.9\">";
    for (int k = 0; k < 30000; ++k)
        nested += "<a>";
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) nested.size());
    out.write (nested.data(), nested.size());
    out.writeByte (0);
    out.flush();
    restored.restoreBlock (block);
    EXPECT_TRUE (restored.run (tone, { hostBlock }).left == untouched.run (tone, { hostBlock }).left);

    // A message whose inner sizes lie is read no further than the message.
    const lv2::MessageUrids u (&b.urids.map);
    lv2::MessageBuffer buffer;
    const auto* plate = lv2::oversamplingMessage (u, &b.urids.map, buffer, 4);
    ASSERT_NE (plate, nullptr);
    auto* property = reinterpret_cast<LV2_Atom_Property_Body*> (const_cast<uint8_t*> (reinterpret_cast<const uint8_t*> (plate)) + sizeof (LV2_Atom_Object));
    for (const uint32_t lie : { 0x7fffffffu, 0xfffffff0u, 64u })
    {
        property->value.size = lie;
        Instance i (b);
        i.send (plate);
        i.run (Stereo (hostBlock), { hostBlock });
        EXPECT_EQ (i.output (lv2::latencyPort), 0.0f) << lie;
    }
}

TEST (Lv2Host, OddBlockSizesAndInPlaceBuffersSoundTheSame)
{
    Bundle b;
    const auto in = testSignal (signalLength);
    std::vector<Stereo> outs;
    // Blocks longer than the plug-in's own chunk are cut inside it.
    for (const auto& blocks : std::vector<std::vector<uint32_t>> { { hostBlock }, { 1 }, { 7, 1024, 1, 300, 5000, 64 }, { 8192 } })
        for (const bool inPlace : { false, true })
        {
            Instance i (b, BlockOptions::none);
            i.set ("Analog", 0.0f); // the noise floor is drawn block by block, channel by channel
            outs.push_back (i.run (in, blocks, inPlace));
            // As in every format, a block of one sample may move the last bits.
            EXPECT_LT (largestDifference (outs.back(), outs.front()), 1e-6) << "blocks of " << blocks[0] << (inPlace ? ", in place" : "");
            if (inPlace)
            {
                EXPECT_TRUE (outs.back() == outs[outs.size() - 2]) << "in place differs, blocks of " << blocks[0];
            }
        }
    EXPECT_TRUE (outs.front() == render (in, { { "Analog", 0.0f } }, (int) hostBlock));
}

// ---------------------------------------------------------------------------
// The UI, loaded from the bundle's binary as a host does (needs an X display).

struct UiHost
{
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    int width = 0, height = 0;
    // A window of the host's own around the UI, which follows each size the
    // UI asks for unless the host keeps its size (as Qtractor does).
    const testing_support::BareXServer* x = nullptr;
    unsigned long parent = 0;
    bool parentFollows = true;
    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int w, int hgt) {
                             auto& u = *static_cast<UiHost*> (h);
                             u.width = w;
                             u.height = hgt;
                             if (u.x != nullptr && u.parent != 0 && u.parentFollows)
                                 u.x->resize (u.parent, w, hgt);
                             return 0;
                         } };
    LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed) { static_cast<UiHost*> (h)->touches.push_back ({ port, grabbed }); } };

    static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        ASSERT_EQ (protocol, 0u);
        ASSERT_EQ (size, sizeof (float));
        float v;
        std::memcpy (&v, buffer, sizeof v);
        static_cast<UiHost*> (c)->writes.push_back ({ port, v });
    }
};

/** The UI's side of the bundle's library, as a host loads it. */
struct UiLibrary
{
    UiLibrary()
    {
        library = dlopen ((bundlePath() + "/libOSTRID.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE (library, nullptr) << dlerror();
        if (library == nullptr)
            return;
        auto entry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"));
        EXPECT_NE (entry, nullptr);
        d = entry != nullptr ? entry (0) : nullptr;
        if (d != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*> (d->extension_data (LV2_UI__idleInterface));
    }
    ~UiLibrary()
    {
        if (library != nullptr)
            dlclose (library);
    }
    bool loaded() const { return d != nullptr && idle != nullptr; }

    void* library = nullptr;
    const LV2UI_Descriptor* d = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

TEST (Lv2Ui, OpensAtTheEditorsSizeTakesPortEventsAndSendsKnobDrags)
{
    testing_support::BareXServer x;
    if (! x.available())
        GTEST_SKIP() << "needs an X display (ctest runs this under Xvfb)";

    Bundle b;
    ASSERT_NE (b.plugin, nullptr);
    UiLibrary lib;
    ASSERT_TRUE (lib.loaded());
    const auto* d = lib.d;
    const auto* idle = lib.idle;
    EXPECT_EQ (std::string (d->URI), std::string (ostrid::lv2Uri) + lv2::uiSuffix);

    // The processing instance runs beside the UI in the same process, as in jalv.
    Instance dsp (b);
    dsp.run (testSignal (4800), { hostBlock });

    for (int round = 0; round < 2; ++round) // a host closes and opens the editor again
    {
        UiHost host;
        const LV2_Feature resize { LV2_UI__resize, &host.resize }, touch { LV2_UI__touch, &host.touch };
        const LV2_Feature* features[] = { &resize, &touch, nullptr };
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = d->instantiate (d, ostrid::lv2Uri, bundlePath().c_str(), &UiHost::write, &host, &widget, features);
        ASSERT_NE (ui, nullptr);
        EXPECT_NE (widget, nullptr);
        EXPECT_EQ (host.width, ostrid::layout::plateWidth);
        EXPECT_EQ (host.height, ostrid::layout::plateHeight);

        // Every port as a host reports it on opening, then automation moving a knob.
        for (int p = 0; p < ostrid::numParameters; ++p)
        {
            const float v = ostrid::normalisedDefault (p);
            d->port_event (ui, lv2::parameterPort (p), sizeof v, 0, &v);
        }
        const float moved = 0.5f, reduction = 6.0f;
        d->port_event (ui, lv2::parameterPort (ostrid::inParameter), sizeof moved, 0, &moved);
        d->port_event (ui, lv2::meterPort, sizeof reduction, 0, &reduction);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (idle->idle (ui), 0);
        EXPECT_TRUE (host.writes.empty()) << "the UI wrote back a value the host sent";

        // A knob dragged with the mouse reaches the host as port writes inside a touch.
        const auto idleTurn = [&] {
            idle->idle (ui);
            ::usleep (2000);
        };
        x.dragUp ((unsigned long) (std::uintptr_t) widget, (int) ostrid::layout::outKnob.centreX(), (int) ostrid::layout::outKnob.centreY(), 6, 12, idleTurn);
        for (int k = 0; k < 500 && (host.touches.size() < 2 || host.writes.empty()); ++k)
            idleTurn();
        ASSERT_FALSE (host.writes.empty()) << "a knob drag wrote nothing";
        for (const auto& [port, value] : host.writes)
            EXPECT_EQ (port, lv2::parameterPort (ostrid::outParameter));
        EXPECT_NE (host.writes.back().second, ostrid::normalisedDefault (ostrid::outParameter));
        EXPECT_TRUE (host.writes.back().second >= 0.0f && host.writes.back().second <= 1.0f);
        EXPECT_EQ (host.touches, (std::vector<std::pair<uint32_t, bool>> { { lv2::parameterPort (ostrid::outParameter), true }, { lv2::parameterPort (ostrid::outParameter), false } }));

        // A host that keeps its window larger than the plate (a tool bar wider
        // than it, a window that was larger before) stretches ours: the plate
        // stays at its zoom, centred, with the plate's paint around it.
        const auto window = (unsigned long) (std::uintptr_t) widget;
        using namespace ostrid::layout;
        const std::pair<int, int> landmarks[] = { { (int) inKnob.centreX(), (int) inKnob.centreY() },
                                                  { (int) ceilingKnob.centreX(), (int) ceilingKnob.centreY() },
                                                  { (int) dsButton.centreX(), (int) dsButton.centreY() },
                                                  { (int) analogTrim.centreX(), (int) analogTrim.centreY() } };
        std::vector<unsigned long> atOwnSize;
        for (const auto& [px, py] : landmarks)
            atOwnSize.push_back (x.pixelAt (window, px, py));
        const int wide = 2 * plateWidth, tall = 2 * plateHeight - 100;
        x.resize (window, wide, tall);
        for (int k = 0; k < 100; ++k)
            idleTurn();
        const int dx = (wide - plateWidth) / 2, dy = (tall - plateHeight) / 2;
        for (size_t k = 0; k < atOwnSize.size(); ++k)
            EXPECT_EQ (x.pixelAt (window, landmarks[k].first + dx, landmarks[k].second + dy), atOwnSize[k]) << "landmark " << k;
        for (const auto& [px, py] : { std::pair { 2, 2 }, std::pair { wide - 3, tall / 2 }, std::pair { wide / 2, tall - 3 } })
            EXPECT_EQ (x.pixelAt (window, px, py), plateArgb & 0xffffffu) << "around the plate at " << px << ", " << py;
        d->cleanup (ui);
    }
    EXPECT_EQ (testing_support::BareXServer::errorCount(), 0);
}
} // namespace

#ifdef OSTRID_HAVE_XTEST
namespace
{
/** The zoom menu the plate opened: the one new window on the screen. */
std::optional<XWindowAttributes> newWindow (const std::vector<XWindowAttributes>& before, const std::vector<XWindowAttributes>& now)
{
    for (const auto& w : now)
        if (std::none_of (before.begin(), before.end(), [&] (const XWindowAttributes& b) { return b.root == w.root && b.x == w.x && b.y == w.y && b.width == w.width && b.height == w.height; }))
            return w;
    return std::nullopt;
}

TEST (Lv2Ui, RightButtonOnlyOpensTheZoomMenuAndEachZoomAsksTheHostForItsSize)
{
    testing_support::BareXServer x;
    if (! x.available())
        GTEST_SKIP() << "needs an X display (ctest runs this under Xvfb)";

    // The zoom is kept per user: a home of the test's own.
    const std::string home = std::string (OSTRID_TEST_OUTPUT_DIR) + "/lv2-ui-home";
    std::system (("rm -rf '" + home + "'").c_str());
    const std::string oldHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    setenv ("HOME", home.c_str(), 1);

    UiLibrary lib;
    ASSERT_TRUE (lib.loaded());
    UiHost host;
    host.x = &x;
    host.parent = x.createWindow (ostrid::layout::plateWidth, ostrid::layout::plateHeight);
    ASSERT_NE (host.parent, 0u);
    const LV2_Feature resize { LV2_UI__resize, &host.resize };
    const LV2_Feature parent { LV2_UI__parent, (void*) (std::uintptr_t) host.parent };
    const LV2_Feature* features[] = { &resize, &parent, nullptr };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = lib.d->instantiate (lib.d, ostrid::lv2Uri, bundlePath().c_str(), &UiHost::write, &host, &widget, features);
    ASSERT_NE (ui, nullptr);
    const std::unique_ptr<void, std::function<void (void*)>> closeUi (ui, [&] (void* h) {
        lib.d->cleanup (h);
        x.destroyWindow (host.parent);
        setenv ("HOME", oldHome.c_str(), 1);
    });
    const auto window = (unsigned long) (std::uintptr_t) widget;
    const auto idleTurn = [&] {
        lib.idle->idle (ui);
        ::usleep (2000);
    };
    // Waits are in time, not in turns: under a sanitizer a turn takes far longer.
    const auto idleUntil = [&] (const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        while (! done() && std::chrono::steady_clock::now() < end)
            idleTurn();
    };
    // Long enough for the menu's pointer poll to see where the pointer is.
    const auto settlePointer = [&] { idleUntil ([] { return false; }, 0.15); };
    idleUntil ([] { return false; }, 0.1);
    for (int p = 0; p < ostrid::numParameters; ++p)
    {
        const float v = ostrid::normalisedDefault (p);
        lib.d->port_event (ui, lv2::parameterPort (p), sizeof v, 0, &v);
    }

    // Waits for a menu to close, or for its pointer poll to take a click.
    const auto settleMenu = [&] (size_t windowsWithoutMenu) {
        idleUntil ([&] { return x.topLevelWindows().size() <= windowsWithoutMenu; }, 10.0);
        EXPECT_EQ (x.topLevelWindows().size(), windowsWithoutMenu) << "the menu stayed open";
    };
    const auto dismiss = [&] (const XWindowAttributes& menu, size_t windowsWithoutMenu) {
        x.moveTo (menu.x + menu.width / 2, menu.y + menu.height / 2);
        settlePointer();
        x.key (XK_Escape);
        settleMenu (windowsWithoutMenu);
    };
    // The item under the pointer, taken with the keyboard: a click is subject
    // to the menu's timing rules for presses that opened it.
    const auto choose = [&] (const XWindowAttributes& menu, int item, size_t windowsWithoutMenu) {
        const int rowHeight = menu.height / 3;
        x.moveTo (menu.x + menu.width / 2, menu.y + rowHeight * item + rowHeight / 2);
        settlePointer();
        x.key (XK_Return);
        settleMenu (windowsWithoutMenu);
    };

    // The right button on every control, pressed, dragged and released: the
    // menu opens, and no setting moves.
    using namespace ostrid::layout;
    const Box controls[] = { inKnob, outKnob, ceilingKnob, attackKnob, stereoLinkKnob, mixKnob, levelTrim, analogTrim,
                             modeCButton, modeLButton, modeOffButton, rel1Button, rel2Button, dsButton };
    for (const auto& c : controls)
    {
        const auto before = x.topLevelWindows();
        x.click (window, (int) c.centreX(), (int) c.centreY(), 3, 36, idleTurn);
        idleUntil ([&] { return x.topLevelWindows().size() > before.size(); }, 5.0);
        settlePointer();
        const auto menu = newWindow (before, x.topLevelWindows());
        ASSERT_TRUE (menu.has_value()) << "no menu at " << c.x << ", " << c.y;
        SCOPED_TRACE (testing::Message() << "control at " << c.x << ", " << c.y << " menu " << menu->x << "," << menu->y << " " << menu->width << "x" << menu->height);
        dismiss (*menu, before.size());
        EXPECT_TRUE (host.writes.empty()) << "the right button moved the control at " << c.x << ", " << c.y;
        host.writes.clear();
    }

    // Each zoom chosen from the menu, larger and back, is a size asked of the host.
    const struct
    {
        int item; // from the top of the menu: 100, 150, 200 %
        int width, height;
    } zooms[] = { { 1, 450, 788 }, { 0, plateWidth, plateHeight }, { 1, 450, 788 }, { 0, plateWidth, plateHeight } };
    for (const auto& z : zooms)
    {
        const auto before = x.topLevelWindows();
        x.click (window, 140, 12, 3, 0, idleTurn); // bare plate, above the knobs
        idleUntil ([&] { return x.topLevelWindows().size() > before.size(); }, 5.0);
        settlePointer();
        const auto menu = newWindow (before, x.topLevelWindows());
        ASSERT_TRUE (menu.has_value());
        choose (*menu, z.item, before.size());
        idleUntil ([&] { return host.width == z.width; }, 5.0);
        EXPECT_EQ (host.width, z.width) << "item " << z.item;
        EXPECT_EQ (host.height, z.height) << "item " << z.item;
    }

    // A host that keeps its window at the larger size after a zoom back
    // (Qtractor): the plate stays whole at each zoom, centred at 100 %, filling
    // the window again at 150 %. The Ceiling knob's red cap shows where it is.
    const auto redAt = [&] (double px, double py) {
        const auto pixel = x.pixelAt (window, (int) px, (int) py);
        return (int) ((pixel >> 16) & 0xff) > (int) ((pixel >> 8) & 0xff) + 80;
    };
    const auto zoomTo = [&] (int item, int plateX, int plateY, int width) {
        const auto before = x.topLevelWindows();
        x.click (window, plateX + 140, plateY + 12, 3, 0, idleTurn);
        idleUntil ([&] { return x.topLevelWindows().size() > before.size(); }, 5.0);
        settlePointer();
        const auto menu = newWindow (before, x.topLevelWindows());
        ASSERT_TRUE (menu.has_value());
        choose (*menu, item, before.size());
        idleUntil ([&] { return host.width == width; }, 5.0);
        idleUntil ([] { return false; }, 0.3); // the UI's look at the host's window, and a repaint
    };
    const double capX = ceilingKnob.centreX(), capY = ceilingKnob.centreY();
    zoomTo (1, 0, 0, 450);
    ASSERT_TRUE (redAt (capX * 1.5, capY * 1.5));
    host.parentFollows = false;
    zoomTo (0, 0, 0, plateWidth);
    const int left = (450 - plateWidth) / 2, top = (788 - plateHeight) / 2;
    EXPECT_TRUE (redAt (left + capX, top + capY)) << "100 % in a window kept at 450 x 788: not centred";
    zoomTo (1, left, top, 450);
    EXPECT_TRUE (redAt (capX * 1.5, capY * 1.5)) << "back at 150 %: the plate is not where the window is";
    EXPECT_TRUE (host.writes.empty());
}
} // namespace
#endif
