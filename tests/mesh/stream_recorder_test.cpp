#include "formats/stream_recorder.h"
#include "tests/mesh/mesh_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <unordered_set>

namespace zo3 {
namespace {

using test::FaceRecipe;
using test::Labels;
using test::load;
using test::Loaded;
using test::makeScene;
using test::ShapeRecipe;

// --- Generated meshes -------------------------------------------------------

ShapeRecipe grid(int nx, int ny, const std::function<float(float, float)>& height) {
    ShapeRecipe o;
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            const float x = static_cast<float>(i);
            const float y = static_cast<float>(j);
            o.vertices.push_back({x, y, height(x, y)});
        }
    }
    auto at = [&](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            o.faces.push_back({0, at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            o.faces.push_back({0, at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return o;
}

ShapeRecipe fan(int n, float rise) {
    ShapeRecipe o{{{0, 0, rise}}, {}};
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        o.vertices.push_back({static_cast<float>(2 * std::cos(a)), static_cast<float>(2 * std::sin(a)), 0});
    }
    for (int i = 0; i < n; ++i) o.faces.push_back({0, 0, 1 + i, 1 + (i + 1) % n});
    return o;
}

ShapeRecipe cube() {
    ShapeRecipe o;
    for (int i = 0; i < 8; ++i) {
        o.vertices.push_back({static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                              static_cast<float>((i >> 2) & 1)});
    }
    // Outward windings, two triangles per side.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        o.faces.push_back({0, q[0], q[1], q[2]});
        o.faces.push_back({0, q[0], q[2], q[3]});
    }
    return o;
}

// A closed surface: the octahedron with each face cut into four, pushed onto
// the unit sphere.
ShapeRecipe sphere() {
    ShapeRecipe o{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, {}};
    const int tris[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                            {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    std::map<std::pair<int, int>, int> mids;
    auto mid = [&](int a, int b) {
        auto key = std::minmax(a, b);
        auto found = mids.find(key);
        if (found != mids.end()) return found->second;
        const Vec3 m = normalized(times(plus(o.vertices[a], o.vertices[b]), 0.5f));
        o.vertices.push_back(m);
        return mids[key] = static_cast<int>(o.vertices.size()) - 1;
    };
    for (const auto& t : tris) {
        const int ab = mid(t[0], t[1]);
        const int bc = mid(t[1], t[2]);
        const int ca = mid(t[2], t[0]);
        o.faces.push_back({0, t[0], ab, ca});
        o.faces.push_back({0, ab, t[1], bc});
        o.faces.push_back({0, ca, bc, t[2]});
        o.faces.push_back({0, ab, bc, ca});
    }
    return o;
}

// An open surface: a tube without caps.
ShapeRecipe tube(int around, int rows) {
    ShapeRecipe o;
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i < around; ++i) {
            const double a = 2 * M_PI * i / around;
            o.vertices.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)),
                                  static_cast<float>(0.7 * j)});
        }
    }
    auto at = [&](int i, int j) { return j * around + i % around; };
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < around; ++i) {
            o.faces.push_back({0, at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            o.faces.push_back({0, at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return o;
}

// Long, thin triangles: a strip one fiftieth as high as it is wide.
ShapeRecipe slivers(int n) {
    ShapeRecipe o;
    for (int i = 0; i <= n; ++i) {
        o.vertices.push_back({static_cast<float>(i), 0, 0});
        o.vertices.push_back({static_cast<float>(i) + 0.5f, 0.02f, 0});
    }
    for (int i = 0; i < n; ++i) {
        o.faces.push_back({0, 2 * i, 2 * i + 2, 2 * i + 1});
        o.faces.push_back({0, 2 * i + 1, 2 * i + 2, 2 * i + 3});
    }
    return o;
}

// Badly shaped: a jittered grid with some faces turned over, so some sides
// join faces of opposite winding and stay unlinked.
ShapeRecipe jumbled(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.45f, 0.45f);
    ShapeRecipe o = grid(5, 4, [&](float, float) { return jitter(rng) * 0.5f; });
    for (Vec3& v : o.vertices) {
        v.x += jitter(rng);
        v.y += jitter(rng);
    }
    for (std::size_t f = 0; f < o.faces.size(); ++f) {
        if (rng() % 5 == 0) std::swap(o.faces[f].b, o.faces[f].c);
    }
    return o;
}

struct SceneCase {
    const char* name;
    std::function<std::unique_ptr<Scene>()> make;
};

std::vector<SceneCase> sceneCases() {
    return {
        {"FlatGrid", [] { return makeScene(grid(4, 3, [](float, float) { return 0.0f; })); }},
        {"WavyGrid",
         [] { return makeScene(grid(5, 5, [](float x, float y) { return std::sin(x) * std::cos(y); })); }},
        {"Fan", [] { return makeScene(fan(7, 0.3f)); }},
        {"Cube", [] { return makeScene(cube()); }},
        {"Sphere", [] { return makeScene(sphere()); }},
        {"Tube", [] { return makeScene(tube(6, 2)); }},
        {"Slivers", [] { return makeScene(slivers(6)); }},
        {"Jumbled", [] { return makeScene(jumbled(7)); }},
        {"LightsAndTwoObjects",
         [] {
             ShapeRecipe lit = grid(3, 2, [](float x, float) { return 0.2f * x; });
             for (std::size_t f = 0; f < lit.faces.size(); f += 3) lit.faces[f].material = 1;
             return makeScene({"stone", "LAMPLIGHT"}, {lit, sphere()});
         }},
    };
}

// --- Policies ---------------------------------------------------------------

class RandomPolicy final : public SubdivisionPolicy {
public:
    RandomPolicy(unsigned seed, double probability, int maxDepth, bool randomCodes)
        : rng_(seed), probability_(probability), maxDepth_(maxDepth), randomCodes_(randomCodes) {}

    SplitAnswer split(const Patch& patch) override {
        ++splitQuestions;
        const bool split = patch.depth < maxDepth_ && unit_(rng_) < probability_;
        return SplitAnswer{split, static_cast<std::uint8_t>(rng_() % 256)};
    }
    // Random codes only near the faces: a split along a side that is not the
    // longest sends the neighbour's descent down more splits of its own, and
    // codes chosen at random all the way down make that cascade run away.
    std::int8_t splitCode(const Patch& patch) override {
        ++codeQuestions;
        if (!randomCodes_ || patch.depth > 1 || rng_() % 3 == 0) return -1;
        return static_cast<std::int8_t>(rng_() % 128);
    }

    int splitQuestions = 0;
    int codeQuestions = 0;

private:
    std::mt19937 rng_;
    std::uniform_real_distribution<double> unit_{0.0, 1.0};
    double probability_;
    int maxDepth_;
    bool randomCodes_;
};

// --- Checks -----------------------------------------------------------------

// Every face corner and every split patch's midpoint, each once.
std::set<const LitVertex*> reachableRecords(const std::vector<const LitMesh*>& meshes) {
    std::set<const LitVertex*> records;
    auto visit = [&](auto&& self, const Patch& p) -> void {
        if (!p.isSplit()) return;
        records.insert(p.midpoint);
        self(self, *p.children[0]);
        self(self, *p.children[1]);
    };
    for (const LitMesh* mesh : meshes) {
        for (const MeshFace& face : mesh->faces) {
            for (const LitVertex* c : face.cornerColours) records.insert(c);
            visit(visit, face);
        }
    }
    return records;
}

std::size_t earlySplitsSeen = 0;

// Records, then loads from the recorded bytes and compares. Returns the load.
Loaded expectRoundTrip(Scene& scene, SubdivisionPolicy& policy) {
    StreamRecording recording;
    std::string error;
    const bool recorded = recordStreams(scene, policy, recording, error);
    EXPECT_TRUE(recorded) << error;
    if (!recorded) return Loaded{};

    std::vector<const LitMesh*> recordedMeshes;
    for (const auto& m : recording.meshes) recordedMeshes.push_back(m.get());
    const Labels recordedLabels(recordedMeshes);

    Loaded l = load(scene, recording.refinement, recording.decisions, recording.table.size());
    EXPECT_TRUE(l.ok) << l.error;
    if (!l.ok) return l;
    earlySplitsSeen += l.earlySplits;
    EXPECT_EQ(l.refinementRead, recording.refinement.size());
    EXPECT_EQ(l.decisionRead, recording.decisions.size());
    const Labels loadedLabels(l.meshList());
    EXPECT_EQ(dumpMeshes(l.meshList(), loadedLabels), dumpMeshes(recordedMeshes, recordedLabels));
    EXPECT_EQ(loadedLabels.table(l.table), recordedLabels.table(recording.table));

    const auto reachable = reachableRecords(l.meshList());
    const std::set<const LitVertex*> marked(l.table.begin(), l.table.end());
    EXPECT_EQ(marked.size(), l.table.size()) << "a record marked twice";
    EXPECT_EQ(marked, reachable);
    EXPECT_EQ(test::midpointMismatches(l.meshList()), 0);

    EXPECT_EQ(recording.marked.size(), recording.table.size());
    for (std::size_t i = 0; i < recording.marked.size() && i < recording.table.size(); ++i) {
        const MarkedRecord& m = recording.marked[i];
        EXPECT_EQ(m.vertex, recording.table[i]);
        EXPECT_EQ(m.level, recording.table[i]->level);
        EXPECT_FALSE(m.faceNormals.empty());
        EXPECT_NEAR(length(m.normal), 1.0f, 1e-5f);
    }
    return l;
}

struct RoundTripCase {
    std::string name;
    SceneCase scene;
    unsigned seed;
    bool randomCodes;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    for (const SceneCase& s : sceneCases()) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            for (bool codes : {false, true}) {
                cases.push_back({std::string(s.name) + (codes ? "RandomCodes" : "Geometric") +
                                     std::to_string(seed),
                                 s, seed, codes});
            }
        }
    }
    return cases;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, LoaderRebuildsWhatWasRecorded) {
    const RoundTripCase& c = GetParam();
    auto scene = c.scene.make();
    RandomPolicy policy(c.seed * 7919u + 13u, 0.55, 4, c.randomCodes);
    expectRoundTrip(*scene, policy);
}

INSTANTIATE_TEST_SUITE_P(Generated, RoundTripTest, ::testing::ValuesIn(roundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& testInfo) {
                             return testInfo.param.name;
                         });

// Random codes send nested propagations back across splits that are still
// being made; the corpus must reach that case for the round trip to cover it.
TEST(RoundTrip, RandomCodesReachTheEarlyNeighbourSplit) {
    earlySplitsSeen = 0;
    for (unsigned seed = 1; seed <= 40 && earlySplitsSeen == 0; ++seed) {
        auto scene = makeScene(grid(4, 4, [](float x, float y) { return 0.1f * x * y; }));
        RandomPolicy policy(seed, 0.6, 5, true);
        expectRoundTrip(*scene, policy);
    }
    EXPECT_GT(earlySplitsSeen, 0u);
}

TEST(Recorder, SplitsMadeThroughANeighbourAfterTheWalkPassedAreWalkedInALaterPass) {
    // Fb ends whole in its walk; Fa then splits the diagonal, which splits
    // Fb through the link. The first pass leaves Fb's midpoint unmarked.
    class SplitSecondFace final : public SubdivisionPolicy {
    public:
        SplitAnswer split(const Patch& p) override {
            return SplitAnswer{p.isFace() && p.face == &p.face->mesh->faces[1], 9};
        }
        std::int8_t splitCode(const Patch&) override { return -1; }
    } policy;
    auto scene = makeScene(test::unitSquare());
    StreamRecording recording;
    std::string error;
    ASSERT_TRUE(recordStreams(*scene, policy, recording, error)) << error;
    EXPECT_EQ(recording.passes, 2);
    // Second pass: Fb is split in its own walk and marks the shared midpoint.
    EXPECT_EQ(recording.refinement,
              (std::vector<std::uint8_t>{10, 10, 10, 10, 9, 0, 0, 0, 10, 0, 1, 0, 0}));
    EXPECT_EQ(recording.decisions, (std::vector<std::uint8_t>{255, 255}));
    expectRoundTrip(*scene, policy);
}

TEST(Recorder, MarkedRecordsCarryPositionsAndTheNormalsOfTheirFaces) {
    // The cube corner at the origin: three records, one per side.
    auto scene = makeScene(cube());
    LongestSidePolicy policy(1.2f);  // splits every side's diagonal once
    StreamRecording recording;
    std::string error;
    ASSERT_TRUE(recordStreams(*scene, policy, recording, error)) << error;
    int originCorners = 0;
    int midpoints = 0;
    for (const MarkedRecord& m : recording.marked) {
        if (m.corner && equals(m.position, Vec3{0, 0, 0})) {
            ++originCorners;
            // Each serves the two faces of one side, both with that side's normal.
            ASSERT_EQ(m.faceNormals.size(), 2u);
            EXPECT_TRUE(equals(m.faceNormals[0], m.faceNormals[1]));
            EXPECT_NEAR(dot(m.normal, m.faceNormals[0]), 1.0f, 1e-6f);
        }
        if (!m.corner) {
            ++midpoints;
            EXPECT_EQ(m.level, 0);  // the faces' own splits: depth 0
        }
    }
    EXPECT_EQ(originCorners, 3);
    EXPECT_EQ(midpoints, 6);  // one per side's diagonal, shared by its two faces
    EXPECT_EQ(recording.marked.size(), 6u * 4u + 6u);
}

TEST(ShadingNormals, InterpolateTheCornersNormalsAcrossAFace) {
    // Two triangles sharing the side from p0 to p1 on the z axis, the second
    // folded down by `fold` degrees. Below the lit mesh's crease angle they
    // share that side's records, and so the normal half-way between theirs
    // along it; their other corners keep their own face's.
    struct Case {
        float fold;
        bool shared;
    };
    for (const Case c : {Case{30, true}, Case{90, false}}) {
        const float a = c.fold * static_cast<float>(M_PI) / 180;
        const ShapeRecipe shape{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {-std::cos(a), -std::sin(a), 0}},
                                {{0, 0, 1, 2}, {0, 0, 3, 1}}};
        const auto scene = makeScene(shape);
        std::vector<std::unique_ptr<LitMesh>> meshes;
        meshes.push_back(buildLitMesh(*scene, scene->objects[0]));
        const ShadingNormals normals(meshes);
        const MeshFace* faces[2] = {&meshes[0]->faces[0], &meshes[0]->faces[1]};
        if (faces[0]->normal.y < faces[1]->normal.y) std::swap(faces[0], faces[1]);  // the flat one first
        const Vec3 flat = faces[0]->normal, folded = faces[1]->normal;
        const Vec3 between = normalized(plus(flat, folded));
        // Where each file vertex lies in a face's own frame.
        auto at = [&](const MeshFace& f, Vec3 vertex) {
            const Vec2 corners[3] = {f.origin, plus(f.origin, f.edgeA), plus(f.origin, f.edgeB)};
            for (int k = 0; k < 3; ++k) {
                if (equals(f.corners[k]->position, vertex)) return corners[k];
            }
            ADD_FAILURE() << "no corner at the vertex";
            return Vec2{};
        };
        auto near = [](Vec3 x, Vec3 y) { return dot(x, y) > 1 - 1e-6f; };
        const Vec3 p0{0, 0, 0}, p1{0, 0, 1};
        for (int k = 0; k < 2; ++k) {
            const MeshFace& f = *faces[k];
            const Vec3 own = f.normal;
            const Vec3 side = c.shared ? between : own;
            EXPECT_TRUE(near(normals.at(f, at(f, p0)), side)) << c.fold << " face " << k;
            EXPECT_TRUE(near(normals.at(f, times(plus(at(f, p0), at(f, p1)), 0.5f)), side))
                << c.fold << " face " << k;
            // The far corner keeps its face's normal; half-way to the side
            // lies half-way between.
            const Vec3 far = shape.vertices[k == 0 ? 2 : 3];
            EXPECT_TRUE(near(normals.at(f, at(f, far)), own)) << c.fold << " face " << k;
            EXPECT_TRUE(near(normals.at(f, times(plus(at(f, far), at(f, p0)), 0.5f)),
                             normalized(plus(own, side))))
                << c.fold << " face " << k;
        }
    }
}

