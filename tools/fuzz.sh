#!/usr/bin/env bash
# Runs each libFuzzer target (built by tools/check-sanitizers.sh in build-asan) from its seed corpus in
# tests/fuzz/corpus/<name>, from a fixed seed for a fixed number of runs (about 45 s each here), so a
# machine of another speed does the same amount of work; the time limit only cuts a slow machine's run
# short. (The order in which a folder lists equal-sized seeds still varies, so runs are not identical.) New inputs go to build-asan/fuzz-corpus, anything that breaks to
# build-asan/fuzz-artifacts; add those to the seed corpus (and a test) once mended.
# Usage: tools/fuzz.sh [scale of the run counts, default 1; a longer hunt: 20]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scale="${1:-1}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tools/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp"
mkdir -p build-asan/fuzz-artifacts

declare -A runs=([state]=12000 [nodes]=1000000 [presets]=250000 [render]=350000)

run_one() {
    local name="$1"
    # A fresh output corpus each time, so that every run starts from the seeds in the repository.
    rm -rf "build-asan/fuzz-corpus/$name"
    mkdir -p "build-asan/fuzz-corpus/$name"
    "build-asan/tests/fuzz/fuzz_$name" "build-asan/fuzz-corpus/$name" "tests/fuzz/corpus/$name" \
        -runs=$((runs[$name] * scale)) -max_total_time=$((180 * scale)) -seed=1 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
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
