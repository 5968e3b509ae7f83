# Changes the example room's cameras: run by blender_export_test.sh before
# content/blender/export.py. CAMERAS in the environment says how:
#   Camera, Aside  a second camera "Aside" of 60 degrees (the room's own has
#                  75) looking at the shelf; the one named is the scene's
#                  camera and gets 75 degrees, the other 60. The scene's
#                  camera rides an empty "rig" that turns once in the cycle,
#                  which also carries the boulder.
#   none           no camera at all
import math
import os
import bpy
from mathutils import Vector

scene = bpy.context.scene
how = os.environ["CAMERAS"]
room_camera = bpy.data.objects["Camera"]
if how == "none":
    bpy.data.objects.remove(room_camera)
else:
    data = bpy.data.cameras.new("Aside")
    data.sensor_fit = "VERTICAL"
    aside = bpy.data.objects.new("Aside", data)
    scene.collection.objects.link(aside)
    aside.location = (0, -2.5, 1.6)
    aside.rotation_mode = "QUATERNION"
    aside.rotation_quaternion = (Vector((0, 2.75, 1.2)) - aside.location).to_track_quat("-Z", "Y")
    active = bpy.data.objects[how]
    other = aside if active is room_camera else room_camera
    active.data.angle = math.radians(75)
    other.data.angle = math.radians(60)
    scene.camera = active
    rig = bpy.data.objects.new("rig", None)
    scene.collection.objects.link(rig)
    rig.keyframe_insert("rotation_euler", index=2, frame=scene.frame_start)
    rig.rotation_euler = (0, 0, 2 * math.pi)
    rig.keyframe_insert("rotation_euler", index=2, frame=scene.frame_end)
    for o in (active, bpy.data.objects["boulder"]):
        o.parent = rig
