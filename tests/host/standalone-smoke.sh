#!/usr/bin/env bash
# Starts the standalone app in a virtual X display, checks that it is still running after a few
# seconds (no crash on start without an audio device), and ends it.
set -u
app="$1"
shot="${2:-}"
[ -x "$app" ] || { echo "no app at $app"; exit 1; }

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$0" & pid=$!
    sleep 4
    if ! kill -0 $pid 2>/dev/null; then wait $pid; echo "the app exited early with status $?"; exit 1; fi
    [ -n "$1" ] && command -v import >/dev/null && import -window root "$1" 2>/dev/null
    kill $pid; wait $pid 2>/dev/null
    exit 0' "$app" "$shot"
