#pragma once

// The output transformer, sample by sample, for two channels side by side in
// the lanes of one CPU form (L: a lane family of Lanes.h); a single channel
// runs in both lanes (the same operations on the same values, stored twice).
// Included by each lane-form source only.

#include "KEMTarnTransfo.h"
#include "LaneFilters.h"
#include "TarnCircuit.h"

#include <algorithm>

namespace lanes::transfo
{
template <class L>
struct ChannelPair
{
    using Pair = typename L::Pair;
    using Quad = typename L::Quad;

    KEMTarnTransfo& t;
    TransfoChannel& a;
    TransfoChannel& b;

    Pair flux { { a.flux, b.flux } };
    Pair envelope { { a.envelope, b.envelope } };
    Pair shapedFlux { { a.shapedFlux, b.shapedFlux } };
    Pair dcTrack { { a.dcTrack, b.dcTrack } };
    Pair humPhase { { a.humPhase, b.humPhase } };
    BiquadLanes<Quad> humA { a.humFilters }, humB { b.humFilters }; // each channel's four resonances, as a wavefront
    BiquadLanes<Quad> shelf { a.outputShelf, b.outputShelf };

    LANES_INLINE ChannelPair (KEMTarnTransfo& model, int channelA, int channelB) noexcept
        : t (model)
        , a (*model.channels.getUnchecked (channelA))
        , b (*model.channels.getUnchecked (channelB))
    {
    }

    /** The mains square wave, from a phase that wraps at one. */
    LANES_INLINE void humSquare (double* out, int count) noexcept
    {
        const Pair step (t.humFrequency * t.samplePeriod), one (1.0), zero (0.0);
        const auto store = [&] (int i) {
            select (humPhase < Pair (0.5), Pair (tarn::humSquareAmplitude), Pair (-tarn::humSquareAmplitude)).store_aligned (out + 2 * i);
        };

        // A step below one from a phase in [0, 1) lands below two, where
        // floor is 0 or 1: the same subtraction, on a much shorter chain.
        if (all ((step >= zero) & (step < one) & (humPhase >= zero) & (humPhase < one)))
        {
            for (int i = 0; i < count; ++i)
            {
                const Pair p = step + humPhase;
                humPhase = select (p >= one, p - one, p);
                store (i);
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                const Pair p = step + humPhase;
                humPhase = p - floorOf (p);
                store (i);
            }
        }
    }

    /** The hum's four resonances in series, in place: at step j, filter k
        takes sample j - k, so the last one finishes sample j - 3. */
    LANES_INLINE void humResonances (double* hum, int count) noexcept
    {
        Quad outA (0.0f), outB (0.0f);
        const Quad filterIndex = Quad::load_aligned (filterOrder);
        for (int j = 0; j < count + 3; ++j)
        {
            const Pair square = j < count ? Pair::load_aligned (hum + 2 * j) : Pair (0.0);
            const Quad inA = slideIn (outA, (float) firstOf (square));
            const Quad inB = slideIn (outB, (float) secondOf (square));

            if (j >= 3 && j < count)
            {
                outA = humA.process (inA);
                outB = humB.process (inB);
            }
            else
            {
                // Filter k has a sample at this step when j - count < k <= j.
                const auto active = ~(filterIndex > Quad ((float) j)) & (filterIndex > Quad ((float) (j - count)));
                outA = humA.processWhere (inA, active);
                outB = humB.processWhere (inB, active);
            }

            if (j >= 3) // lane 3 of each: the finished sample j - 3
                toDoubles (lastLanes (outA, outB)).store_aligned (hum + 2 * (j - 3));
        }
    }

    /** The core: leaky flux integration, saturation that deepens with the
        smoothed flux, and back through the winding as a derivative with its
        mean taken away. */
    LANES_INLINE Pair core (Pair x) noexcept
    {
        const Pair u = x * Pair (t.samplePeriod) + Pair (1.0 - t.leakCoeff) * flux;
        envelope = abs (u) * Pair (t.envelopeCoeff) + Pair (1.0 - t.envelopeCoeff) * envelope;
        const Pair g = Pair (t.drive) / (envelope * Pair (tarn::coreSaturationScale) + Pair (1.0));
        const Pair bias (tarn::coreBias);
        const Pair y = (saturate (g * u + bias) - bias) / g;
        const Pair out = ((y - shapedFlux) * Pair (t.sampleRate)) - dcTrack;

        shapedFlux = y;
        flux = u;
        dcTrack = Pair (1.0 - t.dcCoeff) * dcTrack + Pair (t.dcCoeff) * out;
        return out;
    }

    /** KEMTarnTransfo::saturate, lane by lane. */
    LANES_INLINE static Pair saturate (Pair e) noexcept
    {
        const Pair one (1.0), three (tarn::coreSaturationKnee);
        Pair f = tarn::coreSaturationCurve (e);
        f = select (e <= -three, -one, f);
        return select (e >= three, one, f);
    }

    LANES_INLINE void storeBack() noexcept
    {
        a.flux = firstOf (flux);
        b.flux = secondOf (flux);
        a.envelope = firstOf (envelope);
        b.envelope = secondOf (envelope);
        a.shapedFlux = firstOf (shapedFlux);
        b.shapedFlux = secondOf (shapedFlux);
        a.dcTrack = firstOf (dcTrack);
        b.dcTrack = secondOf (dcTrack);
        a.humPhase = firstOf (humPhase);
        b.humPhase = secondOf (humPhase);
        humA.storeTo (a.humFilters);
        humB.storeTo (b.humFilters);

        if (t.outputShelfInUse)
        {
            // The block form of the biquad snaps its states once, at the end.
            shelf.snapStates();
            shelf.storeTo (a.outputShelf, &b.outputShelf);
        }
    }

    alignas (32) static constexpr float filterOrder[4] = { 0.0f, 1.0f, 2.0f, 3.0f };
};

/** Two channels for a block. The hum, the core and the shelf each run over a
    short stretch in turn: every loop then carries only its own short chains
    from sample to sample, so the processor overlaps many samples (the core's
    three divisions are a long chain within each sample, not between samples). */
template <class L>
void run (KEMTarnTransfo& t, float* first, float* second, int numSamples, int channelA, int channelB) noexcept
{
    using Pair = typename L::Pair;
    ChannelPair<L> pair (t, channelA, channelB);
    constexpr int stretch = passLength;
    alignas (32) double hum[2 * stretch];
    const bool humOn = t.humFrequency > 0.0;

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int count = std::min (stretch, numSamples - start);
        float* const left = first + start;
        float* const right = second + start;

        if (humOn)
        {
            pair.humSquare (hum, count);
            pair.humResonances (hum, count);
        }

        for (int i = 0; i < count; ++i)
        {
            const Pair h = humOn ? Pair::load_aligned (hum + 2 * i) : Pair (0.0);
            storeFloats (pair.core (pairFrom<Pair> (left[i], right[i]) + h), left + i, right + i);
        }

        if (t.outputShelfInUse)
            for (int i = 0; i < count; ++i)
            {
                const auto in = toFloats (pairFrom<Pair> (left[i], right[i]));
                storeFloats (toDoubles (pair.shelf.processUnsnapped (in)), left + i, right + i);
            }
    }

    pair.storeBack();
}
} // namespace lanes::transfo
