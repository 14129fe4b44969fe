#!/usr/bin/env bash
# Installs a release build as a distribution would, builds the Debian package, and
# checks both: the files land where Linux hosts and desktops look, the installed and
# the packaged plug-ins load through the host tests, the tools run.
# Usage: SCRIPT BUILD_DIR   (a native build, or a cross-build whose programs run under its emulator)
set -euo pipefail
build=$(cd "$1" && pwd)
version=$(grep -oP 'CMAKE_PROJECT_VERSION:STATIC=\K.*' "$build/CMakeCache.txt")
toolchain=$(grep -oP '^CMAKE_TOOLCHAIN_FILE:[A-Z]+=\K.*' "$build/CMakeCache.txt" || true)
cross=0; emu=""; processor=$(uname -m)
if [ -n "$toolchain" ]; then
    cross=1
    processor=$(grep -oP '^set\(CMAKE_SYSTEM_PROCESSOR \K[^)]+' "$toolchain")
    emu=$(grep -oP '^OSTRID_QEMU_AARCH64:FILEPATH=\K.*' "$build/CMakeCache.txt" || true)
fi
case "$processor" in
    aarch64|arm64) arch=arm64; vst3arch=aarch64 ;;
    *) arch=$(dpkg --print-architecture); vst3arch=$(uname -m) ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok - $*"; }

# The host tests, pointed at plug-ins outside the build.
host_tests() {
    OSTRID_TEST_VST3="$1/lib/vst3/OSTRID.vst3" OSTRID_TEST_LV2="$1/lib/lv2/OSTRID.lv2" OSTRID_TEST_CLAP="$1/lib/clap/OSTRID.clap" \
        $emu "$build/tests/ostrid_host_tests" --gtest_brief=1 \
        --gtest_filter='HostValidation.IdentityAsAHostSeesIt:HostValidation.StateSurvivesAReload:Vst3Wrapper.*:PluginIdentity.*:ClapPlugin.*' \
        > "$scratch/host.log" 2>&1 || { cat "$scratch/host.log"; fail "host tests on $1"; }
    OSTRID_TEST_LV2="$1/lib/lv2/OSTRID.lv2" $emu "$build/tests/ostrid_lv2_tests" --gtest_brief=1 \
        --gtest_filter='Lv2Host.DescribesACompressorWithAPortPerParameter:Lv2Host.StateRestoresIntoAFreshInstance:Lv2Host.PresetsAreTheProgramsAsPortValues' \
        > "$scratch/lv2.log" 2>&1 || { cat "$scratch/lv2.log"; fail "LV2 host tests on $1"; }
    "$(dirname "$0")/lv2-validate.sh" "$1/lib/lv2/OSTRID.lv2" > "$scratch/validate.log" 2>&1 || { cat "$scratch/validate.log"; fail "lv2_validate on $1"; }
}

expected_files=(
    "lib/vst3/OSTRID.vst3/Contents/${vst3arch}-linux/OSTRID.so"
    lib/lv2/OSTRID.lv2/manifest.ttl
    lib/lv2/OSTRID.lv2/dsp.ttl
    lib/lv2/OSTRID.lv2/ui.ttl
    lib/lv2/OSTRID.lv2/presets.ttl
    lib/lv2/OSTRID.lv2/libOSTRID.so
    lib/clap/OSTRID.clap
    bin/ostrid
    bin/ostrid-render
    share/applications/ostrid.desktop
    share/icons/hicolor/256x256/apps/ostrid.png
    share/man/man1/ostrid-render.1.gz
    share/man/man1/ostrid.1.gz
    share/doc/ostrid/README.md
    share/doc/ostrid/CHANGELOG.md
    share/doc/ostrid/user-guide.html
    share/doc/ostrid/changelog.gz
    share/doc/ostrid/copyright
)

