#!/usr/bin/env bash
# The committed glTF scenes are what their generator makes: running it again
# gives the same bytes.
set -u
python=$1
sources=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$sources/scenes/make_scenes.py" "$work" >/dev/null || { echo "FAIL: the generator failed"; exit 1; }
status=0
for scene in mriz kyvadla sc02 sc03 jeskyne; do
  for ext in gltf bin; do
    if ! cmp -s "$work/$scene.$ext" "$sources/scenes/$scene.$ext"; then
      echo "FAIL: content/scenes/$scene.$ext differs from what make_scenes.py makes"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "the five scenes regenerate to the same bytes"
exit "$status"
