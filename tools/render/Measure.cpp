/*
 * Measures the engine by feeding it sines and reports the results as one PNG and one JSON file.
 * measure checks the target folder, measureUnit gathers the measurements into one Measurements
 * value, and writeReport draws and writes from it without touching the engine. Each measurement
 * builds its own Unit, so none starts from a state another has left; within a Unit the phase and
 * the engine carry over from run to run, so the order of runs matters. Spectra come from two
 * transforms: a windowed power-of-two one for the chart and an unwindowed one for the tone sweep.
 */
#include "Measure.h"

#include "Engine.h"
#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>

namespace render
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int measureFftLength = 32768; // the spectrum's stretch: a power of two

// Silence reads as -300 dB instead of minus infinity, so the value can still be drawn, compared
// and written to JSON. An amplitude of 0.5 gives -6.02.
double dBFS (double amplitude)
{
    return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : -300.0;
}

/** The engine at the report's settings, stereo, fed with sines block by block. */
class Unit
{
public:
    Unit (const Options& options, double rate, std::initializer_list<std::pair<int, float>> overrides = {})
        : sampleRate (rate)
    {
        engine.setOversampling (options.oversample);
        engine.prepare (rate, 2, blockLength);
        applySettings (engine, options);
        // Overrides come after the report's settings so that they win, for instance to switch
        // Analog off for one measurement.
        for (const auto& [index, value] : overrides)
            engine.setParameter (index, value);
        engine.takeAppliedGainReduction();
    }

    /** Runs n samples of a sine (phase carried on); the output lands in `out`
        (channel 0) from `offset` on when there is room. */
    void run (int n, double amplitude, double frequency, std::vector<float>* out = nullptr, std::vector<float>* in = nullptr,
              const std::function<void (double reduction)>& perBlock = {})
    {
        juce::AudioBuffer<float> buffer (2, blockLength);
        for (int done = 0; done < n;)
        {
            // The last block is cut to what is left: 32768 samples run as 68 blocks of 480 and one
            // of 128.
            const int count = std::min (blockLength, n - done);
            for (int i = 0; i < count; ++i)
            {
                const auto x = (float) (amplitude * std::sin (phase));
                // The phase is kept in the Unit and wrapped to one turn, so a following run with
                // another amplitude carries the sine on without a jump in phase, and long runs
                // lose no precision.
                phase = std::fmod (phase + twoPi * frequency / sampleRate, twoPi);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                if (in != nullptr)
                    in->push_back (x);
            }
            engine.process (buffer.getArrayOfWritePointers(), 2, count);
            if (out != nullptr)
                out->insert (out->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + count);
            if (perBlock)
                perBlock (engine.takeAppliedGainReduction());
            done += count;
        }
    }

    ostrid::Engine engine;
    const double sampleRate;
    int blockLength = 480;
    double phase = 0.0;
};

/** Amplitude of one frequency in a stretch of signal, through a Hann window
    (which keeps the neighbouring partials and a non-integer number of periods
    from leaking in). */
double amplitudeAt (const std::vector<float>& x, double frequency, double rate)
{
    const size_t n = x.size();
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // x needs at least two samples, as the window divides by n - 1.
        const double w = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) (n - 1));
        const double a = twoPi * frequency * (double) i / rate;
        re += w * x[i] * std::cos (a);
        im += w * x[i] * std::sin (a);
        windowSum += w;
    }
    // Correlating a sine of amplitude A with itself under the window sums to about A * windowSum /
    // 2; the factor 2 and the division give A back. Using both cosine and sine makes the result
    // independent of phase.
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

double rmsOf (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return x.size() > from ? std::sqrt (sum / (double) (x.size() - from)) : 0.0;
}

