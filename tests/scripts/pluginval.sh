#!/usr/bin/env bash
# The VST3 through the standard plug-in validator at its strictest, several
# times with different seeds (its fuzzing and threading faults show only in
# some runs). The validator is not a Debian package and never needed by a
# user's ./test.sh: it is taken from PLUGINVAL, or from ../shared/tools/pluginval/
# beside this checkout, and the check says so and passes when it is absent.
# Usage: SCRIPT PATH-TO-OSTRID.vst3 [RUNS]
set -euo pipefail
bundle="$1"
runs="${2:-5}"
here="$(cd "$(dirname "$0")/../.." && pwd)"

validator="${PLUGINVAL:-}"
if [ -z "$validator" ] && [ -x "$here/../shared/tools/pluginval/pluginval" ]; then
    validator="$here/../shared/tools/pluginval/pluginval"
fi
if [ -z "$validator" ] || [ ! -x "$validator" ]; then
    echo "pluginval not found (set PLUGINVAL to run it): skipped"
    exit 0
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
validate() { "$here/tests/scripts/xvfb.sh" "$validator" --strictness-level 10 --random-seed "$1" --validate "$bundle" > "$2" 2>&1; }
for run in $(seq 1 "$runs"); do
    # Seeds that differ from run to run and from day to day, printed so a failure can be repeated.
    seed=$(printf '0x%x' $(( ($(date +%s) / 86400 * 7919 + run * 104729) & 0xffffff )))
    log="$logs/$run.log"
    validate "$seed" "$log" && status=0 || status=$?
    # Known and open: now and then the validator's own host crashes in its parameter
    # fuzzing, on the restart a program change asks for from the plug-in's message
    # thread (about one run in thirty here). A crash there is run once more; a
    # failed test, or a second crash, fails the check.
    if [ "$status" -ge 128 ] && grep "Starting tests in:" "$log" | tail -1 | grep -q "Fuzz parameters"; then
        echo "note: the validator crashed while fuzzing parameters (seed $seed); running it again"
        validate "$seed" "$log" && status=0 || status=$?
    fi
    if [ "$status" = 0 ]; then
        echo "ok - pluginval strictness 10, seed $seed"
    else
        tail -40 "$log"
        echo "FAIL: pluginval strictness 10, seed $seed (repeat: pluginval --strictness-level 10 --random-seed $seed --validate $bundle)"
        exit 1
    fi
done
