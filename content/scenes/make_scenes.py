#!/usr/bin/env python3
"""Writes the show's five scenes as glTF 2.0 files (a .gltf and its .bin each).

    python3 content/scenes/make_scenes.py [OUTDIR]

The scenes are built here from simple solids, so a maker can read and change
them; the same script gives the same bytes. Units are metres, y is up. Lights
are emitting faces whose material is named after the light they belong to
("LIGHT0" ... "LIGHT3"); their emissive factor is the light's colour.

Times are designed for the show's time mapping: an object's animation runs in
show seconds (imported at 20 track units a second) and the camera's in show
seconds too (imported at the state's camera rate: 2 for mriz, 5 for kyvadla,
10 for the others). The importer gives every track of a scene one cycle, the
longest animation, and loops it on its own length only when everything ends
where it started; so every animation of a scene lasts the whole cycle and
closes. Tracks wrap, so each cycle divides the time at which its state
begins (kyvadla's and jeskyne's start halfway through theirs), and every state
opens on a composed view.

The baked light runs through its frames once per camera cycle in scene time
(20 units a second): cycle x rate / 20 show seconds. Whatever moves repeats
within that time, so the light always matches the objects:

    scene     state  begins at  cycle    light repeats  motion
    mriz      0        0.00 s   30.72 s  (scene time 0: nothing moves)
    kyvadla   1       30.72 s   61.44 s  15.36 s        pendulums, 6 to 14 swings
    sc02      2       61.44 s   30.72 s  15.36 s        half a turn of a cross
    sc03      3       76.80 s   76.80 s  38.40 s        rings, 1, 1 and 2 turns
    jeskyne   4      107.52 s   71.68 s  (nothing moves)
"""

import base64
import json
import math
import os
import struct
import sys


# ------------------------------------------------------------------ vectors

def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    length = math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])
    return (a[0] / length, a[1] / length, a[2] / length) if length > 0 else (0.0, 1.0, 0.0)


def quat_axis(axis, angle):
    axis = norm(axis)
    s = math.sin(angle / 2)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(angle / 2))


