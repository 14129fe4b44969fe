#include "Engine.h"
#include "dsp/TarnCircuit.h"

#include <algorithm>
#include <cmath>

namespace ostrid
{
namespace
{
// The OFF mode's fixed gain, rounded to single precision.
const float offModeGain = (float) std::pow (10.0, tarn::offModeGainExponent);

// The largest input sample the circuit is given: 60 dB over full scale,
// beyond anything a source or a working plug-in sends. Past it the models'
// sums overflow (a float side-chain filter turns infinite, then NaN for
// good) or the transformer's slow mean holds the excess for many seconds;
// at it, the output is back to normal within a second.
constexpr float largestInput = 1000.0f;

// How long after a restored state a program choice leaves the values alone.
constexpr juce::uint32 restoreGuardMs = 500;
} // namespace

// The program number also starts at 0, so the number reported and the values held agree from the
// start.
Engine::Engine()
{
    settings = factoryProgram (0);
}

void Engine::prepare (double sampleRate, int channels, int maximumBlock)
{
    // A host that prepares us at a rate no format accepts (a Standalone's
    // device, a host that ignores a refusal) hears its audio untouched; the
    // models are sized at the nearest rate they run at, never at that one.
    rateSupported = supportsSampleRate (sampleRate);
    sampleRate = juce::jlimit (lowestSampleRate, highestSampleRate, std::isfinite (sampleRate) ? sampleRate : lowestSampleRate);
    settings.mono = channels < 2;
    chunkFrames = maximumBlock;
    compressor.prepare (sampleRate, channels);
    updateModels();
    transfo.prepare (sampleRate, channels);

    const auto count = (size_t) std::max (channels, 0);
    for (size_t k = 0; k < oversampled.size(); ++k)
    {
        auto& chain = oversampled[k];
        const int factor = Oversampler::offeredFactors[k + 1];
        // In the order the host's rate takes above.
        chain.compressor.prepare (sampleRate * factor, channels);
        applySettings (chain, settings);
        chain.transfo.prepare (sampleRate * factor, channels);
        chain.resamplers.resize (count);
        for (auto& r : chain.resamplers)
            r.prepare (factor, oversampledPiece);
    }
    upsampled.assign (count, std::vector<float> ((size_t) (oversampledPiece * Oversampler::maxFactor)));
    bypassHistory.assign (count, std::vector<float> ((size_t) (Oversampler::latencyFor (Oversampler::maxFactor) + oversampledPiece)));
    runningFactor.store (oversampling(), std::memory_order_relaxed);
    framesSinceSwitch = settled;
    gainReductionReading.store (compressor.getGainReduction(), std::memory_order_relaxed);
}

void Engine::setOversampling (int factor) noexcept
{
    requestedFactor.store (Oversampler::offers (factor) ? factor : 1, std::memory_order_relaxed);
}

Engine::OversampledChain* Engine::chainFor (int factor) noexcept
{
    for (size_t k = 0; k < oversampled.size(); ++k)
        if (Oversampler::offeredFactors[k + 1] == factor)
            return oversampled[k].resamplers.empty() ? nullptr : &oversampled[k];
    return nullptr;
}

void Engine::useLaneForm (lanes::Form form) noexcept
{
    compressor.form = form;
    transfo.form = form;
    for (auto& chain : oversampled)
    {
        chain.compressor.form = form;
        chain.transfo.form = form;
    }
}

void Engine::process (float* const* channels, int numChannels, int frames) noexcept
{
    // With pieces of 512, a block of 1200 frames runs as 512, 512 and 176.
    if (chunkFrames <= 0 || frames <= chunkFrames)
    {
        processBlock (channels, numChannels, frames);
        return;
    }

    // The layouts are mono or stereo.
    constexpr int maxChannels = 2;
    // The array below holds two pointers, so a larger channel count must not reach the loop.
    numChannels = std::min (numChannels, maxChannels);
    float* piece[maxChannels] {};
    for (int done = 0; done < frames; done += chunkFrames)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            piece[ch] = channels[ch] + done;
        processBlock (piece, numChannels, std::min (chunkFrames, frames - done));
    }
}

void Engine::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    if (settingsChanged.exchange (false, std::memory_order_acquire))
        updateModels();

    if (! holdFactor && oversampling() != runningOversampling())
    {
        // A chain idle since its last use still holds that moment's audio in
        // its filters: it starts from silence instead, as after a re-prepare
        // (the LV2 changes factor with no host restart).
        if (auto* entered = chainFor (oversampling()))
            for (auto& r : entered->resamplers)
                r.reset();
        framesSinceSwitch = 0;
        runningFactor.store (oversampling(), std::memory_order_relaxed);
    }

    if (! rateSupported)
        return;

    const auto mode = modeOf (settings); // one reading for the whole block
    if (auto* chain = chainFor (runningOversampling()))
    {
        processOversampled (*chain, channels, numChannels, numSamples, mode);
        fadeInAfterSwitch (channels, numChannels, numSamples);
        return;
    }
    if (mode == Mode::bypass || numSamples <= 0)
        return;

    addNoiseFloor (channels, numChannels, numSamples);
    runCircuit (compressor, transfo, channels, numChannels, numSamples, mode);
}

