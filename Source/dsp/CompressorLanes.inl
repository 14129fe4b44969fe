// The compressor's vector code: the detector's bisection result found without
// running the bisection, and the per-sample loop for one or two channels with
// their states in the lanes of SSE2 registers.
//
// Included twice by KEMTarnCompression.cpp: once for any x86-64 processor
// (VECTOR_WIDE 0) and once compiled for AVX2 (VECTOR_WIDE 1), chosen
// at run time. Both perform the same IEEE operations on each value, so they
// give the same results; the wide one only needs fewer instructions.
//
// Expects VECTOR_WIDE, VECTOR_TARGET (a function attribute, or
// nothing) and the search constants of KEMTarnCompression.cpp.

#define VECTOR_FN forcedinline VECTOR_TARGET

struct StageOffsets
{
    alignas (32) float v[tarn::cellsPerRound];
};

constexpr StageOffsets stageOffsets (int stride)
{
    StageOffsets o {};
    for (int j = 0; j < tarn::cellsPerRound; ++j)
        o.v[j] = (float) (1 + j * stride);
    return o;
}

// Offsets i + 1 - base of the 32 cells i = base + j x stride of one round.
constexpr StageOffsets coarseOffsets = stageOffsets (tarn::coarseStride);
constexpr StageOffsets strideOffsets = stageOffsets (tarn::fineStride);
constexpr StageOffsets fineOffsets = stageOffsets (1);

// How many of 32 table cells, in order, still have the feedback condition
// false at their top end: i + 1 - a <= c x gain(i), with a the index at zero
// detector output and c the index change per unit of gain. They form a
// prefix because the gain never rises along the table.
VECTOR_FN int cellsStillBelow (const float* gains, const StageOffsets& offsets, int base, float a, float c) noexcept
{
#if VECTOR_WIDE
    const __m256 shift = _mm256_sub_ps (_mm256_set1_ps (a), _mm256_set1_ps ((float) base));
    const __m256 slope = _mm256_set1_ps (c);

    __m256i below[4];

    for (int v = 0; v < 4; ++v)
    {
        const __m256 limit = _mm256_add_ps (_mm256_mul_ps (slope, _mm256_loadu_ps (gains + 8 * v)), shift);
        below[v] = _mm256_castps_si256 (_mm256_cmp_ps (limit, _mm256_load_ps (offsets.v + 8 * v), _CMP_NLT_US));
    }

    // One byte per cell (in another order, which a count does not mind).
    const __m256i bytes = _mm256_packs_epi16 (_mm256_packs_epi32 (below[0], below[1]), _mm256_packs_epi32 (below[2], below[3]));
    return __builtin_popcount ((unsigned int) _mm256_movemask_epi8 (bytes));
#else
    const __m128 shift = _mm_sub_ps (_mm_set1_ps (a), _mm_set1_ps ((float) base));
    const __m128 slope = _mm_set1_ps (c);
    __m128i sum = _mm_setzero_si128();

    for (int v = 0; v < tarn::cellsPerRound; v += 4)
    {
        const __m128 limit = _mm_add_ps (_mm_mul_ps (slope, _mm_load_ps (gains + v)), shift);
        sum = _mm_sub_epi32 (sum, _mm_castps_si128 (_mm_cmpnlt_ps (limit, _mm_load_ps (offsets.v + v))));
    }

    sum = _mm_add_epi32 (sum, _mm_shuffle_epi32 (sum, 0x4e));
    sum = _mm_add_epi32 (sum, _mm_shuffle_epi32 (sum, 0xb1));
    return _mm_cvtsi128_si32 (sum);
#endif
}

// The first cell whose top end has the condition true, in three rounds.
VECTOR_FN int turningCell (const KEMTarnCompression& m, float a, float c) noexcept
{
    const int n1 = cellsStillBelow (m.coarseGains, coarseOffsets, 0, a, c);
    const int base1 = juce::jmax (n1 - 1, 0) * tarn::coarseStride;
    const int n2 = cellsStillBelow (m.strideGains + base1 / tarn::fineStride, strideOffsets, base1, a, c);
    const int base2 = base1 + juce::jmax (n2 - 1, 0) * tarn::fineStride;
    const int n3 = cellsStillBelow (m.jfetGainTable + base2, fineOffsets, base2, a, c);
    return n1 == 0 ? 0 : juce::jmin (base2 + n3, KEMTarnCompression::tableSize - 1);
}

