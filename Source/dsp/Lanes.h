#pragma once

// The models' lane types: two channels side by side (a Pair of doubles), four
// single-precision filter lanes (a Quad), and the widest float vector for
// table scans (Wide). On x86-64 and arm64 they are xsimd batches; the plain
// form is two doubles in ordinary registers, for any other CPU and as the
// reference every vector form is tested against.
//
// xsimd maps arithmetic, comparisons, select, abs and copysign to one IEEE
// instruction each, the same on every CPU. What follows adds what the models
// need beyond that, with one meaning on every form: min and max as x86 has
// them (the second operand when either is NaN), float/double conversion of a
// pair, table gathers, and the few lane moves of the filters' wavefront.
//
// In the product only the lane-form sources include this header, each
// compiling it for its own CPU form (the tests include it too).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#if defined(__SSE2__) && defined(__x86_64__)
 #define OSTRID_LANES_X86 1
#elif defined(__aarch64__)
 #define OSTRID_LANES_ARM64 1
#endif

#if OSTRID_LANES_X86 || OSTRID_LANES_ARM64
 #include <xsimd/xsimd.hpp>
#endif
#if OSTRID_LANES_X86
 #include <immintrin.h> // every form's types; each form uses only its own instructions
#endif

// The lane code's stages are always inlined: a stage left as a call takes its
// object's address with it, and GCC then keeps all of that object's state in
// memory instead of registers (30% slower, measured).
#define LANES_INLINE inline __attribute__ ((always_inline))

namespace lanes
{
//==============================================================================
// The plain form.

template <typename T, std::size_t N>
struct PlainMask
{
    bool on[N];

    PlainMask() noexcept = default;
    explicit PlainMask (bool every) noexcept
    {
        for (auto& b : on)
            b = every;
    }
};

template <typename T, std::size_t N>
struct Plain
{
    using Mask = PlainMask<T, N>;
    static constexpr std::size_t size = N;
    T v[N];

    Plain() noexcept = default;
    Plain (T x) noexcept // broadcast, as xsimd's batch
    {
        for (auto& e : v)
            e = x;
    }
    Plain (std::initializer_list<T> values) noexcept
    {
        std::size_t i = 0;
        for (T x : values)
            v[i++] = x;
    }

    static Plain load_aligned (const T* p) noexcept { return load_unaligned (p); }
    static Plain load_unaligned (const T* p) noexcept
    {
        Plain r;
        for (std::size_t i = 0; i < N; ++i)
            r.v[i] = p[i];
        return r;
    }
    void store_aligned (T* p) const noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            p[i] = v[i];
    }

    Plain& operator+= (Plain b) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            v[i] += b.v[i];
        return *this;
    }
};

namespace plain
{
template <typename T, std::size_t N, typename F>
Plain<T, N> map (Plain<T, N> a, Plain<T, N> b, F f) noexcept
{
    Plain<T, N> r;
    for (std::size_t i = 0; i < N; ++i)
        r.v[i] = f (a.v[i], b.v[i]);
    return r;
}

template <typename T, std::size_t N, typename F>
PlainMask<T, N> test (Plain<T, N> a, Plain<T, N> b, F f) noexcept
{
    PlainMask<T, N> r;
    for (std::size_t i = 0; i < N; ++i)
        r.on[i] = f (a.v[i], b.v[i]);
    return r;
}

template <typename T, std::size_t N, typename F>
PlainMask<T, N> combine (PlainMask<T, N> a, PlainMask<T, N> b, F f) noexcept
{
    PlainMask<T, N> r;
    for (std::size_t i = 0; i < N; ++i)
        r.on[i] = f (a.on[i], b.on[i]);
    return r;
}
} // namespace plain

