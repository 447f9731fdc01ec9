#!/usr/bin/env bash
# Runs each libFuzzer target (built by tools/check-sanitizers.sh in build-asan) for a while, starting from
# its seed corpus in tests/fuzz/corpus/<name>. New inputs go to build-asan/fuzz-corpus, anything that
# breaks to build-asan/fuzz-artifacts; add those to the seed corpus (and a test) once mended.
# Usage: tools/fuzz.sh [seconds per target, default 45]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-45}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tools/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp"
mkdir -p build-asan/fuzz-artifacts

run_one() {
    local name="$1"
    mkdir -p "build-asan/fuzz-corpus/$name"
    "build-asan/tests/fuzz/fuzz_$name" "build-asan/fuzz-corpus/$name" "tests/fuzz/corpus/$name" \
        -max_total_time="$seconds" -seed=1 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix="build-asan/fuzz-artifacts/$name-" -print_final_stats=1 \
        > "build-asan/fuzz-$name.log" 2>&1
}

# Two at a time, one per core.
status=0
names=(state nodes presets render)
for ((i = 0; i < ${#names[@]}; i += 2)); do
    pids=()
    for name in "${names[@]:i:2}"; do
        run_one "$name" &
        pids+=("$!:$name")
    done
    for entry in "${pids[@]}"; do
        if wait "${entry%%:*}"; then
            echo "fuzz_${entry#*:}: $(grep -h 'stat::number_of_executed_units' "build-asan/fuzz-${entry#*:}.log" | awk '{print $2}') runs, nothing found"
        else
            echo "fuzz_${entry#*:} FAILED; see build-asan/fuzz-${entry#*:}.log"
            tail -40 "build-asan/fuzz-${entry#*:}.log"
            status=1
        fi
    done
done
exit $status
