"""Builds a small room in Blender, as a maker would model it, and saves it.

    blender -b --factory-startup --python content/blender/example_room.py -- OUT.blend

The room is made for the cave's place (jeskyne, state 4 from 107.52 s): a
box of plaster walls with a bevelled plinth and a cross turning on it, a
shelf of jars repeated by an Array modifier, a subdivided stone, a vase
turned by a Screw modifier from a line of edges (no faces until the
modifier is applied), one lamp whose material LIGHT0 emits, and a camera of
75 degrees that circles the room. It runs at 25 fps over frames 1 to 385:
a cycle of 15.36 s, seven of which make 107.52 s, so the state opens on the
first frame; the cross turns once in 7.68 s, the time the baked light takes
to repeat (the cycle x 10 / 20), so its shadow always matches it.

Export it with content/blender/export.py; content/README.md ("Making a
scene in Blender") follows it from there to the screen.
"""

import math
import os
import sys

import bmesh
import bpy
from mathutils import Vector

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modelling import (blend_argument, box, camera_along, empty_scene, keyframe_linear,  # noqa: E402
                       material, mesh_object)

FPS = 25
FIRST, LAST = 1, 385  # 384 frames: 15.36 s


def build(path):
    scene = empty_scene(FPS, FIRST, LAST)

    plaster = material("PLASTER", (0.7, 0.68, 0.64))
    stone = material("STONE", (0.55, 0.52, 0.48))
    wood = material("WOOD", (0.45, 0.3, 0.18))
    glaze = material("GLAZE", (0.35, 0.45, 0.6))
    lamp = material("LIGHT0", (1.0, 1.0, 1.0), (1.0, 0.85, 0.6), 30.0)

    # The room: 8 x 6 m, 3 m high, seen from inside; each wall cut into a
    # grid so that the light has vertices to fall on.
    def room(bm):
        box(bm, (0, 0, 1.5), (8, 6, 3), inward=True)
        bmesh.ops.subdivide_edges(bm, edges=bm.edges[:], cuts=7, use_grid_fill=True)
    mesh_object("room", room, plaster)

    # A plinth with bevelled edges and a cross turning on it.
    plinth = mesh_object("plinth", lambda bm: box(bm, (0, 0, 0.45), (0.8, 0.8, 0.9)), stone)
    bevel = plinth.modifiers.new("Bevel", "BEVEL")
    bevel.width, bevel.segments = 0.05, 3

    # The second bar is a little lower than the first and stands on the
    # plinth inside it: two faces in one plane would flicker in the show.
    def cross(bm):
        box(bm, (0, 0, 0.5), (0.7, 0.18, 1.0))
        box(bm, (0, 0, 0.49), (0.18, 0.7, 0.96))
    turning = mesh_object("cross", cross, wood)
    turning.location = (0, 0, 0.9)
    turning.modifiers.new("Bevel", "BEVEL").width = 0.03
    # Once round in 7.68 s, twice in the cycle: the pose repeats with the light.
    turning.rotation_euler = (0, 0, 0)
    turning.keyframe_insert("rotation_euler", index=2, frame=FIRST)
    turning.rotation_euler = (0, 0, 4 * math.pi)
    turning.keyframe_insert("rotation_euler", index=2, frame=LAST)
    keyframe_linear(turning)

    # A shelf of jars along the back wall: one jar, five by an Array modifier.
    shelf = mesh_object("shelf", lambda bm: box(bm, (0, 2.75, 1.2), (5.0, 0.4, 0.06)), wood)
    shelf.modifiers.new("Bevel", "BEVEL").width = 0.01

    def jar(bm):
        bmesh.ops.create_cone(bm, cap_ends=True, segments=12, radius1=0.18, radius2=0.12,
                              depth=0.4)
        for v in bm.verts:
            v.co += Vector((-2.0, 2.75, 1.43))
    jars = mesh_object("jars", jar, glaze)
    array = jars.modifiers.new("Array", "ARRAY")
    array.count = 5
    array.use_relative_offset = False
    array.use_constant_offset = True
    array.constant_offset_displace = (1.0, 0, 0)

    # A rough stone rounded by a Subdivision Surface.
    boulder = mesh_object("boulder", lambda bm: box(bm, (2.6, -1.6, 0.35), (0.9, 0.7, 0.7)),
                          stone)
    boulder.modifiers.new("Subdivision", "SUBSURF").levels = 2

    # A vase: a profile of edges turned by a Screw modifier into faces. It
    # has no bottom: one would lie in the floor's plane.
    def profile(bm):
        points = [(0.22, 0.0), (0.28, 0.15), (0.2, 0.45), (0.12, 0.6), (0.16, 0.7)]
        verts = [bm.verts.new((x, 0.0, z)) for x, z in points]
        for a, b in zip(verts, verts[1:]):
            bm.edges.new((a, b))
    vase = mesh_object("vase", profile, glaze)
    vase.location = (-2.8, -1.8, 0.0)
    screw = vase.modifiers.new("Screw", "SCREW")
    screw.steps = screw.render_steps = 24
    screw.use_merge_vertices = True

    # The lamp under the ceiling.
    def bulb(bm):
        bmesh.ops.create_uvsphere(bm, u_segments=12, v_segments=6, radius=0.15)
        for v in bm.verts:
            v.co += Vector((0.5, -0.4, 2.6))
    mesh_object("lamp", bulb, lamp)

    # The camera circles the room at eye height, looking at the cross, and
    # comes back where it started at the end of the cycle.
    def eye(u):
        a = 2 * math.pi * u
        return Vector((2.6 * math.cos(a), 1.8 * math.sin(a), 1.6 + 0.2 * math.sin(2 * a)))
    camera_along(scene, eye, Vector((0, 0, 1.1)), 16, FIRST, LAST)

    bpy.ops.wm.save_as_mainfile(filepath=path)
    print("example_room.py: saved %s" % path)


build(blend_argument("example_room.py"))
