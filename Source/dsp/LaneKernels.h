#pragma once

#include "KEMTarnCompression.h"
#include "KEMTarnTransfo.h"
#include "LaneForms.h"

// The one dispatch of both models: each CPU form of the lane code fills one
// table of entry points, and a model calls through the table of its `form`.
namespace lanes
{
struct ModelKernels
{
    /** One or two compressor channels (`first`, `second`, from `firstChannel`)
        for a block; `ofMany`: part of three or more channels (see Coupling). */
    using CompressorRun = void (*) (KEMTarnCompression&, float* first, float* second, int numSamples, int firstChannel);
    CompressorRun compressorMono, compressorStereo, compressorMonoOfMany, compressorStereoOfMany;

    /** The detector voltage consistent with the feedback loop for two inputs:
        step by step, and found without stepping (false where that cannot be
        confirmed; the results are then left alone). */
    using DetectorSolver = bool (*) (const KEMTarnCompression&, const KEMTarnCompression::DetectorInput&,
                                     const KEMTarnCompression::DetectorInput&, double&, double&);
    DetectorSolver searchDetector, predictDetector;

    /** Whether the detector's result is certain to stay below each reach
        (bit 0: the first input, bit 1: the second): where it is, the hold
        decays and the search is skipped. */
    using DetectorBound = int (*) (const KEMTarnCompression&, const KEMTarnCompression::DetectorInput&,
                                   const KEMTarnCompression::DetectorInput&, double reachA, double reachB);
    DetectorBound detectorStaysBelow;

    /** Transformer channels `channelA` and `channelB` (the same for one) for a block. */
    void (*transfo) (KEMTarnTransfo&, float* first, float* second, int numSamples, int channelA, int channelB);
};

/** The table of a form this build has (see runs). */
const ModelKernels& kernelsFor (Form form) noexcept;
} // namespace lanes
