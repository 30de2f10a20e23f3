#!/usr/bin/env bash
# Builds and runs VORNA's tests under a sanitizer:
#
#   tools/sanitize.sh asan DIR     AddressSanitizer + UndefinedBehaviorSanitizer (clang):
#                                  the engine, processor, stress and editor tests
#   tools/sanitize.sh fuzz DIR [SECS]  libFuzzer with ASan + UBSan: each fuzzer for SECS
#                                  seconds (default 30), or FUZZ_RUNS inputs, from its
#                                  checked-in corpus
#   tools/sanitize.sh tsan DIR     ThreadSanitizer: automation and state restores while
#                                  audio runs, and the editor's timer tests
#
# DIR is the build directory (the Makefile's): asan and fuzz share one, so JUCE
# is compiled once for both (the fuzzers' coverage instrumentation costs the
# tests little); tsan has its own. Later runs rebuild only what changed.
# BUILD_TYPE is the build type (the Makefile passes one with debug information).
#
# Set JOBS for the build's parallelism (default: the number of cores). A longer
# fuzzing session, for example an hour each:  tools/sanitize.sh fuzz DIR 3600
# New inputs the fuzzers find go to DIR/corpus/<name>/, crashes to
# DIR/crashes/; add a minimised crash to tests/fuzz/corpus/ once fixed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${JOBS:-$(nproc)}"
kind="${1:-}"
dir="${2:-}"
if [ -z "$kind" ] || [ -z "$dir" ]; then
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
build_type="${BUILD_TYPE:?set BUILD_TYPE (the Makefile does)}"
# JUCE builds its helper tool while configuring; let that use the cores too.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

configure() {
    local dir="$1"
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$build_type" -DVORNA_BUILD_BENCH=OFF "$@" >/dev/null
}

# clang with ASan, UBSan and the fuzzers' coverage hooks, for both asan and fuzz.
configure_asan() {
    # An older build made with gcc: CMake cannot switch its compiler in place.
    if [ -f "$dir"/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$dir"/CMakeCache.txt; then
        rm -rf "$dir"
    fi
    local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    configure "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORNA_FUZZ=ON \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
}

case "$kind" in
asan)
    configure_asan
    cmake --build "$dir" -j"$jobs" --target vorna_engine_tests vorna_processor_tests vorna_stress_tests vorna_editor_tests
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    "$dir"/tests/engine/vorna_engine_tests
    "$dir"/tests/processor/vorna_processor_tests
    # These two start the editor, which loads GTK and WebKit; their one-time
    # allocations (glib, modules GTK loads itself) live until exit and would read
    # as leaks. Leaks are checked above, on everything that is ours.
    export ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}"
    # The hour of silence is a cost figure; under ASan it would only take long.
    "$dir"/tests/processor/vorna_stress_tests --gtest_filter='-*AnHourOfSilence*'
    "$dir"/tests/editor/vorna_editor_tests
    ;;
tsan)
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    configure "$dir" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
    cmake --build "$dir" -j"$jobs" --target vorna_stress_tests vorna_editor_tests
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan-juce.supp"
    # setarch -R: ThreadSanitizer needs the address layout it was built for,
    # which recent kernels' wider mmap randomisation breaks.
    setarch "$(uname -m)" -R "$dir"/tests/processor/vorna_stress_tests --gtest_filter='*AutomationAndStateRestores*'
    setarch "$(uname -m)" -R "$dir"/tests/editor/vorna_editor_tests
    ;;
fuzz)
    seconds="${3:-30}"
    configure_asan
    cmake --build "$dir" -j"$jobs" --target vorna_state_fuzzer vorna_page_event_fuzzer
    # Leaks are checked by the ASan run; here JUCE's shut-down at exit is not waited for.
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # FUZZ_RUNS fixes the number of inputs instead of the time, so that a run
    # is the same on every machine (make test uses it).
    if [ -n "${FUZZ_RUNS:-}" ]; then limit="-runs=$FUZZ_RUNS"; else limit="-max_total_time=$seconds"; fi
    for pair in state:state page_event:page-events; do
        fuzzer="${pair%%:*}"
        corpus="${pair#*:}"
        mkdir -p "$dir/corpus/$corpus" "$dir"/crashes
        echo "fuzzing $fuzzer (${limit#-})"
        "$dir/tests/fuzz/vorna_${fuzzer}_fuzzer" -seed=1 $limit -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$dir/crashes/${fuzzer}-" \
            "$dir/corpus/$corpus" "tests/fuzz/corpus/$corpus"
    done
    ;;
*)
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