// Per 64-bit lane: ifSet where the lane's sign bit is set, else ifClear.
VECTOR_FN __m128d blendPd (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept
{
#if VECTOR_WIDE
    return _mm_blendv_pd (ifClear, ifSet, mask);
#else
    const __m128d full = _mm_castsi128_pd (_mm_srai_epi32 (_mm_shuffle_epi32 (_mm_castpd_si128 (mask), 0xf5), 31));
    return _mm_or_pd (_mm_and_pd (full, ifSet), _mm_andnot_pd (full, ifClear));
#endif
}

VECTOR_FN __m128d blendPd (__m128i mask, __m128d ifSet, __m128d ifClear) noexcept
{
    return blendPd (_mm_castsi128_pd (mask), ifSet, ifClear);
}

VECTOR_FN __m128d limitedIndex (__m128d product) noexcept
{
    // max (x, 0) turns a NaN into 0, as tableIndex does.
    return _mm_min_pd (_mm_max_pd (product, _mm_setzero_pd()), _mm_set1_pd ((double) tarn::lastTableIndex));
}

// The bisection's test at one trial amplitude per lane, with exactly the
// operations of the search: bit n set when "gain x magnitude < amplitude"
// holds for lane n.
VECTOR_FN int feedbackCondition (const float* gains, __m128d scale, __m128d mid, __m128d mag,
                                 __m128d loopGain, __m128d cst, __m128d dst) noexcept
{
    const __m128d y = _mm_min_pd (_mm_set1_pd (detectorClip), _mm_mul_pd (mid, loopGain));
    const __m128d vt = _mm_sub_pd (cst, _mm_mul_pd (dst, y));
    const __m128i idx = _mm_cvttpd_epi32 (limitedIndex (_mm_mul_pd (vt, scale)));
    const __m128d g = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (gains + _mm_cvtsi128_si32 (idx)),
                                                     _mm_load_ss (gains + _mm_cvtsi128_si32 (_mm_shuffle_epi32 (idx, 1)))));
    return _mm_movemask_pd (_mm_cmplt_pd (_mm_mul_pd (g, mag), mid));
}

// Per stop level k: 2^(k+1) x tolerance (the final width, scaled as the
// chain keeps it; none at the last level, where the step count stops the
// bisection), 2^k x tolerance (the width one level before; none before level
// 0), and 2^-(k+1).
struct LevelScales
{
    double stopWidth[searchLimit], goOnWidth[searchLimit], unscale[searchLimit];
};

constexpr LevelScales makeLevelScales()
{
    LevelScales t {};
    double power = 1.0;
    for (int k = 0; k < searchLimit; ++k)
    {
        t.goOnWidth[k] = k == 0 ? -1.0 : searchTolerance * power;
        power *= 2.0;
        t.stopWidth[k] = k == searchLimit - 1 ? std::numeric_limits<double>::infinity() : searchTolerance * power;
        t.unscale[k] = 1.0 / power;
    }
    return t;
}

constexpr LevelScales levelScales = makeLevelScales();

// Stop level of a bisection whose first interval is `ratio` tolerances wide,
// were every step to halve it exactly; the real widths confirm it later.
VECTOR_FN int expectedStopLevel (double ratio) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &ratio, sizeof (bits));
    const int exponent = (int) (bits >> 52) - 1023;
    const int halvings = exponent + ((bits & 0xfffffffffffffull) != 0 ? 1 : 0);
    return juce::jlimit (0, searchLimit - 1, halvings - 1);
}

