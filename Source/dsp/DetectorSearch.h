#pragma once

// The detector's feedback condition and the two ways to its bisection result,
// over the lanes of one CPU form (L: a lane family of Lanes.h). Included by
// each lane-form source only.

#include "KEMTarnCompression.h"
#include "Lanes.h"
#include "TarnCircuit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace lanes::detector
{
/** One sample's detector inputs, a channel per lane. */
template <class L>
struct Inputs
{
    using Pair = typename L::Pair;
    Pair w;           // equalised detector signal, volts
    Pair loopGain;    // Ceiling detector section x In x detector amplifier
    Pair cst, dst;    // the attack section's share in a trial control voltage
    Pair perLoopGain; // 1 / loopGain (1 without loop gain), for the bound alone
};

template <class Pair>
LANES_INLINE Pair tableIndex (Pair product) noexcept
{
    // greater (x, 0) turns a NaN into 0.
    return lesser (greater (product, Pair (0.0)), Pair ((double) tarn::lastTableIndex));
}

/** The bisection's test at one trial amplitude `mid` per lane: the detector
    output y it causes (clipped), and whether the gain that y's control
    voltage leaves lets less than `mid` through. */
template <class L>
LANES_INLINE auto condition (const KEMTarnCompression& m, const Inputs<L>& in, typename L::Pair mag, typename L::Pair mid,
                             typename L::Pair& y) noexcept
{
    using Pair = typename L::Pair;
    y = lesser (Pair (tarn::detectorClip), mid * in.loopGain); // keeps a NaN, as the scalar "if (y > clip)"
    const Pair vt = in.cst - in.dst * y;
    return gatherAt (m.jfetGainTable, tableIndex (vt * Pair (m.tableIndexScale))) * mag < mid;
}

/** The bisection for the gain stage's output amplitude v with
    v = magnitude x gain (the control voltage v itself causes), step by step.
    The search is one long chain of dependent steps, so each round also tries
    both possible next midpoints: two steps for about one step's latency. A
    lane that has stopped keeps its result until the other stops too. */
template <class L>
typename L::Pair search (const KEMTarnCompression& m, const Inputs<L>& in) noexcept
{
    using Pair = typename L::Pair;
    using Mask = decltype (Pair() < Pair());

    const Pair half (0.5), tolerance (tarn::searchTolerance);
    const Pair mag = abs (in.w);
    Pair lo = mag * Pair (tarn::searchBottomGain);
    Pair hi = mag * Pair (tarn::searchTopGain);
    Pair result (0.0);
    Mask done (false);
    int steps = 0;

    const auto finish = [&] (Pair y) noexcept {
        const Mask stop = steps >= tarn::searchLimit ? Mask (true) : ~((hi - lo) > tolerance);
        result = select (stop & ~done, y, result);
        done = done | stop;
        return all (done);
    };

    for (;;)
    {
        const Pair mid = (hi + lo) * half;
        const Pair midIfBelow = (mid + lo) * half;
        const Pair midIfAbove = (hi + mid) * half;

        Pair y, yBelow, yAbove;
        const Mask lower = condition (m, in, mag, mid, y);
        const Mask lowerBelow = condition (m, in, mag, midIfBelow, yBelow);
        const Mask lowerAbove = condition (m, in, mag, midIfAbove, yAbove);

        hi = select (lower, mid, hi);
        lo = select (lower, lo, mid);
        ++steps;
        if (finish (y))
            break;

        const Pair mid2 = select (lower, midIfBelow, midIfAbove);
        const Mask lower2 = (lower & lowerBelow) | (~lower & lowerAbove);
        hi = select (lower2, mid2, hi);
        lo = select (lower2, lo, mid2);
        ++steps;
        if (finish (select (lower, yBelow, yAbove)))
            break;
    }

    return result;
}

//==============================================================================
// Whether the bisection's result can matter at all. It only ever feeds the
// hold capacitor, which takes the deeper of its decayed voltage and -y; where
// y cannot reach the decayed voltage's depth, the hold decays whatever y is,
// and the search need not run. One test of the bisection's own condition
// decides that, a margin below the amplitude that would reach:
//
// - The condition is monotonic in the trial amplitude (the gain never rises
//   along the table, the trial control voltage falls as the output grows:
//   dst >= 0, a negative index scale), so it holding at `trial` puts the
//   threshold T at or below `trial`. Every lower end the bisection keeps has
//   the condition false, so it lies below T, hence at or below `trial`.
// - Its last midpoint lies within half an interval above such a lower end
//   (or the first one, mag x the lowest gain, which the test requires
//   `trial` not to be under). Half the last interval is at most the
//   tolerance (it stopped there) or half the first interval / 2^19 (it ran
//   all 20 halvings).
// - So the last midpoint is below trial + max (tolerance, width / 2^20),
//   and the margin, 2 x tolerance + width / 2^18 + 1e-9 of the reaching
//   amplitude (reach x 1 / loop gain, a few roundings from the quotient),
//   leaves it below that amplitude by far more than any rounding of the
//   products: y = min (clip, mid x loop gain) < reach.
// - Without loop gain, y is 0; at a reach of the clip voltage or more, y
//   (clipped) cannot pass it, and y == reach leaves the same value: in
//   neither case is the condition needed.
// - Only finite, non-negative magnitudes and gains and a reach above 0
//   qualify: a NaN fails every comparison, so it is searched as before.
// The hold then takes the decayed voltage itself: the same double.

/** Per lane, whether the bisection's result y is certain to stay below
    `reach` (the decayed hold voltage's depth, -decayed). */
template <class L>
LANES_INLINE auto staysBelow (const KEMTarnCompression& m, const Inputs<L>& in, typename L::Pair reach) noexcept
{
    using Pair = typename L::Pair;
    using Mask = decltype (Pair() < Pair());
    const Pair zero (0.0), huge (1.0e280);
    const Pair mag = abs (in.w);
    const Pair lo0 = mag * Pair (tarn::searchBottomGain);
    const Pair width = mag * Pair (tarn::searchTopGain) - lo0;

    const auto usable = (mag <= huge) & (in.loopGain >= zero) & (in.loopGain <= huge) & (reach > zero);
    const auto clipped = reach >= Pair (tarn::detectorClip);
    const auto open = ~(in.loopGain != zero);

    // Rounded twice (the reciprocal is the block's), well inside the margin.
    const Pair reaching = reach * in.perLoopGain;
    const Pair margin = (Pair (2.0 * tarn::searchTolerance) + width * Pair (1.0 / 262144.0)) + reaching * Pair (1.0e-9);
    const Pair trial = reaching - margin;
    const auto monotonic = (in.dst >= zero) & (in.dst <= huge) & (abs (in.cst) <= huge) & (trial >= lo0) & (trial <= huge);
    Pair y;
    const auto turned = monotonic & condition (m, in, mag, trial, y);
    const bool tableUsable = m.gainTableFalls && m.tableIndexScale < 0.0;
    return usable & (clipped | open | (tableUsable ? turned : Mask (false)));
}

//==============================================================================
// The bisection's result found without running it: where the condition
// changes from false to true is located in the table, the bisection's path to
// that point is replayed with the same rounding, and the two ends of the final
// interval are tested with the real condition.

struct CellOffsets
{
    alignas (32) float v[tarn::cellsPerRound];
};

constexpr CellOffsets cellOffsets (int stride)
{
    CellOffsets o {};
    for (int j = 0; j < tarn::cellsPerRound; ++j)
        o.v[j] = (float) (1 + j * stride);
    return o;
}

// Offsets i + 1 - base of the 32 cells i = base + j x stride of one round.
constexpr CellOffsets coarseOffsets = cellOffsets (tarn::coarseStride);
constexpr CellOffsets strideOffsets = cellOffsets (tarn::fineStride);
constexpr CellOffsets fineOffsets = cellOffsets (1);

/** How many of 32 table cells, in order, still have the condition false at
    their top end: i + 1 - a <= c x gain(i), with a the index at zero detector
    output and c the index change per unit of gain. They form a prefix, as the
    gain never rises along the table. */
template <class L>
LANES_INLINE int cellsStillBelow (const float* gains, const CellOffsets& offsets, int base, float a, float c) noexcept
{
    using Wide = typename L::Wide;
    constexpr std::size_t width = Wide::size, vectors = tarn::cellsPerRound / width;
    const Wide shift = Wide (a) - Wide ((float) base);
    const Wide slope (c);
    decltype (Wide() < Wide()) turned[vectors]; // the condition holds: not "still below"
    for (std::size_t v = 0; v < vectors; ++v)
        turned[v] = slope * Wide::load_aligned (gains + v * width) + shift < Wide::load_aligned (offsets.v + v * width);
    return tarn::cellsPerRound - setLanesOf (turned);
}

/** The first cell whose top end has the condition true, in three rounds. */
template <class L>
LANES_INLINE int turningCell (const KEMTarnCompression& m, float a, float c) noexcept
{
    const int n1 = cellsStillBelow<L> (m.coarseGains, coarseOffsets, 0, a, c);
    const int base1 = std::max (n1 - 1, 0) * tarn::coarseStride;
    const int n2 = cellsStillBelow<L> (m.strideGains + base1 / tarn::fineStride, strideOffsets, base1, a, c);
    const int base2 = base1 + std::max (n2 - 1, 0) * tarn::fineStride;
    const int n3 = cellsStillBelow<L> (m.jfetGainTable + base2, fineOffsets, base2, a, c);
    return n1 == 0 ? 0 : std::min (base2 + n3, tarn::lastTableIndex);
}

// Per stop level k: 2^(k+1) x tolerance (the final width, scaled as the
// replay keeps it; none at the last level, where the step count stops the
// bisection), 2^k x tolerance (the width one level before; none before level
// 0), and 2^-(k+1).
struct LevelScales
{
    double stopWidth[tarn::searchLimit], goOnWidth[tarn::searchLimit], unscale[tarn::searchLimit];
};

constexpr LevelScales makeLevelScales()
{
    LevelScales t {};
    double power = 1.0;
    for (int k = 0; k < tarn::searchLimit; ++k)
    {
        t.goOnWidth[k] = k == 0 ? -1.0 : tarn::searchTolerance * power;
        power *= 2.0;
        t.stopWidth[k] = k == tarn::searchLimit - 1 ? std::numeric_limits<double>::infinity() : tarn::searchTolerance * power;
        t.unscale[k] = 1.0 / power;
    }
    return t;
}

constexpr LevelScales levelScales = makeLevelScales();

/** Stop level of a bisection whose first interval is `ratio` tolerances wide,
    were every step to halve it exactly; the real widths confirm it later. */
inline int expectedStopLevel (double ratio) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &ratio, sizeof (bits));
    const int exponent = (int) (bits >> 52) - 1023;
    const int halvings = exponent + ((bits & 0xfffffffffffffull) != 0 ? 1 : 0);
    return std::clamp (halvings - 1, 0, tarn::searchLimit - 1);
}

