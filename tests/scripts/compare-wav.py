#!/usr/bin/env python3
"""Compares the samples of two 32-bit float WAV files (headers and other chunks
aside): bit for bit, or within a bound. Prints how they compare; exit 1 when
they differ (by more than the bound). Usage: compare-wav.py A.wav B.wav [BOUND]"""
import array
import struct
import sys


def read(path):
    """The format chunk's fields and the samples."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    fmt, frames, pos = None, None, 12
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            frames = array.array("f")
            frames.frombytes(body[: len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    if fmt is None or frames is None or fmt[0] not in (3, 0xFFFE) or fmt[5] != 32:
        sys.exit(f"{path}: not 32-bit float samples")
    return fmt, frames


def samples(path):
    fmt, frames = read(path)
    return fmt[1], frames


def main():
    bound = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    channels_a, a = samples(sys.argv[1])
    channels_b, b = samples(sys.argv[2])
    if channels_a != channels_b or len(a) != len(b):
        print(f"differ in shape: {channels_a} x {len(a) // channels_a} against {channels_b} x {len(b) // channels_b}")
        sys.exit(1)
    if a.tobytes() == b.tobytes():
        print(f"the same bits: {len(a) // channels_a} frames of {channels_a} channels")
        sys.exit(0)
    largest = max(abs(x - y) for x, y in zip(a, b))
    if largest <= bound:
        print(f"{len(a) // channels_a} frames of {channels_a} channels, apart by at most {largest:.3g}")
        sys.exit(0)
    first = next(i for i in range(len(a)) if abs(a[i] - b[i]) > bound)
    print(f"differ from frame {first // channels_a} (channel {first % channels_a}): {a[first]!r} against {b[first]!r}; largest difference {largest:.3g}")
    sys.exit(1)


if __name__ == "__main__":
    main()
