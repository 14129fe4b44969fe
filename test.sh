#!/usr/bin/env bash
# Builds OSTRID and runs every test, in stages.
#
#   ./test.sh                 every stage, as CI runs it
#   ./test.sh STAGE...        only those stages (./test.sh --list names them)
#   ./test.sh --quick         the format check and the release build's tests only
#   ./test.sh --fuzz [SECS]   every stage, then fuzz the saved-state reader for SECS more (default 60)
#   ./test.sh --list          the stages, one a line
#
# A failing stage does not stop the others: every stage asked for runs, the last
# line counts the checks passed and failed over all of them, and the exit status
# is 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")"

# name, then what it does
stage_table=(
    "format|every source file formatted as .clang-format says"
    "release|the release build and its tests (ctest)"
    "package|its install rules, Debian package (lintian included) and Linux archive, and what ./run.sh installs"
    "nonet|a build without the update check: nothing links libcurl"
    "asan|the tests under AddressSanitizer + UndefinedBehaviorSanitizer (clang)"
    "tsan|the tests under ThreadSanitizer (GCC)"
    "arm64|the arm64 cross-build: its tests under qemu-user, renders byte-identical to x86-64's, its package"
    "windows|the Windows cross-build (MinGW-w64): its tests under Wine, renders byte-identical to Linux's, the installer, the plate's picture"
    "fuzz|libFuzzer replaying the saved-state reader's corpus"
)
all_stages=()
for row in "${stage_table[@]}"; do all_stages+=("${row%%|*}"); done

stages=()
fuzz_seconds=0
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) stages+=(format release) ;;
        --fuzz)
            fuzz_seconds=60
            if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then fuzz_seconds="$2"; shift; fi ;;
        --list) for row in "${stage_table[@]}"; do printf '%-8s %s\n' "${row%%|*}" "${row#*|}"; done; exit 0 ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        -*) echo "test.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
        *)
            if [[ " ${all_stages[*]} " != *" $1 "* ]]; then
                echo "test.sh: no stage '$1'; the stages: ${all_stages[*]}" >&2
                exit 2
            fi
            stages+=("$1") ;;
    esac
    shift
done
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")

# Installed once, whatever stages run.
scripts/install-deps.sh test

# Let compiler caches be shared between checkouts in different folders.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1

jobs=$(nproc)
# Each check's count, "passed failed" a line: stages run in subshells.
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# Runs ctest in a build folder and records its counts; fails when a test failed.
run_ctest() {
    local dir="$1" log status=0
    shift
    log=$(mktemp)
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || status=$?
    local summary failed all
    summary=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -1 || true)
    rm -f "$log"
    if [ -z "$summary" ]; then
        echo "0 1" >> "$results"
        return 1
    fi
    failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    all=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    echo "$((all - failed)) $failed" >> "$results"
    [ "$status" = 0 ] && [ "$failed" = 0 ]
}

# A check script: its "ok - " lines count as passed checks, its "FAIL" lines
# (or its failure, if it printed none) as failed ones.
run_check() {
    local log status=0
    log=$(mktemp)
    "$@" 2>&1 | tee "$log" || status=$?
    local passed failed
    passed=$(grep -c '^ok - ' "$log" || true)
    failed=$(grep -c '^FAIL' "$log" || true)
    rm -f "$log"
    if [ "$status" != 0 ] && [ "$failed" = 0 ]; then failed=1; fi
    echo "$passed $failed" >> "$results"
    [ "$status" = 0 ]
}

# Five measurement reports, one oversampled 8x: seconds natively, minutes
# under a sanitizer or an emulator.
slow_reports='^RenderTool\.TheAttackReadsTheSameAtEveryRateAndOversamplingQuietsTheSampleClock$'

release_configure() {
    # (./run.sh configures the same folder without the tests.)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRID_BUILD_TESTS=ON -DOSTRID_BUILD_BENCHMARKS=ON
}

release_build() {
    release_configure
    cmake --build build
}

