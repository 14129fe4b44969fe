#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Skips the package manager entirely when everything is already present.
set -euo pipefail

packages=(
    cmake ninja-build ccache g++ pkg-config clang-format git
    juce-modules-source libjack-jackd2-dev lv2-dev liblilv-dev sordi dpf-source libx11-dev
    libxsimd-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
    fonts-dejavu-core xvfb xauth x11-utils procps
    dpkg-dev file man-db desktop-file-utils
    ardour python3
)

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
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
