#!/usr/bin/env bash
# Renders a table of signals x programs x sample rates x block sizes with two
# builds of ostrid-render (this machine's and a cross-built one, which runs
# under the emulator given) and requires byte-identical files.
#
#   render-identity.sh NATIVE_RENDER FOREIGN_RENDER [EMULATOR]
#
# OSTRID_RATES: the sample rates (default 44100 48000 96000); OSTRID_FORMS:
# lane forms the foreign build renders in turn, each against the native
# build's fastest (default: only its own fastest).
set -euo pipefail
native="$1"
foreign="$2"
emulator="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
read -r -a rates <<< "${OSTRID_RATES:-44100 48000 96000}"
read -r -a forms <<< "${OSTRID_FORMS:-fastest}"
python3 "$here/make-signals.py" "$work/in" "${rates[@]}"
inputs=("$work"/in/*.wav)
rate_text=$(printf '%s/' "${rates[@]}" | sed 's|/$||')

# Programs, and settings that reach the limiter, the de-esser, a full link and
# the 60 Hz hum; and the circuit oversampled.
settings=(
    "--program Default"
    "--program Vocal"
    "--program De-Ess"
    "--program 3" # Drums fast
    "--program Bass --set Mode=0.34 --set In=1 --set StereoLink=1 --set Analog=1"
    "--program Default --oversample 4"
)
blocks=(512 1 333)

failed=0
checked=0
for form in "${forms[@]}"; do
    form_option=()
    [ "$form" = fastest ] || form_option=(--lane-form "$form")
    for s in "${settings[@]}"; do
        for block in "${blocks[@]}"; do
            rm -rf "$work/a" "$work/b"
            mkdir -p "$work/a" "$work/b"
            # shellcheck disable=SC2086
            "$native" "${inputs[@]}" --out-dir "$work/a" --bits 32f --block "$block" --quiet $s > /dev/null
            # shellcheck disable=SC2086
            $emulator "$foreign" "${inputs[@]}" --out-dir "$work/b" --bits 32f --block "$block" --quiet "${form_option[@]}" $s > /dev/null
            differing=()
            for a in "$work"/a/*.wav; do
                b="$work/b/$(basename "$a")"
                checked=$((checked + 1))
                cmp -s "$a" "$b" || differing+=("$(basename "$a")")
            done
            where="${#inputs[@]} signals at $rate_text Hz, $form form: $s, blocks of $block"
            if [ ${#differing[@]} -eq 0 ]; then
                echo "ok - byte-identical, $where"
            else
                echo "FAIL - differ (${differing[*]}): $where"
                failed=$((failed + ${#differing[@]}))
            fi
        done
    done
done

echo "$checked renders compared, $failed differ"
[ "$failed" -eq 0 ]