void Engine::fadeInAfterSwitch (float* const* channels, int numChannels, int numSamples) noexcept
{
    // The first latency's worth of a chain switched to while running stands
    // for input it never saw, and its circuit wakes from older states: it is
    // muted, then faded in, so a change of factor is a gap, never a click.
    constexpr int fadeFrames = 64;
    const int latency = Oversampler::latencyFor (runningOversampling());
    if (framesSinceSwitch >= latency + fadeFrames)
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        const float gain = (float) juce::jlimit (0, fadeFrames, framesSinceSwitch + i - latency) / (float) fadeFrames;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
    framesSinceSwitch = std::min (framesSinceSwitch + numSamples, latency + fadeFrames);
}

void Engine::runCircuit (KEMTarnCompression& c, KEMTarnTransfo& t, float* const* channels, int numChannels, int numSamples, Mode mode) noexcept
{
    if (mode == Mode::off)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (channels[ch], offModeGain, numSamples);
    }
    else if (numChannels >= c.numChannels)
    {
        c.process (channels, numSamples);
        gainReductionReading.store (c.getGainReduction(), std::memory_order_relaxed);
    }

    const int transfoChannels = std::min (t.numChannels, numChannels);
    for (int ch = 0; ch < transfoChannels; ch += 2)
    {
        if (ch + 1 < transfoChannels)
            t.processPair (channels[ch], channels[ch + 1], numSamples, ch);
        else
            t.processChannel (channels[ch], numSamples, ch);
    }
}

void Engine::addNoiseFloor (float* const* channels, int numChannels, int numSamples) noexcept
{
    const bool noiseFloor = analogOf (settings) != Analog::off;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = channels[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            // One bad sample from upstream must not poison the model
            // states for the rest of the session.
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
            else if (std::abs (x[i]) > largestInput)
                x[i] = std::copysign (largestInput, x[i]);
            if (noiseFloor)
                x[i] = (((float) nextNoise() / 32767.0f) * 2.0f - 1.0f) * tarn::noiseFloorPeak + x[i];
        }
    }
}

void Engine::delayForBypass (float* const* channels, int numChannels, int frames, int delay, bool play) noexcept
{
    const int count = std::min (numChannels, (int) bypassHistory.size());
    for (int ch = 0; ch < count; ++ch)
    {
        // The history's first `delay` samples are the latest input; this block follows them.
        float* history = bypassHistory[(size_t) ch].data();
        float* x = channels[ch];
        std::copy (x, x + frames, history + delay);
        if (play)
            std::copy (history, history + frames, x);
        std::copy (history + frames, history + frames + delay, history);
    }
}

void Engine::processBypassed (float* const* channels, int numChannels, int frames) noexcept
{
    const int delay = latencySamples();
    if (delay == 0)
        return;
    for (int done = 0; done < frames; done += oversampledPiece)
    {
        float* piece[2] {};
        const int n = std::min (oversampledPiece, frames - done);
        const int count = std::min (numChannels, 2);
        for (int ch = 0; ch < count; ++ch)
            piece[ch] = channels[ch] + done;
        delayForBypass (piece, count, n, delay, true);
    }
}

void Engine::processOversampled (OversampledChain& chain, float* const* channels, int numChannels, int frames, Mode mode) noexcept
{
    const int factor = runningOversampling();
    const int delay = Oversampler::latencyFor (factor);
    const int count = std::min ({ numChannels, (int) chain.resamplers.size(), 2 });
    for (int done = 0; done < frames; done += oversampledPiece)
    {
        const int n = std::min (oversampledPiece, frames - done);
        float* host[2] {};
        float* fast[2] {};
        for (int ch = 0; ch < count; ++ch)
        {
            host[ch] = channels[ch] + done;
            fast[ch] = upsampled[(size_t) ch].data();
        }

        // "Untouched" means the input as it came, late by the filters' delay like everything else.
        delayForBypass (host, count, n, delay, mode == Mode::bypass);
        if (mode == Mode::bypass)
            continue;

        // The noise floor keeps its one draw per host sample, before the rate goes up.
        addNoiseFloor (host, count, n);
        for (int ch = 0; ch < count; ++ch)
            chain.resamplers[(size_t) ch].up (host[ch], fast[ch], n);

        runCircuit (chain.compressor, chain.transfo, fast, count, n * factor, mode);

        for (int ch = 0; ch < count; ++ch)
            chain.resamplers[(size_t) ch].down (fast[ch], host[ch], n);
    }
}

