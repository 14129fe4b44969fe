#!/usr/bin/env python3
"""Prints the folder a Windows shortcut (.lnk) starts its program in.

    lnk-working-dir.py FILE.lnk
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, IS_UNICODE = 0x1, 0x2, 0x4, 0x8, 0x10, 0x80


def working_dir(data):
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76  # the shell link header
    if flags & HAS_ID_LIST:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & HAS_LINK_INFO:
        pos += struct.unpack_from("<I", data, pos)[0]
    width = 2 if flags & IS_UNICODE else 1
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR):
        if not flags & flag:
            continue
        count = struct.unpack_from("<H", data, pos)[0]
        text = data[pos + 2:pos + 2 + count * width]
        pos += 2 + count * width
        if flag == HAS_WORKING_DIR:
            return text.decode("utf-16le" if width == 2 else "latin-1").rstrip("\0")
    return ""


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(working_dir(f.read()))
