#!/usr/bin/env bash
# The real zo3 program in a real X window under Xvfb: the window appears with
# its title, a screenshot is taken, Escape ends the process with exit code 0.
# The full-screen start on a display that cannot switch is desktop_fullscreen_test.sh;
# the question is covered with the scripted window system in window_test.cpp:
# whether Xvfb's window manager-less screen shows the question box as viewable
# in time is not something a test can rely on.
set -u
zo3=$1
. "$(dirname "$0")/../xvfb.sh"

# A 320 x 240 window.
"$zo3" 320 240 32 0 >"$work/windowed.log" 2>&1 &
show_pid=$!
window=$(find_window '^ZO3$') || fail "no window titled ZO3 appeared; the show said: $(cat "$work/windowed.log")"
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
echo "$geometry" | grep -q 'Geometry: 320x240' || fail "window is not 320x240"
sleep 0.5
xwd -root -silent >"$work/shot.xwd" || fail "screenshot failed"
[ -s "$work/shot.xwd" ] || fail "screenshot is empty"
hold_escape "$window"
ended=0
wait_for_exit "$show_pid" 50 && ended=1
release_escape
[ "$ended" -eq 1 ] || fail "Escape did not end the show within 5 seconds"
[ "$status" -eq 0 ] || fail "exit code $status after Escape"
echo "windowed: window, screenshot, Escape -> exit 0"
