// The VST3 wrapper's side of a program change: the edit controller learns the
// program's values as its own, and the host is asked to read them again.
#include "PluginProcessor.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

namespace
{
using namespace Steinberg;

// Runs on the message thread, after the host's program call has returned.
bool announceToEditController (OstridAudioProcessor& processor, juce::AudioProcessorListener& listener)
{
    // JUCE's VST3 wrapper listens to the processor through its edit controller.
    auto* controller = dynamic_cast<Vst::EditController*> (&listener);
    if (controller == nullptr)
        return false;

    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) != kResultOk)
            continue;

        Vst::ParamValue value;
        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            value = info.stepCount > 0 ? (Vst::ParamValue) processor.getCurrentProgram() / info.stepCount : 0.0;
        else if (juce::isPositiveAndBelow ((int) info.id, ostrid::numParameters))
            value = processor.getParameter ((int) info.id); // legacy IDs: the parameter's index
        else
            continue; // the wrapper's bypass is not part of a program

        // The base class's setter: the controller's own copy only. The wrapper's
        // would hand the value to the processor again, and one read a moment
        // ago could undo a change the host made since.
        if (auto* parameter = controller->getParameterObject (info.id))
            parameter->Vst::Parameter::setNormalized (value);
    }

    if (auto* handler = controller->getComponentHandler())
        handler->restartComponent (Vst::kParamValuesChanged);

    return true;
}

const bool registered = [] {
    ostrid::ProgramAnnouncement::setAnnouncer (&announceToEditController);
    return true;
}();
} // namespace
