"""Exports the open Blender scene as glTF 2.0 the way the show needs it.

    blender -b SCENE.blend --python content/blender/export.py -- OUT.glb [--scene NAME]
    blender -b SCENE.blend --python content/blender/export.py -- OUT.gltf [--scene NAME]

OUT.glb is one file; OUT.gltf comes with OUT.bin beside it (the content
build's own scenes are NAME.gltf + NAME.bin). The export applies modifiers
(as the viewport shows them), takes cameras and point and spot lights along,
keeps +Y up and runs the animation over the scene's frame range: the range's
first frame is time 0 and its last frame ends the cycle every track of the
scene shares. Objects hidden from renders are left out. The scene's camera
(the one Blender renders from) becomes the file's first camera, the one the
show draws from. The .blend file is not changed.

NAME (mriz, kyvadla, sc02, sc03 or jeskyne; by default OUT's own name when it
is one of them) is the scene the export is for: it adds the checks of that
state's timing (where its state opens in the cycle, whether what moves
repeats with the baked light, its light count).

Lines starting "export.py: warning:" name what the show cannot use or will
show differently; the last line says what was written. Exit code 0 when the
file is written (warnings or not), 1 when it could not be, 2 for a command
line it does not understand. An existing OUT is replaced only once the new
file is complete.
"""

import json
import math
import os
import re
import shutil
import struct
import sys
import tempfile
import urllib.parse

import bpy

PREFIX = "export.py: "

# The show's vertical field of view, degrees.
SHOW_FIELD_OF_VIEW = 75.0
# A music row lasts 0.12 s; every state begins on a row.
ROW_SECONDS = 0.12
# At most this many lit vertices in a scene set: the light image's width.
LIT_VERTEX_LIMIT = 65500

# The five scenes: state, when it begins and how long it lasts (show
# seconds), the camera rate (camera track units a show second; objects run
# at 20) and how many lights the show drives in it.
SCENES = {
    "mriz": (0, 0.00, 30.72, 2, 4),
    "kyvadla": (1, 30.72, 30.72, 5, 1),
    "sc02": (2, 61.44, 15.36, 10, 1),
    "sc03": (3, 76.80, 30.72, 10, 1),
    "jeskyne": (4, 107.52, 30.72, 10, 1),
}
SCENE_RATE = 20
STATE_STARTS = sorted({start for _, start, _, _, _ in SCENES.values()} | {138.24})

USAGE = "usage: blender -b SCENE.blend --python export.py -- OUT.glb|OUT.gltf [--scene NAME]"


class Refusal(Exception):
    """Something that stops the export: one line, and the exit code."""

    def __init__(self, message, code=1):
        super().__init__(message)
        self.code = code


warnings = []


def warn(text):
    warnings.append(text)
    print(PREFIX + "warning: " + text, file=sys.stderr, flush=True)


def note(text):
    print(PREFIX + text, file=sys.stderr, flush=True)


def parse_arguments(argv):
    args = argv[argv.index("--") + 1:] if "--" in argv else []
    out, scene = None, None
    i = 0
    while i < len(args):
        a = args[i]
        if a == "--scene":
            if i + 1 >= len(args):
                raise Refusal("--scene is missing its value", 2)
            scene = args[i + 1]
            if scene not in SCENES:
                raise Refusal("--scene needs one of " + ", ".join(SCENES) + ", not '%s'" % scene, 2)
            i += 2
        elif a.startswith("--") or out is not None:
            raise Refusal("unknown argument '%s'" % a, 2)
        else:
            out = a
            i += 1
    if out is None:
        raise Refusal("give the file to write, OUT.glb or OUT.gltf", 2)
    extension = os.path.splitext(out)[1].lower()
    if extension not in (".glb", ".gltf"):
        raise Refusal("%s: the file to write must end in .glb or .gltf" % out, 2)
    if scene is None:
        stem = os.path.splitext(os.path.basename(out))[0]
        scene = stem if stem in SCENES else None
    return out, extension, scene


def frames_per_second(scene):
    return scene.render.fps / scene.render.fps_base


def whole(x, tolerance=1e-6):
    return abs(x - round(x)) <= tolerance * max(1.0, abs(x))


# ------------------------------------------------------------ before export

def exported_objects(scene):
    return [o for o in scene.objects if not o.hide_render]


