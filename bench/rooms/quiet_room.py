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
import os
import sys

import bmesh
import bpy
from mathutils import Vector

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "content", "blender"))
from modelling import (blend_argument, box, camera_along, empty_scene, keyframe_linear,  # noqa: E402
                       material, mesh_object)

FPS = 25
FIRST, LAST = 1, 201  # 200 frames: 8 s


def build(path):
    scene = empty_scene(FPS, FIRST, LAST)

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
    keyframe_linear(pivot)

    # The glowing lamp under the ceiling, off to one side.
    def bulb(bm):
        bmesh.ops.create_uvsphere(bm, u_segments=12, v_segments=6, radius=0.15)
        for v in bm.verts:
            v.co += Vector((-1.6, -1.0, 2.5))
    mesh_object("lamp", bulb, lamp)

    # A point light in the same light, its size a custom property (mm).
    data = bpy.data.lights.new("Lamp0", "POINT")
    data.energy = 41.0
    data.color = (1.0, 0.92, 0.8)
    data.shadow_soft_size = 0.06
    point = bpy.data.objects.new("Lamp0", data)
    point["radius"] = 60.0
    scene.collection.objects.link(point)
    point.location = (1.8, 0.6, 2.2)

    # The camera circles the room at eye height, looking at the plinth.
    def eye(u):
        a = 2 * math.pi * u
        return Vector((2.6 * math.cos(a), -0.3 + 1.7 * math.sin(a), 1.7))
    camera_along(scene, eye, Vector((0, -0.3, 0.6)), 8, FIRST, LAST)

    bpy.ops.wm.save_as_mainfile(filepath=path)
    print("quiet_room.py: saved %s" % path)


build(blend_argument("quiet_room.py"))