def quat_from_basis(x, y, z):
    """The rotation whose matrix has columns x, y, z."""
    m00, m01, m02 = x[0], y[0], z[0]
    m10, m11, m12 = x[1], y[1], z[1]
    m20, m21, m22 = x[2], y[2], z[2]
    trace = m00 + m11 + m22
    if trace > 0:
        s = math.sqrt(trace + 1.0) * 2
        return ((m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s)
    if m00 > m11 and m00 > m22:
        s = math.sqrt(1.0 + m00 - m11 - m22) * 2
        return (0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s)
    if m11 > m22:
        s = math.sqrt(1.0 + m11 - m00 - m22) * 2
        return ((m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s)
    s = math.sqrt(1.0 + m22 - m00 - m11) * 2
    return ((m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s)


def look_at(eye, target):
    """A glTF camera's rotation: it looks along its -z with +y up."""
    back = norm(sub(eye, target))
    right = norm(cross((0.0, 1.0, 0.0), back))
    up = cross(back, right)
    return quat_from_basis(right, up, back)


def continuous(quats):
    """Flips quaternions into one hemisphere, so linear keys take the short way."""
    out = []
    for q in quats:
        if out and sum(a * b for a, b in zip(out[-1], q)) < 0:
            q = tuple(-c for c in q)
        out.append(q)
    return out


# ------------------------------------------------------------------- meshes

class Mesh:
    """Triangles of one material, flat or smooth, with their normals."""

    def __init__(self):
        self.positions = []
        self.normals = []
        self.indices = []
        self.smooth_vertices = set()

    def vertex(self, p, n):
        self.positions.append(p)
        self.normals.append(n)
        return len(self.positions) - 1

    def triangle(self, a, b, c):
        n = norm(cross(sub(b, a), sub(c, a)))
        i = self.vertex(a, n)
        j = self.vertex(b, n)
        k = self.vertex(c, n)
        self.indices += [i, j, k]

    def quad(self, a, b, c, d, steps=1):
        """A quad a b c d (counter-clockwise from its front), cut into steps x steps cells."""
        n = norm(cross(sub(b, a), sub(d, a)))
        grid = []
        for j in range(steps + 1):
            v = j / steps
            left = add(mul(a, 1 - v), mul(d, v))
            right = add(mul(b, 1 - v), mul(c, v))
            grid.append([self.vertex(add(mul(left, 1 - u / steps), mul(right, u / steps)), n)
                         for u in range(steps + 1)])
        for j in range(steps):
            for i in range(steps):
                p, q, r, s = grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i]
                self.indices += [p, q, r, p, r, s]

    def box(self, centre, size, steps=1, inward=False, floor=True):
        """A box; inward, its faces look in (a room). Without its floor, for a
        room whose floor is a mesh of its own: two faces in one plane that look
        the same way cannot be ordered by the depth test and flicker."""
        cx, cy, cz = centre
        hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
        c = [(cx - hx, cy - hy, cz - hz), (cx + hx, cy - hy, cz - hz), (cx + hx, cy + hy, cz - hz),
             (cx - hx, cy + hy, cz - hz), (cx - hx, cy - hy, cz + hz), (cx + hx, cy - hy, cz + hz),
             (cx + hx, cy + hy, cz + hz), (cx - hx, cy + hy, cz + hz)]
        sides = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (3, 7, 6, 2), (0, 4, 7, 3), (1, 2, 6, 5)]
        if not floor:
            sides.remove((0, 1, 5, 4))
        for s in sides:
            if inward:
                s = s[::-1]
            self.quad(c[s[0]], c[s[1]], c[s[2]], c[s[3]], steps)

    def beam(self, a, b, width, depth=None):
        """A square bar from point a to point b."""
        depth = width if depth is None else depth
        axis = norm(sub(b, a))
        side = norm(cross(axis, (0.0, 0.0, 1.0) if abs(axis[2]) < 0.9 else (1.0, 0.0, 0.0)))
        other = cross(side, axis)
        hw, hd = width / 2, depth / 2
        corners = []
        for p in (a, b):
            corners.append([add(add(p, mul(side, sx * hw)), mul(other, sy * hd))
                            for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1))])
        lo, hi = corners
        for k in range(4):
            l = (k + 1) % 4
            self.quad(hi[k], hi[l], lo[l], lo[k])
        self.quad(lo[0], lo[1], lo[2], lo[3])
        self.quad(hi[3], hi[2], hi[1], hi[0])

    def lathe(self, profile, segments, centre=(0.0, 0.0, 0.0), inward=False):
        """Turns a profile of (radius, height) points about the y axis: one
        shared vertex per ring point, smooth normals. A ring of radius 0
        closes the surface in one point."""
        rings = []
        for r, y in profile:
            if r == 0:
                rings.append([self.smooth((centre[0], centre[1] + y, centre[2]))] * segments)
                continue
            rings.append([self.smooth((centre[0] + r * math.cos(2 * math.pi * s / segments), centre[1] + y,
                                       centre[2] + r * math.sin(2 * math.pi * s / segments)))
                          for s in range(segments)])
        for j in range(len(rings) - 1):
            for s in range(segments):
                t = (s + 1) % segments
                a, b, c, d = rings[j][s], rings[j][t], rings[j + 1][t], rings[j + 1][s]
                first = (a, b, c) if inward else (a, c, b)
                second = (a, c, d) if inward else (a, d, c)
                for tri in (first, second):
                    if len(set(tri)) == 3:
                        self.indices += list(tri)

    def smooth(self, p):
        """A vertex whose normal is the mean of the faces around it."""
        self.smooth_vertices.add(len(self.positions))
        return self.vertex(p, (0.0, 0.0, 0.0))

    def finish(self):
        """Gives the smooth vertices their normals."""
        if not self.smooth_vertices:
            return
        sums = {i: (0.0, 0.0, 0.0) for i in self.smooth_vertices}
        for f in range(0, len(self.indices), 3):
            i, j, k = self.indices[f:f + 3]
            n = cross(sub(self.positions[j], self.positions[i]), sub(self.positions[k], self.positions[i]))
            for v in (i, j, k):
                if v in sums:
                    sums[v] = add(sums[v], n)
        for v, n in sums.items():
            self.normals[v] = norm(n)
        self.smooth_vertices = set()

    def sphere(self, centre, radius, segments=16, rings=8):
        profile = [(radius * math.sin(math.pi * j / rings), -radius * math.cos(math.pi * j / rings))
                   for j in range(rings + 1)]
        self.lathe(profile, segments, centre)

    def cylinder(self, centre, radius, height, segments=16):
        profile = [(0.0, 0.0), (radius, 0.0), (radius, height), (0.0, height)]
        self.lathe(profile, segments, centre)

    def triangles(self):
        return len(self.indices) // 3


