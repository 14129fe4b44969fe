#include "KEMTarnCompression.h"
#include "LaneFilters.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <immintrin.h>
 #if defined(__GNUC__) && defined(__x86_64__)
  #define OSTRID_WIDE_VECTORS 1 // AVX2 code beside the baseline, chosen at run time
 #endif
#endif

namespace
{
constexpr double inputScale = 0.01165;           // circuit volts per unit of sample x level
constexpr double lowestGain = 1.7671232876712328; // 1 + 2800/3650
constexpr double searchTopGain = 63.22222222222222; // 1 + 2800/45
constexpr double searchTolerance = 5.0e-6;
constexpr int searchLimit = 20;
constexpr double detectorClip = 15.0;
constexpr double quietReleaseDrive = -1.3636363636;

// Table index for a control-voltage product; NaN or a stray positive voltage
// must never read outside the table.
inline int tableIndex (double product) noexcept
{
    if (product >= 32767.0)
        return 32767;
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

KEMTarnCompression::KEMTarnCompression()
{
    sampleRate = 44100.0;
    numChannels = 1;

    for (int i = 0; i < tableSize; ++i)
    {
        const double v = ((double) i * -15.0) * 0.000030517578125;
        jfetResistanceTable[i] = (float) jfetResistance (v);
        jfetGainTable[i] = (float) (2800.0 / (double) jfetResistanceTable[i] + 1.0);
    }

    tableIndexScale = -32768.0 / 15.0;

#if OSTRID_WIDE_VECTORS
    useWideVectors = __builtin_cpu_supports ("avx2") != 0;
#endif

    gainTableFalls = true;
    for (int i = 1; i < tableSize; ++i)
        gainTableFalls = gainTableFalls && jfetGainTable[i] <= jfetGainTable[i - 1];

    for (int i = 0; i < 32; ++i)
        coarseGains[i] = jfetGainTable[i * 1024];
    for (int i = 0; i < 1024; ++i)
        strideGains[i] = jfetGainTable[i * 32];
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
    ch.gainStage.setFeedbackResistance (2800.0);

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
    ch.releaseTransistor.emitterResistance = 47000.0;
    ch.releaseTransistor.leakResistance = 3.0e7;
    ch.releaseTransistor.stale = true;
}

void KEMTarnCompression::setAttackResistance (double ohms)
{
    if (ohms == attackResistance.load())
        return;

    attackResistance = ohms;

    // Parameter changes may come from more than one thread at once: compute
    // the coefficient without the section's cache.
    for (auto* ch : channels)
        ch->attackCoefficient = ch->attackSection.coefficientWithoutCache (ohms);
}

void KEMTarnCompression::updateCeilingNetwork()
{
    static constexpr double audioString[10]    = { 8.2, 6.8, 5.1, 4.3, 3.3, 2.7, 2.2, 1.6, 1.3, 1.1 };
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
    const auto trial = [&] (double mid, double& y) noexcept
    {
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
    const auto blend = [] (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, ifClear));
    };

    const __m128d half = _mm_set1_pd (0.5);
    const __m128d clip = _mm_set1_pd (detectorClip);
    const __m128d zero = _mm_setzero_pd();
    const __m128d lastIndex = _mm_set1_pd (32767.0);
    const __m128d scale = _mm_set1_pd (tableIndexScale);
    const __m128d tolerance = _mm_set1_pd (searchTolerance);
    const __m128d signMask = _mm_set1_pd (-0.0);

    const __m128d mag = _mm_andnot_pd (signMask, _mm_set_pd (b.w, a.w));
    const __m128d loopGain = _mm_set_pd (b.loopGain, a.loopGain);
    const __m128d cst = _mm_set_pd (b.cst, a.cst);
    const __m128d dst = _mm_set_pd (b.dst, a.dst);

    const auto trial = [&] (__m128d mid, __m128d& y) noexcept
    {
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

    const auto finish = [&] (__m128d y) noexcept
    {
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
 #define PREDICTION_WIDE 0
 #define PREDICTION_TARGET
 #include "FeedbackPrediction.inl"
 #undef PREDICTION_TARGET
 #undef PREDICTION_WIDE
} // namespace plainVectors

 #if OSTRID_WIDE_VECTORS
namespace wideVectors
{
  #define PREDICTION_WIDE 1
  #define PREDICTION_TARGET __attribute__ ((target ("avx2")))
  #include "FeedbackPrediction.inl"
  #undef PREDICTION_TARGET
  #undef PREDICTION_WIDE
} // namespace wideVectors
 #endif
} // namespace
#endif

#if defined(__SSE2__)
bool KEMTarnCompression::predictLanes (__m128d w, __m128d loopGain, __m128d cst, __m128d dst, __m128d& y) const noexcept
{
 #if OSTRID_WIDE_VECTORS
    if (useWideVectors)
        return wideVectors::predictLanes (*this, w, loopGain, cst, dst, y);
 #endif
    return plainVectors::predictLanes (*this, w, loopGain, cst, dst, y);
}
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

double KEMTarnCompression::getGainReduction() const
{
    const int n = channels.size();
    if (n == 0)
        return 0.0;

    double sum = 0.0;
    for (auto* ch : channels)
        sum += ch->meterValue.load() / n;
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
            const double threshold = 2.5 / (dng * ch.detectorAmplifier.gain.load() * ig * searchTopGain);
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
    in.loopGain = detectorNetworkGain.load() * inputGain.load() * ch.detectorAmplifier.gain.load();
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
    const double holdR = ((collectorV - baseRef) / divisor + releaseResistance.load() + 47000.0) * 1.8;
    const double kH = ch.holdSection.coefficientFor (holdR);

    const double decayed = (1.0 - kH) * holdV - (holdV - attackV) * kA;
    const double peak = -y > decayed ? decayed : -y;
    const double newAttackV = (1.0 - kA) * attackV + kA * peak;

    const double control = (newAttackV + peak) * 0.5;
    ch.gainStage.setGroundResistance ((double) jfetResistanceTable[tableIndex (-(std::abs (control) * tableIndexScale))]);

    const double u = ch.gainStage.processSample (in.w);

    double fb = u * detectorNetworkGain.load() * inputGain.load() * ch.detectorAmplifier.gain.load();
    if (fb > detectorClip)
        fb = detectorClip;
    if (fb < -detectorClip)
        fb = -detectorClip;

    const float d = runFilter (ch.detectorLowPass, detectorLowPassInUse, (float) fb);

    const bool loud = (double) std::abs (d) * 0.5 > 1.8;
    const double drive = loud ? 0.0 : quietReleaseDrive;
    const double kS = ch.releaseSenseSection.coefficientFor (loud ? 1000.0 : 2000.0);
    const double newSenseV = (1.0 - kS) * senseV + kS * (drive + 15.0);
    const double base = newSenseV - 15.0 > drive ? newSenseV - 15.0 : drive;

    tr.setCapacitorVoltage (holdV);
    tr.setBaseVoltage (base);
    tr.setCollectorResistance (releaseResistance);

    meterDrive = (1.0 - meterDriveCoefficient) * meterDrive + std::abs (fb) * meterDriveCoefficient;
    const double m = meterDrive;
    const double kM = ch.meterCoefficient;
    ch.meterValue = (m * 0.125 * m + m * 0.8 + m * 0.25 * m * m) * 0.64 * kM + (1.0 - kM) * ch.meterValue.load();

    ch.holdSection.voltage = peak;
    ch.attackSection.voltage = newAttackV;
    ch.releaseSenseSection.voltage = newSenseV;

    const double a = x * level.load() * inputScale;
    const double ua = ch.gainStage.processSample (a);
    const double uo = ch.outputStage.processSample (ua * audioNetworkGain.load() * outputGain.load());

    const double wet = mix;
    return x * (1.0 - wet) + uo * inverseLevel.load() * wet;
}

#if defined(__SSE2__)
namespace
{
using namespace lanes;

forcedinline __m128d negated (__m128d v) noexcept { return _mm_xor_pd (v, _mm_set1_pd (-0.0)); }

/** Two channels' copies of one op-amp stage: OpAmpStage::processSample on each. */
struct OpAmpLanes
{
    __m128d gain, lastInput, lastOutput, maxStep, rail;

    OpAmpLanes (const OpAmpStage& a, const OpAmpStage& b) noexcept
        : gain (pairOf (a.gain.load(), b.gain.load())),
          lastInput (pairOf (a.lastInput, b.lastInput)),
          lastOutput (pairOf (a.lastOutput, b.lastOutput)),
          maxStep (pairOf (a.maxStep, b.maxStep)),
          rail (pairOf (a.rail, b.rail))
    {
    }

    forcedinline __m128d process (__m128d x) noexcept
    {
        lastInput = x;
        __m128d step = _mm_sub_pd (_mm_mul_pd (x, gain), lastOutput);
        step = choose (_mm_cmpgt_pd (step, maxStep), maxStep, step);
        const __m128d lowest = negated (maxStep);
        step = choose (_mm_cmpngt_pd (step, lowest), lowest, step);

        __m128d y = _mm_add_pd (lastOutput, step);
        const __m128d lowestRail = negated (rail);
        y = choose (_mm_cmpngt_pd (y, lowestRail), lowestRail, y);
        y = choose (_mm_cmpngt_pd (rail, y), rail, y);
        lastOutput = y;
        return y;
    }

    void storeTo (OpAmpStage& a, OpAmpStage* b) const noexcept
    {
        a.lastInput = firstOf (lastInput);
        a.lastOutput = firstOf (lastOutput);
        if (b != nullptr)
        {
            b->lastInput = secondOf (lastInput);
            b->lastOutput = secondOf (lastOutput);
        }
    }
};
} // namespace

template <bool stereo>
void KEMTarnCompression::processLanes (float* first, float* second, int numSamples) noexcept
{
    // Lane 0 is the first channel, lane 1 the second; a single channel runs in
    // both and only lane 0 is kept. Each lane performs exactly the operations
    // of detectorFrontEnd and backEnd, in their order.
    using namespace lanes;

    auto& c0 = *channels.getUnchecked (0);
    auto& c1 = stereo ? *channels.getUnchecked (1) : c0;
    CompressorChannel* const secondChannel = stereo ? &c1 : nullptr;
    float* const secondData = stereo ? second : first;

    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d half = _mm_set1_pd (0.5);
    const __m128d signMask = _mm_set1_pd (-0.0);
    const __m128d clip = _mm_set1_pd (detectorClip);
    const __m128d lowClip = _mm_set1_pd (-detectorClip);

    BiquadLanes sidechainShelf (c0.sidechainShelf, c1.sidechainShelf);
    BiquadLanes deEssLowShelf (c0.deEssLowShelf, c1.deEssLowShelf);
    BiquadLanes deEssPeak (c0.deEssPeak, c1.deEssPeak);
    BiquadLanes detectorLowPass (c0.detectorLowPass, c1.detectorLowPass);
    OpAmpLanes gainStage (c0.gainStage, c1.gainStage);
    OpAmpLanes outputStage (c0.outputStage, c1.outputStage);
    __m128d groundResistance = pairOf (c0.gainStage.groundResistance.load(), c1.gainStage.groundResistance.load());
    const __m128d gainFeedback = pairOf (c0.gainStage.feedbackResistance.load(), c1.gainStage.feedbackResistance.load());

    __m128d attackV = pairOf (c0.attackSection.voltage, c1.attackSection.voltage);
    __m128d holdV = pairOf (c0.holdSection.voltage, c1.holdSection.voltage);
    __m128d senseV = pairOf (c0.releaseSenseSection.voltage, c1.releaseSenseSection.voltage);
    __m128d meterValue = pairOf (c0.meterValue.load(), c1.meterValue.load());
    const __m128d meterCoefficient = pairOf (c0.meterCoefficient, c1.meterCoefficient);

    // The release transistor; its saturation is worked out afresh each
    // sample, as the setters of the last one left it stale.
    const auto& t0 = c0.releaseTransistor;
    const auto& t1 = c1.releaseTransistor;
    __m128d capacitorV = pairOf (t0.capacitorVoltage, t1.capacitorVoltage);
    __m128d baseV = pairOf (t0.baseVoltage, t1.baseVoltage);
    __m128d collectorR = pairOf (t0.collectorResistance, t1.collectorResistance);
    const __m128d emitterSupply = pairOf (t0.emitterSupply, t1.emitterSupply);
    const __m128d emitterR = pairOf (t0.emitterResistance, t1.emitterResistance);
    const __m128d leakR = pairOf (t0.leakResistance, t1.leakResistance);
    const __m128d alpha = pairOf (t0.alpha, t1.alpha);
    const __m128d baseDrop = pairOf (t0.baseEmitterDrop, t1.baseEmitterDrop);

    const __m128d scale = _mm_set1_pd (tableIndexScale);

    for (int i = 0; i < numSamples; ++i)
    {
        const double x0 = (double) first[i];
        const double x1 = (double) secondData[i];
        const double mean = stereo ? ((0.0 + x0) + x1) / 2 : (0.0 + x0) / 1;
        const __m128d x = pairOf (x0, x1);

        // Detector front end.
        const double lvl = level, link = stereoLink;
        const __m128d linked = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (1.0 - link), x), _mm_set1_pd (link * mean));
        __m128 s = _mm_cvtpd_ps (_mm_mul_pd (_mm_mul_pd (linked, _mm_set1_pd (lvl)), _mm_set1_pd (inputScale)));

        if (deEss)
        {
            if (deEssLowShelfInUse)
                s = deEssLowShelf.process (s);
            if (deEssPeakInUse)
                s = deEssPeak.process (s);
        }
        else if (sidechainShelfInUse)
        {
            s = sidechainShelf.process (s);
        }

        __m128d w = _mm_cvtps_pd (s);

        const double ig = inputGain, dng = detectorNetworkGain;
        const __m128d amplifierGain = pairOf (c0.detectorAmplifier.gain.load(), c1.detectorAmplifier.gain.load());

        if (limitMode && ig * dng > 0.0)
        {
            const __m128d threshold = _mm_div_pd (_mm_set1_pd (2.5), _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (_mm_set1_pd (dng), amplifierGain), _mm_set1_pd (ig)),
                                                                                   _mm_set1_pd (searchTopGain)));
            const __m128d t = choose (_mm_cmplt_pd (w, zero), negated (threshold), threshold);
            const __m128d expanded = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (w, t), _mm_set1_pd (2.0)), t);
            w = choose (_mm_cmpgt_pd (_mm_andnot_pd (signMask, w), threshold), expanded, w);
        }

        const __m128d kA = pairOf (c0.attackCoefficient.load(), c1.attackCoefficient.load());
        const __m128d loopGain = _mm_mul_pd (_mm_set1_pd (dng * ig), amplifierGain);
        const __m128d cst = _mm_mul_pd (_mm_sub_pd (one, kA), _mm_mul_pd (attackV, half));
        const __m128d dst = _mm_mul_pd (_mm_add_pd (kA, one), half);

        __m128d y;
        if (! predictLanes (w, loopGain, cst, dst, y))
        {
            DetectorInput in0, in1;
            in0.w = firstOf (w);
            in0.loopGain = firstOf (loopGain);
            in0.cst = firstOf (cst);
            in0.dst = firstOf (dst);
            in1.w = secondOf (w);
            in1.loopGain = secondOf (loopGain);
            in1.cst = secondOf (cst);
            in1.dst = secondOf (dst);

            double y0 = 0.0, y1 = 0.0;
            searchDetectorPair (in0, in1, y0, y1);
            y = pairOf (y0, y1);
        }

        // Program-dependent release, from the transistor state of the last sample.
        const __m128d vb = _mm_add_pd (baseDrop, baseV);
        const __m128d baseRef = choose (_mm_cmpge_pd (vb, _mm_sub_pd (emitterSupply, _mm_set1_pd (1.0e-15))), emitterSupply, vb);
        const __m128d emitterCurrent = _mm_div_pd (_mm_sub_pd (emitterSupply, baseRef), emitterR);
        const __m128d leak = _mm_div_pd (_mm_mul_pd (capacitorV, collectorR), _mm_add_pd (collectorR, leakR));
        const __m128d unsaturatedV = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (emitterCurrent, _mm_mul_pd (collectorR, alpha)), capacitorV), leak);
        const __m128d saturated = _mm_cmpgt_pd (unsaturatedV, vb);
        const __m128d collectorV = choose (saturated, vb, _mm_sub_pd (_mm_add_pd (_mm_mul_pd (_mm_mul_pd (emitterCurrent, alpha), collectorR), capacitorV), leak));
        const __m128d current = choose (saturated, _mm_div_pd (_mm_sub_pd (vb, capacitorV), collectorR), _mm_mul_pd (emitterCurrent, alpha));

        const double release = releaseResistance;
        const __m128d divisor = choose (_mm_cmplt_pd (current, _mm_set1_pd (-1.0e-6)), current, _mm_set1_pd (-1.0e-6));
        const __m128d holdR = _mm_mul_pd (_mm_add_pd (_mm_add_pd (_mm_div_pd (_mm_sub_pd (collectorV, baseRef), divisor), _mm_set1_pd (release)),
                                                      _mm_set1_pd (47000.0)),
                                          _mm_set1_pd (1.8));
        const double kH0 = c0.holdSection.coefficientFor (firstOf (holdR));
        const double kH1 = stereo ? c1.holdSection.coefficientFor (secondOf (holdR)) : kH0;
        const __m128d kH = pairOf (kH0, kH1);

        const __m128d decayed = _mm_sub_pd (_mm_mul_pd (_mm_sub_pd (one, kH), holdV), _mm_mul_pd (_mm_sub_pd (holdV, attackV), kA));
        const __m128d negY = _mm_xor_pd (y, signMask);
        const __m128d peak = choose (_mm_cmpgt_pd (negY, decayed), decayed, negY);
        const __m128d newAttackV = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, kA), attackV), _mm_mul_pd (kA, peak));

        const __m128d control = _mm_mul_pd (_mm_add_pd (newAttackV, peak), half);
        const __m128d product = _mm_xor_pd (_mm_mul_pd (_mm_andnot_pd (signMask, control), scale), signMask);
        const __m128i idx = _mm_cvttpd_epi32 (_mm_min_pd (_mm_max_pd (product, zero), _mm_set1_pd (32767.0)));
        const __m128d resistance = pairOf ((double) jfetResistanceTable[_mm_cvtsi128_si32 (idx)],
                                           (double) jfetResistanceTable[_mm_cvtsi128_si32 (_mm_shuffle_epi32 (idx, 1))]);
        const __m128d changed = _mm_cmpneq_pd (resistance, groundResistance);
        gainStage.gain = choose (changed, _mm_add_pd (_mm_div_pd (gainFeedback, resistance), one), gainStage.gain);
        groundResistance = choose (changed, resistance, groundResistance);

        const __m128d u = gainStage.process (w);

        __m128d fb = _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (u, _mm_set1_pd (dng)), _mm_set1_pd (ig)), amplifierGain);
        fb = choose (_mm_cmpgt_pd (fb, clip), clip, fb);
        fb = choose (_mm_cmplt_pd (fb, lowClip), lowClip, fb);

        __m128 d = _mm_cvtpd_ps (fb);
        if (detectorLowPassInUse)
            d = detectorLowPass.process (d);

        const __m128d loud = _mm_cmpgt_pd (_mm_mul_pd (_mm_cvtps_pd (_mm_andnot_ps (_mm_set1_ps (-0.0f), d)), half), _mm_set1_pd (1.8));
        const __m128d drive = _mm_andnot_pd (loud, _mm_set1_pd (quietReleaseDrive));
        const int loudLanes = _mm_movemask_pd (loud);
        const double kS0 = c0.releaseSenseSection.coefficientFor ((loudLanes & 1) != 0 ? 1000.0 : 2000.0);
        const double kS1 = stereo ? c1.releaseSenseSection.coefficientFor ((loudLanes & 2) != 0 ? 1000.0 : 2000.0) : kS0;
        const __m128d kS = pairOf (kS0, kS1);
        const __m128d newSenseV = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, kS), senseV), _mm_mul_pd (kS, _mm_add_pd (drive, _mm_set1_pd (15.0))));
        const __m128d lifted = _mm_sub_pd (newSenseV, _mm_set1_pd (15.0));
        const __m128d base = choose (_mm_cmpgt_pd (lifted, drive), lifted, drive);

        capacitorV = holdV;
        baseV = base;
        collectorR = _mm_set1_pd (release);

        // The meter drive is shared: channel order matters.
        const __m128d fbMagnitude = _mm_andnot_pd (signMask, fb);
        meterDrive = (1.0 - meterDriveCoefficient) * meterDrive + firstOf (fbMagnitude) * meterDriveCoefficient;
        const double m0 = meterDrive;
        if (stereo)
            meterDrive = (1.0 - meterDriveCoefficient) * meterDrive + secondOf (fbMagnitude) * meterDriveCoefficient;
        const __m128d m = pairOf (m0, stereo ? meterDrive : m0);
        const __m128d reading = _mm_add_pd (_mm_add_pd (_mm_mul_pd (_mm_mul_pd (m, _mm_set1_pd (0.125)), m), _mm_mul_pd (m, _mm_set1_pd (0.8))),
                                            _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (m, _mm_set1_pd (0.25)), m), m));
        meterValue = _mm_add_pd (_mm_mul_pd (_mm_mul_pd (reading, _mm_set1_pd (0.64)), meterCoefficient),
                                 _mm_mul_pd (_mm_sub_pd (one, meterCoefficient), meterValue));

        holdV = peak;
        attackV = newAttackV;
        senseV = newSenseV;

        // Audio path.
        const __m128d a = _mm_mul_pd (_mm_mul_pd (x, _mm_set1_pd (level.load())), _mm_set1_pd (inputScale));
        const __m128d ua = gainStage.process (a);
        const __m128d uo = outputStage.process (_mm_mul_pd (_mm_mul_pd (ua, _mm_set1_pd (audioNetworkGain.load())), _mm_set1_pd (outputGain.load())));

        const double wet = mix;
        const __m128d out = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (1.0 - wet)), _mm_mul_pd (_mm_mul_pd (uo, _mm_set1_pd (inverseLevel.load())), _mm_set1_pd (wet)));
        const __m128 outF = _mm_cvtpd_ps (out);
        _mm_store_ss (first + i, outF);
        if (stereo)
            _mm_store_ss (second + i, _mm_shuffle_ps (outF, outF, 0x55));
    }

    sidechainShelf.storeTo (c0.sidechainShelf, stereo ? &c1.sidechainShelf : nullptr);
    deEssLowShelf.storeTo (c0.deEssLowShelf, stereo ? &c1.deEssLowShelf : nullptr);
    deEssPeak.storeTo (c0.deEssPeak, stereo ? &c1.deEssPeak : nullptr);
    detectorLowPass.storeTo (c0.detectorLowPass, stereo ? &c1.detectorLowPass : nullptr);
    gainStage.storeTo (c0.gainStage, stereo ? &c1.gainStage : nullptr);
    outputStage.storeTo (c0.outputStage, stereo ? &c1.outputStage : nullptr);

    const auto storeLane = [&] (CompressorChannel& ch, int n)
    {
        const auto pick = [n] (__m128d v) { return n == 0 ? firstOf (v) : secondOf (v); };
        ch.gainStage.groundResistance = pick (groundResistance);
        ch.gainStage.gain = pick (gainStage.gain);
        ch.attackSection.voltage = pick (attackV);
        ch.holdSection.voltage = pick (holdV);
        ch.releaseSenseSection.voltage = pick (senseV);
        ch.meterValue = pick (meterValue);
        ch.releaseTransistor.setCapacitorVoltage (pick (capacitorV));
        ch.releaseTransistor.setBaseVoltage (pick (baseV));
        ch.releaseTransistor.setCollectorResistance (pick (collectorR));
    };

    storeLane (c0, 0);
    if (secondChannel != nullptr)
        storeLane (*secondChannel, 1);
}
#endif

void KEMTarnCompression::process (float* const* channelData, int numSamples)
{
    const int n = juce::jmin (numChannels, channels.size());
    if (numSamples < 1 || n < 1)
        return;

#if defined(__SSE2__)
    if (n == 2)
        return processLanes<true> (channelData[0], channelData[1], numSamples);
    if (n == 1)
        return processLanes<false> (channelData[0], channelData[0], numSamples);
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