def check_units(scene):
    if abs(scene.unit_settings.scale_length - 1.0) > 1e-9:
        warn("the scene's Unit Scale is %g; the export writes Blender units as metres, so the show "
             "sees the scene %g times the size shown" % (scene.unit_settings.scale_length,
                                                        1 / scene.unit_settings.scale_length))


def check_frame_rate(scene):
    fps = frames_per_second(scene)
    if abs(scene.render.fps_base - 1.0) > 1e-9:
        warn("the frame rate is %g / %g; the glTF export times frames by %d a second and ignores "
             "the base: set Frame Rate to 25, 50 or 100 fps" % (scene.render.fps,
                                                               scene.render.fps_base,
                                                               scene.render.fps))
    missed = [t for t in STATE_STARTS if not whole(t * fps)]
    if missed or not whole(ROW_SECONDS * fps):
        warn("at %g fps a music row (0.12 s) is %.2f frames and the states begin between frames "
             "(%s): cycles cannot fit the state times; 25, 50 or 100 fps put every row and state "
             "on a frame" % (fps, ROW_SECONDS * fps,
                             ", ".join("%.2f s = frame %.2f" % (t, t * fps) for t in missed[:2])))


GEOMETRY = ("MESH", "CURVE", "SURFACE", "META", "FONT")


def check_objects(scene, depsgraph):
    for o in exported_objects(scene):
        if o.type in GEOMETRY:
            if any(m.type == "ARMATURE" and m.show_viewport for m in o.modifiers):
                warn("object \"%s\" is deformed by an armature: the show has no skins; it is "
                     "exported in its rest pose (animate whole objects instead)" % o.name)
            keys = getattr(o.data, "shape_keys", None)
            if keys is not None and len(keys.key_blocks) > 1:
                warn("object \"%s\" has shape keys: the show cannot morph; it is exported as its "
                     "current mix stands, and shape key animation is lost" % o.name)
            evaluated = o.evaluated_get(depsgraph)
            try:
                mesh = evaluated.to_mesh()
            except RuntimeError:
                mesh = None
            if mesh is not None:
                faces = len(mesh.polygons)
                evaluated.to_mesh_clear()
                if faces == 0:
                    warn("object \"%s\" has no faces after its modifiers: the show draws faces "
                         "only, so nothing of it is seen" % o.name)
        elif o.type == "LIGHT":
            kind = o.data.type
            if kind == "AREA":
                warn("area light \"%s\" is not exported (glTF has none): make the lamp a mesh "
                     "with a material named LIGHT0 (or the light's number) that emits" % o.name)
            elif kind == "SUN":
                warn("sun light \"%s\" is not baked: the bake takes point and spot lights and "
                     "emitting faces" % o.name)
            elif not re.search(r"[0-9]{1,3}$", o.name):
                warn("light \"%s\": its name does not end in its light number (\"%s0\" for light "
                     "0); the bake numbers such lights after the numbered ones" % (o.name, o.name))


def phase(t, cycle):
    """Where show time t falls in the cycle, seconds from its start (float error kept off the end)."""
    turns = math.floor(t / cycle + 1e-9)
    return max(t - turns * cycle, 0.0)


def check_timing(scene, name, cycle, fps):
    """The checks of one state's timing, on the shifted frame range."""
    state, start, length, camera_rate, lights = SCENES[name]
    if cycle <= 0:
        note("%s: nothing moves (a one-frame range); the camera stands still" % name)
        return
    opens = phase(start, cycle)
    note("%s (state %d, %.2f s to %.2f s): the cycle is %.2f s (%d frames); the state opens at "
         "frame %s of it, closes at frame %s" % (
             name, state, start, start + length, cycle, round(cycle * fps),
             "%g" % round(opens * fps, 3),
             "%g" % round(phase(start + length, cycle) * fps, 3)))
    if not whole(opens * fps):
        warn("%s: the state opens %.3f s into the cycle, between two frames: choose a cycle "
             "that %.2f s holds a whole number of times (or of half cycles)" % (name, opens, start))
    if state == 0:
        moving = [o.name for o in moving_shown_objects(scene)]
        if moving:
            warn("%s is drawn at scene time 0: only the camera moves; the animation of %s is "
                 "not seen" % (name, ", ".join('"%s"' % m for m in moving)))
        return
    # The light frames run once through every camera cycle in scene time.
    repeat = cycle * camera_rate / SCENE_RATE
    note("%s: the baked light repeats every %.2f s (%g frames): what moves must repeat with it"
         % (name, repeat, repeat * fps))
    check_repeats(scene, repeat, cycle, fps)


