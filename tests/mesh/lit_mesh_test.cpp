/*
 * Checks what buildLitMesh makes of small in-memory scenes: the order of mesh faces, the rotated
 * 2D frame of a face, links between sides, and the colour records at corners. Most tests write a
 * ShapeRecipe, turn it into a Scene with makeScene, build the mesh of object 0 and compare
 * pointers into the scene and the mesh, so the scene has to stay alive while the mesh is examined.
 * Faces whose material is not a light end up in reverse file order, which is why mesh->faces[0] is
 * often the last face of a recipe. The last test needs no scene and compares the two normal
 * predicates with the plain angle comparison.
 */
#include "mesh/lit_mesh.h"
#include "tests/mesh/mesh_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace zo3 {
namespace {

using test::FaceRecipe;
using test::makeScene;
using test::ShapeRecipe;

// Four separate triangles, one per material index 0..3.
ShapeRecipe fourTriangles() {
    ShapeRecipe o;
    for (int i = 0; i < 4; ++i) {
        const float x = static_cast<float>(3 * i);
        // Triangle i starts at x = 3i and has its own three vertices, so no two faces share a
        // vertex and only the material can affect the order.
        o.vertices.insert(o.vertices.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        o.faces.push_back({i, 3 * i, 3 * i + 1, 3 * i + 2});
    }
    return o;
}

struct OrderCase {
    const char* name;
    std::vector<std::string> materials;  // material of file face i
    std::vector<int> meshOrder;  // file face in each mesh slot
};
// GoogleTest finds this overload by the argument's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class FaceOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FaceOrderTest, LightFacesFirstThenTheRestReversed) {
    const OrderCase& c = GetParam();
    auto scene = makeScene(c.materials, {fourTriangles()});
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    // Checks both directions of the mapping. In "Mixed", lights 1 and 3 come first in file order,
    // then 2 and 0 reversed, so slot 0 holds file face 1 and sceneOrder[1] must point back to slot
    // 0.
    for (std::size_t slot = 0; slot < c.meshOrder.size(); ++slot) {
        EXPECT_EQ(mesh->faces[slot].sceneFace, &scene->objects[0].faces[c.meshOrder[slot]])
            << "slot " << slot;
        EXPECT_EQ(mesh->sceneOrder[c.meshOrder[slot]], &mesh->faces[slot]) << "slot " << slot;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaceOrderTest,
    ::testing::Values(
        OrderCase{"None", {"wall", "floor", "wall", "roof"}, {3, 2, 1, 0}},
        OrderCase{"All", {"LIGHT", "SVETLO", "LIGHT", "SVETLO"}, {0, 1, 2, 3}},
        OrderCase{"Mixed", {"wall", "LIGHT", "wall", "SVETLO"}, {1, 3, 2, 0}},
        OrderCase{"InsideLongerWord", {"wall", "XSVETLO2", "wall", "BIGLIGHTS"}, {1, 3, 2, 0}},
        OrderCase{"LowerAndMixedCase", {"light", "Svetlo", "Light", "svetlo"}, {3, 2, 1, 0}}),
    [](const ::testing::TestParamInfo<OrderCase>& testInfo) { return testInfo.param.name; });

TEST(FaceOrder, MaterialIndexOutsideTheListIsNotALight) {
    ShapeRecipe o = fourTriangles();
    // With four names, 7 is past the end and -1 before the start. Faces 2 and 3 remain lights and
    // take slots 0 and 1; faces 1 and 0 follow in reverse, so file face 0 lands in slot 3.
    o.faces[0].material = 7;
    o.faces[1].material = -1;
    auto scene = makeScene({"LIGHT", "LIGHT", "LIGHT", "LIGHT"}, {o});
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    EXPECT_EQ(mesh->faces[0].sceneFace, &scene->objects[0].faces[2]);
    EXPECT_EQ(mesh->faces[3].sceneFace, &scene->objects[0].faces[0]);
}

// One triangle and the number of places its corners are expected to shift; rotation 1 makes the
// corners b, c, a.
struct RotationCase {
    const char* name;
    Vec3 a, b, c;
    int rotation;
};
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class RotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotationTest, FirstAcceptableRotationAndItsFrame) {
    const RotationCase& c = GetParam();
    auto scene = makeScene(ShapeRecipe{{c.a, c.b, c.c}, {{0, 0, 1, 2}}});
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    const MeshFace& f = mesh->faces[0];
    EXPECT_EQ(f.rotation, c.rotation);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.corners[i], &mesh->vertices[(i + c.rotation) % 3]);
    // The frame puts the corners back where they are, up to rounding.
    const Vec2 frame[3] = {{0, 0}, f.edgeA, f.edgeB};
    // Corner 0 is the frame's origin, and edgeA and edgeB lead from it to corners 1 and 2, so
    // mapping these three points back through facePoint must return the rotated corners.
    for (int i = 0; i < 3; ++i) {
        const Vec3 p = facePoint(f, frame[i]);
        const Vec3 q = f.corners[i]->position;
        EXPECT_NEAR(p.x, q.x, 1e-5f);
        EXPECT_NEAR(p.y, q.y, 1e-5f);
        EXPECT_NEAR(p.z, q.z, 1e-5f);
    }
    // The u axis runs along edgeA, so its v is exactly zero. A positive cross product puts edgeB
    // on the positive v side, which keeps the winding the same for each rotation.
    EXPECT_EQ(f.edgeA.v, 0.0f);
    EXPECT_GT(cross(f.edgeA, f.edgeB), 0.0f);
    EXPECT_TRUE(equals(f.origin3, f.corners[0]->position));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RotationTest,
    ::testing::Values(
        RotationCase{"Equilateral", {0, 0, 0}, {1, 0, 0}, {0.5f, 0.8660254f, 0}, 0},
        // 90 degrees at corner 0: d = 2 fails the corner test.
        RotationCase{"RightIsosceles", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1},
        // Apex 3 over a base of 1: fails the height test.
        RotationCase{"TallIsosceles", {0, 0, 0}, {1, 0, 0}, {0.5f, 3, 0}, 1},
        // Too tall over side 0, a right angle at corner 1: only rotation 2 passes.
        RotationCase{"TallThenRightAngle", {0, 0, 5}, {1, 0, 5}, {1, 3, 5}, 2},
        RotationCase{"TiltedPlane", {1, 2, 3}, {2, 2, 4}, {1, 3, 3.5f}, 0}),
    [](const ::testing::TestParamInfo<RotationCase>& testInfo) { return testInfo.param.name; });

