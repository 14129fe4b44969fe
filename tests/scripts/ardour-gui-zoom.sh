#!/usr/bin/env bash
# The plate in Ardour's own plug-in window, driven as a user drives it: a
# session with OSTRID on a track, Ardour's GUI on a private X server and a
# private JACK server (dummy backend), the plug-in window opened from the
# mixer. The LV2's window then goes to 150 % and back to 100 % from the
# plate's right-click menu: it must follow each size, and at 100 % show the
# plate exactly as it first opened. In both formats 4x from the same menu must
# reach the plug-in: the session Ardour saves holds it. Prints "ok - " per
# check; skips (and passes) without Ardour's GUI or the tools it needs.
# Usage: SCRIPT LV2|VST3 BUNDLE [SCREENSHOT-FOLDER]
set -euo pipefail
format="$1"
bundle="$2"
shots="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in ardour ardour7-lua jackd xdotool xwininfo xwd; do
    if ! command -v "$tool" > /dev/null; then
        echo "ok - Ardour GUI check skipped: $tool is not installed"
        exit 0
    fi
done
# Exit status of an attempt that lost its JACK server, not a fault of ours:
# the private jackd (dummy backend, no realtime) has been seen to close under
# Ardour now and then ("JACK HALTED"). Such an attempt runs once more, afresh.
jack_halted=75
if [ -z "${OSTRID_INSIDE_XVFB:-}" ]; then
    for attempt in 1 2; do
        status=0
        OSTRID_INSIDE_XVFB=1 "$here/xvfb.sh" "$0" "$@" || status=$?
        [ "$status" = "$jack_halted" ] && [ "$attempt" = 1 ] || break
        echo "(the JACK server closed under Ardour: once more, on a new X and JACK server)"
    done
    [ "$status" = "$jack_halted" ] && status=1
    exit "$status"
fi

work=$(mktemp -d)
jack_name="ostrid-gui-$$"
cleanup() {
    pkill -P $$ 2> /dev/null || true
    [ -n "${ardour_pid:-}" ] && kill "$ardour_pid" 2> /dev/null || true
    [ -n "${jack_pid:-}" ] && kill "$jack_pid" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "windows on the screen:"
    windows | sed 's/^/  /'
    [ -n "$shots" ] && [ -x /usr/bin/convert ] && mkdir -p "$shots" && xwd -silent -root | /usr/bin/convert xwd:- "$shots/failure.png" 2> /dev/null || true
    for log in jack ardour; do
        [ -f "$work/$log.log" ] && { echo "the end of $log's log:"; tail -15 "$work/$log.log" | sed 's/^/  /'; }
    done
    if [ -f "$work/ardour.log" ] && grep -q "JACK HALTED" "$work/ardour.log"; then exit "$jack_halted"; fi
    exit 1
}

# A user of our own, who has run Ardour before (no first-run wizard).
export HOME="$work/home"
mkdir -p "$HOME/.config/ardour7"
touch "$HOME/.config/ardour7/.a7"
# shellcheck source=ardour-finds-ostrid.sh
. "$here/ardour-finds-ostrid.sh"
ardour_finds_ostrid "$format" "$bundle"

cat > "$work/make.lua" << 'EOF'
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (os.getenv ("SESSION_DIR"), "zoom", 48000) then print ("FAIL: no session"); os.exit (1) end
local track = Session:new_audio_track (2, 2, nil, 1, "OSTRID", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, os.getenv ("OSTRID_ID"), ARDOUR.PluginType[os.getenv ("OSTRID_TYPE")], "")
if proc:isnil () then print ("FAIL: Ardour does not find OSTRID"); os.exit (1) end
track:add_processor_by_index (proc, 0, nil, true)
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("made")
EOF
SESSION_DIR="$work/session" timeout 120 ardour7-lua "$work/make.lua" > "$work/make.log" 2>&1 || true
grep -q "^made" "$work/make.log" || { tail -5 "$work/make.log"; fail "no session with OSTRID"; }

# A JACK server of its own name, so that nothing else sees it.
export JACK_DEFAULT_SERVER="$jack_name"
# A long client time-out: on a machine busy with other builds a late cycle
# must not cost Ardour its connection.
jackd --no-realtime -t 20000 -n "$jack_name" -d dummy -r 48000 -p 1024 > "$work/jack.log" 2>&1 &
jack_pid=$!
ardour -n -a "$work/session/zoom.ardour" > "$work/ardour.log" 2>&1 &
ardour_pid=$!

