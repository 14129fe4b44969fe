#pragma once

#include "ReadableIIRFilter.h"

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
 #define OSTRID_WIDE_VECTORS 1 // AVX2 code beside the baseline, chosen at run time
#endif

namespace lanes
{
/** Samples per stretch when a model's work runs as separate passes over a
    block (and the most three or more compressor channels share at a time). */
constexpr int passLength = 256;

/** Whether this processor runs the AVX2 form of the vector code. */
inline bool wideVectorsAvailable() noexcept
{
#if OSTRID_WIDE_VECTORS
    return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("popcnt") != 0;
#else
    return false;
#endif
}
} // namespace lanes

#if defined(__SSE2__)
 #include <emmintrin.h>

/** Helpers for running two channels of a model in the two lanes of SSE2
    registers. Every lane performs the same IEEE operations, in the same order,
    as the scalar code it stands for, so results are identical bit for bit. */
namespace lanes
{
forcedinline __m128d pairOf (double first, double second) noexcept
{
    return _mm_set_pd (second, first);
}
forcedinline double firstOf (__m128d v) noexcept
{
    return _mm_cvtsd_f64 (v);
}
forcedinline double secondOf (__m128d v) noexcept
{
    return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
}

forcedinline __m128d choose (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, ifClear));
}

forcedinline __m128 choose (__m128 mask, __m128 ifSet, __m128 ifClear) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, ifClear));
}

forcedinline __m128d negated (__m128d v) noexcept
{
    return _mm_xor_pd (v, _mm_set1_pd (-0.0));
}

/** std::floor on each lane. */
forcedinline __m128d floorOf (__m128d p) noexcept
{
    // Adding and taking away 2^52 (with p's sign) rounds to an integer exactly
    // for |p| < 2^52; larger values, infinities and NaN are their own floor.
    const __m128d signMask = _mm_set1_pd (-0.0);
    const __m128d big = _mm_set1_pd (4503599627370496.0);
    const __m128d signedBig = _mm_or_pd (_mm_and_pd (signMask, p), big);
    const __m128d rounded = _mm_sub_pd (_mm_add_pd (p, signedBig), signedBig);
    const __m128d below = _mm_sub_pd (rounded, _mm_and_pd (_mm_cmpgt_pd (rounded, p), _mm_set1_pd (1.0)));
    return choose (_mm_cmplt_pd (_mm_andnot_pd (signMask, p), big), below, p);
}

/** Two channels' copies of one biquad, in float lanes 0 and 1. */
struct BiquadLanes
{
    __m128 c0, c1, c2, c3, c4, v1, v2;

    BiquadLanes (const ReadableIIRFilter& a, const ReadableIIRFilter& b) noexcept
    {
        const float* ca = a.getCoefficientValues();
        const float* cb = b.getCoefficientValues();
        c0 = _mm_setr_ps (ca[0], cb[0], 0.0f, 0.0f);
        c1 = _mm_setr_ps (ca[1], cb[1], 0.0f, 0.0f);
        c2 = _mm_setr_ps (ca[2], cb[2], 0.0f, 0.0f);
        c3 = _mm_setr_ps (ca[3], cb[3], 0.0f, 0.0f);
        c4 = _mm_setr_ps (ca[4], cb[4], 0.0f, 0.0f);
        const auto sa = a.getState(), sb = b.getState();
        v1 = _mm_setr_ps (sa[0], sb[0], 0.0f, 0.0f);
        v2 = _mm_setr_ps (sa[1], sb[1], 0.0f, 0.0f);
    }

    /** Four biquads of one channel that run in series, one per lane: fed as
        a wavefront (lane k takes lane k - 1's output of the step before), the
        four filters' steps of a sample go in one vector operation. */
    explicit BiquadLanes (const ReadableIIRFilter (&chain)[4]) noexcept
    {
        alignas (16) float c[5][4], s[2][4];
        for (int k = 0; k < 4; ++k)
        {
            for (int j = 0; j < 5; ++j)
                c[j][k] = chain[k].getCoefficientValues()[j];
            const auto state = chain[k].getState();
            s[0][k] = state[0];
            s[1][k] = state[1];
        }
        c0 = _mm_load_ps (c[0]);
        c1 = _mm_load_ps (c[1]);
        c2 = _mm_load_ps (c[2]);
        c3 = _mm_load_ps (c[3]);
        c4 = _mm_load_ps (c[4]);
        v1 = _mm_load_ps (s[0]);
        v2 = _mm_load_ps (s[1]);
    }

    /** JUCE's single-precision step (transposed direct form II, outputs
        within +-1e-8 snapped to zero) on each lane. */
    forcedinline __m128 process (__m128 in) noexcept
    {
        __m128 out = _mm_add_ps (_mm_mul_ps (c0, in), v1);
        out = snapped (out);
        return advance (in, out);
    }

    /** process, but the lanes outside `active` (all bits set: active) keep
        their states: a wavefront's first and last steps. */
    forcedinline __m128 processWhere (__m128 in, __m128 active) noexcept
    {
        const __m128 before1 = v1, before2 = v2;
        const __m128 out = process (in);
        v1 = choose (active, v1, before1);
        v2 = choose (active, v2, before2);
        return out;
    }

    /** The step of IIRFilter::processSamples, which snaps only its states,
        and only at the end of the block (see snapStates). */
    forcedinline __m128 processUnsnapped (__m128 in) noexcept
    {
        return advance (in, _mm_add_ps (_mm_mul_ps (c0, in), v1));
    }

    void snapStates() noexcept
    {
        v1 = snapped (v1);
        v2 = snapped (v2);
    }

    void storeTo (ReadableIIRFilter (&chain)[4]) const noexcept
    {
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, v1);
        _mm_store_ps (s2, v2);
        for (int k = 0; k < 4; ++k)
            chain[k].setState (s1[k], s2[k]);
    }

    void storeTo (ReadableIIRFilter& a, ReadableIIRFilter* b) const noexcept
    {
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, v1);
        _mm_store_ps (s2, v2);
        a.setState (s1[0], s2[0]);
        if (b != nullptr)
            b->setState (s1[1], s2[1]);
    }

private:
    // Values within +-1e-8 become zero.
    static forcedinline __m128 snapped (__m128 v) noexcept
    {
        return _mm_and_ps (_mm_or_ps (_mm_cmplt_ps (v, _mm_set1_ps (-1.0e-8f)), _mm_cmpgt_ps (v, _mm_set1_ps (1.0e-8f))), v);
    }

    forcedinline __m128 advance (__m128 in, __m128 out) noexcept
    {
        v1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1, in), _mm_mul_ps (c3, out)), v2);
        v2 = _mm_sub_ps (_mm_mul_ps (c2, in), _mm_mul_ps (c4, out));
        return out;
    }
};
} // namespace lanes
#endif
