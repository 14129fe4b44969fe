#!/usr/bin/env python3
"""Reads or sets the oversampling factor of every OSTRID in a saved Ardour
session: the VST3's chunk in the snapshot and the LV2's state files. Setting
stands in for the plate's menu before a save, each state's framing mended
around the longer block; reading prints one factor per OSTRID (1: off).
Usage: ardour-oversample-state.py SESSION_DIR SNAPSHOT [FACTOR]"""
import base64
import os
import re
import struct
import sys
from xml.etree import ElementTree

TAG = b"<KEMOSTRIDSETTINGS "
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def with_factor(block, factor):
    """The state block (JUCE's binary XML: "VC2!", size, text, NUL) with the attribute set."""
    start = block.find(b"VC2!")
    if start < 0 or block.find(TAG, start) != start + 8:
        sys.exit("no OSTRID state block where one was expected")
    size = struct.unpack("<I", block[start + 4:start + 8])[0]
    text = block[start + 8:start + 8 + size]
    text = re.sub(rb' Oversampling="[^"]*"', b"", text)
    attribute = b' Oversampling="%d"' % factor if factor != 1 else b""
    end = text.rindex(b"/>")
    text = text[:end] + attribute + text[end:]
    return block[:start] + b"VC2!" + struct.pack("<I", len(text)) + text + block[start + 8 + size:], len(text) - size


def factor_of(block):
    found = re.search(rb' Oversampling="([^"]*)"', block[block.find(TAG):])
    return int(found.group(1)) if found else 1


def mend_vst3(chunk, factor):
    """A VST3 preset as Ardour keeps it: its chunk list, JUCE's "CcnK"/"FBCh"
    frame (big-endian sizes) and the state block inside it."""
    data = base64.b64decode(chunk)
    if data[:4] != b"VST3":
        sys.exit("the VST3 chunk is not a preset")
    list_at = struct.unpack("<q", data[40:48])[0]
    frame = data.find(b"CcnK")
    if frame < 0 or data[frame + 8:frame + 12] != b"FBCh":
        sys.exit("the VST3 state is not JUCE's chunk")
    data, grown = with_factor(data, factor)
    size_at = frame + 4
    chunk_size_at = frame + 8 + 4 + 4 + 4 + 4 + 128  # FBCh, version, fx ID, fx version, programs, reserved
    for at in (size_at, chunk_size_at):
        data = data[:at] + struct.pack(">I", struct.unpack(">I", data[at:at + 4])[0] + grown) + data[at + 4:]
    list_at += grown
    data = data[:40] + struct.pack("<q", list_at) + data[48:]
    if data[list_at:list_at + 4] != b"List":
        sys.exit("the VST3 preset's chunk list is not where its header says")
    count = struct.unpack("<i", data[list_at + 4:list_at + 8])[0]
    for entry in range(count):
        at = list_at + 8 + entry * 20
        offset, size = struct.unpack("<qq", data[at + 4:at + 20])
        if offset <= frame < offset + size:
            data = data[:at + 12] + struct.pack("<q", size + grown) + data[at + 20:]
    return base64.b64encode(data).decode()


def juce_decode(text):
    size, chars = text.split(".", 1)
    value = 0
    for i, c in enumerate(chars):
        value |= JUCE_BASE64.index(c) << (6 * i)
    return value.to_bytes((len(chars) * 6 + 7) // 8, "little")[: int(size)]


def juce_encode(data):
    value = int.from_bytes(data, "little")
    return "%d." % len(data) + "".join(JUCE_BASE64[(value >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))


def main():
    session, snapshot = sys.argv[1], sys.argv[2]
    factor = int(sys.argv[3]) if len(sys.argv) > 3 else None
    mended, found = 0, []
    path = os.path.join(session, snapshot + ".ardour")
    text = open(path).read()

    def vst3(match):
        nonlocal mended
        if TAG not in base64.b64decode(match.group(2)):
            return match.group(0)  # another maker's VST3
        found.append(factor_of(base64.b64decode(match.group(2))))
        if factor is None:
            return match.group(0)
        mended += 1
        return match.group(1) + mend_vst3(match.group(2), factor) + match.group(3)

    text = re.sub(r"(<chunk>)\s*([A-Za-z0-9+/=]+)\s*(</chunk>)", vst3, text)
    open(path, "w").write(text)

    # An LV2's state is the folder its processor names; older ones stay beside it.
    for processor in ElementTree.parse(path).getroot().iter("Processor"):
        lv2 = processor.find("lv2")
        if processor.get("type") != "lv2" or lv2 is None or "kemaudio.com/plugins/ostrid" not in processor.get("unique-id", ""):
            continue
        state = os.path.join(session, "plugins", processor.get("id"), lv2.get("state-dir"), "state.ttl")
        ttl = open(state).read()

        def lv2(match):
            nonlocal mended
            found.append(factor_of(juce_decode(match.group(2))))
            if factor is None:
                return match.group(0)
            mended += 1
            return match.group(1) + juce_encode(with_factor(juce_decode(match.group(2)), factor)[0]) + match.group(3)

        ttl = re.sub(r'(/ostrid:StateString> ")([^"]+)(")', lv2, ttl)
        open(state, "w").write(ttl)
    if not found:
        sys.exit(f"{session}: no OSTRID state")
    if factor is None:
        print(" ".join(str(f) for f in found))
    else:
        print(f"{mended} OSTRID state(s) set to {factor}x")


if __name__ == "__main__":
    main()
