#pragma once

#include <array>
#include <vector>

namespace ostrid
{
/** One linear-phase half-band stage: doubles a signal's rate or halves it.
    Its taps come from HalfbandCoefficients.h as exact literals, and each sum
    runs in one fixed order in double precision, so every platform and CPU
    computes the same bits. */
class HalfbandStage
{
public:
    /** `side`: the nonzero taps of the left half, from the outside in (a
        table that outlives the stage: HalfbandCoefficients.h's). */
    void setTaps (const double* side, int count);

    /** Sizes the histories for blocks of up to `maxInput` samples (the lower
        rate going up, the higher rate going down) and clears them. */
    void prepare (int maxInput);
    void reset() noexcept;

    /** n samples in, 2n out (gain 1 in the passband). */
    void up (const double* in, double* out, int n) noexcept;
    /** 2n samples in, n out. */
    void down (const double* in, double* out, int n) noexcept;

    /** The delay of one pass, in samples of the higher rate. */
    int delay() const noexcept { return 2 * taps - 1; }

private:
    /** The sum over the filter's even phase, newest sample at `x[0]`, older ones before it. */
    double evenPhase (const double* newest) const noexcept;

    const double* side = nullptr; // the tap table's, for m < taps; the phase's other half mirrors it
    int taps = 0;                 // distinct taps of the even phase (half its length)
    std::vector<double> upHistory, downEven, downOdd;
};

/** Up- and downsampling of one channel by 2, 4 or 8 through cascaded
    half-band stages, with the cascade's delay padded to whole samples at the
    host's rate. A factor of 1 passes the signal through. Allocates only in
    `prepare`. */
class Oversampler
{
public:
    static constexpr int maxFactor = 8;

    /** The factors an instance offers its user; 1 is off, the circuit at the host's rate. */
    static constexpr std::array<int, 4> offeredFactors { 1, 2, 4, 8 };
    static constexpr bool offers (int factor) noexcept
    {
        for (const int f : offeredFactors)
            if (f == factor)
                return true;
        return false;
    }

    /** Sizes everything for blocks of up to `maxFrames` host samples and clears it. */
    void prepare (int factor, int maxFrames);
    void reset() noexcept;

    int factor() const noexcept { return oversampling; }

    /** The delay from the host's input to its output, in host samples. */
    int latency() const noexcept { return latencyFor (oversampling); }

    /** The delay of a cascade at `factor`, in host samples (0 for 1). */
    static int latencyFor (int factor) noexcept;

    /** `frames` host samples in, `frames * factor()` out. */
    void up (const float* in, float* out, int frames) noexcept;
    /** `frames * factor()` samples in, `frames` host samples out. */
    void down (const float* in, float* out, int frames) noexcept;

private:
    static int stagesFor (int factor) noexcept;
    static int padFor (int factor) noexcept;

    int oversampling = 1;
    int stageCount = 0;
    HalfbandStage stages[3];
    std::vector<double> work[2];
    std::vector<float> pad; // the padding delay, at the oversampled rate
    int padLength = 0;
};
} // namespace ostrid
