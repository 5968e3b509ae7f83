/*
 * Checks how the bytes of a scene file become a Scene and how faulty files are refused. The table
 * cases start from basicScene(), edit that description, let buildSceneFile() turn it into bytes
 * and may patch those before parsing. One table then inspects names, tracks, hierarchy and BSP
 * tree; the other compares the full text of the refusal. Separate tests cut and damage a file at
 * many places, build very deep trees, and read entries out of a real archive.
 */
#include "scene/scene_file.h"

#include "formats/archive_writer.h"
#include "formats/packed_entry_writer.h"
#include "formats/scene_writer.h"
#include "resources/data_error.h"
#include "scene/track.h"
#include "tests/resources/test_files.h"
#include "tests/scene/scene_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace zo3 {
namespace {

using test::basicScene;
using test::boxObject;

constexpr double kPi = 3.14159265358979323846;
// Stands in the place of the archive path and entry name; the parser puts it in front of its
// messages, so the refusal tests expect it there.
const char* const kLabel = "test.dat: scene.bzp";

std::unique_ptr<Scene> parse(const std::vector<unsigned char>& bytes) {
    return parseSceneFile(bytes, kLabel);
}

// Gives the parser's message, or "(accepted)", so that a file wrongly let through shows up in the
// comparison. Only DataError is caught; another exception passes through and fails the test.
std::string refusal(const std::vector<unsigned char>& bytes) {
    try {
        parse(bytes);
    } catch (const DataError& error) {
        return error.what();
    }
    return "(accepted)";
}

const float kIdentity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Only the rotation matrix is requested; the other outputs are null. The comparison is exact, so
// the track must yield a true identity and not one with rounding errors.
void expectIdentityRotation(const Track& track, float time) {
    float m[9];
    evaluateTrack(track, time, nullptr, nullptr, nullptr, m);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], identity[i]) << "element " << i;
}

// Offset of material i's name field: magic, three u16 header values.
constexpr std::size_t materialNameOffset(int i) { return 4 + 6 + 12 * static_cast<std::size_t>(i); }

// The steps of one case run in this order: source edits the description, patch edits the built
// bytes, check inspects the parsed scene. source and check are called without a test, and an empty
// std::function would throw, so both have to be set; patch alone may be left as {}.
struct ReadCase {
    const char* name;
    std::function<void(SceneFileSource&)> source;
    std::function<void(std::vector<unsigned char>&)> patch;  // may be empty
    std::function<void(const Scene&)> check;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
class ReadSceneTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSceneTest, ReadsAsExpected) {
    const ReadCase& c = GetParam();
    SceneFileSource source = basicScene();
    c.source(source);
    std::vector<unsigned char> bytes = buildSceneFile(source);
    if (c.patch) c.patch(bytes);
    const std::unique_ptr<Scene> scene = parse(bytes);
    ASSERT_NE(scene, nullptr);
    c.check(*scene);
}