// clang-format off
template <typename T, std::size_t N> Plain<T, N> operator+ (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::map (a, b, [] (T x, T y) { return x + y; }); }
template <typename T, std::size_t N> Plain<T, N> operator- (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::map (a, b, [] (T x, T y) { return x - y; }); }
template <typename T, std::size_t N> Plain<T, N> operator* (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::map (a, b, [] (T x, T y) { return x * y; }); }
template <typename T, std::size_t N> Plain<T, N> operator/ (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::map (a, b, [] (T x, T y) { return x / y; }); }
template <typename T, std::size_t N> Plain<T, N> operator^ (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::map (a, b, [] (T x, T y) { return (T) (x ^ y); }); }
template <typename T, std::size_t N> Plain<T, N> operator- (Plain<T, N> a) noexcept { return plain::map (a, a, [] (T x, T) { return -x; }); }
template <typename T, std::size_t N> Plain<T, N> operator<< (Plain<T, N> a, int n) noexcept { return plain::map (a, a, [n] (T x, T) { return (T) (x << n); }); }
template <typename T, std::size_t N> Plain<T, N> operator>> (Plain<T, N> a, int n) noexcept { return plain::map (a, a, [n] (T x, T) { return (T) (x >> n); }); }

template <typename T, std::size_t N> PlainMask<T, N> operator< (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::test (a, b, [] (T x, T y) { return x < y; }); }
template <typename T, std::size_t N> PlainMask<T, N> operator<= (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::test (a, b, [] (T x, T y) { return x <= y; }); }
template <typename T, std::size_t N> PlainMask<T, N> operator> (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::test (a, b, [] (T x, T y) { return x > y; }); }
template <typename T, std::size_t N> PlainMask<T, N> operator>= (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::test (a, b, [] (T x, T y) { return x >= y; }); }
template <typename T, std::size_t N> PlainMask<T, N> operator!= (Plain<T, N> a, Plain<T, N> b) noexcept { return plain::test (a, b, [] (T x, T y) { return x != y; }); }

template <typename T, std::size_t N> PlainMask<T, N> operator& (PlainMask<T, N> a, PlainMask<T, N> b) noexcept { return plain::combine (a, b, [] (bool x, bool y) { return x && y; }); }
template <typename T, std::size_t N> PlainMask<T, N> operator| (PlainMask<T, N> a, PlainMask<T, N> b) noexcept { return plain::combine (a, b, [] (bool x, bool y) { return x || y; }); }
template <typename T, std::size_t N> PlainMask<T, N> operator~ (PlainMask<T, N> a) noexcept { return plain::combine (a, a, [] (bool x, bool) { return ! x; }); }
// clang-format on

template <typename T, std::size_t N>
Plain<T, N> select (PlainMask<T, N> m, Plain<T, N> a, Plain<T, N> b) noexcept
{
    Plain<T, N> r;
    for (std::size_t i = 0; i < N; ++i)
        r.v[i] = m.on[i] ? a.v[i] : b.v[i];
    return r;
}

template <typename T, std::size_t N>
Plain<T, N> abs (Plain<T, N> a) noexcept
{
    return plain::map (a, a, [] (T x, T) { return std::fabs (x); });
}
template <typename T, std::size_t N>
Plain<T, N> copysign (Plain<T, N> a, Plain<T, N> b) noexcept
{
    return plain::map (a, b, [] (T x, T y) { return std::copysign (x, y); });
}

template <typename T, std::size_t N>
bool all (PlainMask<T, N> m) noexcept
{
    for (bool b : m.on)
        if (! b)
            return false;
    return true;
}
template <typename T, std::size_t N>
bool any (PlainMask<T, N> m) noexcept
{
    return ! all (~m);
}

/** The plain form's lanes. Words carry one 32-bit word per channel. */
struct PlainFamily
{
    using Pair = Plain<double, 2>;
    using Quad = Plain<float, 4>;
    using Wide = Plain<float, 4>;
    using Words = Plain<std::uint32_t, 2>;

    static Words words (int first, int second) noexcept { return { (std::uint32_t) first, (std::uint32_t) second }; }
};