# A sanitizer build of the test programs: build folder, compiler, flags, then
# any further cache settings.
sanitized_build() {
    local dir="$1" cc="$2" cxx="$3" flags="$4" linkflags="$5"
    shift 5
    CC="$cc" CXX="$cxx" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRID_BUILD_BENCHMARKS=OFF -DOSTRID_APP_TESTS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$linkflags" -DCMAKE_SHARED_LINKER_FLAGS="$linkflags" -DCMAKE_MODULE_LINKER_FLAGS="$linkflags" "$@"
    cmake --build "$dir" --target ostrid_tests ostrid_host_tests ostrid_engine_tests ostrid_lv2_tests
}

# Built with clang, whose tree also builds the fuzzer: JUCE is compiled once
# for both (the fuzzer's coverage hooks cost the tests little). A tree an older
# checkout configured with GCC starts afresh. (lld: the GNU linker takes
# minutes over each sanitized plug-in module.)
asan_build() {
    if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-asan/CMakeCache.txt; then
        rm -rf build-asan
    fi
    sanitized_build build-asan clang clang++ "-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer" \
        "-fsanitize=address,undefined -fuse-ld=lld" -DOSTRID_FUZZ=ON
}

stage_format() {
    git ls-files '*.cpp' '*.h' '*.inl' | grep -v '^cmake/vst2compat/' | xargs clang-format --dry-run --Werror
    echo "ok - every source file is formatted"
    echo "1 0" >> "$results"
}

stage_release() {
    release_build
    run_ctest build
}

stage_package() {
    release_build
    run_check tests/scripts/install-and-package.sh build
    cmake --build build --target linux-archive
    run_check tests/scripts/linux-archive.sh build
    run_check tests/scripts/build-dependencies.sh
}

stage_nonet() {
    cmake -S . -B build-nonet -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRID_UPDATE_CHECK=OFF \
        -DOSTRID_BUILD_TESTS=OFF -DOSTRID_BUILD_BENCHMARKS=OFF
    cmake --build build-nonet --target OSTRID_Standalone OSTRID_VST3 OSTRID_LV2 OSTRID_CLAP ostrid-render
    run_check tests/scripts/without-update-check.sh build-nonet
}

stage_asan() {
    asan_build
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$(pwd)/tests/ubsan.supp"
    # The sweep of measurement reports runs the tool's models for minutes under
    # a sanitizer; the tool's measuring code is checked there by the other report test.
    run_ctest build-asan -E "$slow_reports"
}

stage_tsan() {
    local flags="-fsanitize=thread -fno-omit-frame-pointer"
    sanitized_build build-tsan gcc g++ "$flags" "$flags"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tests/tsan.supp"
    run_ctest build-tsan -E "$slow_reports"
}

# On an x86-64 machine; an arm64 one runs everything above natively, in NEON.
stage_arm64() {
    if [ "$(dpkg --print-architecture)" != amd64 ]; then
        echo "(arm64: this machine is not x86-64; the stages above ran natively)"
        return 0
    fi
    cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/arm64-linux-gnu.cmake"
    cmake --build build-arm64
    # The measurement reports draw their charts from the models the renders
    # below compare byte for byte; under the emulator they alone take minutes.
    run_ctest build-arm64 -E "^RenderTool\.MeasurementReportShowsThePhysics\$|$slow_reports"

    echo "== arm64 renders against this machine's"
    release_configure > /dev/null
    cmake --build build --target ostrid-render
    run_check tests/scripts/render-identity.sh build/tools/ostrid-render build-arm64/tools/ostrid-render "$(command -v qemu-aarch64)"
    echo "== arm64 install rules and Debian package"
    run_check tests/scripts/install-and-package.sh build-arm64
    cmake --build build-arm64 --target linux-archive
    run_check tests/scripts/linux-archive.sh build-arm64
}

