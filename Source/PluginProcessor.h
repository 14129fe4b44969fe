#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "OstridVersion.h"
#include "ParameterSet.h"
#include "Parameters.h"
#include "ProcessorParameter.h"
#include "ProgramAnnouncement.h"
#include "Programs.h"
#include "dsp/KEMTarnCompression.h"
#include "dsp/KEMTarnTransfo.h"

/** The plug-in instance every host format talks to. */
class OstridAudioProcessor : public juce::AudioProcessor
{
public:
    using MillisecondClock = juce::uint32 (*)();

    OstridAudioProcessor();
    ~OstridAudioProcessor() override;

    const juce::String getName() const override { return ostrid::productName; }

    void prepareToPlay (double sampleRate, int estimatedBlockSize) override;
    // Does nothing, so stopping playback leaves the engine as it is.
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    // This overload alone would hide the base class's double-precision one, hence the
    // using-declaration above.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Counted from 1 for display: index 0 gives "1".
    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    // Together with the zero tail, this tells a host that it may stop processing once the input is
    // silent.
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
    // Empty like OstridParameter::getText: a host gets no value text in the plate's words.
    const juce::String getParameterText (int) override { return {}; }
    float getParameterDefaultValue (int index) override;

    // Factory programs.
    int getNumPrograms() override { return ostrid::numPrograms; }
    int getCurrentProgram() override { return currentProgram.load (std::memory_order_relaxed); }
    void setCurrentProgram (int index) override;
    void addListener (juce::AudioProcessorListener* listener) override;
    void removeListener (juce::AudioProcessorListener* listener) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    /** Every parameter as a host reads it, in index order: what the saved state holds. */
    std::array<float, ostrid::numParameters> normalisedValues();

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Derives every model setting from the live settings. Only where the models
        are not processing: on the audio thread at the top of a block, or in prepareToPlay. */
    void updateModels();

    /** Hands the models the settings changed since the last block: the first
        step of every block, on the audio thread. Any thread may change the
        settings; only this thread writes the models. */
    void applyPendingSettings() noexcept
    {
        if (settingsChanged.exchange (false, std::memory_order_acquire))
            updateModels();
    }

    /** The compressor's gain reduction in dB as the audio thread last left it,
        for the meter: the editor never touches the compressor's channel
        records, which a prepare on another thread may be replacing. */
    double gainReductionReadout() const noexcept { return gainReductionReading.load (std::memory_order_relaxed); }

    /** What the meter shows: the reading in the compressing modes, 0 in OFF and bypass. */
    double meterReading() const noexcept { return ostrid::metersCompression (settings) ? gainReductionReadout() : 0.0; }

    /** The largest gain reduction the compressor applied since the last call,
        in dB (0 in OFF and bypass, and when it never left rest); starts the
        next measurement. On the thread that processes, after a block. */
    double takeAppliedGainReduction() noexcept
    {
        const double applied = compressor.takeLargestGainReduction();
        return ostrid::metersCompression (settings) ? applied : 0.0;
    }

    /** For an instance that only mirrors another's settings for an editor (an
        LV2 UI): the reading the processing instance reported. */
    void showGainReduction (double dB) noexcept { gainReductionReading.store (dB, std::memory_order_relaxed); }

    /** Replaces the millisecond counter the program-change guard reads. */
    void setMillisecondClock (MillisecondClock clock) noexcept { millisecondClock = clock; }

    ParameterSet settings;
    std::array<juce::String, ostrid::numPrograms> programNames;
    std::array<ParameterSet, ostrid::numPrograms> programs;
    std::atomic<int> currentProgram { 0 };
    std::atomic<juce::uint32> lastProgramChangeMs { 0 };
    KEMTarnCompression compressor;
    KEMTarnTransfo transfo;

private:
    /** Next value of the noise floor's 15-bit linear congruential generator. */
    int nextNoise() noexcept
    {
        noiseState = noiseState * 214013u + 2531011u;
        return (int) ((noiseState >> 16) & 0x7fffu);
    }

    void publishGainReduction() noexcept;

    /** A parameter, program or restored state changed the settings. */
    void settingsHaveChanged() noexcept { settingsChanged.store (true, std::memory_order_release); }

    std::atomic<bool> settingsChanged { false };
    juce::uint32 noiseState = 1;
    std::atomic<double> gainReductionReading { 0.0 };
    // Only a restored state arms the program-change guard.
    std::atomic<bool> programGuardArmed { false };
    MillisecondClock millisecondClock = &juce::Time::getMillisecondCounter;

    /** The program that was current when each of the last few states was
        written, so that restoring one of them brings its program back too (a
        VST3 host's program selector reads it right after a restore). Only in
        memory: the saved block holds the twelve parameters and nothing else. */
    struct WrittenState
    {
        std::array<float, ostrid::numParameters> values {};
        int program = -1;
    };
    std::array<WrittenState, 8> writtenStates {};
    size_t nextWrittenState = 0;
    juce::CriticalSection writtenStatesLock;

    // Last, so that it goes first: no announcement reads a half-destroyed processor.
    ostrid::ProgramAnnouncement programAnnouncement { *this };

    // The parameters and the announcement refer to this very object, so a copy would share them
    // wrongly.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstridAudioProcessor)
};
