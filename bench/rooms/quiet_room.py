"""Builds the quiet-light test room in Blender, as a maker would model it.

    blender -b --factory-startup --python bench/rooms/quiet_room.py -- OUT.blend
    blender -b OUT.blend --python content/blender/export.py -- bench/rooms/quiet_room.gltf

A room of bevelled plaster walls with large plain faces, a row of columns
repeated by an Array modifier, a plinth rounded by a Subdivision Surface
modifier, a vase turned by a Screw modifier, a ring orbiting the plinth on
a turning empty, one lamp whose material LIGHT0 glows under the ceiling and
a point light ("Lamp0", in the same light) with a "radius" custom property
in millimetres, which the baker reads from the node's extras. The camera
circles the room over 8 s at 25 fps.

The light benchmarks (bench/quiet_light.py) bake its export at the
defaults and at many samples and compare the renders.
"""

import math
import sys

import bmesh
import bpy
from mathutils import Vector

FPS = 25
FIRST, LAST = 1, 201  # 200 frames: 8 s


def arguments():
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(args) != 1 or not args[0].endswith(".blend"):
        print("quiet_room.py: give the .blend file to write after --", file=sys.stderr)
        sys.exit(2)
    return args[0]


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


def linear(o):
    for curve in o.animation_data.action.fcurves:
        for key in curve.keyframe_points:
            key.interpolation = "LINEAR"


def build(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1.0
    scene.frame_start, scene.frame_end = FIRST, LAST
    scene.unit_settings.system = "METRIC"

    plaster = material("PLASTER", (0.72, 0.7, 0.66))
    stone = material("STONE", (0.6, 0.56, 0.5))
    brick = material("BRICK", (0.62, 0.38, 0.3))
    glaze = material("GLAZE", (0.35, 0.5, 0.45))
    brass = material("BRASS", (0.7, 0.55, 0.25))
    lamp = material("LIGHT0", (1.0, 1.0, 1.0), (1.0, 0.9, 0.75), 25.0)

    # The room: 7 x 5 m, 3 m high, seen from inside, its edges bevelled; the
    # walls are left as the few large faces a maker would leave them.
    room = mesh_object("room", lambda bm: box(bm, (0, 0, 1.5), (7, 5, 3), inward=True), plaster)
    bevel = room.modifiers.new("Bevel", "BEVEL")
    bevel.width, bevel.segments = 0.08, 2

    # Columns along the back wall: one, four by an Array modifier.
    def column(bm):
        bmesh.ops.create_cone(bm, cap_ends=True, segments=12, radius1=0.16, radius2=0.16,
                              depth=3.0)
        for v in bm.verts:
            v.co += Vector((-2.55, 1.9, 1.5))
    columns = mesh_object("columns", column, brick)
    array = columns.modifiers.new("Array", "ARRAY")
    array.count = 4
    array.use_relative_offset = False
    array.use_constant_offset = True
    array.constant_offset_displace = (1.7, 0, 0)

    # The plinth: a box rounded by a Subdivision Surface modifier.
    plinth = mesh_object("plinth", lambda bm: box(bm, (0, -0.3, 0.4), (1.0, 1.0, 0.8)), stone)
    plinth.modifiers.new("Subdivision", "SUBSURF").levels = 2

    # A vase on the plinth: a profile of edges turned by a Screw modifier.
    def profile(bm):
        points = [(0.0, 0.0), (0.14, 0.0), (0.2, 0.12), (0.14, 0.34), (0.08, 0.44), (0.11, 0.5)]
        verts = [bm.verts.new((x, 0.0, z)) for x, z in points]
        for a, b in zip(verts, verts[1:]):
            bm.edges.new((a, b))
    vase = mesh_object("vase", profile, glaze)
    vase.location = (0.0, -0.3, 0.78)
    screw = vase.modifiers.new("Screw", "SCREW")
    screw.steps = screw.render_steps = 20
    screw.use_merge_vertices = True
    screw.use_normal_flip = True  # the profile runs upwards: faces out

    # A ring orbiting the plinth: a torus on an empty that turns once in 8 s.
    pivot = bpy.data.objects.new("orbit", None)
    scene.collection.objects.link(pivot)
    pivot.location = (0.0, -0.3, 1.5)

    def torus(bm):
        ring_segments, tube_segments = 24, 8
        big, small = 0.3, 0.05
        rows = []
        for i in range(ring_segments):
            a = 2 * math.pi * i / ring_segments
            row = []
            for j in range(tube_segments):
                b = 2 * math.pi * j / tube_segments
                r = big + small * math.cos(b)
                row.append(bm.verts.new((r * math.cos(a), small * math.sin(b), r * math.sin(a))))
            rows.append(row)
        for i in range(ring_segments):
            for j in range(tube_segments):
                a, b = rows[i], rows[(i + 1) % ring_segments]
                k = (j + 1) % tube_segments
                bm.faces.new((a[k], b[k], b[j], a[j]))
    ring = mesh_object("ring", torus, brass)
    ring.parent = pivot
    ring.location = (1.1, 0.0, 0.0)
    pivot.rotation_euler = (0, 0, 0)
    pivot.keyframe_insert("rotation_euler", index=2, frame=FIRST)
    pivot.rotation_euler = (0, 0, 2 * math.pi)
    pivot.keyframe_insert("rotation_euler", index=2, frame=LAST)
    linear(pivot)

    # The glowing lamp under the ceiling, off to one side.
    def bulb(bm):
        bmesh.ops.create_uvsphere(bm, u_segments=12, v_segments=6, radius=0.15)
        for v in bm.verts:
            v.co += Vector((-1.6, -1.0, 2.5))
    mesh_object("lamp", bulb, lamp)

    # A point light in the same light, its size a custom property (mm).
    data = bpy.data.lights.new("Lamp0", "POINT")
    data.energy = 0.06
    data.color = (1.0, 0.92, 0.8)
    data.shadow_soft_size = 0.06
    point = bpy.data.objects.new("Lamp0", data)
    point["radius"] = 60.0
    scene.collection.objects.link(point)
    point.location = (1.8, 0.6, 2.2)

    # The camera circles the room at eye height, looking at the plinth.
    data = bpy.data.cameras.new("Camera")
    data.sensor_fit = "VERTICAL"
    data.angle = math.radians(75)
    camera = bpy.data.objects.new("Camera", data)
    scene.collection.objects.link(camera)
    scene.camera = camera
    camera.rotation_mode = "QUATERNION"
    steps = 8
    previous = None
    for k in range(steps + 1):
        u = k / steps
        a = 2 * math.pi * u
        eye = Vector((2.6 * math.cos(a), -0.3 + 1.7 * math.sin(a), 1.7))
        q = (Vector((0, -0.3, 0.6)) - eye).to_track_quat("-Z", "Y")
        if previous is not None and previous.dot(q) < 0:
            q.negate()
        previous = q
        frame = FIRST + (LAST - FIRST) * u
        camera.location = eye
        camera.rotation_quaternion = q
        camera.keyframe_insert("location", frame=frame)
        camera.keyframe_insert("rotation_quaternion", frame=frame)

    bpy.ops.wm.save_as_mainfile(filepath=path)
    print("quiet_room.py: saved %s" % path)


build(arguments())
