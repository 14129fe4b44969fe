#!/usr/bin/env python3
"""Reads back the version resource (and a program's manifest) of Windows
binaries, as Explorer's Properties, Details shows them, and checks that each
names the product, the maker and the version, its own file name and its own
description.

    windows-version-info.py VERSION FILE...
"""
import os
import struct
import sys

EXPECTED = {"ProductName": "OSTRID", "CompanyName": "KEMaudio"}


def align4(n):
    return (n + 3) & ~3


def parse_block(data, off):
    """One node of a VS_VERSIONINFO tree: (key, value, children), and where it ends."""
    length, value_length, kind = struct.unpack_from("<HHH", data, off)
    end = off + 6
    while data[end:end + 2] != b"\0\0":
        end += 2
    key = data[off + 6:end].decode("utf-16le")
    pos = align4(end + 2)
    value = None
    if value_length:
        size = value_length * 2 if kind == 1 else value_length
        raw = data[pos:pos + size]
        value = raw.decode("utf-16le", "replace").split("\0")[0] if kind == 1 else raw
        pos = align4(pos + size)
    children = []
    while pos < off + length:
        child, pos = parse_block(data, pos)
        children.append(child)
        pos = align4(pos)
    return (key, value, children), off + length


def version_strings(data):
    marker = "VS_VERSION_INFO".encode("utf-16le")
    at = data.find(marker)
    while at >= 6:
        try:
            (key, _, children), _ = parse_block(data, at - 6)
            strings = {}
            for name, _, tables in children:
                if name == "StringFileInfo":
                    for _, _, entries in tables:
                        strings.update({k: v for k, v, _ in entries})
            if key == "VS_VERSION_INFO" and strings:
                return strings
        except (struct.error, UnicodeDecodeError):
            pass
        at = data.find(marker, at + 2)
    return None


def manifest(data):
    start = data.find(b"<assembly")
    end = data.find(b"</assembly>", start)
    return data[start:end].decode("utf-8", "replace") if start >= 0 and end > start else None


def main():
    version, files = sys.argv[1], sys.argv[2:]
    failures = []
    descriptions = {}
    for path in files:
        name = os.path.basename(path)
        with open(path, "rb") as f:
            data = f.read()
        strings = version_strings(data)
        if strings is None:
            failures.append("%s: no version resource" % name)
            continue
        print("%s: %s" % (name, "; ".join("%s=%s" % kv for kv in sorted(strings.items()))))
        wanted = dict(EXPECTED, ProductVersion=version, FileVersion=version)
        for key, value in wanted.items():
            if strings.get(key) != value:
                failures.append("%s: %s is %r, not %r" % (name, key, strings.get(key), value))
        if strings.get("OriginalFilename", "").lower() != name.lower():
            failures.append("%s: OriginalFilename is %r" % (name, strings.get("OriginalFilename")))
        if "KEMaudio" not in strings.get("LegalCopyright", ""):
            failures.append("%s: LegalCopyright is %r" % (name, strings.get("LegalCopyright")))
        description = strings.get("FileDescription", "")
        if not description or description in descriptions:
            failures.append("%s: FileDescription %r is missing or also %s's" % (name, description, descriptions.get(description)))
        descriptions[description] = name
        if name.lower().endswith(".exe"):
            m = manifest(data)
            if m is None or "PerMonitorV2" not in m or "supportedOS" not in m:
                failures.append("%s: no manifest with per-monitor DPI awareness and the supported systems" % name)
    for f in failures:
        print("FAIL: " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