/** Magnitude spectrum in dBFS of a power-of-two stretch, Hann-windowed. */
Series spectrumOf (const std::vector<float>& x, double rate)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> a (n);
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n);
        a[i] = w * x[i];
        windowSum += w;
    }

    // Iterative radix-2 FFT.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        // j runs through the indices with their bits reversed, by adding one from the top bit
        // down: for n = 8 it goes 4, 2, 6 as i goes 1, 2, 3. The test i < j swaps a pair once and
        // not back again.
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Joins transforms of half the length into ones of the full length, doubling until the block
    // is the whole signal: 15 passes for 32768 samples. This works only on the reordered input and
    // a power-of-two n.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const std::complex<double> step = std::polar (1.0, -twoPi / (double) length);
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto u = a[start + k], v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
                w *= step;
            }
        }
    }

    Series s;
    // Bin 0 is left out, so the frequencies start above zero, as the logarithmic axis and the
    // ratio in thinned need. At 48 kHz and 32768 samples a bin is 1.46 Hz wide.
    for (size_t k = 1; k < n / 2; ++k)
        s.push_back ({ (double) k * rate / (double) n, dBFS (2.0 * std::abs (a[k]) / windowSum) });
    return s;
}

/** At most `points` log-spaced points, each the loudest bin it stands for. */
Series thinned (const Series& spectrum, int points)
{
    if (spectrum.empty())
        return {};
    Series out;
    const double lo = spectrum.front().first, hi = spectrum.back().first;
    const double ratio = std::pow (hi / lo, 1.0 / points);
    double edge = lo * ratio;
    std::pair<double, double> best { 0.0, -1.0e9 };
    for (const auto& p : spectrum)
    {
        if (p.first > edge && best.second > -1.0e9)
        {
            out.push_back (best);
            best = { 0.0, -1.0e9 };
            // Bands with no bin in them are skipped. At the low end this matters: with 700 bands
            // over 16383 bins, the step from the first bin to the second passes about 50 of them.
            while (edge < p.first)
                edge *= ratio;
        }
        if (p.second > best.second)
            best = p;
    }
    if (best.second > -1.0e9)
        out.push_back (best);
    return out;
}

/** The discrete Fourier transform of any length (mixed radix, the length's
    prime factors in turn): a one-second stretch at a whole-hertz rate puts
    every whole-hertz component exactly on a bin, with no window to leak. */
std::vector<std::complex<double>> transform (const std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    // Finds the smallest prime factor; x must not be empty, since n is divided by it.
    size_t p = 2;
    while (p * p <= n && n % p != 0)
        ++p;
    if (n <= 1 || p * p > n)
        p = n; // a prime length: the plain sum
    const size_t m = n / p;
    std::vector<std::vector<std::complex<double>>> parts (p);
    if (m > 1)
    {
        // Part r takes the samples r, r + p, r + 2p and so on, and is transformed by itself at
        // length n / p.
        for (size_t r = 0; r < p; ++r)
        {
            std::vector<std::complex<double>> part (m);
            for (size_t j = 0; j < m; ++j)
                part[j] = x[j * p + r];
            parts[r] = transform (part);
        }
    }
    else
    {
        for (size_t r = 0; r < p; ++r)
            parts[r] = { x[r] };
    }
    std::vector<std::complex<double>> turns (n), out (n);
    // The unit circle cut into n steps, computed once; the product r * k is reduced modulo n to
    // look up its turn.
    for (size_t j = 0; j < n; ++j)
        turns[j] = std::polar (1.0, -twoPi * (double) j / (double) n);
    for (size_t k = 0; k < n; ++k)
    {
        // The parts repeat with period m, hence k % m. The work per level is n * p, so 48000 = 2^7
        // * 3 * 5^3 costs about 48000 * 32 products instead of 48000 squared, while a large prime
        // length costs the full square.
        std::complex<double> sum;
        for (size_t r = 0; r < p; ++r)
            sum += parts[r][k % m] * turns[(r * k) % n];
        out[k] = sum;
    }
    return out;
}

/** The strongest component of a steady tone's output that is neither a
    harmonic (within 2 Hz) nor near DC, below 20 kHz, in dB against the
    fundamental: what the sample clock adds, folded harmonics and the
    gain's beat with the clock alike. `x` is one second at a whole-hertz rate. */