// x86's min and max: the second operand unless the first is below (above) it.
inline PlainFamily::Pair lesser (PlainFamily::Pair a, PlainFamily::Pair b) noexcept
{
    return select (a < b, a, b);
}
inline PlainFamily::Pair greater (PlainFamily::Pair a, PlainFamily::Pair b) noexcept
{
    return select (a > b, a, b);
}

inline double firstOf (PlainFamily::Pair p) noexcept
{
    return p.v[0];
}
/** Bit n set where lane n of the mask is. */
inline int bitsOf (PlainFamily::Pair::Mask m) noexcept
{
    return (m.on[0] ? 1 : 0) | (m.on[1] ? 2 : 0);
}
inline double secondOf (PlainFamily::Pair p) noexcept
{
    return p.v[1];
}

/** A pair rounded to single precision, in lanes 0 and 1 of a quad. */
inline PlainFamily::Quad toFloats (PlainFamily::Pair p) noexcept
{
    return { (float) p.v[0], (float) p.v[1], 0.0f, 0.0f };
}
/** Lanes 0 and 1 of a quad, widened. */
inline PlainFamily::Pair toDoubles (PlainFamily::Quad q) noexcept
{
    return { (double) q.v[0], (double) q.v[1] };
}

/** table[index] for each lane, widened; the index is within the table. */
inline PlainFamily::Pair gatherAt (const float* table, PlainFamily::Pair index) noexcept
{
    return { (double) table[(int) index.v[0]], (double) table[(int) index.v[1]] };
}

/** ifSet in the lanes whose word has its top bit set, ifClear elsewhere. */
inline PlainFamily::Pair selectByTopBit (PlainFamily::Words w, PlainFamily::Pair ifSet, PlainFamily::Pair ifClear) noexcept
{
    return { (w.v[0] & 0x80000000u) != 0 ? ifSet.v[0] : ifClear.v[0], (w.v[1] & 0x80000000u) != 0 ? ifSet.v[1] : ifClear.v[1] };
}

/** [x, q0, q1, q2]: each lane takes its neighbour's value, lane 0 takes x. */
inline PlainFamily::Quad slideIn (PlainFamily::Quad q, float x) noexcept
{
    return { x, q.v[0], q.v[1], q.v[2] };
}
/** [a3, b3, ...]: the last lanes of two quads. */
inline PlainFamily::Quad lastLanes (PlainFamily::Quad a, PlainFamily::Quad b) noexcept
{
    return { a.v[3], b.v[3], 0.0f, 0.0f };
}

/** How many lanes are set in `count` wide masks. */
template <std::size_t count>
inline int setLanesOf (const PlainFamily::Wide::Mask (&masks)[count]) noexcept
{
    int total = 0;
    for (const auto& m : masks)
        for (bool b : m.on)
            total += b ? 1 : 0;
    return total;
}

//==============================================================================
// The vector forms.

#if OSTRID_LANES_X86 || OSTRID_LANES_ARM64
/** Pairs and quads of xsimd architecture A, wide floats of W. Words carry
    each channel's 32-bit word twice, so that a test on them is a test on
    the channel's whole 64-bit lane. */
template <class A, class W = A>
struct SimdFamily
{
    using Pair = xsimd::batch<double, A>;
    using Quad = xsimd::batch<float, A>;
    using Wide = xsimd::batch<float, W>;
    using Words = xsimd::batch<std::int32_t, A>;

    static Words words (int first, int second) noexcept { return { first, first, second, second }; }
};
#endif

#if OSTRID_LANES_X86
template <class A>
inline xsimd::batch<double, A> lesser (xsimd::batch<double, A> a, xsimd::batch<double, A> b) noexcept
{
    return _mm_min_pd (a, b);
}
template <class A>
inline xsimd::batch<double, A> greater (xsimd::batch<double, A> a, xsimd::batch<double, A> b) noexcept
{
    return _mm_max_pd (a, b);
}

