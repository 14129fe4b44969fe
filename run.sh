#!/usr/bin/env bash
# Builds OSTRID (Release) and installs the VST3 and LV2 plug-ins for this user.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# Let compiler caches be shared between checkouts in different folders.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

artefacts=build/OSTRID_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/OSTRID.vst3" "$HOME/.lv2/OSTRID.lv2"
cp -R "$artefacts/VST3/OSTRID.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/OSTRID.lv2" "$HOME/.lv2/"

echo "Installed:"
echo "  VST3        $HOME/.vst3/OSTRID.vst3"
echo "  LV2         $HOME/.lv2/OSTRID.lv2"
echo "  Standalone  $(pwd)/$artefacts/Standalone/OSTRID"

# A demo: a synthesised drum-and-bass loop, through the default program and "Vocal".
demo=build/demo
mkdir -p "$demo"
build/tools/ostrid-demo-clip "$demo/loop.wav"
echo
echo "Demo clip: $(pwd)/$demo/loop.wav"
for program in Default Vocal; do
    out="$demo/loop-$(echo "$program" | tr 'A-Z' 'a-z').wav"
    build/tools/ostrid-render "$demo/loop.wav" "$out" --program "$program" --report --quiet
    echo "  rendered with \"$program\": $(pwd)/$out"
    echo
done
