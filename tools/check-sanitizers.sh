#!/usr/bin/env bash
# Builds the unit and window tests with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan, which also holds
# the fuzzers) and the multi-threaded tests with ThreadSanitizer (build-tsan), both with clang, and runs
# them. Any sanitizer report fails the run. The plug-in formats are not built here: the hosted tests run
# in the Release build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

configure() {
    local dir="$1"
    shift
    # -O1 keeps the instrumented JUCE build short and the tests quick; NDEBUG keeps JUCE's assertions quiet
    # as in the shipped build.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DKELVO_BUILD_BENCH=OFF "$@" >/dev/null
}

run_tests() {
    local failed=0
    for exe in "$@"; do
        echo "== $exe ${GTEST_FILTER:+(${GTEST_FILTER})}"
        if ! "$exe" --gtest_brief=1; then
            failed=1
        fi
    done
    return $failed
}

stage="${1:-all}"
export KELVO_TEST_OUTPUT="$root/build-asan/test-output"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tools/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp"

if [ "$stage" = all ] || [ "$stage" = asan ]; then
    configure build-asan -DKELVO_SANITIZE=address,undefined -DKELVO_BUILD_FUZZERS=ON
    tests=(kelvo_engine_tests kelvo_preset_tests kelvo_render_tests kelvo_views_tests kelvo_player_tests kelvo_editor_tests)
    cmake --build build-asan --parallel "$(nproc)" --target "${tests[@]}" fuzz_state fuzz_nodes fuzz_presets fuzz_render
    mkdir -p "$KELVO_TEST_OUTPUT"
    run_tests build-asan/tests/engine/kelvo_engine_tests build-asan/tests/presets/kelvo_preset_tests \
        build-asan/tests/tools/kelvo_render_tests build-asan/tests/views/kelvo_views_tests \
        build-asan/tests/player/kelvo_player_tests build-asan/tests/editor/kelvo_editor_tests
fi

if [ "$stage" = all ] || [ "$stage" = tsan ]; then
    configure build-tsan -DKELVO_SANITIZE=thread
    cmake --build build-tsan --parallel "$(nproc)" --target kelvo_engine_tests kelvo_player_tests kelvo_editor_tests
    # The tests that run more than one thread: the careless host (audio on one thread while another saves
    # and restores the state), the curve table hand-over, the player (its decoding and loading threads,
    # attached and detached while audio runs), and the window opened and closed while audio runs.
    failed=0
    GTEST_FILTER='Stress.*:CurveTableExchange.*' run_tests build-tsan/tests/engine/kelvo_engine_tests || failed=1
    GTEST_FILTER='PlayerAudio.*:AudioPlayer.*' run_tests build-tsan/tests/player/kelvo_player_tests || failed=1
    GTEST_FILTER='EditorLifetime.*:EditorStandalone.*' run_tests build-tsan/tests/editor/kelvo_editor_tests || failed=1
    [ $failed -eq 0 ]
fi
