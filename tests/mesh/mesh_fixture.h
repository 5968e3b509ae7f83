// In-memory scenes for the mesh tests, and small readers of what the walk
// built: labels for colour records, a dump of the patch trees, and the
// triangles that drawing would emit.
#pragma once

#include "mesh/lit_mesh.h"
#include "mesh/subdivision.h"
#include "scene/scene.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zo3::test {

// A scene object to make: its vertices, and its faces as a material and
// three vertex indices each.
struct FaceRecipe {
    // Index into the material names given to makeScene. It is copied unchecked, so a test may
    // choose one outside the list.
    int material;
    // Indices into the vertices of the same shape. They must be in range, because makeScene takes
    // element addresses with them unchecked.
    int a, b, c;
};

struct ShapeRecipe {
    std::vector<Vec3> vertices;
    std::vector<FaceRecipe> faces;
};

inline std::unique_ptr<Scene> makeScene(std::vector<std::string> materials,
                                        const std::vector<ShapeRecipe>& objects) {
    auto scene = std::make_unique<Scene>();
    // The count is read before the names are moved away on the next line.
    scene->materialCount = static_cast<int>(materials.size());
    scene->materialNames = std::move(materials);
    scene->objectCount = static_cast<int>(objects.size());
    // Sized once up front, so the addresses of the objects, which meshes and tests hold on to, do
    // not change while they are filled.
    scene->objects.resize(objects.size());
    for (std::size_t o = 0; o < objects.size(); ++o) {
        SceneObject& object = scene->objects[o];
        object.id = static_cast<int>(o);
        object.name = "object" + std::to_string(o);
        const ShapeRecipe& shape = objects[o];
        object.vertexCount = static_cast<int>(shape.vertices.size());
        object.faceCount = static_cast<int>(shape.faces.size());
        // Has to reach its final size before the faces are made, since they store pointers into
        // this vector and a later reallocation would leave them dangling.
        object.vertices.resize(shape.vertices.size());
        for (std::size_t i = 0; i < shape.vertices.size(); ++i) {
            SceneVertex& v = object.vertices[i];
            v.index = static_cast<int>(i);
            v.position[0] = shape.vertices[i].x;
            v.position[1] = shape.vertices[i].y;
            v.position[2] = shape.vertices[i].z;
        }
        object.faces.resize(shape.faces.size());
        for (std::size_t i = 0; i < shape.faces.size(); ++i) {
            SceneFace& f = object.faces[i];
            f.materialIndex = shape.faces[i].material;
            f.a = &object.vertices[shape.faces[i].a];
            f.b = &object.vertices[shape.faces[i].b];
            f.c = &object.vertices[shape.faces[i].c];
        }
    }
    return scene;
}

// One object and one material that is no light, so the mesh holds the faces in reverse of the
// recipe's order.
inline std::unique_ptr<Scene> makeScene(const ShapeRecipe& object) {
    return makeScene({"plain"}, std::vector<ShapeRecipe>{object});
}

// The worked-example square: file face 0 = (V0, V1, V2), file face 1 = (V0, V2, V3).
inline ShapeRecipe unitSquare() {
    // The faces share the diagonal V0-V2 and run along it in opposite directions, so the two sides
    // can link.
    return ShapeRecipe{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                      {{0, 0, 1, 2}, {0, 0, 2, 3}}};
}

// Corner records "c<n>" and midpoints "m<n>", numbered in creation order.
class Labels {
public:
    // Keys are record addresses, so the meshes must outlive the labels. The counters run on across
    // meshes: if the first has four corner records, the second starts at c4. Build the labels
    // after the walk, or midpoints made later have no name.
    explicit Labels(const std::vector<const LitMesh*>& meshes) {
        int corners = 0;
        int midpoints = 0;
        for (const LitMesh* mesh : meshes) {
            for (const LitVertex& v : mesh->cornerVertices) names_[&v] = "c" + std::to_string(corners++);
            for (const LitVertex& v : mesh->midpointVertices) names_[&v] = "m" + std::to_string(midpoints++);
        }
    }
    // A record made after construction, one from another mesh, or null gives "?" instead of
    // failing.
    std::string operator()(const LitVertex* v) const {
        auto found = names_.find(v);
        return found == names_.end() ? "?" : found->second;
    }
    std::string table(const std::vector<LitVertex*>& table) const {
        std::string s;
        for (const LitVertex* v : table) s += (s.empty() ? "" : " ") + (*this)(v);
        return s;
    }

private:
    std::unordered_map<const LitVertex*, std::string> names_;
};

// "." for a whole patch (".<code>" once decided), otherwise
// "<code>{<midpoint>@<level>}(<slot 0>)(<slot 1>)".
inline std::string dumpPatch(const Patch& p, const Labels& labels) {
    // For example, a patch with code 1 split at midpoint m0 of level 2, with two whole undecided
    // children, reads "1{m0@2}(.)(.)". Children are printed by slot, which need not be the order
    // of firstChild and secondChild.
    if (!p.isSplit()) return p.decided ? "." + std::to_string(p.splitCode) : ".";
    return std::to_string(p.splitCode) + "{" + labels(p.midpoint) + "@" +
           std::to_string(p.midpoint->level) + "}(" + dumpPatch(*p.children[0], labels) + ")(" +
           dumpPatch(*p.children[1], labels) + ")";
}