double strongestInharmonicDbc (const std::vector<float>& x, int frequency, int rate)
{
    std::vector<std::complex<double>> a (x.begin(), x.end());
    const auto bins = transform (a);
    // One second of signal makes the bin number equal to the frequency in hertz.
    const auto level = [&bins] (int hz) { return std::abs (bins[(size_t) hz]); };
    const double fundamental = level (frequency);
    double strongest = 0.0;
    for (int hz = 3; hz < std::min (20000, rate / 2); ++hz)
    {
        // The nearest multiple of the tone, but at least the tone itself: for a 203 Hz tone, 500
        // Hz rounds to the second harmonic, 406, and counts as inharmonic, while 408 is within 2
        // Hz and is skipped.
        const int nearest = std::max (1, (int) std::lround ((double) hz / frequency)) * frequency;
        if (std::abs (hz - nearest) <= 2)
            continue;
        strongest = std::max (strongest, level (hz));
    }
    return strongest > 0.0 ? 20.0 * std::log10 (strongest / fundamental) : -300.0;
}

juce::var seriesToVar (const Series& s)
{
    juce::Array<juce::var> a;
    for (const auto& [x, y] : s)
        a.add (juce::Array<juce::var> { x, y });
    return a;
}
} // namespace

namespace
{
/** A duration in samples at a rate. */
int samplesIn (double seconds, double rate)
{
    // Rounded, because a product such as 0.15 * 44100 may come out a hair under the whole number
    // and truncation would lose a sample.
    return (int) std::lround (seconds * rate);
}

/** The static curve: a 1 kHz sine stepped up in 2 dB steps, each settled for half a second. */
void measureStaticCurve (const Options& options, Measurements& m)
{
    const double rate = m.sampleRate;
    const auto seconds = [rate] (double s) { return samplesIn (s, rate); };
    Unit unit (options, rate);
    // The settings text is taken from a prepared engine here, so the report's heading depends on
    // this measurement having run.
    m.settings = settingsText (unit.engine, options);

    // Static curve: a 1 kHz sine stepped up in 2 dB steps, each settled for half a second.
    for (int level = -60; level <= 6; level += 2)
    {
        std::vector<float> out;
        unit.run (seconds (0.5), std::pow (10.0, level / 20.0), 1000.0, &out);
        // Only the last 0.1 s is measured, 100 periods of the tone. The root of 2 turns RMS into
        // the peak of a sine, so an engine at unity gain reads -20 for an input of -20.
        m.staticCurve.push_back ({ (double) level, dBFS (rmsOf (out, out.size() - (size_t) seconds (0.1)) * std::sqrt (2.0)) });
    }
}

/** The gain from input to output over time, from their powers over one period
    of the tone (a fractional number of samples, the last one weighted by its
    fraction): it does not depend on where the samples fall on the waveform,
    so it reads the same at every rate. Index i: the period ending at sample i,
    the output taken `delay` samples later. */
std::vector<double> envelopeGainDb (const std::vector<float>& in, const std::vector<float>& out, double period, int delay)
{
    // At 44.1 kHz a 1 kHz period is 44.1 samples: 44 count in full and the 45th with weight 0.1.
    const auto whole = (size_t) period;
    const double part = period - (double) whole;
    std::vector<double> gain (in.size(), 0.0);
    const auto power = [&] (const std::vector<float>& x, size_t end, size_t shift) {
        double sum = 0.0;
        for (size_t j = 0; j < whole; ++j)
            sum += (double) x[end + shift - j] * x[end + shift - j];
        sum += part * x[end + shift - whole] * x[end + shift - whole];
        return sum;
    };
    // Starts where a full period lies behind i and stops where the delayed output ends; entries
    // outside that range stay at 0.
    for (size_t i = whole + 1; i + (size_t) delay < out.size(); ++i)
    {
        const double p = power (in, i, 0);
        gain[i] = p > 0.0 ? 10.0 * std::log10 (power (out, i, (size_t) delay) / p) : 0.0;
    }
    return gain;
}

/** Attack and release at one release setting: -30, -6, -30 dBFS. */
Measurements::Release measureRelease (const Options& options, double rate, int setting)
{
    const auto seconds = [rate] (double s) { return samplesIn (s, rate); };
    const auto release = static_cast<ostrid::Release> (setting);
    // The release setting is spread over two switches, both on for the program-dependent one; the
    // assertion holds this against the engine's own mapping in debug builds.
    const bool rel1 = release == ostrid::Release::medium || release == ostrid::Release::programDependent;
    const bool rel2 = release == ostrid::Release::slow || release == ostrid::Release::programDependent;
    jassert (ostrid::releaseOf (rel1, rel2) == release);
    Unit unit (options, rate, { { ostrid::rel1Parameter, rel1 ? 1.0f : 0.0f }, { ostrid::rel2Parameter, rel2 ? 1.0f : 0.0f } });
    Measurements::Release result;
    result.name = juce::String (ostrid::releaseInfo (release).label)
        + (release == ostrid::Release::programDependent ? " (program-dependent)" : "");

    const double quiet = std::pow (10.0, -30.0 / 20.0), loud = std::pow (10.0, -6.0 / 20.0);
    std::vector<float> in, out;
    // Laid end to end these give a step up at 1 s and a step down at 2 s, the times the code below
    // counts from. The extra latency samples let the delayed output cover the whole 8 s.
    unit.run (seconds (1.0), quiet, 1000.0, &out, &in);
    unit.run (seconds (1.0), loud, 1000.0, &out, &in);
    unit.run (seconds (6.0) + unit.engine.latencySamples(), quiet, 1000.0, &out, &in);
    const auto gain = envelopeGainDb (in, out, rate / 1000.0, unit.engine.latencySamples());

    // The period straddling a step is neither level: times are of the period's end.
    const double period = 0.001;
    const auto at = [&] (double t) { return gain[std::min (gain.size() - 1, (size_t) std::lround (t * rate))]; };
    double before = 0.0;
    int count = 0;
    // The quiet level's gain is the mean over the last 0.2 s before the step, about 200 readings,
    // one per period.
    for (double t = 0.8; t <= 1.0; t += period, ++count)
        before += at (t);
    before /= std::max (1, count);

    // The curve against the gain before the step, every millisecond, every 0.1 ms through the step's first 100 ms.
    for (double t = period; t < 8.0; t += (t > 1.0 && t < 1.1 ? 0.0001 : 0.001))
        result.gain.push_back ({ t, at (t) - before });
    const double held = at (2.0);
    // Infinity stays when the gain does not get there in the time given; the chart then prints ">
    // 1 s" and the JSON holds null.
    result.attackSeconds = std::numeric_limits<double>::infinity();
    // With 0 dB before the step and -10 dB held, the attack ends at the first sample at or below
    // -6.3 dB.
    for (size_t i = (size_t) seconds (1.0); i < (size_t) seconds (2.0); ++i)
        if (gain[i] <= before + 0.63 * (held - before))
        {
            result.attackSeconds = (double) i / rate - 1.0;
            break;
        }
    result.recoverySeconds = std::numeric_limits<double>::infinity();
    // Starts one period after the step down, because a period that still holds loud samples mixes
    // both levels. With -10 dB held and 0 dB before, recovery is reached at -1 dB.
    for (size_t i = (size_t) seconds (2.0) + (size_t) seconds (period); i < gain.size(); ++i)
        if (gain[i] >= held + 0.9 * (before - held))
        {
            result.recoverySeconds = (double) i / rate - 2.0;
            break;
        }
    return result;
}

/** Frequency response at -40 dBFS, third-octave steps, Analog off (no hum in the way). */
void measureFrequencyResponse (const Options& options, Measurements& m)
{
    const double rate = m.sampleRate;
    const auto seconds = [rate] (double s) { return samplesIn (s, rate); };
    Unit unit (options, rate, { { ostrid::analogParameter, 0.0f } });
    const double amplitude = std::pow (10.0, -40.0 / 20.0);
    for (int band = 0; band <= 30; ++band)
    {
        // Band 17 is 1 kHz; the steps run from 19.7 Hz at band 0 to 20.2 kHz at band 30. At 44.1
        // kHz the limit below is 19845 Hz, which drops the last band.
        const double f = 1000.0 * std::pow (2.0, (band - 17) / 3.0);
        if (f >= 0.45 * rate)
            break;
        std::vector<float> in, out;
        unit.run (seconds (0.15), amplitude, f);
        unit.run (seconds (0.2), amplitude, f, &out, &in);
        // Input and output go through the same window and sum, so the difference of their levels
        // is the gain, whatever the latency.
        m.frequencyResponse.push_back ({ f, dBFS (amplitudeAt (out, f, rate)) - dBFS (amplitudeAt (in, f, rate)) });
    }
}

/** Harmonics of a sine at -6 dBFS, Analog off. */
Measurements::Harmonics measureHarmonics (const Options& options, double rate, double f)
{
    const auto seconds = [rate] (double s) { return samplesIn (s, rate); };
    Unit unit (options, rate, { { ostrid::analogParameter, 0.0f } });
    const double amplitude = std::pow (10.0, -6.0 / 20.0);
    unit.run (seconds (1.0), amplitude, f);
    std::vector<float> out;
    unit.run (measureFftLength, amplitude, f, &out);

    Measurements::Harmonics h;
    h.frequency = f;
    h.spectrum = spectrumOf (out, rate);
    double overtones = 0.0;
    // Harmonics at or above half the rate are left out, as they cannot exist there. f itself must
    // be below it, or harmonicsDb would be empty when the distortion is worked out.
    for (int k = 1; k <= 10 && k * f < 0.5 * rate; ++k)
    {
        // Measured at the exact frequency, not at the nearest bin: at 48 kHz, 100 Hz falls between
        // bins, at 68.27.
        const double a = amplitudeAt (out, k * f, rate);
        h.harmonicsDb.push_back (dBFS (a));
        if (k > 1)
            overtones += a * a;
    }
    // Root of the summed squares of the overtones over the fundamental, whose dB value is turned
    // back into an amplitude: overtones of 0.003 and 0.004 against 0.5 give 0.005 / 0.5 = 1 %.
    h.thdPercent = 100.0 * std::sqrt (overtones) / std::pow (10.0, h.harmonicsDb[0] / 20.0);
    return h;
}
} // namespace

