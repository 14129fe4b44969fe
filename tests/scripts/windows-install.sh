#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own: it puts the
# VST3 and the CLAP in Common Files and the programs under Program Files with
# a Start-menu entry and an uninstall entry; the installed renderer writes what
# the Linux renderer writes; our host test loads the installed VST3 and CLAP
# from there and plays a file exactly as the renderer wrote it; the
# uninstaller takes everything away again. The zip holds the installer's files.
#
#   windows-install.sh WINDOWS_BUILD LINUX_RENDER
set -euo pipefail
build="$(cd "$1" && pwd)"
linux_render="$2"
here="$(cd "$(dirname "$0")" && pwd)"
run="$here/../../scripts/wine-run.sh"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup="$build/OSTRID-$version-win64-setup.exe"
zip="$build/OSTRID-$version-win64.zip"
stage="$build/windows-stage"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export OSTRID_WINE_PREFIX="$work/prefix"
c="$work/prefix/drive_c"
common="$c/Program Files/Common Files"
programs="$c/Program Files/KEMaudio/OSTRID"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/KEMaudio"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KEMaudio OSTRID'

failed=0
check() { # description, then a command that must succeed
    local what="$1"
    shift
    if "$@"; then echo "ok - $what"; else echo "FAIL - $what"; failed=$((failed + 1)); fi
}
same_files() { # stage folder, installed folder
    (cd "$1" && find . -type f | sort) > "$work/a"
    (cd "$2" && find . -type f | sort) > "$work/b"
    diff -q "$work/a" "$work/b" > /dev/null || return 1
    while read -r f; do cmp -s "$1/$f" "$2/$f" || return 1; done < "$work/a"
}

[ -f "$setup" ] && [ -f "$zip" ] || { echo "FAIL - no installer or zip in $build (cmake --build $build --target windows-packages)"; exit 1; }
echo "installer: $(stat -c %s "$setup") bytes, zip: $(stat -c %s "$zip") bytes"

# The zip: the same files as the installer's.
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
check "the zip holds the staged files, byte for byte" same_files "$stage" "$work/zip"

# What Explorer's Properties show of every Windows file we ship.
version_info=("$stage/VST3/OSTRID.vst3/Contents/x86_64-win/OSTRID.vst3" "$stage/CLAP/OSTRID.clap"
              "$stage/OSTRID/OSTRID.exe" "$stage/OSTRID/ostrid-render.exe" "$setup")
check "no README.txt: the user guide is the musician's text" test ! -e "$stage/OSTRID/README.txt" -a -f "$stage/OSTRID/user-guide.html"

"$run" "$setup" /S
check "every binary, the installer and the uninstaller say product OSTRID, company KEMaudio, version $version, their own name and description" \
    python3 "$here/windows-version-info.py" "$version" "${version_info[@]}" "$programs/Uninstall.exe"
check "the VST3 bundle is in Common Files\\VST3" same_files "$stage/VST3/OSTRID.vst3" "$common/VST3/OSTRID.vst3"
check "the CLAP is in Common Files\\CLAP" cmp -s "$stage/CLAP/OSTRID.clap" "$common/CLAP/OSTRID.clap"
check "the Standalone and the renderer are in Program Files\\KEMaudio\\OSTRID" \
    bash -c 'cmp -s "$1/OSTRID/OSTRID.exe" "$2/OSTRID.exe" && cmp -s "$1/OSTRID/ostrid-render.exe" "$2/ostrid-render.exe" && [ -f "$2/LICENSE.txt" ] && [ -f "$2/Uninstall.exe" ]' _ "$stage" "$programs"
check "the Start menu has OSTRID, its user guide and its uninstaller" test -f "$menu/OSTRID.lnk" -a -f "$menu/OSTRID User Guide.lnk" -a -f "$menu/Uninstall OSTRID.lnk"
check "the user guide is installed beside the programs" cmp -s "$stage/OSTRID/user-guide.html" "$programs/user-guide.html"
for link in "OSTRID" "OSTRID User Guide"; do
    check "the shortcut \"$link\" starts in Program Files\\KEMaudio\\OSTRID" \
        test "$(python3 "$here/lnk-working-dir.py" "$menu/$link.lnk")" = 'C:\Program Files\KEMaudio\OSTRID'
