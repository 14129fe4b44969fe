// The CLAP plug-in: the engine behind the CLAP 1.1 interfaces
// (Debian's headers from dpf-source): parameters by index, sample-accurate
// parameter events, the state block every format saves, and the editor in the
// host's X11 window, its messages driven by the host's timer.

#include "formats/HostDrivenMessages.h"
#include "OstridVersion.h"
#include "QueuedEnginePlate.h"
#include "StateBlock.h"
#include "formats/StereoBlock.h"
#include "gui/PanelLayout.h"
#include "gui/PlateWindow.h"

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
#include <clap/plugin.h>

#include <cstring>

namespace ostrid::clap
{
namespace
{
// Both the descriptor and the factory's create call use this ID, and hosts find the plug-in again
// by it when they reopen a session, so it has to stay the same.
constexpr const char* pluginId = "com.kemaudio.ostrid";

// CLAP passes no count with this list: the closing nullptr is what ends it.
const char* features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR, CLAP_PLUGIN_FEATURE_STEREO, CLAP_PLUGIN_FEATURE_MONO, nullptr };

const clap_plugin_descriptor_t descriptor {
    CLAP_VERSION_INIT,
    pluginId,
    productName,
    makerName,
    OSTRID_SITE,
    OSTRID_SITE,
    OSTRID_SITE,
    versionString,
    "An analogue-modelled dynamics compressor with its output transformer",
    features
};

/** How often the host's timer runs the editor's messages. */
constexpr std::uint32_t guiTimerMs = 16;

/** The one kind of host window the editor lives in. */
#if JUCE_WINDOWS
constexpr const char* windowApi = CLAP_WINDOW_API_WIN32;
inline void* nativeWindow (const clap_window_t& w)
{
    return w.win32;
}
#else
constexpr const char* windowApi = CLAP_WINDOW_API_X11;
inline void* nativeWindow (const clap_window_t& w)
{
    // An X11 window is an integer ID, while JUCE takes any native parent as a void*, so the number
    // itself is carried in the pointer and never dereferenced.
    return reinterpret_cast<void*> (w.x11);
}
#endif

// Cuts text that is too long: strncpy leaves no terminator when the text fills the space, hence
// the explicit zero. With a size of 256, at most 255 bytes of text are kept. The size must be at
// least 1, or size - 1 would wrap round.
void copyString (char* dest, std::size_t size, const char* text)
{
    std::strncpy (dest, text, size - 1);
    dest[size - 1] = 0;
}

class Plugin;
Plugin& self (const clap_plugin_t* p) noexcept;

/** The editor on the host's window. */
class Gui : private juce::ComponentListener
{
public:
    Gui (Engine& engine, ParameterEventQueue& changes, const clap_host_t* h, const clap_host_gui_t* hostGui, std::function<void()> oversamplingChosen)
        : connection (engine, changes)
        , host (h)
        , hostGuiExtension (hostGui)
    {
        // Set before the editor is built on the connection, so a choice made on the plate has its
        // callback from the start.
        connection.onOversamplingChosen = std::move (oversamplingChosen);
        editor = std::make_unique<PlateWindow> (connection);
        // Listening starts after the constructor has given the window its first size, so only
        // later changes ask the host for a resize.
        editor->addComponentListener (this);
    }

    ~Gui() override
    {
        // The listener goes first, so nothing the editor does while it is torn down can reach the
        // host as a resize request. The editor is deleted here by hand because the dispatch has to
        // run after it is gone but while `messages` still exists.
        editor->removeComponentListener (this);
        editor.reset();
        messages.dispatch(); // what the editor left behind goes before the host's next call
    }

    juce::Component& component() { return *editor; }
    void dispatch() { messages.dispatch(); }

private:
    /** The zoom changes the editor's size: the host's window follows. */
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        // Moves are ignored. The host's GUI extension is optional, and without it the editor still
        // changes size but the host is not asked to follow.
        if (wasResized && hostGuiExtension != nullptr && hostGuiExtension->request_resize != nullptr)
            hostGuiExtension->request_resize (host, (std::uint32_t) editor->getWidth(), (std::uint32_t) editor->getHeight());
    }

