#include "KEMTarnCompression.h"
#include "LaneFilters.h"
#include "TarnCircuit.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace
{
constexpr double inputScale = 0.01165;              // circuit volts per unit of sample x level
constexpr double lowestGain = 1.7671232876712328;   // 1 + 2800/3650
constexpr double searchTopGain = 63.22222222222222; // 1 + 2800/45
constexpr double searchTolerance = 5.0e-6;
using tarn::searchLimit;
using tarn::detectorClip;
constexpr double quietReleaseDrive = -1.3636363636;

// Table index for a control-voltage product; NaN or a stray positive voltage
// must never read outside the table.
inline int tableIndex (double product) noexcept
{
    if (product >= (double) tarn::lastTableIndex)
        return tarn::lastTableIndex;
    return product > 0.0 ? (int) product : 0;
}

// Picks a or b without a branch: the bisection's comparisons are data-dependent
// and would mispredict about half the time. Bit-exact for every value.
inline double select (bool takeA, double a, double b) noexcept
{
    std::uint64_t ua, ub;
    std::memcpy (&ua, &a, sizeof (ua));
    std::memcpy (&ub, &b, sizeof (ub));
    const std::uint64_t mask = (std::uint64_t) 0 - (std::uint64_t) takeA;
    const std::uint64_t r = (ua & mask) | (ub & ~mask);
    double result;
    std::memcpy (&result, &r, sizeof (result));
    return result;
}

inline float runFilter (ReadableIIRFilter& filter, bool inUse, float x) noexcept
{
    return inUse ? filter.processSingleSampleInline (x) : x;
}
} // namespace

const KEMTarnCompression::JfetTables& KEMTarnCompression::JfetTables::shared()
{
    // Built on first use, by the first compressor's constructor (never on the audio thread); C++
    // guarantees one construction even when two instances are created at once.
    static const auto tables = [] {
        auto t = std::make_unique<JfetTables>();
        for (int i = 0; i < tarn::tableSize; ++i)
        {
            const double v = ((double) i * -tarn::controlRange) * (1.0 / tarn::tableSize);
            t->resistance[i] = (float) jfetResistance (v);
            t->gain[i] = (float) (tarn::gainStageFeedback / (double) t->resistance[i] + 1.0);
        }

        t->gainFalls = true;
        for (int i = 1; i < tarn::tableSize; ++i)
            t->gainFalls = t->gainFalls && t->gain[i] <= t->gain[i - 1];

        for (int i = 0; i < tarn::cellsPerRound; ++i)
            t->coarseGains[i] = t->gain[i * tarn::coarseStride];
        for (int i = 0; i < tarn::tableSize / tarn::fineStride; ++i)
            t->strideGains[i] = t->gain[i * tarn::fineStride];
        return t;
    }();
    return *tables;
}

KEMTarnCompression::KEMTarnCompression()
{
    sampleRate = 44100.0;
    numChannels = 1;
    useWideVectors = lanes::wideVectorsAvailable();
}

KEMTarnCompression::~KEMTarnCompression()
{
    channels.clear (true);
}

void KEMTarnCompression::prepare (double newSampleRate, int newNumChannels)
{
    KEMEffect::prepare (newSampleRate, juce::jmax (0, newNumChannels));
    meterDriveCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.004));

    while (channels.size() > 0)
        channels.removeLast();
    channels.clear (true);

    sidechainShelfInUse = designableAt (16000.0, sampleRate);
    deEssLowShelfInUse = designableAt (80.0, sampleRate);
    deEssPeakInUse = designableAt (14000.0, sampleRate);
    detectorLowPassInUse = designableAt (900.0, sampleRate);

    channels.ensureStorageAllocated (numChannels);
    for (int i = 0; i < numChannels; ++i)
    {
        auto* ch = new CompressorChannel();
        prepareChannel (*ch, sampleRate);
        channels.add (ch);
    }

    updateDetectorAmplifier();
}

