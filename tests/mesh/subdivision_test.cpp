#include "mesh/subdivision.h"
#include "tests/mesh/mesh_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zo3 {
namespace {

using test::dumpMeshes;
using test::Labels;
using test::load;
using test::Loaded;
using test::makeScene;
using test::ShapeRecipe;
using Bytes = std::vector<std::uint8_t>;

const Bytes kWorkedRefinement = {10, 10, 10, 10, 3, 0, 0, 0, 10, 0, 1, 0, 0};
const Bytes kWorkedDecisions = {255, 255};

void expectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

TEST(WorkedExample, ByteForByte) {
    auto scene = makeScene(test::unitSquare());
    const Loaded l = load(*scene, kWorkedRefinement, kWorkedDecisions);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.refinementRead, kWorkedRefinement.size());
    EXPECT_EQ(l.decisionRead, kWorkedDecisions.size());
    const Labels labels(l.meshList());
    // L0..L3 are c0..c3 (one per vertex), L4 is m0.
    EXPECT_EQ(labels.table(l.table), "c0 c2 c3 m0 c1");
    EXPECT_EQ(dumpMeshes(l.meshList(), labels), "2{m0@3}(.)(.) 4{m0@3}(.)(.) |");

    // Fb: slot 0 holds the second child (V3, m, V2), slot 1 the first (V3, V0, m).
    const MeshFace& fb = l.meshes[0]->faces[0];
    const MeshFace& fa = l.meshes[0]->faces[1];
    EXPECT_NEAR(fb.children[1]->edgeB.u, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(fb.children[1]->edgeB.v, -0.70710677f);
    EXPECT_TRUE(equals(fb.children[0]->edgeA, fb.children[1]->edgeB));
    // Fa: slot 0 holds the first child (V1, V2, m).
    EXPECT_TRUE(equals(fa.children[0]->origin, Vec2{1, 0}));
    EXPECT_FLOAT_EQ(fa.children[0]->edgeB.u, -0.5f);
    EXPECT_FLOAT_EQ(fa.children[0]->edgeB.v, 0.5f);
}

TEST(WorkedExample, TriangleForTriangle) {
    auto scene = makeScene(test::unitSquare());
    const Loaded l = load(*scene, kWorkedRefinement, kWorkedDecisions);
    ASSERT_TRUE(l.ok) << l.error;
    const Labels labels(l.meshList());
    const Vec3 v[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vec3 m{0.5f, 0.5f, 0};

    struct Expected {
        Vec3 points[3];
        const char* colours;
    };
    auto check = [&](float threshold, const std::vector<Expected>& expected) {
        const auto triangles = test::drawObject(*l.meshes[0], threshold);
        ASSERT_EQ(triangles.size(), expected.size()) << "threshold " << threshold;
        for (std::size_t t = 0; t < expected.size(); ++t) {
            std::string colours;
            for (int i = 0; i < 3; ++i) {
                expectNear(triangles[t].points[i], expected[t].points[i]);
                colours += (i ? " " : "") + labels(triangles[t].colours[i]);
            }
            EXPECT_EQ(colours, expected[t].colours) << "triangle " << t;
        }
    };
    check(3.5f, {{{v[1], v[2], m}, "c1 c2 m0"},
                 {{v[1], m, v[0]}, "c1 m0 c0"},
                 {{v[3], v[0], m}, "c3 c0 m0"},
                 {{v[3], m, v[2]}, "c3 m0 c2"}});
    check(3.0f, {{{v[0], v[1], v[2]}, "c0 c1 c2"}, {{v[0], v[2], v[3]}, "c0 c2 c3"}});
}

// Two faces on the square's diagonal with their own vertex records: unlinked.
ShapeRecipe unlinkedSquare() {
    return ShapeRecipe{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 0}},
                      {{0, 0, 1, 2}, {0, 4, 5, 3}}};
}

ShapeRecipe singleFace() { return ShapeRecipe{{{0, 0, 0}, {2, 0, 0}, {1, 1.5f, 0}}, {{0, 0, 1, 2}}}; }