def pose_difference(a, b):
    """Metres the origin moved and the largest change of an axis (radians)."""
    moved = (a.translation - b.translation).length
    turned = 0.0
    for i in range(3):
        u = a.col[i].xyz
        v = b.col[i].xyz
        if u.length > 1e-12 and v.length > 1e-12:
            turned = max(turned, u.angle(v, 0.0))
    return moved, turned


def animated(o):
    return o.animation_data is not None and o.animation_data.action is not None


def moving_shown_objects(scene):
    """What the show draws or bakes light from (objects with faces, point and
    spot lights) that its own animation or a parent's moves. An empty that
    only carries the camera is none of them: its motion is the camera's."""
    shown = []
    for o in exported_objects(scene):
        drawn = o.type in GEOMETRY or (o.type == "LIGHT" and o.data.type in ("POINT", "SPOT"))
        carrier = o
        while drawn and carrier is not None and not animated(carrier):
            carrier = carrier.parent
        if drawn and carrier is not None:
            shown.append(o)
    return shown


def check_repeats(scene, repeat, cycle, fps):
    moving = moving_shown_objects(scene)
    if not moving or repeat >= cycle - 1e-9:
        return
    samples = 16
    worst = {}
    for k in range(samples + 1):
        t = (cycle - repeat) * k / samples
        poses = []
        for at in (t, t + repeat):
            frame = scene.frame_start + at * fps
            scene.frame_set(int(math.floor(frame)), subframe=frame - math.floor(frame))
            poses.append({o.name: o.matrix_world.copy() for o in moving})
        for o in moving:
            moved, turned = pose_difference(poses[0][o.name], poses[1][o.name])
            if moved > 0.001 or turned > math.radians(0.1):
                worst.setdefault(o.name, (t, moved, turned))
    scene.frame_set(scene.frame_start)
    for name, (t, moved, turned) in worst.items():
        warn("object \"%s\" does not repeat every %.2f s: at %.2f s and %.2f s it stands %.0f mm "
             "and %.1f degrees apart, so its baked shadows and light will not match it" % (
                 name, repeat, t, t + repeat, moved * 1000, math.degrees(turned)))


def shift_to_frame_range(scene):
    """Makes the frame range the exported cycle: its first frame is time 0.

    The exporter times a frame f as f / fps over the actions' own ranges;
    moving the keys by the range's start and giving every action the range
    makes glTF time 0 the first frame and the cycle end - start frames.
    Only this session's copy changes; the .blend file is not written."""
    start, end = scene.frame_start, scene.frame_end
    if start != 0:
        for action in bpy.data.actions:
            for curve in action.fcurves:
                for key in curve.keyframe_points:
                    key.co.x -= start
                    key.handle_left.x -= start
                    key.handle_right.x -= start
                curve.update()
        for o in scene.objects:
            data = o.animation_data
            if data is not None:
                for track in data.nla_tracks:
                    if len(track.strips) > 0:
                        warn("object \"%s\" has NLA strips: only its active action is exported"
                             % o.name)
                        break
    scene.frame_start = 0
    scene.frame_end = end - start
    for action in bpy.data.actions:
        action.use_frame_range = True
        action.frame_start = 0
        action.frame_end = max(end - start, 0)
        action.use_cyclic = False


# ------------------------------------------------------------- the export

def export(path, extension):
    try:
        import numpy  # noqa: F401 -- Blender's glTF exporter needs it; Debian's blender does not pull it in
    except ImportError:
        raise Refusal("Blender's glTF exporter needs numpy, which is not installed "
                      "(apt-get install python3-numpy)")
    try:
        run_exporter(path, extension)
    except RuntimeError as error:
        # The exporter's failure comes as a traceback; its last line says what went wrong.
        lines = [line for line in str(error).splitlines() if line.strip()]
        raise Refusal("Blender's glTF export failed: " + (lines[-1] if lines else "no reason given"))


def texture_folder(path):
    """The folder, beside a .gltf, that its pictures are written into."""
    return os.path.splitext(os.path.basename(path))[0] + "-textures"


