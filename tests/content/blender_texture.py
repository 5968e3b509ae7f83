"""A floor with a base colour picture (a red and blue checker packed in the
.blend, placed by the plane's UV map) under a point light, for the export
script's test: run before content/blender/export.py in the same Blender."""

import bpy

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.fps = 25
scene.frame_start = 0
scene.frame_end = 192

picture = bpy.data.images.new("checker", 8, 8)
pixels = []
for y in range(8):
    for x in range(8):
        red = (x // 4 + y // 4) % 2 == 0
        pixels += [0.8, 0.1, 0.1, 1.0] if red else [0.1, 0.1, 0.8, 1.0]
picture.pixels = pixels
picture.pack()

floor_material = bpy.data.materials.new("FLOOR")
floor_material.use_nodes = True
nodes = floor_material.node_tree.nodes
texture = nodes.new("ShaderNodeTexImage")
texture.image = picture
floor_material.node_tree.links.new(texture.outputs["Color"], nodes["Principled BSDF"].inputs["Base Color"])

bpy.ops.mesh.primitive_plane_add(size=4)
floor = bpy.context.object
floor.name = "floor"
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.subdivide(number_cuts=7)
bpy.ops.object.mode_set(mode="OBJECT")
floor.data.materials.append(floor_material)

lamp = bpy.data.objects.new("Lamp0", bpy.data.lights.new("Lamp0", "POINT"))
lamp.data.energy = 300
lamp.location = (0, 0, 2)
scene.collection.objects.link(lamp)

camera = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
camera.data.sensor_fit = "VERTICAL"
camera.data.angle = 1.309  # 75 degrees
camera.location = (0, -4, 3)
camera.rotation_euler = (0.9, 0, 0)
scene.collection.objects.link(camera)
scene.camera = camera

# The camera sways and comes back, as a scene's camera moves.
for frame, x in ((0, 0.0), (96, 0.5), (192, 0.0)):
    camera.location.x = x
    camera.keyframe_insert("location", frame=frame)