struct WalkCase {
    const char* name;
    ShapeRecipe object;
    Bytes refinement;
    Bytes decisions;
    const char* table;
    const char* trees;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, ConsumesBothStreamsExactly) {
    const WalkCase& c = GetParam();
    auto scene = makeScene(c.object);
    const Loaded l = load(*scene, c.refinement, c.decisions);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.refinementRead, c.refinement.size());
    EXPECT_EQ(l.decisionRead, c.decisions.size());
    const Labels labels(l.meshList());
    EXPECT_EQ(labels.table(l.table), c.table);
    EXPECT_EQ(dumpMeshes(l.meshList(), labels), c.trees);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WalkTest,
    ::testing::Values(
        // Mesh order is Fb (V0, V2, V3), then Fa (V0, V1, V2).
        WalkCase{"ZerosEndAFaceAndTheNextByteIsTheNextFaces", test::unitSquare(),
                 {0, 0, 0, 0, 0, 12, 0, 0}, {}, "c1", ". . |"},
        WalkCase{"CodeFiveWithoutChildrenReadsNothingMore", test::unitSquare(),
                 {0, 0, 0, 5, 0, 0, 0, 0}, {}, "", ". . |"},
        WalkCase{"CornerSampleReadsNoLevel", test::unitSquare(), {12, 0, 0, 0, 0, 0, 0, 0}, {},
                 "c0", ". . |"},
        // Code 7: k = 1, first child in slot 0. Slot 0's subtree comes first.
        WalkCase{"SampleWithLevelThenSlotZeroThenSlotOne", singleFace(),
                 {0, 0, 0, 10, 7, 10, 9, 0, 0, 0}, {7, 0}, "m0 m1",
                 "7{m0@7}(0{m1@9}(.)(.))(.) |"},
        WalkCase{"PropagatedSplitWithCodeThreeIsNotMarkedAgain", test::unitSquare(),
                 {0, 0, 0, 10, 5, 0, 0, 0, 0, 0, 3, 0, 0}, {255, 255}, "m0",
                 "2{m0@5}(.)(.) 4{m0@5}(.)(.) |"},
        // Fb splits the diagonal; Fa (code 0) is first split along its own
        // side 1, then its second child (code 1) takes the diagonal half.
        WalkCase{"PropagationSplitsTheNeighbourDownToTheSharedSide", test::unitSquare(),
                 {0, 0, 0, 10, 3, 0, 0, 0, 0, 0, 10, 4, 1, 0, 0, 0}, {2, 0, 1}, "m0 m1",
                 "2{m0@3}(.)(.) 0{m1@4}(1{m0@3}(.)(.))(.) |"},
        WalkCase{"NoPropagationAcrossAnUnlinkedSide", unlinkedSquare(),
                 {0, 0, 0, 10, 3, 0, 0, 0, 0, 0, 0}, {255}, "m0", "2{m0@3}(.)(.) . |"},
        // A midpoint no sample reaches keeps level 0.
        WalkCase{"UnsampledMidpointHasLevelZero", test::unitSquare(),
                 {0, 0, 0, 10, 3, 0, 0, 0, 0, 0, 0}, {255, 255}, "m0",
                 "2{m0@3}(.)(.) 4{m0@3}(.)(.) |"},
        WalkCase{"DecisionByteZeroSplitsSideOneFirstChildInSlotOne", singleFace(),
                 {0, 0, 0, 10, 1, 0, 0}, {0}, "m0", "0{m0@1}(.)(.) |"}),
    [](const ::testing::TestParamInfo<WalkCase>& testInfo) { return testInfo.param.name; });

// Children of a patch with corners (0,0), (4,0), (1,3) for a given code.
struct ChildCase {
    const char* name;
    std::int8_t code;
    std::int8_t storedCode;
    Vec2 slot0Origin, slot0A, slot0B;
    Vec2 slot1Origin, slot1A, slot1B;
};
void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }

class SplitTest : public ::testing::TestWithParam<ChildCase> {};

