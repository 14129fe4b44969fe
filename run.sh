#!/usr/bin/env bash
# Builds OSTRID (Release) and installs it for this user: the VST3, LV2 and CLAP plug-ins,
# and the Standalone (ostrid) and the renderer (ostrid-render) in ~/.local/bin.
# Installs only what building needs (no test tools; ./test.sh installs those).
# For a system-wide install, see the README: a Debian package or `cmake --install`.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh build

# Let compiler caches be shared between checkouts in different folders.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRID_BUILD_TESTS=OFF -DOSTRID_BUILD_BENCHMARKS=OFF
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
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "  ($bin is not on your PATH yet: Debian adds it from your next login, if it exists then.)" ;;
esac
echo "For every user instead: the Debian package (README, \"Installing for every user\")."

# Two copies confuse more than they help: say which one hosts load.
for system in /usr/lib/lv2/OSTRID.lv2 /usr/local/lib/lv2/OSTRID.lv2; do
    [ -e "$system" ] || continue
    echo
    echo "Note: OSTRID is also installed for every user ($system$(dpkg-query -W -f=', package ostrid ${Version}' ostrid 2>/dev/null || true))."
    echo "  LV2 hosts load the copy just installed in ~/.lv2 (lilv looks there first); VST3 and CLAP"
    echo "  hosts may list both. Keep one of them:"
    echo "    only the one for every user:  rm -rf ~/.vst3/OSTRID.vst3 ~/.lv2/OSTRID.lv2 ~/.clap/OSTRID.clap ~/.local/bin/ostrid ~/.local/bin/ostrid-render"
    echo "    only this one:                sudo apt remove ostrid   (or delete what 'cmake --install' put under ${system%/lib/lv2/OSTRID.lv2})"
    break
done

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
