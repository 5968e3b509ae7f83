#include "mesh/lit_mesh.h"

#include "scene/light_material.h"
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
// chordAngle never falls as the chord grows, so an angle test on two unit
// normals is a test of their squared chord against the largest float chord
// that passes it: found once by bisection over the non-negative floats (they
// order as their bits), then compared without an acos. NaN fails both forms.
template <typename Passes>
float largestPassingChord(Passes passes) {
    auto floatOfBits = [](std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    std::uint32_t low = 0;  // a chord of 0 passes
    std::uint32_t high = 0x7F800000u;  // infinity does not
    while (high - low > 1) {
        const std::uint32_t middle = low + (high - low) / 2;
        (passes(floatOfBits(middle)) ? low : high) = middle;
    }
    return floatOfBits(low);
}

const float kLinkChord = largestPassingChord([](float d) { return chordAngle(d) < kLinkAngle; });
const float kSimilarChord =
    largestPassingChord([](float d) { return chordAngle(d) <= kSimilarAngle; });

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

bool linkableNormals(Vec3 a, Vec3 b) { return squaredLength(minus(a, b)) <= kLinkChord; }

bool similarNormals(Vec3 a, Vec3 b) { return squaredLength(minus(a, b)) <= kSimilarChord; }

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
            if (!linkableNormals(h->normal, g->normal)) continue;
            MeshEdge& edge = mesh.edges[mesh.edgeCount++];
            edge.faceA = h;
            edge.faceB = g;
            h->edges[d] = &edge;
            g->edges[s] = &edge;
        }
    }
}

}  // namespace

namespace {

// The faces around every vertex, one run per vertex in mesh order, a face
// listed once per corner at the vertex (or only once per vertex when
// `onceEach`): one array for the whole mesh.
struct FacesAround {
    std::vector<std::uint32_t> start;  // vertexCount + 1 entries
    std::vector<MeshFace*> faces;

