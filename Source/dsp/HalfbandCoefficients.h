#pragma once

// Written by tools/oversampling/design-halfbands.py: the oversampler's half-band
// stages, Kaiser-windowed sinc, as exact double literals (no maths library at run
// time). Each stage's nonzero taps away from the centre, from the outside in; the
// centre tap is 0.5 and the taps at even distances from it are zero.

namespace ostrid::halfband
{
// Stage 1: 135 taps; passband to 0.2268 of its rate within 0.00022 dB, 92.1 dB down from 0.2732.
inline constexpr double stage1[] = {
    -0x1.ec30c478e0c6ep-19,
    0x1.53e36f7af9f50p-17,
    -0x1.615ff9213aad9p-16,
    0x1.40b5b4223b79fp-15,
    -0x1.0ba35d6f7d28ap-14,
    0x1.a535ec355cd3bp-14,
    -0x1.3d1461722c7c6p-13,
    0x1.cce6865f2947dp-13,
    -0x1.457567ca87283p-12,
    0x1.c09f250ca41b4p-12,
    -0x1.2ed5444cfd65bp-11,
    0x1.918412d172050p-11,
    -0x1.05fb35db9fb53p-10,
    0x1.51191d35da341p-10,
    -0x1.ac5b25b7cd39bp-10,
    0x1.0d237e2115398p-9,
    -0x1.4edb96f983938p-9,
    0x1.9cf872328ee04p-9,
    -0x1.f9622719c7a4ap-9,
    0x1.332f4716b217fp-8,
    -0x1.735ae5bb328a3p-8,
    0x1.bef50759c5859p-8,
    -0x1.0c238c05de87dp-7,
    0x1.4133e6fbcb176p-7,
    -0x1.80d648321bd79p-7,
    0x1.ce35de839b03fp-7,
    -0x1.1716c1ea55e35p-6,
    0x1.544c6f965dafdp-6,
    -0x1.a58ab0a012378p-6,
    0x1.0bdbc3d70ec29p-5,
    -0x1.634418baebda9p-5,
    0x1.fd128da45ff79p-5,
    -0x1.aed714b4b3f77p-4,
    0x1.45a2c2d0d3b1ep-2,
};

// Stage 2: 43 taps; passband to 0.1134 of its rate within 0.00018 dB, 93.7 dB down from 0.3634.
inline constexpr double stage2[] = {
    0x1.8895cb0ad353dp-17,
    -0x1.1b92eeac0cf6ep-13,
    0x1.24bd1f934419ap-11,
    -0x1.a9c98520467e1p-10,
    0x1.fb0846aecb743p-9,
    -0x1.0862007b50d3ep-7,
    0x1.f7a8c8c92b399p-7,
    -0x1.c654f060a2864p-6,
    0x1.9698517bfbfbbp-5,
    -0x1.8da947c3f2c0ep-4,
    0x1.42c41c1f50ff8p-2,
};

// Stage 3: 23 taps; passband to 0.0567 of its rate within 0.00011 dB, 97.9 dB down from 0.4317.
inline constexpr double stage3[] = {
    -0x1.76bb0ebae794bp-16,
    0x1.f43052d774c7dp-11,
    -0x1.a20c568058ceep-8,
    0x1.9612a6f612e60p-6,
    -0x1.390c5bad3c8a0p-4,
    0x1.3a75e098be889p-2,
};

} // namespace ostrid::halfband
