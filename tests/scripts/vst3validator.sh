#!/usr/bin/env bash
# Steinberg's own VST3 validator, normal and extensive (-e), on the Linux VST3
# and, when a Windows build is given, on the Windows VST3 under Wine. Like
# pluginval it is not a Debian package and never needed by a user's ./test.sh:
# it is taken from ../shared/tools/vst3validator/ beside this checkout (or
# VST3VALIDATOR and VST3VALIDATOR_EXE), and the check says so and passes when
# it is absent. Each run on a private X server: the plug-in's JUCE opens a
# display, and would take a stranger's at :0 without one.
# Usage: SCRIPT LINUX-OSTRID.vst3 [WINDOWS-OSTRID.vst3]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
tools="$here/../shared/tools/vst3validator"
linux_validator="${VST3VALIDATOR:-$tools/validator}"
windows_validator="${VST3VALIDATOR_EXE:-$tools/validator.exe}"

# validate NAME COMMAND...: both modes, "ok - " with the validator's count, or the log's end.
validate() {
    local name="$1" log mode result
    shift
    log=$(mktemp)
    for mode in normal extensive; do
        local flags=()
        [ "$mode" = extensive ] && flags=(-e)
        if "$here/tests/scripts/xvfb.sh" "$@" "${flags[@]}" > "$log" 2>&1; then
            result=$(grep -E "^Result: [0-9]+ tests passed, 0 tests failed" "$log" | tail -1 || true)
        else
            result=""
        fi
        if [ -n "$result" ]; then
            echo "ok - Steinberg's VST3 validator, $name, $mode: ${result#Result: }"
        else
            tail -30 "$log"
            echo "FAIL: Steinberg's VST3 validator, $name, $mode"
            rm -f "$log"
            return 1
        fi
    done
    rm -f "$log"
}

status=0
if [ -x "$linux_validator" ]; then
    # The bundle last, after the mode's flag.
    validate "Linux" bash -c '"$0" "${@:2}" "$1"' "$linux_validator" "$(realpath "$1")" || status=1
else
    echo "Steinberg's VST3 validator not found: skipped"
fi

if [ $# -ge 2 ]; then
    if [ -f "$windows_validator" ]; then
        # Wine's Z: drive is the Linux root.
        bundle="Z:$(realpath "$2" | tr / '\\')"
        validate "Windows, under Wine" bash -c '"$0" "$1" "${@:3}" "$2"' "$here/scripts/wine-run.sh" "$windows_validator" "$bundle" || status=1
    else
        echo "Steinberg's Windows VST3 validator not found: skipped"
    fi
fi
exit "$status"
