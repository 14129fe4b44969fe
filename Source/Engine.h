#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <limits>
#include <optional>

#include "ParameterSet.h"
#include "Parameters.h"
#include "Programs.h"
#include "StateBlock.h"
#include "dsp/KEMTarnCompression.h"
#include "dsp/KEMTarnTransfo.h"
#include "dsp/Oversampler.h"

#include <vector>

namespace ostrid
{
/** The host rates the plug-in runs at. Below about 2.8 kHz the circuit's
    discretised networks are unstable (the output runs off to infinity); the
    range is kept to rates that are used and tested, and every format refuses
    the others rather than play them. */
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 384000.0;
constexpr bool supportsSampleRate (double rate) noexcept
{
    return rate >= lowestSampleRate && rate <= highestSampleRate;
}

/** The compressor's settings for a set of parameter values. */
KEMTarnCompression::Settings compressorSettingsFor (const ParameterSet& s) noexcept;

/** The transformer's; a stray Analog value keeps the hum it had. */
KEMTarnTransfo::Settings transformerSettingsFor (const ParameterSet& s, double humHzBefore) noexcept;

/** The whole plug-in as every format drives it: the twelve parameters, the
    seven programs, both models and the noise floor, the saved state and the
    meter. A format only translates its host's calls into these.

    Threads: `process` on one audio thread. Parameters, programs and state may
    be changed from any other thread while it runs; the audio thread takes the
    new settings at the top of its next block. `prepare` only while nothing
    processes. Readings may be read from anywhere. */
class Engine
{
public:
    using MillisecondClock = juce::uint32 (*)();

    Engine();

    /** Sizes the models for a rate and a channel count (one: mono, which
        hides the stereo link). Blocks longer than `maximumBlock` frames are
        processed in pieces of that length; 0 or less: as they come. */
    void prepare (double sampleRate, int channels, int maximumBlock);

    /** Processes the prepared number of channels in place; a channel beyond
        them is left as it is. Never allocates. */
    void process (float* const* channels, int numChannels, int frames) noexcept;

    /** Runs the circuit at `factor` times the host's rate from the next block
        on (any other value: off). Any thread; saved with the state. */
    void setOversampling (int factor) noexcept;
    int oversampling() const noexcept { return requestedFactor.load (std::memory_order_relaxed); }

    /** The delay the oversampling filters add, in host samples (0 when off). */
    int latencySamples() const noexcept { return Oversampler::latencyFor (holdFactor ? runningFactor.load (std::memory_order_relaxed) : oversampling()); }

    /** For formats whose hosts take a latency only while the plug-in is
        inactive (CLAP): a new factor waits for the next `prepare`, and the
        latency is the running factor's until then. Set before `prepare`. */
    void holdOversamplingUntilPrepare (bool hold) noexcept { holdFactor = hold; }
    /** The factor the audio runs at (it follows a new one at the next block, or the next `prepare` when held). */
    int runningOversampling() const noexcept { return runningFactor.load (std::memory_order_relaxed); }

    /** What a host's own bypass plays: the input, delayed as the processed
        audio is, so that switching it does not jump in time. */
    void processBypassed (float* const* channels, int numChannels, int frames) noexcept;

    // Parameters by index (see ParameterTable.h), in hosts' normalised units.
    float parameter (int index) const noexcept { return readNormalised (settings, index); }
    void setParameter (int index, float normalised) noexcept;
    /** Every parameter as a host reads it, in index order: what the saved state holds. */
    std::array<float, numParameters> normalisedValues() const noexcept;
    /** The live settings, in the models' units (a copy). */
    ParameterSet currentSettings() const noexcept { return settings; }
    bool isMono() const noexcept { return settings.mono; }

    // Factory programs.
    static constexpr int programCount = numPrograms;
    /** A program's name; empty outside 0..programCount - 1. */
    static const char* programName (int index) noexcept { return ostrid::programName (index); }
    int currentProgram() const noexcept { return program.load (std::memory_order_relaxed); }
    /** Makes a program current and, unless a restored state is too fresh to
        be overwritten, takes its values; true when the values were taken. */
    bool selectProgram (int index);

    /** The saved block: the twelve normalised values. */
    void saveState (juce::MemoryBlock& dest);
    /** Takes the values a saved block holds and says which they were;
        nothing (changing nothing) for anything that is not one. A block this
        engine wrote brings back the program it was written under. */
    std::optional<RestoredValues> restoreState (const void* data, int sizeInBytes);

