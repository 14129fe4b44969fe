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
# In the validator's fixed test order. (With --randomise its state test may
# follow straight on a test that chose programs; the host's own state call then
# hands the plug-in the last program it still held, and reads its view of the
# parameters before its message loop has served the re-read that follows.)
validate() { "$here/tests/scripts/xvfb.sh" "$validator" --strictness-level 10 --random-seed "$1" --validate "$bundle" > "$2" 2>&1; }
for run in $(seq 1 "$runs"); do
    # Seeds that differ from run to run and from day to day, printed so a failure can be repeated.
    seed=$(printf '0x%x' $(( ($(date +%s) / 86400 * 7919 + run * 104729) & 0xffffff )))
    log="$logs/$run.log"
    validate "$seed" "$log" && status=0 || status=$?
    # The validator's own host (JUCE 7.0.5's VST3 hosting) keeps a restart asked
    # from another thread than its message thread queued on a host context that
    # outlives the instance, and serves it after deleting the instance if the
    # deletion came first. A program change asks for that restart from the
    # plug-in's message thread as soon as the host's call returns; it was seen
    # to crash the validator while fuzzing parameters when the request waited
    # 40 ms, and still does now and then (measured on the landed 1.1.5 and on
    # this tree alike: 1 to 2 runs of 20 with ten side by side). A crash there
    # is run again, up to twice; a failed test, or a third crash, fails the check.
    for retry in 1 2; do
        if [ "$status" -ge 128 ] && grep "Starting tests in:" "$log" | tail -1 | grep -q "Fuzz parameters"; then
            echo "note: the validator crashed while fuzzing parameters (seed $seed); running it again ($retry of 2)"
            validate "$seed" "$log" && status=0 || status=$?
        fi
    done
    if [ "$status" = 0 ]; then
        echo "ok - pluginval strictness 10, seed $seed"
    else
        tail -40 "$log"
        echo "FAIL: pluginval strictness 10, seed $seed (repeat: pluginval --strictness-level 10 --random-seed $seed --validate $bundle)"
        exit 1
    fi
done
