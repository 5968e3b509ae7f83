#!/usr/bin/env bash
# The scenes content.toml marks `generated = true` are what their generator
# makes: running it again gives the same bytes. Scenes from anywhere else
# (an artist's Blender export) are checked by the content tests alone.
set -u
python=$1
sources=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# NAME SOURCE for each generated scene.
generated=$("$python" - "$sources/content.toml" <<'PY'
import sys, tomllib
with open(sys.argv[1], "rb") as f:
    manifest = tomllib.load(f)
for name, scene in manifest.get("scenes", {}).items():
    if scene.get("generated") is True:
        print(name, scene["source"])
PY
) || { echo "FAIL: $sources/content.toml cannot be read"; exit 1; }
if [ -z "$generated" ]; then
  echo "no scene is generated: nothing to regenerate"
  exit 0
fi
"$python" "$sources/scenes/make_scenes.py" "$work" >/dev/null || { echo "FAIL: the generator failed"; exit 1; }
status=0
count=0
while read -r scene source; do
  count=$((count + 1))
  if [ "$source" != "scenes/$scene.gltf" ]; then
    echo "FAIL: [scenes.$scene] is generated, but make_scenes.py writes scenes/$scene.gltf, not $source"
    status=1
    continue
  fi
  for ext in gltf bin; do
    if ! cmp -s "$work/$scene.$ext" "$sources/scenes/$scene.$ext"; then
      echo "FAIL: content/scenes/$scene.$ext differs from what make_scenes.py makes"
      status=1
    fi
  done
done <<< "$generated"
[ "$status" -eq 0 ] && echo "the $count generated scenes regenerate to the same bytes"
exit "$status"
