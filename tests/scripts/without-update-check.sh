#!/usr/bin/env bash
# A build made with -DOSTRID_UPDATE_CHECK=OFF links no libcurl and says so.
# Usage: SCRIPT BUILD_DIR (configured with the option off, applications built)
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

grep -q '^OSTRID_UPDATE_CHECK:BOOL=OFF' "$build/CMakeCache.txt" || fail "$build is not configured with OSTRID_UPDATE_CHECK=OFF"
for binary in "$build/OSTRID_artefacts/Release/Standalone/OSTRID" \
              "$build/OSTRID_artefacts/Release/VST3/OSTRID.vst3/Contents/x86_64-linux/OSTRID.so" \
              "$build/OSTRID_artefacts/Release/LV2/OSTRID.lv2/libOSTRID.so" \
              "$build/OSTRID_artefacts/Release/CLAP/OSTRID.clap" \
              "$build/tools/ostrid-render"; do
    [ -f "$binary" ] || fail "not built: $binary"
    if readelf -d "$binary" | grep -q 'NEEDED.*libcurl'; then fail "$binary links libcurl"; fi
done
echo "ok - Standalone, VST3, LV2, CLAP and ostrid-render link no libcurl"

"$build/tools/ostrid-render" --version | grep -q "update check off" || fail "--version does not say the check is off"
echo "ok - ostrid-render --version records the option"
