#!/usr/bin/env bash
# Starts the standalone app in a virtual X display, photographs its window with ImageMagick's import and
# checks a few pixels of the plug-in window inside it: the header bar, the orange title and the player
# strip at the bottom. Keeps the picture as $2.
set -u
app="$1"
shot="$2"
[ -x "$app" ] || { echo "no app at $app"; exit 1; }
mkdir -p "$(dirname "$shot")"
rm -f "$shot"

# A private settings folder, so that a size saved by an earlier run cannot change the window.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$0" & pid=$!
    for i in $(seq 1 20); do
        sleep 0.5
        import -window "Kelvo Torvic" "$1" 2>/dev/null && break
    done
    sleep 2
    import -window "Kelvo Torvic" "$1" 2>/dev/null
    kill $pid; wait $pid 2>/dev/null
    exit 0' "$app" "$shot"

[ -s "$shot" ] || { echo "no screenshot of the window"; exit 1; }

# Pixels of a region within a tolerance of a colour: count_near X Y W H R G B TOLERANCE
count_near() {
    convert "$shot" -crop "$3x$4+$1+$2" +repage txt:- | awk -v r="$5" -v g="$6" -v b="$7" -v t="$8" '
        NR > 1 { split ($2, c, /[(),]/); if (c[2] - r <= t && r - c[2] <= t && c[3] - g <= t && g - c[3] <= t && c[4] - b <= t && b - c[4] <= t) n++ }
        END { print n + 0 }'
}

read -r width height < <(identify -format "%w %h" "$shot")

# The window's own frame, title bar and notification bar come first: the plug-in's header is the first
# row that has the header colour far to the left.
top=""
for y in $(seq 0 120); do
    if [ "$(count_near 10 "$y" 1 1 20 24 31 2)" = 1 ]; then top=$y; break; fi
done
[ -n "$top" ] || { echo "FAIL: no header bar (0x14181f) in the window"; exit 1; }
left=0
while [ "$left" -lt 20 ] && [ "$(count_near "$left" $((top + 5)) 1 1 20 24 31 2)" != 1 ]; do left=$((left + 1)); done
echo "plug-in window at ($left, $top) in a ${width} x ${height} window"

failures=0
check() {
    local what="$1" got="$2" min="$3"
    if [ "$got" -ge "$min" ]; then echo "ok: $what ($got)"; else echo "FAIL: $what ($got, expected at least $min)"; failures=$((failures + 1)); fi
}

check "header bar colour across the top" "$(count_near $((left + 5)) $((top + 2)) 8 8 20 24 31 2)" 64
check "orange title \"Torvic\"" "$(count_near $((left + 15)) $((top + 16)) 140 24 255 153 102 30)" 20
check "left panel colour under the buttons" "$(count_near $((left + 5)) $((top + 710)) 4 4 20 24 31 2)" 16
check "player's waveform area at the bottom (0x202830)" "$(count_near $((left + 300)) $((top + 740)) 8 8 32 40 48 4)" 48
check "orange accent in the player strip" "$(count_near $((left + 5)) $((top + 770)) 80 45 255 153 102 40)" 10
check "plug-in window fills the rest (900 x 820 or more)" $((width - left >= 900 && height - top >= 820 ? 1 : 0)) 1

exit $failures