    FacesAround(LitMesh& mesh, bool onceEach) : start(mesh.vertexCount + 1, 0) {
        auto listed = [&](const MeshFace& f, int c) {
            return !onceEach || ((f.corners[c] != f.corners[0] || c == 0) &&
                                     (c < 2 || f.corners[2] != f.corners[1]));
        };
        for (const MeshFace& f : mesh.faces) {
            for (int c = 0; c < 3; ++c) {
                if (listed(f, c)) ++start[f.corners[c] - mesh.vertices.data() + 1];
            }
        }
        for (std::uint32_t v = 0; v < mesh.vertexCount; ++v) start[v + 1] += start[v];
        faces.resize(start.back());
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (MeshFace& f : mesh.faces) {
            for (int c = 0; c < 3; ++c) {
                if (listed(f, c)) faces[next[f.corners[c] - mesh.vertices.data()]++] = &f;
            }
        }
    }
    int count(std::uint32_t v) const { return static_cast<int>(start[v + 1] - start[v]); }
    MeshFace* const* of(std::uint32_t v) const { return faces.data() + start[v]; }
};

int timesAt(const MeshFace* f, const MeshVertex* u) {
    return int(f->corners[0] == u) + int(f->corners[1] == u) + int(f->corners[2] == u);
}

// Corner c of f, listed under its vertex u around v: the first corner of f
// at u, and at v only when f has v twice.
bool listedCorner(const MeshFace* f, int c, const MeshVertex* v) {
    const MeshVertex* u = f->corners[c];
    const bool firstUse = c == 0 || (u != f->corners[0] && (c == 1 || u != f->corners[1]));
    return firstUse && (u != v || timesAt(f, v) >= 2);
}

bool fullyLinked(const MeshFace* g) { return g->edges[0] && g->edges[1] && g->edges[2]; }

// Around a vertex V, a face can only share a side with g when it also has one
// of g's other corners (or V twice, like g). Each face popped off the stack
// of faces around V (pushed in mesh order) tries the faces still stacked that
// have such a corner, oldest first, until its sides are all linked.
//
// A few faces: every stacked face is looked at.
void linkAroundFew(LitMesh& mesh, const MeshVertex* v, MeshFace* const* stack, int count) {
    for (int remaining = count - 1; remaining >= 0; --remaining) {
        MeshFace* g = stack[remaining];
        const MeshVertex* shared[3];
        int sharedCount = 0;
        for (int c = 0; c < 3; ++c) {
            if (listedCorner(g, c, v)) shared[sharedCount++] = g->corners[c];
        }
        for (int p = 0; p < remaining && sharedCount > 0; ++p) {
            MeshFace* f = stack[p];
            bool candidate = false;
            for (int c = 0; c < 3 && !candidate; ++c) {
                for (int s = 0; s < sharedCount && !candidate; ++s) {
                    candidate = f->corners[c] == shared[s] && listedCorner(f, c, v);
                }
            }
            if (!candidate) continue;
            linkPair(mesh, f, g);
            // Once all of g's sides are linked no later face can change anything.
            if (fullyLinked(g)) break;
        }
    }
}

// Many faces: the stack positions of the faces listed under each corner
// vertex are collected once, and each popped face merges the lists of its own
// corners: the same pairs in the same order as looking at every face.
void linkAroundMany(LitMesh& mesh, const MeshVertex* v, MeshFace* const* stack, int count,
                    std::unordered_map<const MeshVertex*, std::vector<int>>& positionsWith) {
    resetMap(positionsWith);
    for (int p = 0; p < count; ++p) {
        const MeshFace* f = stack[p];
        for (int c = 0; c < 3; ++c) {
            if (listedCorner(f, c, v)) positionsWith[f->corners[c]].push_back(p);
        }
    }
    for (int remaining = count - 1; remaining >= 0; --remaining) {
        MeshFace* g = stack[remaining];
        // Up to three ascending position lists, merged in stack order.
        const std::vector<int>* lists[3];
        std::size_t at[3] = {0, 0, 0};
        int listCount = 0;
        for (int c = 0; c < 3; ++c) {
            if (!listedCorner(g, c, v)) continue;
            const auto found = positionsWith.find(g->corners[c]);
            if (found != positionsWith.end()) lists[listCount++] = &found->second;
        }
        for (;;) {
            int next = remaining;
            for (int l = 0; l < listCount; ++l) {
                if (at[l] < lists[l]->size()) next = std::min(next, (*lists[l])[at[l]]);
            }
            if (next >= remaining) break;
            linkPair(mesh, stack[next], g);
            if (fullyLinked(g)) break;
            for (int l = 0; l < listCount; ++l) {
                if (at[l] < lists[l]->size() && (*lists[l])[at[l]] == next) ++at[l];
            }
        }
    }
}

// Up to this many faces around a vertex, looking at all of them is cheaper
// than collecting position lists.
constexpr int kFewFaces = 24;

}  // namespace