void KEMTarnCompression::prepareChannel (CompressorChannel& ch, double sr)
{
    using Coeffs = juce::IIRCoefficients;
    const auto gainFactor = [] (double dB) { return (float) std::pow (10.0, dB * 0.05); };

    if (sidechainShelfInUse)
        ch.sidechainShelf.setCoefficients (Coeffs::makeHighShelf (sr, 16000.0, 0.5, gainFactor (-0.5)));
    if (deEssLowShelfInUse)
        ch.deEssLowShelf.setCoefficients (Coeffs::makeLowShelf (sr, 80.0, 0.5, gainFactor (2.5)));
    if (deEssPeakInUse)
        ch.deEssPeak.setCoefficients (Coeffs::makePeakFilter (sr, 14000.0, 0.18, gainFactor (6.0)));
    if (detectorLowPassInUse)
        ch.detectorLowPass.setCoefficients (Coeffs::makeLowPass (sr, 900.0));

    ch.gainStage.setSampleRate (sr);
    ch.gainStage.setFeedbackResistance (tarn::gainStageFeedback);

    ch.detectorAmplifier.setSampleRate (sr);
    ch.detectorAmplifier.setFeedbackResistance (101000.0);
    ch.detectorAmplifier.setGroundResistance (200.0);

    ch.outputStage.setSampleRate (sr);
    ch.outputStage.setFeedbackResistance (20000.0);
    ch.outputStage.setGroundResistance (1000.0);

    ch.meterCoefficient = 1.0 - std::exp (-1.0 / (sr * 0.1));

    ch.attackSection.setSampleRate (sr);
    ch.holdSection.setSampleRate (sr);
    ch.releaseSenseSection.setSampleRate (sr);

    ch.attackCoefficient = ch.attackSection.coefficientFor (attackResistance);

    ch.releaseTransistor.emitterSupply = 0.0;
    ch.releaseTransistor.emitterResistance = tarn::releaseEmitterResistance;
    ch.releaseTransistor.leakResistance = 3.0e7;
    ch.releaseTransistor.stale = true;
}

void KEMTarnCompression::setAttackResistance (double ohms)
{
    if (ohms == attackResistance)
        return;

    attackResistance = ohms;

    for (auto* ch : channels)
        ch->attackCoefficient = ch->attackSection.coefficientFor (ohms);
}

void KEMTarnCompression::updateCeilingNetwork()
{
    static constexpr double audioString[10] = { 8.2, 6.8, 5.1, 4.3, 3.3, 2.7, 2.2, 1.6, 1.3, 1.1 };
    static constexpr double detectorString[10] = { 1e9, 47.0, 16.0, 9.1, 5.6, 3.9, 2.7, 1.8, 1.5, 1.2 };

    const int p = ceilingIndex;
    double sa = 0.0, sd = 0.0;

    if (p >= 0 && p < 20 && p % 2 == 0)
    {
        for (int k = p / 2; k < 10; ++k)
        {
            sa += audioString[k];
            sd += detectorString[k];
        }
    }

    audioNetworkGain = 3.9 / (sa + 3.9);

    if (p == 0)
    {
        detectorNetworkGain = 0.0;
    }
    else if (! limitMode)
    {
        detectorNetworkGain = 3.9 / (sd + 3.9);
    }
    else if (sd > 1.0e-5)
    {
        const double sp = 1.0 / (1.0 / sd + 1.0 / 82.0);
        detectorNetworkGain = 3.9 / (sp + 3.9);
    }
    else
    {
        detectorNetworkGain = 1.0;
    }
}

void KEMTarnCompression::updateDetectorAmplifier()
{
    const double ground = limitMode ? 400.0 : 200.0;

    for (auto* ch : channels)
        ch->detectorAmplifier.setGroundResistance (ground);
}

double KEMTarnCompression::solveDetector (double mag, double loopGain, double cst, double dst) const noexcept
{
    // Bisection for the gain stage's output amplitude v with
    // v = mag * gain(control voltage that v itself causes). The search is one
    // long chain of dependent steps, so each round also evaluates both possible
    // next midpoints: two steps cost about one step's latency. The midpoints,
    // the decisions and the stopping rule are exactly those of one step at a
    // time, so the result is identical.
    const auto trial = [&] (double mid, double& y) noexcept {
        y = mid * loopGain;
        if (y > detectorClip)
            y = detectorClip;
        const double vt = cst - dst * y;
        return (double) jfetGainTable[tableIndex (vt * tableIndexScale)] * mag < mid;
    };

    double lo = mag * lowestGain;
    double hi = mag * searchTopGain;
    int iterations = 0;

    for (;;)
    {
        const double mid = (hi + lo) * 0.5;
        const double midIfBelow = (mid + lo) * 0.5; // next midpoint when hi becomes mid
        const double midIfAbove = (hi + mid) * 0.5; // next midpoint when lo becomes mid

        double y = 0.0, yBelow = 0.0, yAbove = 0.0;
        const bool lower = trial (mid, y);
        const bool lowerBelow = trial (midIfBelow, yBelow);
        const bool lowerAbove = trial (midIfAbove, yAbove);

        hi = select (lower, mid, hi);
        lo = select (lower, lo, mid);
        if (++iterations >= searchLimit || ! (hi - lo > searchTolerance))
            return y;

        const double mid2 = select (lower, midIfBelow, midIfAbove);
        const double y2 = select (lower, yBelow, yAbove);
        const bool lower2 = lower ? lowerBelow : lowerAbove;

        hi = select (lower2, mid2, hi);
        lo = select (lower2, lo, mid2);
        if (++iterations >= searchLimit || ! (hi - lo > searchTolerance))
            return y2;
    }
}