// Vertex numbers count from 1 while the face index counts from 0. plane0 goes into the first plane
// value, where it serves as a tag to recognise a polygon whose place in the list has changed.
SceneFileBspPolygon polygon(std::vector<int> numbers, int face, float plane0) {
    SceneFileBspPolygon p;
    p.vertexNumbers = std::move(numbers);
    p.faceIndex = face;
    p.planeValues[0] = plane0;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadSceneTest,
    ::testing::Values(
        ReadCase{"ElevenCharacterNames",
                 [](SceneFileSource& s) {
                     // Eleven characters and the closing zero fill a 12-byte name field, so this
                     // is the longest name that can be stored.
                     s.materials[0] = "ABCDEFGHIJK";
                     s.cameras[0].name = "Camera00011";
                     s.objects[0].name = "Object00011";
                 },
                 {},
                 [](const Scene& scene) {
                     EXPECT_EQ(scene.materialNames[0], "ABCDEFGHIJK");
                     EXPECT_EQ(scene.cameras[0].name, "Camera00011");
                     EXPECT_EQ(scene.objects[0].name, "Object00011");
                 }},
        ReadCase{"NameEndsAtItsFirstZero", [](SceneFileSource& s) { s.materials[0] = "Ab"; },
                 [](std::vector<unsigned char>& bytes) {
                     // Bytes after the terminator are not part of the name.
                     for (std::size_t i = 3; i < 11; ++i) bytes[materialNameOffset(0) + i] = 'X';
                 },
                 [](const Scene& scene) { EXPECT_EQ(scene.materialNames[0], "Ab"); }},
        ReadCase{"MagicNotChecked", [](SceneFileSource& s) { s.magic = "ZO3!"; }, {},
                 [](const Scene& scene) {
                     // The magic was changed to "ZO3!", yet the scene reads as usual: the field
                     // takes up its 4 bytes but its content decides nothing.
                     EXPECT_EQ(scene.materialCount, 2);
                     EXPECT_EQ(scene.objects[0].name, "Box");
                 }},
        ReadCase{"Counts", [](SceneFileSource&) {}, {},
                 [](const Scene& scene) {
                     EXPECT_EQ(scene.materialCount, 2);
                     EXPECT_EQ(scene.cameraCount, 1);
                     EXPECT_EQ(scene.objectCount, 1);
                     const SceneObject& box = scene.objects[0];
                     EXPECT_EQ(box.vertexCount, 3);
                     EXPECT_EQ(box.faceCount, 1);
                     EXPECT_EQ(box.bspVertexCount, 3);
                     EXPECT_EQ(box.vertices[2].index, 2);
                     EXPECT_EQ(box.vertices[0].extra0, 7);
                     EXPECT_EQ(box.vertices[0].extra1, 8);
                     EXPECT_EQ(box.faces[0].materialIndex, 1);
                     // The file's corner indexes have become pointers into the object's own
                     // vertices array, so that array must not be resized or replaced while the
                     // faces are in use.
                     EXPECT_EQ(box.faces[0].a, &box.vertices[0]);
                     EXPECT_EQ(box.faces[0].c, &box.vertices[2]);
                     EXPECT_EQ(box.faces[0].faceValues[3], -1);
                 }},
        ReadCase{"OneRotationKeyMovesIntoTheBaseMatrix",
                 [](SceneFileSource& s) {
                     s.objects[0].rotationKeys = {{0, 0.8f, {0.6f, 0, 0.8f}}};
                 },
                 {},
                 [](const Scene& scene) {
                     const SceneObject& box = scene.objects[0];
                     const TrackKey& key = box.rotationTrack.keys[0];
                     EXPECT_EQ(key.value[0], 1);
                     EXPECT_EQ(key.value[1], 0);
                     EXPECT_EQ(key.angle, 0);
                     EXPECT_EQ(key.axis[2], 0);
                     // The base matrix is the transpose of the key's rotation (angle negated).
                     const float half = -0.8f / 2;
                     // With the angle halved to -0.4, the quaternion is about (0.921, -0.234, 0,
                     // -0.312). Sine and cosine are taken in double and narrowed to float last,
                     // because the elements below are compared exactly and another order of
                     // rounding could differ in the last bit.
                     const double s = std::sin(double{half});
                     float m[9];
                     quatToMatrix({static_cast<float>(std::cos(double{half})),
                                   static_cast<float>(s * 0.6f), 0, static_cast<float>(s * 0.8f)},
                                  m);
                     // baseMatrix has four elements a row and m has three, and the swapped indexes
                     // make the transpose: row 0, column 1 is baseMatrix[1] and must equal m[3].
                     // The fourth column and the last row must be those of an identity matrix, so
                     // there is no translation.
                     for (int r = 0; r < 3; ++r) {
                         for (int c = 0; c < 3; ++c) {
                             EXPECT_EQ(box.baseMatrix[r * 4 + c], m[3 * c + r]);
                         }
                         EXPECT_EQ(box.baseMatrix[r * 4 + 3], 0);
                         EXPECT_EQ(box.baseMatrix[12 + r], 0);
                     }
                     EXPECT_EQ(box.baseMatrix[15], 1);
                     // The times lie before, on and after the key. The rotation now sits in the
                     // base matrix, so the track has to add nothing at these times, or it would be
                     // applied twice.
                     for (float time : {-5.0f, 0.0f, 3.0f, 100.0f}) {
                         expectIdentityRotation(box.rotationTrack, time);
                     }
                 }},
        ReadCase{"AnglePiQuaternion",
                 [](SceneFileSource& s) {
                     s.objects[0].rotationKeys = {{0, 0, {0, 0, 1}},
                                                  {10, static_cast<float>(kPi), {0, 1, 0}}};
                 },
                 {},
                 [](const Scene& scene) {
                     const TrackKey& key = scene.objects[0].rotationTrack.keys[1];
                     // The stored angle is negated, so the half angle is -pi / 2: value[0] is its
                     // cosine and value[2] its sine, -1. pi as a float is slightly off, which
                     // leaves a cosine about 4e-8 away from 0, hence the tolerance.
                     EXPECT_NEAR(key.value[0], 0, 1e-7);
                     EXPECT_EQ(key.value[1], 0);
                     EXPECT_EQ(key.value[2], -1);
                     EXPECT_EQ(key.value[3], 0);
                     EXPECT_EQ(key.angle, -static_cast<float>(kPi));
                     EXPECT_EQ(key.axis[1], 1);
                 }},
        ReadCase{"TracksLoopAndArePrepared",
                 [](SceneFileSource& s) {
                     s.objects[0].positionKeys = {{0, 0, 0, 0}, {10, 10, 0, 0}};
                 },
                 {},
                 [](const Scene& scene) {
                     const SceneObject& box = scene.objects[0];
                     for (const Track* track : {&box.positionTrack, &box.rotationTrack,
                                                &scene.cameras[0].eyeTrack,
                                                &scene.cameras[0].targetTrack}) {
                         EXPECT_EQ(track->cyclic, 1);
                         EXPECT_EQ(track->repeat, 1);
                         EXPECT_EQ(track->keyCount, static_cast<int>(track->keys.size()));
                     }
                     // Non-zero controls show that they were worked out at load time. Coordinates
                     // start at element 1: the 10 in the second key's first coordinate appears
                     // there, while element 0, which holds the cosine part in a rotation key, is
                     // 0.
                     EXPECT_EQ(box.positionTrack.keys[0].outControl[1], 10);
                     EXPECT_EQ(scene.cameras[0].eyeTrack.keys[1].inControl[1], 100);
                     EXPECT_EQ(scene.cameras[0].eyeTrack.keys[1].value[0], 0);
                 }},
        ReadCase{"HierarchyExampleACB",
                 [](SceneFileSource& s) {
                     s.objects = {boxObject("A", 10, kSceneFileTopLevel), boxObject("C", 11, 10),
                                  boxObject("B", 12, kSceneFileTopLevel)};
                 },
                 {},
                 [](const Scene& scene) {
                     const HierarchyNode* root = scene.hierarchyRoot;
                     ASSERT_NE(root, nullptr);
                     // The first top-level object becomes the root and the next one hangs on it as
                     // a sibling, so a walk from hierarchyRoot has to follow nextSibling at the
                     // top level too.
                     EXPECT_EQ(root->object, &scene.objects[0]);
                     ASSERT_NE(root->firstChild, nullptr);
                     EXPECT_EQ(root->firstChild->object, &scene.objects[1]);
                     EXPECT_EQ(root->firstChild->firstChild, nullptr);
                     EXPECT_EQ(root->firstChild->nextSibling, nullptr);
                     ASSERT_NE(root->nextSibling, nullptr);
                     EXPECT_EQ(root->nextSibling->object, &scene.objects[2]);
                     EXPECT_EQ(root->nextSibling->nextSibling, nullptr);
                     // Linking an object into the tree sets its parentId to -1; fileParentId still
                     // tells which parent the file gave, with kTopLevelParent for a top-level
                     // object.
                     for (const SceneObject& object : scene.objects) {
                         EXPECT_EQ(object.parentId, -1);
                     }
                     EXPECT_EQ(scene.objects[1].fileParentId, 10);
                     EXPECT_EQ(scene.objects[2].fileParentId, kTopLevelParent);
                 }},
        ReadCase{"UnreachableParentsAreNotLinked",
                 [](SceneFileSource& s) {
                     // "Lost" names a parent id nobody has; "P" and "Q" are each other's parent.
                     s.objects = {boxObject("Lost", 1, 99), boxObject("Root", 2, kSceneFileTopLevel),
                                  boxObject("P", 3, 4), boxObject("Q", 4, 3)};
                 },
                 {},
                 [](const Scene& scene) {
                     // Only objects reached from a top-level one get a node. Lost has no parent to
                     // hang on, and P and Q can be reached only through each other, so the tree is
                     // Root alone.
                     ASSERT_NE(scene.hierarchyRoot, nullptr);
                     EXPECT_EQ(scene.hierarchyRoot->object, &scene.objects[1]);
                     EXPECT_EQ(scene.hierarchyRoot->firstChild, nullptr);
                     EXPECT_EQ(scene.hierarchyRoot->nextSibling, nullptr);
                     EXPECT_EQ(scene.hierarchyNodes.size(), 1u);
                     // An object left out of the tree keeps its parent id, which tells it from a
                     // linked one.
                     EXPECT_EQ(scene.objects[0].parentId, 99);
                     EXPECT_EQ(scene.objects[2].parentId, 4);
                     for (const SceneObject& object : scene.objects) {
                         for (int i = 0; i < 16; ++i) {
                             EXPECT_EQ(object.worldMatrix[i], kIdentity16[i]);
                         }
                     }
                 }},
        ReadCase{"ChildrenInArrayOrderDepthFirst",
                 [](SceneFileSource& s) {
                     // Kid2 comes before its parent and Grand after both, so the tree cannot be
                     // built in a single pass that expects parents first. Siblings keep array
                     // order, which puts Kid2 ahead of Kid3.
                     s.objects = {boxObject("Kid2", 5, 1), boxObject("Root", 1, kSceneFileTopLevel),
                                  boxObject("Grand", 6, 5), boxObject("Kid3", 7, 1)};
                 },
                 {},
                 [](const Scene& scene) {
                     const HierarchyNode* root = scene.hierarchyRoot;
                     ASSERT_NE(root, nullptr);
                     EXPECT_EQ(root->object->name, "Root");
                     ASSERT_NE(root->firstChild, nullptr);
                     EXPECT_EQ(root->firstChild->object->name, "Kid2");
                     ASSERT_NE(root->firstChild->firstChild, nullptr);
                     EXPECT_EQ(root->firstChild->firstChild->object->name, "Grand");
                     ASSERT_NE(root->firstChild->nextSibling, nullptr);
                     EXPECT_EQ(root->firstChild->nextSibling->object->name, "Kid3");
                 }},
        ReadCase{"NoObjects", [](SceneFileSource& s) { s.objects.clear(); }, {},
                 [](const Scene& scene) {
                     // A scene without objects is accepted, so code that walks the hierarchy has
                     // to allow for a null hierarchyRoot.
                     EXPECT_EQ(scene.objectCount, 0);
                     EXPECT_EQ(scene.hierarchyRoot, nullptr);
                 }},
        ReadCase{"NoTopLevelObject",
                 [](SceneFileSource& s) { s.objects[0].parentId = 3; }, {},
                 [](const Scene& scene) { EXPECT_EQ(scene.hierarchyRoot, nullptr); }},
        ReadCase{"BspFlagsAndListOrders",
                 [](SceneFileSource& s) {
                     SceneFileBsp bsp;
                     bsp.vertices = s.objects[0].vertices;
                     // Root: no first subtree, a second one, which has a first one.
                     SceneFileBspNode root;
                     root.polygons = {polygon({1, 2, 3}, 0, 1), polygon({2}, 0, 2),
                                      polygon({3, 1}, 0, 3)};
                     root.hasSecond = true;
                     SceneFileBspNode second;
                     second.hasFirst = true;
                     SceneFileBspNode leaf;
                     leaf.polygons = {polygon({3}, 0, 4)};
                     // Nodes are listed depth first, and a node's flags say which of its subtrees
                     // follow. root has only hasSecond, so the next node is its second subtree;
                     // that one has only hasFirst, so the leaf goes under its first.
                     bsp.nodes = {root, second, leaf};
                     s.objects[0].bsp = bsp;
                 },
                 {},
                 [](const Scene& scene) {
                     const SceneObject& box = scene.objects[0];
                     const BspNode* root = box.bspRoot.get();
                     ASSERT_NE(root, nullptr);
                     EXPECT_EQ(root->first, nullptr);
                     ASSERT_NE(root->second, nullptr);
                     // First polygon read at the head, the rest in reverse reading order.
                     ASSERT_EQ(root->polygons.size(), 3u);
                     // The tags 1, 2, 3 in file order come out as 1, 3, 2, as if each later
                     // polygon were inserted right behind the head.
                     EXPECT_EQ(root->polygons[0].planeValues[0], 1);
                     EXPECT_EQ(root->polygons[1].planeValues[0], 3);
                     EXPECT_EQ(root->polygons[2].planeValues[0], 2);
                     // Outlines in reverse file order.
                     const std::vector<SceneVertex*> outline = root->polygons[0].outline;
                     ASSERT_EQ(outline.size(), 3u);
                     // The numbers 1, 2, 3 count from 1 and are reversed, so outline[0] is number
                     // 3, at bspVertices[2], and outline[2] is number 1, at bspVertices[0]. The
                     // pointers go into bspVertices, not into vertices.
                     EXPECT_EQ(outline[0], &box.bspVertices[2]);
                     EXPECT_EQ(outline[2], &box.bspVertices[0]);
                     EXPECT_EQ(root->polygons[0].face, &box.faces[0]);
                     const BspNode* second = root->second.get();
                     EXPECT_TRUE(second->polygons.empty());
                     EXPECT_EQ(second->second, nullptr);
                     ASSERT_NE(second->first, nullptr);
                     ASSERT_EQ(second->first->polygons.size(), 1u);
                     EXPECT_EQ(second->first->polygons[0].planeValues[0], 4);
                 }},
        ReadCase{"DefaultBspListsEveryFace", [](SceneFileSource&) {}, {},
                 [](const Scene& scene) {
                     // The case sets no BSP of its own, so this is the tree that basicScene() ends
                     // up with when written: a single node with one polygon for the one face.
                     const SceneObject& box = scene.objects[0];
                     ASSERT_NE(box.bspRoot, nullptr);
                     ASSERT_EQ(box.bspRoot->polygons.size(), 1u);
                     const BspPolygon& p = box.bspRoot->polygons[0];
                     EXPECT_EQ(p.face, &box.faces[0]);
                     EXPECT_EQ(p.outline[0]->position[1], 1);  // vertex c first
                     EXPECT_EQ(p.planeValues[2], 1);           // the face lies in z = 0
                     EXPECT_EQ(box.bspRoot->first, nullptr);
                 }},
        ReadCase{"TrailingBytesIgnored", [](SceneFileSource&) {},
                 [](std::vector<unsigned char>& bytes) { bytes.insert(bytes.end(), 5, 0xee); },
                 [](const Scene& scene) { EXPECT_EQ(scene.objectCount, 1); }}),
    [](const ::testing::TestParamInfo<ReadCase>& testInfo) { return testInfo.param.name; });