def run_exporter(path, extension):
    bpy.ops.export_scene.gltf(
        filepath=path,
        export_format="GLB" if extension == ".glb" else "GLTF_SEPARATE",
        export_apply=True,
        export_cameras=True,
        export_lights=True,
        export_yup=True,
        export_animations=True,
        export_frame_range=True,
        export_force_sampling=True,
        export_nla_strips=False,
        export_current_frame=False,
        export_skins=False,
        export_morph=False,
        export_materials="EXPORT",
        # Base colour pictures go along, with the UV maps that place them:
        # the bake takes each lit vertex's colour from them. A .gltf's
        # pictures are written into a folder of the export's own beside it.
        export_image_format="AUTO",
        export_texcoords=True,
        export_texture_dir=texture_folder(path),
        export_extras=True,  # custom properties, such as a lamp's radius, as extras
        use_renderable=True,
        use_selection=False,
        use_visible=False,
        check_existing=False,
    )


def read_gltf(path, extension):
    """The document and its binary buffer (the .glb's own chunk or the .bin)."""
    with open(path, "rb") as f:
        data = f.read()
    if extension == ".glb":
        length = struct.unpack_from("<I", data, 12)[0]
        document = json.loads(data[20:20 + length].decode("utf-8"))
        rest = data[20 + length:]
        binary = rest[8:8 + struct.unpack_from("<I", rest, 0)[0]] if len(rest) >= 8 else b""
        return document, binary
    document = json.loads(data.decode("utf-8"))
    binary = b""
    buffers = document.get("buffers", [])
    if buffers and "uri" in buffers[0]:
        with open(os.path.join(os.path.dirname(path), buffers[0]["uri"]), "rb") as f:
            binary = f.read()
    return document, binary


def write_document(path, extension, document):
    """Writes the document back over the file, its binary part as it was."""
    text = json.dumps(document, separators=(",", ":")).encode("utf-8")
    if extension == ".glb":
        with open(path, "rb") as f:
            data = f.read()
        length = struct.unpack_from("<I", data, 12)[0]
        rest = data[20 + length:]
        text += b" " * (-len(text) % 4)
        data = (struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + len(rest)) +
                struct.pack("<II", len(text), 0x4E4F534A) + text + rest)
    else:
        data = text
    with open(path, "wb") as f:
        f.write(data)


def put_camera_first(document, name):
    """Orders the scene's nodes so that the camera node named name is the
    first camera met going through the tree, parents before children: the
    camera the show draws from. True when something moved."""
    nodes = document.get("nodes", [])
    target = next((i for i, n in enumerate(nodes) if "camera" in n and n.get("name") == name),
                  None)
    if target is None:
        return False
    parent = {c: i for i, n in enumerate(nodes) for c in n.get("children", [])}
    path = [target]
    while path[-1] in parent:
        path.append(parent[path[-1]])
    scene = document.get("scenes", [{}])[document.get("scene", 0)]
    moved = False
    lists = [scene.get("nodes", [])] + [nodes[p].get("children", []) for p in reversed(path[1:])]
    for children, node in zip(lists, reversed(path)):
        if node in children and children[0] != node:
            children.remove(node)
            children.insert(0, node)
            moved = True
    return moved


def tree_order(document):
    """The default scene's node numbers, each parent before its children and
    these in their order: the order the import meets them in."""
    nodes = document.get("nodes", [])
    scenes = document.get("scenes", [])
    if not scenes:
        return []
    order = []
    stack = list(reversed(scenes[document.get("scene", 0)].get("nodes", [])))
    while stack:
        i = stack.pop()
        if i in order:
            continue
        order.append(i)
        stack.extend(reversed(nodes[i].get("children", [])))
    return order


def choose_camera(scene, document):
    """The name of the camera the show is to draw from: the scene's camera
    when it is exported, else the file's first; None without cameras."""
    nodes = document.get("nodes", [])
    names = [nodes[i].get("name", "") for i in tree_order(document) if "camera" in nodes[i]]
    if not names:
        return None
    active = scene.camera
    if active is None or active.type != "CAMERA":
        warn("the scene has no active camera: the show draws from \"%s\", the file's first "
             "camera; make the camera to draw from the scene's camera (Scene Properties)"
             % names[0])
        return names[0]
    if active.name not in names:
        warn("the scene's camera \"%s\" is hidden from renders and not exported: the show "
             "draws from \"%s\", the file's first camera" % (active.name, names[0]))
        return names[0]
    return active.name


