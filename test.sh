#!/usr/bin/env bash
# Builds OSTRID and runs every test.
#
#   ./test.sh                 everything CI runs: the release build's tests (ctest), its install
#                             rules and Debian package, a build without the update check, the
#                             same tests under ASan+UBSan and under TSan, the arm64 cross-build
#                             (its tests under qemu, renders byte-identical to these, its
#                             package), and the fuzzer replaying its corpus
#   ./test.sh --quick         the format check and the release build's tests only
#   ./test.sh --fuzz [SECS]   everything, then fuzz the saved-state reader for SECS more (default 60)
set -euo pipefail
cd "$(dirname "$0")"

sanitizers=1
fuzz=1
fuzz_seconds=0
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) sanitizers=0; fuzz=0 ;;
        --fuzz)
            fuzz_seconds=60
            if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then fuzz_seconds="$2"; shift; fi ;;
        -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
        *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

scripts/install-deps.sh test

# Let compiler caches be shared between checkouts in different folders.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1

jobs=$(nproc)
total_passed=0
total_failed=0

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
    local dir="$1" log
    shift
    log=$(mktemp)
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
    local summary
    summary=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -1)
    rm -f "$log"
    local failed all
    failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    all=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    total_passed=$((total_passed + all - failed))
    total_failed=$((total_failed + failed))
}

echo "== formatting (.clang-format)"
git ls-files '*.cpp' '*.h' '*.inl' | grep -v '^cmake/vst2compat/' | xargs clang-format --dry-run --Werror
echo "ok - every source file is formatted"
total_passed=$((total_passed + 1))

echo "== release build and tests"
# (./run.sh configures the same folder without the tests.)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRID_BUILD_TESTS=ON -DOSTRID_BUILD_BENCHMARKS=ON
cmake --build build
run_ctest build

# A check script: its "ok - " lines count as passed checks; a failure stops the run.
run_check() {
    local log
    log=$(mktemp)
    "$@" | tee "$log"
    total_passed=$((total_passed + $(grep -c '^ok - ' "$log")))
    rm -f "$log"
}

if [ "$sanitizers" = 1 ]; then
    echo "== install rules and the Debian package"
    run_check tests/scripts/install-and-package.sh build
    run_check tests/scripts/build-dependencies.sh

    echo "== a build without the update check"
    cmake -S . -B build-nonet -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRID_UPDATE_CHECK=OFF \
        -DOSTRID_BUILD_TESTS=OFF -DOSTRID_BUILD_BENCHMARKS=OFF
    cmake --build build-nonet --target OSTRID_Standalone OSTRID_VST3 OSTRID_LV2 OSTRID_CLAP ostrid-render
    run_check tests/scripts/without-update-check.sh build-nonet
fi

# A sanitizer build of the test programs: build folder, compiler, flags, then
# any further cache settings.
sanitized_build() {
    local dir="$1" cc="$2" cxx="$3" flags="$4" linkflags="$5"
    shift 5
    CC="$cc" CXX="$cxx" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRID_BUILD_BENCHMARKS=OFF -DOSTRID_APP_TESTS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$linkflags" -DCMAKE_SHARED_LINKER_FLAGS="$linkflags" -DCMAKE_MODULE_LINKER_FLAGS="$linkflags" "$@"
    cmake --build "$dir" --target ostrid_tests ostrid_lv2_tests
}

if [ "$sanitizers" = 1 ]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    # Built with clang, whose tree also builds the fuzzer below: JUCE is
    # compiled once for both (the fuzzer's coverage hooks cost the tests little).
    # A tree an older checkout configured with GCC starts afresh.
    if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-asan/CMakeCache.txt; then
        rm -rf build-asan
    fi
    # (lld: the GNU linker takes minutes over each sanitized plug-in module.)
    sanitized_build build-asan clang clang++ "-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer" \
        "-fsanitize=address,undefined -fuse-ld=lld" -DOSTRID_FUZZ=ON
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$(pwd)/tests/ubsan.supp"
    run_ctest build-asan
    unset ASAN_OPTIONS UBSAN_OPTIONS

    echo "== ThreadSanitizer"
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    sanitized_build build-tsan gcc g++ "$flags" "$flags"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tests/tsan.supp"
    run_ctest build-tsan
    unset TSAN_OPTIONS
fi

# On an x86-64 machine; an arm64 one runs everything above natively, in NEON.
if [ "$sanitizers" = 1 ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    echo "== arm64: cross-built, its tests under qemu-user"
    cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/arm64-linux-gnu.cmake"
    cmake --build build-arm64
    # The measurement report draws its charts from the models the renders
    # below compare byte for byte; under the emulator it alone takes minutes.
    run_ctest build-arm64 -E '^RenderTool\.MeasurementReportShowsThePhysics$'

    echo "== arm64 renders against this machine's"
    run_check tests/scripts/render-identity.sh build/tools/ostrid-render build-arm64/tools/ostrid-render "$(command -v qemu-aarch64)"
    echo "== arm64 install rules and Debian package"
    run_check tests/scripts/install-and-package.sh build-arm64
fi

if [ "$fuzz" = 1 ]; then
    echo "== libFuzzer on the saved-state reader: the corpus, then ${fuzz_seconds} s of new inputs"
    cmake --build build-asan --target ostrid_state_fuzzer
    # Every committed input first (a deterministic regression run), then open-ended fuzzing.
    ASAN_OPTIONS=detect_leaks=0 build-asan/tests/ostrid_state_fuzzer -runs=0 -close_fd_mask=1 tests/fuzz/corpus
    if [ "$fuzz_seconds" -gt 0 ]; then
        corpus=build-asan/corpus
        mkdir -p "$corpus"
        cp -n tests/fuzz/corpus/* "$corpus/" 2>/dev/null || true
        ASAN_OPTIONS=detect_leaks=0 build-asan/tests/ostrid_state_fuzzer "$corpus" \
            -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 -close_fd_mask=1
        echo "fuzzing: corpus now $(ls "$corpus" | wc -l) inputs (build-asan/corpus; merge new finds into tests/fuzz/corpus with -merge=1)"
    fi
fi

echo "tests: ${total_passed} passed, ${total_failed} failed"