    // Readings.
    /** The compressor's gain reduction in dB as the audio thread last left it. */
    double gainReductionReadout() const noexcept { return gainReductionReading.load (std::memory_order_relaxed); }
    /** What the meter shows: the reading in the compressing modes, 0 in OFF and bypass. */
    double meterReading() const noexcept { return metersCompression (settings) ? gainReductionReadout() : 0.0; }
    /** The largest gain reduction the compressor applied since the last call,
        in dB (0 in OFF and bypass); on the audio thread, after a block. */
    double takeAppliedGainReduction() noexcept;

    /** The models at the host's rate, to look at: tests and measurements read their state. */
    const KEMTarnCompression& compressorModel() const noexcept { return compressor; }
    const KEMTarnTransfo& transformerModel() const noexcept { return transfo; }
    /** Runs one CPU form of the models' lane code (all give the same output). */
    void useLaneForm (lanes::Form form) noexcept;
    /** Replaces the millisecond counter the program-change guard reads. */
    void setMillisecondClock (MillisecondClock clock) noexcept { millisecondClock = clock; }

private:
    void processBlock (float* const* channels, int numChannels, int frames) noexcept;
    /** After the noise floor: the compressor (or OFF's fixed gain), then the transformer. */
    void runCircuit (KEMTarnCompression&, KEMTarnTransfo&, float* const* channels, int numChannels, int frames, Mode mode) noexcept;
    /** Derives every model setting from the live settings: only where the models are not processing. */
    void updateModels();
    void addNoiseFloor (float* const* channels, int numChannels, int frames) noexcept;
    /** Keeps the input's last samples for the bypass, or plays them: out = in, delayed by `delay`. */
    void delayForBypass (float* const* channels, int numChannels, int frames, int delay, bool play) noexcept;
    void settingsHaveChanged() noexcept { settingsChanged.store (true, std::memory_order_release); }
    int nextNoise() noexcept
    {
        // The noise floor's 15-bit linear congruential generator.
        noiseState = noiseState * 214013u + 2531011u;
        return (int) ((noiseState >> 16) & 0x7fffu);
    }

    ParameterSet settings;
    std::atomic<bool> settingsChanged { false };
    KEMTarnCompression compressor;
    KEMTarnTransfo transfo;
    int chunkFrames = 0;

    /** The same circuit prepared at 2, 4 and 8 times the rate, with each
        channel's resampling filters, ready before any audio runs: a change of
        factor on the audio thread only switches chains. */
    struct OversampledChain
    {
        KEMTarnCompression compressor;
        KEMTarnTransfo transfo;
        std::vector<Oversampler> resamplers;
    };
    std::array<OversampledChain, 3> oversampled;
    /** The prepared chain of a factor; nothing for 1 or an unprepared instance. */
    OversampledChain* chainFor (int factor) noexcept;
    static void applySettings (OversampledChain&, const ParameterSet&);
    void processOversampled (OversampledChain&, float* const* channels, int numChannels, int frames, Mode mode) noexcept;
    // Oversampled audio goes through in pieces of this many host samples.
    static constexpr int oversampledPiece = 256;
    std::vector<std::vector<float>> upsampled;
    std::vector<std::vector<float>> bypassHistory; // the input's last samples, per channel
    std::atomic<int> requestedFactor { 1 };
    std::atomic<int> runningFactor { 1 }; // written by prepare and the audio thread
    // Host frames the running chain has played since the audio thread switched to it.
    static constexpr int settled = std::numeric_limits<int>::max() / 2;
    int framesSinceSwitch = settled;
    void fadeInAfterSwitch (float* const* channels, int numChannels, int numSamples) noexcept;
    bool holdFactor = false;
    bool rateSupported = true;
    juce::uint32 noiseState = 1;
    std::atomic<double> gainReductionReading { 0.0 };

    std::atomic<int> program { 0 };
    // A host that selects a program right after restoring a project must not
    // overwrite what was just restored: only a restored state arms the guard.
    std::atomic<juce::uint32> lastRestoreMs { 0 };
    std::atomic<bool> programGuardArmed { false };
    MillisecondClock millisecondClock = &juce::Time::getMillisecondCounter;

    /** The program that was current when each of the last few states was
        written, so that restoring one of them brings its program back too (a
        VST3 host's program selector reads it right after a restore). Only in
        memory: the saved block holds the twelve parameters and nothing else. */
    struct WrittenState
    {
        std::array<float, numParameters> values {};
        int program = -1;
    };
    std::array<WrittenState, 8> writtenStates {};
    size_t nextWrittenState = 0;
    juce::CriticalSection writtenStatesLock;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
} // namespace ostrid
