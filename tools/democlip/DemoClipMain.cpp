// Writes a short synthesised drum-and-bass loop as a stereo WAV file: the
// demo clip that run.sh renders through OSTRID. Everything is generated here.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sampleRate = 48000.0;
constexpr double tempo = 172.0;

// The phase is the integral of a pitch that falls from 155 Hz (45 + 110) towards 45 Hz as
// exp(-30t), which keeps the sweep continuous. Times before the hit return silence, so the caller
// can pass the beat position minus an offset.
double kick (double t)
{
    if (t < 0.0 || t > 0.35)
        return 0.0;
    const double phase = 2.0 * pi * (45.0 * t + 110.0 * (1.0 - std::exp (-t * 30.0)) / 30.0);
    return std::sin (phase) * std::exp (-t * 9.0);
}

double snare (double t, juce::Random& random)
{
    if (t < 0.0 || t > 0.25)
        return 0.0;
    const double tone = std::sin (2.0 * pi * 190.0 * t) * std::exp (-t * 25.0);
    // The generator advances only inside the 0.25 s window. The two snares of a bar lie two beats
    // (about 0.70 s) apart, so at most one draws per sample and their order of evaluation cannot
    // change the noise.
    const double noise = (random.nextDouble() * 2.0 - 1.0) * std::exp (-t * 14.0);
    return 0.45 * tone + 0.55 * noise;
}

double hat (double t, juce::Random& random)
{
    if (t < 0.0 || t > 0.06)
        return 0.0;
    return (random.nextDouble() * 2.0 - 1.0) * std::exp (-t * 70.0);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 2)
    {
        std::cerr << "usage: ostrid-demo-clip OUT.wav\n";
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const double beat = 60.0 / tempo;
    const int bars = 4;
    // Sixteen beats of 60/172 s last about 5.58 s, truncated to 267906 samples.
    const int numSamples = (int) (bars * 4 * beat * sampleRate);

    juce::AudioBuffer<float> buffer (2, numSamples);
    // The fixed seed gives the same noise on each run.
    juce::Random random (2026);
    const double bassNotes[] = { 41.2, 41.2, 49.0, 36.7 };

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double beatPos = std::fmod (t, 4.0 * beat);

        // Two-step pattern: kicks on 1 and the "and" of 3, snares on 2 and 4, busy hats.
        const double drums = 0.9 * (kick (beatPos) + kick (beatPos - 2.5 * beat))
            + 0.7 * (snare (beatPos - beat, random) + snare (beatPos - 3.0 * beat, random));
        const double hats = 0.18 * hat (std::fmod (t, beat * 0.5), random);

        const int bar = (int) (t / (4.0 * beat)) % 4;
        const double f = bassNotes[bar];
        const double sub = std::sin (2.0 * pi * f * t);
        const double growl = std::tanh (3.0 * std::sin (2.0 * pi * f * 2.0 * t + 1.5 * std::sin (2.0 * pi * 0.5 * t)));
        const double bass = 0.35 * sub + 0.12 * growl;

        const double left = drums * 0.8 + hats * 1.2 + bass;
        const double right = drums * 0.8 + hats * 0.8 + bass;
        // With every voice at its peak, left sums to 1.28 + 0.216 + 0.47 = 1.966, and 0.45 brings
        // that to about 0.885, below full scale.
        buffer.setSample (0, i, (float) (0.45 * left));
        buffer.setSample (1, i, (float) (0.45 * right));
    }

    // FileOutputStream appends to an existing file, so an old clip has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        std::cerr << "ostrid-demo-clip: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return 1;
    // A writer that was created owns the stream; releasing it before the null check would leak it
    // on failure.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) ? 0 : 1;
}
