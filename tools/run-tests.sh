#!/usr/bin/env bash
# Builds everything (plug-in formats, tools, tests) and runs every test; then the sanitizer builds of the
# tests, the fuzzers and their seed corpora. KELVO_QUICK=1 skips the sanitizers and fuzzers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/install-deps.sh
bash tools/build.sh
ctest --test-dir build --output-on-failure --timeout 600

if [ "${KELVO_QUICK:-0}" != 1 ]; then
    start=$SECONDS
    bash tools/check-sanitizers.sh
    bash tools/fuzz.sh "${KELVO_FUZZ_SCALE:-1}"
    echo "sanitizers and fuzzers: $((SECONDS - start)) s"
fi