void KEMTarnCompression::solveDetectorPair (const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) const noexcept
{
    if (! predictDetectorPair (a, b, ya, yb))
        searchDetectorPair (a, b, ya, yb);
}

void KEMTarnCompression::searchDetectorPair (const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) const noexcept
{
#if defined(__SSE2__)
    // solveDetector for two channels in the two lanes of SSE2 registers: the
    // same operations in the same order on each lane, so each lane's result is
    // bit for bit the scalar one. A lane that has stopped keeps its result and
    // merely idles until the other lane stops too.
    const auto blend = [] (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept {
        return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, ifClear));
    };

    const __m128d half = _mm_set1_pd (0.5);
    const __m128d clip = _mm_set1_pd (detectorClip);
    const __m128d zero = _mm_setzero_pd();
    const __m128d lastIndex = _mm_set1_pd ((double) tarn::lastTableIndex);
    const __m128d scale = _mm_set1_pd (tableIndexScale);
    const __m128d tolerance = _mm_set1_pd (searchTolerance);
    const __m128d signMask = _mm_set1_pd (-0.0);

    const __m128d mag = _mm_andnot_pd (signMask, _mm_set_pd (b.w, a.w));
    const __m128d loopGain = _mm_set_pd (b.loopGain, a.loopGain);
    const __m128d cst = _mm_set_pd (b.cst, a.cst);
    const __m128d dst = _mm_set_pd (b.dst, a.dst);

    const auto trial = [&] (__m128d mid, __m128d& y) noexcept {
        // min (clip, y) keeps a NaN, as the scalar "if (y > clip)" does.
        y = _mm_min_pd (clip, _mm_mul_pd (mid, loopGain));
        const __m128d vt = _mm_sub_pd (cst, _mm_mul_pd (dst, y));
        // max (x, 0) turns a NaN into 0, as tableIndex does.
        const __m128d product = _mm_min_pd (_mm_max_pd (_mm_mul_pd (vt, scale), zero), lastIndex);
        const __m128i idx = _mm_cvttpd_epi32 (product);
        const int i0 = _mm_cvtsi128_si32 (idx);
        const int i1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (idx, 1));
        const __m128d gains = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (jfetGainTable + i0), _mm_load_ss (jfetGainTable + i1)));
        return _mm_cmplt_pd (_mm_mul_pd (gains, mag), mid);
    };

    __m128d lo = _mm_mul_pd (mag, _mm_set1_pd (lowestGain));
    __m128d hi = _mm_mul_pd (mag, _mm_set1_pd (searchTopGain));
    __m128d result = zero;
    __m128d done = zero;
    int iterations = 0;

    const auto finish = [&] (__m128d y) noexcept {
        const __m128d stop = iterations >= searchLimit ? _mm_castsi128_pd (_mm_set1_epi32 (-1))
                                                       : _mm_cmpngt_pd (_mm_sub_pd (hi, lo), tolerance);
        result = blend (_mm_andnot_pd (done, stop), y, result);
        done = _mm_or_pd (done, stop);
        return _mm_movemask_pd (done) == 3;
    };

    for (;;)
    {
        const __m128d mid = _mm_mul_pd (_mm_add_pd (hi, lo), half);
        const __m128d midIfBelow = _mm_mul_pd (_mm_add_pd (mid, lo), half);
        const __m128d midIfAbove = _mm_mul_pd (_mm_add_pd (hi, mid), half);

        __m128d y, yBelow, yAbove;
        const __m128d lower = trial (mid, y);
        const __m128d lowerBelow = trial (midIfBelow, yBelow);
        const __m128d lowerAbove = trial (midIfAbove, yAbove);

        hi = blend (lower, mid, hi);
        lo = blend (lower, lo, mid);
        ++iterations;
        if (finish (y))
            break;

        const __m128d mid2 = blend (lower, midIfBelow, midIfAbove);
        const __m128d y2 = blend (lower, yBelow, yAbove);
        const __m128d lower2 = blend (lower, lowerBelow, lowerAbove);

        hi = blend (lower2, mid2, hi);
        lo = blend (lower2, lo, mid2);
        ++iterations;
        if (finish (y2))
            break;
    }

    ya = _mm_cvtsd_f64 (result);
    yb = _mm_cvtsd_f64 (_mm_unpackhi_pd (result, result));
