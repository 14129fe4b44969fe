#!/usr/bin/env bash
# Builds OSTRID and runs every test.
#
#   ./test.sh                 release build, all unit, integration and host tests (ctest)
#   ./test.sh --sanitizers    also the same tests under ASan+UBSan and under TSan
#   ./test.sh --fuzz [SECS]   also fuzz the saved-state reader with libFuzzer (default 60 s)
#   ./test.sh --all           all of the above (what CI runs)
set -euo pipefail
cd "$(dirname "$0")"

sanitizers=0
fuzz=0
fuzz_seconds=60
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitizers) sanitizers=1 ;;
        --fuzz)
            fuzz=1
            if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then fuzz_seconds="$2"; shift; fi ;;
        --all) sanitizers=1; fuzz=1 ;;
        -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
        *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

scripts/install-deps.sh

# Let compiler caches be shared between checkouts in different folders.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1

jobs=$(nproc)

echo "== release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

sanitized_build() {
    local dir="$1" flags="$2"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRID_BUILD_BENCHMARKS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
    cmake --build "$dir" --target ostrid_tests
}

if [ "$sanitizers" = 1 ]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    sanitized_build build-asan "-fsanitize=address,undefined -fno-omit-frame-pointer"
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$(pwd)/tests/ubsan.supp" \
        ctest --test-dir build-asan --output-on-failure -j "$jobs"

    echo "== ThreadSanitizer"
    sanitized_build build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tests/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure -j "$jobs"
fi

if [ "$fuzz" = 1 ]; then
    echo "== libFuzzer on the saved-state reader, ${fuzz_seconds} s"
    flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOSTRID_FUZZ=ON -DOSTRID_BUILD_BENCHMARKS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
    cmake --build build-fuzz --target ostrid_state_fuzzer
    corpus=build-fuzz/corpus
    mkdir -p "$corpus"
    cp -n tests/fuzz/corpus/* "$corpus/" 2>/dev/null || true
    ASAN_OPTIONS=detect_leaks=0 build-fuzz/tests/ostrid_state_fuzzer "$corpus" \
        -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 -close_fd_mask=1
    echo "fuzzing: corpus now $(ls "$corpus" | wc -l) inputs"
fi
