#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Skips the package manager entirely when everything is already present.
set -euo pipefail

packages=(
    cmake ninja-build ccache g++ pkg-config clang-format git
    juce-modules-source libjack-jackd2-dev lv2-dev liblilv-dev sordi dpf-source libx11-dev
    libxsimd-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev lld
    fonts-dejavu-core xvfb xauth x11-utils libxtst-dev procps
    dpkg-dev file man-db desktop-file-utils
    ardour python3
    jackd2 xdotool x11-apps imagemagick
)

# The arm64 cross-build (./test.sh): Debian's cross toolchain, qemu-user to run
# its programs, and the arm64 libraries beside the native ones (multiarch).
arm64_packages=(
    crossbuild-essential-arm64 qemu-user libc6:arm64
    libasound2-dev:arm64 libcurl4-gnutls-dev:arm64 libflac-dev:arm64 libvorbis-dev:arm64
    libfreetype-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
    libx11-dev:arm64 libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64
    libjack-jackd2-dev:arm64 liblilv-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64
)
if [ "$(dpkg --print-architecture)" = amd64 ]; then
    packages+=("${arm64_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    if [ "$(dpkg --print-architecture)" = amd64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
        $SUDO dpkg --add-architecture arm64
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