# On an x86-64 machine: Debian's MinGW-w64 and Wine.
stage_windows() {
    if [ "$(dpkg --print-architecture)" != amd64 ]; then
        echo "(windows: Debian's Wine runs Windows x86-64 programs on x86-64 machines only)"
        return 0
    fi
    scripts/mingw-deps.sh
    cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRID_BUILD_BENCHMARKS=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/x86_64-w64-mingw32.cmake"
    cmake --build build-windows
    cmake --build build-windows --target windows-packages
    run_check tests/scripts/windows-maths.sh build-windows

    # JUCE's messages on Windows travel through a window, which Wine makes
    # only with a display: the tests run on a private X server.
    local display_file xvfb
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3> "$display_file" > /dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
    local status=0
    # Wine's WinINet ignores the time-out JUCE gives a request, so a server
    # that never answers holds the update check until the test gives up.
    DISPLAY=":$(head -1 "$display_file")" run_ctest build-windows -E '^UpdateNotice\.ASilentServerNeitherFreezesTheEditorNorShowsANotice$' || status=$?
    kill "$xvfb" 2> /dev/null || true
    rm -f "$display_file"

    echo "== Windows renders against this machine's: every lane form, 8 to 192 kHz"
    release_configure > /dev/null
    cmake --build build --target ostrid-render ostrid_tests
    OSTRID_RATES="8000 11025 16000 22050 32000 44100 48000 88200 96000 176400 192000" OSTRID_FORMS="plain SSE2 AVX2" \
        run_check tests/scripts/render-identity.sh build/tools/ostrid-render build-windows/tools/ostrid-render.exe "$(pwd)/scripts/wine-run.sh" || status=$?
    echo "== the Windows installer, the installed plug-ins in our host, the uninstaller"
    run_check tests/scripts/windows-install.sh build-windows build/tools/ostrid-render || status=$?
    echo "== the plate on screen, Linux against Windows"
    run_check tests/scripts/plate-screenshots.sh build/tests/ostrid_tests build-windows/tests/ostrid_tests.exe build-windows/tests/plate || status=$?
    return "$status"
}

stage_fuzz() {
    asan_build
    cmake --build build-asan --target ostrid_state_fuzzer
    # Every committed input first (a deterministic regression run), then open-ended fuzzing.
    ASAN_OPTIONS=detect_leaks=0 build-asan/tests/ostrid_state_fuzzer -runs=0 -close_fd_mask=1 tests/fuzz/corpus
    echo "ok - the fuzzer replays its corpus"
    echo "1 0" >> "$results"
    if [ "$fuzz_seconds" -gt 0 ]; then
        local corpus=build-asan/corpus
        mkdir -p "$corpus"
        cp -n tests/fuzz/corpus/* "$corpus/" 2>/dev/null || true
        ASAN_OPTIONS=detect_leaks=0 build-asan/tests/ostrid_state_fuzzer "$corpus" \
            -max_total_time="$fuzz_seconds" -max_len=262144 -print_final_stats=1 -close_fd_mask=1
        echo "fuzzing: corpus now $(ls "$corpus" | wc -l) inputs (build-asan/corpus; merge new finds into tests/fuzz/corpus with -merge=1)"
    fi
}

failed_stages=()
for stage in "${stages[@]}"; do
    for row in "${stage_table[@]}"; do [ "${row%%|*}" = "$stage" ] && echo "== $stage: ${row#*|}"; done
    before=$(wc -l < "$results")
    # Its own shell: a failing command ends the stage, not the run. (Not as a
    # condition: bash ignores -e inside a command tested by if, && or ||.)
    set +e
    ( set -e; "stage_$stage" )
    status=$?
    set -e
    if [ "$status" != 0 ]; then
        failed_stages+=("$stage")
        # A stage that ended before any of its checks (a build that failed) counts as one failed check.
        if [ "$(tail -n +"$((before + 1))" "$results" | awk '{ f += $2 } END { print f + 0 }')" = 0 ]; then
            echo "0 1" >> "$results"
        fi
    fi
done

read -r total_passed total_failed < <(awk '{ p += $1; f += $2 } END { print p + 0, f + 0 }' "$results")
if [ ${#failed_stages[@]} -gt 0 ]; then
    echo "stages that failed: ${failed_stages[*]}"
fi
echo "tests: ${total_passed} passed, ${total_failed} failed"
[ "$total_failed" = 0 ]
