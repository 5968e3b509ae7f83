// Faces that lie in one plane, face the same way and overlap: measured on
// triangles made here, and warned of by the importer for glTF scenes.
#include "gltf/face_overlap.h"
#include "gltf/gltf_import.h"
#include "tests/import/gltf_fixture.h"
#include "tests/resources/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

namespace zo3 {

// Lets a failed check show overlaps as text. GoogleTest finds PrintTo by the argument's namespace,
// so this one has to stand in zo3 beside FaceOverlap and not in the unnamed namespace below.
void PrintTo(const FaceOverlap& o, std::ostream* os) {
    *os << "{" << o.nodeA << "/" << o.materialA << ", " << o.nodeB << "/" << o.materialB << ", "
        << o.area << " m2}";
}

namespace {

constexpr double kPi = 3.14159265358979323846;

using Point = std::array<double, 3>;
using Faces = std::vector<OverlapTriangle>;

Point mix(const Point& a, const Point& b, double s) {
    return {a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s, a[2] + (b[2] - a[2]) * s};
}

// The quad a b c d, counter-clockwise seen from its front, cut into steps x
// steps cells of two triangles.
void addQuad(Faces& faces, int node, int material, const Point& a, const Point& b, const Point& c,
             const Point& d, int steps = 1) {
    // Grid point (i, j) by mixing twice: j moves from the side a-b towards d-c, i from a-d towards
    // b-c. Neighbouring cells ask for the same points, so their shared corners are equal to the
    // last bit and no gaps open between cells.
    auto at = [&](int i, int j) {
        const double across = static_cast<double>(i) / steps, along = static_cast<double>(j) / steps;
        return mix(mix(a, d, along), mix(b, c, along), across);
    };
    for (int j = 0; j < steps; ++j) {
        for (int i = 0; i < steps; ++i) {
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and keep the turn of
            // a b c d, so they face the same way as the quad. With steps = 3 a quad gives 18
            // triangles.
            faces.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}, node, material});
            faces.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}, node, material});
        }
    }
}

// A floor of 4 x 4 m at height y, facing up.
void addFloor(Faces& faces, int node, int material = 0, double y = 0, int steps = 1) {
    // The corner order decides the facing: the first edge runs along +z and the second along +x,
    // and their cross product points to +y. Listed the other way round, the floor would face down.
    addQuad(faces, node, material, {-2, y, -2}, {-2, y, 2}, {2, y, 2}, {2, y, -2}, steps);
}

// A box on the ground (its bottom at y = 0), facing out (a crate) or in (a room).
void addBox(Faces& faces, int node, const Point& size, bool inward, int steps = 1) {
    const double x = size[0] / 2, y = size[1], z = size[2] / 2;
    // Corners 0 to 3 lie at -z and 4 to 7 at +z, each four going round in the same order. The
    // sides below index them counter-clockwise as seen from outside the box.
    const Point c[8] = {{-x, 0, -z}, {x, 0, -z}, {x, y, -z}, {-x, y, -z},
                        {-x, 0, z},  {x, 0, z},  {x, y, z},  {-x, y, z}};
    const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (const auto& s : sides) {
        // Reversing the four corners turns a side's front inward. A room's bottom then faces up
        // like a floor laid on it, while a crate's bottom faces down.
        if (inward) {
            addQuad(faces, node, 0, c[s[3]], c[s[2]], c[s[1]], c[s[0]], steps);
        } else {
            addQuad(faces, node, 0, c[s[0]], c[s[1]], c[s[2]], c[s[3]], steps);
        }
    }
}

// The faces from `first` on, turned by `angle` about the z axis.
void turn(Faces& faces, std::size_t first, double angle) {
    for (std::size_t t = first; t < faces.size(); ++t) {
        for (Point& p : faces[t].corners) {
            // The right side is built whole before it is assigned, so the second coordinate still
            // uses the old p[0]. The axis lies in the plane y = 0, so a floor at that height tilts
            // about its middle line x = 0.
            p = {p[0] * std::cos(angle) - p[1] * std::sin(angle),
                 p[0] * std::sin(angle) + p[1] * std::cos(angle), p[2]};
        }
    }
}