template <class A>
inline double firstOf (xsimd::batch<double, A> p) noexcept
{
    return _mm_cvtsd_f64 (p);
}
template <class A>
inline int bitsOf (xsimd::batch_bool<double, A> m) noexcept
{
    return _mm_movemask_pd (m);
}
template <class A>
inline double secondOf (xsimd::batch<double, A> p) noexcept
{
    return _mm_cvtsd_f64 (_mm_unpackhi_pd (p, p));
}

template <class A>
inline xsimd::batch<float, A> toFloats (xsimd::batch<double, A> p) noexcept
{
    return _mm_cvtpd_ps (p);
}
template <class A>
inline xsimd::batch<double, A> toDoubles (xsimd::batch<float, A> q) noexcept
{
    return _mm_cvtps_pd (q);
}

template <class A>
inline xsimd::batch<double, A> gatherAt (const float* table, xsimd::batch<double, A> index) noexcept
{
    const __m128i i = _mm_cvttpd_epi32 (index);
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (table + _mm_cvtsi128_si32 (i)),
                                          _mm_load_ss (table + _mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 1)))));
}

template <class A>
LANES_INLINE xsimd::batch<double, A> selectByTopBit (xsimd::batch<std::int32_t, A> w, xsimd::batch<double, A> ifSet,
                                                     xsimd::batch<double, A> ifClear) noexcept
{
    if constexpr (std::is_base_of<xsimd::sse4_1, A>::value)
        return _mm_blendv_pd (ifClear, ifSet, _mm_castsi128_pd (w)); // reads only the top bit
    else
        return xsimd::select (xsimd::batch_bool<double, A> (_mm_castsi128_pd (_mm_srai_epi32 (w, 31))), ifSet, ifClear);
}

template <class A>
inline xsimd::batch<float, A> slideIn (xsimd::batch<float, A> q, float x) noexcept
{
    return _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (q), 4)), _mm_set_ss (x));
}
template <class A>
inline xsimd::batch<float, A> lastLanes (xsimd::batch<float, A> a, xsimd::batch<float, A> b) noexcept
{
    const __m128 high = _mm_unpackhi_ps (a, b);
    return _mm_movehl_ps (high, high);
}
#endif

#if OSTRID_LANES_ARM64
// NEON's own min and max return NaN for a NaN in either operand: spelt out.
template <class A>
inline xsimd::batch<double, A> lesser (xsimd::batch<double, A> a, xsimd::batch<double, A> b) noexcept
{
    return xsimd::select (a < b, a, b);
}
template <class A>
inline xsimd::batch<double, A> greater (xsimd::batch<double, A> a, xsimd::batch<double, A> b) noexcept
{
    return xsimd::select (a > b, a, b);
}

template <class A>
inline double firstOf (xsimd::batch<double, A> p) noexcept
{
    return vgetq_lane_f64 (p, 0);
}
template <class A>
inline int bitsOf (xsimd::batch_bool<double, A> m) noexcept
{
    return (int) (vgetq_lane_u64 (m, 0) & 1u) | (int) ((vgetq_lane_u64 (m, 1) & 1u) << 1);
}
template <class A>
inline double secondOf (xsimd::batch<double, A> p) noexcept
{
    return vgetq_lane_f64 (p, 1);
}

template <class A>
inline xsimd::batch<float, A> toFloats (xsimd::batch<double, A> p) noexcept
{
    return vcombine_f32 (vcvt_f32_f64 (p), vdup_n_f32 (0.0f));
}
template <class A>
inline xsimd::batch<double, A> toDoubles (xsimd::batch<float, A> q) noexcept
{
    return vcvt_f64_f32 (vget_low_f32 (q));
}

