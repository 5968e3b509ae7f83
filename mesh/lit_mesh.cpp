#include "mesh/lit_mesh.h"

#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zo3 {

namespace {

// Folds sharper than this leave a side unlinked (pi/2 - 0.01).
constexpr double kLinkAngle = 1.5607963267948965;
// Faces whose normals are at most this far apart share corner records (pi/3 + 0.01).
constexpr double kSimilarAngle = 1.0571975511965976;
// The angle at corner 0 may be at most about 88.93 degrees.
constexpr double kMaxCornerChord = 1.96252;
// Corner 2 may stand at most this high over side 0, relative to the side.
constexpr double kMaxHeightRatio = 1.10729;

// Binds the corners in rotation r and computes the frame; true when the
// rotation is acceptable.
bool frameForRotation(MeshFace& face, MeshVertex* const listed[3], int r) {
    for (int i = 0; i < 3; ++i) face.corners[i] = listed[(i + r) % 3];
    face.rotation = r;
    face.origin3 = face.corners[0]->position;
    face.edge1 = minus(face.corners[1]->position, face.origin3);
    face.edge2 = minus(face.corners[2]->position, face.origin3);
    face.normal = normalized(cross(face.edge1, face.edge2));
    face.axisU = normalized(face.edge1);
    face.axisV = cross(face.normal, face.axisU);
    const float l1 = length(face.edge1);
    const float l2 = length(face.edge2);
    const float d = squaredLength(minus(face.axisU, dividedBy(face.edge2, l2)));
    const float cosA = 1.0f - d / 2.0f;
    const float theta = chordAngle(d);
    face.edgeA = Vec2{l1, 0};
    face.edgeB = Vec2{l2 * cosA, l2 * static_cast<float>(std::sin(static_cast<double>(theta)))};
    return d <= kMaxCornerChord &&
           face.edgeB.v <= kMaxHeightRatio * std::max(l1, face.edgeB.u);
}

}  // namespace

LitMesh::LitMesh(std::uint32_t vertexCount_, std::uint32_t faceCount_)
    : vertexCount(vertexCount_),
      faceCount(faceCount_),
      vertices(vertexCount_),
      faces(faceCount_),
      edges(static_cast<std::size_t>(faceCount_) * 3 / 2) {}

bool isLightMaterial(const char* name) {
    return std::strstr(name, "LIGHT") != nullptr || std::strstr(name, "SVETLO") != nullptr;
}

void setUpFace(MeshFace& face, MeshVertex* a, MeshVertex* b, MeshVertex* c) {
    MeshVertex* const listed[3] = {a, b, c};
    face.parent = nullptr;
    face.face = &face;
    face.children[0] = face.children[1] = nullptr;
    face.midpoint = nullptr;
    face.splitCode = -2;
    face.decided = false;
    face.depth = 0;
    face.origin = Vec2{0, 0};
    for (int r = 0; r < 3; ++r) {
        if (frameForRotation(face, listed, r)) return;
    }
    // A zero-length side or collinear corners: keep the listed order. Its
    // frame holds NaN or zero lengths and is drawn as it is.
    frameForRotation(face, listed, 0);
}

Vec3 facePoint(const MeshFace& face, float u, float v) {
    return plus(plus(face.origin3, times(face.axisU, u)), times(face.axisV, v));
}

Vec3 facePoint(const MeshFace& face, Vec2 p) { return facePoint(face, p.u, p.v); }

void linkFaces(LitMesh& mesh) {
    for (MeshFace& f : mesh.faces) f.edges[0] = f.edges[1] = f.edges[2] = nullptr;
    mesh.edgeCount = 0;

    std::vector<FaceStack> stacks(mesh.vertexCount);
    for (MeshFace& f : mesh.faces) {
        for (MeshVertex* corner : f.corners) stacks[corner - mesh.vertices.data()].push(&f);
    }
    for (FaceStack& stack : stacks) {
        while (!stack.empty()) {
            MeshFace* g = stack.pop();
            for (int i = 0; i < stack.count(); ++i) {
                MeshFace* h = stack[i];
                for (int d = 0; d < 3; ++d) {
                    for (int s = 0; s < 3; ++s) {
                        // Rechecked here so that each side is linked at most once.
                        if (h->edges[d] || g->edges[s]) continue;
                        if (h->corners[d] != g->corners[(s + 1) % 3] ||
                            h->corners[(d + 1) % 3] != g->corners[s]) {
                            continue;
                        }
                        if (!(unitAngleOfUnits(h->normal, g->normal) < kLinkAngle)) continue;
                        MeshEdge& edge = mesh.edges[mesh.edgeCount++];
                        edge.faceA = h;
                        edge.faceB = g;
                        h->edges[d] = &edge;
                        g->edges[s] = &edge;
                    }
                }
            }
        }
    }
}