TEST_P(SplitTest, ChildrenAndTheirSlots) {
    const ChildCase& c = GetParam();
    auto scene = makeScene(ShapeRecipe{{{0, 0, 0}, {4, 0, 0}, {1, 3, 0}}, {{0, 0, 1, 2}}});
    const Bytes mez = {0, 0, 0, 10, 1, 0, 0};
    const Bytes orz = {static_cast<std::uint8_t>(c.code)};
    const Loaded l = load(*scene, mez, orz);
    ASSERT_TRUE(l.ok) << l.error;
    const MeshFace& f = l.meshes[0]->faces[0];
    ASSERT_EQ(f.rotation, 0);
    EXPECT_EQ(f.splitCode, c.storedCode);
    const Patch& s0 = *f.children[0];
    const Patch& s1 = *f.children[1];
    auto near2 = [](Vec2 a, Vec2 b) {
        return std::fabs(a.u - b.u) < 1e-5f && std::fabs(a.v - b.v) < 1e-5f;
    };
    EXPECT_TRUE(near2(s0.origin, c.slot0Origin));
    EXPECT_TRUE(near2(s0.edgeA, c.slot0A));
    EXPECT_TRUE(near2(s0.edgeB, c.slot0B));
    EXPECT_TRUE(near2(s1.origin, c.slot1Origin));
    EXPECT_TRUE(near2(s1.edgeA, c.slot1A));
    EXPECT_TRUE(near2(s1.edgeB, c.slot1B));
    // Both children share the exact midpoint vector and keep the winding.
    EXPECT_TRUE(equals(f.firstChild()->edgeB, f.secondChild()->edgeA));
    EXPECT_GT(cross(s0.edgeA, s0.edgeB), 0.0f);
    EXPECT_GT(cross(s1.edgeA, s1.edgeB), 0.0f);
    EXPECT_EQ(s0.parent, &f);
    EXPECT_EQ(s1.face, &f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTest,
    ::testing::Values(
        // k = 0: first child (c0, c1, m) = ((0,0), (4,0), (2.5,1.5)) in slot 1.
        ChildCase{"CodeZero", 0, 0, {0, 0}, {2.5f, 1.5f}, {1, 3}, {0, 0}, {4, 0}, {2.5f, 1.5f}},
        // Code 7: k = 1, first child (c1, c2, m) in slot 0; m = midpoint of c2-c0.
        ChildCase{"CodeSeven", 7, 7, {4, 0}, {-3, 3}, {-3.5f, 1.5f}, {4, 0}, {-3.5f, 1.5f},
                  {-4, 0}},
        // k = 2 with orientation 1: (c2, c0, m), m = midpoint of c0-c1.
        ChildCase{"CodeFive", 5, 5, {1, 3}, {-1, -3}, {1, -3}, {1, 3}, {1, -3}, {3, -3}},
        // 255 is -1: the longest side c1-c2 (k = 0); cross(O', M) = 0 gives
        // orientation 1, stored as 3.
        ChildCase{"Code255Geometric", -1, 3, {0, 0}, {4, 0}, {2.5f, 1.5f}, {0, 0}, {2.5f, 1.5f},
                  {1, 3}}),
    [](const ::testing::TestParamInfo<ChildCase>& testInfo) { return testInfo.param.name; });

struct CornerCase {
    const char* name;
    Vec2 edgeA, edgeB;
    int k;
};
void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

class GeometricRuleTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(GeometricRuleTest, SplitsTheLongestSide) {
    const CornerCase& c = GetParam();
    Bytes none;
    MemoryByteSource mez(none.data(), 0);
    MemoryByteSource orz(none.data(), 0);
    std::vector<LitVertex*> table;
    SubdivisionWalk walk(mez, orz, table, 0);
    Patch p;
    p.decided = true;
    p.edgeA = c.edgeA;
    p.edgeB = c.edgeB;
    EXPECT_EQ(walk.chooseSplitCorner(p), c.k);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GeometricRuleTest,
    ::testing::Values(CornerCase{"RightIsoscelesLegsOnBothEdges", {1, 0}, {0, 1}, 0},
                      CornerCase{"Side0Longest", {2, 0}, {0.9f, 0.5f}, 2},
                      CornerCase{"Side2Longest", {1, 0}, {0.8f, 2}, 1},
                      // Sides 0 and 2 within the tie factor: side 2 wins.
                      CornerCase{"NearTieFavoursSide2", {1.01f, 0}, {0.5f, 0.866f}, 1},
                      // Side 1 only wins outside the tie factor.
                      CornerCase{"NearTieOfSides0And1FavoursSide0", {1, 0}, {0.02f, 0.2f}, 2},
                      CornerCase{"Side1Longest", {1, 0}, {-0.5f, 0.5f}, 0}),
    [](const ::testing::TestParamInfo<CornerCase>& testInfo) { return testInfo.param.name; });

// While Fb's split looks for its neighbour, a nested propagation asks across
// the split side of one of Fb's children before Fa's half has been split.
TEST(FindNeighbour, ChildAskingAcrossAnUnsplitNeighbourSplitsItWithTheSharedMidpoint) {
    auto scene = makeScene(test::unitSquare());
    const Bytes mez = {13, 12, 10, 14};
    const Bytes orz = {2, 0, 5, 0, 4, 0, 5, 0, 2, 0, 1};
    const Loaded l = load(*scene, mez, orz);
    // These bytes end inside Fb's split; what matters is that they end in a
    // clean failure after the early split, not in a missing child.
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.fault, SubdivisionFault::DecisionsEnded);
    EXPECT_EQ(l.earlySplits, 1u);

    // Given bytes to go on, the walk completes and every midpoint sits where
    // all the patches that share it put it.
    Bytes longMez = mez;
    longMez.push_back(9);
    longMez.resize(200, 0);
    Bytes longOrz = orz;
    longOrz.resize(200, 255);
    auto again = makeScene(test::unitSquare());
    const Loaded full = load(*again, longMez, longOrz);
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.earlySplits, 1u);
    EXPECT_EQ(test::midpointMismatches(full.meshList()), 0);
}

