"""Renders the light reference scenes with Cycles and exports them for the bake.

    blender -b --factory-startup --python tests/bake/data/cycles/make_references.py -- [OUT_DIR] [--samples N] [--pictures DIR]

Four small scenes built as a maker would build them (plain meshes, the
Principled BSDF, a Principled emission, point and spot lights):

  panel  a grey wall lit only by an emitting panel facing it
  point  the same wall lit only by a point light where the panel's centre was
  spot   the same with a spot light there, pointing at the wall
  room   a closed grey room lit only by a spot pointing down at the floor

Each is rendered with Cycles on the CPU (no denoiser, no clamping, a black
world, the view transform "Standard") and read back from a 32-bit OpenEXR
file: the numbers are the Combined pass's linear radiance, not a display
value. references.json (in OUT_DIR, by default this script's folder) holds
the scenes' measures, the cameras and patches they were read over, the
measured numbers and what the glTF export wrote for every light; each scene
is exported beside it by content/blender/export.py as NAME.gltf + NAME.bin.
Nothing here needs Blender at test time: the files are committed.
--pictures keeps the rendered OpenEXR files in DIR.
"""

import json
import math
import os
import subprocess
import sys
import tempfile

import bmesh
import bpy
import numpy
from bpy_extras.object_utils import world_to_camera_view

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "content", "blender"))
from modelling import mesh_object  # noqa: E402
from mathutils import Vector

HERE = os.path.dirname(os.path.abspath(__file__))
EXPORT = os.path.join(HERE, "..", "..", "..", "..", "content", "blender", "export.py")

WIDTH, HEIGHT = 160, 120
ALBEDO = 0.8

# The wall: 2 x 2 m in the plane y = 0, facing -y, centre at the origin.
WALL_SIZE = 2.0
WALL_CUTS = 16
# The light stands on the wall's axis this far in front of it.
DISTANCE = 1.0
# The emitting panel: a square facing the wall.
PANEL_SIDE = 0.5
PANEL_STRENGTH = 30.0
# The lamps.
LAMP_WATTS = 150.0
LAMP_RADIUS = 0.05  # metres; also written as the lamp's radius property in mm
SPOT_SIZE = math.radians(60.0)
SPOT_BLEND = 0.15
# The patch read at the wall's centre: a square of this side, metres.
PATCH = 0.2

# The room: x and y from -2 to 2 m, z from 0 to 3 m, a spot under the ceiling.
ROOM = (4.0, 4.0, 3.0)
ROOM_CUTS = 3
ROOM_SPOT_HEIGHT = 2.9
ROOM_SPOT_SIZE = math.radians(50.0)


def arguments():
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    out, samples, pictures = HERE, 256, None
    i = 0
    while i < len(args):
        if args[i] == "--samples" and i + 1 < len(args):
            samples = int(args[i + 1])
            i += 2
        elif args[i] == "--pictures" and i + 1 < len(args):
            pictures = args[i + 1]
            i += 2
        else:
            out = args[i]
            i += 1
    return out, samples, pictures


def empty_scene(samples):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps, scene.render.fps_base = 25, 1.0
    scene.frame_start = scene.frame_end = 0
    scene.unit_settings.system = "METRIC"
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = samples
    scene.cycles.use_adaptive_sampling = False
    scene.cycles.use_denoising = False
    scene.cycles.seed = 0
    scene.cycles.sample_clamp_direct = 0.0
    scene.cycles.sample_clamp_indirect = 0.0
    scene.cycles.max_bounces = 64
    scene.cycles.diffuse_bounces = 64
    scene.cycles.glossy_bounces = 64
    scene.cycles.caustics_reflective = True
    scene.render.threads_mode = "FIXED"
    scene.render.threads = 2
    scene.render.resolution_x, scene.render.resolution_y = WIDTH, HEIGHT
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = False
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = 0.0
    scene.view_settings.gamma = 1.0
    world = bpy.data.worlds.new("BLACK")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.0
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (0, 0, 0, 1)
    scene.world = world
    return scene


def grey(name):
    """The Principled BSDF as it comes, base colour 0.8 and roughness 1."""
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (ALBEDO, ALBEDO, ALBEDO, 1.0)
    bsdf.inputs["Roughness"].default_value = 1.0
    return m