void buildCornerVertices(LitMesh& mesh) {
    std::vector<FaceSet> around(mesh.vertexCount);
    for (MeshFace& f : mesh.faces) {
        for (MeshVertex* corner : f.corners) around[corner - mesh.vertices.data()].add(&f);
    }
    std::vector<LitVertex*> assigned;
    std::vector<char> similar;
    for (std::uint32_t vi = 0; vi < mesh.vertexCount; ++vi) {
        const FaceSet& faces = around[vi];
        MeshVertex* const vertex = &mesh.vertices[vi];
        const int n = faces.count();
        similar.assign(static_cast<std::size_t>(n) * n, 0);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < n; ++k) {
                similar[i * n + k] =
                    i == k || unitAngleOfUnits(faces[i]->normal, faces[k]->normal) <= kSimilarAngle;
            }
        }
        assigned.assign(n, nullptr);
        for (int i = 0; i < n; ++i) {
            const char* row = &similar[static_cast<std::size_t>(i) * n];
            const int size = static_cast<int>(std::count(row, row + n, 1));
            // S_i, compared with an earlier record's set without building it.
            auto sameAsRow = [&](const FaceSet& set) {
                if (set.count() != size) return false;
                for (int m = 0; m < set.count(); ++m) {
                    int k = 0;
                    while (k < n && faces[k] != set[m]) ++k;
                    if (k == n || !row[k]) return false;
                }
                return true;
            };
            LitVertex* record = nullptr;
            for (int j = 0; j < i && !record; ++j) {
                if (sameAsRow(assigned[j]->faces)) record = assigned[j];
            }
            if (!record) {
                record = &mesh.cornerVertices.emplace_back();
                for (int k = 0; k < n; ++k) {
                    if (row[k]) record->faces.add(faces[k]);
                }
            }
            assigned[i] = record;
            // A face that uses the vertex at two corners gets the record at
            // both, so no corner is left without a colour record.
            MeshFace* f = faces[i];
            for (int c = 0; c < 3; ++c) {
                if (f->corners[c] == vertex) f->cornerColours[c] = record;
            }
        }
    }
}

std::unique_ptr<LitMesh> buildLitMesh(const Scene& scene, const SceneObject& object) {
    const auto vertexCount = static_cast<std::uint32_t>(object.vertices.size());
    const auto faceCount = static_cast<std::uint32_t>(object.faces.size());
    auto mesh = std::make_unique<LitMesh>(vertexCount, faceCount);
    mesh->object = &object;
    mesh->sceneOrder.reserve(faceCount);
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        const float* p = object.vertices[i].position;
        mesh->vertices[i].position = Vec3{p[0], p[1], p[2]};
    }
    // Light-emitting faces from the front in file order, the others from the
    // back, so the rest end up in reverse file order.
    std::uint32_t front = 0;
    std::uint32_t back = faceCount;
    const SceneVertex* base = object.vertices.data();
    for (const SceneFace& sceneFace : object.faces) {
        const int material = sceneFace.materialIndex;
        // A material index outside the list names no material: not a light.
        const bool light = material >= 0 &&
                           material < static_cast<int>(scene.materialNames.size()) &&
                           isLightMaterial(scene.materialNames[material].c_str());
        MeshFace& face = mesh->faces[light ? front++ : --back];
        face.mesh = mesh.get();
        setUpFace(face, &mesh->vertices[sceneFace.a - base], &mesh->vertices[sceneFace.b - base],
                  &mesh->vertices[sceneFace.c - base]);
        face.sceneFace = &sceneFace;
        mesh->sceneOrder.push_back(&face);
    }
    linkFaces(*mesh);
    buildCornerVertices(*mesh);
    return mesh;
}

}  // namespace zo3
