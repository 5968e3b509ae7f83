/*
 * Runs the scene writer against the scene reader to show that they agree. The round trip packs a
 * hand-built source into an archive, reads it back and compares it with values derived from the
 * same source. Those comparisons are exact, so the helpers have to repeat the reader's arithmetic.
 * The refusal table damages one thing per row in the small fixture scene and expects packing to
 * throw a DataError with one exact text.
 */
#include "formats/scene_writer.h"

#include "formats/archive_writer.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "scene/scene_file.h"
#include "scene/track.h"
#include "tests/resources/test_files.h"
#include "tests/scene/scene_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace zo3 {
namespace {

using test::boxObject;

// A file angle of 1.0 about y gives w = cos(-0.5), about 0.878, and y = sin(-0.5), about -0.479.
// The products stay in double and are rounded to float once, because an earlier rounding could
// change the last bit and fail the exact comparison.
Quat keyQuaternion(const SceneFileRotationKey& key) {
    const float half = -key.angle / 2;
    const double s = std::sin(double{half});
    return {static_cast<float>(std::cos(double{half})), static_cast<float>(s * key.axis[0]),
            static_cast<float>(s * key.axis[1]), static_cast<float>(s * key.axis[2])};
}

// The objects cover the rotation key counts that are read back differently: Hand and Lamp have one
// key, Arm has two and Root has three. Position tracks have between one and four keys, counting
// the camera's.
SceneFileSource animatedScene() {
    SceneFileSource source;
    source.materials = {"Wall", "SVETLO1", "Floor"};
    SceneFileCamera camera;
    camera.name = "Camera01";
    camera.targetKeys = {{0, 0, 0, 0}, {200, 10, 0, 5}};
    camera.eyeKeys = {{0, 0, 500, 1000}, {100, 300, 500, 800}, {200, 0, 400, 600}};
    source.cameras = {camera};

    SceneFileObject root = boxObject("Root", 7, kSceneFileTopLevel);
    root.positionKeys = {{0, 0, 0, 0}, {50, 100, 0, 0}, {100, 100, 100, 0}};
    // The second and third keys turn about different axes, so a wrong multiplication order shows;
    // about one shared axis both orders would give the same quaternion.
    root.rotationKeys = {{0, 0.5f, {0, 1, 0}}, {50, 1.0f, {0, 1, 0}}, {100, 0.25f, {1, 0, 0}}};
    root.vertices = {{0, 0, 0, 1, 2}, {10, 0, 0, 3, 4}, {0, 10, 0}, {0, 0, 10}};
    root.faces = {{0, 0, 1, 2, {1, 2, 3, 4}}, {2, 0, 2, 3, {5, 6, 7, 8}}};
    SceneFileObject arm = boxObject("Arm", 8, 7);
    arm.rotationKeys = {{0, 0, {0, 0, 1}}, {100, 4.0f, {0, 0, 1}}};
    SceneFileObject hand = boxObject("Hand", 9, 8);
    hand.positionKeys = {{0, 1, 1, 1}, {25, 2, 1, 1}, {75, 2, 3, 1}, {100, 1, 1, 1}};
    SceneFileObject lamp = boxObject("Lamp", 3, kSceneFileTopLevel);
    lamp.faces[0].materialIndex = 1;
    // Hand stands before its parent Arm, and no id equals its object's list position, so links
    // made by list index or in one forward pass would come out wrong.
    source.objects = {hand, root, lamp, arm};
    return source;
}

// The tangents come from prepareTrack itself, so a comparison with this track covers the keys
// carried through the file, not the tangent formulas.
Track expectedPositionTrack(const std::vector<SceneFilePositionKey>& keys) {
    Track track;
    for (const SceneFilePositionKey& k : keys) {
        TrackKey key;
        key.time = k.time;
        key.value[1] = k.x;
        key.value[2] = k.y;
        key.value[3] = k.z;
        track.keys.push_back(key);
    }
    track.keyCount = static_cast<int>(keys.size());
    track.cyclic = track.repeat = 1;
    prepareTrack(track, kPositionTrack);
    return track;
}

void expectTracksEqual(const Track& actual, const Track& expected) {
    // A different count leaves the helper here, before the loop can index past the shorter list.
    // The calling test still goes on.
    ASSERT_EQ(actual.keyCount, expected.keyCount);
    EXPECT_EQ(actual.cyclic, expected.cyclic);
    EXPECT_EQ(actual.repeat, expected.repeat);
    for (int i = 0; i < expected.keyCount; ++i) {
        SCOPED_TRACE(i);
        const TrackKey& a = actual.keys[static_cast<std::size_t>(i)];
        const TrackKey& e = expected.keys[static_cast<std::size_t>(i)];
        EXPECT_EQ(a.time, e.time);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(a.value[c], e.value[c]);
            EXPECT_EQ(a.inControl[c], e.inControl[c]);
            EXPECT_EQ(a.outControl[c], e.outControl[c]);
        }
        EXPECT_EQ(a.angle, e.angle);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a.axis[c], e.axis[c]);
    }
}

