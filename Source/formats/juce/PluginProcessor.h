#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "Engine.h"
#include "OstridVersion.h"
#include "ProcessorParameter.h"
#include "ProgramAnnouncement.h"

/** The engine as JUCE's VST3 wrapper and the Standalone see it. */
class OstridAudioProcessor : public juce::AudioProcessor
    , public juce::VST3ClientExtensions
{
public:
    OstridAudioProcessor();
    ~OstridAudioProcessor() override;

    const juce::String getName() const override { return ostrid::productName; }

    void prepareToPlay (double sampleRate, int estimatedBlockSize) override;
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // Parameters, by index, in the hosts' normalised units.
    using AudioProcessor::getParameterName;
    using AudioProcessor::getParameterText;
    int getNumParameters() override { return ostrid::numParameters; }
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    void setParameter (int index, float newValue) override;
    const juce::String getParameterText (int) override { return {}; }
    float getParameterDefaultValue (int index) override;

    // Factory programs.
    int getNumPrograms() override { return ostrid::Engine::programCount; }
    int getCurrentProgram() override { return core.currentProgram(); }
    void setCurrentProgram (int index) override;
    void addListener (juce::AudioProcessorListener* listener) override;
    void removeListener (juce::AudioProcessorListener* listener) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The VST3 module's audio interface in front of its wrapper's (see
        Vst3AudioInterface.cpp); registered once, when that module loads. */
    using AudioInterfaceQuery = int32_t (*) (OstridAudioProcessor&, const Steinberg::TUID, void**);
    static void setVst3AudioInterface (AudioInterfaceQuery query) noexcept;
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override;

    /** The user's oversampling choice (1: off): the engine takes it at its
        next block, the host learns the new latency from the message thread. */
    void setOversampling (int factor);

    /** What the processor runs: the parameters, programs, models and readings. */
    ostrid::Engine& engine() noexcept { return core; }
    const ostrid::Engine& engine() const noexcept { return core; }

private:
    ostrid::Engine core;

    /** Tells the host the engine's latency, from the message thread: a change
        may come inside a host's call (a restored state) or from the plate. */
    struct LatencyAnnouncer : juce::AsyncUpdater
    {
        explicit LatencyAnnouncer (OstridAudioProcessor& p)
            : processor (p)
        {
        }
        ~LatencyAnnouncer() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { processor.setLatencySamples (processor.core.latencySamples()); }
        OstridAudioProcessor& processor;
    } latencyAnnouncer { *this };

    // Last, so that it goes first: no announcement reads a half-destroyed processor.
    ostrid::ProgramAnnouncement programAnnouncement { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstridAudioProcessor)
};
