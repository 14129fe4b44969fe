// A small CLAP host on the same headers as the plug-in: loads the built
// OSTRID.clap and holds it to the processor's own output, bit for bit, with
// parameter events inside blocks, and to the state block every format saves.

#include "OstridVersion.h"
#include "StateBlock.h"
#include "TestHelpers.h"
#include "gui/PanelLayout.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <gtest/gtest.h>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include "BareXServer.h"
#endif

#include <cstring>
#include <map>

namespace
{
// The environment variable wins over the path compiled in, and an empty value counts as not set.
// This lets the same tests run against an installed plug-in without being rebuilt.
juce::File clapFile()
{
    const auto installed = juce::SystemStats::getEnvironmentVariable ("OSTRID_TEST_CLAP", {});
    return juce::File (installed.isNotEmpty() ? installed : juce::String (OSTRID_CLAP_FILE));
}

/** What a host offers and what it was asked. */
struct Host
{
    // The callbacks below only count these requests and carry none of them out. A test therefore
    // plays the host's answer itself, for instance by calling on_main_thread after
    // callbackRequests has gone up, and then compares the counters.
    int rescans = 0, flushRequests = 0, dirtyMarks = 0, callbackRequests = 0, restartRequests = 0, latencyChanges = 0;
    // Timers registered at the moment, id to period. The period is only recorded: no timer fires
    // by itself, Instance::tick calls on_timer by hand.
    std::map<clap_id, std::uint32_t> timers;
    // Ids count up and are not handed out twice by one Host, so unregistering with an old id fails
    // instead of removing a newer timer.
    clap_id nextTimer = 1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;

    // host_data is set to `this` when the host member is built, so a Host has to stay at its
    // address: a copy's callbacks would still write into the object it was copied from.
    static Host& of (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    // Order is fixed by the CLAP struct: rescan, clear, request_flush. Clearing is accepted
    // without effect because this host keeps no automation or modulation of its own.
    clap_host_params_t params {
        [] (const clap_host_t* h, clap_param_rescan_flags) { ++of (h).rescans; },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++of (h).flushRequests; }
    };
    // Unregistering answers true only if the id was there to erase, so a second unregister of the
    // same timer is reported as a failure, as is an id never given out.
    clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* h, std::uint32_t period, clap_id* id) {
            *id = of (h).nextTimer++;
            of (h).timers[*id] = period;
            return true;
        },
        [] (const clap_host_t* h, clap_id id) { return of (h).timers.erase (id) == 1; }
    };
    // A resize request is granted and noted, but no window changes size here. Requests to show or
    // hide the window are refused, since this host has only embedded editors.
    clap_host_gui_t gui {
        [] (const clap_host_t*) {},
        [] (const clap_host_t* h, std::uint32_t w, std::uint32_t hgt) {
            of (h).resizeRequests.push_back ({ w, hgt });
            return true;
        },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*, bool) {}
    };
    clap_host_state_t state { [] (const clap_host_t* h) { ++of (h).dirtyMarks; } };
    clap_host_latency_t latency { [] (const clap_host_t* h) { ++of (h).latencyChanges; } };
    // One thread plays both parts here.
    clap_host_thread_check_t threadCheck { [] (const clap_host_t*) { return true; }, [] (const clap_host_t*) { return true; } };

    // The extension pointers handed out point into this Host, so it must outlive the plug-in that
    // was given them. Unknown ids give null, which is how CLAP says that a host lacks an
    // extension.
    clap_host_t host {
        CLAP_VERSION_INIT, this, "OSTRID tests", "KEMaudio", "", "1",
        [] (const clap_host_t* h, const char* id) -> const void* {
            auto& self = of (h);
            // Ids are compared by text and not by pointer: the plug-in is a separate module with
            // its own copy of each id string, at another address.
            const std::pair<const char*, const void*> table[] = { { CLAP_EXT_PARAMS, &self.params }, { CLAP_EXT_TIMER_SUPPORT, &self.timerSupport }, { CLAP_EXT_GUI, &self.gui }, { CLAP_EXT_STATE, &self.state }, { CLAP_EXT_THREAD_CHECK, &self.threadCheck }, { CLAP_EXT_LATENCY, &self.latency } };
            for (const auto& [name, ext] : table)
                if (std::strcmp (id, name) == 0)
                    return ext;
            return nullptr;
        },
        [] (const clap_host_t* h) { ++of (h).restartRequests; }, [] (const clap_host_t*) {}, [] (const clap_host_t* h) { ++of (h).callbackRequests; }
    };
};

/** The built .clap, opened as a host opens it (dlopen, local and now; LoadLibrary). */
class Library
{
public:
    // Every step depends on the one before, and a failure leaves the later pointers null. A
    // non-null factory thus means that the file opened, the entry was found and init succeeded, so
    // it is the one thing tests need to check.
    Library()
    {
        if (! library.open (clapFile().getFullPathName()))
            return;
        handle = library.getNativeHandle();
        entry = static_cast<const clap_plugin_entry_t*> (library.getFunction ("clap_entry"));
        // CLAP requires init before get_factory. It is given the path of the plug-in file, which a
        // plug-in may use to find files beside it.
        if (entry != nullptr && entry->init (clapFile().getFullPathName().toRawUTF8()))
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }
    ~Library()
    {
        // The body runs before the library member is destroyed, so deinit is called while the
        // module is still loaded. For the same reason each Instance is declared after its Library:
        // it is then destroyed first, while the plug-in's code still exists.
        if (factory != nullptr)
            entry->deinit();
    }