/** Where the prediction starts for each lane: the first interval, the place
    of the threshold in it (the bisection's decisions as binary digits, a set
    digit: the threshold lies above) and the level at which it should stop. */
template <class L>
struct Start
{
    using Pair = typename L::Pair;
    Pair lo0, hi0;
    int digits[2];
    int stopLevel[2];
};

/** The threshold amplitude, where the condition starts to hold: where the
    turning cell begins, or where its gain x magnitude is passed. */
template <class L, bool sameLanes>
LANES_INLINE Start<L> locate (const KEMTarnCompression& m, const Inputs<L>& in, typename L::Pair mag) noexcept
{
    using Pair = typename L::Pair;
    const Pair zero (0.0), scale (m.tableIndexScale);
    Start<L> s;
    s.lo0 = mag * Pair (tarn::searchBottomGain);
    s.hi0 = mag * Pair (tarn::searchTopGain);
    const Pair width = s.hi0 - s.lo0;

    // Table index as a function of the trial amplitude: indexAtZero +
    // indexSlope x amplitude, until the detector clips.
    const Pair indexAtZero = in.cst * scale;
    const Pair indexSlope = (in.dst * in.loopGain) * (zero - scale);
    const Pair cellsPerGain = indexSlope * mag;

    // Only cells between zero output and the clipped detector can be reached.
    const Pair firstCell = tableIndex (indexAtZero);
    const Pair clipProduct = (in.cst - in.dst * Pair (tarn::detectorClip)) * scale;
    const Pair lastCell = select (in.loopGain > zero, tableIndex (clipProduct), tableIndex (indexAtZero));

    // Reciprocals taken early, off the chain that follows: the threshold
    // needs no exact rounding, only to fall inside the right final interval.
    const auto sloped = indexSlope > zero;
    const Pair amplitudePerCell = select (sloped, Pair (1.0) / select (sloped, indexSlope, Pair (1.0)), zero);
    const Pair placePerAmplitude = Pair (tarn::searchPlaces) / width;

    const int turningA = turningCell<L> (m, (float) firstOf (indexAtZero), (float) firstOf (cellsPerGain));
    const int turningB = sameLanes ? turningA : turningCell<L> (m, (float) secondOf (indexAtZero), (float) secondOf (cellsPerGain));
    const double cellA = std::min (std::max (turningA, (int) firstOf (firstCell)), (int) firstOf (lastCell));
    const double cellB = std::min (std::max (turningB, (int) secondOf (firstCell)), (int) secondOf (lastCell));
    const Pair cell ({ cellA, cellB });

    const Pair cellStart = (cell - indexAtZero) * amplitudePerCell;
    const Pair threshold = greater (gatherAt (m.jfetGainTable, cell) * mag, cellStart);
    const Pair place = lesser (greater ((threshold - s.lo0) * placePerAmplitude, zero), Pair (tarn::searchPlaces - 1.0));
    s.digits[0] = (int) firstOf (place);
    s.digits[1] = (int) secondOf (place);

    const Pair ratio = width * Pair (1.0 / tarn::searchTolerance);
    s.stopLevel[0] = expectedStopLevel (firstOf (ratio));
    s.stopLevel[1] = expectedStopLevel (secondOf (ratio));
    return s;
}

