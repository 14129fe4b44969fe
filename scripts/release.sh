#!/usr/bin/env bash
# Makes every package of a release from the commit checked out (never from
# uncommitted changes) into dist/:
#   ostrid_<v>_amd64.deb, ostrid_<v>_arm64.deb            Debian packages
#   OSTRID-<v>-linux-x86_64.tar.gz, -linux-arm64.tar.gz   plain archives with install.sh
#   OSTRID-<v>-win64-setup.exe, OSTRID-<v>-win64.zip      Windows installer and zip
#   SHA256SUMS                                            (sha256sum -c SHA256SUMS)
# Each is built in a fresh export of the commit, without tests, dated at the
# commit's time (SOURCE_DATE_EPOCH) and with the build folder's path mapped
# away, so that the same commit gives the same files wherever they are made.
#
#   scripts/release.sh [OUT_DIR]      (default: dist/ in this checkout)
#
# On an x86-64 Debian 12 machine: it installs what it needs (install-deps.sh
# release) and, the first time, builds the Windows libraries (mingw-deps.sh).
set -euo pipefail
# What the environment would change in the files: the zip's times are local
# ones, and the build's files take the umask's modes.
export TZ=UTC
umask 022
cd "$(dirname "$0")/.."
repo=$(pwd)
out="${1:-$repo/dist}"

[ "$(dpkg --print-architecture)" = amd64 ] || { echo "release.sh: an x86-64 machine makes all three platforms' packages" >&2; exit 1; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: the checkout has uncommitted changes; a release is made from a commit" >&2
    exit 1
fi
scripts/install-deps.sh release

version=$(sed -n 's/^project(OSTRID VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
newest=$(sed -n 's/^## \[\([^]]*\)\].*/\1/p' CHANGELOG.md | head -1)
if [ "$newest" != "$version" ]; then
    echo "release.sh: the changelog's newest section is [$newest], not this version, $version: a release is named by its section" >&2
    exit 1
fi
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
work=$(mktemp -d)
# Paths below the scratch folder are the same in every run, so the cache serves them.
export CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=1
trap 'rm -rf "$work"' EXIT
src="$work/ostrid-$version"
git archive --format=tar --prefix="ostrid-$version/" HEAD | tar -x -C "$work"
# The source's own time, not the export's: files the build copies keep it.
find "$src" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
cd "$src"

# Paths in the binaries name the source as /usr/src/ostrid-<v>, not this folder.
map="-ffile-prefix-map=$src=/usr/src/ostrid-$version"
configure() { # build folder, then extra options
    local dir="$1"
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRID_BUILD_TESTS=OFF -DOSTRID_BUILD_BENCHMARKS=OFF \
        -DCMAKE_C_FLAGS="$map" -DCMAKE_CXX_FLAGS="$map" "$@"
}

echo "== OSTRID $version ($commit): Linux x86-64"
configure build -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build
(cd build && cpack -G DEB > "$work/cpack-amd64.log") || { cat "$work/cpack-amd64.log"; exit 1; }
cmake --build build --target linux-archive

echo "== Linux arm64"
configure build-arm64 -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_TOOLCHAIN_FILE="$src/cmake/arm64-linux-gnu.cmake"
cmake --build build-arm64
(cd build-arm64 && DEB_HOST_ARCH=arm64 cpack -G DEB > "$work/cpack-arm64.log") || { cat "$work/cpack-arm64.log"; exit 1; }
cmake --build build-arm64 --target linux-archive

echo "== Windows x86-64"
scripts/mingw-deps.sh
configure build-windows -DCMAKE_TOOLCHAIN_FILE="$src/cmake/x86_64-w64-mingw32.cmake"
cmake --build build-windows --target windows-packages

mkdir -p "$out"
files=("ostrid_${version}_amd64.deb" "ostrid_${version}_arm64.deb"
       "OSTRID-$version-linux-x86_64.tar.gz" "OSTRID-$version-linux-arm64.tar.gz"
       "OSTRID-$version-win64-setup.exe" "OSTRID-$version-win64.zip")
for f in "${files[@]}"; do rm -f "$out/$f"; done
cp build/"ostrid_${version}_amd64.deb" build/"OSTRID-$version-linux-x86_64.tar.gz" "$out/"
cp build-arm64/"ostrid_${version}_arm64.deb" build-arm64/"OSTRID-$version-linux-arm64.tar.gz" "$out/"
cp build-windows/"OSTRID-$version-win64-setup.exe" build-windows/"OSTRID-$version-win64.zip" "$out/"
(cd "$out" && sha256sum "${files[@]}" > SHA256SUMS && sha256sum -c --quiet SHA256SUMS)

echo "OSTRID $version, from commit $commit, in $out:"
(cd "$out" && ls -l "${files[@]}" SHA256SUMS)
