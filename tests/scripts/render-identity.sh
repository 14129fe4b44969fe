#!/usr/bin/env bash
# Renders a table of signals x programs x sample rates x block sizes with two
# builds of ostrid-render (this machine's and a cross-built one, which runs
# under the emulator given) and requires byte-identical files.
#
#   render-identity.sh NATIVE_RENDER FOREIGN_RENDER [EMULATOR]
set -euo pipefail
native="$1"
foreign="$2"
emulator="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
python3 "$here/make-signals.py" "$work/in"
inputs=("$work"/in/*.wav)

# Programs, and settings that reach the limiter, the de-esser, a full link and the 60 Hz hum.
settings=(
    "--program Default"
    "--program Vocal"
    "--program De-Ess"
    "--program 3" # Drums fast
    "--program Bass --set Mode=0.34 --set In=1 --set StereoLink=1 --set Analog=1"
)
blocks=(512 1 333)

failed=0
checked=0
for s in "${settings[@]}"; do
    for block in "${blocks[@]}"; do
        rm -rf "$work/a" "$work/b"
        mkdir -p "$work/a" "$work/b"
        # shellcheck disable=SC2086
        "$native" "${inputs[@]}" --out-dir "$work/a" --bits 32f --block "$block" --quiet $s > /dev/null
        # shellcheck disable=SC2086
        $emulator "$foreign" "${inputs[@]}" --out-dir "$work/b" --bits 32f --block "$block" --quiet $s > /dev/null
        differing=()
        for a in "$work"/a/*.wav; do
            b="$work/b/$(basename "$a")"
            checked=$((checked + 1))
            cmp -s "$a" "$b" || differing+=("$(basename "$a")")
        done
        if [ ${#differing[@]} -eq 0 ]; then
            echo "ok - byte-identical, ${#inputs[@]} signals at 44.1/48/96 kHz: $s, blocks of $block"
        else
            echo "FAIL - differ (${differing[*]}): $s, blocks of $block"
            failed=$((failed + ${#differing[@]}))
        fi
    done
done

echo "$checked renders compared, $failed differ"
[ "$failed" -eq 0 ]
