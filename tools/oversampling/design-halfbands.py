#!/usr/bin/env python3
"""Designs the oversampler's half-band FIR stages (Kaiser-windowed sinc) and
writes Source/dsp/HalfbandCoefficients.h. The header is committed: the
product reads the coefficients as exact literals, so no platform's maths
library takes part in them.

Each stage doubles the rate. Stage 1 (host rate to 2x) keeps 0..20 kHz of a
44.1 kHz host within the passband and holds everything from 24.1 kHz (the
images and aliases that would land below 20 kHz) at least 90 dB down; the
later stages only need to reject the images of what stage 1 let through,
so they are short.

    design-halfbands.py OUT.h
"""
import math
import sys

HOST = 44100.0
PASS = 20000.0
STOP_DB = 92.0  # a little beyond the 90 dB asked, for the rounding to double


def bessel_i0(x):
    s, term, k = 1.0, 1.0, 1
    while term > 1e-20 * s:
        term *= (x / (2.0 * k)) ** 2
        s += term
        k += 1
    return s


def kaiser_beta(a):
    return 0.1102 * (a - 8.7) if a > 50 else 0.5842 * (a - 21) ** 0.4 + 0.07886 * (a - 21)


def halfband(k, beta):
    """Length 4k+3: taps at even offsets from the centre are zero, the centre 0.5."""
    length = 4 * k + 3
    c = (length - 1) // 2
    h = []
    for n in range(length):
        m = n - c
        if m == 0:
            v = 0.5
        elif m % 2 == 0:
            v = 0.0
        else:
            w = bessel_i0(beta * math.sqrt(1.0 - (m / c) ** 2)) / bessel_i0(beta)
            v = math.sin(math.pi * m / 2.0) / (math.pi * m) * w
        h.append(v)
    # Unit gain at DC: the centre's 0.5 and the other taps' 0.5 (the zero taps stay zero).
    side = sum(v for n, v in enumerate(h) if (n - c) % 2)
    return [v * 0.5 / side if (n - c) % 2 else v for n, v in enumerate(h)]


def response_db(h, f):
    re = sum(v * math.cos(2 * math.pi * f * n) for n, v in enumerate(h))
    im = sum(v * math.sin(2 * math.pi * f * n) for n, v in enumerate(h))
    return 20 * math.log10(max(math.hypot(re, im), 1e-30))


def worst(h, f0, f1, steps=400):
    return [response_db(h, f0 + (f1 - f0) * i / steps) for i in range(steps + 1)]


def design(stage):
    rate = HOST * 2 ** stage
    passband = PASS / rate
    # Stage 1 must reject from 24.1 kHz; later ones the images of stage 1's band.
    stop = (HOST - PASS) / rate if stage == 1 else 0.5 - (HOST - PASS) / rate
    beta = kaiser_beta(STOP_DB)
    for k in range(1, 200):
        h = halfband(k, beta)
        stopband = max(worst(h, stop, 0.5))
        ripple = worst(h, 0.0, passband)
        # The cascade's passband is the stages' product: each keeps a tenth of the 0.05 dB.
        if stopband <= -STOP_DB and max(abs(r) for r in ripple) <= 0.005:
            return h, passband, stop, stopband, max(abs(r) for r in ripple)
    raise SystemExit("no design for stage %d" % stage)


def main():
    out = sys.argv[1]
    lines = ["#pragma once", "",
             "// Written by tools/oversampling/design-halfbands.py: the oversampler's half-band",
             "// stages, Kaiser-windowed sinc, as exact double literals (no maths library at run",
             "// time). Each stage's nonzero taps away from the centre, from the outside in; the",
             "// centre tap is 0.5 and the taps at even distances from it are zero.",
             "",
             "namespace ostrid::halfband", "{"]
    for stage in (1, 2, 3):
        h, passband, stop, stopband, ripple = design(stage)
        c = (len(h) - 1) // 2
        side = [h[n] for n in range(c) if (n - c) % 2]  # the left half's odd-offset taps
        print("stage %d: %d taps (%d distinct), passband to %.4f ripple %.5f dB, stop from %.4f at %.1f dB"
              % (stage, len(h), len(side), passband, ripple, stop, stopband))
        lines.append("// Stage %d: %d taps; passband to %.4f of its rate within %.5f dB, %.1f dB down from %.4f."
                     % (stage, len(h), passband, ripple, -stopband, stop))
        lines.append("inline constexpr double stage%d[] = {" % stage)
        for v in side:
            lines.append("    %s," % float.hex(v))
        lines.append("};")
        lines.append("")
    lines.append("} // namespace ostrid::halfband")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
