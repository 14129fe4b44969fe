/*
 * Adapts JUCE's processor interface to the core, which does the audio, parameter, program and
 * state work. Calls from the host are forwarded by index or buffer; what the host must learn in
 * return (latency, program changes, restored values) goes out through announcers or parameter
 * listeners. Audio is processed in place, so the input and output share one buffer.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

OstridAudioProcessor::OstridAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The order matters: parameter i lands at position i of getParameters(), which
    // setStateInformation relies on. The processor owns the added objects.
    for (int i = 0; i < ostrid::numParameters; ++i)
        addParameter (new OstridParameter (core, i));
}

OstridAudioProcessor::~OstridAudioProcessor() = default;

bool OstridAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    // Mono to stereo and stereo to mono are refused here; equal sets still have to be mono or
    // stereo.
    if (in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

void OstridAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Each block whole, whatever its length: an estimate is no limit.
    core.prepare (sampleRate, getTotalNumInputChannels(), 0);
}

void OstridAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    core.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());

    // Clears outputs that have no input. With 1 in and 2 out it would clear channel 1; with the
    // equal layouts accepted above, 2 in and 2 out, it starts at 2 and makes no pass.
    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void OstridAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Late by the latency the host compensates, as the processed audio is.
    core.processBypassed (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), getTotalNumInputChannels()), buffer.getNumSamples());

    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void OstridAudioProcessor::setOversampling (int factor)
{
    core.setOversampling (factor);
    // Only triggers the announcement, which runs later on the message thread; triggers that arrive
    // before it runs merge into one.
    latencyAnnouncer.triggerAsyncUpdate();
}

namespace
{
// One pointer shared by every instance in the process; null means JUCE's own interface is used.
std::atomic<OstridAudioProcessor::AudioInterfaceQuery> vst3AudioInterface { nullptr };
}

void OstridAudioProcessor::setVst3AudioInterface (AudioInterfaceQuery query) noexcept
{
    vst3AudioInterface.store (query);
}

int32_t OstridAudioProcessor::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread stores a new
    // one in between.
    if (const auto query = vst3AudioInterface.load())
        return query (*this, iid, obj);
    return VST3ClientExtensions::queryIAudioProcessor (iid, obj);
}

juce::AudioProcessorEditor* OstridAudioProcessor::createEditor()
{
    return new OstridAudioProcessorEditor (*this);
}

const juce::String OstridAudioProcessor::getParameterName (int index)
{
    return ostrid::parameterName (index);
}

float OstridAudioProcessor::getParameter (int index)
{
    return core.parameter (index);
}

void OstridAudioProcessor::setParameter (int index, float newValue)
{
    core.setParameter (index, newValue);
}

float OstridAudioProcessor::getParameterDefaultValue (int index)
{
    return ostrid::parameterDefault (index);
}

void OstridAudioProcessor::setCurrentProgram (int index)
{
    // Not from inside the host's call, and not as edits (see ProgramAnnouncement).
    if (core.selectProgram (index))
        programAnnouncement.post();
}

void OstridAudioProcessor::addListener (juce::AudioProcessorListener* listener)
{
    AudioProcessor::addListener (listener);
    programAnnouncement.addListener (listener);
}

void OstridAudioProcessor::removeListener (juce::AudioProcessorListener* listener)
{
    programAnnouncement.removeListener (listener); // after an announcement in progress
    AudioProcessor::removeListener (listener);
}

const juce::String OstridAudioProcessor::getProgramName (int index)
{
    return ostrid::Engine::programName (index);
}

void OstridAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    core.saveState (destData);
}

void OstridAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // An empty result ends the call with no listener told; otherwise it holds one flag per
    // parameter, and only flagged ones are sent below.
    const auto restored = core.restoreState (data, sizeInBytes);
    if (! restored)
        return;
    // A restored state can change the latency, so the host is told only when the core's figure
    // differs from the one last reported.
    if (core.latencySamples() != getLatencySamples())
        latencyAnnouncer.triggerAsyncUpdate();

    // Hosts that mirror parameter values (generic editors) learn the restored
    // values as if they had been set.
    for (int i = 0; i < ostrid::numParameters; ++i)
        if ((*restored)[(size_t) i])
            getParameters()[i]->sendValueChangedMessageToListeners (core.parameter (i));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstridAudioProcessor();
}