// The faces are a function, so each case builds its triangles when its test runs. The expected
// overlaps are compared by position, which makes their order part of the case.
struct OverlapCase {
    const char* name;
    std::function<Faces()> faces;
    std::vector<FaceOverlap> expected;
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class FaceOverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(FaceOverlapTest, MeasuresWhatFacesTheSameWayInOnePlane) {
    const OverlapCase& c = GetParam();
    const std::vector<FaceOverlap> found = findFaceOverlaps(c.faces());
    // The sizes must agree before the loop, which indexes the expected list by the found one's
    // positions; a mismatch ends the test here and prints what was found.
    ASSERT_EQ(found.size(), c.expected.size()) << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].nodeA, c.expected[i].nodeA) << i;
        EXPECT_EQ(found[i].materialA, c.expected[i].materialA) << i;
        EXPECT_EQ(found[i].nodeB, c.expected[i].nodeB) << i;
        EXPECT_EQ(found[i].materialB, c.expected[i].materialB) << i;
        // The tolerance grows with the area: 16 m2 may be off by 0.000016 m2.
        EXPECT_NEAR(found[i].area, c.expected[i].area, 1e-6 * c.expected[i].area) << i;
    }
}

// The strip of a floor within 1 mm of a plane tilted by `angle` through its
// middle line.
double stripArea(double angle) { return 2 * 0.001 / std::tan(angle) * 4; }

INSTANTIATE_TEST_SUITE_P(
    Cases, FaceOverlapTest,
    ::testing::Values(
        OverlapCase{"a floor on the bottom of a room's box",
                    [] {
                        // The floor is cut in 3 and the room's sides in 2, so the triangles of the
                        // two surfaces do not match one to one. The pieces they share must still
                        // add up to the whole 4 x 4 m.
                        Faces f;
                        addFloor(f, 0, 0, 0, 3);
                        addBox(f, 1, {4, 3, 4}, true, 2);
                        return f;
                    },
                    {{0, 0, 1, 0, 16}}},
        OverlapCase{"a crate standing on a floor",
                    [] {
                        // The crate's bottom lies in the floor's plane but faces down, so sharing
                        // the plane is not enough for an overlap.
                        Faces f;
                        addFloor(f, 0);
                        addBox(f, 1, {1, 1, 1}, false);
                        return f;
                    },
                    {}},
        OverlapCase{"a floor with its back on another",
                    [] {
                        // These are the floor's corners with x mirrored, which reverses their
                        // turn: the same 16 m2 in the same plane, facing down.
                        Faces f;
                        addFloor(f, 0);
                        addQuad(f, 1, 0, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}, {-2, 0, -2});
                        return f;
                    },
                    {}},
        OverlapCase{"two floors 5 cm apart",
                    [] {
                        Faces f;
                        addFloor(f, 0);
                        addFloor(f, 1, 0, 0.05);
                        return f;
                    },
                    {}},
        OverlapCase{"two floors half a millimetre apart",
                    [] {
                        // A gap of 0.5 mm is within the 1 mm that counts as one plane, so the full
                        // 16 m2 is expected, as if the heights were equal.
                        Faces f;
                        addFloor(f, 0);
                        addFloor(f, 1, 0, 0.0005, 5);
                        return f;
                    },
                    {{0, 0, 1, 0, 16}}},
        OverlapCase{"two floors partly over each other",
                    [] {
                        // The second floor spans x from 1 to 5 and the first ends at x = 2, so
                        // they share a strip 1 m wide and 4 m long.
                        Faces f;
                        addFloor(f, 0);
                        addQuad(f, 1, 0, {1, 0, -2}, {1, 0, 2}, {5, 0, 2}, {5, 0, -2});
                        return f;
                    },
                    {{0, 0, 1, 0, 4}}},
        OverlapCase{"overlapping by 5 x 5 cm, too little to tell",
                    [] {
                        // The shared corner runs from 1.95 to 2 in x and z, 0.0025 m2, and is
                        // expected to be dropped.
                        Faces f;
                        addFloor(f, 0);
                        addQuad(f, 1, 0, {1.95, 0, 1.95}, {1.95, 0, 3}, {3, 0, 3}, {3, 0, 1.95});
                        return f;
                    },
                    {}},
        OverlapCase{"a floor and a room turned together by 30 degrees",
                    [] {
                        // Turning from index 0 takes both surfaces along, so they stay in one
                        // plane whose normal follows no axis. The area must not change with the
                        // direction.
                        Faces f;
                        addFloor(f, 0, 0, 0, 4);
                        addBox(f, 1, {4, 3, 4}, true, 3);
                        turn(f, 0, kPi / 6);
                        return f;
                    },
                    {{0, 0, 1, 0, 16}}},
        OverlapCase{"a plane tilted by 0.2 degrees through a floor: the strip within 1 mm",
                    [] {
                        // Node 1 is added first, yet the expected pair names node 0 first: the
                        // order within a pair follows the node numbers, not the order of the
                        // faces. The strip reaches about 0.286 m to each side of the middle line,
                        // so over 4 m it covers about 2.29 m2.
                        Faces f;
                        addFloor(f, 1);
                        const std::size_t tilted = f.size();
                        addFloor(f, 0, 0, 0, 2);
                        turn(f, tilted, 0.2 * kPi / 180);
                        return f;
                    },
                    {{0, 0, 1, 0, stripArea(0.2 * kPi / 180)}}},
        OverlapCase{"a plane tilted by 1 degree through a floor: no longer one plane",
                    [] {
                        // A strip within 1 mm would still cover about 0.46 m2 here, far more than
                        // the 0.0025 m2 dropped above. None is expected, so the angle between the
                        // faces rules the pair out, not the area.
                        Faces f;
                        addFloor(f, 0);
                        const std::size_t tilted = f.size();
                        addFloor(f, 1);
                        turn(f, tilted, kPi / 180);
                        return f;
                    },
                    {}},
        OverlapCase{"a finely cut floor alone",
                    [] {
                        // 3200 triangles of one node and material lie in one plane and touch along
                        // their edges. Touching must not add up to an overlap, however many
                        // neighbours there are.
                        Faces f;
                        addFloor(f, 0, 0, 0, 40);
                        return f;
                    },
                    {}},
        OverlapCase{"a floor duplicated in its own mesh",
                    [] {
                        // An overlap within one node and material names the same pair on both
                        // sides, and its area counts once: 16 m2, not 32.
                        Faces f;
                        addFloor(f, 0, 0, 0, 4);
                        addFloor(f, 0, 0, 0, 3);
                        return f;
                    },
                    {{0, 0, 0, 0, 16}}},
        OverlapCase{"materials of one mesh apart, the largest overlap first",
                    [] {
                        // The smaller overlap's faces are added first and last, with the larger
                        // pair between them, so the expected order comes from the areas. Nodes 1
                        // and 2 share 1 x 1 m at y = 0; the two materials of node 0 share 16 m2 at
                        // y = 5.
                        Faces f;
                        addQuad(f, 2, 0, {-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1});
                        addFloor(f, 0, 0, 5);
                        addFloor(f, 0, 1, 5, 2);
                        addQuad(f, 1, 0, {-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1});
                        return f;
                    },
                    {{0, 0, 0, 1, 16}, {1, 0, 2, 0, 1}}},
        OverlapCase{"corners that are not numbers, and faces without area, are left out",
                    [] {
                        Faces f;
                        addFloor(f, 0);
                        addFloor(f, 1);
                        // Each uncut floor is two triangles, so f[2] is the first one of node 1.
                        // Without it half of that floor is left, hence 8 m2. The triangle added
                        // next has its three corners on one line.
                        f[2].corners[1][0] = std::nan("");
                        f.push_back({{Point{0, 0, 0}, Point{1, 0, 0}, Point{2, 0, 0}}, 2, 0});
                        return f;
                    },
                    {{0, 0, 1, 0, 8}}}));

