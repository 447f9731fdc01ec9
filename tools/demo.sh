#!/usr/bin/env bash
# Renders a short test signal through Kelvo Torvic with a few settings into <build>/demo/.
# The build folder is build/ unless KELVO_BUILD_DIR names another one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVO_BUILD_DIR:-$root/build}"
render="$build/kelvo-render"

if [ ! -x "$render" ]; then
    echo "demo: $render not found; build first (bash tools/build.sh)" >&2
    exit 1
fi

demo="$build/demo"
mkdir -p "$demo"
signal="$demo/test-signal.wav"

# A tone swelling from -48 to -6 dBFS, then plucks at three levels: the drive follows the level.
"$render" --quiet --generate-test-signal "$signal" --seconds 6

# A curve that reaches full drive early: quiet passages already distort.
cat > "$demo/early-drive-curve.json" <<'EOF'
[
  [0, 0, 0, 0, 0.05, 0.6],
  [1, 1, 0.4, 1, 1, 1]
]
EOF

render_one ()
{
    local name="$1"
    shift
    "$render" --quiet "$@" "$signal" "$demo/$name.wav"
    printf '  %-22s %s\n' "$name.wav" "${*:-(default settings)}"
}

echo "Kelvo Torvic demo renders in $demo:"
printf '  %-22s %s\n' "test-signal.wav" "(the dry input)"
render_one warm-tanh
render_one hard-clip --set driveMode=3 --set driveMax=30
render_one sine-folder --set driveMode=5 --set foldAmount=3 --set dryWetPct=60
render_one bit-crush --set driveMode=6 --set bitDepth=6 --set inputMinDb=-40
render_one early-drive-curve --curve "$demo/early-drive-curve.json" --set driveMode=1
