/*
 * Binds the compressor, detector and transformer templates to one lane family and hands them out
 * as plain function pointers, so callers need no lane types. The detector entries pack two scalar
 * inputs into a Pair's lanes, run once for both, and unpack the answer to doubles or bits.
 */
#pragma once

// Both models' entry points over one lane family: each lane-form source
// instantiates this once, for its own CPU form.

#include "CompressorLanes.h"
#include "DetectorSearch.h"
#include "LaneKernels.h"
#include "TransfoLanes.h"

namespace lanes
{
template <class L>
detector::Inputs<L> detectorInputs (const KEMTarnCompression::DetectorInput& a, const KEMTarnCompression::DetectorInput& b) noexcept
{
    using Pair = typename L::Pair;
    detector::Inputs<L> in;
    in.w = Pair ({ a.w, b.w });
    in.loopGain = Pair ({ a.loopGain, b.loopGain });
    in.cst = Pair ({ a.cst, b.cst });
    in.dst = Pair ({ a.dst, b.dst });
    // A zero loop gain gets the reciprocal 1 instead of infinity: 4 gives 0.25, 0 gives 1.
    const auto per = [] (double g) { return 1.0 / (g != 0.0 ? g : 1.0); };
    in.perLoopGain = Pair ({ per (a.loopGain), per (b.loopGain) });
    return in;
}

template <class L>
constexpr ModelKernels kernelsOver() noexcept
{
    using DetectorInput = KEMTarnCompression::DetectorInput;
    using Pair = typename L::Pair;

    ModelKernels k {};
    // The two flags select, at compile time, a second channel and membership of a larger group.
    k.compressorMono = compressor::run<L, false, false>;
    k.compressorStereo = compressor::run<L, true, false>;
    k.compressorMonoOfMany = compressor::run<L, false, true>;
    k.compressorStereoOfMany = compressor::run<L, true, true>;
    k.searchDetector = [] (const KEMTarnCompression& m, const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) noexcept {
        const Pair y = detector::search<L> (m, detectorInputs<L> (a, b));
        ya = firstOf (y);
        yb = secondOf (y);
        // The search has no failure case; the bool only matches the pointer type shared with
        // predictDetector.
        return true;
    };
    k.predictDetector = [] (const KEMTarnCompression& m, const DetectorInput& a, const DetectorInput& b, double& ya, double& yb) noexcept {
        Pair y;
        if (! detector::predict<L, false> (m, detectorInputs<L> (a, b), y))
            return false;
        // Written only after success, through the local y, so a refusal leaves the caller's values
        // untouched.
        ya = firstOf (y);
        yb = secondOf (y);
        return true;
    };
    k.detectorStaysBelow = [] (const KEMTarnCompression& m, const DetectorInput& a, const DetectorInput& b, double reachA, double reachB) noexcept {
        return bitsOf (detector::staysBelow<L> (m, detectorInputs<L> (a, b), Pair ({ reachA, reachB })));
    };
    k.transfo = transfo::run<L>;
    return k;
}
} // namespace lanes