    juce::DynamicLibrary library;
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

// One parameter change. The time is a sample offset inside the block that carries it, not a
// position in the whole signal: time 100 in block 3 of 512 is sample 3 * 512 + 100 = 1636.
struct ParamEvent
{
    std::uint32_t time;
    clap_id id;
    double value;
};

// Presents a list of changes as the event queue CLAP reads. The order is kept as given and nothing
// is sorted, so lists must be written in time order, which CLAP demands of a host.
class InputEvents
{
public:
    explicit InputEvents (const std::vector<ParamEvent>& list)
    {
        for (const auto& e : list)
        {
            clap_event_param_value_t v {};
            // The header holds size, time, event space, type and flags. The size is that of the
            // whole value event, not of the header alone, because a receiver uses it to know how
            // much follows.
            v.header = { sizeof v, e.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            v.param_id = e.id;
            // Here and in the next line, -1 is CLAP's wildcard: the change is for the parameter as
            // a whole and not for one note, port, channel or key.
            v.note_id = -1;
            v.port_index = v.channel = v.key = -1;
            v.value = e.value;
            events.push_back (v);
        }
    }
    // ctx points back at this object, so it must neither move nor end while the plug-in holds the
    // list. The events are read only when the callbacks run, by which time the constructor has
    // filled them. at() throws on an index past the end instead of reading beyond the vector.
    clap_input_events_t list { this, [] (const clap_input_events_t* l) { return (std::uint32_t) static_cast<InputEvents*> (l->ctx)->events.size(); }, [] (const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* { return &static_cast<InputEvents*> (l->ctx)->events.at (i).header; } };

private:
    std::vector<clap_event_param_value_t> events;
};

/** What the plug-in tells the host: (type, parameter, value). */
struct OutputEvents
{
    // Kept in the order of arrival, which is what lets a test check that a gesture's begin comes
    // first, its values between and its end last.
    std::vector<std::tuple<std::uint16_t, clap_id, double>> received;
    clap_output_events_t list { this, [] (const clap_output_events_t* l, const clap_event_header_t* h) {
                                   auto& self = *static_cast<OutputEvents*> (l->ctx);
                                   // A value event carries the parameter and its value. Any other
                                   // type is read as a gesture event, which has no value, and is
                                   // stored with 0.0 in its place. Returning true tells the
                                   // plug-in that the event was taken.
                                   if (h->type == CLAP_EVENT_PARAM_VALUE)
                                       self.received.emplace_back (h->type, reinterpret_cast<const clap_event_param_value_t*> (h)->param_id, reinterpret_cast<const clap_event_param_value_t*> (h)->value);
                                   else
                                       self.received.emplace_back (h->type, reinterpret_cast<const clap_event_param_gesture_t*> (h)->param_id, 0.0);
                                   return true;
                               } };
};

/** One plug-in instance, created, initialised and (when asked) activated. */
class Instance
{
public:
    // On any failure the extension pointers stay null, and tests assert on the one they need. A
    // plug-in that was created but failed init is still destroyed by the destructor.
    explicit Instance (Library& library)
    {
        if (library.factory == nullptr)
            return;
        plugin = library.factory->create_plugin (library.factory, &host.host, "com.kemaudio.ostrid");
        if (plugin == nullptr || ! plugin->init (plugin))
            return;
        // Extensions are asked for only after init has succeeded, as CLAP demands. The pointers
        // belong to the plug-in and are not freed here.
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
        timers = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
    }
    ~Instance()
    {
        // CLAP fixes this order: processing ends before deactivation, and deactivation comes
        // before destroy. The flags make sure that only steps really taken are undone, so an
        // instance that was never started goes straight to destroy.
        if (plugin == nullptr)
            return;
        if (processing)
            plugin->stop_processing (plugin);
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    // Blocks of 1 to maxFrames samples are announced, so run must not be given a larger block
    // size. If activation succeeds but processing is refused, active stays true and the destructor
    // still deactivates.
    bool start (double rate = 48000.0, std::uint32_t maxFrames = 512)
    {
        active = plugin->activate (plugin, rate, 1, maxFrames);
        processing = active && plugin->start_processing (plugin);
        return processing;
    }

    /** What a host does when asked to restart the plug-in, or before changing its set-up. */
    void stop()
    {
        if (processing)
            plugin->stop_processing (plugin);
        if (active)
            plugin->deactivate (plugin);
        // Clearing both flags makes a second stop, or the destructor after it, do nothing, and
        // lets start be called again on the same instance.
        processing = active = false;
    }

    /** Loads a saved block, as a host reads it from a project. */
    bool load (const juce::MemoryBlock& block)
    {
        // The false means that the stream reads the caller's block in place without copying it. At
        // the end read returns 0, which CLAP takes as the end of the stream.
        juce::MemoryInputStream source (block, false);
        clap_istream_t in { &source, [] (const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                               return static_cast<juce::MemoryInputStream*> (s->ctx)->read (buffer, (size_t) size);
                           } };
        return state->load (plugin, &in);
    }

    // Asked of the plug-in on each call and not remembered, because the tests compare the answer
    // before and after loading a state and restarting.
    std::uint32_t latency() const
    {
        const auto* ext = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
        return ext->get (plugin);
    }

    /** One turn of the host's GUI timer and of the message loop. */
    void tick()
    {
        // Fires the registered timer with the lowest id, so there must be one: the editor has to
        // be created before the first tick. The dispatch that follows returns at once when no
        // message waits, and the short sleep lets real time pass for anything that depends on the
        // clock.
        timers->on_timer (plugin, host.timers.begin()->first);
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (2);
    }

    /** What the plug-in tells the host, flushed turn by turn until a gesture ends. */
    auto untilGestureEnds() -> decltype (OutputEvents::received)
    {
        // An empty input list makes each flush carry only what the plug-in has to say. The loop
        // stops when the newest event is a gesture end, or after 500 turns. In that case what came
        // so far is returned, and the caller's check on its size or last event fails instead of
        // the test hanging.
        InputEvents none ({});
        OutputEvents out;
        const auto ended = [&] { return ! out.received.empty() && std::get<0> (out.received.back()) == CLAP_EVENT_PARAM_GESTURE_END; };
        for (int t = 0; t < 500 && ! ended(); ++t)
        {
            tick();
            params->flush (plugin, &none.list, &out.list);
        }
        return out.received;
    }

    double value (clap_id id)
    {
        // -1.0 lies outside the 0 to 1 range of the parameters, so a read that fails cannot pass
        // for a real value in the comparison that follows.
        double v = -1.0;
        EXPECT_TRUE (params->get_value (plugin, id, &v));
        return v;
    }

    /** Processes a stereo signal in blocks, with the events each block carries. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& in, int blockSize, const std::map<int, std::vector<ParamEvent>>& eventsPerBlock = {}, OutputEvents* out = nullptr)
    {
        // The input is copied because CLAP wants non-const channel pointers. The output is a
        // separate buffer, so this runs the plug-in out of place. The last block may be short:
        // 24000 samples in blocks of 512 give 46 full ones and one of 448.
        juce::AudioBuffer<float> input (in), output (2, in.getNumSamples());
        // Takes the plug-in's events when the caller does not want them, since CLAP requires a
        // valid output list in every process call.
        OutputEvents ignored;
        for (int start = 0, index = 0; start < in.getNumSamples(); start += blockSize, ++index)
        {
            const auto n = (std::uint32_t) std::min (blockSize, in.getNumSamples() - start);
            float* ins[2] = { input.getWritePointer (0, start), input.getWritePointer (1, start) };
            float* outs[2] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
            clap_audio_buffer_t inBuffer { ins, nullptr, 2, 0, 0 }, outBuffer { outs, nullptr, 2, 0, 0 };
            // Events are looked up by block number and not by sample. A block without an entry
            // gets an empty list, never a null one, for the same reason as the output list.
            const auto found = eventsPerBlock.find (index);
            InputEvents events (found != eventsPerBlock.end() ? found->second : std::vector<ParamEvent> {});
            clap_process_t p {};
            // Each run counts from 0 again, so a second run on one instance sends the steady time
            // back to the start.
            p.steady_time = start;
            p.frames_count = n;
            p.audio_inputs = &inBuffer;
            p.audio_outputs = &outBuffer;
            p.audio_inputs_count = p.audio_outputs_count = 1;
            p.in_events = &events.list;
            p.out_events = out != nullptr ? &out->list : &ignored.list;
            EXPECT_EQ (plugin->process (plugin, &p), CLAP_PROCESS_CONTINUE);
        }
        return output;
    }

    // The plug-in is given the address of host.host in the constructor, so an Instance must stay
    // where it was built. As a member, the Host is still alive while the destructor's body
    // destroys the plug-in.
    Host host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timers = nullptr;
    bool active = false, processing = false;
};

/** The engine itself, given the same events at the same samples. */
juce::AudioBuffer<float> reference (const juce::AudioBuffer<float>& in, int blockSize, const std::map<int, std::vector<ParamEvent>>& eventsPerBlock)
{
    // What the plug-in has to match: a block is cut at each event, and the engine runs up to that
    // sample before the parameter changes. With events at 100 and 300 in a block of 512, it
    // processes samples 0 to 99, sets the first, processes 100 to 299, sets the second, then
    // processes 300 to 511.
    auto p = testing_support::makeEngine (2, 48000.0);
    juce::AudioBuffer<float> out (in);
    for (int start = 0, index = 0; start < in.getNumSamples(); start += blockSize, ++index)
    {
        const int n = std::min (blockSize, in.getNumSamples() - start);
        int done = 0;
        const auto found = eventsPerBlock.find (index);
        for (const auto& e : found != eventsPerBlock.end() ? found->second : std::vector<ParamEvent> {})
        {
            // Nothing is processed for an event at sample 0 or for a second one at the same time.
            // Two events at 17 therefore both take effect before sample 17, in the order of the
            // list.
            if ((int) e.time > done)
            {
                testing_support::processRange (*p, out, start + done, (int) e.time - done);
                done = (int) e.time;
            }
            p->setParameter ((int) e.id, (float) e.value);
        }
        // The rest of the block after the last event. For an event at sample 511 of 512 this is a
        // single sample, which catches a plug-in that puts late events off to the next block.
        if (done < n)
            testing_support::processRange (*p, out, start + done, n - done);
    }
    return out;
}

juce::AudioBuffer<float> stereoSignal (const char* kind, int n)
{
    // "music" differs between the channels, so swapped or summed channels show up. "square" flips
    // every 60 samples, a period of 120 or 400 Hz at 48 kHz, the same on both sides. "clicks" puts
    // +1 on the left at 0, 4800 and so on, and -1 on the right at 2400, 7200 and so on. Any other
    // name gives silence.
    juce::AudioBuffer<float> b (2, n);
    const auto music = testing_support::testSignal (n, 48000.0, 0.9f);
    const auto other = testing_support::testSignal (n, 48000.0, 0.6f, 1.3);
    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        if (std::strcmp (kind, "music") == 0)
            l = music[(size_t) i], r = other[(size_t) i];
        else if (std::strcmp (kind, "square") == 0)
            l = r = (i / 60) % 2 == 0 ? 1.0f : -1.0f;
        else if (std::strcmp (kind, "clicks") == 0)
            l = i % 4800 == 0 ? 1.0f : 0.0f, r = i % 4800 == 2400 ? -1.0f : 0.0f;
        b.setSample (0, i, l);
        b.setSample (1, i, r);
    }
    return b;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The bits are compared, not the values, so even 0.0 against -0.0 counts as a difference. The
    // length is taken from the first buffer: both need two channels, and the second at least as
    // many samples.
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (ClapPlugin, DescribesItselfParametersPortsAndLatency)
{
    Library library;
    ASSERT_NE (library.factory, nullptr) << clapFile().getFullPathName() << " does not open as a CLAP";
    EXPECT_TRUE (clap_version_is_compatible (library.entry->clap_version));
    ASSERT_EQ (library.factory->get_plugin_count (library.factory), 1u);
    const auto* d = library.factory->get_plugin_descriptor (library.factory, 0);
    EXPECT_STREQ (d->id, "com.kemaudio.ostrid");
    EXPECT_STREQ (d->name, "OSTRID");
    EXPECT_STREQ (d->vendor, "KEMaudio");
    EXPECT_STREQ (d->version, ostrid::versionString);
    std::vector<std::string> features;
    // CLAP ends the feature list with a null pointer and gives no count. The comparison below also
    // fixes the order of the entries.
    for (auto** f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "compressor", "stereo", "mono" }));
    Host other;
    // The factory has to answer an id it does not know with null and not with its only plug-in.
    EXPECT_EQ (library.factory->create_plugin (library.factory, &other.host, "com.other.plugin"), nullptr);

    Instance i (library);
    ASSERT_NE (i.params, nullptr);
    ASSERT_EQ (i.params->count (i.plugin), (std::uint32_t) ostrid::numParameters);
    for (std::uint32_t index = 0; index < (std::uint32_t) ostrid::numParameters; ++index)
    {
        clap_param_info_t info;
        ASSERT_TRUE (i.params->get_info (i.plugin, index, &info));
        EXPECT_EQ (info.id, index); // stable: projects store it
        EXPECT_STREQ (info.name, ostrid::parameterName ((int) index));
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        EXPECT_EQ (info.default_value, (double) ostrid::parameterDefault ((int) index));
        EXPECT_TRUE (info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        // Nothing has been sent to this instance, so its current values must be the defaults that
        // the information above announces.
        EXPECT_EQ (i.value (index), (double) ostrid::parameterDefault ((int) index));
    }
    clap_param_info_t info;
    // With twelve parameters, 0 to 11, index 12 is the first one past the end.
    EXPECT_FALSE (i.params->get_info (i.plugin, 12, &info));

    const auto* ports = static_cast<const clap_plugin_audio_ports_t*> (i.plugin->get_extension (i.plugin, CLAP_EXT_AUDIO_PORTS));
    ASSERT_NE (ports, nullptr);
    // Input and output are held to the same shape: one main stereo port each.
    for (const bool input : { true, false })
    {
        ASSERT_EQ (ports->count (i.plugin, input), 1u);
        clap_audio_port_info_t port;
        ASSERT_TRUE (ports->get (i.plugin, 0, input, &port));
        EXPECT_EQ (port.channel_count, 2u);
        EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);
        EXPECT_TRUE (port.flags & CLAP_AUDIO_PORT_IS_MAIN);
    }
    const auto* latency = static_cast<const clap_plugin_latency_t*> (i.plugin->get_extension (i.plugin, CLAP_EXT_LATENCY));
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ (latency->get (i.plugin), 0u);
}

TEST (ClapPlugin, ParameterTextIsTheNormalisedNumberOnly)
{
    Library library;
    Instance i (library);
    ASSERT_NE (i.params, nullptr);
    // Filled with "x" beforehand, so that the empty text below proves the call wrote a terminator
    // and did not merely return true.
    char text[64] = "x";
    EXPECT_TRUE (i.params->value_to_text (i.plugin, 0, 0.5, text, sizeof text));
    EXPECT_STREQ (text, ""); // no value text of its own, as in the other formats

    // Each row: typed text, and the value it means (or none: the parameter stays).
    const std::vector<std::pair<const char*, std::optional<double>>> rows { { "0.5", 0.5 }, { " 0.25 ", 0.25 }, { "1", 1.0 }, { "2:1", std::nullopt }, { "1.5", std::nullopt }, { "-0.1", std::nullopt }, { "nan", std::nullopt }, { "", std::nullopt } };
    for (const auto& [typed, expected] : rows)
    {
        double v = -1.0;
        // Typed text outside 0 to 1 is refused, unlike an event's value, which is clamped. The
        // value is compared only for accepted rows; for the others the return value alone counts.
        EXPECT_EQ (i.params->text_to_value (i.plugin, ostrid::modeParameter, typed, &v), expected.has_value()) << typed;
        if (expected)
        {
            EXPECT_EQ (v, *expected) << typed;
        }
    }
}

TEST (ClapPlugin, SoundsExactlyAsTheEngineWithEventsInsideBlocks)
{
    Library library;
    // Half a second, 47 blocks numbered 0 to 46, so the latest scheduled events, in block 20, fall
    // well inside the signal and are followed by audio that shows their effect.
    const int n = 48000 / 2, block = 512;
    // Each schedule: block index -> events at samples inside it.
    const std::vector<std::map<int, std::vector<ParamEvent>>> schedules {
        {},
        { { 3, { { 100, ostrid::inParameter, 0.5 }, { 300, ostrid::modeParameter, 0.34 } } }, { 9, { { 0, ostrid::rel2Parameter, 1.0 }, { 511, ostrid::mixParameter, 0.3 } } } },
        { { 0, { { 0, ostrid::analogParameter, 0.0 } } }, { 20, { { 17, ostrid::ceilingParameter, 0.9 }, { 17, ostrid::attackParameter, 0.7 }, { 400, ostrid::modeParameter, 1.0 } } } },
    };
    // Each pair of signal and schedule gets an instance of its own. Parameters and filter memory
    // left by an earlier pass would otherwise make it differ from the fresh engine in reference().
    for (const char* kind : { "music", "square", "clicks" })
        for (size_t s = 0; s < schedules.size(); ++s)
        {
            Instance i (library);
            ASSERT_TRUE (i.start (48000.0, block)) << kind;
            const auto in = stereoSignal (kind, n);
            const auto out = i.run (in, block, schedules[s]);
            EXPECT_TRUE (identical (out, reference (in, block, schedules[s]))) << kind << ", schedule " << s;
            // The host reads back what the engine made of each value.
            ostrid::Engine expected;
            // A second engine is given the same values without any audio. Comparing with it and
            // not with the written numbers matters because values go in as float: 0.34 in single
            // precision does not equal the double 0.34.
            for (const auto& [blockIndex, events] : schedules[s])
                for (const auto& e : events)
                    expected.setParameter ((int) e.id, (float) e.value);
            for (clap_id id = 0; id < (clap_id) ostrid::numParameters; ++id)
                EXPECT_EQ (i.value (id), (double) expected.parameter ((int) id)) << kind << ", schedule " << s << ", parameter " << id;
        }
}

TEST (ClapPlugin, SoundsExactlyAsTheVst3)
{
    Library library;
    Instance clap (library);
    // Rate and block size are the same as for the VST3 below, and neither side gets a parameter
    // change, so both play their defaults and any difference comes from the format wrappers.
    ASSERT_TRUE (clap.start (44100.0, 512));

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, testing_support::vst3Bundle().getFullPathName());
    ASSERT_FALSE (types.isEmpty());
    juce::String error;
    auto vst3 = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    ASSERT_NE (vst3, nullptr) << error;
    vst3->prepareToPlay (44100.0, 512);

    const auto in = stereoSignal ("music", 44100);
    juce::AudioBuffer<float> viaVst3 (in);
    // Works in place on its own copy of the input, while the CLAP writes to a separate buffer. The
    // two results must still agree.
    testing_support::processInBlocks (*vst3, viaVst3, 512);
    EXPECT_TRUE (identical (clap.run (in, 512), viaVst3));
}

TEST (ClapPlugin, EventsWhileNotProcessingArriveThroughFlush)
{
    Library library;
    Instance i (library);
    // The instance was never started, so flush is the only way in for these events. Id 99 belongs
    // to no parameter: it must be passed over without harm to the two changes before it.
    InputEvents in ({ { 0, ostrid::outParameter, 0.25 }, { 0, ostrid::dsParameter, 1.0 }, { 0, 99, 0.5 } });
    OutputEvents out;
    i.params->flush (i.plugin, &in.list, &out.list);
    // 0.25 and 1.0 are exact in single precision, so they can be compared directly after passing
    // through the engine.
    EXPECT_EQ (i.value (ostrid::outParameter), 0.25);
    EXPECT_EQ (i.value (ostrid::dsParameter), 1.0);
    // Values the host itself sent must not be echoed back to it as if the user had changed them.
    EXPECT_TRUE (out.received.empty());
    double v;
    EXPECT_FALSE (i.params->get_value (i.plugin, 99, &v));
}

TEST (ClapPlugin, StateIsTheBlockEveryFormatSaves)
{
    Library library;
    Instance source (library);
    ASSERT_TRUE (source.start());
    // Half of the parameters are moved and the rest left alone, so the block has to carry both
    // changed and default values.
    const std::vector<ParamEvent> settings { { 0, ostrid::inParameter, 0.3 }, { 0, ostrid::rel1Parameter, 1.0 }, { 0, ostrid::modeParameter, 0.34 }, { 0, ostrid::ceilingParameter, 0.65 }, { 0, ostrid::levelParameter, 0.1 }, { 0, ostrid::mixParameter, 0.5 } };
    source.run (stereoSignal ("music", 512), 512, { { 0, settings } });

    // Saved in pieces a host chooses, restored a byte at a time.
    struct Bytes
    {
        std::vector<char> data;
        size_t readAt = 0;
    } bytes;
    // Takes at most 7 bytes a call and says so in its return value. The plug-in must go on from
    // where the stream stopped: one that ignores the count would lose everything after the first 7
    // bytes of each write.
    clap_ostream_t out { &bytes, [] (const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                            auto& b = *static_cast<Bytes*> (s->ctx);
                            const auto n = std::min<std::uint64_t> (size, 7);
                            b.data.insert (b.data.end(), static_cast<const char*> (buffer), static_cast<const char*> (buffer) + n);
                            return (std::int64_t) n;
                        } };
    ASSERT_TRUE (source.state->save (source.plugin, &out));

    // The yardstick is the block a bare engine saves after the same settings. The CLAP may add no
    // header or padding of its own, or states could not move between formats.
    ostrid::Engine engine;
    for (const auto& e : settings)
        engine.setParameter ((int) e.id, (float) e.value);
    juce::MemoryBlock expected;
    engine.saveState (expected);
    EXPECT_EQ (juce::MemoryBlock (bytes.data.data(), bytes.data.size()), expected);

    // Hands out a single byte per call and 0 at the end, so the plug-in has to keep reading until
    // 0 and may not take a short read for the end of the state.
    clap_istream_t in { &bytes, [] (const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                           auto& b = *static_cast<Bytes*> (s->ctx);
                           if (b.readAt >= b.data.size() || size == 0)
                               return 0;
                           *static_cast<char*> (buffer) = b.data[b.readAt++];
                           return 1;
                       } };
    Instance target (library);
    ASSERT_TRUE (target.state->load (target.plugin, &in));
    for (clap_id id = 0; id < (clap_id) ostrid::numParameters; ++id)
        EXPECT_EQ (target.value (id), source.value (id)) << id;
    // The host's view follows from its main thread, not from inside its call.
    EXPECT_EQ (target.host.rescans, 0);
    // Loading only asks for a callback. The on_main_thread calls below stand for the host's
    // answer: the first sends the one rescan, the second finds nothing left to report.
    ASSERT_EQ (target.host.callbackRequests, 1);
    target.plugin->on_main_thread (target.plugin);
    EXPECT_EQ (target.host.rescans, 1);
    target.plugin->on_main_thread (target.plugin);
    EXPECT_EQ (target.host.rescans, 1);
    EXPECT_EQ (target.host.dirtyMarks, 0) << "a restore is no edit";

    // The same state again changes nothing: no rescan for a host to count as an edit.
    bytes.readAt = 0;
    // The count is still 1 from the first load, so this load must not have asked for another
    // callback.
    ASSERT_TRUE (target.state->load (target.plugin, &in));
    EXPECT_EQ (target.host.callbackRequests, 1);

    // Anything that is not a settings block changes nothing.
    Bytes junk { { 'n', 'o', 't', ' ', 'o', 'u', 'r', 's' }, 0 };
    // The same reader is pointed at the junk bytes. A new instance is used so that the values
    // after the refusal can be compared with the plain defaults.
    in.ctx = &junk;
    Instance untouched (library);
    EXPECT_FALSE (untouched.state->load (untouched.plugin, &in));
    for (clap_id id = 0; id < (clap_id) ostrid::numParameters; ++id)
        EXPECT_EQ (untouched.value (id), (double) ostrid::parameterDefault ((int) id));
}

TEST (ClapPlugin, HostileValuesRatesAndStatesAreHeldToWhatItCanBe)
{
    Library library;
    {
        // Rates where the circuit runs off to infinity are refused.
        for (const double rate : { 1000.0, 2000.0, 2750.0 })
        {
            // The refusal has to come from start itself, before any audio is processed. The
            // instance is then destroyed without having been active.
            Instance i (library);
            EXPECT_FALSE (i.start (rate)) << rate;
        }
        Instance lowest (library);
        EXPECT_TRUE (lowest.start (8000.0));
    }

    // Values outside 0..1 are heard, read back and saved as the nearest end.
    Instance i (library);
    ASSERT_TRUE (i.start());
    // Values far above, just above and below the range, all at sample 0 of the first block, so
    // that the whole signal is played with them.
    const std::vector<ParamEvent> wild { { 0, ostrid::mixParameter, 1e30 }, { 0, ostrid::inParameter, -1.0 }, { 0, ostrid::modeParameter, 7.2e8 }, { 0, ostrid::outParameter, 2.0 } };
    const auto out = i.run (stereoSignal ("music", 4096), 512, { { 0, wild } });
    EXPECT_EQ (i.value (ostrid::mixParameter), 1.0);
    EXPECT_EQ (i.value (ostrid::inParameter), 0.0);
    EXPECT_EQ (i.value (ostrid::modeParameter), 1.0);
    EXPECT_EQ (i.value (ostrid::outParameter), 1.0);
    // Reading back clamped values does not prove that the audio used them. The peak over both
    // channels would show a raw value that reached the processing.
    EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 4.0f);

