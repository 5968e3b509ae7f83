# Makes the Blender fixture of the import tests, as an artist would: a
# turntable that turns half a turn over two seconds (it does not come back),
# an arm parented to it that bobs on its own keys, a slider moving beside
# them and a camera; Blender's default Bezier keys at 24 frames a second.
# Exports it with Blender's own glTF exporter and writes Blender's own
# evaluation of every mesh vertex in the world at every frame, in glTF axes
# (x, z, -y) and metres, one vertex a line.
#
#   blender -b --factory-startup --python make_scene.py
import json
import math
import os

import bpy

here = os.path.dirname(os.path.abspath(__file__))
scene = bpy.context.scene
for o in list(bpy.data.objects):
    bpy.data.objects.remove(o, do_unlink=True)
scene.render.fps = 24
scene.frame_start = 0
scene.frame_end = 48


def cube(name, size, location):
    bpy.ops.mesh.primitive_cube_add(size=size, location=location)
    o = bpy.context.active_object
    o.name = name
    o.data.name = name
    return o


turntable = cube("Turntable", 1.0, (0, 0, 0))
turntable.rotation_euler = (0, 0, 0)
turntable.keyframe_insert("rotation_euler", frame=0)
turntable.rotation_euler = (0, 0, math.pi)
turntable.keyframe_insert("rotation_euler", frame=48)

arm = cube("Arm", 0.4, (0, 0, 0))
arm.parent = turntable
arm.location = (2.0, 0.0, 0.5)
arm.keyframe_insert("location", frame=0)
arm.location = (2.0, 0.0, 1.2)
arm.keyframe_insert("location", frame=12)
arm.location = (2.5, 0.3, 0.6)
arm.keyframe_insert("location", frame=30)
arm.location = (2.0, 0.0, 0.5)
arm.keyframe_insert("location", frame=48)
arm.rotation_euler = (0, 0, 0)
arm.keyframe_insert("rotation_euler", frame=0)
arm.rotation_euler = (0.6, 0, 1.2)
arm.keyframe_insert("rotation_euler", frame=30)

slider = cube("Slider", 0.6, (-3, 0, 0))
slider.keyframe_insert("location", frame=0)
slider.location = (-3, 2, 0.5)
slider.keyframe_insert("location", frame=20)
slider.location = (-2, 1, 0)
slider.keyframe_insert("location", frame=44)

bpy.ops.object.camera_add(location=(0, -9, 3), rotation=(math.radians(75), 0, 0))
bpy.context.active_object.name = "Camera"
scene.camera = bpy.context.active_object

bpy.ops.export_scene.gltf(filepath=os.path.join(here, "turntable.gltf"),
                          export_format="GLTF_SEPARATE", export_animations=True,
                          export_cameras=True)

lines = ["# frame time object x y z: every mesh vertex in the world, glTF axes, metres"]
for frame in range(scene.frame_start, scene.frame_end + 1):
    scene.frame_set(frame)
    for o in scene.objects:
        if o.type != "MESH":
            continue
        for v in o.data.vertices:
            p = o.matrix_world @ v.co
            lines.append("%d %.9g %s %.9g %.9g %.9g" % (frame, frame / scene.render.fps, o.name,
                                                        p.x, p.z, -p.y))
with open(os.path.join(here, "turntable_blender.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")
