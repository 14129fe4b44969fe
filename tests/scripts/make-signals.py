#!/usr/bin/env python3
"""Writes the test signals of render-identity.sh: at 44.1, 48 and 96 kHz (or
the rates given after the folder), a stereo programme of tone and noise bursts
with gaps and a mono run of clicks and a slow sweep, as 32-bit float WAV files
(the exact values the renderer reads).

    make-signals.py FOLDER [RATE...]"""
import math
import random
import struct
import sys
import wave


def write(path, rate, channels, frames):
    data = bytearray()
    for frame in frames:
        for v in frame:
            data += struct.pack("<f", v)
    with open(path, "wb") as f:
        # A WAVE_FORMAT_IEEE_FLOAT header; the wave module writes PCM only.
        fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
        body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + bytes(data)
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def bursts(rate):
    rng = random.Random(rate)
    frames = []
    for i in range(int(rate * 1.2)):
        t = i / rate
        env = 1.0 if math.fmod(t * 3.0, 1.0) < 0.45 else (0.02 if i % 2000 < 1000 else 0.0)
        left = env * (0.7 * math.sin(2 * math.pi * 150 * t) + 0.3 * rng.uniform(-1, 1))
        right = env * (0.5 * math.sin(2 * math.pi * 5200 * t) + 0.4 * rng.uniform(-1, 1))
        frames.append((left, right))
    return frames


def clicks_and_sweep(rate):
    frames = []
    for i in range(int(rate * 1.2)):
        t = i / rate
        click = 0.9 if i % (rate // 7) == 0 else 0.0
        sweep = 0.25 * math.sin(2 * math.pi * (40 * t + 4000 * t * t))
        frames.append((click + sweep,))
    return frames


def main():
    out = sys.argv[1]
    rates = [int(r) for r in sys.argv[2:]] or [44100, 48000, 96000]
    for rate in rates:
        write(f"{out}/bursts-{rate}.wav", rate, 2, bursts(rate))
        write(f"{out}/clicks-{rate}.wav", rate, 1, clicks_and_sweep(rate))


if __name__ == "__main__":
    main()
