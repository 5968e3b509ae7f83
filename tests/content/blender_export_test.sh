#!/usr/bin/env bash
# content/blender/export.py on the example room, in Blender itself: the clean
# room exports without a warning and goes through the import, a small bake
# and a frame; a spoiled copy has each of its faults named; refused command
# lines leave the files that were there. Skipped where Blender (with the
# numpy its glTF exporter needs) is not installed.
set -u
tool=$1/zo3-tool
sources=$2
here=$(dirname "$0")
command -v blender >/dev/null || { echo "blender is not installed: the export script's test is skipped"; exit 77; }
blender -b --factory-startup --python-expr "import numpy" >/dev/null 2>&1 ||
  { echo "Blender's glTF exporter needs python3-numpy, which is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Runs export.py on $1 with the rest as its arguments; its lines in $work/said.
export_room() {
  local blend=$1
  shift
  blender -b "$blend" --python "$sources/blender/export.py" -- "$@" >"$work/blender.log" 2>&1
  local code=$?
  grep '^export.py: ' "$work/blender.log" >"$work/said"
  return $code
}
expect_said() {
  grep -qF -- "$1" "$work/said" || fail "expected '$1' in: $(cat "$work/said")"
}

blender -b --factory-startup --python "$sources/blender/example_room.py" -- "$work/room.blend" \
  >"$work/make.log" 2>&1 || { echo "FAIL: example_room.py: $(tail -5 "$work/make.log")"; exit 1; }

# The clean room, as .gltf + .bin named after the scene it is made for.
export_room "$work/room.blend" "$work/jeskyne.gltf" || fail "the clean export failed: $(cat "$work/said")"
expect_said "export.py: jeskyne (state 4, 107.52 s to 138.24 s): the cycle is 15.36 s (384 frames); the state opens at frame 0 of it, closes at frame 0"
expect_said "export.py: jeskyne: the baked light repeats every 7.68 s (192 frames)"
expect_said "and its .bin: 8 objects, 1812 triangles, 954 vertices to light, a cycle of 15.36 s at 25 fps, 0 warnings"
[ "$(ls -A "$work" | grep -c export)" -eq 0 ] || fail "the export left its scratch folder: $(ls -A "$work")"
"$tool" import "$work/jeskyne.gltf" "$work/jeskyne.bzp" --camera-time-scale 10 >"$work/import.out" 2>"$work/import.err" ||
  fail "the import refused the export: $(cat "$work/import.err")"
[ ! -s "$work/import.err" ] || fail "the import warned: $(cat "$work/import.err")"
grep -q '^vase 120 192 ' "$work/import.out" || fail "the screwed vase has no faces: $(cat "$work/import.out")"
# The vertices the export counts are those the import keeps (it joins those at one place).
imported=$(awk 'NF == 4 { n += $2 } END { print n }' "$work/import.out")
[ "$imported" = 954 ] || fail "the import kept $imported vertices, the export said 954"
grep -q '^cross .* 12$' "$work/import.out" || fail "the cross does not turn: $(cat "$work/import.out")"
"$tool" bake "$work/jeskyne.gltf" jeskyne "$work/room.dat" --lights 1 --frames 2 --samples 4 --bounces 0 \
  --tolerance 20 --min-edge 500 >"$work/bake.log" 2>&1 || fail "the bake failed: $(tail -3 "$work/bake.log")"
"$tool" render "$work/room.dat" jeskyne 1 --camera-time 20 --scene-time 40 --size 64 48 \
  --png "$work/room.png" 2>"$work/render.err" || fail "the render failed: $(cat "$work/render.err")"

# One file, for another scene's timing: the same room does not fit kyvadla.
export_room "$work/room.blend" "$work/room.glb" --scene kyvadla || fail "the .glb export failed"
[ -s "$work/room.glb" ] && [ ! -e "$work/room.bin" ] || fail "a .glb export is one file: $(ls "$work")"
expect_said "export.py: warning: object \"cross\" does not repeat every 3.84 s"

# The spoiled room: every fault named, and the file written all the same.
blender -b "$work/room.blend" --python "$here/blender_faults.py" --python "$sources/blender/export.py" \
  -- "$work/faulty.glb" --scene sc03 >"$work/blender.log" 2>&1 || fail "the spoiled room's export failed"
grep '^export.py: ' "$work/blender.log" >"$work/said"
expect_said "export.py: warning: at 24 fps a music row (0.12 s) is 2.88 frames and the states begin between frames (30.72 s = frame 737.28"
expect_said "export.py: warning: object \"jars\" is deformed by an armature: the show has no skins"
expect_said "export.py: warning: object \"boulder\" has shape keys: the show cannot morph"
expect_said "export.py: warning: object \"wire\" has no faces after its modifiers"
expect_said "export.py: warning: area light \"Area\" is not exported"
expect_said "export.py: warning: sun light \"Sun\" is not baked"
expect_said "export.py: warning: light \"Bulb\": its name does not end in its light number"
expect_said "export.py: warning: sc03: the state opens 12.800 s into the cycle, between two frames"
expect_said "export.py: warning: camera \"Camera\" has a vertical field of view of 60.0 degrees; the show draws with 75"
expect_said "export.py: warning: material \"GLOW\" emits light but its name names no light"
expect_said "export.py: warning: material \"LIGHT0\" names light 0 but emits nothing: the light bakes black"
expect_said "export.py: warning: sc03 shows 1 light (LIGHT0): light 1 and above are never seen"
expect_said "export.py: warning: the scene has no active camera: the show draws from \"Camera\", the file's first camera"
expect_said "13 warnings"
[ -s "$work/faulty.glb" ] || fail "the spoiled room was not written"

# Two cameras: the show draws from the scene's camera whichever the file
# would list first (the import warns of the other's 60 degrees if it took
# it). The scene's camera rides a rig that does not repeat with the light,
# which matters only for the boulder the rig also carries.
for active in Camera Aside; do
  CAMERAS=$active blender -b "$work/room.blend" --python "$here/blender_cameras.py" \
    --python "$sources/blender/export.py" -- "$work/jeskyne.gltf" >"$work/blender.log" 2>&1 ||
    fail "the export with two cameras failed"
  grep '^export.py: ' "$work/blender.log" >"$work/said"
  expect_said "export.py: the show draws from camera \"$active\": camera 0 of the 2 the file holds"
  expect_said "export.py: warning: object \"boulder\" does not repeat every 7.68 s"
  ! grep -q -e '"rig"' -e 'field of view' "$work/said" || fail "warned of the rig or the other camera: $(cat "$work/said")"
  "$tool" import "$work/jeskyne.gltf" "$work/jeskyne.bzp" --camera-time-scale 10 >"$work/import.out" 2>"$work/import.err" ||
    fail "the import refused the two cameras: $(cat "$work/import.err")"
  [ ! -s "$work/import.err" ] || fail "the import took another camera than \"$active\": $(cat "$work/import.err")"
done
CAMERAS=none blender -b "$work/room.blend" --python "$here/blender_cameras.py" \
  --python "$sources/blender/export.py" -- "$work/nocamera.glb" >"$work/blender.log" 2>&1 ||
  fail "the export without a camera failed"
grep '^export.py: ' "$work/blender.log" >"$work/said"
expect_said "export.py: warning: the scene has no camera: the show needs one to draw from; the import stands one in front of the scene and the content build refuses the file: add a camera"

# A base colour picture goes along into the export's own folder beside the
# .gltf (a maker's picture of the same name there is kept) and the import
# reads it without a word.
mkdir -p "$work/textured"
echo "a maker's picture" >"$work/textured/checker.png"
blender -b --factory-startup --python "$here/blender_texture.py" \
  --python "$sources/blender/export.py" -- "$work/textured/floor.gltf" >"$work/blender.log" 2>&1 ||
  fail "the textured export failed: $(grep '^export.py: ' "$work/blender.log")"
[ -s "$work/textured/floor-textures/checker.png" ] || fail "the picture was not exported: $(ls -R "$work/textured")"
[ "$(cat "$work/textured/checker.png")" = "a maker's picture" ] || fail "the export wrote over a maker's picture"
"$tool" import "$work/textured/floor.gltf" "$work/floor.bzp" >"$work/import.out" 2>"$work/import.err" ||
  fail "the import refused the textured floor: $(cat "$work/import.err")"
[ ! -s "$work/import.err" ] || fail "the import warned of the textured floor: $(cat "$work/import.err")"

# Refusals: a message, the exit code, and the file that was there kept.
echo "a maker's file" >"$work/kept.glb"
refused() {
  local code=$1 message=$2
  shift 2
  export_room "$work/room.blend" "$@"
  local got=$?
  [ "$got" -eq "$code" ] || fail "$*: exit code $got, expected $code"
  expect_said "$message"
}
refused 2 "export.py: give the file to write, OUT.glb or OUT.gltf"
refused 2 "export.py: $work/room.obj: the file to write must end in .glb or .gltf" "$work/room.obj"
refused 2 "export.py: --scene needs one of mriz, kyvadla, sc02, sc03, jeskyne, not 'cave'" "$work/kept.glb" --scene cave
refused 2 "export.py: unknown argument '--fast'" "$work/kept.glb" --fast
refused 1 "export.py: $work/none/room.glb: the folder $work/none does not exist" "$work/none/room.glb"
[ "$(cat "$work/kept.glb")" = "a maker's file" ] || fail "a refused export changed the file that was there"

[ "$status" -eq 0 ] && echo "the example room exports, imports, bakes and renders; every fault is named"
exit "$status"