// Built and patched like a ReadCase, but the parser has to fail and message is compared in full. A
// change to the wording, the numbers or the offsets of a message therefore has to be made in this
// table as well.
struct RefusedCase {
    const char* name;
    std::function<void(SceneFileSource&)> source;
    std::function<void(std::vector<unsigned char>&)> patch;  // may be empty
    std::string message;  // after the entry's label
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
class RefusedSceneTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSceneTest, NamesTheEntryAndTheFault) {
    const RefusedCase& c = GetParam();
    SceneFileSource source = basicScene();
    c.source(source);
    std::vector<unsigned char> bytes = buildSceneFile(source);
    if (c.patch) c.patch(bytes);
    EXPECT_EQ(refusal(bytes), std::string(kLabel) + ": " + c.message);
}

// Makes a tree of one node with one polygon, so that a bad number in p is what the parser meets.
// The BSP vertices are a copy of the object's, which gives the valid numbers 1 to 3 for the box.
SceneFileBsp singleNodeBsp(const SceneFileObject& object, SceneFileBspPolygon p) {
    SceneFileBsp bsp;
    bsp.vertices = object.vertices;
    SceneFileBspNode node;
    node.polygons = {std::move(p)};
    bsp.nodes = {node};
    return bsp;
}

// The two face cases use the count itself as index, the first value past the end: vertex 3 of 3
// and material 2 of 2.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSceneTest,
    ::testing::Values(
        RefusedCase{"FaceVertexOutside", [](SceneFileSource& s) { s.objects[0].faces[0].c = 3; },
                    {}, "object 0 \"Box\": face 0: vertex 3 is outside the 3 vertices"},
        RefusedCase{"FaceMaterialOutside",
                    [](SceneFileSource& s) { s.objects[0].faces[0].materialIndex = 2; }, {},
                    "object 0 \"Box\": face 0: material 2 is outside the 2 materials"},
        RefusedCase{"PolygonFaceOutside",
                    [](SceneFileSource& s) {
                        s.objects[0].bsp = singleNodeBsp(s.objects[0], polygon({1, 2, 3}, 1, 0));
                    },
                    {},
                    "object 0 \"Box\": BSP node 0: polygon 0: face 1 is outside the 1 faces"},
        RefusedCase{"BspVertexNumberOutside",
                    [](SceneFileSource& s) {
                        // Numbers run from 1 to 3 here, so 3 would still be valid and 4 is the
                        // first that is not.
                        s.objects[0].bsp = singleNodeBsp(s.objects[0], polygon({1, 4}, 0, 0));
                    },
                    {},
                    "object 0 \"Box\": BSP node 0: polygon 0: vertex number 4 is outside the 3 "
                    "BSP vertices"},
        RefusedCase{"BspVertexNumberWithoutBspVertices",
                    [](SceneFileSource& s) {
                        SceneFileBsp bsp = singleNodeBsp(s.objects[0], polygon({1}, 0, 0));
                        // Cleared after the copy, so that even number 1, the lowest, has nothing
                        // to refer to.
                        bsp.vertices.clear();
                        s.objects[0].bsp = bsp;
                    },
                    {},
                    "object 0 \"Box\": BSP node 0: polygon 0: vertex number 1 is outside the 0 "
                    "BSP vertices"},
        RefusedCase{"NoRotationKeys", [](SceneFileSource& s) { s.objects[0].rotationKeys.clear(); },
                    {}, "object 0 \"Box\": no rotation keys"},
        RefusedCase{"NoPositionKeys", [](SceneFileSource& s) { s.objects[0].positionKeys.clear(); },
                    {}, "object 0 \"Box\": no position keys"},
        RefusedCase{"CameraWithoutEyeKeys", [](SceneFileSource& s) { s.cameras[0].eyeKeys.clear(); },
                    {}, "camera 0 \"Cam\": no eye keys"},
        RefusedCase{"CameraWithoutTargetKeys",
                    [](SceneFileSource& s) { s.cameras[0].targetKeys.clear(); }, {},
                    "camera 0 \"Cam\": no target keys"},
        RefusedCase{"NameWithoutZeroByte", [](SceneFileSource&) {},
                    [](std::vector<unsigned char>& bytes) {
                        // Material 1's field starts at 4 + 6 + 12 = 22. All 12 bytes are
                        // overwritten, the last included, so no terminator is left within the
                        // field.
                        for (std::size_t i = 0; i < 12; ++i) bytes[materialNameOffset(1) + i] = 'N';
                    },
                    "material 1: its name has no zero byte within its 12 bytes"},
        RefusedCase{"SubtreeFlagWithoutSubtree", [](SceneFileSource&) {},
                    [](std::vector<unsigned char>& bytes) {
                        // The last object's hasSecond flag, 2 bytes from the end.
                        bytes[bytes.size() - 2] = 1;
                    },
                    "object 0 \"Box\": BSP node 1: file cut short: a polygon (2 bytes at "
                    "offset 404, 0 left)"},
        RefusedCase{"Empty", [](SceneFileSource&) {},
                    [](std::vector<unsigned char>& bytes) { bytes.clear(); },
                    "file cut short: the magic (4 bytes at offset 0, 0 left)"},
        RefusedCase{"HugeCountInShortFile", [](SceneFileSource& s) { s.objects.clear(); },
                    [](std::vector<unsigned char>& bytes) {
                        // Without objects the count is the last field of the file. The message
                        // shows 65535 * 96 = 6291360 bytes asked for at once, so the check covers
                        // the whole array before a first object is read.
                        bytes[bytes.size() - 2] = 0xff;  // object count 65535
                        bytes[bytes.size() - 1] = 0xff;
                    },
                    "file cut short: 65535 objects (6291360 bytes at offset 102, 0 left)"}),
    [](const ::testing::TestParamInfo<RefusedCase>& testInfo) { return testInfo.param.name; });

