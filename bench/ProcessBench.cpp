// Cost of the engine's processing, reported as a realtime factor: seconds of
// audio processed per second of CPU time.
#include "Engine.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** One second of uniform noise at -12 dBFS peak, per channel. */
juce::AudioBuffer<float> noise (int channels, double rate = sampleRate)
{
    juce::AudioBuffer<float> b (channels, (int) rate);
    juce::Random random (42);
    const float peak = juce::Decibels::decibelsToGain (-12.0f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * peak);
    return b;
}

std::unique_ptr<ostrid::Engine> prepared (int channels, double rate = sampleRate)
{
    auto p = std::make_unique<ostrid::Engine>();
    p->prepare (rate, channels, blockSize);
    return p;
}

// Feeds `process` one block after another of `source` (copied afresh each
// time), and reports the realtime factor.
template <typename Process>
void runBlocks (benchmark::State& state, const juce::AudioBuffer<float>& source, double rate, Process&& process)
{
    const int channels = source.getNumChannels();
    juce::AudioBuffer<float> block (channels, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > source.getNumSamples())
            position = 0;
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, source, ch, position, blockSize);
        process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        position += blockSize;
    }

    state.counters["realtime"] = benchmark::Counter ((double) blockSize / rate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void runBlocks (benchmark::State& state, ostrid::Engine& p, const juce::AudioBuffer<float>& source, double rate = sampleRate)
{
    runBlocks (state, source, rate, [&] (juce::AudioBuffer<float>& block) { p.process (block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples()); });
}

void BM_StereoDefault (benchmark::State& state)
{
    auto p = prepared (2);
    runBlocks (state, *p, noise (2));
}

// Twice the samples per second of audio: about half the realtime factor.
void BM_StereoDefault96k (benchmark::State& state)
{
    auto p = prepared (2, 96000.0);
    runBlocks (state, *p, noise (2, 96000.0), 96000.0);
}

// The circuit at 1, 2, 4 and 8 times the host's rate (argument: the factor),
// its filters included: beside 1x in the same run.
void BM_StereoDefaultOversampled (benchmark::State& state)
{
    auto p = std::make_unique<ostrid::Engine>();
    p->setOversampling ((int) state.range (0));
    p->prepare (sampleRate, 2, blockSize);
    runBlocks (state, *p, noise (2));
}

// The models' baseline SSE2 code, as on processors without AVX2.
void BM_StereoDefaultBaselineVectors (benchmark::State& state)
{
    auto p = prepared (2);
    p->useLaneForm (lanes::Form::sse2);
    runBlocks (state, *p, noise (2));
}

void BM_MonoDefault (benchmark::State& state)
{
    auto p = prepared (1);
    runBlocks (state, *p, noise (1));
}

void BM_StereoLimitInMax (benchmark::State& state)
{
    auto p = prepared (2);
    p->setParameter (5, 0.34f); // 20:1
    p->setParameter (0, 1.0f);  // In at maximum: every search runs all its steps
    runBlocks (state, *p, noise (2));
}

void BM_StereoSilenceAfterLoud (benchmark::State& state)
{
    auto p = prepared (2);
    auto loud = noise (2);
    loud.applyGain (4.0f);
    for (int start = 0; start + blockSize <= loud.getNumSamples(); start += blockSize)
    {
        float* view[2] = { loud.getWritePointer (0, start), loud.getWritePointer (1, start) };
        p->process (view, 2, blockSize);
    }

    juce::AudioBuffer<float> silence (2, (int) sampleRate);
    silence.clear();
    runBlocks (state, *p, silence);
}
// The worst case for the detector's shortcut: a sustained loud tone keeps
// the hold charging at every crest (on every sample or two at the higher
// frequencies, argument: Hz), where the search runs as before and the test
// that would skip it is pure overhead.
void BM_StereoLoudTone (benchmark::State& state)
{
    auto p = prepared (2);
    juce::AudioBuffer<float> tone (2, (int) sampleRate);
    const double hz = (double) state.range (0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (ch, i, (float) (0.9 * std::sin (2.0 * 3.141592653589793 * hz * i / sampleRate)));
    runBlocks (state, *p, tone);
}

// The two models on their own, at the default program's settings: where the
// time of a block goes.
void BM_StereoCompressorOnly (benchmark::State& state)
{
    KEMTarnCompression compressor;
    compressor.prepare (sampleRate, 2);
    compressor.applySettings (ostrid::compressorSettingsFor (ostrid::factoryProgram (0)));
    juce::ScopedNoDenormals noDenormals; // as the engine runs them
    runBlocks (state, noise (2), sampleRate, [&] (juce::AudioBuffer<float>& block) {
        compressor.process (block.getArrayOfWritePointers(), blockSize);
    });
}

void BM_StereoTransformerOnly (benchmark::State& state)
{
    KEMTarnTransfo transfo;
    transfo.prepare (sampleRate, 2);
    transfo.applySettings (ostrid::transformerSettingsFor (ostrid::factoryProgram (0), 0.0));
    juce::ScopedNoDenormals noDenormals;
    runBlocks (state, noise (2), sampleRate, [&] (juce::AudioBuffer<float>& block) {
        transfo.processPair (block.getWritePointer (0), block.getWritePointer (1), blockSize, 0);
    });
}
// Sixteen stereo instances processed one after the other per block, as in a mix:
// the realtime factor is per instance, to compare with a single one.
void BM_SixteenStereoInstancesInTurn (benchmark::State& state)
{
    constexpr int instances = 16;
    std::vector<std::unique_ptr<ostrid::Engine>> processors;
    for (int i = 0; i < instances; ++i)
        processors.push_back (prepared (2));
    const auto source = noise (2);
    juce::AudioBuffer<float> block (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > source.getNumSamples())
            position = 0;
        for (auto& p : processors)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, position, blockSize);
            p->process (block.getArrayOfWritePointers(), 2, blockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        position += blockSize;
    }

    state.counters["realtime"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations() * instances,
                                                     benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_StereoDefault)->MinTime (2.0);
BENCHMARK (BM_StereoDefault96k)->MinTime (2.0);
BENCHMARK (BM_StereoDefaultOversampled)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->MinTime (2.0);
BENCHMARK (BM_SixteenStereoInstancesInTurn)->MinTime (2.0);
BENCHMARK (BM_StereoDefaultBaselineVectors)->MinTime (2.0);
BENCHMARK (BM_MonoDefault)->MinTime (2.0);
BENCHMARK (BM_StereoLimitInMax)->MinTime (2.0);
BENCHMARK (BM_StereoSilenceAfterLoud)->MinTime (2.0);
BENCHMARK (BM_StereoLoudTone)->Arg (100)->Arg (3000)->Arg (12000)->Arg (20000)->MinTime (2.0);
BENCHMARK (BM_StereoCompressorOnly)->MinTime (2.0);
BENCHMARK (BM_StereoTransformerOnly)->MinTime (2.0);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