// Three points on one line span no area, so no corner can give a proper frame; the face is still
// built and keeps its file order of corners.
TEST(SetUpFace, DegenerateTriangleKeepsRotationZero) {
    auto scene = makeScene(ShapeRecipe{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 0, 1, 2}}});
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    EXPECT_EQ(mesh->faces[0].rotation, 0);
    EXPECT_EQ(mesh->faces[0].corners[0], &mesh->vertices[0]);
}

TEST(SetUpFace, WorkedExampleFrames) {
    auto scene = makeScene(test::unitSquare());
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    // Both faces are plain, so the mesh reverses them: slot 0 is file face 1 = (V0, V2, V3). Its
    // edgeA is the diagonal of length sqrt(2), and V3 lies sqrt(0.5) along it and sqrt(0.5) away
    // from it.
    const MeshFace& fb = mesh->faces[0];
    const MeshFace& fa = mesh->faces[1];
    EXPECT_EQ(fb.sceneFace, &scene->objects[0].faces[1]);
    EXPECT_EQ(fb.rotation, 0);
    EXPECT_EQ(fa.rotation, 0);
    EXPECT_FLOAT_EQ(fb.edgeA.u, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(fb.edgeB.u, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(fb.edgeB.v, std::sqrt(0.5f));
    EXPECT_TRUE(equals(fa.edgeA, Vec2{1, 0}));
    EXPECT_FLOAT_EQ(fa.edgeB.u, 1.0f);
    EXPECT_FLOAT_EQ(fa.edgeB.v, 1.0f);
    EXPECT_TRUE(equals(fa.normal, Vec3{0, 0, 1}));
}

// Two triangles on the side (0,0,0)-(1,0,0); the second's apex is turned
// about that side by `fold` radians from the plane of the first.
struct LinkCase {
    const char* name;
    bool oppositeWinding;
    double fold;
    bool sharedRecords;  // the shared side uses the same vertex records
    bool linked;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, LinksSmoothSidesOfOppositeWinding) {
    const LinkCase& c = GetParam();
    ShapeRecipe o;
    // Fold 0 puts the apex at (0.5, -1, 0), flat and across the side from the first apex; a
    // quarter turn puts it at (0.5, 0, 1). With opposite windings the angle between the two
    // normals equals the fold.
    const float y = static_cast<float>(-std::cos(c.fold));
    const float z = static_cast<float>(std::sin(c.fold));
    o.vertices = {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, y, z}, {0, 0, 0}, {1, 0, 0}};
    // Vertices 4 and 5 repeat the positions of 0 and 1. Using them shows that sides are matched by
    // vertex record and not by position.
    const int p = c.sharedRecords ? 0 : 4;
    const int q = c.sharedRecords ? 1 : 5;
    o.faces.push_back({0, 0, 1, 2});
    if (c.oppositeWinding) {
        // The first face runs along the side from 0 to 1, so this one runs from 1 to 0, as two
        // neighbours on a consistently wound surface do.
        o.faces.push_back({0, q, p, 3});
    } else {
        o.faces.push_back({0, p, q, 3});
    }
    auto scene = makeScene(o);
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    EXPECT_EQ(mesh->edgeCount, c.linked ? 1u : 0u);
    // A link is one edge record referenced from a side of both faces, so one link must show up as
    // two non-null sides.
    int linkedSides = 0;
    for (const MeshFace& f : mesh->faces) {
        for (const MeshEdge* e : f.edges) linkedSides += e != nullptr;
    }
    EXPECT_EQ(linkedSides, c.linked ? 2 : 0);
    if (c.linked) {
        // faceA is the face matched first: the older one on the vertex's stack.
        const MeshEdge& e = mesh->edges[0];
        // File face 1 is in slot 0 because plain faces are reversed, so it is the older of the two
        // here.
        EXPECT_EQ(e.faceA, &mesh->faces[0]);
        EXPECT_EQ(e.faceB, &mesh->faces[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkTest,
    ::testing::Values(LinkCase{"OppositeWindingsCoplanar", true, 0.0, true, true},
                      LinkCase{"EqualWindingsCoplanar", false, 0.0, true, false},
                      LinkCase{"FoldOf80Degrees", true, 80 * M_PI / 180, true, true},
                      LinkCase{"FoldOfExactly90Degrees", true, M_PI / 2, true, false},
                      LinkCase{"SamePositionOtherRecords", true, 0.0, false, false}),
    [](const ::testing::TestParamInfo<LinkCase>& testInfo) { return testInfo.param.name; });

TEST(LinkFaces, ThirdFaceOnALinkedSideStaysUnlinked) {
    // Three faces on the side V0-V1: the first match wins, each side once.
    ShapeRecipe o{{{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, -1, 0.1f}},
                 {{0, 0, 1, 2}, {0, 1, 0, 3}, {0, 1, 0, 4}}};
    // The second and third faces run along the side in the same direction, so they cannot link to
    // each other. Either could link to the first, but its side is taken after one match.
    auto scene = makeScene(o);
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    EXPECT_EQ(mesh->edgeCount, 1u);
}

// Corner records of the vertex at the origin.
std::set<const LitVertex*> recordsAtOrigin(const LitMesh& mesh) {
    // Relies on the recipe putting the origin at vertex 0. The set merges faces that share a
    // record, so its size is the number of distinct records there.
    std::set<const LitVertex*> records;
    for (const MeshFace& f : mesh.faces) {
        for (int c = 0; c < 3; ++c) {
            if (f.corners[c] == &mesh.vertices[0]) records.insert(f.cornerColours[c]);
        }
    }
    return records;
}

// A triangle at the origin whose normal is n.
void addFaceWithNormal(ShapeRecipe& o, Vec3 n) {
    // The helper must not be nearly parallel to n, or the cross product would shrink towards zero
    // and normalizing it would be unstable.
    const Vec3 helper = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 t1 = normalized(cross(helper, n));
    // t1 x t2 points along n, so the winding (0, base, base + 1) gives the wanted normal. For n =
    // (0, 0, 1), t1 is (0, -1, 0) and t2 is (1, 0, 0).
    const Vec3 t2 = cross(n, t1);
    const int base = static_cast<int>(o.vertices.size());
    o.vertices.push_back(t1);
    o.vertices.push_back(t2);
    o.faces.push_back({0, 0, base, base + 1});
}

// Normals 90 degrees apart exceed the similarity bound of about 60.6 degrees, so each face is
// similar to itself alone.
TEST(CornerRecords, CubeCornerGetsThree) {
    ShapeRecipe o{{{0, 0, 0}}, {}};
    addFaceWithNormal(o, {1, 0, 0});
    addFaceWithNormal(o, {0, 1, 0});
    addFaceWithNormal(o, {0, 0, 1});
    auto scene = makeScene(o);
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    EXPECT_EQ(recordsAtOrigin(*mesh).size(), 3u);
}

TEST(CornerRecords, FlatFanSharesOne) {
    ShapeRecipe o{{{0, 0, 0}}, {}};
    const int n = 6;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        o.vertices.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0});
    }
    for (int i = 0; i < n; ++i) o.faces.push_back({0, 0, 1 + i, 1 + (i + 1) % n});
    auto scene = makeScene(o);
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    const auto records = recordsAtOrigin(*mesh);
    ASSERT_EQ(records.size(), 1u);
    // The rim vertices are shared by two faces each and get one record too.
    EXPECT_EQ(mesh->cornerVertices.size(), 1u + n);
}

TEST(CornerRecords, ChainOfSimilarNeighboursGivesEachFaceItsOwn) {
    // Normals 45 degrees apart: only neighbours in the chain are similar.
    ShapeRecipe o{{{0, 0, 0}}, {}};
    // The similar sets are {0,1}, {0,1,2}, {1,2,3} and {2,3}. No two are equal, so nothing is
    // shared although neighbours are similar.
    for (int i = 0; i < 4; ++i) {
        const double a = M_PI / 4 * i;
        addFaceWithNormal(o, {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0});
    }
    auto scene = makeScene(o);
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    EXPECT_EQ(recordsAtOrigin(*mesh).size(), 4u);
}

TEST(CornerRecords, EqualSimilaritySetsShareARecordAcrossACrease) {
    // Two faces on each side of a 90-degree crease: each pair shares one record.
    ShapeRecipe o{{{0, 0, 0}}, {}};
    // Faces are added alternately from the two sides, giving the sets {0,2} and {1,3}; sharing
    // must therefore work between faces that are not next to each other in order.
    addFaceWithNormal(o, {0, 0, 1});
    addFaceWithNormal(o, {1, 0, 0});
    addFaceWithNormal(o, {0, 0.1f, 0.995f});
    addFaceWithNormal(o, {0.995f, 0.1f, 0});
    auto scene = makeScene(o);
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    EXPECT_EQ(recordsAtOrigin(*mesh).size(), 2u);
}

TEST(CornerRecords, FaceUsingAVertexTwiceHasARecordAtEveryCorner) {
    // Both corners on vertex 0 take the same record, so two vertices give two records for three
    // corners.
    auto scene = makeScene(ShapeRecipe{{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0, 1}}});
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    const MeshFace& f = mesh->faces[0];
    for (int c = 0; c < 3; ++c) ASSERT_NE(f.cornerColours[c], nullptr) << c;
    EXPECT_EQ(mesh->cornerVertices.size(), 2u);
}

