#!/usr/bin/env bash
# The real zo3 playing the fixture show under Xvfb with SDL's dummy audio
# driver: set-up failures with their messages and exit codes, and a show left
# alone that ends by itself at order 18 (with a short song, so it takes seconds).
set -u
bin=$1
fixture=$2
short_song=$3
. "$(dirname "$0")/../xvfb.sh"
tool=$bin/zo3-tool

# A copy of the program with its library and content, to be damaged.
show_copy() {
  local dir=$work/$1
  mkdir -p "$dir"
  cp "$bin/zo3" "$bin/libbass.so" "$fixture/zo3.dat" "$fixture/zo3.plg" "$fixture/zo3.it" "$dir/"
  echo "$dir"
}

# Rewrites DIR/zo3.dat without the entry NAME.
drop_entry() {
  local dir=$1 name=$2 parts=$work/parts-$2
  mkdir -p "$parts"
  local files=()
  while read -r entry _; do
    [ "$entry" = "$name" ] && continue
    "$tool" archive extract "$dir/zo3.dat" "$entry" "$parts/$entry" || fail "extract $entry"
    files+=("$parts/$entry")
  done < <("$tool" archive list "$dir/zo3.dat")
  "$tool" archive pack "$dir/zo3.dat" "${files[@]}" || fail "pack without $name"
}

# Runs the copy in DIR and checks its standard output and exit code.
expect() {
  local what=$1 dir=$2 code=$3 output=$4
  "$dir/zo3" 320 240 32 0 >"$work/out" 2>"$work/err" &
  show_pid=$!
  wait_for_exit "$show_pid" 300 || fail "$what: still running after 30 seconds"
  show_pid=
  [ "$status" -eq "$code" ] || fail "$what: exit code $status, expected $code ($(cat "$work/err"))"
  printf '%b' "$output" | cmp -s - "$work/out" ||
    fail "$what: printed '$(cat "$work/out")', expected '$(printf '%b' "$output")'"
  echo "$what: exit $status, '$(head -c 200 "$work/out" | tr '\n' '|')'"
}

d=$(show_copy library); rm "$d/libbass.so"
expect "missing music library" "$d" 0 "Error: Can't load BASS.DLL\n"

d=$(show_copy module); rm "$d/zo3.it"
expect "missing module" "$d" 0 "Error(2): Can't play the file\n"

d=$(show_copy notmodule); echo "not a module" >"$d/zo3.it"
expect "not a module" "$d" 0 "Error(8): Can't play the file\n"

d=$(show_copy picture); drop_entry "$d" foto3.png
expect "missing picture" "$d" 1 "Error: $d/zo3.dat: foto3.png: no such entry\n"

d=$(show_copy sceneset); drop_entry "$d" sc02.orz
"$d/zo3" 320 240 32 0 >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "refused scene set: exit code $status, expected 1"
grep -q '^Error: .*sc02.*' "$work/out" || fail "refused scene set: '$(cat "$work/out")' does not name sc02"
[ "$(wc -l <"$work/out")" -eq 1 ] || fail "refused scene set: more than one line: $(cat "$work/out")"
echo "refused scene set: exit 1, '$(cat "$work/out")'"

d=$(show_copy script)
sed -i '/^qz1/,/^};/ s/  i = 0;/  i = 0/' "$d/zo3.plg"
expect "script error" "$d" 1 "expecting: ';'\n"

# A picture program that never ends (w is 0 only in the load-time run, so
# the first frame hangs) stops after the step limit as a run-time error
# does: the language's message naming the section, exit 1.
d=$(show_copy endless)
for section in qz0 qz1 qz2 zo3 qz4; do
  printf '%s\n{\n  float i;\n  while (w > 0) i = i + 1;\n};\n\n' "$section"
done >"$d/zo3.plg"
"$d/zo3" 320 240 32 0 >"$work/out" 2>"$work/err" &
show_pid=$!
wait_for_exit "$show_pid" 1200 || fail "endless program: still running after two minutes"
show_pid=
[ "$status" -eq 1 ] || fail "endless program: exit code $status, expected 1 ($(cat "$work/err"))"
tail -n 1 "$work/out" | grep -qxE 'section (qz[0-4]|zo3) ran more than 100000000 steps' ||
  fail "endless program: printed '$(cat "$work/out")'"
grep -qvE '^[0-9]+\.[0-9]{6}$' <(sed '$d' "$work/out") &&
  fail "endless program: unexpected output: $(cat "$work/out")"
echo "endless program: exit 1, '$(tail -n 1 "$work/out")'"

# Left alone, the show ends by itself at order 18; without its program qz4
# it plays on, saying so once.
d=$(show_copy short)
"$short_song" "$d/zo3.it" || fail "cannot write the short song"
sed -i 's/^qz4/xx4/' "$d/zo3.plg"
start=$(date +%s)
"$d/zo3" 320 240 32 0 >"$work/show.out" 2>"$work/show.err" &
show_pid=$!
find_window '^ZO3$' >/dev/null || fail "the show's window did not appear"
wait_for_exit "$show_pid" 1200 || fail "the show did not end by itself within two minutes"
show_pid=
[ "$status" -eq 0 ] || fail "the show ended with exit code $status ($(cat "$work/show.err"))"
lines=$(wc -l <"$work/show.out")
[ "$lines" -ge 1 ] || fail "the logo fade printed no value lines"
grep -qvE '^[0-9]+\.[0-9]{6}$' "$work/show.out" && fail "unexpected output: $(grep -vE '^[0-9]+\.[0-9]{6}$' "$work/show.out" | head -3)"
[ "$(wc -l <"$work/show.err")" -eq 1 ] &&
  grep -qx "/.*/zo3.plg: no line starts with 'qz4': the show plays on without this overlay" "$work/show.err" ||
  fail "the show did not say once that qz4 is missing: '$(cat "$work/show.err")'"
echo "show left alone: ended by itself after $(( $(date +%s) - start )) s with exit 0, $lines fade lines"
