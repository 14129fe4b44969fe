#!/usr/bin/env bash
# The Standalone offers JACK beside ALSA, and with no JACK server running it
# still comes up (falls back) instead of hanging. Usage: SCRIPT PATH-TO-STANDALONE
set -euo pipefail
app="$1"

# JACK is in the binary: JUCE loads libjack when the app starts and looks up its entry points by name.
if ! grep -q "jack_client_open" "$app"; then
    echo "FAIL: no JACK support built into $app"
    exit 1
fi

if pgrep -x jackd >/dev/null || pgrep -x jackdbus >/dev/null; then
    echo "FAIL: a JACK server is running; this check needs none"
    exit 1
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# Inside a private X server: start the app, wait for its window, then close it.
HOME="$home" "$(dirname "$0")/xvfb.sh" bash -c '
    "$0" & pid=$!
    for i in $(seq 1 60); do
        if xwininfo -root -tree 2>/dev/null | grep -q "\"OSTRID\""; then
            echo "window up after $((i * 250)) ms"
            kill "$pid"; wait "$pid" 2>/dev/null || true
            exit 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then echo "FAIL: the app exited"; exit 1; fi
        sleep 0.25
    done
    echo "FAIL: no window within 15 s"
    kill -9 "$pid" 2>/dev/null || true
    exit 1
' "$app"
