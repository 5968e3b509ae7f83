# Spoils the example room in every way the export script warns about: run
# by blender_export_test.sh before content/blender/export.py.
import math
import bmesh
import bpy
scene = bpy.context.scene
scene.render.fps = 24
bpy.data.objects["Camera"].data.angle = math.radians(60)
scene.camera = None
boulder = bpy.data.objects["boulder"]
boulder.shape_key_add(name="Basis")
boulder.shape_key_add(name="Squashed")
rig = bpy.data.objects.new("rig", bpy.data.armatures.new("rig"))
scene.collection.objects.link(rig)
bpy.data.objects["jars"].modifiers.new("Armature", "ARMATURE").object = rig
bpy.data.materials["LIGHT0"].node_tree.nodes["Principled BSDF"].inputs["Emission Strength"].default_value = 0.0
glow = bpy.data.materials.new("GLOW")
glow.use_nodes = True
glow.node_tree.nodes["Principled BSDF"].inputs["Emission"].default_value = (1, 1, 1, 1)
glow.node_tree.nodes["Principled BSDF"].inputs["Emission Strength"].default_value = 2.0
bpy.data.objects["vase"].data.materials[0] = glow
mesh = bpy.data.meshes.new("wire")
bm = bmesh.new()
a, b = bm.verts.new((0, 0, 2)), bm.verts.new((1, 0, 2))
bm.edges.new((a, b))
bm.to_mesh(mesh)
scene.collection.objects.link(bpy.data.objects.new("wire", mesh))
for name, kind in (("Area", "AREA"), ("Sun", "SUN"), ("Bulb", "POINT"), ("Lamp1", "POINT")):
    scene.collection.objects.link(bpy.data.objects.new(name, bpy.data.lights.new(name, kind)))
