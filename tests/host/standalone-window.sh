#!/usr/bin/env bash
# Starts the standalone app in a virtual X display, photographs its window with ImageMagick's import and
# checks a few pixels of the plug-in window inside it: the header bar, the orange title and the player
# strip at the bottom. Keeps the picture as $2. With a third argument (a width, 450 to 1800) the window is
# first resized so that the plug-in window gets that width, and every check is made where the design,
# scaled as a whole, puts it.
set -u
app="$1"
shot="$2"
width="${3:-900}"
[ -x "$app" ] || { echo "no app at $app"; exit 1; }
command -v xdotool >/dev/null || { echo "needs xdotool"; exit 1; }
mkdir -p "$(dirname "$shot")"
rm -f "$shot"

# A private settings folder, so that a size saved by an earlier run cannot change the window.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

xvfb-run -a -s "-screen 0 2000x1800x24" bash -c '
    # A window manager, as on a desktop: it decorates the window when the window asks for the system title bar.
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    "$0" & pid=$!
    for i in $(seq 1 40); do
        sleep 0.25
        w=$(xdotool search --name "^Kelvo Torvic$" 2>/dev/null | head -1)
        [ -n "$w" ] && break
    done
    [ -n "$w" ] || { echo "no window"; kill $pid; exit 1; }
    sleep 2
    # The app re-creates its window once, when it takes the system title bar: look it up again.
    w=$(xdotool search --name "^Kelvo Torvic$" 2>/dev/null | head -1)
    # Window managers decorate a window whose Motif hints ask for decorations: the system title bar.
    xprop -id "$w" _MOTIF_WM_HINTS > "$1.hints" 2>&1
    if [ "$2" != 900 ]; then
        # The frame, title bar and notification keep their size; the plug-in window takes the rest.
        eval $(xdotool getwindowgeometry --shell "$w")
        xdotool windowmove "$w" 0 0 windowsize "$w" $((WIDTH - 900 + $2)) $((HEIGHT - 820 + $2 * 820 / 900))
        sleep 2
    fi
    import -window "Kelvo Torvic" "$1" 2>/dev/null
    kill $pid; wait $pid 2>/dev/null
    kill $wm; wait $wm 2>/dev/null
    exit 0' "$app" "$shot" "$width"

[ -s "$shot" ] || { echo "no screenshot of the window"; exit 1; }
hints="$(cat "$shot.hints" 2>/dev/null)"; rm -f "$shot.hints"

# Pixels of a region within a tolerance of a colour: count_near X Y W H R G B TOLERANCE
count_near() {
    convert "$shot" -crop "$3x$4+$1+$2" +repage txt:- | awk -v r="$5" -v g="$6" -v b="$7" -v t="$8" '
        NR > 1 { split ($2, c, /[(),]/); if (c[2] - r <= t && r - c[2] <= t && c[3] - g <= t && g - c[3] <= t && c[4] - b <= t && b - c[4] <= t) n++ }
        END { print n + 0 }'
}

read -r shotWidth shotHeight < <(identify -format "%w %h" "$shot")

# The window's own frame, title bar and notification bar come first: the plug-in's header is the first
# row that has the header colour far to the left.
top=""
for y in $(seq 0 120); do
    if [ "$(count_near 10 "$y" 1 1 20 24 31 2)" = 1 ]; then top=$y; break; fi
done
[ -n "$top" ] || { echo "FAIL: no header bar (0x14181f) in the window"; exit 1; }
left=0
while [ "$left" -lt 20 ] && [ "$(count_near "$left" $((top + 5)) 1 1 20 24 31 2)" != 1 ]; do left=$((left + 1)); done
echo "plug-in window at ($left, $top) in a ${shotWidth} x ${shotHeight} window"

failures=0
# A design position at the window's scale.
at() { echo $(($1 * width / 900)); }

check() {
    local what="$1" got="$2" min="$3"
    if [ "$got" -ge "$min" ]; then echo "ok: $what ($got)"; else echo "FAIL: $what ($got, expected at least $min)"; failures=$((failures + 1)); fi
}

check "header bar colour across the top" "$(count_near $((left + 5)) $((top + 2)) 8 8 20 24 31 2)" 64
check "orange title \"Torvic\"" "$(count_near $((left + $(at 15))) $((top + $(at 16))) $(at 140) $(at 24) 255 153 102 30)" $(at 20)
check "left panel colour under the buttons" "$(count_near $((left + 5)) $((top + $(at 710))) 4 4 20 24 31 2)" 16
check "player's waveform area at the bottom (0x202830)" "$(count_near $((left + $(at 300))) $((top + $(at 740))) 8 8 32 40 48 4)" 48
check "orange accent in the player strip (the Load button)" "$(count_near $((left + $(at 5))) $((top + $(at 770))) $(at 80) $(at 45) 255 153 102 40)" $(at 10)
check "plug-in window fills the rest ($width x $((width * 820 / 900)) or more)" $((shotWidth - left >= width && shotHeight - top >= width * 820 / 900 ? 1 : 0)) 1

# The third field of the hints is the decorations: 0 is JUCE's own title bar drawn inside the window.
decorations="$(echo "$hints" | sed -n 's/.*= *[^,]*, *[^,]*, *\([^,]*\),.*/\1/p')"
check "the window asks for the system's title bar ($hints)" $([ -n "$decorations" ] && [ "$((decorations))" -ne 0 ] && echo 1 || echo 0) 1

exit $failures