# -------------------------------------------------------------------- scenes

class Scene:
    def __init__(self, name):
        self.name = name
        self.materials = []  # (name, colour, emission)
        self.nodes = []      # dicts
        self.meshes = []     # (mesh name, [(Mesh, material index)])
        self.animations = []  # (node, path, times, values)
        self.roots = []

    def material(self, name, colour, emission=(0.0, 0.0, 0.0)):
        for i, m in enumerate(self.materials):
            if m[0] == name:
                return i
        self.materials.append((name, colour, emission))
        return len(self.materials) - 1

    def node(self, name, parts=None, parent=None, translation=None, rotation=None):
        node = {"name": name}
        if parts:
            self.meshes.append((name, parts))
            node["mesh"] = len(self.meshes) - 1
        if translation is not None:
            node["translation"] = [round(v, 6) for v in translation]
        if rotation is not None:
            node["rotation"] = [round(v, 7) for v in rotation]
        self.nodes.append(node)
        index = len(self.nodes) - 1
        if parent is None:
            self.roots.append(index)
        else:
            self.nodes[parent].setdefault("children", []).append(index)
        return index

    def camera(self, path, seconds, keys):
        """A camera following eye and target functions of time over `seconds`."""
        node = self.node("Camera")
        self.nodes[node]["camera"] = 0
        times = [seconds * k / keys for k in range(keys + 1)]
        eyes = [path(t)[0] for t in times]
        rotations = continuous([look_at(*path(t)) for t in times])
        self.animations.append((node, "translation", times, eyes))
        self.animations.append((node, "rotation", times, rotations))

    def animate(self, node, path, times, values):
        if path == "rotation":
            values = continuous(values)
        self.animations.append((node, path, times, values))

    def triangles(self):
        return sum(m.triangles() for _, parts in self.meshes for m, _ in parts)

    def write(self, directory):
        blob = bytearray()
        views, accessors = [], []

        def put(data, target=None):
            while len(blob) % 4:
                blob.append(0)
            view = {"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)}
            if target is not None:
                view["target"] = target
            blob.extend(data)
            views.append(view)
            return len(views) - 1

        def floats(rows, kind, bounds=False, target=None):
            width = len(rows[0])
            data = struct.pack("<%df" % (len(rows) * width), *[c for r in rows for c in r])
            accessor = {"bufferView": put(data, target), "componentType": 5126,
                        "count": len(rows), "type": kind}
            if bounds:
                packed = [struct.unpack("<%df" % width, struct.pack("<%df" % width, *r)) for r in rows]
                accessor["min"] = [min(r[i] for r in packed) for i in range(width)]
                accessor["max"] = [max(r[i] for r in packed) for i in range(width)]
            accessors.append(accessor)
            return len(accessors) - 1

        def indices(values):
            data = struct.pack("<%dI" % len(values), *values)
            accessors.append({"bufferView": put(data, 34963), "componentType": 5125,
                              "count": len(values), "type": "SCALAR"})
            return len(accessors) - 1

        meshes = []
        for name, parts in self.meshes:
            primitives = []
            for mesh, material in parts:
                mesh.finish()
                primitives.append({
                    "attributes": {"POSITION": floats(mesh.positions, "VEC3", True, 34962),
                                   "NORMAL": floats(mesh.normals, "VEC3", False, 34962)},
                    "indices": indices(mesh.indices),
                    "material": material})
            meshes.append({"name": name, "primitives": primitives})

        animations = []
        if self.animations:
            channels, samplers = [], []
            for node, path, times, values in self.animations:
                inp = floats([(t,) for t in times], "SCALAR", True)
                out = floats(values, "VEC4" if path == "rotation" else "VEC3")
                samplers.append({"input": inp, "output": out, "interpolation": "LINEAR"})
                channels.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": path}})
            animations.append({"name": "show", "channels": channels, "samplers": samplers})

        materials = []
        for name, colour, emission in self.materials:
            material = {"name": name,
                        "pbrMetallicRoughness": {"baseColorFactor": list(colour) + [1.0],
                                                 "metallicFactor": 0.0, "roughnessFactor": 1.0}}
            if any(emission):
                material["emissiveFactor"] = list(emission)
            materials.append(material)

        document = {
            "asset": {"version": "2.0", "generator": "ZO3 content/scenes/make_scenes.py"},
            "scene": 0,
            "scenes": [{"name": self.name, "nodes": self.roots}],
            "nodes": self.nodes,
            "meshes": meshes,
            "materials": materials,
            "cameras": [{"name": "Camera", "type": "perspective",
                         "perspective": {"yfov": math.radians(75), "aspectRatio": 4 / 3,
                                         "znear": 0.05, "zfar": 200.0}}],
            "accessors": accessors,
            "bufferViews": views,
            "buffers": [{"uri": self.name + ".bin", "byteLength": len(blob)}],
        }
        if animations:
            document["animations"] = animations
        with open(os.path.join(directory, self.name + ".bin"), "wb") as f:
            f.write(bytes(blob))
        with open(os.path.join(directory, self.name + ".gltf"), "w", encoding="utf-8") as f:
            json.dump(document, f, indent=1, sort_keys=True)
            f.write("\n")


def orbit(centre, radius, height, seconds, turns=1.0, start=0.0, bob=0.0, target_height=0.0):
    """Eye and target of a camera circling `centre`."""
    def path(t):
        a = start + 2 * math.pi * turns * t / seconds
        eye = (centre[0] + radius * math.cos(a), height + bob * math.sin(2 * a),
               centre[2] + radius * math.sin(a))
        return eye, (centre[0], target_height, centre[2])
    return path


# The lamp colours: warm, cool, amber, rose.
LAMP_COLOURS = [(6.0, 5.2, 4.0), (3.8, 4.6, 6.0), (6.0, 4.2, 1.8), (5.6, 3.6, 4.4)]


def mriz():
    """State 0: a hall with a lattice screen and four lamps, one per light;
    the lamps stand on both sides of the screen, so each throws its own pool
    and its own shadow of the lattice."""
    s = Scene("mriz")
    floor = s.material("FLOOR", (0.55, 0.52, 0.48))
    wall = s.material("WALL", (0.62, 0.6, 0.58))
    iron = s.material("LATTICE", (0.35, 0.33, 0.3))
    stone = s.material("STONE", (0.5, 0.47, 0.42))

    room = Mesh()
    room.quad((-10, 0, -10), (-10, 0, 10), (10, 0, 10), (10, 0, -10), 40)
    walls = Mesh()
    walls.box((0, 3.5, 0), (20, 7, 20), 24, inward=True, floor=False)
    s.node("room", [(room, floor), (walls, wall)])

    # The lattice: diagonal slats crossing in a frame, 8 m wide, 4 m high,
    # nailed on in two layers as a real one is: the slats of one direction in
    # front, the others behind, a centimetre apart. Slats that ran through each
    # other would have corners and midpoints inside their neighbours, where no
    # light reaches, and whole slats would bake black.
    lattice = Mesh()
    width, height, base = 8.0, 4.0, 0.4
    post, rail = 0.2, 0.16
    lattice.beam((-width / 2, base, 0), (width / 2, base, 0), rail)
    lattice.beam((-width / 2, base + height, 0), (width / 2, base + height, 0), rail)
    lattice.beam((-width / 2, 0, 0), (-width / 2, base + height, 0), post)
    lattice.beam((width / 2, 0, 0), (width / 2, base + height, 0), post)
    # Each slat ends on the frame's inner faces.
    left, right = -width / 2 + post / 2, width / 2 - post / 2
    bottom, top = base + rail / 2, base + height - rail / 2
    pitch = 0.8
    k = -width
    while k <= width:
        for direction, depth, z in ((1, 0.05, 0.03), (-1, 0.09, -0.05)):
            a = (k, base, z)
            b = (k + direction * height, base + height, z)
            t0, t1 = (bottom - base) / height, (top - base) / height
            for limit in (left, right):
                t = (limit - a[0]) / (b[0] - a[0])
                if (b[0] - a[0] > 0) == (limit == left):
                    t0 = max(t0, t)
                else:
                    t1 = min(t1, t)
            if t1 - t0 > 0.02:
                p = add(a, mul(sub(b, a), t0))
                q = add(a, mul(sub(b, a), t1))
                lattice.beam(p, q, 0.07, depth)
        k += pitch
    s.node("lattice", [(lattice, iron)])

    # Four lamps on posts: two before the screen, two behind it.
    lamps = [(-5.5, 1.4, 3.0), (5.0, 2.6, 2.2), (-3.0, 3.2, -3.5), (4.5, 1.2, -3.0)]
    for light, (x, y, z) in enumerate(lamps):
        post = Mesh()
        # The post stands on its base, not through it: two discs in one
        # plane that face the same way would flicker.
        post.cylinder((x, 0.08, z), 0.06, y - 0.28, 8)
        post.cylinder((x, 0, z), 0.3, 0.08, 16)
        bulb = Mesh()
        bulb.sphere((x, y, z), 0.22, 16, 8)
        lamp = s.material("LIGHT%d" % light, (1.0, 1.0, 1.0), LAMP_COLOURS[light])
        s.node("lamp%d" % light, [(post, stone), (bulb, lamp)])

    # Plinths that catch the pools.
    plinths = Mesh()
    for i, (x, z) in enumerate([(-6.5, -6), (6.5, -6), (-7, 5.5), (7, 6), (0, -8)]):
        plinths.box((x, 0.4 + 0.2 * (i % 2), z), (1.2, 0.8 + 0.4 * (i % 2), 1.2), 4)
    s.node("plinths", [(plinths, stone)])

    # The camera faces the screen, swings to one side and the other and
    # rises over it between.
    seconds = 30.72

    def path(t):
        u = t / seconds
        a = 0.9 * math.sin(2 * math.pi * u)
        eye = (9.0 * math.sin(a), 1.6 + 2.2 * (0.5 - 0.5 * math.cos(2 * math.pi * u)), 8.5 * math.cos(a))
        return eye, (0.0, 2.2, 0.0)
    s.camera(path, seconds, 64)
    return s


def kyvadla():
    """State 1: a pendulum wave, nine pendulums of falling lengths on a
    gallows, under a lamp that throws their swinging shadows on the floor.
    Each one's length is a real pendulum's for its period."""
    s = Scene("kyvadla")
    floor = s.material("FLOOR", (0.6, 0.58, 0.55))
    wood = s.material("WOOD", (0.45, 0.3, 0.18))
    metal = s.material("METAL", (0.7, 0.7, 0.72))
    wall = s.material("WALL", (0.55, 0.56, 0.6))
    # A small bright lamp, so that the bobs throw shadows with edges.
    lamp = s.material("LIGHT0", (1.0, 1.0, 1.0), (112.0, 102.4, 86.4))

    room = Mesh()
    # Fine, so that the swinging shadows have vertices to fall on.
    room.quad((-9, 0, -9), (-9, 0, 9), (9, 0, 9), (9, 0, -9), 72)
    walls = Mesh()
    walls.box((0, 4, 0), (18, 8, 18), 20, inward=True, floor=False)
    gallows = Mesh()
    gallows.beam((-4.5, 0, 0), (-4.5, 3.2, 0), 0.25)
    gallows.beam((4.5, 0, 0), (4.5, 3.2, 0), 0.25)
    gallows.beam((-4.8, 3.2, 0), (4.8, 3.2, 0), 0.3)
    lights = Mesh()
    lights.quad((-0.3, 6.5, -0.3), (0.3, 6.5, -0.3), (0.3, 6.5, 0.3), (-0.3, 6.5, 0.3), 2)
    s.node("room", [(room, floor), (walls, wall), (gallows, wood), (lights, lamp)])

    # Pendulum i swings 6 + i times in 15.36 s, the time the light takes to
    # repeat, so the wave comes back to its start with the light; they swing
    # on through the camera's whole cycle.
    seconds = 15.36
    cycle = 61.44
    steps = 1536
    times = [cycle * k / steps for k in range(steps + 1)]
    for i in range(9):
        x = -4.0 + i
        swings = 6 + i
        # A real pendulum's length for that period: g T^2 / (4 pi^2).
        period = seconds / swings
        length = 9.81 * period * period / (4 * math.pi * math.pi)
        arm = Mesh()
        arm.cylinder((0, -length, 0), 0.015, length, 6)
        bob = Mesh()
        bob.sphere((0, -length, 0), 0.16, 16, 8)
        node = s.node("pendulum%d" % i, [(arm, metal), (bob, metal)], translation=(x, 3.05, 0))
        s.animate(node, "rotation", times,
                  [quat_axis((0, 0, 1), math.radians(24) * math.cos(2 * math.pi * swings * t / seconds))
                   for t in times])

    # The state sees the second half of the cycle (show time 30.72 s to
    # 61.44 s), half a turn from 70 degrees; the cycle is twice the state's
    # length so that the light repeats with the pendulums.
    s.camera(orbit((0, 0, 0), 6.0, 2.0, cycle, turns=1.0, start=math.radians(70 - 180), bob=0.5,
                   target_height=1.6), cycle, 128)
    return s


def sc02():
    """State 2: a colonnade, two rows of columns under a beamed roof, lit
    through a tall window at its end; a stone turns slowly on a plinth."""
    s = Scene("sc02")
    floor = s.material("FLOOR", (0.58, 0.55, 0.5))
    stone = s.material("STONE", (0.66, 0.63, 0.58))
    roof = s.material("ROOF", (0.4, 0.36, 0.32))
    window = s.material("LIGHT0", (1.0, 1.0, 1.0), (6.5, 6.8, 7.2))

    hall = Mesh()
    hall.quad((-5, 0, -20), (-5, 0, 20), (5, 0, 20), (5, 0, -20), 48)
    walls = Mesh()
    walls.box((0, 3.5, 0), (10, 7, 40), 24, inward=True, floor=False)
    beams = Mesh()
    for z in range(-18, 20, 3):
        beams.beam((-5, 6.4, z), (5, 6.4, z), 0.3)
    light = Mesh()
    light.quad((1.5, 1.0, 19.9), (-1.5, 1.0, 19.9), (-1.5, 6.0, 19.9), (1.5, 6.0, 19.9), 2)
    s.node("hall", [(hall, floor), (walls, stone), (beams, roof), (light, window)])

    columns = Mesh()
    for side in (-3.0, 3.0):
        for z in range(-16, 17, 4):
            columns.cylinder((side, 0, z), 0.55, 0.3, 16)
            profile = [(0.36 + 0.04 * math.cos(math.pi * j / 10), 0.3 + 5.6 * j / 10) for j in range(11)]
            columns.lathe(profile, 20, (side, 0, z))
            columns.box((side, 6.0, z), (1.0, 0.2, 1.0))
    s.node("columns", [(columns, stone)])

    plinth = Mesh()
    plinth.box((0, 0.5, 10), (1.2, 1.0, 1.2), 4)
    s.node("plinth", [(plinth, stone)])
    # A cross of three blocks, the arms against the middle one's sides: two
    # boxes through each other would share the middle of their tops.
    sculpture = Mesh()
    sculpture.box((0, 0.6, 0), (0.9, 1.2, 0.3), 4)
    for arm in (-0.3, 0.3):
        sculpture.box((0, 0.6, arm), (0.3, 1.2, 0.3), 4)
    turning = s.node("sculpture", [(sculpture, stone)], translation=(0, 1.0, 10))
    # Half a turn each time the light repeats (15.36 s): the cross looks the
    # same again, so the light never jumps; a whole turn in the cycle.
    cycle = 30.72
    times = [cycle * k / 32 for k in range(33)]
    s.animate(turning, "rotation", times,
              [quat_axis((0, 1, 0), 2 * math.pi * k / 32) for k in range(33)])

    # The state (15.36 s) walks down the hall; the cycle's second half walks
    # back, so the path closes.
    seconds = 15.36

    def path(t):
        u = t / seconds if t <= seconds else 2 - t / seconds
        z = -15.0 + 22.0 * u
        eye = (1.2 * math.sin(2 * math.pi * u), 1.7, z)
        return eye, (0.0, 2.0, z + 8.0)
    s.camera(path, cycle, 96)
    return s


def sc03():
    """State 3: an armillary machine, rings turning on three axes about a
    glowing core in a round room; their shadows sweep the walls."""
    s = Scene("sc03")
    floor = s.material("FLOOR", (0.5, 0.48, 0.46))
    wall = s.material("WALL", (0.6, 0.58, 0.56))
    brass = s.material("BRASS", (0.72, 0.58, 0.3))
    core = s.material("LIGHT0", (1.0, 1.0, 1.0), (8.0, 7.0, 5.0))

    room = Mesh()
    # Fine enough that the rings' shadows have vertices to fall on.
    floor_rings = [(10.0 * k / 10, 0.0) for k in range(11)]
    wall_rings = [(10.0, 6.0 * k / 8) for k in range(1, 9)]
    dome = [(10.0 - 2.0 * k / 3, 6.0 + 2.0 * k / 3) for k in range(1, 4)] + [(4.0, 8.4), (2.0, 8.48), (0.0, 8.5)]
    room.lathe(floor_rings + wall_rings + dome, 96, inward=True)
    s.node("room", [(room, wall)])
    base = Mesh()
    base.cylinder((0, 0, 0), 1.4, 0.6, 32)
    base.cylinder((0, 0.6, 0), 0.15, 1.6, 12)
    s.node("base", [(base, floor)])
    glow = Mesh()
    glow.sphere((0, 0, 0), 0.35, 20, 10)
    centre = s.node("core", [(glow, core)], translation=(0, 3.0, 0))

    # The rings turn 1, 1 and 2 times in 38.4 s, the time the light takes to
    # repeat, through the whole cycle of 76.8 s.
    seconds = 38.4
    cycle = 76.8
    steps = 192
    times = [cycle * k / steps for k in range(steps + 1)]
    parent = centre
    for i, (radius, axis, turns) in enumerate([(2.4, (0, 1, 0), 1), (2.0, (1, 0, 0), 1), (1.6, (0, 0, 1), 2)]):
        ring = Mesh()
        profile = []
        for j in range(13):
            a = 2 * math.pi * j / 12
            profile.append((radius + 0.08 * math.cos(a), 0.08 * math.sin(a)))
        ring.lathe(profile, 96)
        # Each ring stands in the plane of the one outside it, turned about its own axis.
        tilt = quat_axis((1, 0, 0), math.pi / 2) if i > 0 else (0.0, 0.0, 0.0, 1.0)
        node = s.node("ring%d" % i, [(ring, brass)], parent=parent, rotation=tilt)
        s.animate(node, "rotation", times,
                  [quat_mul(tilt, quat_axis(axis, 2 * math.pi * turns * t / seconds)) for t in times])
        parent = node

    # The cycle lasts the state's start time (two turns), so the state opens
    # on its first view and the light repeats with the rings (38.4 s).
    s.camera(orbit((0, 0, 0), 7.0, 3.4, cycle, turns=2.0, start=math.radians(200), bob=0.8,
                   target_height=2.8), cycle, 192)
    return s


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def noise(x, y, z):
    """A smooth, fixed bumpiness from a few sines: the same everywhere it runs."""
    return (math.sin(1.7 * x + 0.3 * z) * math.cos(1.3 * y + 0.7 * x) +
            0.5 * math.sin(3.1 * z - 1.1 * y) * math.cos(2.3 * x + 0.4 * z) +
            0.25 * math.sin(5.3 * y + 2.9 * x - 1.7 * z))


def jeskyne():
    """State 4: a cave, a winding chamber of rough rock seen from inside,
    with stalactites over a still pool, lit by one lantern."""
    s = Scene("jeskyne")
    rock = s.material("ROCK", (0.5, 0.45, 0.38))
    wet = s.material("POOL", (0.2, 0.22, 0.25))
    lantern = s.material("LIGHT0", (1.0, 1.0, 1.0), (7.5, 5.8, 3.6))

    cave = Mesh()
    length, segments, rings = 30.0, 40, 72
    grid = []
    for j in range(rings + 1):
        z = -length / 2 + length * j / rings
        bend = 2.5 * math.sin(z * 0.2)
        row = []
        for i in range(segments):
            a = 2 * math.pi * i / segments
            r = 4.0 + 0.9 * noise(math.cos(a) * 2, math.sin(a) * 2, z * 0.35)
            row.append(cave.smooth((bend + r * math.cos(a) * 1.3, max(2.6 + r * math.sin(a), 0.0), z)))
        grid.append(row)
    for j in range(rings):
        for i in range(segments):
            k = (i + 1) % segments
            a, b, c, d = grid[j][i], grid[j][k], grid[j + 1][k], grid[j + 1][i]
            cave.indices += [a, c, b, a, d, c]
    pool = Mesh()
    pool.quad((-3, 0.05, -4), (-3, 0.05, 4), (3, 0.05, 4), (3, 0.05, -4), 12)
    s.node("cave", [(cave, rock), (pool, wet)])

    stalactites = Mesh()
    for n in range(28):
        z = -12 + 24 * ((n * 17) % 28) / 28
        bend = 2.5 * math.sin(z * 0.2)
        x = bend + 3.2 * math.sin(n * 2.4)
        top = 6.4 + 0.5 * noise(x, 0, z)
        tall = 0.6 + 1.4 * ((n * 7) % 5) / 4
        profile = [(0.0, -tall), (0.12, -tall * 0.6), (0.3, -tall * 0.2), (0.45, 0.2)]
        stalactites.lathe(profile, 10, (x, top, z))
    s.node("stalactites", [(stalactites, rock)])

    light = Mesh()
    light.sphere((0, 0, 0), 0.18, 16, 8)
    s.node("lantern", [(light, lantern)], translation=(2.0, 2.2, 3.0))

    # The state (from 107.52 s, one and a half cycles) sees the cycle's second
    # half walk into the cave; the first half walks back out, so the path
    # closes.
    seconds = 35.84

    def path(t):
        u = t / seconds - 1 if t >= seconds else 1 - t / seconds
        z = 10.0 - 20.0 * u
        bend = 2.5 * math.sin(z * 0.2)
        eye = (bend - 0.8, 1.8 + 0.3 * math.sin(2 * math.pi * u), z)
        ahead = z - 5.0
        return eye, (2.5 * math.sin(ahead * 0.2), 1.6, ahead)
    s.camera(path, 2 * seconds, 144)
    return s


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(directory, exist_ok=True)
    for make in (mriz, kyvadla, sc02, sc03, jeskyne):
        scene = make()
        scene.write(directory)
        print("%s: %d triangles, %d objects" % (scene.name, scene.triangles(), len(scene.nodes)))


if __name__ == "__main__":
    main()