# 1. cmake --install into a staging root, as distributions build packages: once
# with the prefix given at install time, once configured with it, where
# GNUInstallDirs picks the multiarch libdir that no plug-in host scans.
configured_prefix=$(grep -oP '^CMAKE_INSTALL_PREFIX:PATH=\K.*' "$build/CMakeCache.txt")
cmake -DCMAKE_INSTALL_PREFIX=/usr "$build" > /dev/null
DESTDIR="$scratch/configured" cmake --install "$build" > /dev/null
cmake -DCMAKE_INSTALL_PREFIX="$configured_prefix" "$build" > /dev/null
for f in "${expected_files[@]}"; do
    [ -e "$scratch/configured/usr/$f" ] || fail "configured for /usr: not installed: /usr/$f"
done
ok "configured with the /usr prefix: the VST3 in /usr/lib/vst3, the CLAP in /usr/lib/clap, the LV2 in /usr/lib/lv2"

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr --strip > /dev/null
prefix="$scratch/root/usr"
for f in "${expected_files[@]}"; do
    [ -e "$prefix/$f" ] || fail "not installed: /usr/$f"
done
ok "cmake --install puts every file under /usr"
for f in lib/vst3/OSTRID.vst3/Contents/*/OSTRID.so lib/lv2/OSTRID.lv2/libOSTRID.so lib/clap/OSTRID.clap bin/ostrid bin/ostrid-render; do
    file -L "$prefix"/$f | grep -q ", stripped" || fail "--strip left symbols in /usr/$f"
done
ok "cmake --install --strip strips the plug-ins and both programs"

$emu "$prefix/bin/ostrid-render" --version | grep -qx "ostrid-render $version" || fail "installed ostrid-render --version"
$emu "$prefix/bin/ostrid-render" --help | grep -q -- "--list-programs" || fail "installed ostrid-render --help"
ok "installed ostrid-render answers --version and --help"

for page in ostrid ostrid-render; do
    gzip -t "$prefix/share/man/man1/$page.1.gz" || fail "man page of $page is not gzip"
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2> "$scratch/man.err" | tee "$scratch/man.txt" > /dev/null
    grep -qE "^ +$page +- " "$scratch/man.txt" || fail "man page of $page: no NAME line"
    grep -q -- "--version" "$scratch/man.txt" || fail "man page of $page: no options"
    grep -q "^OPTIONS" "$scratch/man.txt" && grep -q "^SYNOPSIS" "$scratch/man.txt" || fail "man page of $page: no SYNOPSIS or OPTIONS section"
    if grep -qi "usage:" "$scratch/man.txt"; then fail "man page of $page: its SYNOPSIS says usage:"; fi
    grep -q "user-guide.html" "$scratch/man.txt" || fail "man page of $page: SEE ALSO does not name the user guide"
    [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err"; fail "man page of $page renders with warnings"; }
done
grep -q -- "--list-parameters" <(MANWIDTH=80 man -l "$prefix/share/man/man1/ostrid-render.1.gz") || fail "man page of ostrid-render: no --list-parameters"
ok "man pages of ostrid and ostrid-render render, compressed"

if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$prefix/share/applications/ostrid.desktop" || fail "desktop entry"
    ok "desktop entry validates"
fi

# Under an emulator every start is slow, and the package below carries these
# same files: a cross-build's plug-ins go through the host tests once, packaged.
if [ "$cross" = 0 ]; then
    host_tests "$prefix"
    ok "installed VST3, LV2 and CLAP load and run through the host tests"
fi

# 2. The Debian package.
# A cross-build's dependencies are worked out from the target's libraries.
if [ "$cross" = 1 ]; then
    (cd "$build" && DEB_HOST_ARCH="$arch" cpack -G DEB > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
else
    (cd "$build" && cpack -G DEB > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
fi
deb="$build/ostrid_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"

dpkg-deb -c "$deb" | awk '{print $6}' > "$scratch/contents.txt"
for f in "${expected_files[@]}"; do
    grep -qx "./usr/$f" "$scratch/contents.txt" || fail "not in the package: /usr/$f"
done
if grep -v '^\./usr/' "$scratch/contents.txt" | grep -vx '\./'; then fail "files outside /usr"; fi
if grep -q -e "$build" -e '/root' "$scratch/contents.txt"; then fail "build or home paths in the package"; fi
ok "package holds every file, all under /usr"

[ "$(dpkg-deb -f "$deb" Package)" = ostrid ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "package architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libfreetype6 libasound2; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
ok "control data: ostrid $version $arch, Depends computed ($depends)"

# Debian's own check of the package: no error and no warning. Infos stay:
# JUCE's strings trip its spelling list, and the build uses its own flags,
# not dpkg-buildflags' hardening set.
lintian --pedantic -I --tag-display-limit 0 "$deb" > "$scratch/lintian.txt" 2> "$scratch/lintian.err" || true
if grep -E '^[EW]: ' "$scratch/lintian.txt"; then fail "lintian reports errors or warnings"; fi
grep -q "running with root privileges" "$scratch/lintian.err" || [ ! -s "$scratch/lintian.err" ] || { cat "$scratch/lintian.err"; fail "lintian did not run"; }
ok "lintian --pedantic: no errors, no warnings ($(grep -c '^[IPX]: ' "$scratch/lintian.txt" || true) infos and notes)"

# The maintainer scripts name a per-user copy beside the package, for each home.
mkdir -p "$scratch/home/ann/.lv2/OSTRID.lv2" "$scratch/home/bob" "$scratch/fakebin"
printf '#!/bin/sh\necho "ann:x:1000:1000::%s:/bin/sh"\necho "bob:x:1001:1001::%s:/bin/sh"\n' "$scratch/home/ann" "$scratch/home/bob" > "$scratch/fakebin/getent"
chmod +x "$scratch/fakebin/getent"
dpkg-deb -e "$deb" "$scratch/control"
notice=$(PATH="$scratch/fakebin:$PATH" sh "$scratch/control/postinst" configure)
grep -q "$scratch/home/ann has its own copy" <<<"$notice" && grep -q "rm -rf $scratch/home/ann/.lv2/OSTRID.lv2$" <<<"$notice" \
    && ! grep -q "home/bob" <<<"$notice" || fail "postinst on a per-user copy: '$notice'"
[ -z "$(PATH="$scratch/fakebin:$PATH" sh "$scratch/control/postinst" abort-upgrade)" ] || fail "postinst speaks on abort-upgrade"
notice=$(PATH="$scratch/fakebin:$PATH" sh "$scratch/control/postrm" remove)
grep -q "stays installed" <<<"$notice" && grep -q "To remove it too: rm -rf $scratch/home/ann/.lv2/OSTRID.lv2$" <<<"$notice" || fail "postrm on a per-user copy: '$notice'"
ok "postinst and postrm name a user's own copy and how to remove it"
# A copy for every user from the Linux archive (only as root, and only where there is none).
local_copy=/usr/local/bin/ostrid-render
if [ "$(id -u)" = 0 ] && [ ! -e "$local_copy" ]; then
    mkdir -p "$(dirname "$local_copy")"
    touch "$local_copy"
    notice=$(PATH="$scratch/fakebin:$PATH" sh "$scratch/control/postinst" configure)
    rm -f "$local_copy"
    grep -q "/usr/local has a copy of OSTRID" <<<"$notice" && grep -q "rm -rf $local_copy$" <<<"$notice" \
        || fail "postinst on a copy in /usr/local: '$notice'"
    ok "postinst names a copy in /usr/local and how to remove it"
fi

# Its bundles, unpacked, load like the installed ones.
dpkg-deb -x "$deb" "$scratch/unpacked"
host_tests "$scratch/unpacked/usr"
ok "packaged VST3, LV2 and CLAP load and run through the host tests"
