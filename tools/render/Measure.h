#pragma once

#include "Charts.h"
#include "RenderOptions.h"

#include <iosfwd>

namespace render
{
/** What the measurement report shows, measured on the real processor with
    generated 1 kHz (and 100 Hz) sines at the chosen settings and rate. */
struct Measurements
{
    double sampleRate = 48000.0;
    juce::String settings;

    Series staticCurve; // settled output level against input level, dBFS

    struct Release
    {
        juce::String name;
        Series gain;                  // output against input over each period of the tone, dB against the quiet level before the step,
                                      // every millisecond (every 0.1 ms just after the step up)
        double attackSeconds = 0.0;   // from the step up until 63 % of the step's reduction is there
        double recoverySeconds = 0.0; // from the step down until 90 % of the reduction is gone
    };
    std::vector<Release> releases; // the four release settings

    Series frequencyResponse; // Hz, dB (Analog off, -40 dBFS)

    struct Harmonics
    {
        double frequency = 0.0;
        Series spectrum;                 // Hz, dBFS (Analog off, -6 dBFS input)
        std::vector<double> harmonicsDb; // fundamental and overtones 2..10, dBFS
        double thdPercent = 0.0;
    };
    std::vector<Harmonics> harmonics; // 100 Hz and 1 kHz

    int oversampling = 1;
    /** A tone sweep at -6 dBFS (Analog off), 1/12 octave from 101 Hz, odd
        whole hertz: each tone's strongest inharmonic component, dBc. */
    Series sweep;
};

/** The sweep's tones: 92, 1/12 octave apart from 101 Hz, each the nearest odd whole hertz. */
std::vector<int> sweepTones();

/** One tone of the sweep: its strongest inharmonic component, dBc (see Measure.cpp). */
double sweepTone (const Options& options, double rate, int frequency);

Measurements measureUnit (const Options& options);

/** Writes the one-page report (PNG) and its numbers beside it (same name, .json). */
bool writeReport (const Measurements& m, const juce::File& png);

/** The --measure command: measures, writes the report, says where. */
int measure (const Options& options, std::ostream& out, std::ostream& err);
} // namespace render