// Needs at least one key. The first key is expected in the object's base matrix, and its slot in
// the track is not compared.
void expectRotationKeys(const SceneObject& object, const std::vector<SceneFileRotationKey>& keys) {
    const Track& track = object.rotationTrack;
    ASSERT_EQ(track.keyCount, static_cast<int>(keys.size()));
    // Base matrix: the transpose of the first key's rotation.
    float m[9];
    quatToMatrix(keyQuaternion(keys[0]), m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(object.baseMatrix[r * 4 + c], m[3 * c + r]);
    }
    // The rest start from the identity; with three or more keys they chain up.
    Quat absolute{1, 0, 0, 0};
    for (std::size_t i = 1; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        const TrackKey& key = track.keys[i];
        EXPECT_EQ(key.time, keys[i].time);
        const Quat own = keyQuaternion(keys[i]);
        // For Root this gives q1 at key 1 and q1 * q2 at key 2; the first key takes no part in the
        // chain.
        absolute = keys.size() >= 3 ? quatMultiply(absolute, own) : own;
        EXPECT_EQ(key.value[0], absolute.w);
        EXPECT_EQ(key.value[1], absolute.x);
        EXPECT_EQ(key.value[2], absolute.y);
        EXPECT_EQ(key.value[3], absolute.z);
        // A pair keeps its negated angle and its axis, -4.0 about z for Arm. A chained quaternion
        // is absolute, so the relative angle no longer describes it.
        if (keys.size() == 2) {
            EXPECT_EQ(key.angle, -keys[i].angle);
            EXPECT_EQ(key.axis[2], keys[i].axis[2]);
        } else {
            EXPECT_EQ(key.angle, 0);
        }
    }
}