TEST(NormalAngles, AgreeWithTheArcCosineFormAtAndAroundTheBounds) {
    constexpr double kLinkAngle = 1.5607963267948965;
    constexpr double kSimilarAngle = 1.0571975511965976;
    std::vector<std::pair<Vec3, Vec3>> pairs;
    const Vec3 x{1, 0, 0};
    // Turned by angles packed around each bound, down to single float steps.
    for (double bound : {kLinkAngle, kSimilarAngle}) {
        for (int k = -3000; k <= 3000; ++k) {
            // Covers 6e-6 radians on either side of the bound in steps of 2e-9, where rounding to
            // float decides the outcome.
            const double a = bound + k * 2e-9;
            pairs.push_back({x, Vec3{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0}});
        }
    }
    // Scattered unit normals, opposite ones, and ones that are no numbers.
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps modulo 2^32 and the seed is fixed, so each run tests the same
    // vectors. The braces around the calls fix their order from left to right.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0f * 2 - 1; };
    for (int i = 0; i < 20000; ++i) {
        pairs.push_back({normalized(Vec3{next(), next(), next()}), normalized(Vec3{next(), next(), next()})});
    }
    const float nan = std::nanf("");
    const float inf = INFINITY;
    pairs.push_back({x, Vec3{-1, 0, 0}});
    pairs.push_back({x, Vec3{nan, 0, 0}});
    pairs.push_back({x, Vec3{inf, 0, 0}});
    pairs.push_back({x, x});
    for (const auto& [a, b] : pairs) {
        const float angle = unitAngleOfUnits(a, b);
        // Linking excludes its bound and similarity includes it, so the two comparisons differ on
        // purpose. The float angle is widened to double here, so the bounds are not rounded.
        ASSERT_EQ(linkableNormals(a, b), angle < kLinkAngle) << angle;
        ASSERT_EQ(similarNormals(a, b), angle <= kSimilarAngle) << angle;
    }
}

}  // namespace
}  // namespace zo3
