"""What the example scenes share when they build a room with Blender's API.

Imported by content/blender/example_room.py and bench/rooms/quiet_room.py,
which put this folder on sys.path (Blender's --python does not).
"""

import math
import sys

import bmesh
import bpy
from mathutils import Vector


def blend_argument(script):
    """The .blend file to write, the one argument after "--"."""
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(args) != 1 or not args[0].endswith(".blend"):
        print("%s: give the .blend file to write after --" % script, file=sys.stderr)
        sys.exit(2)
    return args[0]


def empty_scene(fps, first, last):
    """Blender's factory settings without their objects, in metres, at fps
    frames a second over frames first to last."""
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = fps
    scene.render.fps_base = 1.0
    scene.frame_start, scene.frame_end = first, last
    scene.unit_settings.system = "METRIC"
    return scene


def material(name, colour, emission=None, strength=0.0):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (*colour, 1.0)
    bsdf.inputs["Roughness"].default_value = 0.8
    if emission is not None:
        bsdf.inputs["Emission"].default_value = (*emission, 1.0)
        bsdf.inputs["Emission Strength"].default_value = strength
    return m


def mesh_object(name, build, mat):
    """An object of a new mesh that build(bm) makes, in material mat."""
    mesh = bpy.data.meshes.new(name)
    bm = bmesh.new()
    build(bm)
    bm.to_mesh(mesh)
    bm.free()
    mesh.materials.append(mat)
    o = bpy.data.objects.new(name, mesh)
    bpy.context.scene.collection.objects.link(o)
    return o


def box(bm, centre, size, inward=False):
    geometry = bmesh.ops.create_cube(bm, size=1.0)
    verts = geometry["verts"]
    for v in verts:
        v.co = Vector((centre[0] + v.co.x * size[0], centre[1] + v.co.y * size[1],
                       centre[2] + v.co.z * size[2]))
    if inward:
        bmesh.ops.reverse_faces(bm, faces=list({f for v in verts for f in v.link_faces}))
    return verts


def keyframe_linear(o):
    for curve in o.animation_data.action.fcurves:
        for key in curve.keyframe_points:
            key.interpolation = "LINEAR"


def camera_along(scene, eye_at, target, steps, first, last):
    """The scene's 75-degree camera, keyed at steps + 1 even moments from
    frame first to last: at eye_at(u) (u from 0 to 1) looking at target,
    each rotation on the same side as the one before it."""
    data = bpy.data.cameras.new("Camera")
    data.sensor_fit = "VERTICAL"
    data.angle = math.radians(75)
    camera = bpy.data.objects.new("Camera", data)
    scene.collection.objects.link(camera)
    scene.camera = camera
    camera.rotation_mode = "QUATERNION"
    previous = None
    for k in range(steps + 1):
        u = k / steps
        eye = eye_at(u)
        q = (target - eye).to_track_quat("-Z", "Y")
        if previous is not None and previous.dot(q) < 0:
            q.negate()
        previous = q
        frame = first + (last - first) * u
        camera.location = eye
        camera.rotation_quaternion = q
        camera.keyframe_insert("location", frame=frame)
        camera.keyframe_insert("rotation_quaternion", frame=frame)
    return camera
