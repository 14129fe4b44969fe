#!/usr/bin/python3
"""The user guide against the renderer: its programs table says what
`ostrid-render --list-parameters --program NAME` says, in the plate's words,
for every program and no other; and its figures for the De-Ess program are
what the renderer measures on the tones it names.

    guide-programs.py GUIDE.md OSTRID-RENDER
"""
import math
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import wave

# The guide's column headings, and the parameters they show.
COLUMNS = {"Mode": "Mode", "Ceiling": "Ceiling", "Rel 1": "Rel1", "Rel 2": "Rel2", "D-S": "DS", "In": "In",
           "Attack": "Attack", "Stereo Link": "StereoLink", "Calibration": "Level"}
# What the sentence above the table says every program shares.
SHARED = {"Out": "0.7", "Mix": "1", "Analog": "50 Hz"}

failures = []


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def programs_table(text):
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("| program |"):
            head = cells(line)
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    break
                rows.append(cells(row))
            return head, rows
    sys.exit("guide-programs.py: no programs table (a row starting '| program |') in the guide")


def render(*args):
    return subprocess.run([renderer, *args], check=True, capture_output=True, text=True).stdout


def plate_words(program):
    """name -> the value in the plate's words, from --list-parameters."""
    words = {}
    for line in render("--list-parameters", "--program", program).splitlines()[1:]:
        fields = re.split(r"\s{2,}", line.strip())
        if len(fields) == 5:
            words[fields[1]] = fields[3]
    return words


def check_table(text):
    head, rows = programs_table(text)
    unknown = [h for h in head[1:] if h not in COLUMNS]
    if unknown:
        failures.append("the guide's programs table has columns this check does not know: %s" % unknown)
        return
    listed = [re.sub(r"\s+\(default\)$", "", l.split(None, 1)[1]) for l in render("--list-programs").splitlines()[1:]]
    names = [r[0] for r in rows]
    if names != listed:
        failures.append("the guide's programs %s, the renderer's %s" % (names, listed))
    for row in rows:
        words = plate_words(row[0])
        for heading, cell in zip(head[1:], row[1:]):
            said = words.get(COLUMNS[heading])
            if said != cell:
                failures.append("%s, %s: the guide says %r, the renderer %r" % (row[0], heading, cell, said))
        for name, value in SHARED.items():
            if words.get(name) != value:
                failures.append("%s: %s is %r, where the guide says every program has %r" % (row[0], name, words.get(name), value))


def tone(path, frequency, dbfs, rate=48000, seconds=2.0):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        amplitude = 10 ** (dbfs / 20) * 32767
        w.writeframes(b"".join(struct.pack("<h", round(amplitude * math.sin(2 * math.pi * frequency * n / rate)))
                               for n in range(int(rate * seconds))))


def output_rms(source, out, *settings):
    report = render(str(source), str(out), "--program", "De-Ess", "--set", "Analog=off", *settings, "--report", "--quiet")
    match = re.search(r"output\s+peak\s+\S+ dBFS\s+rms\s+(\S+) dBFS", report)
    if not match:
        sys.exit("guide-programs.py: no output level in the report:\n" + report)
    return float(match.group(1))


def check_de_ess(text):
    said = re.search(r"a (\d+) Hz and a (\d+) kHz tone at\s+(-\d+) dBFS both come out at (-\d+\.\d) dBFS", text)
    pressed = re.search(r"out\s+\d+ dB lower, at (-\d+\.\d) dBFS, while the \d+ Hz one stays at (-\d+\.\d)", text)
    if not said or not pressed:
        failures.append("the guide no longer gives the De-Ess program's figures in the words this check reads")
        return
    low, high, level = int(said.group(1)), int(said.group(2)) * 1000, int(said.group(3))
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        tone(scratch / "low.wav", low, level)
        tone(scratch / "high.wav", high, level)
        measured = {
            "both, D-S off (low)": (output_rms(scratch / "low.wav", scratch / "o.wav", "--set", "DS=off"), float(said.group(4))),
            "both, D-S off (high)": (output_rms(scratch / "high.wav", scratch / "o.wav", "--set", "DS=off"), float(said.group(4))),
            "the high tone, D-S on": (output_rms(scratch / "high.wav", scratch / "o.wav", "--set", "DS=on"), float(pressed.group(1))),
            "the low tone, D-S on": (output_rms(scratch / "low.wav", scratch / "o.wav", "--set", "DS=on"), float(pressed.group(2))),
        }
    for what, (got, guide) in measured.items():
        if abs(got - guide) > 0.05:
            failures.append("De-Ess, %s: the guide says %.1f dBFS, the renderer gives %.2f" % (what, guide, got))


guide, renderer = sys.argv[1:3]
text = pathlib.Path(guide).read_text(encoding="utf-8")
check_table(text)
check_de_ess(text)
for f in failures:
    print("FAIL: " + f)
if failures:
    sys.exit(1)
print("ok - the guide's programs table and its De-Ess figures are the renderer's")