void Engine::setParameter (int index, float newValue) noexcept
{
    storeUnlessRepeated (settings, index, newValue);
    settingsHaveChanged(); // even for an unknown index: every setting is pushed again
}

std::array<float, numParameters> Engine::normalisedValues() const noexcept
{
    std::array<float, numParameters> values {};
    for (int i = 0; i < numParameters; ++i)
        values[(size_t) i] = parameter (i);
    return values;
}

KEMTarnCompression::Settings compressorSettingsFor (const ParameterSet& s) noexcept
{
    KEMTarnCompression::Settings c;
    c.inputGain = s.In;
    c.outputGain = s.Out;
    c.attack = s.Attack;
    // Rel1 counts 1 and Rel2 counts 2, so both switches together give 3.
    c.releaseSwitches = (int) releaseOf (s);
    c.limitMode = modeOf (s) == Mode::limit;
    c.deEss = s.DS;
    c.ceilingPosition = s.Ceiling;
    c.stereoLink = s.StereoLink;
    c.mix = s.Mix;
    c.level = s.Level;
    return c;
}

KEMTarnTransfo::Settings transformerSettingsFor (const ParameterSet& s, double humHzBefore) noexcept
{
    KEMTarnTransfo::Settings t;
    t.level = s.Level;
    const auto* analog = analogInfo (analogOf (s));
    // A host value of 1.5 becomes position 3, which has no row in the table, so the hum frequency
    // passed in is kept.
    t.humHz = analog != nullptr ? analog->humHz : humHzBefore;
    return t;
}

void Engine::updateModels()
{
    const ParameterSet s = settings;
    compressor.applySettings (compressorSettingsFor (s));
    transfo.applySettings (transformerSettingsFor (s, transfo.humFrequency));
    for (auto& chain : oversampled)
        applySettings (chain, s);
}

void Engine::applySettings (OversampledChain& chain, const ParameterSet& s)
{
    chain.compressor.applySettings (compressorSettingsFor (s));
    chain.transfo.applySettings (transformerSettingsFor (s, chain.transfo.humFrequency));
}

bool Engine::selectProgram (int index)
{
    const int chosen = juce::jlimit (0, numPrograms - 1, index);
    // Stored before the guard is checked, so a host reads back the program it chose even when the
    // values stay as they are.
    program.store (chosen, std::memory_order_relaxed);

    // The unsigned difference survives the counter's wrap: restored at 4294967200 and asked at
    // 104, it gives 200 ms, still guarded. Without the armed flag, the initial time of 0 would
    // block choices in the counter's first 500 ms.
    if (programGuardArmed.load (std::memory_order_relaxed)
        && millisecondClock() - lastRestoreMs.load (std::memory_order_relaxed) < restoreGuardMs)
        return false;

    auto values = factoryProgram (chosen);
    // The layout belongs to prepare, not to a program, so it is carried over before the whole
    // record is replaced.
    values.mono = settings.mono.load();
    settings = values;
    settingsHaveChanged();
    return true;
}

void Engine::saveState (juce::MemoryBlock& dest)
{
    const auto values = normalisedValues();
    writeStateBlock (values, dest, oversampling());

    const juce::ScopedLock hold (writtenStatesLock);
    writtenStates[nextWrittenState] = { values, currentProgram() };
    nextWrittenState = (nextWrittenState + 1) % writtenStates.size();
}

std::optional<RestoredValues> Engine::restoreState (const void* data, int sizeInBytes)
{
    int factor = 1;
    const auto restored = readStateBlock (data, sizeInBytes, &factor);
    if (! restored)
        return std::nullopt;

    for (int i = 0; i < numParameters; ++i)
        if (const auto& value = (*restored)[(size_t) i])
            storeNormalised (settings, i, *value);
    setOversampling (factor);
    settingsHaveChanged();

    {
        // The newest state written with exactly these values.
        const juce::ScopedLock hold (writtenStatesLock);
        for (size_t age = 1; age <= writtenStates.size(); ++age)
        {
            const auto& written = writtenStates[(nextWrittenState + writtenStates.size() - age) % writtenStates.size()];
            if (written.program >= 0
                && std::equal (written.values.begin(), written.values.end(), restored->begin(), [] (float w, const auto& r) { return r && *r == w; }))
            {
                program.store (written.program, std::memory_order_relaxed);
                break;
            }
        }
    }

    lastRestoreMs.store (millisecondClock(), std::memory_order_relaxed);
    programGuardArmed.store (true, std::memory_order_relaxed);
    return restored;
}

double Engine::takeAppliedGainReduction() noexcept
{
    auto* chain = chainFor (runningOversampling());
    const double applied = chain != nullptr ? chain->compressor.takeLargestGainReduction() : compressor.takeLargestGainReduction();
    return metersCompression (settings) ? applied : 0.0;
}
} // namespace ostrid
