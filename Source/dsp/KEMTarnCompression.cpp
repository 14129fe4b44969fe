#include "KEMTarnCompression.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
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

    jfetGainTable[tableSize] = jfetGainTable[tableSize - 1];
    tableIndexScale = -32768.0 / 15.0;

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
struct StageOffsets
{
    alignas (16) float v[32];
};

constexpr StageOffsets stageOffsets (int stride, int first)
{
    StageOffsets o {};
    for (int j = 0; j < 32; ++j)
        o.v[j] = (float) (first + j * stride);
    return o;
}

// For the points i = base + offset - 1 of one stage: offset = i + 1 - base.
constexpr StageOffsets coarseOffsets = stageOffsets (1024, 1);
constexpr StageOffsets strideOffsets = stageOffsets (32, 1);
constexpr StageOffsets fineOffsets = stageOffsets (1, 2);

// How many of 32 table cells, in order, still hold the feedback condition
// false at their top end: (i + 1 - a) <= c * gain(i), with a the index at zero
// detector output and c the index change per unit of gain. The count falls
// as one prefix because the gain never rises along the table.
inline int cellsStillBelow (const float* gains, const StageOffsets& offsets, int base, __m128 a, __m128 c) noexcept
{
    const __m128 shift = _mm_sub_ps (a, _mm_set1_ps ((float) base));
    __m128i count = _mm_setzero_si128();

    for (int v = 0; v < 32; v += 4)
    {
        const __m128 limit = _mm_add_ps (_mm_mul_ps (c, _mm_loadu_ps (gains + v)), shift);
        count = _mm_sub_epi32 (count, _mm_castps_si128 (_mm_cmple_ps (_mm_load_ps (offsets.v + v), limit)));
    }

    count = _mm_add_epi32 (count, _mm_shuffle_epi32 (count, 0x4e));
    count = _mm_add_epi32 (count, _mm_shuffle_epi32 (count, 0xb1));
    return _mm_cvtsi128_si32 (count);
}

// The bisection's test at one trial amplitude per lane (bit n set: the
// condition "gain x magnitude < amplitude" holds for lane n), with exactly the
// operations of the search.
inline int feedbackConditionPair (const float* gains, double scale, __m128d mid,
                                  const KEMTarnCompression::DetectorInput& a,
                                  const KEMTarnCompression::DetectorInput& b) noexcept
{
    const __m128d mag = _mm_andnot_pd (_mm_set1_pd (-0.0), _mm_set_pd (b.w, a.w));
    const __m128d y = _mm_min_pd (_mm_set1_pd (detectorClip), _mm_mul_pd (mid, _mm_set_pd (b.loopGain, a.loopGain)));
    const __m128d vt = _mm_sub_pd (_mm_set_pd (b.cst, a.cst), _mm_mul_pd (_mm_set_pd (b.dst, a.dst), y));
    const __m128d product = _mm_min_pd (_mm_max_pd (_mm_mul_pd (vt, _mm_set1_pd (scale)), _mm_setzero_pd()), _mm_set1_pd (32767.0));
    const __m128i idx = _mm_cvttpd_epi32 (product);
    const __m128d g = _mm_set_pd ((double) gains[_mm_cvtsi128_si32 (_mm_shuffle_epi32 (idx, 1))], (double) gains[_mm_cvtsi128_si32 (idx)]);
    return _mm_movemask_pd (_mm_cmplt_pd (_mm_mul_pd (g, mag), mid));
}

inline __m128d blendPd (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, ifClear));
}

// All ones in a 64-bit lane whose value (held in both of its halves) has the bit clear.
inline __m128d bitClearMask (__m128i values, int bit) noexcept
{
    return _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (values, _mm_set1_epi32 (1 << bit)), _mm_setzero_si128()));
}

inline double lane (__m128d v, int index) noexcept
{
    return index == 0 ? _mm_cvtsd_f64 (v) : _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
}

