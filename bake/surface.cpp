/*
 * Gathers per-face facts once, in the constructor, and answers point queries from them afterwards
 * through const methods. A ray hit, given as object, face and barycentric pair, becomes an
 * object-space point for the albedo lookup, or a position in the mesh face's 2D frame for the
 * shading normal. Both routes weight the corners in the scene face's own order, so one hit's u and
 * v serve either.
 */
#include "bake/surface.h"

#include "bake/trace_maths.h"
#include "formats/stream_recorder.h"
#include "mesh/lit_mesh.h"
#include "scene/light_material.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>

namespace zo3 {

using namespace trace;

Surfaces::Surfaces(const BakeScene& input, const Scene& scene,
                   const std::vector<std::unique_ptr<LitMesh>>& meshes)
    : input_(input), scene_(scene), meshes_(meshes),
      normals_(std::make_unique<ShadingNormals>(meshes)) {
    // The floor keeps the ray offset above zero even for a scene without vertices. Coordinates are
    // measured before any world matrix applies: a largest coordinate of 12000 file units gives an
    // extent of 12 and an offset of 2.4e-4.
    float extent = 0.001f;
    faces_.resize(scene.objects.size());
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
        const SceneObject& object = scene.objects[o];
        for (const SceneVertex& v : object.vertices) {
            for (float c : v.position) extent = std::max(extent, std::fabs(c) * 0.001f);
        }
        for (const SceneFace& f : object.faces) {
            SurfaceFace facts;
            facts.material = f.materialIndex;
            // A face whose material has no name keeps emitter -1 but is still stored, so faces_
            // stays indexed by file face.
            if (f.materialIndex >= 0 && f.materialIndex < static_cast<int>(scene.materialNames.size())) {
                facts.emitter = emitterLight(scene.materialNames[f.materialIndex]);
            }
            const Vec3 a = vec(f.a->position), b = vec(f.b->position), c = vec(f.c->position);
            // A face without area has a zero cross product, for which unit3 returns (0, 0, 1).
            facts.normal = unit3(cross(minus(b, a), minus(c, a)));
            faces_[o].push_back(facts);
        }
    }
    rayOffset_ = 2e-5f * extent;
}

Surfaces::~Surfaces() = default;

BakeColour Surfaces::emission(int material, int light) const {
    // The materials and their names are separate lists that may differ in length, so each is
    // checked before it is indexed.
    if (material < 0 || material >= static_cast<int>(input_.materials.size())) return {};
    if (material >= static_cast<int>(scene_.materialNames.size())) return {};
    if (emitterLight(scene_.materialNames[material]) != light) return {};
    return input_.materials[material].emission;
}

BakeColour Surfaces::albedo(int object, int fileFace, Vec3 p) const {
    const SceneFace& face = scene_.objects[object].faces[fileFace];
    BakeColour base{0.8f, 0.8f, 0.8f};
    if (face.materialIndex >= 0 && face.materialIndex < static_cast<int>(input_.materials.size())) {
        base = input_.materials[face.materialIndex].baseColour;
    }
    if (object >= static_cast<int>(input_.vertexColours.size())) return base;
    const auto& colours = input_.vertexColours[object];
    const int ia = face.a->index, ib = face.b->index, ic = face.c->index;
    const int n = static_cast<int>(colours.size());
    // Too few colours for these corners: the base colour stands alone.
    if (ia >= n || ib >= n || ic >= n) return base;
    // Barycentric coordinates of p in the file face.
    const Vec3 a = vec(face.a->position);
    const Vec3 e1 = minus(vec(face.b->position), a), e2 = minus(vec(face.c->position), a);
    const Vec3 q = minus(p, a);
    const float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
    const float q1 = dot(q, e1), q2 = dot(q, e2);
    // Determinant of the least-squares system for q = u e1 + v e2. It is zero for a face without
    // area, which then takes corner a's colour.
    const float det = d11 * d22 - d12 * d12;
    float u = 0, v = 0;
    if (det > 0) {
        u = std::clamp((d22 * q1 - d12 * q2) / det, 0.0f, 1.0f);
        // Limiting v by the clamped u keeps w from going negative: u = 1.2, v = 0.3 becomes u = 1,
        // v = 0, which is corner b.
        v = std::clamp((d11 * q2 - d12 * q1) / det, 0.0f, 1.0f - u);
    }
    const float w = 1 - u - v;
    const BakeColour &ca = colours[ia], &cb = colours[ib], &cc = colours[ic];
    return BakeColour{base.r * (w * ca.r + u * cb.r + v * cc.r),
                      base.g * (w * ca.g + u * cb.g + v * cc.g),
                      base.b * (w * ca.b + u * cb.b + v * cc.b)};
}

Vec3 Surfaces::shadingNormal(const MeshFace& face, Vec2 q) const { return normals_->at(face, q); }

// The result stays in file units, as albedo expects its point.
Vec3 Surfaces::pointOn(int object, int fileFace, float u, float v) const {
    const SceneFace& face = scene_.objects[object].faces[fileFace];
    const Vec3 a = vec(face.a->position);
    return plus(a, plus(times(minus(vec(face.b->position), a), u),
                        times(minus(vec(face.c->position), a), v)));
}

Vec3 Surfaces::shadingNormalAt(int object, int fileFace, float u, float v) const {
    const MeshFace& face = *meshes_[object]->sceneOrder[fileFace];
    return shadingNormal(face, pointInFrame(scene_.objects[object].faces[fileFace], face, u, v));
}

Vec2 pointInFrame(const SceneFace& sceneFace, const MeshFace& face, float u, float v) {
    const Vec3 a = vec(sceneFace.a->position);
    const Vec3 p = plus(a, plus(times(minus(vec(sceneFace.b->position), a), u),
                                times(minus(vec(sceneFace.c->position), a), v)));
    const Vec3 q3 = minus(p, face.origin3);
    return Vec2{dot(q3, face.axisU), dot(q3, face.axisV)};
}

}  // namespace zo3
