#!/usr/bin/env bash
# The Linux archive (the linux-archive target): it holds the plug-ins, the
# programs and the user guide; its install.sh installs for a user (here into a
# throwaway HOME, where the host tests then load the plug-ins) and for every
# user (staged with DESTDIR), and takes them away again; made twice, it is the
# same bytes.
# Usage: SCRIPT BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
version=$(grep -oP 'CMAKE_PROJECT_VERSION:STATIC=\K.*' "$build/CMakeCache.txt")
cross=0
grep -q '^CMAKE_TOOLCHAIN_FILE:' "$build/CMakeCache.txt" && cross=1
archive=$(ls "$build"/OSTRID-"$version"-linux-*.tar.gz 2> /dev/null | head -1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok - $*"; }

[ -n "$archive" ] || fail "no archive in $build (cmake --build $build --target linux-archive)"
name=$(basename "$archive" .tar.gz)
tar -xzf "$archive" -C "$scratch"
top="$scratch/$name"
for f in install.sh LICENSE bin/ostrid bin/ostrid-render lib/clap/OSTRID.clap lib/lv2/OSTRID.lv2/manifest.ttl \
         share/doc/ostrid/user-guide.html; do
    [ -e "$top/$f" ] || fail "not in $name: $f"
done
[ -n "$(ls "$top"/lib/vst3/OSTRID.vst3/Contents/*-linux/OSTRID.so)" ] || fail "no VST3 module in $name"
if tar -tvzf "$archive" | awk '{print $2}' | grep -vqx '0/0'; then fail "files not owned by root in $name"; fi
ok "$name holds the plug-ins, both programs, the user guide and install.sh, owned by root"

cp "$archive" "$scratch/first.tar.gz"
cmake --build "$build" --target linux-archive > /dev/null
cmp -s "$archive" "$scratch/first.tar.gz" || fail "a second $name.tar.gz differs from the first"
ok "made again from the same build, the archive is the same bytes"

home="$scratch/home"
mkdir -p "$home"
HOME="$home" PATH="/usr/bin:/bin" "$top/install.sh" > "$scratch/user.log"
for f in .vst3/OSTRID.vst3 .lv2/OSTRID.lv2/manifest.ttl .clap/OSTRID.clap .local/bin/ostrid .local/bin/ostrid-render \
         .local/share/doc/ostrid/user-guide.html .local/share/applications/ostrid.desktop; do
    [ -e "$home/$f" ] || fail "install.sh for a user: no ~/$f"
done
grep -q "$home/.clap/OSTRID.clap" "$scratch/user.log" || { cat "$scratch/user.log"; fail "install.sh does not say where it put the CLAP"; }
grep -q "is not on your PATH" "$scratch/user.log" || fail "install.sh does not say that ~/.local/bin is not on the PATH"
ok "install.sh installs for a user into ~/.vst3, ~/.lv2, ~/.clap and ~/.local, and says where"

if [ "$cross" = 0 ]; then
    OSTRID_TEST_VST3="$home/.vst3/OSTRID.vst3" OSTRID_TEST_LV2="$home/.lv2/OSTRID.lv2" OSTRID_TEST_CLAP="$home/.clap/OSTRID.clap" \
        "$build/tests/ostrid_host_tests" --gtest_brief=1 \
        --gtest_filter='HostValidation.IdentityAsAHostSeesIt:HostValidation.StateSurvivesAReload:Vst3Wrapper.*:PluginIdentity.*:ClapPlugin.DescribesItself*' \
        > "$scratch/host.log" 2>&1 || { cat "$scratch/host.log"; fail "host tests on the plug-ins install.sh put in HOME"; }
    "$home/.local/bin/ostrid-render" --version | grep -qx "ostrid-render $version" || fail "the installed ostrid-render --version"
    ok "the host tests load the VST3, LV2 and CLAP that install.sh put in HOME; the installed renderer runs"
fi

DESTDIR="$scratch/root" "$top/install.sh" --system > "$scratch/system.log"
for f in usr/local/lib/vst3/OSTRID.vst3 usr/local/lib/lv2/OSTRID.lv2 usr/lib/clap/OSTRID.clap usr/local/bin/ostrid \
         usr/local/share/doc/ostrid/user-guide.html; do
    [ -e "$scratch/root/$f" ] || fail "install.sh --system: no /$f"
done
ok "install.sh --system installs for every user under /usr/local (the CLAP in /usr/lib/clap, where CLAP hosts look)"

HOME="$home" "$top/install.sh" --uninstall > /dev/null
DESTDIR="$scratch/root" "$top/install.sh" --system --uninstall > /dev/null
left=$( (cd "$home" && find . -type f) ; (cd "$scratch/root" && find . -type f) )
[ -z "$left" ] || fail "install.sh --uninstall left: $left"
ok "install.sh --uninstall takes every file away again"