void linkFaces(LitMesh& mesh) {
    for (MeshFace& f : mesh.faces) f.edges[0] = f.edges[1] = f.edges[2] = nullptr;
    mesh.edgeCount = 0;

    const FacesAround around(mesh, false);
    std::unordered_map<const MeshVertex*, std::vector<int>> positionsWith;
    for (std::uint32_t vi = 0; vi < mesh.vertexCount; ++vi) {
        const int count = around.count(vi);
        if (count <= kFewFaces) {
            linkAroundFew(mesh, &mesh.vertices[vi], around.of(vi), count);
        } else {
            linkAroundMany(mesh, &mesh.vertices[vi], around.of(vi), count, positionsWith);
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

bool similar(Vec3 a, Vec3 b) { return similarNormals(a, b); }

// The distinct normals around one vertex, in a tree of nested balls, so that
// the similar set of one normal can be found, summed and compared without
// visiting every other normal. Similarity is a bound on the squared distance
// of two normals (whatever their lengths), so a ball lies wholly inside or
// wholly outside a normal's similar set when its distance says so with room
// to spare for rounding; only balls near that bound are tested one normal at
// a time, with the exact test.
class NormalTree {
public:
    // Rounding moves the exact test by a few parts in 10^7; a ball within
    // this share of the bound is decided one normal at a time.
    static constexpr double kMargin = 1e-4;

    enum class Side { In, Out, Mixed };

    NormalTree() : bound_(2.0 - 2.0 * std::cos(kSimilarAngle)) {}

    void build(const std::vector<Vec3>& normals, const std::vector<int>& members) {
        normals_ = &normals;
        order_ = members;
        nodes_.clear();
        if (!order_.empty()) grow(0, static_cast<int>(order_.size()));
    }

    struct Sum {
        std::uint64_t hash = 0;
        int count = 0;
    };

    // The similar set of normal c, as a count and an order-free hash.
    Sum similarSum(int c) const {
        Sum sum;
        if (!nodes_.empty()) addSimilar(0, c, sum);
        return sum;
    }

    // True when normals a and b have the same similar set.
    bool sameSimilar(int a, int b) const { return nodes_.empty() || sameIn(0, a, b); }

private:
    struct Node {
        double centre[3];
        double radius;  // no member is farther from the centre
        std::uint64_t hash;  // of the members
        int begin, end;  // members in order_
        int children[2];  // none (-1) for a leaf
    };
    static constexpr int kLeafSize = 8;

    double at(int c, int axis) const {
        const Vec3 n = (*normals_)[c];
        return axis == 0 ? n.x : axis == 1 ? n.y : n.z;
    }

    int grow(int begin, int end) {
        const int index = static_cast<int>(nodes_.size());
        nodes_.push_back(Node{});
        double low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) low[axis] = high[axis] = at(order_[begin], axis);
        std::uint64_t hash = 0;
        for (int i = begin; i < end; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], at(order_[i], axis));
                high[axis] = std::max(high[axis], at(order_[i], axis));
            }
            hash += mix(static_cast<std::uint64_t>(order_[i]));
        }
        Node node{};
        double radius2 = 0;
        for (int axis = 0; axis < 3; ++axis) node.centre[axis] = (low[axis] + high[axis]) / 2;
        for (int i = begin; i < end; ++i) radius2 = std::max(radius2, distance2(node.centre, order_[i]));
        node.radius = std::sqrt(radius2) * (1 + 1e-12);
        node.hash = hash;
        node.begin = begin;
        node.end = end;
        node.children[0] = node.children[1] = -1;
        if (end - begin > kLeafSize) {
            int widest = 0;
            for (int axis = 1; axis < 3; ++axis) {
                if (high[axis] - low[axis] > high[widest] - low[widest]) widest = axis;
            }
            const int middle = begin + (end - begin) / 2;
            std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                             [&](int a, int b) { return at(a, widest) < at(b, widest); });
            node.children[0] = grow(begin, middle);
            node.children[1] = grow(middle, end);
        }
        nodes_[index] = node;
        return index;
    }

    double distance2(const double centre[3], int c) const {
        double sum = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const double d = at(c, axis) - centre[axis];
            sum += d * d;
        }
        return sum;
    }

    Side sideOf(const Node& node, int c) const {
        const double d = std::sqrt(distance2(node.centre, c));
        const double far = d + node.radius;
        if (far * far <= bound_ * (1 - kMargin)) return Side::In;
        const double near = d - node.radius;
        if (near > 0 && near * near >= bound_ * (1 + kMargin)) return Side::Out;
        return Side::Mixed;
    }

    bool member(int c, int k) const { return k == c || similar((*normals_)[c], (*normals_)[k]); }

    void addSimilar(int index, int c, Sum& sum) const {
        const Node& node = nodes_[index];
        switch (sideOf(node, c)) {
        case Side::In:
            sum.hash += node.hash;
            sum.count += node.end - node.begin;
            return;
        case Side::Out:
            return;
        case Side::Mixed:
            break;
        }
        if (node.children[0] < 0) {
            for (int i = node.begin; i < node.end; ++i) {
                if (member(c, order_[i])) {
                    sum.hash += mix(static_cast<std::uint64_t>(order_[i]));
                    ++sum.count;
                }
            }
            return;
        }
        addSimilar(node.children[0], c, sum);
        addSimilar(node.children[1], c, sum);
    }

    bool sameIn(int index, int a, int b) const {
        const Node& node = nodes_[index];
        const Side sa = sideOf(node, a);
        const Side sb = sideOf(node, b);
        if (sa != Side::Mixed && sb != Side::Mixed) return sa == sb;
        if (node.children[0] < 0) {
            for (int i = node.begin; i < node.end; ++i) {
                if (member(a, order_[i]) != member(b, order_[i])) return false;
            }
            return true;
        }
        return sameIn(node.children[0], a, b) && sameIn(node.children[1], a, b);
    }

    // The squared distance at which the angle reaches the similarity bound.
    const double bound_;
    const std::vector<Vec3>* normals_ = nullptr;
    std::vector<int> order_;
    std::vector<Node> nodes_;
};

}  // namespace

