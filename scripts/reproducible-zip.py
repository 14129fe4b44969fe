#!/usr/bin/python3
"""Zips a folder's files as a package should be zipped: in name order, each
dated at SOURCE_DATE_EPOCH (UTC; else its own time), with a package's modes
(0755 where the file is executable, 0644 otherwise) and nothing of the machine
that packs it (no owner, no access or change time). Written under a temporary
name and renamed when complete.

    reproducible-zip.py OUT.zip FOLDER
"""
import os
import sys
import time
import zipfile


def main():
    out, folder = sys.argv[1:3]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    names = sorted(os.path.relpath(os.path.join(top, f), folder)
                   for top, _, files in os.walk(folder) for f in files)
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in names:
            path = os.path.join(folder, name)
            status = os.stat(path)
            when = time.gmtime(int(epoch) if epoch else status.st_mtime)[:6]
            entry = zipfile.ZipInfo(name.replace(os.sep, "/"), max(when, (1980, 1, 1, 0, 0, 0)))
            entry.create_system = 3  # Unix, so that the modes below mean what they say
            entry.external_attr = (0o100000 | (0o755 if status.st_mode & 0o111 else 0o644)) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(entry, f.read(), compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    main()
