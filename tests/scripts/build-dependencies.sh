#!/usr/bin/env bash
# What ./run.sh installs stays what building needs: apt works out the whole set
# as a machine with nothing installed would get it, and none of it may be a test
# tool, a DAW, the cross toolchain or a foreign-architecture package.
# Usage: SCRIPT   (after apt-get update, as ./test.sh's own install does)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mapfile -t build < <("$here/scripts/install-deps.sh" build --list)
: > "$scratch/status"
apt-get install -s --no-install-recommends -o Dir::State::Status="$scratch/status" "${build[@]}" 2> "$scratch/apt.err" \
    | awk '$1 == "Inst" { print $2 }' > "$scratch/closure.txt" || { cat "$scratch/apt.err"; echo "FAIL: apt cannot resolve the build set"; exit 1; }
[ -s "$scratch/closure.txt" ] || { echo "FAIL: apt resolved nothing"; exit 1; }
if grep -E '^(ardour|qemu-|clang|lld|crossbuild-essential|libgtest|libbenchmark|xvfb|lintian|jackd|mingw-w64|gcc-mingw|g\+\+-mingw|wine|nsis)|:arm64$' "$scratch/closure.txt"; then
    echo "FAIL: ./run.sh would install the packages above"
    exit 1
fi
echo "ok - ./run.sh's packages ($(wc -l < "$scratch/closure.txt") with everything they need, from nothing) hold no test tool, DAW, cross toolchain or foreign package"
