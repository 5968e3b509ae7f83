// The look of a scene's surfaces, as the light baker and the photo tracer
// both see it: each face's material, the light its emission belongs to and
// its own normal; the albedo at any point of a face (the material's base
// colour times the vertex colours interpolated there); the shading normal
// (the corners' records' normals interpolated across the face, as the lit
// mesh shares them); and the offset that lifts a ray off the surface.
#pragma once

#include "bake/baker.h"
#include "mesh/vec.h"

#include <memory>
#include <vector>

namespace zo3 {

struct LitMesh;
struct MeshFace;
struct Scene;
struct SceneFace;
class ShadingNormals;

// What one scene-file face adds to the light.
struct SurfaceFace {
    int material = -1;
    int emitter = -1;  // the light its faces' emission belongs to, or -1
    Vec3 normal;  // object space, unit
};

class Surfaces {
public:
    // `meshes`: the lit meshes of the scene's objects, in scene order; their
    // corners (which splits keep) give the shading normals. The scene, the
    // input and the meshes must outlive this.
    Surfaces(const BakeScene& input, const Scene& scene,
             const std::vector<std::unique_ptr<LitMesh>>& meshes);
    ~Surfaces();
    Surfaces(const Surfaces&) = delete;
    Surfaces& operator=(const Surfaces&) = delete;

    const Scene& scene() const { return scene_; }
    const SurfaceFace& face(int object, int fileFace) const { return faces_[object][fileFace]; }
    const std::vector<std::vector<SurfaceFace>>& faces() const { return faces_; }

    // The base colour times the vertex colours at objectPoint (file units,
    // object space) of a face; a point outside it takes its nearest edge's.
    BakeColour albedo(int object, int fileFace, Vec3 objectPoint) const;
    // The radiance a material's faces send out for light l: nothing unless
    // its name makes them that light's emitters.
    BakeColour emission(int material, int light) const;
    // The shading normal at point q of a mesh face's 2D frame (object space).
    Vec3 shadingNormal(const MeshFace& face, Vec2 q) const;
    // Where a ray met a scene-file face (u, v: its barycentric coordinates):
    // the point in object space, and its shading normal.
    Vec3 pointOn(int object, int fileFace, float u, float v) const;
    Vec3 shadingNormalAt(int object, int fileFace, float u, float v) const;

    // How far rays leave a surface above it and stop short of a light:
    // drawing units, a small fraction of the scene's extent.
    float rayOffset() const { return rayOffset_; }

private:
    const BakeScene& input_;
    const Scene& scene_;
    const std::vector<std::unique_ptr<LitMesh>>& meshes_;
    std::unique_ptr<ShadingNormals> normals_;
    std::vector<std::vector<SurfaceFace>> faces_;  // per object, file order
    float rayOffset_ = 1e-4f;
};

// Where a point of a scene-file face (u, v: barycentric) lies in the 2D frame
// of the mesh face built from it.
Vec2 pointInFrame(const SceneFace& sceneFace, const MeshFace& face, float u, float v);

}  // namespace zo3
