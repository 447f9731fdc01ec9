#!/usr/bin/env bash
# Builds everything (plug-in formats, tools, tests) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/install-deps.sh
bash tools/build.sh
ctest --test-dir build --output-on-failure --timeout 600