#else
    ya = solveDetector (std::abs (a.w), a.loopGain, a.cst, a.dst);
    yb = solveDetector (std::abs (b.w), b.loopGain, b.cst, b.dst);
#endif
}

#if defined(__SSE2__)
namespace
{
namespace plainVectors
{
using namespace lanes;
 #define VECTOR_WIDE 0
 #define VECTOR_TARGET
 #include "CompressorLanes.inl"
 #undef VECTOR_TARGET
 #undef VECTOR_WIDE
} // namespace plainVectors

 #if OSTRID_WIDE_VECTORS
namespace wideVectors
{
using namespace lanes;
  #define VECTOR_WIDE   1
  #define VECTOR_TARGET __attribute__ ((target ("avx2,popcnt")))
  #include "CompressorLanes.inl"
  #undef VECTOR_TARGET
  #undef VECTOR_WIDE
} // namespace wideVectors
 #endif
} // namespace
#endif

bool KEMTarnCompression::predictDetectorPair (const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) const noexcept
{
#if defined(__SSE2__)
 #if OSTRID_WIDE_VECTORS
    if (useWideVectors)
        return wideVectors::predictPair (*this, a, b, ya, yb);
 #endif
    return plainVectors::predictPair (*this, a, b, ya, yb);
#else
    juce::ignoreUnused (a, b, ya, yb);
    return false;
#endif
}

double KEMTarnCompression::takeLargestGainReduction() noexcept
{
    // At rest the control voltage is zero: the first table entry is the gain element's full gain.
    const double restGain = tarn::gainStageFeedback / (double) jfetResistanceTable[0] + 1.0;
    double lowest = std::numeric_limits<double>::infinity();
    for (auto* ch : channels)
    {
        lowest = std::min (lowest, ch->lowestGain);
        ch->lowestGain = std::numeric_limits<double>::infinity();
    }
    return lowest < restGain ? 20.0 * std::log10 (restGain / lowest) : 0.0;
}

double KEMTarnCompression::getGainReduction() const
{
    const int n = channels.size();
    if (n == 0)
        return 0.0;

    double sum = 0.0;
    for (auto* ch : channels)
        sum += ch->meterValue / n;
    return sum;
}

KEMTarnCompression::DetectorInput KEMTarnCompression::detectorFrontEnd (CompressorChannel& ch, double x, double mean) noexcept
{
    const double lvl = level;
    const double link = stereoLink;
    float s = (float) (((1.0 - link) * x + link * mean) * lvl * inputScale);

    if (deEss)
    {
        s = runFilter (ch.deEssLowShelf, deEssLowShelfInUse, s);
        s = runFilter (ch.deEssPeak, deEssPeakInUse, s);
    }
    else
    {
        s = runFilter (ch.sidechainShelf, sidechainShelfInUse, s);
    }

    double w = (double) s;

    if (limitMode)
    {
        const double ig = inputGain, dng = detectorNetworkGain;
        if (ig * dng > 0.0)
        {
            const double threshold = 2.5 / (dng * ch.detectorAmplifier.gain * ig * searchTopGain);
            if (std::abs (w) > threshold)
            {
                const double t = w < 0.0 ? -threshold : threshold;
                w = (w - t) * 2.0 + t;
            }
        }
    }

    // Snapshot of the attack section for the search.
    DetectorInput in;
    in.w = w;
    in.attackCoefficient = ch.attackCoefficient;
    in.loopGain = detectorNetworkGain * inputGain * ch.detectorAmplifier.gain;
    in.cst = (1.0 - in.attackCoefficient) * (ch.attackSection.voltage * 0.5);
    in.dst = (in.attackCoefficient + 1.0) * 0.5;
    return in;
}

