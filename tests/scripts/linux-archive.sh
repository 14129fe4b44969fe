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
if [ "$cross" = 1 ]; then
    # Another machine's archive installs nothing here.
    mkdir -p "$home"
    status=0
    HOME="$home" "$top/install.sh" > "$scratch/user.log" 2>&1 || status=$?
    [ "$status" != 0 ] || fail "the ${name##*-} archive's install.sh installed on $(uname -m)"
    grep -q "this archive is for ${name##*-} machines and this one is" "$scratch/user.log" || { cat "$scratch/user.log"; fail "install.sh does not say which machine the archive is for"; }
    [ -z "$(ls -A "$home")" ] || fail "install.sh refused and still wrote: $(cd "$home" && find .)"
    ok "on $(uname -m), the ${name##*-} archive's install.sh refuses, says which machine it is for, and writes nothing"
else
    # A folder the user had, with another plug-in in it, stays; those install.sh made go.
    mkdir -p "$home/.lv2/Other.lv2"
    touch "$home/.lv2/Other.lv2/manifest.ttl"
    HOME="$home" PATH="/usr/bin:/bin" "$top/install.sh" > "$scratch/user.log"
    for f in .vst3/OSTRID.vst3 .lv2/OSTRID.lv2/manifest.ttl .clap/OSTRID.clap .local/bin/ostrid .local/bin/ostrid-render \
             .local/share/doc/ostrid/user-guide.html .local/share/applications/ostrid.desktop; do
        [ -e "$home/$f" ] || fail "install.sh for a user: no ~/$f"
    done
    grep -q "$home/.clap/OSTRID.clap" "$scratch/user.log" || { cat "$scratch/user.log"; fail "install.sh does not say where it put the CLAP"; }
    grep -q "is not on your PATH" "$scratch/user.log" || fail "install.sh does not say that ~/.local/bin is not on the PATH"
    ok "install.sh installs for a user into ~/.vst3, ~/.lv2, ~/.clap and ~/.local, and says where"

    OSTRID_TEST_VST3="$home/.vst3/OSTRID.vst3" OSTRID_TEST_LV2="$home/.lv2/OSTRID.lv2" OSTRID_TEST_CLAP="$home/.clap/OSTRID.clap" \
        "$build/tests/ostrid_host_tests" --gtest_brief=1 \
        --gtest_filter='HostValidation.IdentityAsAHostSeesIt:HostValidation.StateSurvivesAReload:Vst3Wrapper.*:PluginIdentity.*:ClapPlugin.DescribesItself*' \
        > "$scratch/host.log" 2>&1 || { cat "$scratch/host.log"; fail "host tests on the plug-ins install.sh put in HOME"; }
    "$home/.local/bin/ostrid-render" --version | grep -qx "ostrid-render $version" || fail "the installed ostrid-render --version"
    ok "the host tests load the VST3, LV2 and CLAP that install.sh put in HOME; the installed renderer runs"

    # Installed twice, it still knows which folders were its own.
    HOME="$home" "$top/install.sh" > /dev/null
    HOME="$home" "$top/install.sh" --uninstall > /dev/null
    left=$(cd "$home" && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$left" = "./.lv2 ./.lv2/Other.lv2 ./.lv2/Other.lv2/manifest.ttl " ] || fail "install.sh --uninstall left: $left"
    ok "install.sh --uninstall takes every file and every folder it made away again, and keeps a folder the user had"

    status=0
    HOME="$home" "$top/install.sh" --uninstall > /dev/null 2> "$scratch/none.log" || status=$?
    [ "$status" != 0 ] && grep -q "nothing removed" "$scratch/none.log" || fail "install.sh --uninstall with nothing installed (status $status): $(cat "$scratch/none.log")"
    ok "install.sh --uninstall with nothing installed says so and fails"
fi

DESTDIR="$scratch/root" "$top/install.sh" --system > "$scratch/system.log"
for f in usr/local/lib/vst3/OSTRID.vst3 usr/local/lib/lv2/OSTRID.lv2 usr/lib/clap/OSTRID.clap usr/local/bin/ostrid \
         usr/local/share/doc/ostrid/user-guide.html; do
    [ -e "$scratch/root/$f" ] || fail "install.sh --system: no /$f"
done
ok "install.sh --system installs for every user under /usr/local (the CLAP in /usr/lib/clap, where CLAP hosts look)"
DESTDIR="$scratch/root" "$top/install.sh" --system --uninstall > /dev/null
# (It made the staging folder too, so that goes as well.)
[ ! -e "$scratch/root" ] || fail "install.sh --uninstall --system left: $(cd "$scratch/root" && find .)"
ok "install.sh --uninstall --system takes every file and folder away again"

# Beside the Debian package (only as root, where it may be installed for the test).
deb="$build/ostrid_${version}_$(dpkg --print-architecture).deb"
if [ "$cross" = 0 ] && [ "$(id -u)" = 0 ] && [ -f "$deb" ] && ! dpkg-query -W ostrid > /dev/null 2>&1; then
    trap 'dpkg --purge ostrid > /dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
    dpkg -i "$deb" > "$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i $deb"; }
    status=0
    "$top/install.sh" --system > "$scratch/beside.log" 2>&1 || status=$?
    [ "$status" != 0 ] && grep -q "Debian package ostrid already installs" "$scratch/beside.log" \
        || { cat "$scratch/beside.log"; fail "install.sh --system beside the package (status $status)"; }
    for f in /usr/local/lib/vst3/OSTRID.vst3 /usr/local/lib/lv2/OSTRID.lv2 /usr/local/bin/ostrid; do
        [ ! -e "$f" ] || fail "install.sh --system refused and still wrote $f"
    done
    status=0
    "$top/install.sh" --uninstall --system > "$scratch/beside.log" 2>&1 || status=$?
    [ "$status" != 0 ] && grep -q "/usr/lib/clap/OSTRID.clap belongs to the Debian package" "$scratch/beside.log" \
        || { cat "$scratch/beside.log"; fail "install.sh --uninstall --system beside the package (status $status)"; }
    changed=$(dpkg -V ostrid)
    [ -z "$changed" ] || fail "dpkg -V ostrid after install.sh: $changed"
    dpkg --purge ostrid > /dev/null
    ok "beside the Debian package, install.sh --system installs nothing and --uninstall --system removes none of its files (dpkg -V clean)"
fi