std::vector<int> sweepTones()
{
    std::vector<int> tones;
    // Semitone steps from 101 Hz to 19371 Hz, moved to a neighbouring odd whole number: 202
    // becomes 203. Whole hertz put the tone on a bin of the one-second transform. A tone that
    // divides the rate, such as 1000 Hz at 48 kHz, would fold its harmonics back onto its own
    // multiples, where they go uncounted.
    for (int k = 0; k < 92; ++k)
        tones.push_back (2 * (int) std::lround ((101.0 * std::pow (2.0, k / 12.0) - 1.0) / 2.0) + 1);
    return tones;
}

double sweepTone (const Options& options, double rate, int frequency)
{
    // Recording exactly this many samples is what gives strongestInharmonicDbc its bins of 1 Hz.
    const int wholeRate = (int) std::lround (rate);
    Unit unit (options, rate, { { ostrid::analogParameter, 0.0f } });
    const double amplitude = std::pow (10.0, -6.0 / 20.0);
    unit.run (samplesIn (0.3, rate), amplitude, frequency); // settled
    std::vector<float> out;
    unit.run (wholeRate, amplitude, frequency, &out);
    return strongestInharmonicDbc (out, frequency, wholeRate);
}

Measurements measureUnit (const Options& options)
{
    Measurements m;
    m.sampleRate = options.measureRate;
    m.oversampling = options.oversample;
    for (const int f : sweepTones())
        if (f < 0.5 * m.sampleRate)
            m.sweep.push_back ({ (double) f, sweepTone (options, m.sampleRate, f) });
    measureStaticCurve (options, m);
    // In the order of the release resistors.
    for (int setting = 0; setting < (int) ostrid::releaseTable.size(); ++setting)
        m.releases.push_back (measureRelease (options, m.sampleRate, setting));
    measureFrequencyResponse (options, m);
    for (double f : { 100.0, 1000.0 })
        m.harmonics.push_back (measureHarmonics (options, m.sampleRate, f));
    return m;
}

