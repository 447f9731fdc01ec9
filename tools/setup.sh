#!/usr/bin/env bash
# Installs the build's packages, builds Release, installs the plug-ins and the app, and renders a short
# demo through the plug-in.
#
#   bash tools/setup.sh         as yourself: asks for sudo only to install missing Debian packages, and
#                               installs into ~/.vst3, ~/.lv2 and ~/.local/bin
#   sudo bash tools/setup.sh    system-wide: /usr/local/lib/vst3, /usr/local/lib/lv2, /usr/local/bin
#
# Removal: bash tools/install.sh --uninstall (with sudo for a system-wide install).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/install-deps.sh

# Through sudo, the build still belongs to the user who typed the command: their checkout stays theirs.
as_builder=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    as_builder=(sudo -u "$SUDO_USER" -H)
fi
"${as_builder[@]}" bash tools/build.sh

bash tools/install.sh

if [ -x build/kelvo-render ] && [ -f tools/demo.sh ]; then
    "${as_builder[@]}" bash tools/demo.sh
fi