/** The bisection replayed with the start's decisions, to the deeper stop
    level of the two lanes. Level k's midpoint is kept scaled by 2^(k+1)
    (exact), so that each level costs one addition: the scaled sum of the new
    interval's ends is the scaled midpoint plus the scaled end that stays,
    which is the older end when the decision repeats and the previous
    midpoint when it turns. */
template <class L>
struct Replay
{
    alignas (32) double mids[24][2]; // 2^(k+1) x midpoint of level k
    alignas (32) double kept[24][2]; // 2^k x the end beside it after level k - 1

    LANES_INLINE explicit Replay (const Start<L>& s) noexcept
    {
        using Pair = typename L::Pair;
        using Words = typename L::Words;
        const Words digits = L::words (s.digits[0], s.digits[1]);
        // Each level's turn (its digit differs from the next) in the top bit, in order.
        Words turnAhead = (digits ^ (digits >> 1)) << (32 - tarn::searchLimit + 1);

        Pair midBefore = s.hi0 + s.lo0;
        const Pair firstKept = selectByTopBit (digits << (32 - tarn::searchLimit), s.hi0, s.lo0);
        Pair keptEnd = firstKept + firstKept;
        Pair mid = midBefore + keptEnd;
        midBefore.store_aligned (mids[0]);
        keptEnd.store_aligned (kept[1]);
        mid.store_aligned (mids[1]);

        const int lastLevel = std::max (s.stopLevel[0], s.stopLevel[1]);
        for (int k = 1; k <= lastLevel; k += 4)
            for (int step = 0; step < 4; ++step)
            {
                const Pair stays = selectByTopBit (turnAhead, midBefore, keptEnd);
                turnAhead = turnAhead + turnAhead;
                keptEnd = stays + stays;
                midBefore = mid;
                mid = mid + keptEnd;
                keptEnd.store_aligned (kept[k + step + 1]);
                mid.store_aligned (mids[k + step + 1]);
            }
    }

