#!/usr/bin/env bash
# The plate on screen from the Linux build and from the Windows build under
# Wine, each in a real window on a private X server (Xvfb), photographed from
# the X server itself, and the two pictures compared: the art (plate, knobs,
# buttons, meter) must be the same picture; only the text may differ by what
# each system's font rasteriser makes of the same letters.
#
#   plate-screenshots.sh LINUX_OSTRID_TESTS WINDOWS_OSTRID_TESTS.exe OUT_DIR
set -euo pipefail
linux_tests="$1"
windows_tests="$2"
out="$3"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
work="$(mktemp -d)"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

# Runs the plate test of one build and photographs the screen's top left.
shoot() {
    local name="$1"
    shift
    local dir="$work/$name"
    mkdir -p "$dir"
    OSTRID_SCREENSHOT_DIR="$dir" "$@" --gtest_filter=Editor.OnTheDesktopForAScreenshot > "$work/$name.log" 2>&1 &
    local pid=$!
    for _ in $(seq 600); do
        [ -f "$dir/ready" ] && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    if [ ! -f "$dir/ready" ]; then
        cat "$work/$name.log"
        echo "FAIL - the $name build's plate never showed"
        return 1
    fi
    import -window root -crop 300x525+0+0 +repage "$out/plate-$name.png"
    touch "$dir/taken"
    wait "$pid" || { cat "$work/$name.log"; echo "FAIL - the $name build's plate test"; return 1; }
}

shoot linux "$linux_tests"
shoot windows "$here/../../scripts/wine-run.sh" "$windows_tests"

# Pixels that differ at all, and pixels that differ by more than a faint
# anti-aliasing step (5 % of full scale in any channel).
total=$((300 * 525))
any=$(compare -metric AE "$out/plate-linux.png" "$out/plate-windows.png" "$out/plate-difference.png" 2>&1 || true)
clear=$(compare -metric AE -fuzz 5% "$out/plate-linux.png" "$out/plate-windows.png" null: 2>&1 || true)
echo "plate pictures: $any of $total pixels differ at all, $clear by more than 5 % (difference in $out/plate-difference.png)"

# The art without the text: every box of the layout that holds words, and the
# needle, which swings with its own mass (where it is at the moment of the
# picture depends on the ticks it has had). Outside those the two pictures
# must agree to within one level of 255 a pixel: the rotated knob images may
# round one level apart where the two systems' sine and cosine of a knob's
# angle differ in their last bit (the drawing's maths is each system's own).
read -r -a words < <(grep -E '^constexpr Box (versionLabel|releaseLabel|levelLabel|humLabel|ratioLabel|calibrationCaption|analogCaption|updateLink|grMeter)' \
    "$here/../../Source/gui/PanelLayout.h" | sed -E 's/.*\{ *([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+) *\}.*/\1,\2,\3,\4/' | tr '\n' ' '; echo) || true
mask=(-fill black)
for b in "${words[@]}"; do
    IFS=, read -r x y w h <<< "$b"
    mask+=(-draw "rectangle $((x - 2)),$((y - 2)),$((x + w + 2)),$((y + h + 2))")
done
convert "$out/plate-linux.png" "${mask[@]}" "$work/a.png"
convert "$out/plate-windows.png" "${mask[@]}" "$work/b.png"
art=$(compare -metric AE -fuzz 0.5% "$work/a.png" "$work/b.png" null: 2>&1 || true)
if [ "${#words[@]}" -gt 0 ] && [ "$art" = 0 ]; then
    echo "ok - the plate's art is the same picture from the Linux and the Windows build, to one level (outside the needle and the text boxes, ${#words[@]} boxes in all)"
else
    echo "FAIL - the plate's art differs in $art pixels outside the needle and the text (${#words[@]} boxes masked)"
    exit 1
fi