    // The clamping is done here, before the engine sees the values: 1e30, 7.2e8 and 2.0 become 1,
    // and -1 becomes 0. The plug-in's saved block must equal the one from these tidy values byte
    // for byte.
    ostrid::Engine clamped;
    for (const auto& e : wild)
        clamped.setParameter ((int) e.id, (float) juce::jlimit (0.0, 1.0, e.value));
    juce::MemoryBlock expected;
    clamped.saveState (expected);
    std::vector<char> saved;
    clap_ostream_t stream { &saved, [] (const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                               auto& b = *static_cast<std::vector<char>*> (s->ctx);
                               b.insert (b.end(), static_cast<const char*> (buffer), static_cast<const char*> (buffer) + size);
                               return (std::int64_t) size;
                           } };
    ASSERT_TRUE (i.state->save (i.plugin, &stream));
    EXPECT_EQ (juce::MemoryBlock (saved.data(), saved.size()), expected);

    // A state that once overflowed the stack is refused, the values kept.
    EXPECT_FALSE (i.load (testing_support::deeplyNestedState()));
    // Both values were set before the refused load and differ from what a half-applied or reset
    // state would be likely to leave behind.
    EXPECT_EQ (i.value (ostrid::mixParameter), 1.0);
    EXPECT_EQ (i.value (ostrid::inParameter), 0.0);
}

TEST (ClapPlugin, AnOversampledStateAsksActiveForARestartAndTheLatencyFollowsTheActivation)
{
    // Measures the real delay: an impulse goes in at sample 100, and the distance to the largest
    // output sample is returned. A peak at 178 gives 78. The comparison is strict, so the first of
    // several equal peaks counts.
    const auto delayOf = [] (Instance& instance) {
        juce::AudioBuffer<float> impulse (2, 2048);
        impulse.clear();
        impulse.setSample (0, 100, 0.25f);
        impulse.setSample (1, 100, 0.25f);
        const auto out = instance.run (impulse, 512);
        int at = 0;
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, at)))
                at = i;
        return at - 100;
    };
    // A state that holds the defaults apart from the oversampling factor, made by the engine
    // itself so that it has the form a project would hold.
    const auto stateAt = [] (int factor) {
        ostrid::Engine engine;
        engine.setOversampling (factor);
        juce::MemoryBlock block;
        engine.saveState (block);
        return block;
    };

    Library library;
    Instance instance (library);
    ASSERT_TRUE (instance.start());
    EXPECT_EQ (instance.latency(), 0u);

    // Active: the latency may not change; the host is asked to restart the
    // plug-in, from its main thread once its own call has returned.
    ASSERT_TRUE (instance.load (stateAt (4)));
    // The load call itself must stay silent. The request is sent only from on_main_thread, in the
    // next line.
    EXPECT_EQ (instance.host.restartRequests, 0);
    instance.plugin->on_main_thread (instance.plugin);
    EXPECT_EQ (instance.host.restartRequests, 1);
    // Until the host restarts the plug-in, the reported latency and the measured delay both stay
    // at the old 0. A change in one without the other would put the track out of step with the
    // rest of the project.
    EXPECT_EQ (instance.latency(), 0u);
    EXPECT_EQ (delayOf (instance), 0);

    // The host's part of the restart. Only this new activation takes up the factor from the loaded
    // state, after which the reported 78 samples must also be the delay measured.
    instance.stop();
    ASSERT_TRUE (instance.start());
    EXPECT_EQ (instance.latency(), 78u);
    EXPECT_EQ (delayOf (instance), 78);

    // Inactive: the host is told the latency changed.
    instance.stop();
    // The plug-in is inactive now, so there is nothing to restart: latencyChanges goes up once,
    // while restartRequests keeps the 1 from before.
    ASSERT_TRUE (instance.load (stateAt (8)));
    EXPECT_EQ (instance.host.latencyChanges, 0);
    instance.plugin->on_main_thread (instance.plugin);
    EXPECT_EQ (instance.host.latencyChanges, 1);
    EXPECT_EQ (instance.host.restartRequests, 1);
    ASSERT_TRUE (instance.start());
    EXPECT_EQ (instance.latency(), 81u);
    EXPECT_EQ (delayOf (instance), 81);

    // The same factor again asks nothing.
    ASSERT_TRUE (instance.load (stateAt (8)));
    // The plug-in is active again and already runs at this factor, so both counters must stay
    // where they were.
    instance.plugin->on_main_thread (instance.plugin);
    EXPECT_EQ (instance.host.restartRequests, 1);
    EXPECT_EQ (instance.host.latencyChanges, 1);
}

