#!/usr/bin/env bash
# OSTRID in Ardour, headless (ardour7-lua and ardour7-export on the dummy
# backend): a stereo track with OSTRID, every factory preset, a change after a
# preset, save, reopen, and an export compared with ostrid-render at the same
# settings, bit for bit; then a mono track (strict I/O on and off) that must
# play through OSTRID, also after switching it off and on, and export as
# ostrid-render renders the mono signal; last a track playing a region from
# disk, its OSTRID's saved state set to 4x oversampling as the plate's menu
# sets it: the reopened session reports the latency, exports as
# ostrid-render --oversample 4 renders and saves the factor again.
# Usage: SCRIPT VST3|LV2 BUNDLE OSTRID-RENDER
set -euo pipefail
format="$1"
bundle=$(realpath "$2")
render="$3"
here="$(cd "$(dirname "$0")/.." && pwd)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" # Ardour's settings, caches and plug-in scan of this run only
config="$HOME/.config/ardour7"
mkdir -p "$config/scripts"
cp "$here/ardour/ostrid_test_signal.lua" "$config/scripts/"

# shellcheck source=ardour-finds-ostrid.sh
. "$here/scripts/ardour-finds-ostrid.sh"
ardour_finds_ostrid "$format" "$bundle"

# What the host must show: the parameters' names, each program's values as the
# renderer lists them, and the last program with the change made after it.
values() { "$render" --list-parameters "$@" | awk 'NR > 1 { printf "%s, ", $NF }'; }
{
    echo "return {"
    echo "  names = { $("$render" --list-parameters | awk 'NR > 1 { printf "\"%s\", ", $2 }') },"
    "$render" --list-programs | awk 'NR > 1 { $1 = ""; sub (/^ /, ""); sub (/ \(default\)$/, ""); print }' | while read -r program; do
        echo "  [\"$program\"] = { $(values --program "$program") },"
    done
    echo "  final = { $(values --program Vocal --set Analog=0) },"
    echo "}"
} > "$work/expected.lua"

export SESSION_DIR="$work/session" SESSION_NAME="ostrid" EXPECTED="$work/expected.lua"
# A phase passes when the script reached its end: a Lua error stops it short.
lua() {
    PHASE="$1" timeout 120 stdbuf -oL ardour7-lua "$here/ardour/session.lua" > "$work/$1.out" 2> "$work/$1.err" || true
    grep -E "^(ok - |FAIL)" "$work/$1.out" || true
    if ! grep -q "^ok - $1 phase complete" "$work/$1.out"; then
        grep -v "^ok - " "$work/$1.out" | tail -20
        tail -20 "$work/$1.err"
        echo "FAIL: $format: the $1 phase stopped short"
        exit 1
    fi
}
lua build
lua reopen

