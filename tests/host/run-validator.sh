#!/usr/bin/env bash
# Runs one of the standard third-party validators on the built VST3 bundle:
#   run-validator.sh vst3-validator|pluginval BUNDLE SCRATCH
# The validators are prebuilt binaries kept next to the repository in ../shared/validators (or in
# $KELVO_VALIDATORS). Where they are absent the test says so and is skipped (exit 77), so a machine
# without them still passes.
set -uo pipefail
which="$1"
bundle="$2"
scratch="$3"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="${KELVO_VALIDATORS:-$root/../shared/validators}"
exe="$dir/$which"

if [ ! -x "$exe" ]; then
    echo "SKIPPED: no $which at $exe (set KELVO_VALIDATORS to the folder that holds it)"
    exit 77
fi
[ -d "$bundle" ] || { echo "no VST3 bundle at $bundle"; exit 1; }

# A home of its own: the validators and the plug-in keep settings and presets there.
rm -rf "$scratch"
mkdir -p "$scratch/home"
export HOME="$scratch/home"
log="$scratch/$which.log"

case "$which" in
    vst3-validator)
        "$exe" -e "$bundle" > "$log" 2>&1
        status=$?
        grep -E '^Result|\[Failed\]' "$log"
        [ $status -eq 0 ] || { echo "vst3-validator exited with status $status (full log: $log)"; exit 1; }
        grep -Eq '^Result: [1-9][0-9]* tests passed, 0 tests failed' "$log" \
            || { echo "vst3-validator reported failures (full log: $log)"; exit 1; }
        ;;
    pluginval)
        # Its GUI tests open the editor: they need a display. The seed is fixed so that every run
        # checks the same random values.
        env -u SKIP_GUI_TESTS xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" --strictness-level 10 --timeout-ms 120000 \
            --random-seed "${KELVO_PLUGINVAL_SEED:-0x4b54}" --validate "$bundle" > "$log" 2>&1
        status=$?
        started=$(grep -c '^Starting tests in' "$log")
        completed=$(grep -c '^Completed tests in' "$log")
        grep -E '^(Starting tests in|Completed tests in|!!!)|FAILED' "$log"
        echo "pluginval: $completed of $started test groups completed, exit status $status (full log: $log)"
        [ $status -eq 0 ] && [ "$started" -gt 0 ] && [ "$started" -eq "$completed" ] || exit 1
        ;;
    *)
        echo "unknown validator $which"
        exit 1
        ;;
esac
