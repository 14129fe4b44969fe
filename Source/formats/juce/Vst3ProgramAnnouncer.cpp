// The VST3 wrapper's side of a program change: the edit controller takes the
// program's values as its own, and the host is later asked to read them again.
//
// Why this reaches past JUCE's public surface (the listener taken for the
// wrapper's edit controller, the SDK's own setter called past JUCE's
// override, the announcer registered when this module loads): JUCE 7.0.5
// offers a program change two roads, and both are wrong here. Parameter
// listeners reach the host as performEdit, which hosts take for the user's
// edits (Ardour marks the preset changed, and hands them back after a later
// change); updateHostDisplay with a program change sends only the program
// parameter, as an edit again, and calls the host at once, from inside its
// own program call (Ardour holds a lock there and freezes). Neither sets the
// controller's own copy of the values, nor tells the host which program is
// loaded. The wrapper's listener is the only handle on its edit controller,
// and the shared code cannot name the VST3 SDK, which only this module builds.
#include "PluginProcessor.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

namespace
{
using namespace Steinberg;

using Stage = ostrid::ProgramAnnouncement::Stage;

bool announceToEditController (OstridAudioProcessor& processor, juce::AudioProcessorListener& listener, Stage stage)
{
    // JUCE's VST3 wrapper listens to the processor through its edit controller.
    auto* controller = dynamic_cast<Vst::EditController*> (&listener);
    if (controller == nullptr)
        return false;

    if (stage != Stage::values)
    {
        auto* handler = controller->getComponentHandler();
        if (handler == nullptr)
            return true;
        handler->restartComponent (Vst::kParamValuesChanged);

        // A host that counts the values it has just read as edits after the
        // preset it loaded (Ardour marks the preset "*") takes the program
        // list's news as "this program is loaded". Only on the host's own UI
        // thread: some hosts answer it at once on the calling thread.
        if (stage == Stage::rereadOnHostThread)
        {
            FUnknownPtr<Vst::IUnitHandler> units (handler);
            if (units)
                for (int32 i = 0; i < controller->getParameterCount(); ++i)
                {
                    Vst::ParameterInfo info {};
                    if (controller->getParameterInfo (i, info) == kResultTrue && (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                        units->notifyProgramListChange ((Vst::ProgramListID) info.id, processor.getCurrentProgram());
                }
        }
        return true;
    }

    // Legacy IDs: each parameter's index. Looked up by ID, which takes no
    // reference another thread may be counting (the SDK's count is not
    // atomic to read); the program parameter already holds what the host set.
    for (Vst::ParamID id = 0; id < (Vst::ParamID) ostrid::numParameters; ++id)
        if (auto* parameter = controller->getParameterObject (id))
            // The base class's setter: the controller's own copy only; the
            // wrapper's would hand the value straight back to the processor.
            parameter->Vst::Parameter::setNormalized (processor.getParameter ((int) id));

    return true;
}

const bool registered = [] {
    ostrid::ProgramAnnouncement::setAnnouncer (&announceToEditController);
    return true;
}();
} // namespace