    // Declared first: JUCE's messages belong to this (the host's main) thread
    // before the editor exists, and after it is gone.
    HostDrivenMessages messages;
    // Comes before `editor`, which is built on it: members are destroyed in reverse order, so the
    // connection outlives the window.
    QueuedEnginePlate connection;
    const clap_host_t* host;
    const clap_host_gui_t* hostGuiExtension;
    std::unique_ptr<PlateWindow> editor;
};

class Plugin
{
public:
    // Fills the C function table the host calls through. The lambdas capture nothing, as plain
    // function pointers require, and find their object through plugin_data. The host's extensions
    // are not asked for here but in init(), as CLAP allows no host calls earlier.
    explicit Plugin (const clap_host_t* h)
        : host (h)
    {
        plugin.desc = &descriptor;
        plugin.plugin_data = this;
        plugin.init = [] (const clap_plugin_t* p) { return self (p).init(); };
        // The table is a member of the object deleted here, so the pointer the host held is dead
        // after this call.
        plugin.destroy = [] (const clap_plugin_t* p) { delete &self (p); };
        plugin.activate = [] (const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t) { return self (p).activate (rate); };
        // Only the flag changes: the engine keeps what it prepared until the next activate(). From
        // here on latencyMayHaveChanged() tells the host directly instead of asking for a restart.
        plugin.deactivate = [] (const clap_plugin_t* p) { self (p).active = false; };
        plugin.start_processing = [] (const clap_plugin_t* p) {
            self (p).processing = true;
            return true;
        };
        plugin.stop_processing = [] (const clap_plugin_t* p) { self (p).processing = false; };
        // Called on the audio thread (a transport jump): the circuit carries on
        // from where it is, as the hardware would, rather than allocate its
        // models anew there. activate() starts it from rest.
        plugin.reset = [] (const clap_plugin_t*) {};
        plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process) { return self (p).process (*process); };
        plugin.get_extension = [] (const clap_plugin_t*, const char* id) { return extension (id); };
        plugin.on_main_thread = [] (const clap_plugin_t* p) { self (p).onMainThread(); };
    }

    const clap_plugin_t* handle() const noexcept { return &plugin; }
    int latencySamples() const noexcept { return engine.latencySamples(); }

    bool init()
    {
        // An extension the host lacks comes back null, so every later use tests its pointer first.
        // The host's function pointers inside an extension are tested as well where they are
        // called.
        threadCheck = static_cast<const clap_host_thread_check_t*> (host->get_extension (host, CLAP_EXT_THREAD_CHECK));
        hostParams = static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS));
        hostTimers = static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT));
        hostGui = static_cast<const clap_host_gui_t*> (host->get_extension (host, CLAP_EXT_GUI));
        hostState = static_cast<const clap_host_state_t*> (host->get_extension (host, CLAP_EXT_STATE));
        hostLatency = static_cast<const clap_host_latency_t*> (host->get_extension (host, CLAP_EXT_LATENCY));
        // A host takes a latency only while the plug-in is inactive: a new factor waits for activate().
        engine.holdOversamplingUntilPrepare (true);

        // A change made in the editor while the host is not processing reaches it through a flush.
        editorChanges.onQueued = [this] {
            // This runs inside push(), on the thread of the editor. While the host is processing,
            // the next process() call drains the queue, so a flush is requested only when no block
            // is coming.
            if (! processing && hostParams != nullptr && hostParams->request_flush != nullptr)
                hostParams->request_flush (host);
            // The session is marked as changed for every queued event, the gesture brackets
            // included.
            if (hostState != nullptr && hostState->mark_dirty != nullptr)
                hostState->mark_dirty (host);
        };
        return true;
    }

    bool activate (double rate)
    {
        checkMainThread();
        // Tested before the engine is touched, so a refused rate leaves the plug-in inactive with
        // its earlier preparation intact.
        if (! supportsSampleRate (rate))
            return false;
        // The host's smallest and largest block lengths are not passed on: the engine is prepared
        // for two channels and pieces of stereo::chunkSamples, whatever the host announces.
        // Preparing also takes up an oversampling factor held back since the last activation.
        engine.prepare (rate, 2, stereo::chunkSamples);
        active = true;
        return true;
    }

    /** After a factor chosen on the plate or restored with a state: an
        active plug-in asks the host to restart it (it learns the latency
        then), an inactive one tells it the latency changed. Main thread. */
    void latencyMayHaveChanged()
    {
        checkMainThread();
        if (active)
        {
            // The chosen factor is compared with the one running. With 2 running, choosing 4 asks
            // for a restart, and the deactivate and activate that follow put 4 to work; choosing 2
            // again asks for nothing.
            if (engine.oversampling() != engine.runningOversampling() && host->request_restart != nullptr)
                host->request_restart (host);
        }
        else if (hostLatency != nullptr && hostLatency->changed != nullptr)
        {
            hostLatency->changed (host);
        }
    }

    clap_process_status process (const clap_process_t& p) noexcept
    {
        // Copies the input to the output, then alternates between running the engine up to the
        // next event and applying that event. The editor's changes go out last.
        checkAudioThread();
        // A host that offers no 32-bit stereo output gets no audio written, but its events are
        // still taken below and the editor's changes still sent.
        const bool stereo = p.audio_outputs_count > 0 && p.audio_outputs[0].channel_count >= 2 && p.audio_outputs[0].data32 != nullptr;
        float* left = stereo ? p.audio_outputs[0].data32[0] : nullptr;
        float* right = stereo ? p.audio_outputs[0].data32[1] : nullptr;

        if (stereo)
        {
            // An input with fewer than two channels counts as missing: both pointers stay null,
            // which copyInputs turns into silence.
            const bool haveInput = p.audio_inputs_count > 0 && p.audio_inputs[0].channel_count >= 2 && p.audio_inputs[0].data32 != nullptr;
            const float* inLeft = haveInput ? p.audio_inputs[0].data32[0] : nullptr;
            const float* inRight = haveInput ? p.audio_inputs[0].data32[1] : nullptr;
            // Inputs into the outputs first; the engine then works in place.
            stereo::copyInputs (inLeft, inRight, left, right, p.frames_count);
        }

        // Each parameter event takes effect at its own sample: the block is
        // cut there, and the engine takes new settings at the top of a block.
        std::uint32_t done = 0;
        const std::uint32_t numEvents = p.in_events != nullptr ? p.in_events->size (p.in_events) : 0;
        for (std::uint32_t e = 0; e < numEvents; ++e)
        {
            const auto* header = p.in_events->get (p.in_events, e);
            if (header == nullptr)
                continue;
            // Held to the block's length, so a late time cannot push the pointers past the
            // buffers: in a block of 128 frames, an event at 200 acts at 128.
            const std::uint32_t at = std::min (header->time, p.frames_count);
            // With 128 frames and events at 0, 40 and 40, the first is taken before any audio,
            // then frames 0 to 39 are processed, then both others are taken, and the tail runs 40
            // to 127. An event timed before `done` takes effect at `done`, since audio already
            // written is not redone.
            if (stereo && at > done)
            {
                stereo::process (engine, left + done, right + done, at - done);
                done = at;
            }
            takeEvent (*header);
        }
        // The rest after the last event, or the whole block when there were none.
        if (stereo && done < p.frames_count)
            stereo::process (engine, left + done, right + done, p.frames_count - done);

        sendEditorChanges (p.out_events);
        return CLAP_PROCESS_CONTINUE;
    }

    // Parameters ------------------------------------------------------------

    void takeEvent (const clap_event_header_t& header) noexcept
    {
        // Events from other spaces and of other types pass by unheeded. The size test has to come
        // before the cast below, which reads beyond the header.
        if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE || header.size < sizeof (clap_event_param_value_t))
            return;
        // The header is the first member of the event struct, so a pointer to one is a pointer to
        // the other.
        const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);
        // IDs are unsigned, so one comparison also rejects CLAP_INVALID_ID, the largest value. A
        // value of 1.3 is taken as 1 and -0.2 as 0.
        if (event.param_id < (clap_id) numParameters)
            engine.setParameter ((int) event.param_id, hostParameterValue (event.value));
    }

    // The way parameters travel when no audio runs: the same events as in process(), but applied
    // at once, their times unused. CLAP forbids calling it alongside process(), which keeps the
    // queue to one reader at a time.
    void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
    {
        const std::uint32_t n = in != nullptr ? in->size (in) : 0;
        for (std::uint32_t e = 0; e < n; ++e)
            if (const auto* header = in->get (in, e))
                takeEvent (*header);
        sendEditorChanges (out);
    }

    /** What the editor did since the last block, as the host's events. */
    void sendEditorChanges (const clap_output_events_t* out) noexcept
    {
        editorChanges.drain ([&] (const ParameterEventQueue::Event& e) {
            // Without an output list the events are still drained, and dropped, so old moves are
            // not sent with a later block.
            if (out == nullptr)
                return;
            if (e.kind == ParameterEventQueue::Event::value)
            {
                clap_event_param_value_t v {};
                // The fields are size, time, space, type and flags. Every event gets time 0, so
                // the list stays sorted by time as CLAP demands and the queue's order is kept:
                // gesture begin, values, gesture end.
                v.header = { sizeof v, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                v.param_id = (clap_id) e.index;
                // In CLAP -1 is the wildcard: the value applies to the parameter as a whole and
                // not to one note, port, channel or key.
                v.note_id = -1;
                v.port_index = v.channel = v.key = -1;
                // Sent as it is, because parameterInfo() declares the range 0 to 1, the same
                // normalised units the queue holds.
                v.value = e.normalised;
                // try_push copies the event, so a local variable is enough.
                out->try_push (out, &v.header);
            }
            else
            {
                clap_event_param_gesture_t g {};
                const auto type = e.kind == ParameterEventQueue::Event::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
                // The type is chosen at run time, and braces refuse a narrowing conversion of such
                // a value to the header's 16 bits without the cast.
                g.header = { sizeof g, 0, CLAP_CORE_EVENT_SPACE_ID, (std::uint16_t) type, 0 };
                g.param_id = (clap_id) e.index;
                out->try_push (out, &g.header);
            }
        });
    }

    bool parameterInfo (std::uint32_t index, clap_param_info_t* info)
    {
        // Refuses an index past the table before it is used to read a row.
        if (index >= (std::uint32_t) numParameters || info == nullptr)
            return false;
        *info = {};
        const auto& row = parameterTable[index];
        // The ID is the index itself. takeEvent(), parameterValue() and the editor's events rely
        // on this to use one as the other without a lookup.
        info->id = (clap_id) index;
        // A toggle is marked as stepped: with the range 0 to 1 below, that leaves the host two
        // whole values, off and on. The other parameters stay continuous.
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | (isToggle ((int) index) ? (clap_param_info_flags) CLAP_PARAM_IS_STEPPED : 0u);
        copyString (info->name, sizeof info->name, row.name);
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = normalisedDefault ((int) index);
        return true;
    }

    bool parameterValue (clap_id id, double* value)
    {
        // Leaves `value` untouched when the ID is unknown, and reports the failure through the
        // result.
        if (id >= (clap_id) numParameters || value == nullptr)
            return false;
        *value = engine.parameter ((int) id);
        return true;
    }

    // State -----------------------------------------------------------------

    bool save (const clap_ostream_t* stream)
    {
        checkMainThread();
        juce::MemoryBlock block;
        engine.saveState (block);
        const auto* bytes = static_cast<const char*> (block.getData());
        // A stream may take fewer bytes than offered, so the loop goes on from where the last
        // write stopped: of 300 bytes a host may take 256, then 44. A result of 0 counts as
        // failure like a negative one, since the loop would otherwise never end.
        for (std::size_t written = 0; written < block.getSize();)
        {
            const auto n = stream->write (stream, bytes + written, block.getSize() - written);
            if (n <= 0)
                return false;
            written += (std::size_t) n;
        }
        return true;
    }

    bool load (const clap_istream_t* stream)
    {
        checkMainThread();
        // A settings block is a few hundred bytes: anything far larger is not ours.
        constexpr std::size_t limit = 1 << 20;
        juce::MemoryBlock block;
        char buffer[4096];
        for (;;)
        {
            // Here 0 means the end of the stream and a negative result an error. Short reads are
            // normal, and each is appended until the end comes.
            const auto n = stream->read (stream, buffer, sizeof buffer);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            block.append (buffer, (std::size_t) n);
            // Checked after each piece, so memory stays bounded at the limit plus one buffer even
            // if the stream never ends, and the size fits the int the calls below take.
            if (block.getSize() > limit)
                return false;
        }
        // The complete block is checked before the engine sees it, so a state that cannot be read
        // leaves the current settings as they were.
        if (! readStateBlock (block.getData(), (int) block.getSize()))
            return false;

        // Taken before the restore, since the comparison below is the only way this method learns
        // what the state changed.
        const auto before = engine.normalisedValues();
        const int factorBefore = engine.oversampling();
        engine.restoreState (block.getData(), (int) block.getSize());

        // The host's view follows what changed, from its main thread once this
        // call has returned: a host that counts a rescan as an edit (Qtractor)
        // or that holds a lock around its own call is not called back inside it.
        const bool valuesChanged = engine.normalisedValues() != before, factorChanged = engine.oversampling() != factorBefore;
        if ((valuesChanged || factorChanged) && host->request_callback != nullptr)
        {
            // Combined with the old flag, not assigned: if one load changed the values and a
            // second, before the callback, changes only the factor, both are still reported. The
            // flags are set before the request so that the callback finds them.
            valuesNeedRescan = valuesNeedRescan || valuesChanged;
            latencyNeedsTelling = latencyNeedsTelling || factorChanged;
            host->request_callback (host);
        }
        return true;
    }

    void onMainThread()
    {
        checkMainThread();
        // exchange reads and clears the flag in one step, so a load arriving afterwards sets it
        // anew and gets its own callback. It stands first in the condition, so the flag is cleared
        // even when the host offers no rescan.
        if (valuesNeedRescan.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
        if (latencyNeedsTelling.exchange (false))
            latencyMayHaveChanged();
    }

    // GUI -------------------------------------------------------------------

    bool createGui (const char* api, bool floating)
    {
        checkMainThread();
        // Without the host's timer nothing would run the editor's messages.
        if (gui != nullptr || floating || api == nullptr || std::strcmp (api, windowApi) != 0 || hostTimers == nullptr)
            return false;
        // Registered before the editor is built, so a refusal leaves nothing to undo. The host
        // writes the timer's ID into guiTimer, which onTimer() and destroyGui() need.
        if (! hostTimers->register_timer (host, guiTimerMs, &guiTimer))
            return false;
        gui = std::make_unique<Gui> (engine, editorChanges, host, hostGui, [this] { latencyMayHaveChanged(); });
        return true;
    }

    void destroyGui()
    {
        checkMainThread();
        // A second call, or one without an editor, does nothing. Past this test hostTimers cannot
        // be null, because createGui() makes no editor without it.
        if (gui == nullptr)
            return;
        // The timer stops before the editor goes, so no tick is asked for on its behalf
        // afterwards.
        hostTimers->unregister_timer (host, guiTimer);
        gui.reset();
    }

    /** The plate is resized by its zoom menu, never by dragging the window. */
    static bool resizeHints (clap_gui_resize_hints_t* hints)
    {
        // The two false fields rule out stretching in either direction; the plate's own width and
        // height are given as the aspect ratio to keep.
        if (hints == nullptr)
            return false;
        *hints = { false, false, true, (std::uint32_t) layout::plateWidth, (std::uint32_t) layout::plateHeight };
        return true;
    }

    // Reads the component's current size, so the answer follows the zoom. The GUI table uses it
    // for three questions: the size, the nearest size to a proposed one, and whether a size the
    // host sets is acceptable.
    bool guiSize (std::uint32_t* width, std::uint32_t* height)
    {
        if (gui == nullptr)
            return false;
        *width = (std::uint32_t) gui->component().getWidth();
        *height = (std::uint32_t) gui->component().getHeight();
        return true;
    }

    bool setParent (const clap_window_t* window)
    {
        checkMainThread();
        // clap_window_t holds a union, and `api` tells which member is valid. nativeWindow() reads
        // the one for this platform, so any other kind has to be turned away first.
        if (gui == nullptr || window == nullptr || window->api == nullptr || std::strcmp (window->api, windowApi) != 0)
            return false;
        auto& editor = gui->component();
        // Set before the window is made, because JUCE picks an opaque or a semi-transparent native
        // window from this flag in addToDesktop.
        editor.setOpaque (true);
        // Given a native parent, JUCE makes the editor a child of the host's window; the style 0
        // adds no title bar or frame of its own.
        editor.addToDesktop (0, nativeWindow (*window));
        return true;
    }

    bool showGui (bool visible)
    {
        if (gui == nullptr)
            return false;
        // Hiding keeps the editor and its timer alive, so its messages go on running and it can be
        // shown again without being rebuilt.
        gui->component().setVisible (visible);
        return true;
    }

    void onTimer (clap_id id)
    {
        // A tick that comes after the editor has gone, or that carries another ID, is ignored.
        if (gui != nullptr && id == guiTimer)
            gui->dispatch();
    }

private:
    static const void* extension (const char* id);
    static const clap_plugin_params_t* parametersExtension();
    static const clap_plugin_gui_t* guiExtension();

    // Which thread calls what, checked in debug builds where the host can tell.
    void checkMainThread() const noexcept
    {
        jassert (threadCheck == nullptr || threadCheck->is_main_thread (host));
    }
    void checkAudioThread() const noexcept
    {
        jassert (threadCheck == nullptr || threadCheck->is_audio_thread (host));
    }

    // The host keeps a pointer to this member, and its plugin_data points back at the object, so a
    // Plugin must stay at one address for its whole life.
    clap_plugin_t plugin {};
    const clap_host_t* host;
    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;

    // Stands before the engine and the editor: JUCE is running before they are built and is shut
    // down only after they are destroyed.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    Engine engine;
    // The editor's connection holds a reference to this queue and to the engine, so both are
    // declared above `gui` and outlive it.
    ParameterEventQueue editorChanges;
    // Atomic because the host's start and stop calls write it on the audio thread while onQueued
    // reads it on the editor's.
    std::atomic<bool> processing { false };
    bool active = false; // between activate() and deactivate(), on the main thread
    std::atomic<bool> valuesNeedRescan { false };
    std::atomic<bool> latencyNeedsTelling { false }; // a restored state's factor, told from the main thread
    std::unique_ptr<Gui> gui;
    clap_id guiTimer = CLAP_INVALID_ID;
};

Plugin& self (const clap_plugin_t* p) noexcept
{
    // Valid for the tables the constructor filled, since it stores the object's own address in
    // plugin_data.
    return *static_cast<Plugin*> (p->plugin_data);
}

const clap_plugin_params_t* Plugin::parametersExtension()
{
    // One table serves every instance, which is why each function gets its object from `p`. It is
    // static because the host keeps the pointer after this call.
    static const clap_plugin_params_t params {
        [] (const clap_plugin_t*) { return (std::uint32_t) numParameters; },
        [] (const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) { return self (p).parameterInfo (index, info); },
        [] (const clap_plugin_t* p, clap_id id, double* value) { return self (p).parameterValue (id, value); },
        [] (const clap_plugin_t*, clap_id id, double, char* display, std::uint32_t size) {
            // The parameters show no value text of their own, in every format.
            if (id >= (clap_id) numParameters || display == nullptr || size == 0)
                return false;
            // Gives an empty string and reports success; false would tell the host that the
            // conversion failed.
            display[0] = 0;
            return true;
        },
        [] (const clap_plugin_t*, clap_id id, const char* display, double* value) {
            // Other text than a value leaves the parameter alone.
            if (id >= (clap_id) numParameters || display == nullptr || value == nullptr)
                return false;
            // CLAP's strings are UTF-8. The result is optional: `value` is written only when the
            // text was a number the helper accepts.
            const auto number = normalisedFromText (juce::String::fromUTF8 (display));
            if (number)
                *value = *number;
            return number.has_value();
        },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { self (p).flush (in, out); }
    };
    return &params;
}

const clap_plugin_gui_t* Plugin::guiExtension()
{
    static const clap_plugin_gui_t gui {
        [] (const clap_plugin_t*, const char* api, bool floating) { return api != nullptr && ! floating && std::strcmp (api, windowApi) == 0; },
        [] (const clap_plugin_t*, const char** api, bool* floating) {
            *api = windowApi;
            *floating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool floating) { return self (p).createGui (api, floating); },
        [] (const clap_plugin_t* p) { self (p).destroyGui(); },
        [] (const clap_plugin_t*, double) { return false; }, // sizes are the editor's own; zoom is on the plate
        [] (const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) { return self (p).guiSize (w, h); },
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t*, clap_gui_resize_hints_t* hints) { return resizeHints (hints); },
        [] (const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) { return self (p).guiSize (w, h); },
        [] (const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) {
            // The only size accepted is the one the editor already has: at 800 by 400 the host may
            // set exactly that, and 801 by 400 is refused. With no editor guiSize() returns false
            // and the sizes are not compared.
            std::uint32_t ownW = 0, ownH = 0;
            return self (p).guiSize (&ownW, &ownH) && ownW == w && ownH == h;
        },
        [] (const clap_plugin_t* p, const clap_window_t* window) { return self (p).setParent (window); },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) { return self (p).showGui (true); },
        [] (const clap_plugin_t* p) { return self (p).showGui (false); }
    };
    return &gui;
}