COMPONENT_TYPES = {5120: "i1", 5121: "u1", 5122: "<i2", 5123: "<u2", 5125: "<u4", 5126: "<f4"}
COMPONENT_COUNTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}


def accessor_values(document, binary, index):
    """An accessor's elements as a (count, components) array, or None where
    it has no data of its own in the buffer."""
    import numpy
    a = document["accessors"][index]
    if "bufferView" not in a or "sparse" in a:
        return None
    view = document["bufferViews"][a["bufferView"]]
    kind = numpy.dtype(COMPONENT_TYPES[a["componentType"]])
    width = COMPONENT_COUNTS[a["type"]]
    stride = view.get("byteStride") or kind.itemsize * width
    return numpy.ndarray((a["count"], width), kind, binary,
                         view.get("byteOffset", 0) + a.get("byteOffset", 0),
                         (stride, kind.itemsize))


def joined_vertices(document, binary, primitive):
    """The vertices of a primitive's faces once those at one place with the
    same colour are taken as one, as the import does: the corners the show
    lights (before the bake adds vertices of its own)."""
    import numpy
    attributes = primitive["attributes"]
    positions = accessor_values(document, binary, attributes["POSITION"])
    if positions is None:
        return document["accessors"][attributes["POSITION"]]["count"]
    keys = positions.astype(numpy.float64)
    if "COLOR_0" in attributes:
        colours = accessor_values(document, binary, attributes["COLOR_0"])
        if colours is not None:
            keys = numpy.hstack([keys, colours.astype(numpy.float64)])
    if "indices" in primitive:
        used = accessor_values(document, binary, primitive["indices"])
        if used is not None:
            keys = keys[numpy.unique(used)]
    return len(numpy.unique(keys, axis=0)) if len(keys) else 0


def check_file(document, binary, scene_name, camera):
    nodes = document.get("nodes", [])
    cameras = document.get("cameras", [])
    camera_nodes = [n for n in nodes if "camera" in n]
    if not camera_nodes:
        warn("the scene has no camera: the show needs one to draw from; the import stands one "
             "in front of the scene and the content build refuses the file: add a camera")
    else:
        if len(camera_nodes) > 1:
            note("the show draws from camera \"%s\": camera 0 of the %d the file holds"
                 % (camera, len(camera_nodes)))
        n = next((n for n in camera_nodes if n.get("name") == camera), camera_nodes[0])
        shown = cameras[n["camera"]]
        if shown.get("type") != "perspective":
            warn("camera \"%s\" is orthographic; the show draws in perspective" % camera)
        else:
            degrees = math.degrees(shown["perspective"]["yfov"])
            if abs(degrees - SHOW_FIELD_OF_VIEW) > 1:
                warn("camera \"%s\" has a vertical field of view of %.1f degrees; the show draws "
                     "with 75: set the camera's Sensor Fit to Vertical and its Field of View to "
                     "75 degrees" % (camera, degrees))
    lights = 0
    for m in document.get("materials", []):
        name = m.get("name", "")
        emission = m.get("emissiveFactor", [0, 0, 0])
        strength = m.get("extensions", {}).get("KHR_materials_emissive_strength", {}).get(
            "emissiveStrength", 1.0)
        glows = max(emission) * strength > 0
        number = re.search(r"(LIGHT|SVETLO)([0-9]+)", name)
        if number:
            lights = max(lights, int(number.group(2)) + 1)
            if not glows:
                warn("material \"%s\" names light %s but emits nothing: the light bakes black; "
                     "give it an Emission colour and strength" % (name, number.group(2)))
        elif glows:
            warn("material \"%s\" emits light but its name names no light: name it LIGHT0 (or "
                 "the number of the light it belongs to) so that the show's light levels drive it"
                 % name)
    for n in nodes:
        light = n.get("extensions", {}).get("KHR_lights_punctual")
        if light is not None:
            number = re.search(r"([0-9]{1,3})$", n.get("name", ""))
            if number:
                lights = max(lights, int(number.group(1)) + 1)
    if scene_name is not None and lights > SCENES[scene_name][4]:
        count = SCENES[scene_name][4]
        warn("%s shows %d light%s (LIGHT0%s): light %d and above are never seen" % (
            scene_name, count, "" if count == 1 else "s",
            "" if count == 1 else " to LIGHT%d" % (count - 1), count))

    meshes = document.get("meshes", [])
    accessors = document.get("accessors", [])
    vertices = 0
    triangles = 0
    joined = {}  # a mesh's count, once for all the nodes that show it
    for n in nodes:
        if "mesh" not in n:
            continue
        for k, p in enumerate(meshes[n["mesh"]].get("primitives", [])):
            if p.get("mode", 4) != 4:
                continue  # lines and points: not drawn
            if (n["mesh"], k) not in joined:
                joined[n["mesh"], k] = joined_vertices(document, binary, p)
            vertices += joined[n["mesh"], k]
            if "indices" in p:
                triangles += accessors[p["indices"]]["count"] // 3
            else:
                triangles += accessors[p["attributes"]["POSITION"]]["count"] // 3
    if vertices > LIT_VERTEX_LIMIT // 2:
        warn("the scene has %d vertices where its faces meet (as the import joins them); a scene "
             "set holds at most %d lit vertices, its own and those the bake adds where the light "
             "needs them: keep well below" % (vertices, LIT_VERTEX_LIMIT))
    return vertices, triangles, len([n for n in nodes if "mesh" in n])


