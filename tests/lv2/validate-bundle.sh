#!/usr/bin/env bash
# Validates an LV2 bundle's Turtle files against the LV2 vocabulary's own definitions (the .ttl
# files of Debian's lv2-dev). Passes only when sord_validate finds no error.
set -uo pipefail
bundle="$1"

command -v sord_validate >/dev/null || { echo "sord_validate not found (Debian package sordi)"; exit 1; }
mapfile -t vocabulary < <(dpkg -L lv2-dev 2>/dev/null | grep '\.ttl$')
[ ${#vocabulary[@]} -gt 0 ] || { echo "the LV2 vocabulary's .ttl files are missing (Debian package lv2-dev)"; exit 1; }
compgen -G "$bundle/*.ttl" >/dev/null || { echo "no .ttl files in $bundle"; exit 1; }

report="$(sord_validate "${vocabulary[@]}" "$bundle"/*.ttl 2>&1)"
status=$?
echo "$report"
[ $status -eq 0 ] && grep -q '^Found 0 errors' <<< "$report"