done
"$run" reg query "$key" /v HelpLink > "$work/help" 2>&1 || true
check "the uninstall entry's help link is the user guide" grep -q 'HelpLink.*user-guide.html' "$work/help"
"$run" reg query "$key" /v DisplayVersion > "$work/reg" 2>&1 || true
check "Windows lists it for removal, version $version" grep -q "DisplayVersion.*$version" "$work/reg"
# The size the settings page shows: what was installed, in KiB, within the rounding of each file.
installed_kib() {
    local total=0 f
    for f in "$@"; do total=$((total + $(find "$f" -type f -printf '%s\n' | awk '{s += int(($1 + 1023) / 1024)} END {print s + 0}'))); done
    echo "$total"
}
estimated_size() {
    "$run" reg query "$key" /v EstimatedSize 2>&1 | sed -n 's/.*REG_DWORD[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p' | { read -r hex && echo $((16#$hex)); }
}
near() { # a, b: within 2 %
    [ -n "$1" ] && [ -n "$2" ] && [ $(($1 * 100)) -ge $(($2 * 98)) ] && [ $(($1 * 100)) -le $(($2 * 102)) ]
}
everything=$(installed_kib "$programs" "$common/VST3/OSTRID.vst3" "$common/CLAP/OSTRID.clap")
estimated=$(estimated_size || true)
check "the uninstall entry's size ($estimated KiB) is what was installed ($everything KiB)" near "$estimated" "$everything"

# The installed renderer and the installed plug-ins, against the Linux renderer.
mkdir -p "$work/in"
python3 "$here/make-signals.py" "$work/in"
cp "$work/in/bursts-48000.wav" "$c/in.wav"
input='C:\in.wav'
# A factory program the VST3 host chooses, and settings that every format and
# every saved state hold exactly (values exact in single precision).
cases=("program|--program 1|OSTRID_TEST_RENDER_PROGRAM=1"
       "settings|--set In=0.375 --set Out=0.625 --set Rel1=1 --set Rel2=0 --set DS=1 --set Mode=0.5 --set Ceiling=0.75 --set Attack=0.125 --set StereoLink=0.5 --set Level=0.25 --set Analog=1 --set Mix=0.875|OSTRID_TEST_RENDER_SETTINGS=0.375,0.625,1,0,1,0.5,0.75,0.125,0.5,0.25,1,0.875")
# The host tests that load the installed files. The oversampled state's
# latency reaches a host through JUCE's message window, which Wine makes only
# with a display: the Windows ctest runs that one under Xvfb.
installed_tests='HostedFormats.*:Vst3Wrapper.*:ClapPlugin.DescribesItself*:ClapPlugin.StateIs*:-Vst3Wrapper.AnOversampledStateRestoresItsFactor*'
for row in "${cases[@]}"; do
    IFS='|' read -r name options given <<< "$row"
    # shellcheck disable=SC2086
    "$linux_render" "$work/in/bursts-48000.wav" "$work/linux.wav" $options --bits 32f --block 512 --quiet
    # shellcheck disable=SC2086
    "$run" 'C:\Program Files\KEMaudio\OSTRID\ostrid-render.exe' "$input" 'C:\out.wav' $options --bits 32f --block 512 --quiet
    check "the installed ostrid-render.exe writes the Linux renderer's file ($name)" cmp -s "$work/linux.wav" "$c/out.wav"
    if env "$given" OSTRID_TEST_VST3='C:\Program Files\Common Files\VST3\OSTRID.vst3' OSTRID_TEST_CLAP='C:\Program Files\Common Files\CLAP\OSTRID.clap' \
        OSTRID_TEST_RENDER_INPUT="$input" OSTRID_TEST_RENDER_EXPECTED='C:\out.wav' \
        "$run" "$build/tests/ostrid_host_tests.exe" --gtest_filter="$installed_tests" > "$work/host.log" 2>&1 &&
        grep -q '^\[  PASSED  \]' "$work/host.log" && ! grep -q 'SKIPPED' "$work/host.log"; then
        echo "ok - our host loads the installed VST3 and CLAP from Common Files and plays the file as the renderer wrote it ($name)"
    else
        cat "$work/host.log"
        echo "FAIL - the installed VST3 and CLAP in our host ($name)"
        failed=$((failed + 1))
    fi
done

# Settings the user made stay through a silent uninstall (the choice to remove them is unticked).
appdata=$(find "$c/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' ! -path '*/Public/*' | head -1)
mkdir -p "$appdata/KEMaudio"
echo '<PROPERTIES/>' > "$appdata/KEMaudio/OSTRID Standalone.settings"
"$run" 'C:\Program Files\KEMaudio\OSTRID\Uninstall.exe' /S
check "a silent uninstall keeps the user's settings" test -f "$appdata/KEMaudio/OSTRID Standalone.settings"
check "the uninstaller removes the VST3" test ! -e "$common/VST3/OSTRID.vst3"
check "the uninstaller removes the CLAP" test ! -e "$common/CLAP/OSTRID.clap"
check "the uninstaller removes Program Files\\KEMaudio" test ! -e "$c/Program Files/KEMaudio"
check "the uninstaller removes the Start-menu folder" test ! -e "$menu"
"$run" reg query "$key" > "$work/reg" 2>&1 || true
check "the uninstaller removes the uninstall entry" bash -c '! grep -q DisplayVersion "$1"' _ "$work/reg"

# Only the plug-ins, in a folder of the user's: nothing is offered or linked that is not there.
"$run" "$setup" /S /COMPONENTS=vst3,clap '/D=C:\Audio\OSTRID'
custom="$c/Audio/OSTRID"
check "with only the plug-ins chosen, they are installed and the programs and guide are not" \
    bash -c '[ -f "$1/CLAP/OSTRID.clap" ] && [ -d "$1/VST3/OSTRID.vst3" ] && [ -f "$2/Uninstall.exe" ] && [ ! -e "$2/OSTRID.exe" ] && [ ! -e "$2/user-guide.html" ]' _ "$common" "$custom"
check "with only the plug-ins chosen, the Start menu holds only the uninstaller" \
    bash -c '[ -f "$1/Uninstall OSTRID.lnk" ] && [ ! -e "$1/OSTRID.lnk" ] && [ ! -e "$1/OSTRID User Guide.lnk" ]' _ "$menu"
"$run" reg query "$key" > "$work/reg" 2>&1 || true
check "with only the plug-ins chosen, the uninstall entry has no help link to a guide that is not there" bash -c '! grep -q HelpLink "$1"' _ "$work/reg"
plugins=$(installed_kib "$custom" "$common/VST3/OSTRID.vst3" "$common/CLAP/OSTRID.clap")
estimated=$(estimated_size || true)
check "with only the plug-ins chosen, the uninstall entry's size ($estimated KiB) is theirs ($plugins KiB)" near "$estimated" "$plugins"

# An update, all parts: it goes where the last install went, and leaves one copy.
"$run" "$setup" /S
check "an update installs into the folder of the last install" test -f "$custom/OSTRID.exe" -a -f "$custom/user-guide.html"
check "an update leaves no second copy in Program Files" test ! -e "$programs"
"$run" reg query "$key" /v InstallLocation > "$work/reg" 2>&1 || true
check "the uninstall entry still names the folder of the first install" grep -qi 'InstallLocation.*C:\\Audio\\OSTRID' "$work/reg"
"$run" 'C:\Audio\OSTRID\Uninstall.exe' /S
check "the uninstaller removes the custom folder" test ! -e "$custom"
check "the uninstaller removes the plug-ins of the update" test ! -e "$common/VST3/OSTRID.vst3" -a ! -e "$common/CLAP/OSTRID.clap"

[ "$failed" -eq 0 ]