// Two searches, one per lane: detector signal w, loop gain and the attack
// section's terms cst and dst. False, with `result` untouched, where the
// prediction cannot be confirmed.
// With `sameLanes` both lanes hold one channel: the table is searched once.
template <bool sameLanes>
VECTOR_TARGET bool predictLanes (const KEMTarnCompression& m, __m128d w, __m128d loopGain, __m128d cst, __m128d dst,
                                 __m128d& result) noexcept
{
    const __m128d signMask = _mm_set1_pd (-0.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d huge = _mm_set1_pd (1.0e280);
    const __m128d mag = _mm_andnot_pd (signMask, w);
    const __m128d scale = _mm_set1_pd (m.tableIndexScale);

    // What follows needs a condition that changes at most once along the
    // search interval (gain falling along the table, control voltage falling
    // as the output grows), and values far from overflow and subnormals, so
    // that scaling by powers of two is exact. NaN fails every comparison.
    __m128d usable = _mm_and_pd (_mm_cmpge_pd (mag, _mm_set1_pd (1.0e-280)), _mm_cmple_pd (mag, huge));
    usable = _mm_and_pd (usable, _mm_and_pd (_mm_cmpge_pd (loopGain, zero), _mm_cmple_pd (loopGain, huge)));
    usable = _mm_and_pd (usable, _mm_and_pd (_mm_cmpge_pd (dst, zero), _mm_cmple_pd (dst, huge)));
    usable = _mm_and_pd (usable, _mm_cmple_pd (_mm_andnot_pd (signMask, cst), huge));
    if (_mm_movemask_pd (usable) != 3 || ! m.gainTableFalls || ! (m.tableIndexScale < 0.0))
        return false;

    const __m128d lo0 = _mm_mul_pd (mag, _mm_set1_pd (lowestGain));
    const __m128d hi0 = _mm_mul_pd (mag, _mm_set1_pd (searchTopGain));
    const __m128d width = _mm_sub_pd (hi0, lo0);

    // Table index as a function of the trial amplitude: indexAtZero +
    // indexSlope x amplitude, until the detector clips.
    const __m128d indexAtZero = _mm_mul_pd (cst, scale);
    const __m128d indexSlope = _mm_mul_pd (_mm_mul_pd (dst, loopGain), _mm_sub_pd (zero, scale));
    const __m128d cellsPerGain = _mm_mul_pd (indexSlope, mag);

    // Only cells between zero output and the clipped detector can be reached.
    const __m128i firstCell = _mm_cvttpd_epi32 (limitedIndex (indexAtZero));
    const __m128d clipProduct = _mm_mul_pd (_mm_sub_pd (cst, _mm_mul_pd (dst, _mm_set1_pd (detectorClip))), scale);
    const __m128i lastCell = _mm_cvttpd_epi32 (blendPd (_mm_cmpgt_pd (loopGain, zero), limitedIndex (clipProduct), limitedIndex (indexAtZero)));

    // Reciprocals taken early, off the chain that follows: the threshold
    // needs no exact rounding, only to fall inside the right final interval.
    const __m128d sloped = _mm_cmpgt_pd (indexSlope, zero);
    const __m128d amplitudePerCell = _mm_and_pd (sloped, _mm_div_pd (_mm_set1_pd (1.0), blendPd (sloped, indexSlope, _mm_set1_pd (1.0))));
    const __m128d placePerAmplitude = _mm_div_pd (_mm_set1_pd (tarn::searchPlaces), width);

    // The first cell in which the condition "gain x magnitude < amplitude"
    // holds.
    const __m128 af = _mm_cvtpd_ps (indexAtZero);
    const __m128 cf = _mm_cvtpd_ps (cellsPerGain);
    const int turningA = turningCell (m, _mm_cvtss_f32 (af), _mm_cvtss_f32 (cf));
    const int turningB = sameLanes ? turningA : turningCell (m, _mm_cvtss_f32 (_mm_shuffle_ps (af, af, 0x55)), _mm_cvtss_f32 (_mm_shuffle_ps (cf, cf, 0x55)));
    const int cellA = juce::jmin (juce::jmax (turningA, _mm_cvtsi128_si32 (firstCell)), _mm_cvtsi128_si32 (lastCell));
    const int cellB = juce::jmin (juce::jmax (turningB, _mm_cvtsi128_si32 (_mm_shuffle_epi32 (firstCell, 1))),
                                  _mm_cvtsi128_si32 (_mm_shuffle_epi32 (lastCell, 1)));

    // The smallest amplitude at which it holds: where that cell begins, or
    // where the cell's gain x magnitude is passed.
    const __m128d cellGain = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (m.jfetGainTable + cellA), _mm_load_ss (m.jfetGainTable + cellB)));
    const __m128d cellStart = _mm_mul_pd (_mm_sub_pd (_mm_cvtepi32_pd (_mm_set_epi32 (0, 0, cellB, cellA)), indexAtZero), amplitudePerCell);
    const __m128d threshold = _mm_max_pd (_mm_mul_pd (cellGain, mag), cellStart);

    // The bisection's decisions are the binary digits of the threshold's
    // place in the first interval; a set digit: the threshold lies above.
    const __m128d place = _mm_min_pd (_mm_max_pd (_mm_mul_pd (_mm_sub_pd (threshold, lo0), placePerAmplitude), zero), _mm_set1_pd (1048575.0));
    const __m128i placeDigits = _mm_cvttpd_epi32 (place);
    const int digitsOf[2] = { _mm_cvtsi128_si32 (placeDigits), _mm_cvtsi128_si32 (_mm_shuffle_epi32 (placeDigits, 1)) };
    // Each level's digit is moved into the sign bit of its lane for the blends.
    const __m128i digits = _mm_shuffle_epi32 (placeDigits, 0x50);
    __m128i turnAhead = _mm_slli_epi32 (_mm_xor_si128 (digits, _mm_srli_epi32 (digits, 1)), 32 - searchLimit + 1);

    const __m128d ratio = _mm_mul_pd (width, _mm_set1_pd (1.0 / searchTolerance));
    const int stopLevel[2] = { expectedStopLevel (_mm_cvtsd_f64 (ratio)), expectedStopLevel (_mm_cvtsd_f64 (_mm_unpackhi_pd (ratio, ratio))) };
    const int lastLevel = juce::jmax (stopLevel[0], stopLevel[1]);

    // The bisection replayed with these decisions. Level k's midpoint is kept
    // scaled by 2^(k+1) (exact), so that each level costs one addition: the
    // scaled sum of the new interval's ends is the scaled midpoint plus the
    // scaled end that stays, which is the older end when the decision repeats
    // and the previous midpoint when it turns.
    alignas (16) double mids[24][2]; // 2^(k+1) x midpoint of level k
    alignas (16) double kept[24][2]; // 2^k x the end beside it after level k - 1

    __m128d midBefore = _mm_add_pd (hi0, lo0);
    const __m128d firstKept = blendPd (_mm_slli_epi32 (digits, 32 - searchLimit), hi0, lo0);
    __m128d keptEnd = _mm_add_pd (firstKept, firstKept);
    __m128d mid = _mm_add_pd (midBefore, keptEnd);
    _mm_store_pd (mids[0], midBefore);
    _mm_store_pd (kept[1], keptEnd);
    _mm_store_pd (mids[1], mid);

    for (int k = 1; k <= lastLevel; k += 4)
    {
        for (int step = 0; step < 4; ++step)
        {
            const __m128d stays = blendPd (turnAhead, midBefore, keptEnd);
            turnAhead = _mm_add_epi32 (turnAhead, turnAhead);
            keptEnd = _mm_add_pd (stays, stays);
            midBefore = mid;
            mid = _mm_add_pd (mid, keptEnd);
            _mm_store_pd (kept[k + step + 1], keptEnd);
            _mm_store_pd (mids[k + step + 1], mid);
        }
    }

    // The stop level must be the real one, and the ends of the final interval
    // must meet the condition as the decisions assumed: the condition being
    // monotonic, that confirms every decision on the way.
    const int kA = stopLevel[0], kB = stopLevel[1];
    const __m128d midAt = _mm_set_pd (mids[kB][1], mids[kA][0]);
    const __m128d keptAt = _mm_set_pd (kept[kB + 1][1], kept[kA + 1][0]);
    const __m128d midBeforeAt = _mm_set_pd (mids[juce::jmax (kB - 1, 0)][1], mids[juce::jmax (kA - 1, 0)][0]);
    const __m128d keptBeforeAt = _mm_set_pd (kept[juce::jmax (kB, 1)][1], kept[juce::jmax (kA, 1)][0]);

    const __m128d stops = _mm_cmpngt_pd (_mm_andnot_pd (signMask, _mm_sub_pd (midAt, keptAt)),
                                         _mm_set_pd (levelScales.stopWidth[kB], levelScales.stopWidth[kA]));
    const __m128d wentOn = _mm_cmpgt_pd (_mm_andnot_pd (signMask, _mm_sub_pd (midBeforeAt, keptBeforeAt)),
                                         _mm_set_pd (levelScales.goOnWidth[kB], levelScales.goOnWidth[kA]));
    if (_mm_movemask_pd (_mm_and_pd (stops, wentOn)) != 3)
        return false;

    const __m128d factor = _mm_set_pd (levelScales.unscale[kB], levelScales.unscale[kA]);
    const __m128d finalMid = _mm_mul_pd (midAt, factor);
    const __m128d finalOther = _mm_mul_pd (keptAt, factor);

    // Which end the last decision moved, and whether any decision moved
    // each end at all (an end never moved needs no test).
    int needUpper = 0, needLower = 0;
    std::int64_t lowerHalf[2];
    for (int n = 0; n < 2; ++n)
    {
        const int k = stopLevel[n];
        const int mask = ((2 << k) - 1) << (searchLimit - 1 - k);
        const int taken = digitsOf[n] & mask;
        needUpper |= taken != mask ? 1 << n : 0;
        needLower |= taken != 0 ? 1 << n : 0;
        lowerHalf[n] = ((digitsOf[n] >> (searchLimit - 1 - k)) & 1) == 0 ? -1 : 0;
    }

    const __m128d toUpper = _mm_castsi128_pd (_mm_set_epi64x (lowerHalf[1], lowerHalf[0]));
    const int upperHolds = feedbackCondition (m.jfetGainTable, scale, blendPd (toUpper, finalMid, finalOther), mag, loopGain, cst, dst);
    const int lowerHolds = feedbackCondition (m.jfetGainTable, scale, blendPd (toUpper, finalOther, finalMid), mag, loopGain, cst, dst);
    if (((needUpper & ~upperHolds) | (needLower & lowerHolds)) != 0)
        return false;

    result = _mm_min_pd (_mm_set1_pd (detectorClip), _mm_mul_pd (finalMid, loopGain));
    return true;
}

