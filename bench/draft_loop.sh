#!/bin/sh
# The makers' draft loop, timed: a Blender room of about 24000 triangles in
# the cave's place, in a scratch copy of content/, edited, exported, built
# with --draft --only jeskyne and picked up by play --watch on a private
# Xvfb display. Prints the seconds of each step and of the whole loop, from
# the export saved to the player's line.
#
#     bench/draft_loop.sh BUILD/bin content/
#
# Needs blender, Xvfb and xdpyinfo; exits 77 without them.
set -eu
bin=$(cd "$1" && pwd)
sources=$(cd "$2" && pwd)
for tool in blender Xvfb xdpyinfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "draft_loop: no $tool, nothing timed"; exit 77; }
done

# A private display, $work and the clean-up, as the real-window tests have them.
. "$(dirname "$0")/../tests/xvfb.sh"
now() { date +%s.%N; }
since() { echo "$(now) $1" | awk '{printf "%.2f", $1 - $2}'; }

# The example room, more finely divided, its objects named as the cave's map
# wants them; the cross's turn is the edit.
cp -r "$sources" "$work/content"
sed -e 's/cuts=7/cuts=40/' -e 's/levels = 2/levels = 4/' \
    -e 's/screw.steps = screw.render_steps = 24/screw.steps = screw.render_steps = 64/' \
    -e 's/mesh_object("room", room/mesh_object("cave", room/' \
    -e 's/mesh_object("jars", jar/mesh_object("stalactites", jar/' \
    -e 's/mesh_object("lamp", bulb/mesh_object("lantern", bulb/' \
    "$sources/blender/example_room.py" >"$work/content/blender/fine_room.py"
cat >"$work/edit.py" <<'EOF'
import bpy
bpy.data.objects["plinth"].location.x += 0.3
bpy.ops.wm.save_mainfile()
EOF
cd "$work"
blender -b --factory-startup --python content/blender/fine_room.py -- "$work/room.blend" >blender.log 2>&1
export_scene() {
  blender -b room.blend --python content/blender/export.py -- content/scenes/jeskyne.gltf \
    >export.log 2>&1 || { cat export.log; exit 1; }
}
export_scene
grep '^export.py: wrote' export.log

# The content as it stands, the new cave drafted once.
mkdir out
"$bin/zo3-tool" content content out --draft >content.log 2>&1 || { cat content.log; exit 1; }

"$bin/zo3-tool" play --dir out --from 14 --size 512 384 --watch >play.out 2>play.log &
show_pid=$!
sleep 3

# The edit, saved in Blender; the loop's clock starts when the export is saved.
blender -b room.blend --python edit.py >/dev/null 2>&1
start=$(now)
export_scene
exported=$(now)
"$bin/zo3-tool" content content out --draft --only jeskyne >draft.log 2>&1 || { cat draft.log; exit 1; }
built=$(now)
for _ in $(seq 300); do grep -q 'loaded again: .*jeskyne' play.log && break; sleep 0.05; done
grep 'loaded again: .*jeskyne' play.log || { echo "draft_loop: the player never reloaded"; cat play.log; exit 1; }
shown=$(now)
echo "export            $(echo "$exported $start" | awk '{printf "%.2f", $1 - $2}') s"
echo "content --draft   $(echo "$built $exported" | awk '{printf "%.2f", $1 - $2}') s"
echo "play --watch      $(echo "$shown $built" | awk '{printf "%.2f", $1 - $2}') s"
echo "export to screen  $(since "$start") s"
grep 'baked jeskyne' draft.log
