#!/usr/bin/env bash
# zo3-tool play in a real window under Xvfb on the fixture show: the title,
# the pause and jump keys, a damaged script reported while the show plays on
# and its mending reported as a good load (--watch), Escape; and a machine without sound.
set -u
tool=$1/zo3-tool
fixture=$2
. "$(dirname "$0")/../xvfb.sh"

d=$work/content
mkdir -p "$d"
cp "$fixture/zo3.dat" "$fixture/zo3.plg" "$fixture/zo3.it" "$d/"

# Waits up to 30 seconds for the title of window $1 to match $2.
wait_title() {
  for _ in $(seq 300); do
    title=$(xdotool getwindowname "$1" 2>/dev/null)
    [[ $title =~ $2 ]] && return 0
    sleep 0.1
  done
  fail "title '$title' never matched '$2' ($(cat "$work/err"))"
}

press() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  xdotool key "$2"
}

"$tool" play --dir "$d" --from 4 --size 320 240 --watch >"$work/out" 2>"$work/err" &
show_pid=$!
window=$(find_window '^ZO3 play') || fail "no play window appeared: $(cat "$work/err")"
wait_title "$window" '^ZO3 play 4:[0-9]{2} state 1 [0-9]+ fps$'
press "$window" space
wait_title "$window" '^ZO3 play ([0-9]+):[0-9]{2} state [0-9] [0-9]+ fps paused$'
order=${BASH_REMATCH[1]}
press "$window" Right
wait_title "$window" "^ZO3 play $((order + 1)):00 state [0-9] [0-9]+ fps paused\$"
press "$window" Home
wait_title "$window" '^ZO3 play 0:00 state 0 [0-9]+ fps paused$'
echo "keys: pause, Right, Home: $title"

# A script damaged while the show plays: one line naming the file; the show goes on.
sed -i '0,/  i = 0;/ s/  i = 0;/  i = 0/' "$d/zo3.plg"
for _ in $(seq 300); do [ -s "$work/err" ] && break; sleep 0.1; done
expected="zo3-tool play: $d/zo3.plg:7:3: expecting: ';'"
[ "$(cat "$work/err")" = "$expected" ] || fail "damaged script: said '$(cat "$work/err")', expected '$expected'"
kill -0 "$show_pid" 2>/dev/null || fail "the player ended on a damaged script"
# Mended: a good load, said in one line naming what changed since the last good one.
cp "$fixture/zo3.plg" "$d/zo3.plg"
for _ in $(seq 300); do [ "$(wc -l <"$work/err")" -ge 2 ] && break; sleep 0.1; done
expected="zo3-tool play: $d/zo3.dat and $d/zo3.plg loaded again: nothing changed"
[ "$(sed -n 2p "$work/err")" = "$expected" ] || fail "mended script: said '$(sed -n 2p "$work/err")', expected '$expected'"
press "$window" space
wait_title "$window" '^ZO3 play 0:[0-9]{2} state 0 [0-9]+ fps$'
echo "damaged script: '$(head -1 "$work/err")', mended: '$(sed -n 2p "$work/err")', still playing: $title"

press "$window" Escape
wait_for_exit "$show_pid" 100 || fail "Escape did not end the player within 10 seconds"
show_pid=
[ "$status" -eq 0 ] || fail "exit code $status after Escape"
[ "$(wc -l <"$work/err")" -eq 2 ] || fail "more was said: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "standard output: $(cat "$work/out")"

# No sound: said once, and the show plays on without it.
SDL_AUDIODRIVER=nosuch "$tool" play --dir "$d" --from 17 --size 320 240 >"$work/out" 2>"$work/err" &
show_pid=$!
window=$(find_window '^ZO3 play') || fail "no play window without sound: $(cat "$work/err")"
wait_title "$window" '^ZO3 play 17:'
press "$window" Escape
wait_for_exit "$show_pid" 100 || fail "Escape did not end the silent player"
show_pid=
[ "$status" -eq 0 ] || fail "exit code $status without sound"
expected="zo3-tool play: no sound (Audio target 'nosuch' not available); playing on without it"
[ "$(cat "$work/err")" = "$expected" ] || fail "without sound: said '$(cat "$work/err")'"
echo "without sound: '$(cat "$work/err")', played, Escape -> exit 0"