namespace
{
void drawTimeResponse (juce::Graphics& g, const Measurements& m)
{
    double deepest = 6.0;
    for (const auto& r : m.releases)
        for (const auto& p : r.gain)
            deepest = std::max (deepest, -p.second);
    // The bottom of the scale goes down to the next multiple of 6 dB: a deepest gain of -13.2
    // gives ceil (2.2) * 6 = 18, so -18.
    Chart time { { 810.0f, 66.0f, 780.0f, 560.0f }, "Gain over time, 1 kHz at -30, -6, -30 dBFS (output against input, each period)", "time (s)", "gain against the quiet level (dB)", 0.0, 8.0, -std::ceil (deepest / 6.0) * 6.0, 0.0, false, { 0, 1, 2, 3, 4, 5, 6, 7, 8 }, {} };
    for (double y = time.y0; y <= 0.0; y += 6.0)
        time.yTicks.push_back (y);
    time.drawFrame (g);
    // Precision follows size: 0.0005 prints as 0.50 ms, 0.0042 as 4.2 ms, 0.05 as 50 ms and 0.6 as
    // 0.60 s; infinity prints the text given for out of range.
    const auto seconds = [] (double s, const char* beyond) {
        if (! std::isfinite (s))
            return juce::String (beyond);
        if (s < 0.01)
            return juce::String (s * 1000.0, s < 0.001 ? 2 : 1) + " ms";
        return s < 0.1 ? juce::String (juce::roundToInt (s * 1000.0)) + " ms" : juce::String (s, 2) + " s";
    };
    Chart::LegendEntries legend;
    for (size_t i = 0; i < m.releases.size(); ++i)
    {
        const auto& r = m.releases[i];
        time.drawSeries (g, r.gain, seriesColour ((int) i), 2.0f);
        legend.push_back ({ "release " + r.name + ": attack " + seconds (r.attackSeconds, "> 1 s") + ", recovered in " + seconds (r.recoverySeconds, "> 6 s"),
                            seriesColour ((int) i) });
    }
    time.drawLegend (g, { { "attack: to 63 % of the step's reduction; recovered: 90 % of it gone", juce::Colour (0x00000000) } });
    time.drawLegendBox (g, legend);
}

/** The audio band, on the two frequency charts. */
const std::vector<double> audioBand { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };

void drawFrequencyResponse (juce::Graphics& g, const Measurements& m)
{
    double lo = 1.0e9, hi = -1.0e9;
    for (const auto& p : m.frequencyResponse)
    {
        // Limits snap to 3 dB with one step to spare: a lone point at -1.2 dB gives -6 to 3.
        lo = std::min (lo, std::floor (p.second / 3.0) * 3.0 - 3.0);
        hi = std::max (hi, std::ceil (p.second / 3.0) * 3.0 + 3.0);
    }
    // With no points the starting values are still crossed, and a plain range of 3 dB either way
    // is used.
    if (lo > hi)
        lo = -3.0, hi = 3.0;
    Chart response { { 10.0f, 636.0f, 780.0f, 554.0f }, "Frequency response at -40 dBFS (Analog off)", "frequency (Hz)", "gain (dB)", 20.0, 20000.0, lo, hi, true, audioBand, {} };
    for (double y = lo; y <= hi; y += 3.0)
        response.yTicks.push_back (y);
    response.drawFrame (g);
    response.drawSeries (g, m.frequencyResponse, seriesColour (0), 2.5f);
}

void drawHarmonics (juce::Graphics& g, const Measurements& m)
{
    Chart::LegendEntries legend;
    const Chart spectrum { { 810.0f, 636.0f, 780.0f, 554.0f }, "Spectrum of a -6 dBFS sine (Analog off)", "frequency (Hz)", "level (dBFS)", 20.0, 20000.0, -140.0, 0.0, true, audioBand, { -140, -120, -100, -80, -60, -40, -20, 0 } };
    spectrum.drawFrame (g);
    for (size_t i = 0; i < m.harmonics.size(); ++i)
    {
        const auto& h = m.harmonics[i];
        // The spectrum pale behind, each harmonic ringed with its number.
        spectrum.drawSeries (g, thinned (h.spectrum, 700), seriesColour ((int) i).withAlpha (0.45f), 1.0f);
        std::vector<std::pair<juce::String, std::pair<double, double>>> marks;
        for (size_t k = 0; k < h.harmonicsDb.size(); ++k)
            marks.push_back ({ juce::String ((int) k + 1), { h.frequency * (double) (k + 1), h.harmonicsDb[k] } });
        spectrum.drawMarkers (g, marks, seriesColour ((int) i).darker (0.3f));
        legend.push_back ({ juce::String (h.frequency, 0) + " Hz: THD " + juce::String (h.thdPercent, 3) + " %", seriesColour ((int) i) });
    }
    spectrum.drawLegend (g, legend);
    g.setFont (chartFont (13.0f));
    g.setColour (juce::Colour (0xff404040));
    const auto area = spectrum.plotArea();
    g.drawText (juce::String (measureFftLength) + "-point FFT, Hann window, " + juce::String (m.sampleRate / (double) measureFftLength, 2)
                    + " Hz per bin; rings: the harmonics, numbered",
                juce::Rectangle<float> (area.getX(), area.getBottom() + 24.0f, area.getWidth(), 18.0f).withY (area.getBottom() + 24.0f + 18.0f),
                juce::Justification::centred);
}

struct SweepSummary
{
    int above60 = 0;
    double worst = -300.0, median = -300.0;
};

SweepSummary sweepSummary (const Series& sweep)
{
    SweepSummary s;
    std::vector<double> levels;
    for (const auto& [f, dbc] : sweep)
    {
        levels.push_back (dbc);
        s.worst = std::max (s.worst, dbc);
        s.above60 += dbc > -60.0 ? 1 : 0;
    }
    if (! levels.empty())
    {
        std::sort (levels.begin(), levels.end());
        // With an even count this is the upper of the two middle values: entry 46 of 92, counting
        // from 0.
        s.median = levels[levels.size() / 2];
    }
    return s;
}

void drawSweep (juce::Graphics& g, const Measurements& m)
{
    const auto title = "Tone sweep at -6 dBFS (Analog off): the strongest inharmonic component below 20 kHz"
        + juce::String (m.oversampling > 1 ? ", oversampled " + juce::String (m.oversampling) + "x" : juce::String());
    const Chart chart { { 10.0f, 1200.0f, 1580.0f, 560.0f }, title, "tone (Hz)", "level against the tone (dBc)", 100.0, 20000.0, -160.0, 0.0, true, { 100, 200, 500, 1000, 2000, 5000, 10000, 20000 }, { -160, -140, -120, -100, -80, -60, -40, -20, 0 } };
    chart.drawFrame (g);
    chart.drawSeries (g, { { 100.0, -60.0 }, { 20000.0, -60.0 } }, seriesColour (4), 1.0f);
    chart.drawSeries (g, m.sweep, seriesColour (0), 2.5f);
    const auto summary = sweepSummary (m.sweep);
    chart.drawLegend (g, { { juce::String (summary.above60) + " of " + juce::String ((int) m.sweep.size()) + " tones above -60 dBc; worst " + juce::String (summary.worst, 1) + " dBc, median " + juce::String (summary.median, 1) + " dBc", seriesColour (0) }, { "-60 dBc", seriesColour (4) } });
}

/** The numbers behind the charts, for scripts. */
juce::var reportNumbers (const Measurements& m)
{
    // The raw DynamicObject pointers are reference-counted and belong to the juce::var they are
    // wrapped in, so none is deleted here.
    auto* root = new juce::DynamicObject();
    root->setProperty ("sampleRate", m.sampleRate);
    root->setProperty ("settings", m.settings);
    root->setProperty ("staticCurve", seriesToVar (m.staticCurve));
    juce::Array<juce::var> releases;
    for (const auto& r : m.releases)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("release", r.name);
        // JSON has no infinity, so a time not reached is written as an empty var, which becomes
        // null.
        o->setProperty ("attackSeconds", std::isfinite (r.attackSeconds) ? juce::var (r.attackSeconds) : juce::var());
        o->setProperty ("recoverySeconds", std::isfinite (r.recoverySeconds) ? juce::var (r.recoverySeconds) : juce::var());
        o->setProperty ("gainDb", seriesToVar (r.gain));
        releases.add (juce::var (o));
    }
    root->setProperty ("timeResponse", releases);
    root->setProperty ("frequencyResponse", seriesToVar (m.frequencyResponse));
    juce::Array<juce::var> harmonics;
    for (const auto& h : m.harmonics)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("frequency", h.frequency);
        o->setProperty ("thdPercent", h.thdPercent);
        juce::Array<juce::var> levels;
        for (double d : h.harmonicsDb)
            levels.add (d);
        o->setProperty ("harmonicsDb", levels);
        o->setProperty ("spectrum", seriesToVar (thinned (h.spectrum, 2000)));
        harmonics.add (juce::var (o));
    }
    root->setProperty ("harmonics", harmonics);
    root->setProperty ("fft", juce::String (measureFftLength) + "-point, Hann window");
    root->setProperty ("oversampling", m.oversampling);
    auto* sweep = new juce::DynamicObject();
    sweep->setProperty ("level", "-6 dBFS, Analog off");
    sweep->setProperty ("inharmonicDbc", seriesToVar (m.sweep));
    const auto summary = sweepSummary (m.sweep);
    sweep->setProperty ("tonesAboveMinus60Dbc", summary.above60);
    sweep->setProperty ("worstDbc", summary.worst);
    sweep->setProperty ("medianDbc", summary.median);
    root->setProperty ("toneSweep", juce::var (sweep));
    return juce::var (root);
}
} // namespace