TEST(Recorder, MidpointsTakeTheNormalBetweenTheirCorners) {
    // A gently bent and twisted sheet (so that a quad's two diagonals do not
    // cross): every face shares its corners with its neighbours. A midpoint
    // half-way between two corners takes the normal half-way between theirs,
    // not its face's flat one.
    auto scene = makeScene(grid(3, 3, [](float x, float y) { return 0.2f * x * x + 0.1f * x * y; }));
    LongestSidePolicy policy(1.2f);  // splits each face's long side once
    StreamRecording recording;
    std::string error;
    ASSERT_TRUE(recordStreams(*scene, policy, recording, error)) << error;
    std::vector<const MarkedRecord*> corners;
    for (const MarkedRecord& m : recording.marked) {
        if (m.corner) corners.push_back(&m);
    }
    int between = 0, offFlat = 0;
    for (const MarkedRecord& m : recording.marked) {
        if (m.corner) continue;
        for (const MarkedRecord* a : corners) {
            for (const MarkedRecord* b : corners) {
                if (a >= b || !equals(times(plus(a->position, b->position), 0.5f), m.position)) continue;
                ++between;
                EXPECT_GT(dot(m.normal, normalized(plus(a->normal, b->normal))), 1 - 1e-6f);
            }
        }
        if (dot(m.normal, m.faceNormals.front()) < 1 - 1e-4f) ++offFlat;
    }
    EXPECT_GT(between, 0);
    EXPECT_GT(offFlat, 0);
}