# Top-level windows on the screen: "id name WxH+X+Y".
windows() { xwininfo -root -children | sed -nE 's/^ +(0x[0-9a-f]+) ("[^"]*"|\(has no name\)).* ([0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+) .*/\1 \2 \3/p'; }
geometry() { windows | awk -v id="$1" '$1 == id { print $NF }'; }
field() { # WxH+X+Y and w|h|x|y
    local g="$1"
    case "$2" in
        w) echo "${g%%x*}" ;;
        h) g="${g#*x}"; echo "${g%%+*}" ;;
        x) g="${g#*+}"; echo "${g%%+*}" ;;
        y) echo "${g##*+}" ;;
    esac
}
wait_for() { # a window whose name matches; prints its id
    local pattern="$1" seconds="$2" id
    for _ in $(seq 1 $((seconds * 4))); do
        id=$(windows | grep -E "$pattern" | head -1 | cut -d' ' -f1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.25
    done
    return 1
}

# Ardour's start: the session was made on the dummy backend, so it says the
# device changed, then asks for the audio system: JACK, already running.
for _ in $(seq 1 120); do
    if windows | grep -q '"Audio/MIDI Setup"'; then break; fi
    dialog=$(windows | awk '$2 == "(has" && $NF ~ /^[0-9][0-9][0-9]x[0-9][0-9][0-9]\+/ { print $1 }' | head -1)
    if [ -n "$dialog" ]; then
        xdotool windowfocus --sync "$dialog" key Return 2> /dev/null || true
    fi
    sleep 0.5
done
setup=$(wait_for '"Audio/MIDI Setup"' 30) || fail "Ardour showed no audio setup"
g=$(geometry "$setup")
# The audio system list, then its second entry (JACK), then "Connect to JACK".
xdotool mousemove $(( $(field "$g" x) + 287 )) $(( $(field "$g" y) + 49 )) click 1
sleep 1.5
xdotool mousemove $(( $(field "$g" x) + 240 )) $(( $(field "$g" y) + 71 )) click 1
sleep 2
g=$(geometry "$setup")
xdotool mousemove $(( $(field "$g" x) + $(field "$g" w) - 68 )) $(( $(field "$g" y) + $(field "$g" h) - 31 )) click 1
editor=$(wait_for '"zoom - Ardour"' 60) || { tail -20 "$work/ardour.log"; fail "Ardour's editor did not open"; }
echo "ok - Ardour's GUI runs the session on JACK"

# The mixer, and OSTRID's window from its strip (the first processor).
sleep 2
xdotool windowfocus --sync "$editor" key alt+m
sleep 3
xdotool mousemove 331 207 click --repeat 2 --delay 80 1
plugin=$(wait_for '"OSTRID: OSTRID' 20) || fail "OSTRID's window did not open from the mixer"
sleep 2

plate=( 300 525 )
# The deepest window under Ardour's: the plate's own.
ours() { xwininfo -tree -id "$plugin" | awk '/0x[0-9a-f]+/ { match($0, /^ */); if (RLENGTH > best) { best = RLENGTH; id = $1 } } END { print id }'; }
snapshot() { xwd -silent -id "$(ours)" > "$1"; }
# Screenshots for a reader, where ImageMagick is at hand.
[ -x /usr/bin/convert ] || shots=""
[ -n "$shots" ] && mkdir -p "$shots"
shoot() { [ -n "$shots" ] && xwd -silent -root | /usr/bin/convert xwd:- "$shots/$1.png" 2> /dev/null || true; }

# Right-click on bare plate above the knobs, then the menu item at a row: the
# menu's rows are the three zooms, the "Oversampling" header, off, 2x, 4x, 8x.
menu_rows=8
choose_from_menu() {
    local row="$1" g x y before menu
    g=$(geometry "$plugin")
    local width=$(( plate[0] * current / 100 )) height=$(( plate[1] * current / 100 ))
    x=$(( $(field "$g" x) + ($(field "$g" w) - width) / 2 + 140 * current / 100 ))
    y=$(( $(field "$g" y) + $(field "$g" h) - height + 12 * current / 100 ))
    before=$(windows | cut -d' ' -f1 | sort)
    xdotool mousemove "$x" "$y" click 3
    sleep 1.5
    menu=$(comm -13 <(echo "$before") <(windows | cut -d' ' -f1 | sort) | head -1)
    [ -n "$menu" ] || fail "no menu at $x, $y"
    g=$(geometry "$menu")
    local rows=$(( $(field "$g" h) / menu_rows ))
    xdotool mousemove $(( $(field "$g" x) + $(field "$g" w) / 2 )) $(( $(field "$g" y) + rows * row + rows / 2 ))
    sleep 0.5
    xdotool click 1
    sleep 2
}
zoom_to() {
    choose_from_menu "$2"
    current=$1
}

current=100
if [ "$format" = LV2 ]; then
    g=$(geometry "$plugin")
    bar_w=$(( $(field "$g" w) )) # Ardour's window may be wider than the plate for its tool bar
    bar_h=$(( $(field "$g" h) - plate[1] ))
    echo "ok - OSTRID's window opens at $(field "$g" w) x $(field "$g" h) (the plate and Ardour's tool bar)"
    # The plate fills the window's width once the host has laid it out (centred,
    # the plate's paint beside it), not left in a corner with the rest unpainted.
    ours_width() { xwininfo -id "$(ours)" | sed -nE 's/^ +Width: ([0-9]+)/\1/p'; }
    for _ in $(seq 1 40); do
        [ "$(ours_width)" = "$bar_w" ] && break
        sleep 0.25
    done
    [ "$(ours_width)" = "$bar_w" ] || fail "the plate's window is $(ours_width) wide in Ardour's $bar_w"
    echo "ok - the plate's window fills Ardour's window, the plate centred in it"
    snapshot "$work/at100.xwd"
    shoot 1-at-100

    zoom_to 150 1
    g=$(geometry "$plugin")
    want_w=$(( plate[0] * 3 / 2 > bar_w ? plate[0] * 3 / 2 : bar_w )) want_h=$(( (plate[1] * 3 + 1) / 2 + bar_h ))
    [ "$(field "$g" w)x$(field "$g" h)" = "${want_w}x${want_h}" ] || fail "at 150 % the window is $(field "$g" w) x $(field "$g" h), not $want_w x $want_h"
    echo "ok - at 150 % the window is $want_w x $want_h"
    shoot 2-at-150

    zoom_to 100 0
    g=$(geometry "$plugin")
    [ "$(field "$g" w)x$(field "$g" h)" = "${bar_w}x$(( plate[1] + bar_h ))" ] || fail "back at 100 % the window is $(field "$g" w) x $(field "$g" h), not $bar_w x $(( plate[1] + bar_h ))"
    echo "ok - back at 100 % the window shrinks to $bar_w x $(( plate[1] + bar_h ))"
    shoot 3-back-at-100
    snapshot "$work/back100.xwd"
    # The same window, pixel for pixel, but for the needle (it swings on in real
    # time): a plate drawn at another zoom or moved would differ almost everywhere.
    [ "$(stat -c %s "$work/at100.xwd")" = "$(stat -c %s "$work/back100.xwd")" ] || fail "back at 100 % the plate's window has another size than when it opened"
    differing=$(cmp -l "$work/at100.xwd" "$work/back100.xwd" | wc -l || true)
    [ "$differing" -lt 2000 ] || fail "back at 100 % the plate does not look as it first opened ($differing bytes differ)"
    echo "ok - back at 100 % the whole plate shows as it first opened ($differing of $(stat -c %s "$work/at100.xwd") bytes differ: the needle)"
fi

# 4x from the same menu reaches the plug-in (the LV2's as a message on its
# control port, not a port value): the session Ardour saves holds the factor.
choose_from_menu 6
xdotool windowfocus --sync "$editor" key ctrl+s
sleep 3
saved=$(python3 "$here/ardour-oversample-state.py" "$work/session" zoom) || fail "no OSTRID state in the saved session"
[ "$saved" = 4 ] || fail "after 4x from the plate's menu, Ardour saved oversampling $saved"
echo "ok - 4x from the plate's menu: the session Ardour saves runs OSTRID at 4x"
