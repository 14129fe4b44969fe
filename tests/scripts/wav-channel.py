#!/usr/bin/env python3
"""Writes one channel of a 32-bit float WAV file as a mono 32-bit float WAV
file, its samples unchanged. Usage: wav-channel.py IN.wav CHANNEL OUT.wav"""
import array
import importlib.util
import os
import struct
import sys

# The reader of compare-wav.py, so both take a file the same way.
spec = importlib.util.spec_from_file_location("compare_wav", os.path.join(os.path.dirname(os.path.abspath(__file__)), "compare-wav.py"))
compare_wav = importlib.util.module_from_spec(spec)
spec.loader.exec_module(compare_wav)

source, channel, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
fmt, samples = compare_wav.read(source)
channels, rate = fmt[1], fmt[2]
if not 0 <= channel < channels:
    sys.exit(f"{source}: no channel {channel}")

mono = array.array("f", samples[channel::channels]).tobytes()
header = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(header)) + header + b"data" + struct.pack("<I", len(mono)) + mono
with open(target, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