TEST(SceneWriter, RoundTripThroughArchive) {
    const SceneFileSource source = animatedScene();
    const test::ScratchFile file(
        "scenes.dat", buildArchive({{"anim.bzp", packSceneFile(source, "anim.bzp")}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    const std::unique_ptr<Scene> scene = readSceneFile(archive, "anim.bzp");
    ASSERT_NE(scene, nullptr);

    EXPECT_EQ(scene->materialNames, source.materials);
    ASSERT_EQ(scene->cameraCount, 1);
    const SceneCamera& camera = scene->cameras[0];
    EXPECT_EQ(camera.name, "Camera01");
    expectTracksEqual(camera.targetTrack, expectedPositionTrack(source.cameras[0].targetKeys));
    expectTracksEqual(camera.eyeTrack, expectedPositionTrack(source.cameras[0].eyeKeys));

    ASSERT_EQ(scene->objectCount, 4);
    for (std::size_t i = 0; i < source.objects.size(); ++i) {
        const SceneFileObject& expected = source.objects[i];
        const SceneObject& object = scene->objects[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(object.name, expected.name);
        EXPECT_EQ(object.id, expected.id);
        EXPECT_EQ(object.fileParentId, expected.parentId);
        EXPECT_EQ(object.parentId, -1);  // all linked
        expectTracksEqual(object.positionTrack, expectedPositionTrack(expected.positionKeys));
        expectRotationKeys(object, expected.rotationKeys);
        ASSERT_EQ(object.vertexCount, static_cast<int>(expected.vertices.size()));
        for (std::size_t v = 0; v < expected.vertices.size(); ++v) {
            const SceneVertex& vertex = object.vertices[v];
            EXPECT_EQ(vertex.index, static_cast<int>(v));
            EXPECT_EQ(vertex.position[0], expected.vertices[v].x);
            EXPECT_EQ(vertex.position[1], expected.vertices[v].y);
            EXPECT_EQ(vertex.position[2], expected.vertices[v].z);
            EXPECT_EQ(vertex.extra0, expected.vertices[v].extra0);
            EXPECT_EQ(vertex.extra1, expected.vertices[v].extra1);
            EXPECT_EQ(object.bspVertices[v].position[0], expected.vertices[v].x);
        }
        ASSERT_EQ(object.faceCount, static_cast<int>(expected.faces.size()));
        for (std::size_t f = 0; f < expected.faces.size(); ++f) {
            const SceneFace& face = object.faces[f];
            EXPECT_EQ(face.materialIndex, expected.faces[f].materialIndex);
            // Faces point into the object's vertex array, so subtracting its start gives back the
            // file's index. Reallocating that array would leave the faces dangling.
            EXPECT_EQ(face.a - object.vertices.data(), expected.faces[f].a);
            EXPECT_EQ(face.b - object.vertices.data(), expected.faces[f].b);
            EXPECT_EQ(face.c - object.vertices.data(), expected.faces[f].c);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(face.faceValues[k], expected.faces[f].faceValues[k]);
        }
        EXPECT_EQ(object.bspVertexCount, object.vertexCount);
        ASSERT_NE(object.bspRoot, nullptr);
        // The source lists no BSP for these objects, so the root node is expected to hold the
        // object's whole face list.
        EXPECT_EQ(object.bspRoot->polygons.size(), expected.faces.size());
    }

    // Root (index 1) -> Arm (3) -> Hand (0); Lamp (2) is Root's next sibling.
    const HierarchyNode* root = scene->hierarchyRoot;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->object->name, "Root");
    ASSERT_NE(root->firstChild, nullptr);
    EXPECT_EQ(root->firstChild->object->name, "Arm");
    ASSERT_NE(root->firstChild->firstChild, nullptr);
    EXPECT_EQ(root->firstChild->firstChild->object->name, "Hand");
    EXPECT_EQ(root->firstChild->firstChild->firstChild, nullptr);
    ASSERT_NE(root->nextSibling, nullptr);
    EXPECT_EQ(root->nextSibling->object->name, "Lamp");
    EXPECT_EQ(root->nextSibling->nextSibling, nullptr);
}

// One row of the refusal table. The message is compared as a whole, so rewording an error in the
// writer means editing its row.
struct WriterRefusalCase {
    const char* name;
    std::function<void(SceneFileSource&)> change;
    std::string message;
};
void PrintTo(const WriterRefusalCase& c, std::ostream* os) { *os << c.name; }
class SceneWriterRefusalTest : public ::testing::TestWithParam<WriterRefusalCase> {};

TEST_P(SceneWriterRefusalTest, RefusesWhatCannotBeReadBack) {
    const WriterRefusalCase& c = GetParam();
    SceneFileSource source = test::basicScene();
    c.change(source);
    try {
        packSceneFile(source, "x.bzp");
        // Reached only if the damaged scene was accepted. An exception of another type is not
        // caught below and fails the test as well.
        FAIL() << "written";
    } catch (const DataError& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
}

// The name has 12 bytes where 11 is the most, the id is one above the 16-bit maximum of 65535, and
// vertex 9 is used where the box has 0 to 2. Row names become test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, SceneWriterRefusalTest,
    ::testing::Values(
        WriterRefusalCase{"TwelveCharacterName",
                          [](SceneFileSource& s) { s.objects[0].name = "ABCDEFGHIJKL"; },
                          "scene file: object name \"ABCDEFGHIJKL\" must be at most 11 bytes "
                          "without a zero byte"},
        WriterRefusalCase{"IdTooLarge", [](SceneFileSource& s) { s.objects[0].id = 65536; },
                          "scene file: object \"Box\" id 65536 does not fit 16 bits"},
        WriterRefusalCase{"ShortMagic", [](SceneFileSource& s) { s.magic = "BSP"; },
                          "scene file: the magic must be 4 bytes"},
        WriterRefusalCase{"FaceOutsideVertices",
                          [](SceneFileSource& s) { s.objects[0].faces[0].b = 9; },
                          "scene file x.bzp: object 0 \"Box\": face 0: vertex 9 is outside the 3 "
                          "vertices"},
        WriterRefusalCase{"BspFlagsReachFewerNodes",
                          [](SceneFileSource& s) {
                              // Two nodes are listed with their flags left as resize creates them,
                              // and those flags do not account for both nodes.
                              SceneFileBsp bsp;
                              bsp.nodes.resize(2);
                              s.objects[0].bsp = bsp;
                          },
                          "scene file x.bzp: object \"Box\": the BSP nodes' flags do not match "
                          "the 2 nodes listed"}),
    [](const ::testing::TestParamInfo<WriterRefusalCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
