#!/usr/bin/env bash
# The real zo3 program started with no arguments on a 1920 x 1080 display that
# offers no 1024 x 768 mode, as most screens today: no question is asked, the
# window covers the screen, the frame is drawn at its own shape in the middle
# with black bars at the sides, and Escape ends the show with exit code 0.
set -u
zo3=$1
xvfb_screen=1920x1080x24
. "$(dirname "$0")/../xvfb.sh"

# Of the region WxH+X+Y of screenshot $1: the brightest grey level, and the
# pixels brighter than black (above 8), per mille.
region_stats() {
  local w h x y
  IFS='x+' read -r w h x y <<<"$2"
  ffmpeg -v error -i "$1" -vf "crop=$w:$h:$x:$y" -pix_fmt gray -f rawvideo - 2>/dev/null |
    od -An -v -tu1 | awk '{ for (i = 1; i <= NF; i++) { n++; if ($i > max) max = $i; if ($i > 8) lit++ } }
      END { if (n == 0) { print "-1 0"; exit } printf "%d %d\n", max, lit * 1000 / n }'
}

"$zo3" >"$work/show.out" 2>"$work/show.err" &
show_pid=$!
window=$(find_window '^ZO3$') ||
  fail "no window titled ZO3 appeared ($(xdotool search --name 'Fullscreen' >/dev/null 2>&1 &&
    echo 'the full-screen question is showing; ')the show said: $(head -c 300 "$work/show.out") $(tail -n 5 "$work/show.err"))"
xdotool search --name '^Fullscreen$' >/dev/null 2>&1 && fail "the full-screen question appeared"
grep -q 'Fullscreen' "$work/show.err" && fail "the show asked: $(cat "$work/show.err")"

geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
echo "$geometry" | grep -q 'Position: 0,0' || fail "the window is not at the top left corner"
echo "$geometry" | grep -q 'Geometry: 1920x1080' || fail "the window does not cover the screen"

# The 1024 x 768 frame scaled to 1440 x 1080 in the middle: bars of 240
# columns on either side. Screenshots until the picture is lit up to both of
# its sides (the set-up and the first seconds are dark); the bars stay black
# in every one.
shot=$work/shot.xwd
drawn=0
for _ in $(seq 90); do
  kill -0 "$show_pid" 2>/dev/null || break
  if xwd -root -silent >"$shot" 2>/dev/null; then
    for bar in 240x1080+0+0 240x1080+1680+0; do
      read -r max lit < <(region_stats "$shot" "$bar")
      [ "$max" -eq 0 ] || fail "the bar $bar is not black (grey level up to $max)"
    done
    read -r _ middle < <(region_stats "$shot" 1440x1080+240+0)
    read -r _ left < <(region_stats "$shot" 16x1080+240+0)
    read -r _ right < <(region_stats "$shot" 16x1080+1664+0)
    if [ "$middle" -ge 100 ] && [ "$left" -ge 10 ] && [ "$right" -ge 10 ]; then
      drawn=1
      break
    fi
  fi
  sleep 1
done
kill -0 "$show_pid" 2>/dev/null ||
  fail "the show ended before Escape ($(head -c 300 "$work/show.out") $(tail -n 5 "$work/show.err"))"
[ "$drawn" -eq 1 ] ||
  fail "no picture between the bars (lit per mille: middle $middle, its left edge $left, its right edge $right)"

hold_escape "$window"
ended=0
wait_for_exit "$show_pid" 100 && ended=1
release_escape
show_pid=
[ "$ended" -eq 1 ] || fail "Escape did not end the show within 10 seconds"
[ "$status" -eq 0 ] || fail "exit code $status after Escape"
echo "full screen on a 1920 x 1080 desktop: no question, picture 1440 x 1080 between black bars, Escape -> exit 0"
