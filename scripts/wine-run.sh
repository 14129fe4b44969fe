#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of its own that is
# thrown away afterwards: no run sees what another left in the registry or in
# C:\, and the user's ~/.wine is never touched. The Windows build's emulator.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
#
# The first run makes a template prefix (wineboot) in $OSTRID_WINE_TEMPLATE,
# default ~/.cache/ostrid/wine-template. Each run then gets its own registry,
# users and program folders, and shares the template's Windows folder (the
# system DLLs, 600 MB, which no program here writes). Line ends come out as
# Unix ones, so that ctest and scripts read the output as a Linux program's.
#
# With OSTRID_WINE_PREFIX=DIR the prefix is DIR, made from the template when
# it does not exist yet and kept afterwards (an installer, then what it
# installed, then its uninstaller). Either way the call returns once every
# process the program started has ended.
set -euo pipefail

# Debian's wine64 keeps its programs off the PATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs .NET or a browser, and Wine would ask.
export WINEDLLOVERRIDES="mscoree=;mshtml="

template="${OSTRID_WINE_TEMPLATE:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrid/wine-template}"
mkdir -p "$(dirname "$template")"
version=$("$wine" --version)
(
    flock 9
    if [ ! -f "$template/.ostrid-ready" ] || [ "$(cat "$template/.ostrid-ready")" != "$version" ]; then
        rm -rf "$template"
        WINEPREFIX="$template" "$wine" wineboot --init > /dev/null 2>&1
        WINEPREFIX="$template" "$wineserver" -w
        echo "$version" > "$template/.ostrid-ready"
    fi
) 9> "$template.lock"

keep="${OSTRID_WINE_PREFIX:-}"
if [ -n "$keep" ]; then
    prefix="$keep"
else
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/ostrid-wine.XXXXXX")
fi
cleanup() {
    WINEPREFIX="$prefix" "$wineserver" -k > /dev/null 2>&1 || true
    [ -n "$keep" ] || rm -rf "$prefix"
}
trap cleanup EXIT
# Wine's own scratch files go in the prefix, and with a throwaway one, away.
mkdir -p "$prefix/tmp"
export TMPDIR="$prefix/tmp"
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix/drive_c"
    cp -a "$template"/*.reg "$template/.update-timestamp" "$template/dosdevices" "$prefix/"
    for d in users ProgramData "Program Files" "Program Files (x86)"; do
        cp -a "$template/drive_c/$d" "$prefix/drive_c/"
    done
    ln -s "$template/drive_c/windows" "$prefix/drive_c/windows"
fi

# In a kept prefix, a server that ends with the last process: waiting for it
# waits for the program and whatever it left running (an uninstaller runs
# from a copy). A throwaway prefix's server and services just stop.
[ -z "$keep" ] || WINEPREFIX="$prefix" "$wineserver" -p0
status=0
WINEPREFIX="$prefix" "$wine" "$@" 2> >(sed -u 's/\r$//' >&2) | sed -u 's/\r$//' || status=$?
[ -z "$keep" ] || WINEPREFIX="$prefix" "$wineserver" -w
exit "$status"