struct FaultCase {
    const char* name;
    Bytes refinement;
    Bytes decisions;
    std::size_t columns;
    SubdivisionFault fault;
    const char* message;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, StopsTheWalkWithAMessage) {
    const FaultCase& c = GetParam();
    auto scene = makeScene(test::unitSquare());
    auto mesh = buildLitMesh(*scene, scene->objects[0]);
    MemoryByteSource mez(c.refinement.data(), c.refinement.size());
    MemoryByteSource orz(c.decisions.data(), c.decisions.size());
    std::vector<LitVertex*> table;
    SubdivisionWalk walk(mez, orz, table, c.columns);
    EXPECT_FALSE(walk.refineMesh(*mesh));
    EXPECT_EQ(walk.fault(), c.fault);
    EXPECT_EQ(walk.error(), c.message);
    EXPECT_LE(table.size(), c.columns);
    // A stopped walk stays stopped.
    EXPECT_FALSE(walk.refineFace(mesh->faces[1]));
}

Bytes deepDescent() {
    // Fb splits the diagonal (code 2); every patch of Fa then says k = 0, so
    // the descent towards the diagonal never ends.
    Bytes orz(300, 0);
    orz[0] = 2;
    return orz;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultTest,
    ::testing::Values(
        FaultCase{"EmptyRefinementStream", {}, {}, 10, SubdivisionFault::RefinementEnded,
                  "the refinement stream ends after 0 bytes, before the walk does"},
        FaultCase{"RefinementStreamShortByOne", Bytes(kWorkedRefinement.begin(), kWorkedRefinement.end() - 1),
                  kWorkedDecisions, 10, SubdivisionFault::RefinementEnded,
                  "the refinement stream ends after 12 bytes, before the walk does"},
        FaultCase{"DecisionStreamShortByOne", kWorkedRefinement, {255}, 10,
                  SubdivisionFault::DecisionsEnded,
                  "the decision stream ends after 1 bytes, before the walk does"},
        FaultCase{"MoreMarkedThanColumns", kWorkedRefinement, kWorkedDecisions, 4,
                  SubdivisionFault::TooManyMarked,
                  "the refinement stream marks more records than the light image has columns (4)"},
        FaultCase{"EndlessDescent", {0, 0, 0, 10}, deepDescent(), 10, SubdivisionFault::TooDeep,
                  "a patch tree grows deeper than 100 levels"}),
    [](const ::testing::TestParamInfo<FaultCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
