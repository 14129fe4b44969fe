#!/usr/bin/env bash
# Installs the Debian packages OSTRID needs, in two sets:
#   scripts/install-deps.sh build   what building and installing the plug-ins and tools needs (./run.sh)
#   scripts/install-deps.sh test    that, and everything the tests use: Ardour, Xvfb, the sanitizer
#                                   and fuzzer compilers, Debian's packaging checks, and on x86-64 the
#                                   arm64 cross toolchain with qemu-user (adds the arm64 architecture)
#                                   and the Windows one with Wine and NSIS
#   scripts/install-deps.sh release what scripts/release.sh needs: the build set, and on x86-64 the
#                                   arm64 and Windows cross toolchains (with Wine and NSIS)
#   scripts/install-deps.sh SET --list   only print the set's packages
# Packages already present are skipped; with nothing missing, apt is not called.
set -euo pipefail

set_name="${1:-build}"
list_only=0
if [ "${2:-}" = --list ]; then list_only=1; fi

# Debian's JUCE (which brings the headers of the libraries it uses), the JACK,
# LV2 and CLAP headers, xsimd, a font for the editor's and plots' text, and
# Python's Markdown for the user guide's HTML.
build_packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source libjack-jackd2-dev lv2-dev dpf-source libx11-dev libxsimd-dev
    fonts-dejavu-core python3 python3-markdown
)

test_packages=(
    ccache git clang-format
    liblilv-dev sordi libgtest-dev libbenchmark-dev clang libclang-rt-14-dev lld
    xvfb xauth x11-utils libxtst-dev procps
    dpkg-dev file man-db desktop-file-utils lintian
    ardour python3
    jackd2 xdotool x11-apps imagemagick
)

# The arm64 cross-build: Debian's cross toolchain, qemu-user to run its
# programs, and the arm64 libraries beside the native ones (multiarch).
arm64_packages=(
    crossbuild-essential-arm64 qemu-user libc6:arm64
    libasound2-dev:arm64 libcurl4-gnutls-dev:arm64 libflac-dev:arm64 libvorbis-dev:arm64
    libfreetype-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
    libx11-dev:arm64 libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64
    libjack-jackd2-dev:arm64 liblilv-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64
)

# The Windows cross-build: Debian's MinGW-w64 and its zlib, Wine to run what
# it builds, NSIS for the installer (scripts/mingw-deps.sh builds the rest
# from Debian's source packages, with dpkg-dev's dpkg-source).
windows_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis googletest dpkg-dev)

foreign_arch=""
case "$set_name" in
    build)
        packages=("${build_packages[@]}")
        why="to build and install OSTRID" ;;
    test)
        packages=("${build_packages[@]}" "${test_packages[@]}")
        why="to build OSTRID and run its tests"
        if [ "$(dpkg --print-architecture)" = amd64 ]; then
            packages+=("${arm64_packages[@]}" "${windows_packages[@]}")
            foreign_arch=arm64
            why="$why (with the arm64 and Windows cross-builds)"
        fi ;;
    release)
        packages=("${build_packages[@]}" dpkg-dev file)
        why="to make OSTRID's release packages"
        if [ "$(dpkg --print-architecture)" = amd64 ]; then
            packages+=("${arm64_packages[@]}" "${windows_packages[@]}")
            foreign_arch=arm64
        fi ;;
    *) echo "usage: $0 build|test|release" >&2; exit 2 ;;
esac

if [ "$list_only" = 1 ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

echo "Installing ${#missing[@]} Debian packages $why, with what they depend on: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ -n "$foreign_arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign_arch"; then
    echo "Adding the $foreign_arch architecture to dpkg, for the cross-build's libraries"
    $SUDO dpkg --add-architecture "$foreign_arch"
fi
$SUDO apt-get update
# The build needs no recommended extras; the test set installs whole programs
# (Ardour, Xvfb) as they are meant to run.
recommends=()
if [ "$set_name" = build ]; then recommends=(--no-install-recommends); fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${recommends[@]}" "${missing[@]}"
