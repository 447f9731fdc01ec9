#!/usr/bin/env bash
# Installs the built VST3, LV2 and standalone app, or removes them (--uninstall).
#
#   bash tools/install.sh [--user | --system] [--prefix DIR] [--uninstall]
#
# As a user (the default unless run as root): into ~/.vst3, ~/.lv2 and ~/.local/bin, where DAWs look for
# the user's own plug-ins. As root (or with --system): system-wide, into PREFIX/lib/vst3, PREFIX/lib/lv2
# and PREFIX/bin (PREFIX is /usr/local), where DAWs look for every user. The build folder is build/
# unless KELVO_BUILD_DIR names another one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
artefacts="${KELVO_BUILD_DIR:-$root/build}/KelvoTorvic_artefacts/Release"

mode="" prefix="/usr/local" uninstall=0
while [ $# -gt 0 ]; do
    case "$1" in
        --user) mode=user ;;
        --system) mode=system ;;
        --prefix) prefix="${2:?--prefix needs a folder}"; shift ;;
        --uninstall) uninstall=1 ;;
        *) echo "usage: install.sh [--user | --system] [--prefix DIR] [--uninstall]" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$mode" ] || { [ "$(id -u)" -eq 0 ] && mode=system || mode=user; }

if [ "$mode" = system ]; then
    vst3="$prefix/lib/vst3" lv2="$prefix/lib/lv2" bin="$prefix/bin" where="system-wide, for every user"
else
    vst3="$HOME/.vst3" lv2="$HOME/.lv2" bin="$HOME/.local/bin" where="for $(id -un) only"
fi
targets=("$vst3/Kelvo Torvic.vst3" "$lv2/Kelvo Torvic.lv2" "$bin/kelvo-torvic")

if [ "$uninstall" = 1 ]; then
    for t in "${targets[@]}"; do
        [ -e "$t" ] && { rm -rf "$t"; echo "Removed $t"; }
    done
    exit 0
fi

for a in "$artefacts/VST3/Kelvo Torvic.vst3" "$artefacts/LV2/Kelvo Torvic.lv2" "$artefacts/Standalone/Kelvo Torvic"; do
    [ -e "$a" ] || { echo "install: $a not found; build first (bash tools/build.sh)" >&2; exit 1; }
done

mkdir -p "$vst3" "$lv2" "$bin"
rm -rf "${targets[0]}" "${targets[1]}"
cp -r "$artefacts/VST3/Kelvo Torvic.vst3" "$vst3/"
cp -r "$artefacts/LV2/Kelvo Torvic.lv2" "$lv2/"
install -m 755 "$artefacts/Standalone/Kelvo Torvic" "${targets[2]}"
if [ "$mode" = system ]; then
    # Readable by every user, whatever the umask of the one who built it.
    chmod -R a+rX "${targets[0]}" "${targets[1]}"
fi

echo
echo "Installed $where:"
echo "  VST3        ${targets[0]}"
echo "  LV2         ${targets[1]}"
echo "  Standalone  ${targets[2]}"
if [ "$mode" = user ] && ! tr ':' '\n' <<< "${PATH:-}" | grep -qx "$bin"; then
    echo "  ($bin is not on your PATH: start the app as ${targets[2]})"
fi