const void* Plugin::extension (const char* id)
{
    static const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t*, bool) -> std::uint32_t { return 1; },
        [] (const clap_plugin_t*, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
            // There is one port in each direction, so 0 is the only valid index.
            if (index != 0 || info == nullptr)
                return false;
            *info = {};
            info->id = 0;
            copyString (info->name, sizeof info->name, isInput ? "Input" : "Output");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            // process() counts on this: it plays only when the output has at least two channels.
            info->channel_count = 2;
            info->port_type = CLAP_PORT_STEREO;
            // Names the port with ID 0 on the opposite side as its partner, so the host may hand
            // over one buffer for both. The engine works in the output buffers in either case.
            info->in_place_pair = 0;
            return true;
        }
    };
    static const clap_plugin_latency_t latency {
        [] (const clap_plugin_t* p) { return (std::uint32_t) self (p).latencySamples(); }
    };
    static const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && self (p).save (stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && self (p).load (stream); }
    };
    static const clap_plugin_timer_support_t timers {
        [] (const clap_plugin_t* p, clap_id timer) { self (p).onTimer (timer); }
    };

    // Rebuilt at each call, but it holds only addresses of static tables, so the pointer returned
    // stays valid after it is gone.
    const std::pair<const char*, const void*> extensions[] = {
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_PARAMS, parametersExtension() },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_GUI, guiExtension() },
        { CLAP_EXT_TIMER_SUPPORT, &timers },
    };
    // The names are compared by content, since the host's copy of the string has its own address.
    // An unknown or null ID falls through to null, CLAP's answer for an extension that is not
    // supported.
    for (const auto& [name, ext] : extensions)
        if (id != nullptr && std::strcmp (id, name) == 0)
            return ext;
    return nullptr;
}

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, std::uint32_t index) -> const clap_plugin_descriptor_t* { return index == 0 ? &descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t* {
        // All refusals come before anything is allocated: a missing host or ID, another plug-in's
        // ID, or a host with an incompatible CLAP version.
        if (host == nullptr || id == nullptr || std::strcmp (id, pluginId) != 0 || ! clap_version_is_compatible (host->clap_version))
            return nullptr;
        // Ownership passes to the host with the handle: the object lives until the host calls the
        // table's destroy, which deletes it.
        return (new Plugin (host))->handle();
    }
};
} // namespace
} // namespace ostrid::clap

// Declared (and made visible) by clap/entry.h.
const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    []() {},
    [] (const char* id) -> const void* { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &ostrid::clap::factory : nullptr; }
};