double KEMTarnCompression::backEnd (CompressorChannel& ch, const DetectorInput& in, double y, double x) noexcept
{
    const double attackV = ch.attackSection.voltage;
    const double holdV = ch.holdSection.voltage;
    const double senseV = ch.releaseSenseSection.voltage;
    const double kA = in.attackCoefficient;

    // Program-dependent release, from the transistor state of the last sample.
    auto& tr = ch.releaseTransistor;
    const double current = tr.collectorCurrent();
    const double collectorV = tr.collectorVoltage();
    const double baseRef = tr.baseReference();

    const double divisor = current < -1.0e-6 ? current : -1.0e-6;
    const double holdR = ((collectorV - baseRef) / divisor + releaseResistance + tarn::releaseEmitterResistance) * tarn::holdNetworkScale;
    const double kH = ch.holdSection.coefficientFor (holdR);

    const double decayed = (1.0 - kH) * holdV - (holdV - attackV) * kA;
    const double peak = -y > decayed ? decayed : -y;
    const double newAttackV = (1.0 - kA) * attackV + kA * peak;

    const double control = (newAttackV + peak) * 0.5;
    ch.gainStage.setGroundResistance ((double) jfetResistanceTable[tableIndex (-(std::abs (control) * tableIndexScale))]);
    ch.lowestGain = std::min (ch.lowestGain, ch.gainStage.gain);

    const double u = ch.gainStage.processSample (in.w);

    double fb = u * detectorNetworkGain * inputGain * ch.detectorAmplifier.gain;
    if (fb > detectorClip)
        fb = detectorClip;
    if (fb < -detectorClip)
        fb = -detectorClip;

    const float d = runFilter (ch.detectorLowPass, detectorLowPassInUse, (float) fb);

    const bool loud = (double) std::abs (d) * 0.5 > tarn::loudDetectorLevel;
    const double drive = loud ? 0.0 : quietReleaseDrive;
    const double kS = ch.releaseSenseSection.coefficientFor (loud ? 1000.0 : 2000.0);
    const double newSenseV = (1.0 - kS) * senseV + kS * (drive + tarn::senseSupply);
    const double base = newSenseV - tarn::senseSupply > drive ? newSenseV - tarn::senseSupply : drive;

    tr.setCapacitorVoltage (holdV);
    tr.setBaseVoltage (base);
    tr.setCollectorResistance (releaseResistance);

    meterDrive = (1.0 - meterDriveCoefficient) * meterDrive + std::abs (fb) * meterDriveCoefficient;
    const double m = meterDrive;
    const double kM = ch.meterCoefficient;
    using namespace tarn;
    ch.meterValue = (m * meterSquare * m + m * meterLinear + m * meterCube * m * m) * meterScale * kM + (1.0 - kM) * ch.meterValue;

    ch.holdSection.voltage = peak;
    ch.attackSection.voltage = newAttackV;
    ch.releaseSenseSection.voltage = newSenseV;

    const double a = x * level * inputScale;
    const double ua = ch.gainStage.processSample (a);
    const double uo = ch.outputStage.processSample (ua * audioNetworkGain * outputGain);

    const double wet = mix;
    return x * (1.0 - wet) + uo * inverseLevel * wet;
}

void KEMTarnCompression::process (float* const* channelData, int numSamples)
{
    const int n = juce::jmin (numChannels, channels.size());
    if (numSamples < 1 || n < 1)
        return;

#if defined(__SSE2__)
    if (n <= 2)
    {
 #if OSTRID_WIDE_VECTORS
        if (useWideVectors)
            return n == 2 ? wideVectors::processLanes<true> (*this, channelData[0], channelData[1], numSamples)
                          : wideVectors::processLanes<false> (*this, channelData[0], channelData[0], numSamples);
 #endif
        return n == 2 ? plainVectors::processLanes<true> (*this, channelData[0], channelData[1], numSamples)
                      : plainVectors::processLanes<false> (*this, channelData[0], channelData[0], numSamples);
    }
#endif

    for (int i = 0; i < numSamples; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < n; ++c)
            sum += (double) channelData[c][i];
        const double mean = sum / n;

        // Channels go through the search in pairs: their searches are
        // independent, and running two at once hides most of the latency of
        // each. Everything that couples channels (the shared meter drive)
        // stays in channel order.
        for (int j = 0; j < n; j += 2)
        {
            auto& first = *channels.getUnchecked (j);
            const double x0 = (double) channelData[j][i];
            const auto in0 = detectorFrontEnd (first, x0, mean);

            if (j + 1 < n)
            {
                auto& second = *channels.getUnchecked (j + 1);
                const double x1 = (double) channelData[j + 1][i];
                const auto in1 = detectorFrontEnd (second, x1, mean);

                double y0 = 0.0, y1 = 0.0;
                solveDetectorPair (in0, in1, y0, y1);

                channelData[j][i] = (float) backEnd (first, in0, y0, x0);
                channelData[j + 1][i] = (float) backEnd (second, in1, y1, x1);
            }
            else
            {
                const double y0 = solveDetector (std::abs (in0.w), in0.loopGain, in0.cst, in0.dst);
                channelData[j][i] = (float) backEnd (first, in0, y0, x0);
            }
        }
    }
}