void buildCornerVertices(LitMesh& mesh) {
    const FacesAround around(mesh, true);

    // Similarity depends on the normals alone, so the faces around a vertex
    // are taken in classes of equal normals: a face's similar set is the union
    // of the classes whose normal is similar to its own, and two faces share a
    // record exactly when their classes see the same classes. Records are made
    // in the order of the first face of each distinct set.
    std::unordered_map<NormalKey, int, NormalKeyHash> classOf;
    std::vector<Vec3> classNormal;
    std::vector<int> faceClass;
    std::vector<int> finiteClasses;
    std::vector<LitVertex*> classRecord;
    std::unordered_map<std::uint64_t, std::vector<int>> classesBySet;
    NormalTree tree;
    for (std::uint32_t vi = 0; vi < mesh.vertexCount; ++vi) {
        MeshFace* const* faces = around.of(vi);
        MeshVertex* const vertex = &mesh.vertices[vi];
        const int n = around.count(vi);
        resetMap(classOf);
        classNormal.clear();
        finiteClasses.clear();
        faceClass.assign(n, 0);
        for (int i = 0; i < n; ++i) {
            const Vec3 normal = faces[i]->normal;
            // A normal that is not a number, or not finite, is similar to no
            // other (not even to itself), so its face is alone in its set.
            const bool selfSimilar = similar(normal, normal);
            const int next = static_cast<int>(classNormal.size());
            int c = next;
            if (selfSimilar) c = classOf.try_emplace(keyOf(normal), next).first->second;
            if (c == next) {
                classNormal.push_back(normal);
                if (selfSimilar) finiteClasses.push_back(c);
            }
            faceClass[i] = c;
        }
        tree.build(classNormal, finiteClasses);
        classRecord.assign(classNormal.size(), nullptr);
        resetMap(classesBySet);
        for (int i = 0; i < n; ++i) {
            const int c = faceClass[i];
            LitVertex* record = classRecord[c];
            if (!record) {
                if (similar(classNormal[c], classNormal[c])) {
                    const NormalTree::Sum sum = tree.similarSum(c);
                    std::vector<int>& sameKey =
                        classesBySet[sum.hash ^ mix(static_cast<std::uint64_t>(sum.count) << 32)];
                    for (int other : sameKey) {
                        if (tree.sameSimilar(c, other)) {
                            record = classRecord[other];
                            break;
                        }
                    }
                    if (!record) sameKey.push_back(c);
                }
                if (!record) record = &mesh.cornerVertices.emplace_back();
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
                           isLightMaterial(scene.materialNames[material]);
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