def glowing(name, strength):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (0.0, 0.0, 0.0, 1.0)
    bsdf.inputs["Emission"].default_value = (1.0, 1.0, 1.0, 1.0)
    bsdf.inputs["Emission Strength"].default_value = strength
    return m


def square(bm, centre, u, v, cuts, facing):
    """A square grid of cuts x cuts quads spanned by u and v from centre, its
    normal along facing."""
    centre, u, v = Vector(centre), Vector(u), Vector(v)
    if u.cross(v).dot(Vector(facing)) < 0:
        u = -u
    grid = [[bm.verts.new(centre + u * (2 * i / cuts - 1) + v * (2 * j / cuts - 1))
             for j in range(cuts + 1)] for i in range(cuts + 1)]
    for i in range(cuts):
        for j in range(cuts):
            bm.faces.new((grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]))


def wall():
    half = WALL_SIZE / 2
    return mesh_object("wall", lambda bm: square(bm, (0, 0, 0), (half, 0, 0), (0, 0, half),
                                                 WALL_CUTS, (0, -1, 0)), grey("WALL"))


def camera(name, eye, target, degrees, fit="VERTICAL"):
    data = bpy.data.cameras.new(name)
    data.sensor_fit = fit
    data.angle = math.radians(degrees)
    o = bpy.data.objects.new(name, data)
    bpy.context.scene.collection.objects.link(o)
    o.location = Vector(eye)
    o.rotation_mode = "QUATERNION"
    o.rotation_quaternion = (Vector(target) - Vector(eye)).to_track_quat("-Z", "Y")
    return o


def lamp(name, kind, location, direction=None, size=None):
    data = bpy.data.lights.new(name, kind)
    data.energy = LAMP_WATTS
    data.shadow_soft_size = LAMP_RADIUS
    if kind == "SPOT":
        data.spot_size = size
        data.spot_blend = SPOT_BLEND
    o = bpy.data.objects.new(name, data)
    bpy.context.scene.collection.objects.link(o)
    o.location = Vector(location)
    if direction is not None:
        o.rotation_mode = "QUATERNION"
        o.rotation_quaternion = Vector(direction).to_track_quat("-Z", "Y")
    o["radius"] = LAMP_RADIUS * 1000  # the bake's lamp radius, millimetres
    return o


def render(scene, cam, folder, name):
    """The camera's picture as a (height, width) array of linear radiance
    (the mean of the three channels), row 0 at the top."""
    scene.camera = cam
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.render.image_settings.exr_codec = "ZIP"
    scene.render.filepath = os.path.join(folder, name + ".exr")
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(scene.render.filepath)
    pixels = numpy.empty(len(image.pixels), dtype=numpy.float32)
    image.pixels.foreach_get(pixels)
    bpy.data.images.remove(image)
    rgba = pixels.reshape(HEIGHT, WIDTH, 4)[::-1]
    return rgba[:, :, :3].mean(axis=2)


def patch_pixels(scene, cam, centre, u, v):
    """The pixel box (x0, y0, x1, y1, row 0 at the top, ends excluded) that
    lies inside the square patch centre +- u +- v as the camera sees it."""
    corners = [world_to_camera_view(scene, cam, Vector(centre) + su * Vector(u) + sv * Vector(v))
               for su in (-1, 1) for sv in (-1, 1)]
    xs = sorted(c.x * WIDTH for c in corners)
    ys = sorted((1 - c.y) * HEIGHT for c in corners)
    # The inner box: between the second and third corner on each axis.
    return (math.ceil(xs[1]), math.ceil(ys[1]), math.floor(xs[2]), math.floor(ys[2]))


def patch_mean(picture, box):
    x0, y0, x1, y1 = box
    values = picture[y0:y1, x0:x1]
    return float(values.mean()), float(values.std() / math.sqrt(values.size)), int(values.size)


def camera_record(cam, box=None):
    record = {
        "name": cam.name,
        "eye": [round(x, 4) for x in cam.location],
        "looks_along": [round(x, 4) for x in (cam.matrix_world.to_3x3() @ Vector((0, 0, -1)))],
        "field_of_view_degrees": round(math.degrees(cam.data.angle), 3),
        "sensor_fit": cam.data.sensor_fit,
        "size": [WIDTH, HEIGHT],
    }
    if box is not None:
        record["patch_pixels"] = list(box)
    return record


