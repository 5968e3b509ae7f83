// Many faces around one vertex: the links and corner records must be those of
// the plain rule (every pair of faces around a vertex compared, every
// similarity set compared with the earlier ones), which is written out here
// as the reference, in the same order.
#include "mesh_fixture.h"

#include "mesh/lit_mesh.h"
#include "mesh/vec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace zo3 {
namespace {

using test::FaceRecipe;
using test::ShapeRecipe;

constexpr double kLinkAngle = 1.5607963267948965;
constexpr double kSimilarAngle = 1.0571975511965976;

// What linking and corner records produce, as indices into the mesh. Records
// are numbered in the order they were made.
struct Outcome {
    std::vector<std::array<int, 3>> edges;  // per edge: faceA, faceB, -
    std::vector<std::array<int, 3>> faceEdges;
    std::vector<std::array<int, 3>> faceRecords;
    std::size_t recordCount = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome outcomeOf(const LitMesh& mesh) {
    Outcome o;
    auto faceIndex = [&](const MeshFace* f) { return static_cast<int>(f - mesh.faces.data()); };
    for (std::uint32_t e = 0; e < mesh.edgeCount; ++e) {
        o.edges.push_back({faceIndex(mesh.edges[e].faceA), faceIndex(mesh.edges[e].faceB), 0});
    }
    std::map<const LitVertex*, int> records;
    for (const LitVertex& v : mesh.cornerVertices) {
        const int index = static_cast<int>(records.size());
        records[&v] = index;
    }
    o.recordCount = records.size();
    for (const MeshFace& f : mesh.faces) {
        std::array<int, 3> edges{}, corners{};
        for (int c = 0; c < 3; ++c) {
            edges[c] = f.edges[c] ? static_cast<int>(f.edges[c] - mesh.edges.data()) : -1;
            corners[c] = f.cornerColours[c] ? records.at(f.cornerColours[c]) : -1;
        }
        o.faceEdges.push_back(edges);
        o.faceRecords.push_back(corners);
    }
    return o;
}

// The rule as written: all pairs, all earlier sets.
void referenceLinks(LitMesh& mesh) {
    for (MeshFace& f : mesh.faces) f.edges[0] = f.edges[1] = f.edges[2] = nullptr;
    mesh.edgeCount = 0;
    std::vector<std::vector<MeshFace*>> stacks(mesh.vertexCount);
    for (MeshFace& f : mesh.faces) {
        for (MeshVertex* corner : f.corners) stacks[corner - mesh.vertices.data()].push_back(&f);
    }
    for (auto& stack : stacks) {
        while (!stack.empty()) {
            MeshFace* g = stack.back();
            stack.pop_back();
            for (MeshFace* h : stack) {
                for (int d = 0; d < 3; ++d) {
                    for (int s = 0; s < 3; ++s) {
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

void referenceRecords(LitMesh& mesh) {
    mesh.cornerVertices.clear();
    std::vector<std::vector<MeshFace*>> around(mesh.vertexCount);
    for (MeshFace& f : mesh.faces) {
        for (MeshVertex* corner : f.corners) {
            auto& list = around[corner - mesh.vertices.data()];
            if (std::find(list.begin(), list.end(), &f) == list.end()) list.push_back(&f);
        }
    }
    for (std::uint32_t vi = 0; vi < mesh.vertexCount; ++vi) {
        const auto& faces = around[vi];
        const std::size_t n = faces.size();
        std::vector<LitVertex*> assigned(n, nullptr);
        // Each record's similar set as positions in `faces`, ascending.
        std::map<const LitVertex*, std::vector<std::size_t>> recordFaces;
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<std::size_t> set;
            for (std::size_t k = 0; k < n; ++k) {
                if (i == k || unitAngleOfUnits(faces[i]->normal, faces[k]->normal) <= kSimilarAngle) {
                    set.push_back(k);
                }
            }
            LitVertex* record = nullptr;
            for (std::size_t j = 0; j < i && !record; ++j) {
                // Both ascending: the same members exactly when equal.
                if (recordFaces[assigned[j]] == set) record = assigned[j];
            }
            if (!record) {
                record = &mesh.cornerVertices.emplace_back();
                recordFaces[record] = set;
            }
            assigned[i] = record;
            for (int c = 0; c < 3; ++c) {
                if (faces[i]->corners[c] == &mesh.vertices[vi]) faces[i]->cornerColours[c] = record;
            }
        }
    }
}

// Faces around vertex 0 on a ring of `count` rim points. `lift(i)` sets the
// height of rim point i; `twist` makes every fifth face use the rim point in
// the other order (opposite winding), and `degenerate` adds faces that reuse
// a vertex or sit on one point.
ShapeRecipe crowdedVertex(int count, float (*lift)(int), bool twist, bool degenerate) {
    ShapeRecipe shape;
    shape.vertices.push_back({0, 0, 0});
    for (int i = 0; i < count; ++i) {
        const double a = 6.283185307179586 * i / count;
        shape.vertices.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), lift(i)});
    }
    for (int i = 0; i < count; ++i) {
        const int a = 1 + i;
        const int b = 1 + (i + 1) % count;
        if (twist && i % 5 == 0) shape.faces.push_back({0, 0, b, a});
        else shape.faces.push_back({0, 0, a, b});
        if (degenerate && i % 7 == 0) {
            shape.faces.push_back({0, 0, 0, a});  // vertex 0 twice: no normal
            shape.faces.push_back({0, 0, a, b});  // a second face on the same side
        }
    }
    return shape;
}

// `count` faces on the one side (0, 1), turned about it, in alternating
// windings: every pair may link, and only the first match of each side wins.
ShapeRecipe edgeFan(int count) {
    ShapeRecipe shape;
    shape.vertices = {{0, 0, 0}, {1, 0, 0}};
    for (int i = 0; i < count; ++i) {
        const double a = 0.37 * i;
        shape.vertices.push_back({0.5f, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))});
        if (i % 2) shape.faces.push_back({0, 0, 1, 2 + i});
        else shape.faces.push_back({0, 1, 0, 2 + i});
    }
    return shape;
}

// `count` bundles of eight faces on the one side (0, 1), each bundle turned
// `step` further about it, its faces 2e-7 apart, all in the same winding: with
// a step of an eighth of the similarity angle, bundles eight steps apart
// straddle the bound itself, where rounding decides face by face.
// With `alternate`, every other face is wound the other way, so that sides
// link: with a step of an eighth of (pi - the link angle), bundles eight
// steps apart straddle the link bound.
ShapeRecipe hingeFan(int count, double step, bool alternate = false) {
    ShapeRecipe shape;
    shape.vertices = {{0, 0, 0}, {1, 0, 0}};
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < 8; ++j) {
            const double a = step * i + 2e-7 * j;
            const int far = static_cast<int>(shape.vertices.size());
            if (alternate && j % 2) shape.faces.push_back({0, 1, 0, far});
            else shape.faces.push_back({0, 0, 1, far});
            shape.vertices.push_back({0.5f, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))});
        }
    }
    return shape;
}