VECTOR_TARGET bool predictPair (const KEMTarnCompression& m,
                                const KEMTarnCompression::DetectorInput& a,
                                const KEMTarnCompression::DetectorInput& b,
                                double& ya, double& yb) noexcept
{
    __m128d y;
    if (! predictLanes<false> (m, _mm_set_pd (b.w, a.w), _mm_set_pd (b.loopGain, a.loopGain), _mm_set_pd (b.cst, a.cst), _mm_set_pd (b.dst, a.dst), y))
        return false;

    ya = _mm_cvtsd_f64 (y);
    yb = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
    return true;
}

// Per lane: ifSet where the mask (all ones or all zeros) is set.
VECTOR_FN __m128d pick (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept
{
#if VECTOR_WIDE
    return _mm_blendv_pd (ifClear, ifSet, mask);
#else
    return choose (mask, ifSet, ifClear);
#endif
}

// Two channels' copies of one op-amp stage: OpAmpStage::processSample on each.
struct OpAmpLanes
{
    __m128d gain, lastInput, lastOutput, maxStep, rail;

    OpAmpLanes (const OpAmpStage& a, const OpAmpStage& b) noexcept
        : gain (pairOf (a.gain, b.gain))
        , lastInput (pairOf (a.lastInput, b.lastInput))
        , lastOutput (pairOf (a.lastOutput, b.lastOutput))
        , maxStep (pairOf (a.maxStep, b.maxStep))
        , rail (pairOf (a.rail, b.rail))
    {
    }

    VECTOR_FN __m128d process (__m128d x) noexcept
    {
        lastInput = x;
        __m128d step = _mm_sub_pd (_mm_mul_pd (x, gain), lastOutput);
        step = pick (_mm_cmpgt_pd (step, maxStep), maxStep, step);
        const __m128d lowest = negated (maxStep);
        step = pick (_mm_cmpngt_pd (step, lowest), lowest, step);

        __m128d y = _mm_add_pd (lastOutput, step);
        const __m128d lowestRail = negated (rail);
        y = pick (_mm_cmpngt_pd (y, lowestRail), lowestRail, y);
        y = pick (_mm_cmpngt_pd (rail, y), rail, y);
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

// One or two channels for a whole block, their states held in the two lanes
// of SSE2 registers; a single channel runs in both lanes. With `ofMany`, the
// pair is part of a larger set: the stereo-link mean comes from `coupling`,
// and the magnitudes that drive the shared meter are left there, for the
// caller to apply in channel order.
template <bool stereo, bool ofMany>
VECTOR_TARGET void processLanes (KEMTarnCompression& m, float* first, float* second, int numSamples,
                                 int firstChannel, const KEMTarnCompression::Coupling& coupling) noexcept
{
    // Lane 0 is the first channel, lane 1 the second; a single channel runs in
    // both and only lane 0 is kept.
    using namespace lanes;

    auto& c0 = *m.channels.getUnchecked (firstChannel);
    auto& c1 = stereo ? *m.channels.getUnchecked (firstChannel + 1) : c0;
    double* const meterInput0 = ofMany ? coupling.meterInputs + (size_t) firstChannel * KEMTarnCompression::Coupling::length : nullptr;
    double* const meterInput1 = ofMany && stereo ? meterInput0 + KEMTarnCompression::Coupling::length : nullptr;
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
    __m128d groundResistance = pairOf (c0.gainStage.groundResistance, c1.gainStage.groundResistance);
    const __m128d gainFeedback = pairOf (c0.gainStage.feedbackResistance, c1.gainStage.feedbackResistance);

    __m128d attackV = pairOf (c0.attackSection.voltage, c1.attackSection.voltage);
    __m128d holdV = pairOf (c0.holdSection.voltage, c1.holdSection.voltage);
    __m128d senseV = pairOf (c0.releaseSenseSection.voltage, c1.releaseSenseSection.voltage);
    __m128d meterValue = pairOf (c0.meterValue, c1.meterValue);
    const __m128d meterCoefficient = pairOf (c0.meterCoefficient, c1.meterCoefficient);
    __m128d lowestGain = pairOf (c0.lowestGain, c1.lowestGain);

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

    const __m128d scale = _mm_set1_pd (m.tableIndexScale);

    // Settings, read once for the block.
    const double lvl = m.level, link = m.stereoLink, ig = m.inputGain, dng = m.detectorNetworkGain;
    const double release = m.releaseResistance, networkGain = m.audioNetworkGain, outGain = m.outputGain;
    const double wet = m.mix, invLevel = m.inverseLevel;
    const bool deEss = m.deEss, limit = m.limitMode;
    const __m128d amplifierGain = pairOf (c0.detectorAmplifier.gain, c1.detectorAmplifier.gain);
    const __m128d kA = pairOf (c0.attackCoefficient, c1.attackCoefficient);
    const double meterDriveCoefficient = m.meterDriveCoefficient;
    double meterDrive = m.meterDrive; // only used by a pair on its own

    // What does not feed back runs in passes of its own over a short stretch:
    // the detector's front end (it hears only the input) before the feedback
    // loop, the output stage, the mix and the meter after it. Each loop then
    // carries fewer operations per sample, and the processor overlaps more
    // samples of it.
    constexpr int stretch = passLength;
    alignas (16) double detectorLanes[2 * stretch], audioLanes[2 * stretch], meterLanes[2 * stretch];

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int end = juce::jmin (start + stretch, numSamples);

        for (int i = start; i < end; ++i)
        {
            const double x0 = (double) first[i];
            const double x1 = (double) secondData[i];
            // The mean of all channels' input: sum from 0, then divide by the count.
            const double mean = ofMany ? coupling.means[i] : (stereo ? ((0.0 + x0) + x1) / 2 : (0.0 + x0) / 1);
            const __m128d x = pairOf (x0, x1);

            // Detector front end.
            const __m128d linked = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (1.0 - link), x), _mm_set1_pd (link * mean));
            __m128 s = _mm_cvtpd_ps (_mm_mul_pd (_mm_mul_pd (linked, _mm_set1_pd (lvl)), _mm_set1_pd (inputScale)));

            if (deEss)
            {
                if (m.deEssLowShelfInUse)
                    s = deEssLowShelf.process (s);
                if (m.deEssPeakInUse)
                    s = deEssPeak.process (s);
            }
            else if (m.sidechainShelfInUse)
            {
                s = sidechainShelf.process (s);
            }

            __m128d w = _mm_cvtps_pd (s);

            if (limit && ig * dng > 0.0)
            {
                const __m128d threshold = _mm_div_pd (_mm_set1_pd (2.5), _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (_mm_set1_pd (dng), amplifierGain), _mm_set1_pd (ig)), _mm_set1_pd (searchTopGain)));
                const __m128d t = pick (_mm_cmplt_pd (w, zero), negated (threshold), threshold);
                const __m128d expanded = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (w, t), _mm_set1_pd (2.0)), t);
                w = pick (_mm_cmpgt_pd (_mm_andnot_pd (signMask, w), threshold), expanded, w);
            }

            _mm_store_pd (detectorLanes + 2 * (i - start), w);
        }

        for (int i = start; i < end; ++i)
        {
            const __m128d x = pairOf ((double) first[i], (double) secondData[i]);
            const __m128d w = _mm_load_pd (detectorLanes + 2 * (i - start));
            const __m128d loopGain = _mm_mul_pd (_mm_set1_pd (dng * ig), amplifierGain);
            const __m128d cst = _mm_mul_pd (_mm_sub_pd (one, kA), _mm_mul_pd (attackV, half));
            const __m128d dst = _mm_mul_pd (_mm_add_pd (kA, one), half);

            __m128d y;
            if (! predictLanes<! stereo> (m, w, loopGain, cst, dst, y))
            {
                KEMTarnCompression::DetectorInput in0, in1;
                in0.w = firstOf (w);
                in0.loopGain = firstOf (loopGain);
                in0.cst = firstOf (cst);
                in0.dst = firstOf (dst);
                in1.w = secondOf (w);
                in1.loopGain = secondOf (loopGain);
                in1.cst = secondOf (cst);
                in1.dst = secondOf (dst);

                double y0 = 0.0, y1 = 0.0;
                m.searchDetectorPair (in0, in1, y0, y1);
                y = pairOf (y0, y1);
            }

            // Program-dependent release, from the transistor state of the last sample.
            const __m128d vb = _mm_add_pd (baseDrop, baseV);
            const __m128d baseRef = pick (_mm_cmpge_pd (vb, _mm_sub_pd (emitterSupply, _mm_set1_pd (1.0e-15))), emitterSupply, vb);
            const __m128d emitterCurrent = _mm_div_pd (_mm_sub_pd (emitterSupply, baseRef), emitterR);
            const __m128d leak = _mm_div_pd (_mm_mul_pd (capacitorV, collectorR), _mm_add_pd (collectorR, leakR));
            const __m128d unsaturatedV = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (emitterCurrent, _mm_mul_pd (collectorR, alpha)), capacitorV), leak);
            const __m128d saturated = _mm_cmpgt_pd (unsaturatedV, vb);
            const __m128d collectorV = pick (saturated, vb, _mm_sub_pd (_mm_add_pd (_mm_mul_pd (_mm_mul_pd (emitterCurrent, alpha), collectorR), capacitorV), leak));
            const __m128d current = pick (saturated, _mm_div_pd (_mm_sub_pd (vb, capacitorV), collectorR), _mm_mul_pd (emitterCurrent, alpha));

            const __m128d divisor = pick (_mm_cmplt_pd (current, _mm_set1_pd (-1.0e-6)), current, _mm_set1_pd (-1.0e-6));
            const __m128d holdR = _mm_mul_pd (_mm_add_pd (_mm_add_pd (_mm_div_pd (_mm_sub_pd (collectorV, baseRef), divisor), _mm_set1_pd (release)),
                                                          _mm_set1_pd (tarn::releaseEmitterResistance)),
                                              _mm_set1_pd (tarn::holdNetworkScale));
            const double kH0 = c0.holdSection.coefficientFor (firstOf (holdR));
            const double kH1 = stereo ? c1.holdSection.coefficientFor (secondOf (holdR)) : kH0;
            const __m128d kH = pairOf (kH0, kH1);

            const __m128d decayed = _mm_sub_pd (_mm_mul_pd (_mm_sub_pd (one, kH), holdV), _mm_mul_pd (_mm_sub_pd (holdV, attackV), kA));
            const __m128d negY = _mm_xor_pd (y, signMask);
            const __m128d peak = pick (_mm_cmpgt_pd (negY, decayed), decayed, negY);
            const __m128d newAttackV = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, kA), attackV), _mm_mul_pd (kA, peak));

            const __m128d control = _mm_mul_pd (_mm_add_pd (newAttackV, peak), half);
            const __m128d product = _mm_xor_pd (_mm_mul_pd (_mm_andnot_pd (signMask, control), scale), signMask);
            const __m128i idx = _mm_cvttpd_epi32 (_mm_min_pd (_mm_max_pd (product, zero), _mm_set1_pd ((double) tarn::lastTableIndex)));
            const __m128d resistance = pairOf ((double) m.jfetResistanceTable[_mm_cvtsi128_si32 (idx)],
                                               (double) m.jfetResistanceTable[_mm_cvtsi128_si32 (_mm_shuffle_epi32 (idx, 1))]);
            const __m128d changed = _mm_cmpneq_pd (resistance, groundResistance);
            gainStage.gain = pick (changed, _mm_add_pd (_mm_div_pd (gainFeedback, resistance), one), gainStage.gain);
            groundResistance = pick (changed, resistance, groundResistance);
            lowestGain = _mm_min_pd (lowestGain, gainStage.gain);

            const __m128d u = gainStage.process (w);

            __m128d fb = _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (u, _mm_set1_pd (dng)), _mm_set1_pd (ig)), amplifierGain);
            fb = pick (_mm_cmpgt_pd (fb, clip), clip, fb);
            fb = pick (_mm_cmplt_pd (fb, lowClip), lowClip, fb);

            __m128 d = _mm_cvtpd_ps (fb);
            if (m.detectorLowPassInUse)
                d = detectorLowPass.process (d);

            const __m128d loud = _mm_cmpgt_pd (_mm_mul_pd (_mm_cvtps_pd (_mm_andnot_ps (_mm_set1_ps (-0.0f), d)), half), _mm_set1_pd (tarn::loudDetectorLevel));
            const __m128d drive = _mm_andnot_pd (loud, _mm_set1_pd (quietReleaseDrive));
            const int loudLanes = _mm_movemask_pd (loud);
            const double kS0 = c0.releaseSenseSection.coefficientFor ((loudLanes & 1) != 0 ? 1000.0 : 2000.0);
            const double kS1 = stereo ? c1.releaseSenseSection.coefficientFor ((loudLanes & 2) != 0 ? 1000.0 : 2000.0) : kS0;
            const __m128d kS = pairOf (kS0, kS1);
            const __m128d newSenseV = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, kS), senseV), _mm_mul_pd (kS, _mm_add_pd (drive, _mm_set1_pd (tarn::senseSupply))));
            const __m128d lifted = _mm_sub_pd (newSenseV, _mm_set1_pd (tarn::senseSupply));
            const __m128d base = pick (_mm_cmpgt_pd (lifted, drive), lifted, drive);

            capacitorV = holdV;
            baseV = base;
            collectorR = _mm_set1_pd (release);

            _mm_store_pd (meterLanes + 2 * (i - start), _mm_andnot_pd (signMask, fb));

            holdV = peak;
            attackV = newAttackV;
            senseV = newSenseV;

            // The gain stage's audio half; the rest of the audio path follows the loop.
            const __m128d a = _mm_mul_pd (_mm_mul_pd (x, _mm_set1_pd (lvl)), _mm_set1_pd (inputScale));
            _mm_store_pd (audioLanes + 2 * (i - start), gainStage.process (a));
        }

        for (int i = start; i < end; ++i)
        {
            const __m128d x = pairOf ((double) first[i], (double) secondData[i]);
            const __m128d ua = _mm_load_pd (audioLanes + 2 * (i - start));
            const __m128d uo = outputStage.process (_mm_mul_pd (_mm_mul_pd (ua, _mm_set1_pd (networkGain)), _mm_set1_pd (outGain)));

            const __m128d out = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (1.0 - wet)), _mm_mul_pd (_mm_mul_pd (uo, _mm_set1_pd (invLevel)), _mm_set1_pd (wet)));
            const __m128 outF = _mm_cvtpd_ps (out);
            _mm_store_ss (first + i, outF);
            if (stereo)
                _mm_store_ss (second + i, _mm_shuffle_ps (outF, outF, 0x55));

            // The meter drive is shared: channel order matters.
            const __m128d fbMagnitude = _mm_load_pd (meterLanes + 2 * (i - start));
            if (ofMany)
            {
                meterInput0[i] = firstOf (fbMagnitude);
                if (stereo)
                    meterInput1[i] = secondOf (fbMagnitude);
            }
            else
            {
                meterDrive = nextMeterDrive (meterDrive, meterDriveCoefficient, firstOf (fbMagnitude));
                const double drive0 = meterDrive;
                if (stereo)
                    meterDrive = nextMeterDrive (meterDrive, meterDriveCoefficient, secondOf (fbMagnitude));
                meterValue = nextMeterValue (pairOf (drive0, stereo ? meterDrive : drive0), meterValue, meterCoefficient);
            }
        }
    }

    sidechainShelf.storeTo (c0.sidechainShelf, stereo ? &c1.sidechainShelf : nullptr);
    deEssLowShelf.storeTo (c0.deEssLowShelf, stereo ? &c1.deEssLowShelf : nullptr);
    deEssPeak.storeTo (c0.deEssPeak, stereo ? &c1.deEssPeak : nullptr);
    detectorLowPass.storeTo (c0.detectorLowPass, stereo ? &c1.detectorLowPass : nullptr);
    gainStage.storeTo (c0.gainStage, stereo ? &c1.gainStage : nullptr);
    outputStage.storeTo (c0.outputStage, stereo ? &c1.outputStage : nullptr);

    const auto storeLane = [&] (CompressorChannel& ch, int n) {
        const auto laneOf = [n] (__m128d v) { return n == 0 ? firstOf (v) : secondOf (v); };
        ch.gainStage.groundResistance = laneOf (groundResistance);
        ch.gainStage.gain = laneOf (gainStage.gain);
        ch.attackSection.voltage = laneOf (attackV);
        ch.holdSection.voltage = laneOf (holdV);
        ch.releaseSenseSection.voltage = laneOf (senseV);
        ch.lowestGain = laneOf (lowestGain);
        ch.releaseTransistor.setCapacitorVoltage (laneOf (capacitorV));
        ch.releaseTransistor.setBaseVoltage (laneOf (baseV));
        ch.releaseTransistor.setCollectorResistance (laneOf (collectorR));
    };

    storeLane (c0, 0);
    if (secondChannel != nullptr)
        storeLane (*secondChannel, 1);

    if (! ofMany)
    {
        c0.meterValue = firstOf (meterValue);
        if (secondChannel != nullptr)
            secondChannel->meterValue = secondOf (meterValue);
        m.meterDrive = meterDrive;
    }
}

#undef VECTOR_FN
