#!/usr/bin/python3
"""The house as its includes draw it: every include in Source/ runs down the
layers or stays in its own, never up, and no format reaches into another.

    dsp/            the circuit models
    (Source/ itself) the engine, parameters, programs, state
    gui/            the plate, over its connection
    formats/        what formats share
    formats/NAME/   one format each (juce, clap, lv2)

A file includes its own layer and those below; a format's folder includes no
other format's. The generated version header belongs to the engine.

    include-layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

LAYERS = {"dsp": 0, "engine": 1, "gui": 2, "formats": 3, "format": 4}
GENERATED = {"OstridVersion.h": "engine"}


def place(path):
    """(layer, format name) of a file below Source/."""
    parts = path.parts
    if parts[0] == "dsp":
        return "dsp", None
    if parts[0] == "gui":
        return "gui", None
    if parts[0] == "formats":
        return ("format", parts[1]) if len(parts) > 2 else ("formats", None)
    return "engine", None


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    wrong = []
    files = sorted(p for p in source.rglob("*") if p.suffix in (".h", ".cpp", ".inl"))
    for f in files:
        here = f.relative_to(source)
        layer, fmt = place(here)
        for name in include.findall(f.read_text(encoding="utf-8")):
            target = None
            for base in (f.parent, source):
                candidate = (base / name).resolve()
                if candidate.is_file() and source in candidate.parents:
                    target = candidate.relative_to(source)
                    break
            if target is None:
                if name in GENERATED:
                    to_layer, to_fmt = GENERATED[name], None
                else:
                    continue  # a library's header, or one of the build's own
            else:
                to_layer, to_fmt = place(target)
            if LAYERS[to_layer] > LAYERS[layer]:
                wrong.append("%s (%s) includes %s (%s): up a layer" % (here, layer, name, to_layer))
            elif to_layer == "format" and layer == "format" and to_fmt != fmt:
                wrong.append("%s (the %s format) includes %s (the %s format)" % (here, fmt, name, to_fmt))
    for w in wrong:
        print("FAIL: " + w)
    if wrong:
        sys.exit(1)
    print("ok - %d files: every include runs down the layers, and no format includes another's" % len(files))


if __name__ == "__main__":
    main()