float flat(int) { return 0; }
float cone(int) { return 0.7f; }
float ridges(int i) { return static_cast<float>((i * 7919) % 13) * 0.25f - 1.5f; }
float zigzag(int i) { return i % 2 ? 0.9f : -0.9f; }
// Every face a different normal, scattered rather than on one circle.
float scattered(int i) { return static_cast<float>((i * 2654435761u) % 10007u) / 2500.0f - 2.0f; }

struct CrowdCase {
    const char* name;
    ShapeRecipe shape;
};

void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.name; }

class CrowdedVertexTest : public ::testing::TestWithParam<CrowdCase> {};

TEST_P(CrowdedVertexTest, SameLinksAndRecordsInTheSameOrderAsThePlainRule) {
    const auto scene = test::makeScene(GetParam().shape);
    const std::unique_ptr<LitMesh> mesh = buildLitMesh(*scene, scene->objects[0]);
    const Outcome built = outcomeOf(*mesh);

    const auto again = test::makeScene(GetParam().shape);
    const std::unique_ptr<LitMesh> reference = buildLitMesh(*again, again->objects[0]);
    referenceLinks(*reference);
    referenceRecords(*reference);
    const Outcome expected = outcomeOf(*reference);

    EXPECT_EQ(built.edges, expected.edges);
    EXPECT_EQ(built.faceEdges, expected.faceEdges);
    EXPECT_EQ(built.recordCount, expected.recordCount);
    EXPECT_EQ(built.faceRecords, expected.faceRecords);
    EXPECT_GT(expected.recordCount, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrowdedVertexTest,
    ::testing::Values(CrowdCase{"FlatFan", crowdedVertex(300, flat, false, false)},
                      CrowdCase{"Cone", crowdedVertex(300, cone, false, false)},
                      CrowdCase{"Ridges", crowdedVertex(300, ridges, true, false)},
                      CrowdCase{"Zigzag", crowdedVertex(200, zigzag, false, true)},
                      CrowdCase{"RidgesWithDegenerateFaces", crowdedVertex(250, ridges, true, true)},
                      CrowdCase{"FacesOnOneSide", edgeFan(300)},
                      CrowdCase{"ScatteredNormals", crowdedVertex(400, scattered, true, true)},
                      CrowdCase{"HingeAtTheBound", hingeFan(40, kSimilarAngle / 8)},
                      CrowdCase{"HingeAtTheLinkBound",
                                hingeFan(40, (3.141592653589793 - kLinkAngle) / 8, true)},
                      // Vertices with a few faces take another way to their links.
                      CrowdCase{"FewFacesOnOneSide", edgeFan(20)},
                      CrowdCase{"FewRidgesWithDegenerateFaces", crowdedVertex(12, ridges, true, true)},
                      CrowdCase{"FewHingesAtTheBound", hingeFan(3, kSimilarAngle / 8)}),
    [](const ::testing::TestParamInfo<CrowdCase>& testInfo) { return testInfo.param.name; });

TEST(CrowdedVertex, AsManyFacesAsTheFormatAllowsAroundOneVertex) {
    // 65,535 faces of a flat fan, some turned over.
    const auto scene = test::makeScene(crowdedVertex(65535, flat, true, false));
    const std::unique_ptr<LitMesh> mesh = buildLitMesh(*scene, scene->objects[0]);
    EXPECT_EQ(mesh->faceCount, 65535u);
    for (const MeshFace& f : mesh->faces) {
        for (const LitVertex* record : f.cornerColours) ASSERT_NE(record, nullptr);
    }
}

}  // namespace
}  // namespace zo3