def export(scene, folder, name):
    """The scene saved and exported by the makers' export script; its lines."""
    with tempfile.TemporaryDirectory() as scratch:
        blend = os.path.join(scratch, name + ".blend")
        bpy.ops.wm.save_as_mainfile(filepath=blend, copy=True)
        run = subprocess.run([bpy.app.binary_path, "-b", blend, "--python", EXPORT, "--",
                              os.path.join(folder, name + ".gltf")],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    said = [line.replace(folder + os.sep, "") for line in run.stdout.splitlines()
            if line.startswith("export.py: ")]
    if run.returncode != 0:
        raise RuntimeError("export.py failed on %s: %s" % (name, "\n".join(said)))
    with open(os.path.join(folder, name + ".gltf")) as f:
        document = json.load(f)
    lights = []
    for node in document.get("nodes", []):
        light = node.get("extensions", {}).get("KHR_lights_punctual")
        if light is not None:
            entry = dict(document["extensions"]["KHR_lights_punctual"]["lights"][light["light"]])
            entry["node"] = node["name"]
            if "extras" in node:
                entry["node_extras"] = node["extras"]
            lights.append(entry)
    emissive = []
    for m in document.get("materials", []):
        if "emissiveFactor" in m:
            emissive.append({
                "material": m["name"],
                "emissiveFactor": m["emissiveFactor"],
                "KHR_materials_emissive_strength": m.get("extensions", {}).get(
                    "KHR_materials_emissive_strength", {}).get("emissiveStrength", 1.0),
            })
    return {"files": [name + ".gltf", name + ".bin"], "lights": lights,
            "emissive_materials": emissive, "export_said": said}


def wall_scene(samples, light):
    scene = empty_scene(samples)
    wall()
    at = (0, -DISTANCE, 0)
    description = {
        "wall": {"size_m": [WALL_SIZE, WALL_SIZE], "centre": [0, 0, 0], "normal": [0, -1, 0],
                 "faces": WALL_CUTS * WALL_CUTS, "material": "Principled BSDF, base colour 0.8, "
                 "roughness 1, the rest as Blender makes it (specular 0.5)"},
        "light_distance_m": DISTANCE,
    }
    if light == "panel":
        half = PANEL_SIDE / 2
        mesh_object("panel", lambda bm: square(bm, at, (half, 0, 0), (0, 0, half), 1, (0, 1, 0)),
                    glowing("LIGHT0", PANEL_STRENGTH))
        description["panel"] = {"side_m": PANEL_SIDE, "area_m2": PANEL_SIDE ** 2, "centre": list(at),
                                "normal": [0, 1, 0], "material": "LIGHT0: Principled BSDF, "
                                "base colour black, Emission white, Emission Strength %g"
                                % PANEL_STRENGTH, "emission_strength": PANEL_STRENGTH}
    else:
        kind = "POINT" if light == "point" else "SPOT"
        lamp("Lamp0", kind, at, (0, 1, 0), SPOT_SIZE)
        description["lamp"] = {"type": kind, "power_w": LAMP_WATTS, "radius_m": LAMP_RADIUS,
                               "location": list(at)}
        if kind == "SPOT":
            description["lamp"].update({"spot_size_degrees": math.degrees(SPOT_SIZE),
                                        "spot_blend": SPOT_BLEND, "direction": [0, 1, 0]})
    # Off the wall's axis, so that the panel hides none of the patch.
    cam = camera("Camera", (1.2, -3.0, 0.0), (0, 0, 0), 40.0)
    description["camera"] = cam
    return scene, description


def measure_wall(scene, description, folder, name):
    cam = description["camera"]
    picture = render(scene, cam, folder, name)
    box = patch_pixels(scene, cam, (0, 0, 0), (PATCH / 2, 0, 0), (0, 0, PATCH / 2))
    mean, error, count = patch_mean(picture, box)
    description["camera"] = camera_record(cam, box)
    description["patch_m"] = [PATCH, PATCH]
    description["wall_centre_radiance"] = mean
    description["wall_centre_radiance_standard_error"] = error
    description["patch_pixel_count"] = count
    return picture


def room_scene(samples):
    scene = empty_scene(samples)
    sx, sy, sz = ROOM[0] / 2, ROOM[1] / 2, ROOM[2] / 2
    plaster = grey("PLASTER")

    def room(bm):
        c = (0, 0, sz)
        for axis, half in ((0, sx), (1, sy), (2, sz)):
            for sign in (-1, 1):
                centre = Vector(c)
                centre[axis] += sign * half
                others = [a for a in range(3) if a != axis]
                u, v = Vector((0, 0, 0)), Vector((0, 0, 0))
                u[others[0]] = (sx, sy, sz)[others[0]]
                v[others[1]] = (sx, sy, sz)[others[1]]
                inward = Vector((0, 0, 0))
                inward[axis] = -sign
                square(bm, centre, u, v, ROOM_CUTS, inward)
        bmesh.ops.remove_doubles(bm, verts=bm.verts[:], dist=1e-6)
    mesh_object("room", room, plaster)
    spot = lamp("Lamp0", "SPOT", (0, 0, ROOM_SPOT_HEIGHT), (0, 0, -1), ROOM_SPOT_SIZE)
    cams = {
        # Straight down at the spot's pool, straight up at the ceiling,
        # and square on to the wall at y = +2 from the opposite wall.
        "floor": camera("CamFloor", (0.001, 0, 2.0), (0, 0, 0), 40.0),
        "ceiling": camera("CamCeiling", (0.001, 0, 1.0), (0, 0, ROOM[2]), 40.0),
        "wall": camera("CamWall", (0, -sy + 0.1, sz), (0, sy, sz),
                       math.degrees(2 * math.atan(sz / (ROOM[1] - 0.1))), "VERTICAL"),
    }
    description = {
        "room_m": list(ROOM), "faces": 6 * ROOM_CUTS * ROOM_CUTS, "normals": "inward",
        "material": "Principled BSDF, base colour 0.8, roughness 1 (specular 0.5)",
        "lamp": {"type": "SPOT", "power_w": LAMP_WATTS, "radius_m": LAMP_RADIUS,
                 "location": list(spot.location), "direction": [0, 0, -1],
                 "spot_size_degrees": math.degrees(ROOM_SPOT_SIZE), "spot_blend": SPOT_BLEND,
                 "pool_radius_on_floor_m": ROOM_SPOT_HEIGHT * math.tan(ROOM_SPOT_SIZE / 2)},
    }
    return scene, description, cams


def measure_room(scene, description, cams, folder):
    floor = render(scene, cams["floor"], folder, "room_floor")
    box = patch_pixels(scene, cams["floor"], (0, 0, 0), (PATCH / 2, 0, 0), (0, PATCH / 2, 0))
    floor_mean, floor_error, _ = patch_mean(floor, box)
    floor_cam = camera_record(cams["floor"], box)
    ceiling = render(scene, cams["ceiling"], folder, "room_ceiling")
    box = patch_pixels(scene, cams["ceiling"], (0.4, 0.4, ROOM[2]), (PATCH / 2, 0, 0),
                       (0, PATCH / 2, 0))
    ceiling_mean, ceiling_error, _ = patch_mean(ceiling, box)
    ceiling_cam = camera_record(cams["ceiling"], box)
    wall_picture = render(scene, cams["wall"], folder, "room_wall")
    margin = 4
    values = wall_picture[margin:HEIGHT - margin, margin:WIDTH - margin]
    median = float(numpy.median(values))
    description.update({
        "cameras": [floor_cam, ceiling_cam, camera_record(cams["wall"],
                                                          (margin, margin, WIDTH - margin,
                                                           HEIGHT - margin))],
        "floor_pool_radiance": floor_mean, "floor_pool_standard_error": floor_error,
        "floor_patch": "0.2 x 0.2 m at the floor's centre, under the spot",
        "ceiling_radiance": ceiling_mean, "ceiling_standard_error": ceiling_error,
        "ceiling_patch": "0.2 x 0.2 m centred at (0.4, 0.4) on the ceiling, clear of the lamp",
        "ceiling_to_floor_pool": ceiling_mean / floor_mean,
        "wall": {
            "what": "the whole wall at y = +2 seen square on (4 pixels of margin left out)",
            "median": median, "mean": float(values.mean()),
            "min": float(values.min()), "max": float(values.max()),
            "top_row_mean": float(values[:8].mean()), "bottom_row_mean": float(values[-8:].mean()),
            "share_below_fifth_of_median": float((values < 0.2 * median).mean()),
            "share_below_half_of_median": float((values < 0.5 * median).mean()),
            "pixels": int(values.size),
        },
        "wall_median_to_floor_pool": median / floor_mean,
    })
    return description


# Blender's glTF exporter (its default "Standard" lighting mode) writes a
# point or spot light of P watts as P / (4 pi) * 683 candela, and an
# emission of colour c and strength S as emissiveFactor c * S / max(c * S)
# with KHR_materials_emissive_strength max(c * S): no unit conversion.
LUMENS_PER_WATT = 683.0


def predicted(results):
    """The wall's radiance at its centre from the glTF's own numbers, taking
    a light's candela / 683 as watts per steradian and the emissive colour
    times its strength as the face's radiance (watts per m2 and steradian):
    the irradiance E at the centre, and the grey wall's radiance 0.8 E / pi."""
    out = {}
    for name in ("panel", "point", "spot"):
        export = results[name]["export"]
        if export["lights"]:
            intensity = export["lights"][0]["intensity"] / LUMENS_PER_WATT
            irradiance = intensity / DISTANCE ** 2
        else:
            m = export["emissive_materials"][0]
            radiance = max(m["emissiveFactor"]) * m["KHR_materials_emissive_strength"]
            # The square panel facing the centre: E = L * sum of cos cos / r^2 dA.
            n = 400
            step = PANEL_SIDE / n
            x = (numpy.arange(n) + 0.5) * step - PANEL_SIDE / 2
            u, v = numpy.meshgrid(x, x)
            irradiance = radiance * float(
                (DISTANCE ** 2 / (u * u + v * v + DISTANCE ** 2) ** 2).sum() * step * step)
        out[name] = {"irradiance_w_m2": irradiance,
                     "wall_centre_radiance": ALBEDO * irradiance / math.pi}
    b = out["point"]["wall_centre_radiance"]
    return {
        "rule": "light: intensity [cd] / 683 = W/sr, E = I / d^2; emissive face: "
                "emissiveFactor x KHR_materials_emissive_strength = radiance L [W/(m2 sr)], "
                "E = L x integral of cos cos / r^2 dA (about L x area / d^2 when small); "
                "grey wall: radiance 0.8 E / pi",
        "scenes": out,
        "panel_to_point": out["panel"]["wall_centre_radiance"] / b,
        "spot_to_point": out["spot"]["wall_centre_radiance"] / b,
    }


def main():
    folder, samples, keep = arguments()
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    results = {}
    with tempfile.TemporaryDirectory() as scratch:
        pictures = keep or scratch
        os.makedirs(pictures, exist_ok=True)
        for name in ("panel", "point", "spot"):
            scene, description = wall_scene(samples, name)
            measure_wall(scene, description, pictures, name)
            scene.camera = bpy.data.objects["Camera"]
            description["export"] = export(scene, folder, name)
            results[name] = description
            print("make_references.py: %s: %.6g" % (name, description["wall_centre_radiance"]))
        scene, description, cams = room_scene(samples)
        measure_room(scene, description, cams, pictures)
        scene.camera = cams["wall"]
        description["export"] = export(scene, folder, "room")
        results["room"] = description
        print("make_references.py: room: ceiling / pool %.4g" % description["ceiling_to_floor_pool"])
    b = results["point"]["wall_centre_radiance"]
    document = {
        "made_by": "make_references.py with Blender %s, Cycles on the CPU" % bpy.app.version_string,
        "radiance": "the Combined pass's linear values, read from a 32-bit OpenEXR (view "
                    "transform Standard, exposure 0, no denoiser, no clamping, black world), "
                    "the mean of R, G and B",
        "samples_per_pixel": samples,
        "bounces": {"max": 64, "diffuse": 64},
        "ratios": {
            "panel_to_point": results["panel"]["wall_centre_radiance"] / b,
            "spot_to_point": results["spot"]["wall_centre_radiance"] / b,
            "room_ceiling_to_floor_pool": results["room"]["ceiling_to_floor_pool"],
        },
        "scenes": results,
        "from_the_gltf": predicted(results),
    }
    with open(os.path.join(folder, "references.json"), "w") as f:
        json.dump(document, f, indent=1, sort_keys=True)
        f.write("\n")
    print("make_references.py: wrote %s" % os.path.join(folder, "references.json"))


main()
