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
for run in $(seq 1 "$runs"); do
    # Seeds that differ from run to run and from day to day, printed so a failure can be repeated.
    seed=$(printf '0x%x' $(( ($(date +%s) / 86400 * 7919 + run * 104729) & 0xffffff )))
    if xvfb-run -a "$validator" --strictness-level 10 --random-seed "$seed" --validate "$bundle" > "$logs/$run.log" 2>&1; then
        echo "ok - pluginval strictness 10, seed $seed"
    else
        tail -40 "$logs/$run.log"
        echo "FAIL: pluginval strictness 10, seed $seed (repeat: pluginval --strictness-level 10 --random-seed $seed --validate $bundle)"
        exit 1
    fi
done