def write(out, extension, scene_name):
    target = os.path.abspath(out)
    folder = os.path.dirname(target)
    if not os.path.isdir(folder):
        raise Refusal("%s: the folder %s does not exist" % (out, folder))
    if os.path.isdir(target):
        raise Refusal("%s: is a folder" % out)
    stem = os.path.splitext(os.path.basename(target))[0]
    # Written beside the target first, then moved into place: an export that
    # fails leaves the files that were there.
    scratch = tempfile.mkdtemp(prefix="." + stem + "-export-", dir=folder)
    try:
        written = os.path.join(scratch, os.path.basename(target))
        export(written, extension)
        if not os.path.isfile(written):
            raise Refusal("%s: Blender's glTF export wrote nothing" % out)
        document, binary = read_gltf(written, extension)
        camera = choose_camera(bpy.context.scene, document)
        if camera is not None and put_camera_first(document, camera):
            write_document(written, extension, document)
        vertices, triangles, objects = check_file(document, binary, scene_name, camera)
        files = [os.path.basename(target)]
        if extension == ".gltf":
            files.append(stem + ".bin")
            # The pictures, in the export's own folder beside the file.
            for image in document.get("images", []):
                uri = image.get("uri", "")
                if uri and not uri.startswith("data:"):
                    files.append(urllib.parse.unquote(uri))
        extra = sorted(set(os.listdir(scratch)) - set(f.split("/")[0] for f in files))
        if extra:
            warn("the export also wrote %s, which the show does not read; left out"
                 % ", ".join(extra))
        for name in files:
            if os.path.exists(os.path.join(scratch, name)):
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                os.replace(os.path.join(scratch, name), os.path.join(folder, name))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return vertices, triangles, objects


def main():
    out = "the export"
    try:
        out, extension, scene_name = parse_arguments(sys.argv)
        scene = bpy.context.scene
        fps = frames_per_second(scene)
        check_units(scene)
        check_frame_rate(scene)
        check_objects(scene, bpy.context.evaluated_depsgraph_get())
        shift_to_frame_range(scene)
        cycle = (scene.frame_end - scene.frame_start) / fps
        if scene_name is not None:
            check_timing(scene, scene_name, cycle, fps)
        vertices, triangles, objects = write(out, extension, scene_name)
        note("wrote %s%s: %d objects, %d triangles, %d vertices to light, a cycle of %.2f s at %g fps, "
             "%d warning%s" % (out, " and its .bin" if extension == ".gltf" else "", objects,
                               triangles, vertices, cycle, fps, len(warnings),
                               "" if len(warnings) == 1 else "s"))
    except Refusal as refusal:
        print(PREFIX + str(refusal), file=sys.stderr, flush=True)
        if refusal.code == 2:
            print(USAGE, file=sys.stderr, flush=True)
        sys.exit(refusal.code)
    except (OSError, RuntimeError) as error:
        print(PREFIX + "%s: %s" % (out, error), file=sys.stderr, flush=True)
        sys.exit(1)
    sys.exit(0)


main()
