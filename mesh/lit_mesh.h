// The lit mesh of one scene object: its vertex positions, its faces in mesh
// order with their private 2D frames, the links between smoothly joined
// faces, and the corner colour records that the light data colours. Every
// face is also the root of its own subdivision tree of patches.
#pragma once

#include "mesh/face_list.h"
#include "mesh/vec.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace zo3 {

struct Scene;
struct SceneFace;
struct SceneObject;
struct LitMesh;
struct MeshFace;

// A colour-carrying vertex: a face corner shared by similar faces, or the
// midpoint of a split patch.
struct LitVertex {
    float r = 0;
    float g = 0;
    float b = 0;
    // Set by a sample code of the refinement stream; a midpoint that no
    // sample reaches keeps 0, so it is drawn split at every threshold above 0.
    std::uint8_t level = 0;
    // Its column in the scene set's litVertexTable (the last one for a record
    // listed twice), for drawing from arrays; none (all bits set) for a
    // record outside the table. Set when the set is prepared for drawing.
    std::uint32_t column = 0xFFFFFFFFu;
};

// One triangle of a subdivision tree. Corners: c0 = origin, c1 = origin +
// edgeA, c2 = origin + edgeB, in the face's 2D frame; side i runs from ci to
// c(i+1) mod 3.
struct Patch {
    Patch* parent = nullptr;  // none for a face
    MeshFace* face = nullptr;  // the tree's root face
    Patch* children[2] = {nullptr, nullptr};  // both set by a split, in slot order
    LitVertex* midpoint = nullptr;  // set exactly when split
    Vec2 origin;
    Vec2 edgeA;
    Vec2 edgeB;
    std::int8_t splitCode = -2;  // -2 undecided; otherwise k + 3 * orientation
    bool decided = false;  // has taken its code from the decision stream
    std::uint8_t depth = 0;  // 0 for a face

    bool isFace() const { return parent == nullptr; }
    bool isSplit() const { return children[0] != nullptr; }
    // Valid once split (the split stores a code of 0 or more).
    int splitCorner() const { return splitCode % 3; }
    bool orientation() const { return splitCode >= 3; }
    // The child with corners (ck, ck+1, m) and the one with (ck, m, ck+2).
    Patch* firstChild() const { return children[orientation() ? 0 : 1]; }
    Patch* secondChild() const { return children[orientation() ? 1 : 0]; }
};

struct MeshVertex {
    Vec3 position;
};

struct MeshEdge {
    MeshFace* faceA = nullptr;  // the face whose side was matched first
    MeshFace* faceB = nullptr;
};

struct MeshFace : Patch {
    MeshVertex* corners[3] = {nullptr, nullptr, nullptr};  // after rotation
    MeshEdge* edges[3] = {nullptr, nullptr, nullptr};  // link across side i
    Vec3 origin3;  // corner 0
    Vec3 edge1;  // corner 1 - corner 0
    Vec3 edge2;  // corner 2 - corner 0
    Vec3 axisU;  // unit, along edge1
    Vec3 axisV;  // normal x axisU
    Vec3 normal;  // unit, along edge1 x edge2
    LitVertex* cornerColours[3] = {nullptr, nullptr, nullptr};
    LitMesh* mesh = nullptr;  // owner of the patches and midpoints grown below
    const SceneFace* sceneFace = nullptr;  // the scene face it was built from
    int rotation = 0;  // which rotation setUpFace kept (0 for a degenerate triangle)
};

struct LitMesh {
    LitMesh(std::uint32_t vertexCount, std::uint32_t faceCount);
    LitMesh(const LitMesh&) = delete;
    LitMesh& operator=(const LitMesh&) = delete;

    std::uint32_t vertexCount = 0;
    std::uint32_t faceCount = 0;
    std::uint32_t edgeCount = 0;
    std::vector<MeshVertex> vertices;
    const SceneObject* object = nullptr;  // the scene object it was built from
    std::vector<MeshFace> faces;  // mesh order; never resized, patches point here
    // The mesh face of each of the object's scene faces, in the scene's face
    // order, which is the drawing order.
    std::vector<MeshFace*> sceneOrder;
    std::vector<MeshEdge> edges;  // room for every side to be linked once
    // Records and patches live as long as the mesh; deques keep their addresses.
    std::deque<LitVertex> cornerVertices;
    std::deque<LitVertex> midpointVertices;
    std::deque<Patch> patches;  // every patch below the faces
};

// Builds the lit mesh of one object of `scene`; the mesh and its faces refer
// to the object and scene faces they were built from. The caller owns the mesh.
std::unique_ptr<LitMesh> buildLitMesh(const Scene& scene, const SceneObject& object);

// For unit face normals: true when unitAngleOfUnits(a, b) is below pi/2 - 0.01
// (a side they share may be linked), or at most pi/3 + 0.01 (they may share
// corner records); the same answers, without an arc cosine.
bool linkableNormals(Vec3 a, Vec3 b);
bool similarNormals(Vec3 a, Vec3 b);

// Binds A, B, C with the first acceptable rotation and computes the frame. A
// degenerate triangle (no acceptable rotation) keeps rotation 0.
void setUpFace(MeshFace& face, MeshVertex* a, MeshVertex* b, MeshVertex* c);

// origin3 + u * axisU + v * axisV.
inline Vec3 facePoint(const MeshFace& face, float u, float v) {
    return plus(plus(face.origin3, times(face.axisU, u)), times(face.axisV, v));
}
inline Vec3 facePoint(const MeshFace& face, Vec2 p) { return facePoint(face, p.u, p.v); }

void linkFaces(LitMesh& mesh);
void buildCornerVertices(LitMesh& mesh);

}  // namespace zo3