template <class A>
inline xsimd::batch<double, A> gatherAt (const float* table, xsimd::batch<double, A> index) noexcept
{
    const int64x2_t i = vcvtq_s64_f64 (index); // truncates, as a C cast
    const float32x2_t g = vset_lane_f32 (table[vgetq_lane_s64 (i, 1)], vdup_n_f32 (table[vgetq_lane_s64 (i, 0)]), 1);
    return vcvt_f64_f32 (g);
}

template <class A>
inline xsimd::batch<double, A> selectByTopBit (xsimd::batch<std::int32_t, A> w, xsimd::batch<double, A> ifSet,
                                               xsimd::batch<double, A> ifClear) noexcept
{
    return vbslq_f64 (vreinterpretq_u64_s32 (vshrq_n_s32 (w, 31)), ifSet, ifClear);
}

template <class A>
inline xsimd::batch<float, A> slideIn (xsimd::batch<float, A> q, float x) noexcept
{
    return vextq_f32 (vdupq_n_f32 (x), q, 3);
}
template <class A>
inline xsimd::batch<float, A> lastLanes (xsimd::batch<float, A> a, xsimd::batch<float, A> b) noexcept
{
    return vcombine_f32 (vget_high_f32 (vzip2q_f32 (a, b)), vdup_n_f32 (0.0f));
}
#endif

#if OSTRID_LANES_X86 || OSTRID_LANES_ARM64
/** How many lanes are set in `count` wide masks. A set lane is all ones, -1
    as an integer: adding the masks to zero counts them down. Eight-lane masks
    are packed to bytes and counted as bits. */
template <class W, std::size_t count>
LANES_INLINE int setLanesOf (const xsimd::batch_bool<float, W> (&masks)[count]) noexcept
{
 #if OSTRID_LANES_X86
    if constexpr (sizeof (masks[0]) == 32 && count == 4)
    {
        const auto words = [&] (std::size_t i) { return _mm256_castps_si256 (masks[i]); };
        // One byte per lane (in another order, which a count does not mind).
        const __m256i bytes = _mm256_packs_epi16 (_mm256_packs_epi32 (words (0), words (1)), _mm256_packs_epi32 (words (2), words (3)));
        return __builtin_popcount ((unsigned) _mm256_movemask_epi8 (bytes));
    }
    else
    {
        __m128i sum = _mm_setzero_si128();
        for (const auto& m : masks)
            sum = _mm_sub_epi32 (sum, _mm_castps_si128 (m));
        sum = _mm_add_epi32 (sum, _mm_shuffle_epi32 (sum, 0x4e));
        sum = _mm_add_epi32 (sum, _mm_shuffle_epi32 (sum, 0xb1));
        return _mm_cvtsi128_si32 (sum);
    }
 #else
    int32x4_t sum = vdupq_n_s32 (0);
    for (const auto& m : masks)
        sum = vsubq_s32 (sum, vreinterpretq_s32_u32 (m));
    return vaddvq_s32 (sum);
 #endif
}
#endif

//==============================================================================
// Spelt the same on every form.

/** Each lane of a pair from two floats. */
template <class Pair>
inline Pair pairFrom (float first, float second) noexcept
{
    return Pair ({ (double) first, (double) second });
}

/** Each lane rounded to single precision and stored. */
template <class Pair>
inline void storeFloats (Pair p, float* first, float* second) noexcept
{
    *first = (float) firstOf (p);
    *second = (float) secondOf (p);
}

/** The integer at or below each lane (+0 for -0). */
template <class Pair>
inline Pair floorOf (Pair p) noexcept
{
    // Adding and taking away 2^52 (with p's sign) rounds to an integer exactly
    // for |p| < 2^52; larger values, infinities and NaN are their own floor.
    const Pair big (4503599627370496.0);
    const Pair signedBig = copysign (big, p);
    const Pair rounded = (p + signedBig) - signedBig;
    const Pair below = rounded - select (rounded > p, Pair (1.0), Pair (0.0));
    return select (abs (p) < big, below, p);
}
} // namespace lanes