TEST(FaceOverlapMessage, NamesTheMaterialsWhereTheyDiffer) {
    EXPECT_EQ(faceOverlapMessage("floor", "Stone", "walls", "Stone", 36),
              "faces of \"floor\" and \"walls\" overlap in one plane over 36.0 m2: the show cannot "
              "order them and they flicker");
    EXPECT_EQ(faceOverlapMessage("floor", "Floor", "walls", "Wall", 36.04),
              "faces of \"floor\" (material \"Floor\") and \"walls\" (material \"Wall\") overlap "
              "in one plane over 36.0 m2: the show cannot order them and they flicker");
    EXPECT_EQ(faceOverlapMessage("room", "FLOOR", "room", "WALL", 400),
              "faces of \"room\" (material \"FLOOR\") and \"room\" (material \"WALL\") overlap in "
              "one plane over 400.0 m2: the show cannot order them and they flicker");
    EXPECT_EQ(faceOverlapMessage("crate", "Wood", "crate", "Wood", 0.0113),
              "faces of \"crate\" overlap each other in one plane over 0.01 m2: the show cannot "
              "order them and they flicker");
}

// ---- the importer ----

using test::GltfChannel;
using test::GltfScene;
using test::ScratchFile;

// A floor of 4 x 4 m ("floor", material "Floor": the fixture's quad turned
// to face up) and, standing on it, a box ("walls" or "crate", material
// "Wall"): a room's, facing in, or a crate's, facing out.
GltfScene floorAndBox(bool room) {
    GltfScene scene;
    scene.materials = {{"Floor"}, {"Wall"}};
    scene.meshes = {{test::quad(0, 2)}, {test::box({4, 3, 4}, room, 1)}};
    if (!room) scene.meshes[1] = {test::box({1, 1, 1}, false, 1)};
    // A quarter turn back about x takes the quad's front from +z to +y and its y to -z, so it lies
    // flat at y = 0, facing up.
    const auto up = test::turn(-kPi / 2, 1, 0, 0);
    // The fixture's box is centred on its origin, unlike addBox's, so it is raised by half its
    // height, 1.5 or 0.5, to put its bottom at y = 0. The box is node 1, the index an animation
    // channel has to name to move it.
    scene.nodes = {{"floor", {}, {0, 0, 0}, {up[0], up[1], up[2], up[3]}, {1, 1, 1}, 0},
                   {room ? "walls" : "crate", {}, {0, room ? 1.5 : 0.5, 0}, {0, 0, 0, 1},
                    {1, 1, 1}, 1}};
    scene.roots = {0, 1};
    return scene;
}