// Stop level of a bisection whose first interval is `width` wide, assuming
// each step halves it exactly; confirmed later on the real widths.
inline int expectedStopLevel (double width) noexcept
{
    const double ratio = width / searchTolerance;
    std::uint64_t bits;
    std::memcpy (&bits, &ratio, sizeof (bits));
    const int exponent = (int) (bits >> 52) - 1023;
    const int halvings = exponent + ((bits & 0xfffffffffffffull) != 0 ? 1 : 0);
    return juce::jlimit (0, searchLimit - 1, halvings - 1);
}
} // namespace
#endif

bool KEMTarnCompression::predictDetectorPair (const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) const noexcept
{
#if defined(__SSE2__)
    // The reasoning below needs a condition that changes at most once along
    // the search interval (gain falling along the table, control voltage
    // falling as the output grows) and values far from overflow and
    // subnormals, where scaling by powers of two is exact.
    const auto usable = [] (const DetectorInput& in) noexcept
    {
        const double mag = std::abs (in.w);
        return mag >= 1.0e-280 && mag <= 1.0e280 && in.loopGain >= 0.0 && in.loopGain <= 1.0e280
            && in.dst >= 0.0 && in.dst <= 1.0e280 && std::abs (in.cst) <= 1.0e280;
    };

    if (! (gainTableFalls && tableIndexScale < 0.0 && usable (a) && usable (b)))
        return false;

    const DetectorInput* inputs[2] = { &a, &b };
    int stopLevel[2], decisionBits[2];
    double lo0[2], hi0[2];

    for (int n = 0; n < 2; ++n)
    {
        const auto& in = *inputs[n];
        const double mag = std::abs (in.w);
        lo0[n] = mag * lowestGain;
        hi0[n] = mag * searchTopGain;

        // Table index as a function of the trial amplitude m: a + b m until the
        // detector clips.
        const double indexAtZero = in.cst * tableIndexScale;
        const double indexSlope = -(in.dst * in.loopGain) * tableIndexScale;
        const double cellsPerGain = indexSlope * mag;
        // Reciprocals taken early, off the chain that follows: the threshold
        // needs no exact rounding, only to fall in the right final interval.
        const double amplitudePerCell = indexSlope > 0.0 ? 1.0 / indexSlope : 0.0;
        const double placePerAmplitude = 1048576.0 / (hi0[n] - lo0[n]);

        // The first cell in which the condition "gain x magnitude < m" turns
        // true, found in three rounds of 32 cells each.
        const __m128 av = _mm_set1_ps ((float) indexAtZero);
        const __m128 cv = _mm_set1_ps ((float) cellsPerGain);
        const int n1 = cellsStillBelow (coarseGains, coarseOffsets, 0, av, cv);
        const int base1 = juce::jmax (n1 - 1, 0) * 1024;
        const int n2 = cellsStillBelow (strideGains + base1 / 32, strideOffsets, base1, av, cv);
        const int base2 = base1 + juce::jmax (n2 - 1, 0) * 32;
        const int n3 = cellsStillBelow (jfetGainTable + base2 + 1, fineOffsets, base2, av, cv);
        const int turning = n1 == 0 ? 0 : juce::jmin (base2 + 1 + n3, tableSize - 1);

        // Only cells between zero output and the clipped detector are reachable.
        const int firstCell = tableIndex (indexAtZero);
        const int lastCell = in.loopGain > 0.0 ? tableIndex ((in.cst - in.dst * detectorClip) * tableIndexScale) : firstCell;
        const int cell = juce::jmin (juce::jmax (turning, firstCell), lastCell);

        // The smallest amplitude at which the condition holds: where that cell
        // begins, or where its gain x magnitude is passed.
        const double threshold = juce::jmax ((double) jfetGainTable[cell] * mag, ((double) cell - indexAtZero) * amplitudePerCell);

        // The bisection's decisions are the binary digits of the threshold's
        // place in the first interval (a set digit: the threshold lies above).
        const double place = (threshold - lo0[n]) * placePerAmplitude;
        decisionBits[n] = place > 0.0 ? (place < 1048575.0 ? (int) place : 1048575) : 0;
        stopLevel[n] = expectedStopLevel (hi0[n] - lo0[n]);
    }

    // The bisection replayed with known decisions. Level k's midpoint is kept
    // scaled by 2^(k+1) (exact), so each level costs one addition: the scaled
    // sum of the new interval's ends is the scaled midpoint plus the scaled
    // end that stays, which is the older end when the decision repeats and
    // the previous midpoint when it turns.
    const __m128d lo = _mm_set_pd (lo0[1], lo0[0]);
    const __m128d hi = _mm_set_pd (hi0[1], hi0[0]);
    const __m128i bits = _mm_set_epi32 (decisionBits[1], decisionBits[1], decisionBits[0], decisionBits[0]);
    const __m128i turns = _mm_xor_si128 (bits, _mm_srli_epi32 (bits, 1));

    __m128d mids[searchLimit];     // 2^(k+1) x midpoint of level k
    __m128d kept[searchLimit + 1]; // 2^k x the end kept beside it after level k - 1

    mids[0] = _mm_add_pd (hi, lo);
    const __m128d firstKept = blendPd (bitClearMask (bits, searchLimit - 1), lo, hi);
    kept[1] = _mm_add_pd (firstKept, firstKept);
    mids[1] = _mm_add_pd (mids[0], kept[1]);

   #pragma GCC unroll 19
    for (int k = 1; k < searchLimit; ++k)
    {
        const __m128d repeat = bitClearMask (turns, searchLimit - 1 - k);
        kept[k + 1] = blendPd (repeat, _mm_add_pd (kept[k], kept[k]), _mm_add_pd (mids[k - 1], mids[k - 1]));
        if (k + 1 < searchLimit)
            mids[k + 1] = _mm_add_pd (mids[k], kept[k + 1]);
    }

    // Per lane: the stop level must be the real one, and the ends of the final
    // interval must hold the condition as the decisions assumed. The condition
    // being monotonic, that confirms every decision on the way.
    double ends[2][2]; // [lane][0 = upper end, 1 = lower end]
    bool needUpper[2], needLower[2];
    double result[2];

    for (int n = 0; n < 2; ++n)
    {
        const int k = stopLevel[n];
        const auto scaled = [n] (const __m128d* values, int index) { return lane (values[index], n); };
        const double tolerance = searchTolerance * (double) (1 << (k + 1));

        const bool stops = k == searchLimit - 1 || ! (std::abs (scaled (mids, k) - scaled (kept, k + 1)) > tolerance);
        const bool goesOn = k == 0 || std::abs (scaled (mids, k - 1) - scaled (kept, k)) > tolerance * 0.5;
        if (! (stops && goesOn))
            return false;

        const double unscale = 1.0 / (double) (1 << (k + 1));
        const double mid = scaled (mids, k) * unscale;
        const double other = scaled (kept, k + 1) * unscale;
        const bool lowerHalf = ((decisionBits[n] >> (searchLimit - 1 - k)) & 1) == 0;
        ends[n][0] = lowerHalf ? mid : other;
        ends[n][1] = lowerHalf ? other : mid;

        const int mask = ((1 << (k + 1)) - 1) << (searchLimit - 1 - k);
        const int taken = decisionBits[n] & mask;
        needUpper[n] = taken != mask; // some step moved the upper end
        needLower[n] = taken != 0;    // some step moved the lower end

        double y = mid * inputs[n]->loopGain;
        if (y > detectorClip)
            y = detectorClip;
        result[n] = y;
    }

    const int upperHolds = feedbackConditionPair (jfetGainTable, tableIndexScale, _mm_set_pd (ends[1][0], ends[0][0]), a, b);
    const int lowerHolds = feedbackConditionPair (jfetGainTable, tableIndexScale, _mm_set_pd (ends[1][1], ends[0][1]), a, b);

    for (int n = 0; n < 2; ++n)
    {
        if (needUpper[n] && ((upperHolds >> n) & 1) == 0)
            return false;
        if (needLower[n] && ((lowerHolds >> n) & 1) != 0)
            return false;
    }

    ya = result[0];
    yb = result[1];
    return true;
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

void KEMTarnCompression::process (float* const* channelData, int numSamples)
{
    const int n = juce::jmin (numChannels, channels.size());
    if (numSamples < 1 || n < 1)
        return;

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
