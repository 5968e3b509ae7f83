# Shared by the real-window tests: a private Xvfb display and small helpers.
# Source it; it sets DISPLAY, SDL_AUDIODRIVER=dummy and $work, and cleans up
# on exit. The screen is 1024 x 768 unless xvfb_screen (WIDTHxHEIGHTxDEPTH)
# says otherwise; its one mode is the only one the display offers.

work=$(mktemp -d)
xvfb_pid=
show_pid=
cleanup() {
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Xvfb picks a display nobody uses and writes its number when it is ready:
# test runs started at the same moment cannot pick the same one. Without
# -noreset the server resets whenever its last client leaves (the readiness
# check below is one), and a client that comes during the reset is refused:
# on a loaded machine the reset takes seconds.
Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1024x768x24}" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start ($(cat "$work/xvfb.log"))"
display=:$(head -n 1 "$work/display")
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on $display"
export SDL_AUDIODRIVER=dummy

# Waits for process $1 to end, at most $2 tenths of a second; sets $status.
# Returns 1 (and kills it) when it is still running then.
wait_for_exit() {
  for _ in $(seq "$2"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    kill -9 "$1"
    wait "$1" 2>/dev/null
    return 1
  fi
  wait "$1"
  status=$?
  return 0
}

# Prints the id of a visible window whose title matches the pattern $1,
# waiting at most 30 seconds: a loaded machine can take long to start the show.
find_window() {
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# The show looks at the Escape key only when no message is waiting: a press
# and release that arrive together, while it is busy, leave it up again before
# it looks. So the key is held until the show has ended, then released.
hold_escape() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.2
  xdotool keydown Escape
}

release_escape() {
  xdotool keyup Escape 2>/dev/null || true
}
