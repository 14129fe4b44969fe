#!/usr/bin/env bash
# Builds OSTRID (Release) and installs it for this user: the VST3, LV2 and CLAP plug-ins,
# and the Standalone (ostrid) and the renderer (ostrid-render) in ~/.local/bin.
# For a system-wide install, see the README: a Debian package or `cmake --install`.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# Let compiler caches be shared between checkouts in different folders.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

artefacts=build/OSTRID_artefacts/Release
bin="$HOME/.local/bin"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap" "$bin"
rm -rf "$HOME/.vst3/OSTRID.vst3" "$HOME/.lv2/OSTRID.lv2" "$HOME/.clap/OSTRID.clap"
cp -R "$artefacts/VST3/OSTRID.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/OSTRID.lv2" "$HOME/.lv2/"
cp "$artefacts/CLAP/OSTRID.clap" "$HOME/.clap/"
install -m 755 "$artefacts/Standalone/OSTRID" "$bin/ostrid"
install -m 755 build/tools/ostrid-render "$bin/ostrid-render"

echo "Installed:"
echo "  VST3        $HOME/.vst3/OSTRID.vst3"
echo "  LV2         $HOME/.lv2/OSTRID.lv2"
echo "  CLAP        $HOME/.clap/OSTRID.clap"
echo "  Standalone  $bin/ostrid"
echo "  Renderer    $bin/ostrid-render"
echo "For every user instead: (cd build && cpack -G DEB) makes build/ostrid_*.deb for apt install."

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
