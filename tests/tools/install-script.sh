#!/usr/bin/env bash
# tools/install.sh on stand-in artefacts: a user's install goes into their home, a system-wide one under
# the prefix and readable by everyone, root's default is system-wide, and --uninstall removes each again.
set -u
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi; }

artefacts="$work/build/KelvoTorvic_artefacts/Release"
mkdir -p "$artefacts/VST3/Kelvo Torvic.vst3/Contents/x86_64-linux" "$artefacts/LV2/Kelvo Torvic.lv2" "$artefacts/Standalone"
echo so > "$artefacts/VST3/Kelvo Torvic.vst3/Contents/x86_64-linux/Kelvo Torvic.so"
echo ttl > "$artefacts/LV2/Kelvo Torvic.lv2/manifest.ttl"
printf '#!/bin/sh\n' > "$artefacts/Standalone/Kelvo Torvic"
export KELVO_BUILD_DIR="$work/build"
(umask 077; touch "$artefacts/LV2/Kelvo Torvic.lv2/dsp.ttl")

installed() { [ -f "$1/$2/Kelvo Torvic.vst3/Contents/x86_64-linux/Kelvo Torvic.so" ] && [ -f "$1/$3/Kelvo Torvic.lv2/manifest.ttl" ] && [ -x "$1/$4/kelvo-torvic" ]; }
nothing_left() { [ -z "$(find "$1" -mindepth 3 -name 'Kelvo Torvic*' -o -mindepth 2 -name kelvo-torvic 2>/dev/null)" ]; }

# (name, options, folder, vst3, lv2 and bin under it)
while IFS='|' read -r name options folder vst3 lv2 bin; do
    [ -n "$name" ] || continue
    base="$work/$folder"
    mkdir -p "$base"
    HOME="$work/home" bash "$script" $options > "$work/out" 2>&1
    check "$name: installs" "installed '$base' $vst3 $lv2 $bin"
    check "$name: says where" "grep -q 'Installed' '$work/out' && grep -q '$base' '$work/out'"
    HOME="$work/home" bash "$script" $options --uninstall > /dev/null 2>&1
    check "$name: --uninstall removes it" "! installed '$base' $vst3 $lv2 $bin && nothing_left '$base'"
done <<EOT
user|--user|home|.vst3|.lv2|.local/bin
system|--system --prefix $work/prefix|prefix|lib/vst3|lib/lv2|bin
EOT

# System-wide files are readable by every user, whatever the umask of the build.
HOME="$work/home" bash "$script" --system --prefix "$work/prefix" > /dev/null
check "system: readable by everyone" "[ \"\$(stat -c %A '$work/prefix/lib/lv2/Kelvo Torvic.lv2/dsp.ttl')\" = -rw-r--r-- ]"

# With no option, root installs system-wide (under the prefix given here) and a user into their home.
rm -rf "$work/prefix" "$work/home"
HOME="$work/home" bash "$script" --prefix "$work/prefix" > /dev/null
if [ "$(id -u)" -eq 0 ]; then
    check "root's default: system-wide" "installed '$work/prefix' lib/vst3 lib/lv2 bin && [ ! -e '$work/home/.vst3' ]"
else
    check "a user's default: their home" "installed '$work/home' .vst3 .lv2 .local/bin && [ ! -e '$work/prefix' ]"
fi

# Without a build it says so and installs nothing.
rm -rf "$work/build" "$work/home"
HOME="$work/home" bash "$script" --user > "$work/out" 2>&1; status=$?
check "without a build: an error" "[ $status -ne 0 ] && grep -q 'build first' '$work/out' && [ ! -e '$work/home/.vst3/Kelvo Torvic.vst3' ]"

exit $failures
