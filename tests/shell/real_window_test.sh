#!/usr/bin/env bash
# The real zo3 program in a real X window under Xvfb: the window appears with
# its title, a screenshot is taken, Escape ends the process with exit code 0;
# and a full-screen start does not hang, whichever way the mode change goes.
set -u
zo3=$1
. "$(dirname "$0")/../xvfb.sh"

# A 320 x 240 window.
"$zo3" 320 240 32 0 >"$work/windowed.log" 2>&1 &
show_pid=$!
window=$(find_window '^ZO3$') || fail "no window titled ZO3 appeared"
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
echo "$geometry" | grep -q 'Geometry: 320x240' || fail "window is not 320x240"
sleep 0.5
xwd -root -silent >"$work/shot.xwd" || fail "screenshot failed"
[ -s "$work/shot.xwd" ] || fail "screenshot is empty"
press_escape "$window"
wait_for_exit "$show_pid" 50 || fail "Escape did not end the show within 5 seconds"
[ "$status" -eq 0 ] || fail "exit code $status after Escape"
echo "windowed: window, screenshot, Escape -> exit 0"

# Full screen: either the mode changes and the show runs, or the Fullscreen
# question appears. Escape ends both (in the question it answers No).
"$zo3" 320 240 32 1 >"$work/fullscreen.log" 2>&1 &
show_pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^(ZO3|Fullscreen)$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$show_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || fail "full screen start showed neither the show nor the question"
echo "full screen: window '$(xdotool getwindowname "$window")'"
press_escape "$window"
wait_for_exit "$show_pid" 50 || fail "full-screen start hung"
[ "$status" -eq 0 ] || fail "exit code $status after the full-screen start"
show_pid=
echo "full screen: ended with exit 0"
