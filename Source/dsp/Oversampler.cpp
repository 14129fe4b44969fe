/*
 * Converts one channel's blocks to a higher rate and back by running short symmetric filters in
 * cascade. Going up, each stage doubles the rate, the first at the host's rate; going down, the
 * same stages run in reverse, after a delay line. Samples alternate between two scratch buffers
 * shared by both directions, while filter histories and the delay line carry over from block to
 * block. Sizes are fixed in the preparation step, so it must come before any processing, and
 * blocks must not exceed the length given there.
 */
#include "Oversampler.h"

#include "HalfbandCoefficients.h"

#include <algorithm>
#include <iterator>

namespace ostrid
{
// Leaves the histories as they are; their lengths depend on the tap count, so `prepare` must
// follow.
void HalfbandStage::setTaps (const double* s, int count)
{
    side = s;
    taps = count;
}

void HalfbandStage::prepare (int maxInput)
{
    // Each history holds the phase's span before the block, then the block.
    const auto span = (size_t) (2 * taps - 1);
    upHistory.assign (span + (size_t) maxInput, 0.0);
    downEven.assign (span + (size_t) maxInput, 0.0);
    downOdd.assign ((size_t) taps + (size_t) maxInput, 0.0);
}

void HalfbandStage::reset() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0);
    std::fill (downEven.begin(), downEven.end(), 0.0);
    std::fill (downOdd.begin(), downOdd.end(), 0.0);
}

// Reads back 2 * taps - 1 samples from `newest`, which is why the callers keep that many from the
// previous block.
double HalfbandStage::evenPhase (const double* newest) const noexcept
{
    // The phase is symmetric: its two ends share a tap, so they are added first.
    const int length = 2 * taps;
    double sum = 0.0;
    for (int m = 0; m < taps; ++m)
        sum += side[m] * (newest[-m] + newest[m - (length - 1)]);
    return sum;
}

void HalfbandStage::up (const double* in, double* out, int n) noexcept
{
    const int span = 2 * taps - 1;
    double* h = upHistory.data();
    std::copy (in, in + n, h + span);
    for (int i = 0; i < n; ++i)
    {
        const double* newest = h + span + i;
        // Doubled because the inserted zeros between input samples would halve the level.
        out[2 * i] = 2.0 * evenPhase (newest);
        out[2 * i + 1] = newest[-(taps - 1)]; // the centre tap: the input, delayed
    }
    // Keeps the newest `span` samples as the next block's past; this also works when n is shorter
    // than the span.
    std::copy (h + n, h + n + span, h);
}

void HalfbandStage::down (const double* in, double* out, int n) noexcept
{
    const int span = 2 * taps - 1;
    double* even = downEven.data();
    double* odd = downOdd.data();
    for (int i = 0; i < n; ++i)
    {
        even[span + i] = in[2 * i];
        odd[taps + i] = in[2 * i + 1];
    }
    // `odd[i]` is the odd sample from `taps` steps back, in[2 * (i - taps) + 1], which lies at the
    // exact centre of the even phase's span.
    for (int i = 0; i < n; ++i)
        out[i] = evenPhase (even + span + i) + 0.5 * odd[i];
    std::copy (even + n, even + n + span, even);
    std::copy (odd + n, odd + n + taps, odd);
}

// In-between factors round down: 3 gives one stage, 6 gives two, and anything above 8 gives three.
int Oversampler::stagesFor (int factor) noexcept
{
    return factor >= 8 ? 3 : factor >= 4 ? 2
        : factor >= 2                    ? 1
                                         : 0;
}

namespace
{
struct StageTaps
{
    const double* taps;
    int count;
};
constexpr StageTaps stageTaps[] = {
    { halfband::stage1, (int) std::size (halfband::stage1) },
    { halfband::stage2, (int) std::size (halfband::stage2) },
    { halfband::stage3, (int) std::size (halfband::stage3) },
};

/** The cascade's own delay, up and down, in samples at the oversampled rate. */
int cascadeDelay (int stages) noexcept
{
    int delay = 0;
    for (int s = 0; s < stages; ++s)
        delay += 2 * (2 * stageTaps[s].count - 1) << (stages - 1 - s); // stage s's delay, at the top rate
    return delay;
}
} // namespace

int Oversampler::padFor (int factor) noexcept
{
    const int delay = cascadeDelay (stagesFor (factor));
    // With a delay of 42 at factor 8, 42 % 8 is 2, so 6 samples are added and the latency is 48 /
    // 8 = 6.
    return (factor - delay % factor) % factor;
}

int Oversampler::latencyFor (int factor) noexcept
{
    if (stagesFor (factor) == 0)
        return 0;
    // The rate the cascade really reaches, which differs from `factor` when that was rounded down.
    const int f = 1 << stagesFor (factor);
    return (cascadeDelay (stagesFor (factor)) + padFor (f)) / f;
}

void Oversampler::prepare (int factor, int maxFrames)
{
    stageCount = stagesFor (factor);
    oversampling = 1 << stageCount;
    for (int s = 0; s < stageCount; ++s)
    {
        // Taps first, since the histories are sized from them; stage s takes its input at 2^s
        // times the host's rate.
        stages[s].setTaps (stageTaps[s].taps, stageTaps[s].count);
        stages[s].prepare (maxFrames << s);
    }
    for (auto& w : work)
        w.assign ((size_t) (maxFrames * oversampling), 0.0);
    padLength = padFor (oversampling);
    pad.assign ((size_t) (padLength + maxFrames * oversampling), 0.0f);
}

void Oversampler::reset() noexcept
{
    // The work buffers need no clearing, as each pass writes them before reading.
    for (int s = 0; s < stageCount; ++s)
        stages[s].reset();
    std::fill (pad.begin(), pad.end(), 0.0f);
}

void Oversampler::up (const float* in, float* out, int frames) noexcept
{
    if (stageCount == 0)
    {
        std::copy (in, in + frames, out);
        return;
    }
    double* a = work[0].data();
    double* b = work[1].data();
    std::copy (in, in + frames, a);
    int n = frames;
    for (int s = 0; s < stageCount; ++s)
    {
        stages[s].up (a, b, n);
        std::swap (a, b);
        n *= 2;
    }
    std::copy (a, a + n, out); // rounded to single precision, as the models take it
}

void Oversampler::down (const float* in, float* out, int frames) noexcept
{
    if (stageCount == 0)
    {
        std::copy (in, in + frames, out);
        return;
    }
    // The padding first, so the whole delay is a whole number of host samples.
    const int n = frames * oversampling;
    float* p = pad.data();
    std::copy (in, in + n, p + padLength);
    double* a = work[0].data();
    double* b = work[1].data();
    // The oldest n samples go on to the cascade; the newest `padLength` move to the front for the
    // next call.
    std::copy (p, p + n, a);
    std::copy (p + n, p + n + padLength, p);

    int m = n;
    // The last stage runs first: 64 frames at factor 8 shrink from 512 to 256, 128 and 64.
    for (int s = stageCount - 1; s >= 0; --s)
    {
        m /= 2;
        stages[s].down (a, b, m);
        std::swap (a, b);
    }
    for (int i = 0; i < frames; ++i)
        out[i] = (float) a[i];
}
} // namespace ostrid
