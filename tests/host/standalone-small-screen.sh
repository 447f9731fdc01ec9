#!/usr/bin/env bash
# Starts the standalone app on a laptop-sized virtual display (1366 x 768, with a window manager) and
# checks that the whole window, frame and title bar included, is inside the screen: fresh, and with a
# saved window size larger than the screen. Keeps a picture of the screen for each as $2-fresh.png and
# $2-saved.png.
set -u
app="$1"
shots="$2"
[ -x "$app" ] || { echo "no app at $app"; exit 1; }
for tool in xdotool xwininfo import; do command -v $tool >/dev/null || { echo "needs $tool"; exit 1; }; done
mkdir -p "$(dirname "$shots")"

failures=0
check() {
    local what="$1" ok="$2"
    if [ "$ok" = 1 ]; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

run() {
    local name="$1"
    rm -f "$shots-$name.png" "$shots-$name.txt"
    xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
        openbox >/dev/null 2>&1 & wm=$!
        sleep 1
        "$0" >/dev/null 2>&1 & pid=$!
        w=""
        for i in $(seq 1 40); do
            sleep 0.25
            w=$(xdotool search --name "^Kelvo Torvic$" 2>/dev/null | head -1)
            [ -n "$w" ] && break
        done
        # The app re-creates its window once (the system title bar) and fits it once the frame is known.
        sleep 4
        w=$(xdotool search --name "^Kelvo Torvic$" 2>/dev/null | head -1)
        if [ -n "$w" ]; then
            xwininfo -id "$w" > "$1.txt" 2>&1
            xprop -id "$w" _NET_FRAME_EXTENTS >> "$1.txt" 2>&1
            import -window root "$1.png" 2>/dev/null
        fi
        kill $pid; wait $pid 2>/dev/null
        kill $wm; wait $wm 2>/dev/null
        exit 0' "$app" "$shots-$name"

    [ -s "$shots-$name.txt" ] || { echo "FAIL: no window ($name)"; failures=$((failures + 1)); return; }
    local info; info="$(cat "$shots-$name.txt")"; rm -f "$shots-$name.txt"
    field() { echo "$info" | grep -m1 "^$1" | sed 's/.*: *//'; }
    local x y w h cw ch extents left right top bottom
    cw=$(field "  Width"); ch=$(field "  Height")
    # The frame the window manager draws around the window: left, right, top, bottom.
    extents="$(echo "$info" | sed -n 's/^_NET_FRAME_EXTENTS.*= *//p' | tr -d ' ')"
    IFS=, read -r left right top bottom <<< "${extents:-0,0,0,0}"
    x=$(($(field "  Absolute upper-left X") - left)); y=$(($(field "  Absolute upper-left Y") - top))
    w=$((cw + left + right)); h=$((ch + top + bottom))
    echo "$name: frame at ($x, $y), $w x $h (extents $extents); window $cw x $ch"
    check "$name: the frame's left and top edges are on the screen" $([ "$x" -ge 0 ] && [ "$y" -ge 0 ] && echo 1 || echo 0)
    check "$name: its right and bottom edges too" $([ $((x + w)) -le 1366 ] && [ $((y + h)) -le 768 ] && echo 1 || echo 0)
    check "$name: the window is no smaller than the smallest design size" $([ "$cw" -ge 450 ] && [ "$ch" -ge 410 ] && echo 1 || echo 0)
    check "$name: and as large as the screen allows (within 40 px of its height)" $([ $((y + h)) -ge 728 ] && echo 1 || echo 0)
}

export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

run fresh

# A size saved on a larger screen.
mkdir -p "$HOME/.config/KelvoSound"
cat > "$HOME/.config/KelvoSound/standalone-window.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="width" val="1800"/>
  <VALUE name="height" val="1640"/>
</PROPERTIES>
XML
run saved

exit $failures
