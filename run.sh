#!/usr/bin/env bash
# Builds OSTRID (Release) and installs the VST3 and LV2 plug-ins for this user.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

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