// Keeps the warnings in either wording of faceOverlapMessage, so that other warnings of the
// importer do not disturb the comparisons. A change to that wording has to be made here too, or
// the tests that expect no overlap would pass on an empty list.
std::vector<std::string> overlapLines(const std::vector<std::string>& warnings) {
    std::vector<std::string> lines;
    for (const std::string& w : warnings) {
        if (w.find(" overlap in one plane ") != std::string::npos ||
            w.find(" overlap each other in one plane ") != std::string::npos) {
            lines.push_back(w);
        }
    }
    return lines;
}

TEST(ImportFaceOverlap, AFloorOnARoomsBottomWarnsAndACrateOnTheFloorDoesNot) {
    for (const bool room : {true, false}) {
        ScratchFile file("scene.gltf", test::bytesOf(test::gltfJson(floorAndBox(room))));
        const std::vector<std::string> expected =
            room ? std::vector<std::string>{file.path() +
                                            ": faces of \"floor\" (material \"Floor\") and "
                                            "\"walls\" (material \"Wall\") overlap in one plane "
                                            "over 16.0 m2: the show cannot order them and they "
                                            "flicker"}
                 : std::vector<std::string>{};
        EXPECT_EQ(overlapLines(importGltf(file.path()).warnings), expected) << room;
        // The same from the source alone, as for a scene whose import is kept.
        EXPECT_EQ(overlappingFaceWarnings(file.path()), expected) << room;
    }
}

// The pose at time 0 counts: a box that sinks to the floor later, or rises
// from it, is not a flicker of its faces.
TEST(ImportFaceOverlap, ThePoseAtTimeZeroCounts) {
    for (const bool startsOnTheFloor : {true, false}) {
        GltfScene scene = floorAndBox(true);
        GltfChannel move;
        move.node = 1;
        move.path = "translation";
        move.times = {0, 1};
        // Three numbers per key: at 1.5 the box's bottom lies on the floor, at 1.6 it is 10 cm
        // above. The node's own translation stays 1.5 in both cases, so the second one also shows
        // that the channel's value at time 0 counts and not the node's.
        move.values = {0, 1.5, 0, 0, 1.6, 0};
        if (!startsOnTheFloor) move.values = {0, 1.6, 0, 0, 1.5, 0};
        scene.channels = {move};
        ScratchFile file("scene.gltf", test::bytesOf(test::gltfJson(scene)));
        EXPECT_EQ(overlapLines(importGltf(file.path()).warnings).size(),
                  startsOnTheFloor ? 1u : 0u);
    }
}

// One mesh of two materials, the floor laid on its room's bottom: named by
// the node twice, with the glTF's material names (those without a name by
// their number).
TEST(ImportFaceOverlap, OneMeshOfTwoMaterialsIsNamedByItsMaterials) {
    GltfScene scene;
    // The one material has an empty name and is reported as "material0". The box below is made
    // without a material number and is reported as "default".
    scene.materials = {{""}};
    test::GltfPrimitive floor = test::quad(0, 2);
    for (std::size_t i = 0; i < floor.positions.size(); i += 3) {
        // z has to be taken from y before the next line overwrites y. The change is a quarter
        // turn, so the quad keeps its winding and faces up. At -1.5 it meets the bottom of the
        // centred box, and the node lifts both by 1.5.
        floor.positions[i + 2] = -floor.positions[i + 1];  // y up: z = -y
        floor.positions[i + 1] = -1.5f;
    }
    scene.meshes = {{floor, test::box({4, 3, 4}, true)}};
    scene.nodes = {{"room", {}, {0, 1.5, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    ScratchFile file("scene.gltf", test::bytesOf(test::gltfJson(scene)));
    EXPECT_EQ(overlapLines(importGltf(file.path()).warnings),
              std::vector<std::string>{file.path() +
                                       ": faces of \"room\" (material \"material0\") and \"room\" "
                                       "(material \"default\") overlap in one plane over 16.0 m2: "
                                       "the show cannot order them and they flicker"});
}

}  // namespace
}  // namespace zo3
