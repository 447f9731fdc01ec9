#!/usr/bin/env bash
# The curve undo as a user reaches it in the standalone app: a double click adds a node, Ctrl+Z takes it
# away, Ctrl+Shift+Z brings it back, and a right click on empty curve space opens the Undo/Redo menu.
# Runs the app in a virtual X display, drives it with xdotool and compares screenshots of the curve.
set -u
app="$1"
out="$2"
[ -x "$app" ] || { echo "no app at $app"; exit 1; }
command -v xdotool >/dev/null || { echo "needs xdotool"; exit 1; }
mkdir -p "$out"
rm -f "$out"/curve-undo-*.png

export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    app="$0"; out="$1"
    "$app" & pid=$!
    for i in $(seq 1 40); do
        sleep 0.25
        w=$(xdotool search --name "^Kelvo Torvic$" 2>/dev/null | head -1)
        [ -n "$w" ] && break
    done
    [ -n "$w" ] || { echo "no window"; kill $pid; exit 1; }
    sleep 2
    # The app re-creates its window once, when it takes the system title bar: look it up again.
    w=$(xdotool search --name "^Kelvo Torvic$" 2>/dev/null | head -1)
    eval $(xdotool getwindowgeometry --shell "$w")

    # The plug-in window inside the app window: the first row of the header colour at the left.
    import -window root "$out/curve-undo-app.png"
    top=""
    for y in $(seq "$Y" $((Y + 120))); do
        [ "$(convert "$out/curve-undo-app.png" -format "%[hex:p{$((X + 10)),$y}]" info:)" = "14181F" ] && { top=$y; break; }
    done
    [ -n "$top" ] || { echo "no header found"; kill $pid; exit 1; }
    ox=$X
    while [ $ox -lt $((X + 10)) ] && [ "$(convert "$out/curve-undo-app.png" -format "%[hex:p{$ox,$((top + 5))}]" info:)" != "14181F" ]; do ox=$((ox + 1)); done
    oy=$top
    away() { xdotool mousemove $((ox + 600)) $((oy + 48)); sleep 0.6; }
    shot() { import -window root -crop "660x553+$((ox + 240))+$((oy + 92))" +repage "$out/curve-undo-$1.png"; }

    away; shot 0-initial
    xdotool mousemove $((ox + 545)) $((oy + 356)) click --repeat 2 --delay 60 1; away; shot 1-added
    xdotool key ctrl+z; away; shot 2-undone
    xdotool key ctrl+shift+z; away; shot 3-redone
    xdotool key ctrl+z; away; xdotool key ctrl+y; away; shot 4-redone-y
    xdotool mousemove $((ox + 350)) $((oy + 500)) click 3; sleep 0.8
    import -window root -crop "300x200+$((ox + 300))+$((oy + 450))" +repage "$out/curve-undo-5-menu.png"
    kill $pid; wait $pid 2>/dev/null
    exit 0' "$app" "$out" || exit 1

differs() { [ "$(compare -metric AE "$out/curve-undo-$1.png" "$out/curve-undo-$2.png" null: 2>&1)" != 0 ]; }
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi; }

check "a double click adds a node" "differs 0-initial 1-added"
check "Ctrl+Z takes it away again" "! differs 0-initial 2-undone"
check "Ctrl+Shift+Z brings it back" "! differs 1-added 3-redone"
check "Ctrl+Y redoes too" "! differs 1-added 4-redone-y"
# The menu is drawn in the look-and-feel's light text on a dark panel: some near-white pixels appear.
light=$(convert "$out/curve-undo-5-menu.png" -fuzz 20% -fill black +opaque white -fill white -opaque white -format "%[fx:mean*w*h]" info:)
check "a right click on empty curve space opens the menu ($light light pixels)" "[ \"\${light%.*}\" -gt 30 ]"
exit $failures