# Three seconds of a session, with OSTRID and with it switched off; the
# session range is written in Ardour's own time format (3 s at 48 kHz).
set_range() {
    for snapshot in ${*:-ostrid input}; do
        sed -i 's|<Locations/>|<Locations><Location id="1000000" name="session" start="a0" end="a846720000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' "$SESSION_DIR/$snapshot.ardour"
    done
}
export_both() {
    for snapshot in ${2:-ostrid input}; do
        # Ardour 7.3's export now and then waits for its butler for ever (seen
        # without OSTRID in the session too): a stuck export is tried again.
        for attempt in 1 2 3; do
            if timeout 30 ardour7-export -b float -o "$work/$snapshot.wav" "$SESSION_DIR" "$snapshot" > "$work/export.log" 2>&1; then
                break
            elif [ "$attempt" = 3 ]; then
                cat "$work/export.log"
                echo "FAIL: $1: export of $snapshot"
                exit 1
            fi
        done
    done
}
# The reopened session holds every value as the saved state's float, not the
# program's exact value: each is set away and back, so none is taken as a
# repeat of what the renderer already holds.
settings=$("$render" --list-parameters --program Vocal --set Analog=0 | awk 'NR > 1 { away = ($NF == 0) ? 1 : 0; printf "--set %s=%s --set %s=%s ", $2, away, $2, $NF }')
# Ardour runs the plug-in on silence for a moment before an export starts,
# which no renderer can repeat: the signal's second of silence brings both to
# rest, within 1e-9 (-180 dBFS); a wrong value, or hum that should be off, is
# 1e-5 or more. Once in a while one of Ardour's two exports starts late (the
# signal a few hundred frames apart; seen once, with the LV2 exact in the same run): the
# pair is exported again once before the comparison counts.
# Usage: export_and_compare WHAT stereo|mono; a mono track's export holds
# OSTRID's output in its first channel.
export_and_compare() {
    local what="$1" channels="$2" comparison
    for attempt in 1 2; do
        export_both "$what"
        if [ "$channels" = mono ]; then
            python3 "$here/scripts/wav-channel.py" "$work/input.wav" 0 "$work/input-mono.wav"
            python3 "$here/scripts/wav-channel.py" "$work/ostrid.wav" 0 "$work/ostrid-mono.wav"
            mv "$work/input-mono.wav" "$work/input.wav"
            mv "$work/ostrid-mono.wav" "$work/ostrid.wav"
        fi
        # shellcheck disable=SC2086 # one word per option
        "$render" "$work/input.wav" "$work/expected.wav" --bits 32f --quiet $settings
        if comparison=$(python3 "$here/scripts/compare-wav.py" "$work/ostrid.wav" "$work/expected.wav" 1e-9); then
            echo "ok - $what: Ardour's export equals ostrid-render at the same settings ($comparison)"
            return 0
        fi
        echo "# $what: export against ostrid-render, attempt $attempt: $comparison"
    done
    echo "FAIL: $what: Ardour's export against ostrid-render: $comparison"
    exit 1
}

set_range
export_and_compare "$format" stereo
cp "$work/input.wav" "$work/stereo-signal.wav"

# A mono track, as a microphone's: OSTRID runs on its one channel.
for strict in 1 0; do
    export SESSION_DIR="$work/mono-$strict" STRICT_IO="$strict"
    lua mono
    set_range
    export_and_compare "$format, mono track, strict I/O $([ "$strict" = 1 ] && echo on || echo off)" mono
done

# The stereo signal, played from disk by an OSTRID whose saved state says 4x.
export SESSION_DIR="$work/disk"
lua disk
audiofiles="$SESSION_DIR/interchange/disk/audiofiles"
python3 "$here/scripts/wav-channel.py" "$work/stereo-signal.wav" 0 "$audiofiles/signal%L.wav"
python3 "$here/scripts/wav-channel.py" "$work/stereo-signal.wav" 1 "$audiofiles/signal%R.wav"
python3 "$here/scripts/ardour-oversample-state.py" "$SESSION_DIR" ostrid 4
LATENCY=$("$render" --list-parameters --oversample 4 | sed -n '1s/.*(\([0-9]*\) samples of latency.*/\1/p')
export LATENCY
lua oversampled
saved=$(python3 "$here/scripts/ardour-oversample-state.py" "$SESSION_DIR" ostrid)
if [ "$saved" != 4 ]; then
    echo "FAIL: $format: Ardour saved the reopened session with oversampling $saved, not 4"
    exit 1
fi
echo "ok - $format: saved again, the session keeps 4x"
set_range ostrid
export_both "$format, oversampled" ostrid
# shellcheck disable=SC2086 # one word per option
"$render" "$work/stereo-signal.wav" "$work/expected.wav" --bits 32f --quiet --oversample 4 $settings
if ! comparison=$(python3 "$here/scripts/compare-wav.py" "$work/ostrid.wav" "$work/expected.wav" 1e-9); then
    echo "FAIL: $format, oversampled: Ardour's export against ostrid-render --oversample 4: $comparison"
    exit 1
fi
echo "ok - $format, oversampled: Ardour's export from disk equals ostrid-render --oversample 4 ($comparison)"