// Every cut of a complete file is refused, wherever it falls.
TEST(RefusedScene, EveryTruncationIsRefused) {
    SceneFileSource source = basicScene();
    source.objects.push_back(boxObject("Second", 2, 1));
    source.objects[1].rotationKeys.push_back({10, 1, {1, 0, 0}});
    const std::vector<unsigned char> bytes = buildSceneFile(source);
    // The uncut file must parse, or the refusals below would prove nothing about the cuts.
    ASSERT_NE(parse(bytes), nullptr);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + size);
        const std::string message = refusal(cut);
        EXPECT_NE(message.find("file cut short"), std::string::npos) << size << ": " << message;
        EXPECT_EQ(message.rfind(kLabel, 0), 0u) << message;
    }
}

// Damaged bytes anywhere give a scene or a DataError naming the file, never a
// crash or a read outside the buffer (the sanitizer build checks the latter).
// Both outcomes are counted, so the rounds are known to reach both.
TEST(RefusedScene, DamagedBytesGiveASceneOrARefusal) {
    SceneFileSource source = basicScene();
    source.objects.push_back(boxObject("Second", 2, 1));
    const std::vector<unsigned char> bytes = buildSceneFile(source);
    // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    unsigned seed = 12345;
    int read = 0;
    int refused = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned char> damaged = bytes;
        for (int k = 0; k < 3; ++k) {
            // Unsigned arithmetic wraps by definition, so the overflow is harmless. The low bits
            // of such a generator repeat quickly, which is why position and value are taken from
            // higher ones.
            seed = seed * 1103515245u + 12345u;
            const std::size_t at = (seed >> 8) % damaged.size();
            seed = seed * 1103515245u + 12345u;
            damaged[at] = static_cast<unsigned char>(seed >> 16);
        }
        try {
            // A null result adds to neither count, so the sum checked at the end would fall short
            // of 2000.
            if (parse(damaged) != nullptr) ++read;
        } catch (const DataError& e) {
            ++refused;
            EXPECT_EQ(std::string(e.what()).rfind(kLabel, 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(read + refused, 2000);
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

// A tree of 200000 levels would take as many nested calls if it were read or freed recursively,
// which can overflow the stack. Freeing is part of the test: scene is destroyed when the test
// ends.
TEST(RefusedScene, DeeplyNestedBspIsReadAndFreed) {
    SceneFileSource source = basicScene();
    SceneFileBsp bsp;
    bsp.vertices = source.objects[0].vertices;
    SceneFileBspNode node;
    node.hasFirst = true;
    bsp.nodes.assign(200000, node);
    // The last node must not announce a subtree, since no node follows it.
    bsp.nodes.back().hasFirst = false;
    source.objects[0].bsp = bsp;
    const std::unique_ptr<Scene> scene = parse(buildSceneFile(source));
    int depth = 0;
    for (const BspNode* n = scene->objects[0].bspRoot.get(); n != nullptr; n = n->first.get()) {
        ++depth;
    }
    EXPECT_EQ(depth, 200000);
}

TEST(RefusedScene, LongSiblingChainsBuildWithoutDeepRecursion) {
    SceneFileSource source = basicScene();
    source.objects.clear();
    // A chain of 20000 objects, each the parent of the next.
    for (int i = 0; i < 20000; ++i) {
        // Object i has id i and parent i - 1, so the tree goes one level deeper with each object
        // and is counted along firstChild. The ids end at 19999 and stay clear of the top-level
        // value.
        source.objects.push_back(boxObject("O", i, i == 0 ? kSceneFileTopLevel : i - 1));
    }
    const std::unique_ptr<Scene> scene = parse(buildSceneFile(source));
    int depth = 0;
    for (const HierarchyNode* n = scene->hierarchyRoot; n != nullptr; n = n->firstChild) ++depth;
    EXPECT_EQ(depth, 20000);
}

// The entry other.bzp holds three bytes that are no scene, which does not matter as its name is
// not asked for. An absent name gives null, not an exception.
TEST(ReadSceneFile, MissingEntryGivesNull) {
    const test::ScratchFile file("scenes.dat", buildArchive({{"other.bzp", {1, 2, 3}}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    EXPECT_EQ(readSceneFile(archive, "scene.bzp"), nullptr);
}

TEST(ReadSceneFile, RefusalNamesArchiveAndEntry) {
    SceneFileSource source = basicScene();
    source.objects[0].rotationKeys.clear();
    // readSceneFile takes a packed entry, unlike parseSceneFile, which gets the plain bytes, so
    // the scene goes through packEntry first.
    const test::ScratchFile file(
        "scenes.dat", buildArchive({{"bad.bzp", packEntry(buildSceneFile(source))}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    try {
        readSceneFile(archive, "bad.bzp");
        FAIL() << "accepted";
    } catch (const DataError& error) {
        // Path and entry name together take the place of the label that the parse tests pass in by
        // hand.
        EXPECT_EQ(std::string(error.what()),
                  file.path() + ": bad.bzp: object 0 \"Box\": no rotation keys");
    }
}

}  // namespace
}  // namespace zo3
