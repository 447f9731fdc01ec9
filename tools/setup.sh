#!/usr/bin/env bash
# Installs the build's packages, builds Release, installs the plug-ins and the app for this user,
# and renders a short demo through the plug-in.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/install-deps.sh
bash tools/build.sh

artefacts="build/KelvoTorvic_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Kelvo Torvic.vst3" "$HOME/.lv2/Kelvo Torvic.lv2"
cp -r "$artefacts/VST3/Kelvo Torvic.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Kelvo Torvic.lv2" "$HOME/.lv2/"
install -m 755 "$artefacts/Standalone/Kelvo Torvic" "$HOME/.local/bin/kelvo-torvic"

echo
echo "Installed:"
echo "  VST3        $HOME/.vst3/Kelvo Torvic.vst3"
echo "  LV2         $HOME/.lv2/Kelvo Torvic.lv2"
echo "  Standalone  $HOME/.local/bin/kelvo-torvic"

if [ -x build/kelvo-render ] && [ -f tools/demo.sh ]; then
    bash tools/demo.sh
fi