bool writeReport (const Measurements& m, const juce::File& png)
{
    juce::Image image (juce::Image::RGB, 1600, 1770, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xfff6f6f4));
    g.setColour (juce::Colour (0xff202020));
    g.setFont (chartFont (22.0f, juce::Font::bold));
    g.drawText ("OSTRID measurement report, " + juce::String (m.sampleRate / 1000.0, 1) + " kHz"
                    + (m.oversampling > 1 ? ", oversampled " + juce::String (m.oversampling) + "x" : juce::String()),
                20, 8, 1560, 28,
                juce::Justification::centredLeft);
    g.setFont (chartFont (15.0f));
    g.drawText (m.settings, 20, 38, 1560, 20, juce::Justification::centredLeft);

    // Static curve.
    const Chart curve { { 10.0f, 66.0f, 780.0f, 560.0f }, "Static curve (1 kHz)", "input level (dBFS)", "output level (dBFS)", -60.0, 6.0, -60.0, 12.0, false, { -60, -48, -36, -24, -12, 0, 6 }, { -60, -48, -36, -24, -12, 0, 12 } };
    curve.drawFrame (g);
    // Unity runs on to 12 dB, past the input axis that ends at 6; drawSeries clips it to the plot.
    curve.drawSeries (g, { { -60.0, -60.0 }, { 12.0, 12.0 } }, seriesColour (4), 1.0f);
    curve.drawSeries (g, m.staticCurve, seriesColour (0), 2.5f);
    curve.drawLegend (g, { { "output", seriesColour (0) }, { "unity", seriesColour (4) } });

    drawTimeResponse (g, m);
    drawFrequencyResponse (g, m);
    drawHarmonics (g, m);
    drawSweep (g, m);

    // The numbers are written after the picture, so a failed picture leaves no new JSON, while a
    // failed JSON leaves the picture in place.
    if (! writePng (image, png))
        return false;
    return png.withFileExtension ("json").replaceWithText (juce::JSON::toString (reportNumbers (m)) + "\n");
}

int measure (const Options& options, std::ostream& out, std::ostream& err)
{
    const auto png = juce::File::getCurrentWorkingDirectory().getChildFile (options.measurePath);
    // Checked first, so a mistyped folder fails at once and not after the whole measurement.
    if (! png.getParentDirectory().isDirectory())
    {
        err << "ostrid-render: cannot write '" << options.measurePath << "': its folder does not exist\n";
        return exitRuntime;
    }
    const auto m = measureUnit (options);
    if (! writeReport (m, png))
    {
        err << "ostrid-render: cannot write '" << options.measurePath << "'\n";
        return exitRuntime;
    }
    out << "report: " << png.getFullPathName() << "\n"
        << "numbers: " << png.withFileExtension ("json").getFullPathName() << "\n";
    return exitOk;
}
} // namespace render