    /** Lane n's value of `table` at level k + offset, never below `lowest`. */
    typename L::Pair at (const double (&table)[24][2], const int (&level)[2], int offset, int lowest = 0) const noexcept
    {
        return typename L::Pair ({ table[std::max (level[0] + offset, lowest)][0], table[std::max (level[1] + offset, lowest)][1] });
    }
};

/** The prediction for two lanes; false, with `result` untouched, where it
    cannot be confirmed. With `sameLanes` both lanes hold one channel: the
    table is searched once. */
template <class L, bool sameLanes>
LANES_INLINE bool predict (const KEMTarnCompression& m, const Inputs<L>& in, typename L::Pair& result) noexcept
{
    using Pair = typename L::Pair;
    const Pair zero (0.0), huge (1.0e280);
    const Pair mag = abs (in.w);

    // What follows needs a condition that changes at most once along the
    // search interval (gain falling along the table, control voltage falling
    // as the output grows), and values far from overflow and subnormals, so
    // that scaling by powers of two is exact. NaN fails every comparison.
    const auto usable = (mag >= Pair (1.0e-280)) & (mag <= huge) & (in.loopGain >= zero) & (in.loopGain <= huge)
        & (in.dst >= zero) & (in.dst <= huge) & (abs (in.cst) <= huge);
    if (! all (usable) || ! m.gainTableFalls || ! (m.tableIndexScale < 0.0))
        return false;

    const Start<L> s = locate<L, sameLanes> (m, in, mag);
    const Replay<L> replay (s);
    const auto& k = s.stopLevel;

    // The stop level must be the real one, and the ends of the final interval
    // must meet the condition as the decisions assumed: the condition being
    // monotonic, that confirms every decision on the way.
    const Pair midAt = replay.at (replay.mids, k, 0);
    const Pair keptAt = replay.at (replay.kept, k, 1);
    const auto stops = ~(abs (midAt - keptAt) > Pair ({ levelScales.stopWidth[k[0]], levelScales.stopWidth[k[1]] }));
    const auto wentOn = abs (replay.at (replay.mids, k, -1) - replay.at (replay.kept, k, 0, 1))
        > Pair ({ levelScales.goOnWidth[k[0]], levelScales.goOnWidth[k[1]] });
    if (! all (stops & wentOn))
        return false;

    const Pair factor ({ levelScales.unscale[k[0]], levelScales.unscale[k[1]] });
    const Pair finalMid = midAt * factor;
    const Pair finalOther = keptAt * factor;

    // Which end the last decision moved, and whether any decision moved each
    // end at all (an end never moved needs no test).
    int needUpper = 0, needLower = 0;
    double lowerHalf[2];
    for (int n = 0; n < 2; ++n)
    {
        const int mask = ((2 << k[n]) - 1) << (tarn::searchLimit - 1 - k[n]);
        const int taken = s.digits[n] & mask;
        needUpper |= taken != mask ? 1 << n : 0;
        needLower |= taken != 0 ? 1 << n : 0;
        lowerHalf[n] = ((s.digits[n] >> (tarn::searchLimit - 1 - k[n])) & 1) == 0 ? 1.0 : 0.0;
    }

    const auto toUpper = Pair ({ lowerHalf[0], lowerHalf[1] }) != zero;
    Pair y;
    const int upperHolds = bitsOf (condition (m, in, mag, select (toUpper, finalMid, finalOther), y));
    const int lowerHolds = bitsOf (condition (m, in, mag, select (toUpper, finalOther, finalMid), y));
    if (((needUpper & ~upperHolds) | (needLower & lowerHolds)) != 0)
        return false;

    result = lesser (Pair (tarn::detectorClip), finalMid * in.loopGain);
    return true;
}
/** The bisection's result: predicted, or where that cannot be confirmed,
    searched step by step. A call of its own, off the loop that calls it, so
    that nothing of the loop's state has to live in memory. */
template <class L, bool sameLanes>
__attribute__ ((noinline)) typename L::Pair solve (const KEMTarnCompression& m, const Inputs<L>& in) noexcept
{
    typename L::Pair y;
    if (! predict<L, sameLanes> (m, in, y))
        y = search<L> (m, in);
    return y;
}
} // namespace lanes::detector