inline std::string dumpMeshes(const std::vector<const LitMesh*>& meshes, const Labels& labels) {
    std::string s;
    for (const LitMesh* mesh : meshes) {
        for (const MeshFace& face : mesh->faces) {
            // Faces appear in mesh order, and each mesh ends with " |", so two meshes of one
            // undecided face each give ". | . |".
            s += (s.empty() ? "" : " ") + dumpPatch(face, labels);
        }
        s += " |";
    }
    return s;
}

// Split patches whose midpoint lies elsewhere than where another patch
// sharing the same record puts it.
inline int midpointMismatches(const std::vector<const LitMesh*>& meshes) {
    std::unordered_map<const LitVertex*, Vec3> where;
    int mismatches = 0;
    // A lambda cannot name itself, so it receives itself as the first argument in order to
    // recurse.
    auto visit = [&](auto&& self, const Patch& p) -> void {
        if (!p.isSplit()) return;
        const Patch& first = *p.firstChild();
        // The third corner of the first child is the split midpoint, so its origin plus edgeB,
        // mapped to 3D, is where this patch puts it.
        const Vec3 m = facePoint(*p.face, plus(first.origin, first.edgeB));
        // try_emplace keeps the position stored by the first patch, and later ones are compared
        // with that. The tolerance absorbs rounding between the frames of different faces; the
        // result counts patches, not records.
        auto [it, added] = where.try_emplace(p.midpoint, m);
        if (!added && length(minus(it->second, m)) > 1e-4f) ++mismatches;
        self(self, *p.children[0]);
        self(self, *p.children[1]);
    };
    for (const LitMesh* mesh : meshes) {
        for (const MeshFace& face : mesh->faces) visit(visit, face);
    }
    return mismatches;
}

struct Triangle {
    std::array<Vec3, 3> points;
    std::array<const LitVertex*, 3> colours;
};

// What drawing emits for one patch at a threshold.
inline void emitTriangles(const Patch& p, const std::array<const LitVertex*, 3>& colours,
                          float threshold, std::vector<Triangle>& out) {
    // A split is followed while its midpoint's level is below the threshold: at threshold 3, level
    // 2 is divided and level 3 is drawn whole, along with whatever lies beneath it.
    if (!p.isSplit() || static_cast<float>(p.midpoint->level) >= threshold) {
        const Vec2 corners[3] = {p.origin, plus(p.origin, p.edgeA), plus(p.origin, p.edgeB)};
        Triangle t;
        for (int i = 0; i < 3; ++i) t.points[i] = facePoint(*p.face, corners[i]);
        t.colours = colours;
        out.push_back(t);
        return;
    }
    // Both children start at corner k and share the line from it to the midpoint. With k = 1 the
    // colours are {1, 2, m} and {1, m, 0}, which keeps the winding and matches each child's own
    // corner order.
    const int k = p.splitCorner();
    emitTriangles(*p.firstChild(), {colours[k], colours[(k + 1) % 3], p.midpoint}, threshold, out);
    emitTriangles(*p.secondChild(), {colours[k], p.midpoint, colours[(k + 2) % 3]}, threshold, out);
}

// The triangles of one object's lit mesh, in drawing (scene face) order.
inline std::vector<Triangle> drawObject(const LitMesh& mesh, float threshold) {
    std::vector<Triangle> out;
    // sceneOrder undoes the reordering of the mesh faces, so triangles come out in file order. The
    // corner colours already follow the rotated corners and need no shift.
    for (const MeshFace* f : mesh.sceneOrder) {
        const MeshFace& face = *f;
        emitTriangles(face, {face.cornerColours[0], face.cornerColours[1], face.cornerColours[2]},
                      threshold, out);
    }
    return out;
}

// Builds every object's mesh and walks it over the given bytes, as the loader does.
struct Loaded {
    // Held by pointer, so the meshes keep their addresses when a Loaded is moved. Their faces
    // point into the scene, which must outlive this.
    std::vector<std::unique_ptr<LitMesh>> meshes;
    std::vector<LitVertex*> table;
    bool ok = false;
    std::string error;
    SubdivisionFault fault = SubdivisionFault::None;
    std::size_t refinementRead = 0;
    std::size_t decisionRead = 0;
    std::size_t earlySplits = 0;

    // Borrowed pointers in the order of the scene's objects, in the form Labels and dumpMeshes
    // take.
    std::vector<const LitMesh*> meshList() const {
        std::vector<const LitMesh*> list;
        for (const auto& m : meshes) list.push_back(m.get());
        return list;
    }
};

inline Loaded load(Scene& scene, const std::vector<std::uint8_t>& refinement,
                   const std::vector<std::uint8_t>& decisions,
                   std::size_t columnLimit = static_cast<std::size_t>(-1)) {
    Loaded l;
    for (const SceneObject& object : scene.objects) l.meshes.push_back(buildLitMesh(scene, object));
    MemoryByteSource mez(refinement.data(), refinement.size());
    MemoryByteSource orz(decisions.data(), decisions.size());
    // One walk serves all the meshes, so both byte sources continue from one mesh into the next.
    // The default column limit is the largest size_t, in effect no limit.
    SubdivisionWalk walk(mez, orz, l.table, columnLimit);
    l.ok = true;
    for (auto& mesh : l.meshes) {
        // Stops at the first failure: later meshes stay built but unrefined, and the error, fault
        // and read positions copied below describe that point. A scene without objects counts as
        // ok.
        if (!walk.refineMesh(*mesh)) {
            l.ok = false;
            break;
        }
    }
    l.error = walk.error();
    l.fault = walk.fault();
    l.refinementRead = mez.position();
    l.decisionRead = orz.position();
    l.earlySplits = walk.earlyNeighbourSplits();
    return l;
}

}  // namespace zo3::test
