#pragma once

// The models' filters and amplifier stages over the lane types of Lanes.h:
// channels' copies side by side, each lane with exactly the operations, in
// the same order, of the one-channel element it stands for.

#include "CircuitElements.h"
#include "Lanes.h"
#include "ReadableIIRFilter.h"

namespace lanes
{
/** JUCE's single-precision biquad (transposed direct form II) on each lane:
    two channels' copies in lanes 0 and 1, or four filters of one channel that
    run in series, fed as a wavefront (lane k takes lane k - 1's output of the
    step before), so that the four filters' steps of a sample go in one. */
template <class Quad>
struct BiquadLanes
{
    Quad c0, c1, c2, c3, c4, v1, v2;

    BiquadLanes (const ReadableIIRFilter& a, const ReadableIIRFilter& b) noexcept
    {
        const ReadableIIRFilter* lanesOf[4] = { &a, &b, nullptr, nullptr };
        load (lanesOf);
    }

    explicit BiquadLanes (const ReadableIIRFilter (&chain)[4]) noexcept
    {
        const ReadableIIRFilter* lanesOf[4] = { &chain[0], &chain[1], &chain[2], &chain[3] };
        load (lanesOf);
    }

    /** One step, outputs within +-1e-8 snapped to zero (the sample form). */
    Quad process (Quad in) noexcept
    {
        return advance (in, snapped (c0 * in + v1));
    }

    /** process, but the lanes outside `active` keep their states: a
        wavefront's first and last steps. */
    template <class Mask>
    Quad processWhere (Quad in, Mask active) noexcept
    {
        const Quad before1 = v1, before2 = v2;
        const Quad out = process (in);
        v1 = select (active, v1, before1);
        v2 = select (active, v2, before2);
        return out;
    }

    /** The step of IIRFilter::processSamples, which snaps only its states,
        and only at the end of the block (see snapStates). */
    Quad processUnsnapped (Quad in) noexcept
    {
        return advance (in, c0 * in + v1);
    }

    void snapStates() noexcept
    {
        v1 = snapped (v1);
        v2 = snapped (v2);
    }

    void storeTo (ReadableIIRFilter (&chain)[4]) const noexcept
    {
        ReadableIIRFilter* lanesOf[4] = { &chain[0], &chain[1], &chain[2], &chain[3] };
        store (lanesOf);
    }

    void storeTo (ReadableIIRFilter& a, ReadableIIRFilter* b) const noexcept
    {
        ReadableIIRFilter* lanesOf[4] = { &a, b, nullptr, nullptr };
        store (lanesOf);
    }

private:
    static Quad snapped (Quad v) noexcept
    {
        return select ((v < Quad (-1.0e-8f)) | (v > Quad (1.0e-8f)), v, Quad (0.0f));
    }

    Quad advance (Quad in, Quad out) noexcept
    {
        v1 = (c1 * in - c3 * out) + v2;
        v2 = c2 * in - c4 * out;
        return out;
    }

    // Unused lanes hold zeros.
    void load (const ReadableIIRFilter* const (&filters)[4]) noexcept
    {
        alignas (32) float c[5][4] = {}, s[2][4] = {};
        for (int k = 0; k < 4; ++k)
        {
            if (filters[k] == nullptr)
                continue;
            for (int j = 0; j < 5; ++j)
                c[j][k] = filters[k]->getCoefficientValues()[j];
            const auto state = filters[k]->getState();
            s[0][k] = state[0];
            s[1][k] = state[1];
        }
        c0 = Quad::load_aligned (c[0]);
        c1 = Quad::load_aligned (c[1]);
        c2 = Quad::load_aligned (c[2]);
        c3 = Quad::load_aligned (c[3]);
        c4 = Quad::load_aligned (c[4]);
        v1 = Quad::load_aligned (s[0]);
        v2 = Quad::load_aligned (s[1]);
    }

    void store (ReadableIIRFilter* const (&filters)[4]) const noexcept
    {
        alignas (32) float s1[4], s2[4];
        v1.store_aligned (s1);
        v2.store_aligned (s2);
        for (int k = 0; k < 4; ++k)
            if (filters[k] != nullptr)
                filters[k]->setState (s1[k], s2[k]);
    }
};

/** Two channels' copies of one op-amp stage: OpAmpStage::processSample on each. */
template <class Pair>
struct OpAmpLanes
{
    Pair gain, lastInput, lastOutput, maxStep, rail;

    OpAmpLanes (const OpAmpStage& a, const OpAmpStage& b) noexcept
        : gain ({ a.gain, b.gain })
        , lastInput ({ a.lastInput, b.lastInput })
        , lastOutput ({ a.lastOutput, b.lastOutput })
        , maxStep ({ a.maxStep, b.maxStep })
        , rail ({ a.rail, b.rail })
    {
    }

    Pair process (Pair x) noexcept
    {
        lastInput = x;
        Pair step = x * gain - lastOutput;
        step = select (step > maxStep, maxStep, step);
        step = select (step > -maxStep, step, -maxStep); // NaN: the lowest step, as the scalar "if (! (step > -max))"

        Pair y = lastOutput + step;
        y = select (y > -rail, y, -rail);
        y = select (rail > y, y, rail);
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
} // namespace lanes