#if ! JUCE_WINDOWS
// The editor in an X11 host window (Linux).
TEST (ClapPlugin, EditorOpensOnTheHostsTimerSendsKnobDragsAndCloses)
{
    // Declared first so that the window manager's atoms and the error counter are in place before
    // the plug-in opens an editor. Being first, it is also destroyed last, after the plug-in has
    // gone.
    testing_support::BareXServer x;
    if (! x.available())
        GTEST_SKIP() << "needs an X display (ctest runs this under Xvfb)";
    Library library;
    Instance i (library);
    ASSERT_NE (i.gui, nullptr);
    ASSERT_NE (i.timers, nullptr);
    EXPECT_TRUE (i.gui->is_api_supported (i.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (i.gui->is_api_supported (i.plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (i.gui->create (i.plugin, CLAP_WINDOW_API_X11, true)); // floating: no

    // The second round opens the editor again on the same instance, which shows whether closing it
    // left a timer, a window or a gesture behind.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (i.gui->create (i.plugin, CLAP_WINDOW_API_X11, false));
        // The timer must exist as soon as the editor is created: tick() fires the first one in the
        // map and needs it to be there.
        ASSERT_EQ (i.host.timers.size(), 1u);
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (i.gui->get_size (i.plugin, &w, &h));
        EXPECT_EQ (w, (std::uint32_t) ostrid::layout::plateWidth);
        EXPECT_EQ (h, (std::uint32_t) ostrid::layout::plateHeight);
        EXPECT_FALSE (i.gui->can_resize (i.plugin));
        // Hosts ask for the hints on every opening (Qtractor logs a failure).
        clap_gui_resize_hints_t hints { true, true, false, 0, 0 };
        // The hints go in with both directions set to true, so the plug-in has to write false
        // itself. Leaving the struct alone would fail the next check.
        ASSERT_TRUE (i.gui->get_resize_hints (i.plugin, &hints));
        EXPECT_FALSE (hints.can_resize_horizontally || hints.can_resize_vertically);

        // The host's own window, for the editor to live in.
        juce::Component hostWindow;
        hostWindow.setSize ((int) w, (int) h);
        hostWindow.addToDesktop (0);
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = (clap_xwnd) (juce::pointer_sized_uint) hostWindow.getWindowHandle();
        // The editor is put into the host's window before it is shown. The ticks that follow give
        // it the timer and message turns it needs to appear as a child there.
        ASSERT_TRUE (i.gui->set_parent (i.plugin, &window));
        EXPECT_TRUE (i.gui->show (i.plugin));
        const auto tick = [&] { i.tick(); };
        for (int t = 0; t < 10; ++t)
            tick();

        // A knob dragged with the mouse: the host is asked to flush, and takes
        // the new values inside a gesture.
        const auto editorWindow = x.firstChild ((unsigned long) window.x11);
        // 0 means that the host window has no child, so the editor was not embedded and there is
        // nothing to drag.
        ASSERT_NE (editorWindow, 0ul);
        // The host first puts the knob mid-way (the last round may have left it at a stop).
        InputEvents midway ({ { 0, ostrid::outParameter, 0.3 } });
        OutputEvents ignored;
        // Sent as the host's own change, through flush, since the instance is not processing. The
        // ticks after it let the editor take up the new value before the mouse arrives.
        i.params->flush (i.plugin, &midway.list, &ignored.list);
        for (int t = 0; t < 10; ++t)
            tick();
        // Noted after the set-up, so that only flush requests caused by the drag count.
        const int flushesBefore = i.host.flushRequests;
        // Six moves of 12 pixels, 72 upwards in all. With press and release that makes eight
        // events, each followed by five ticks, so the editor handles them one by one as in a real
        // drag.
        x.dragUp (editorWindow, (int) ostrid::layout::outKnob.centreX(), (int) ostrid::layout::outKnob.centreY(), 6, 12, tick);
        const auto received = i.untilGestureEnds();
        EXPECT_GT (i.host.flushRequests, flushesBefore);
        // The smallest complete gesture: begin, one value, end. It also guards the index size() -
        // 2 below, which picks the last value before the end.
        ASSERT_GE (received.size(), 3u);
        EXPECT_EQ (std::get<0> (received.front()), CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ (std::get<0> (received.back()), CLAP_EVENT_PARAM_GESTURE_END);
        for (const auto& [type, id, value] : received)
            EXPECT_EQ (id, (clap_id) ostrid::outParameter);
        EXPECT_EQ (std::get<2> (received[received.size() - 2]), i.value (ostrid::outParameter));
        // 0.3 went in as a double but is held in single precision. Comparing with the double 0.3
        // would report a change even if the knob had not moved.
        EXPECT_NE (i.value (ostrid::outParameter), (double) 0.3f);
        EXPECT_TRUE (i.gui->hide (i.plugin));
        i.gui->destroy (i.plugin);
        // Destroying the editor must take its timer back from the host, or the host would go on
        // calling into an editor that no longer exists.
        EXPECT_TRUE (i.host.timers.empty());
    }
    // Checked after both rounds, so errors from closing the editor count as well as those from
    // opening it.
    EXPECT_EQ (testing_support::BareXServer::errorCount(), 0);
}
#endif

#if JUCE_WINDOWS
// The editor in a Win32 host window: a child of it, answering the mouse.
TEST (ClapPlugin, EditorLivesInTheHostsWin32WindowAndSendsKnobDrags)
{
    Library library;
    Instance i (library);
    ASSERT_NE (i.gui, nullptr);
    ASSERT_NE (i.timers, nullptr);
    EXPECT_TRUE (i.gui->is_api_supported (i.plugin, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE (i.gui->is_api_supported (i.plugin, CLAP_WINDOW_API_X11, false));

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (i.gui->create (i.plugin, CLAP_WINDOW_API_WIN32, false));
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (i.gui->get_size (i.plugin, &w, &h));
        EXPECT_EQ (w, (std::uint32_t) ostrid::layout::plateWidth);

        juce::Component hostWindow;
        hostWindow.setSize ((int) w, (int) h);
        hostWindow.addToDesktop (0);
        hostWindow.setVisible (true);
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = hostWindow.getWindowHandle();
        ASSERT_TRUE (i.gui->set_parent (i.plugin, &window));
        EXPECT_TRUE (i.gui->show (i.plugin));
        const auto tick = [&] { i.tick(); };
        for (int t = 0; t < 10; ++t)
            tick();

        // Takes the first child of the host's window. The mouse messages below are posted straight
        // to it, which needs the editor to be a true child window and not one floating above.
        const auto editor = ::GetWindow ((HWND) window.win32, GW_CHILD);
        ASSERT_NE (editor, nullptr) << "the editor is no child of the host's window";

        InputEvents midway ({ { 0, ostrid::outParameter, 0.3 } });
        OutputEvents ignored;
        i.params->flush (i.plugin, &midway.list, &ignored.list);
        for (int t = 0; t < 10; ++t)
            tick();

        // A drag upwards on the Out knob, as Windows delivers the mouse.
        const int x = (int) ostrid::layout::outKnob.centreX(), y = (int) ostrid::layout::outKnob.centreY();
        // Mouse messages carry the position in one number, relative to the window: x in the low 16
        // bits, y in the high 16.
        const auto at = [] (int px, int py) { return (LPARAM) MAKELONG (px, py); };
        ::PostMessageW (editor, WM_MOUSEMOVE, 0, at (x, y));
        ::PostMessageW (editor, WM_LBUTTONDOWN, MK_LBUTTON, at (x, y));
        for (int step = 1; step <= 6; ++step)
        {
            // Posted messages wait in the queue until a tick dispatches them. Ticking before each
            // move keeps the drag a series of separate steps; the last move and the release are
            // handled by the ticks in untilGestureEnds.
            for (int t = 0; t < 3; ++t)
                tick();
            ::PostMessageW (editor, WM_MOUSEMOVE, MK_LBUTTON, at (x, y - 12 * step));
        }
        ::PostMessageW (editor, WM_LBUTTONUP, 0, at (x, y - 72));

        const auto received = i.untilGestureEnds();
        ASSERT_GE (received.size(), 3u);
        EXPECT_EQ (std::get<0> (received.front()), CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ (std::get<0> (received.back()), CLAP_EVENT_PARAM_GESTURE_END);
        EXPECT_NE (i.value (ostrid::outParameter), (double) 0.3f); // (which way follows the system pointer)
        EXPECT_TRUE (i.gui->hide (i.plugin));
        i.gui->destroy (i.plugin);
        EXPECT_TRUE (i.host.timers.empty());
    }
}
#endif

namespace
{
/** The samples of a 32-bit float WAV file, channel by channel (empty if it is none). */
juce::AudioBuffer<float> readFloatWav (const juce::File& file, double& rate)
{
    // Walks the chunks of the file after its 12-byte RIFF header. `rate` is written when the
    // format chunk is met and keeps the caller's value if there is none. A missing or too short
    // file gives an empty buffer.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 12)
        return {};
    const auto* d = static_cast<const char*> (bytes.getData());
    int channels = 0, format = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        // Each chunk starts with a four-letter name and a little-endian length that does not count
        // these 8 bytes. The loop goes on only while a whole chunk header fits in what is left.
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (d + at + 4);
        const auto* body = d + at + 8;
        if (std::memcmp (d + at, "fmt ", 4) == 0 && size >= 16)
        {
            format = juce::ByteOrder::littleEndianShort (body);
            channels = juce::ByteOrder::littleEndianShort (body + 2);
            rate = (double) juce::ByteOrder::littleEndianInt (body + 4);
            bits = juce::ByteOrder::littleEndianShort (body + 14);
            if (format == 0xfffe && size >= 26) // extensible: the sub-format's tag
                format = juce::ByteOrder::littleEndianShort (body + 24);
        }
        else if (std::memcmp (d + at, "data", 4) == 0 && format == 3 && bits == 32 && channels > 0 && at + 8 + size <= bytes.getSize())
        {
            // Reached only once a format chunk has announced 32-bit float samples, so the data
            // chunk must come after it. A frame holds one sample per channel: 4096 bytes of stereo
            // make 4096 / (4 * 2) = 512 frames.
            const int frames = (int) (size / (4 * (size_t) channels));
            juce::AudioBuffer<float> b (channels, frames);
            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < channels; ++ch)
                {
                    float v;
                    // Samples are interleaved, so channel ch of frame i sits at i * channels + ch.
                    // They are copied out bytewise because nothing guarantees that the chunk
                    // starts at an address aligned for a float.
                    std::memcpy (&v, body + 4 * ((size_t) i * (size_t) channels + (size_t) ch), 4);
                    b.setSample (ch, i, v);
                }
            return b;
        }
        // Chunks are padded to an even length and the padding is not in the size: a chunk of 5
        // bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

juce::String environment (const char* name)
{
    // A variable that is not set reads as an empty string, so callers test for emptiness only.
    return juce::SystemStats::getEnvironmentVariable (name, {});
}
} // namespace

// The installed plug-ins, as a host loads them, against the renderer's file of
// the same input (blocks of 512): the Windows install check sets
// OSTRID_TEST_RENDER_INPUT and _EXPECTED, and either _PROGRAM (a factory
// program the VST3 host chooses) or _SETTINGS (the twelve normalised values,
// comma-separated, each exact in single precision, which both formats are
// given and which their saved states hold exactly), beside OSTRID_TEST_VST3
// and OSTRID_TEST_CLAP. With settings, each format plays the file, saves its
// state, and a fresh instance restored from that state plays it again. (A
// state holds a program's values in single precision: a program restored
// from one plays a hair apart from the program chosen, as designed.)
TEST (HostedFormats, PlayAFileExactlyAsTheRendererWroteIt)
{
    if (environment ("OSTRID_TEST_RENDER_EXPECTED").isEmpty())
        GTEST_SKIP() << "run by the install checks, which render the file first";

    double rate = 0.0, expectedRate = 0.0;
    const auto in = readFloatWav (juce::File (environment ("OSTRID_TEST_RENDER_INPUT")), rate);
    const auto expected = readFloatWav (juce::File (environment ("OSTRID_TEST_RENDER_EXPECTED")), expectedRate);
    ASSERT_EQ (in.getNumChannels(), 2);
    // Needed before any comparison: identical() takes its length from the buffer just played, so
    // the expected file must be exactly as long.
    ASSERT_EQ (expected.getNumSamples(), in.getNumSamples());
    ASSERT_EQ (expectedRate, rate);
    constexpr int block = 512;

    const auto programText = environment ("OSTRID_TEST_RENDER_PROGRAM");
    // An empty variable yields no tokens, so an empty list is what tells the code below that a
    // program was chosen instead.
    std::vector<float> settings;
    for (const auto& v : juce::StringArray::fromTokens (environment ("OSTRID_TEST_RENDER_SETTINGS"), ",", {}))
        settings.push_back (v.getFloatValue());
    ASSERT_TRUE (programText.isNotEmpty() || settings.size() == (size_t) ostrid::numParameters);

    // VST3: the host chooses the program, or sets each parameter.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, testing_support::vst3Bundle().getFullPathName());
    ASSERT_FALSE (types.isEmpty()) << testing_support::vst3Bundle().getFullPathName();
    juce::MemoryBlock vst3State;
    // A program is played once. Settings are played twice, the second time by a new instance that
    // knows them only from the state the first one saved.
    for (int round = 0; round < (settings.empty() ? 1 : 2); ++round)
    {
        juce::String error;
        auto vst3 = format.createInstanceFromDescription (*types[0], rate, block, error);
        ASSERT_NE (vst3, nullptr) << error;
        if (round == 1)
            vst3->setStateInformation (vst3State.getData(), (int) vst3State.getSize());
        else if (settings.empty())
            vst3->setCurrentProgram (programText.getIntValue());
        else
            for (int i = 0; i < ostrid::numParameters; ++i)
                vst3->getParameters()[i]->setValueNotifyingHost (settings[(size_t) i]);
        // Called after the program, settings or state are in place, so playback starts from them
        // and not from a change on the way.
        vst3->prepareToPlay (rate, block);
        juce::AudioBuffer<float> out (in);
        testing_support::processInBlocks (*vst3, out, block);
        EXPECT_TRUE (identical (out, expected)) << "VST3, " << (round == 1 ? "restored from its state" : settings.empty() ? "the program chosen"
                                                                                                                          : "the settings set");
        // Taken after the file has been played, so the state must hold the settings alone and
        // nothing the audio has left behind.
        if (round == 0)
            vst3->getStateInformation (vst3State);
    }
    if (settings.empty())
        return;

    // CLAP: the settings as parameter events, then its own state.
    struct Bytes
    {
        juce::MemoryBlock data;
        size_t readAt = 0;
    } bytes;
    // Unlike the grudging streams above, this one gives as much as is asked for, up to what is
    // left. Once all is read, n is 0, the end of the stream.
    clap_istream_t source { &bytes, [] (const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                               auto& b = *static_cast<Bytes*> (s->ctx);
                               const auto n = (size_t) std::min<std::uint64_t> (size, b.data.getSize() - b.readAt);
                               std::memcpy (buffer, static_cast<const char*> (b.data.getData()) + b.readAt, n);
                               b.readAt += n;
                               return (std::int64_t) n;
                           } };
    // Appends to the same bytes that `source` reads, so what round 0 saves is what round 1 loads.
    // The read position is still 0 then, as only round 1 reads.
    clap_ostream_t sink { &bytes, [] (const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                             static_cast<Bytes*> (s->ctx)->data.append (buffer, (size_t) size);
                             return (std::int64_t) size;
                         } };
    std::vector<ParamEvent> events;
    // All at time 0 and sent with block 0, so they hold from the first sample on, as the settings
    // do in the expected file.
    for (int i = 0; i < ostrid::numParameters; ++i)
        events.push_back ({ 0, (clap_id) i, (double) settings[(size_t) i] });
    Library library;
    for (int round = 0; round < 2; ++round)
    {
        Instance clap (library);
        ASSERT_NE (clap.state, nullptr) << clapFile().getFullPathName();
        if (round == 1)
        {
            // Loaded before start, so that the activation already sees the restored settings.
            ASSERT_TRUE (clap.state->load (clap.plugin, &source));
        }
        ASSERT_TRUE (clap.start (rate, block));
        // Round 1 sends no events at all: if its output matches, the sound came from the restored
        // state alone.
        EXPECT_TRUE (identical (clap.run (in, block, round == 0 ? std::map<int, std::vector<ParamEvent>> { { 0, events } } : std::map<int, std::vector<ParamEvent>> {}), expected))
            << "CLAP, " << (round == 0 ? "the settings as events" : "restored from its own saved state");
        if (round == 0)
        {
            ASSERT_TRUE (clap.state->save (clap.plugin, &sink));
        }
    }
}