TEST(Recorder, PolicySplittingTooDeepFailsWithTheWalksMessage) {
    class Always final : public SubdivisionPolicy {
    public:
        SplitAnswer split(const Patch&) override { return SplitAnswer{true, 1}; }
        std::int8_t splitCode(const Patch&) override { return -1; }
    } policy;
    auto scene = makeScene(test::unitSquare());
    StreamRecording recording;
    std::string error;
    EXPECT_FALSE(recordStreams(*scene, policy, recording, error));
    EXPECT_EQ(error, "a patch tree grows deeper than 100 levels");
}

// A strip of triangles whose faces all ask to split the side towards the
// start of the strip: one split propagates down the whole strip.
ShapeRecipe strip(int quads) {
    return grid(quads, 1, [](float, float) { return 0.0f; });
}

class TowardsStart final : public SubdivisionPolicy {
public:
    SplitAnswer split(const Patch& p) override {
        return SplitAnswer{p.isFace() && p.face == &p.face->mesh->faces[0], 0};
    }
    std::int8_t splitCode(const Patch& p) override {
        if (!p.isFace()) return -1;
        // The side shared with the face before it: leftmost midpoint, and of
        // a vertical side and a boundary side at the same x, the higher one.
        const MeshFace& f = *p.face;
        int best = 0;
        float bestKey = 0;
        for (int side = 0; side < 3; ++side) {
            const Vec3 a = f.corners[side]->position;
            const Vec3 b = f.corners[(side + 1) % 3]->position;
            const float key = (a.x + b.x) - 0.1f * (a.y + b.y);
            if (side == 0 || key < bestKey) {
                best = side;
                bestKey = key;
            }
        }
        return static_cast<std::int8_t>((best + 2) % 3);  // side k+1 is split
    }
};

TEST(Recorder, LongPropagationChainRoundTrips) {
    auto scene = makeScene(strip(100));
    TowardsStart policy;
    const Loaded l = expectRoundTrip(*scene, policy);
    ASSERT_TRUE(l.ok);
    // The one split of the first face in mesh order (the strip's last face)
    // ran through every face but the last quad's other half, which lies
    // beyond the start of the chain.
    const auto& faces = l.meshes[0]->faces;
    EXPECT_FALSE(faces[1].isSplit());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (f != 1) {
            EXPECT_TRUE(faces[f].isSplit()) << f;
        }
    }
}

TEST(Recorder, PropagationChainBeyondTheNestingBoundFailsCleanly) {
    auto scene = makeScene(strip(2500));
    TowardsStart policy;
    StreamRecording recording;
    std::string error;
    EXPECT_FALSE(recordStreams(*scene, policy, recording, error));
    EXPECT_EQ(error, "split propagation nests deeper than 10000 calls");
}

}  // namespace
}  // namespace zo3
