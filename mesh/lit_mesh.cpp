#include "mesh/lit_mesh.h"

#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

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

namespace {

// Emptied for the next vertex; a map grown by a crowded vertex is dropped
// rather than cleared, since clearing walks every bucket.
template <typename Map>
void resetMap(Map& map) {
    if (map.bucket_count() > 64) map = Map();
    else map.clear();
}

// Links sides of g to sides of the face at stack position h, first match first.
void linkPair(LitMesh& mesh, MeshFace* h, MeshFace* g) {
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

}  // namespace

void linkFaces(LitMesh& mesh) {
    for (MeshFace& f : mesh.faces) f.edges[0] = f.edges[1] = f.edges[2] = nullptr;
    mesh.edgeCount = 0;

    std::vector<FaceStack> stacks(mesh.vertexCount);
    for (MeshFace& f : mesh.faces) {
        for (MeshVertex* corner : f.corners) stacks[corner - mesh.vertices.data()].push(&f);
    }
    // Around a vertex V, a face can only share a side with g when it also has
    // one of g's other corners (or V twice, like g). So each popped face looks
    // only at the stack positions listed under its corners, in stack order:
    // the same pairs in the same order as trying every face still stacked.
    std::unordered_map<const MeshVertex*, std::vector<int>> positionsWith;
    for (std::uint32_t vi = 0; vi < mesh.vertexCount; ++vi) {
        FaceStack& stack = stacks[vi];
        const MeshVertex* v = &mesh.vertices[vi];
        resetMap(positionsWith);
        auto timesAt = [](const MeshFace* f, const MeshVertex* u) {
            return int(f->corners[0] == u) + int(f->corners[1] == u) + int(f->corners[2] == u);
        };
        for (int p = 0; p < stack.count(); ++p) {
            const MeshFace* f = stack[p];
            for (int c = 0; c < 3; ++c) {
                const MeshVertex* u = f->corners[c];
                const bool firstUse = c == 0 || (u != f->corners[0] && (c == 1 || u != f->corners[1]));
                if (!firstUse) continue;
                if (u != v || timesAt(f, v) >= 2) positionsWith[u].push_back(p);
            }
        }
        while (!stack.empty()) {
            MeshFace* g = stack.pop();
            const int remaining = stack.count();
            // Up to three ascending position lists, merged in stack order.
            const std::vector<int>* lists[3];
            std::size_t at[3] = {0, 0, 0};
            int listCount = 0;
            for (int c = 0; c < 3; ++c) {
                const MeshVertex* u = g->corners[c];
                const bool firstUse = c == 0 || (u != g->corners[0] && (c == 1 || u != g->corners[1]));
                if (!firstUse || (u == v && timesAt(g, v) < 2)) continue;
                const auto found = positionsWith.find(u);
                if (found != positionsWith.end()) lists[listCount++] = &found->second;
            }
            for (;;) {
                int next = remaining;
                for (int l = 0; l < listCount; ++l) {
                    if (at[l] < lists[l]->size()) next = std::min(next, (*lists[l])[at[l]]);
                }
                if (next >= remaining) break;
                linkPair(mesh, stack[next], g);
                // Once all of g's sides are linked no later face can change anything.
                if (g->edges[0] && g->edges[1] && g->edges[2]) break;
                for (int l = 0; l < listCount; ++l) {
                    if (at[l] < lists[l]->size() && (*lists[l])[at[l]] == next) ++at[l];
                }
            }
        }
    }
}

namespace {

// Bits of a normal, so that faces with the same normal can be taken together.
struct NormalKey {
    std::uint32_t x, y, z;
    bool operator==(const NormalKey&) const = default;
};

struct NormalKeyHash {
    std::size_t operator()(const NormalKey& k) const {
        std::uint64_t h = k.x;
        h = h * 0x9E3779B97F4A7C15ull ^ k.y;
        h = h * 0x9E3779B97F4A7C15ull ^ k.z;
        return static_cast<std::size_t>(h * 0x9E3779B97F4A7C15ull);
    }
};

NormalKey keyOf(Vec3 n) {
    NormalKey k;
    std::memcpy(&k.x, &n.x, 4);
    std::memcpy(&k.y, &n.y, 4);
    std::memcpy(&k.z, &n.z, 4);
    return k;
}

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

void buildCornerVertices(LitMesh& mesh) {
    // A face reaches a vertex's list only from its own corners, one after
    // another, so a face already listed is always the last entry.
    std::vector<std::vector<MeshFace*>> around(mesh.vertexCount);
    for (MeshFace& f : mesh.faces) {
        for (MeshVertex* corner : f.corners) {
            std::vector<MeshFace*>& list = around[corner - mesh.vertices.data()];
            if (list.empty() || list.back() != &f) list.push_back(&f);
        }
    }

    // Similarity depends on the normals alone, so the faces around a vertex
    // are taken in classes of equal normals: a face's similar set is the union
    // of the classes whose normal is similar to its own, and two faces share a
    // record exactly when their classes see the same classes.
    std::unordered_map<NormalKey, int, NormalKeyHash> classOf;
    std::vector<Vec3> classNormal;
    std::vector<int> faceClass;
    std::vector<LitVertex*> classRecord;
    std::vector<char> row;
    std::vector<char> otherRow;
    std::unordered_map<std::uint64_t, std::vector<int>> classesBySet;
    for (std::uint32_t vi = 0; vi < mesh.vertexCount; ++vi) {
        const std::vector<MeshFace*>& faces = around[vi];
        MeshVertex* const vertex = &mesh.vertices[vi];
        const int n = static_cast<int>(faces.size());
        resetMap(classOf);
        classNormal.clear();
        faceClass.assign(n, 0);
        for (int i = 0; i < n; ++i) {
            const Vec3 normal = faces[i]->normal;
            // A normal not similar to itself (not a number) keeps its face alone.
            const bool selfSimilar = unitAngleOfUnits(normal, normal) <= kSimilarAngle;
            const int next = static_cast<int>(classNormal.size());
            int c = next;
            if (selfSimilar) c = classOf.try_emplace(keyOf(normal), next).first->second;
            if (c == next) classNormal.push_back(normal);
            faceClass[i] = c;
        }
        const int m = static_cast<int>(classNormal.size());
        auto similarClasses = [&](int c, std::vector<char>& out) {
            out.resize(m);
            for (int k = 0; k < m; ++k) {
                out[k] = k == c || unitAngleOfUnits(classNormal[c], classNormal[k]) <= kSimilarAngle;
            }
        };
        classRecord.assign(m, nullptr);
        resetMap(classesBySet);
        for (int i = 0; i < n; ++i) {
            const int c = faceClass[i];
            LitVertex* record = classRecord[c];
            if (!record) {
                similarClasses(c, row);
                std::uint64_t setKey = 0;
                for (int k = 0; k < m; ++k) {
                    if (row[k]) setKey += mix(static_cast<std::uint64_t>(k));
                }
                std::vector<int>& sameKey = classesBySet[setKey];
                for (int other : sameKey) {
                    similarClasses(other, otherRow);
                    if (otherRow == row) {
                        record = classRecord[other];
                        break;
                    }
                }
                if (!record) {
                    record = &mesh.cornerVertices.emplace_back();
                    for (int k = 0; k < n; ++k) {
                        if (row[faceClass[k]]) record->faces.addNew(faces[k]);
                    }
                    sameKey.push_back(c);
                }
                classRecord[c] = record;
            }
            // A face that uses the vertex at two corners gets the record at
            // both, so no corner is left without a colour record.
            MeshFace* f = faces[i];
            for (int corner = 0; corner < 3; ++corner) {
                if (f->corners[corner] == vertex) f->cornerColours[corner] = record;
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
