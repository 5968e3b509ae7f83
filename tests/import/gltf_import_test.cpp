// glTF import: scenes written here, imported, read back with the show's
// reader, posed with the show's tracks and hierarchy, and compared with the
// glTF's own motion at 60 Hz.
#include "formats/archive_writer.h"
#include "gltf/gltf_import.h"
#include "formats/scene_set_writer.h"
#include "formats/scene_writer.h"
#include "formats/stream_recorder.h"
#include "resources/data_error.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "mesh/scene_set.h"
#include "tests/import/gltf_fixture.h"
#include "tests/resources/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <random>

namespace zo3 {
namespace {

using test::GltfChannel;
using test::GltfNode;
using test::GltfPrimitive;
using test::GltfScene;
using test::ScratchFile;

constexpr double kPi = 3.14159265358979323846;
// The angle the show draws with, according to the importer's warning. A camera given this value
// causes no field of view warning, so tests can count the remaining ones.
constexpr double kFov75 = 75 * kPi / 180;

// The importer takes a path, so the text goes through a scratch file. That file object ends with
// this function; tests that compare whole messages with the path create their own.
GltfImportResult importText(const std::string& json, const GltfImportOptions& options = {}) {
    ScratchFile file("scene.gltf", test::bytesOf(json));
    return importGltf(file.path(), options);
}

GltfImportResult importScene(const GltfScene& scene, const GltfImportOptions& options = {}) {
    return importText(test::gltfJson(scene), options);
}

// Lists the corners in the mesh's own space, in metres, three for each triangle in file order. It
// walks the indices, so a primitive without any adds nothing, and it suits separate triangles
// only, not strips or fans.
std::vector<std::array<double, 3>> trianglesOf(const GltfScene& scene, int mesh) {
    std::vector<std::array<double, 3>> corners;
    for (const GltfPrimitive& p : scene.meshes[static_cast<std::size_t>(mesh)]) {
        for (std::uint16_t i : p.indices) {
            corners.push_back({p.positions[3 * i], p.positions[3 * i + 1], p.positions[3 * i + 2]});
        }
    }
    return corners;
}

// Places a vertex as the show would: positions are in millimetres, the matrix works in metres with
// its translation in elements 12 to 14, and the point multiplies it from the left as a row. The
// result is in millimetres again.
std::array<double, 3> shownPoint(const SceneObject& object, const SceneVertex& v) {
    const float* w = object.worldMatrix;
    std::array<double, 3> out;
    for (int j = 0; j < 3; ++j) {
        out[static_cast<std::size_t>(j)] =
            (0.001 * v.position[0] * w[j] + 0.001 * v.position[1] * w[4 + j] +
             0.001 * v.position[2] * w[8 + j] + w[12 + j]) *
            1000;
    }
    return out;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Poses the imported scene as the show does at every 60 Hz frame of the
// animation and compares every face corner and camera 0's points with the
// glTF; returns the largest distance in mm.
double largestDistanceAt(const GltfScene& scene, const GltfImportResult& result,
                         const std::vector<double>& times, int cameraNode = -1) {
    // The scene goes through the written file format and the show's reader, so whatever is lost in
    // writing and reading counts in the measured distance too.
    const std::unique_ptr<Scene> shown = parseSceneFile(buildSceneFile(result.scene), "imported");
    // Objects are found by node name, so the test scenes need distinct names that the importer
    // leaves unchanged; at() throws for a name that was altered. The pointers stay good as long as
    // `shown` does.
    std::map<std::string, const SceneObject*> objects;
    for (const SceneObject& object : shown->objects) objects[object.name] = &object;
    double worst = 0;
    std::vector<HierarchyStep> work;
    for (double t : times) {
        // Object tracks are read at 20 units per second and camera tracks, further down, at 10.
        // The scenes compared here are imported without changing the time scales.
        updateHierarchy(shown->hierarchyRoot, kIdentityMatrix, static_cast<float>(t * 20), work);
        for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
            const GltfNode& node = scene.nodes[i];
            // Nodes without a mesh have no points of their own; an error in their motion shows in
            // the children they carry.
            if (node.mesh < 0) continue;
            const SceneObject* object = objects.at(node.name);
            const std::vector<std::array<double, 3>> corners = trianglesOf(scene, node.mesh);
            // The comparison pairs corners by position in the list, so it means something only
            // when the importer keeps every triangle, and keeps them in order.
            EXPECT_EQ(static_cast<std::size_t>(object->faceCount) * 3, corners.size()) << node.name;
            const test::Pose pose = test::cyclePose(scene, static_cast<int>(i), t);
            for (int f = 0; f < object->faceCount; ++f) {
                const SceneFace& face = object->faces[static_cast<std::size_t>(f)];
                const SceneVertex* shownCorners[3] = {face.a, face.b, face.c};
                for (std::size_t c = 0; c < 3; ++c) {
                    std::array<double, 3> wanted =
                        pose.apply(corners[3 * static_cast<std::size_t>(f) + c]);
                    for (double& v : wanted) v *= 1000;
                    worst =
                        std::max(worst, distance(shownPoint(*object, *shownCorners[c]), wanted));
                }
            }
        }
        if (cameraNode >= 0) {
            const test::Pose pose = test::cyclePose(scene, cameraNode, t);
            std::array<double, 3> eye{pose.t[0] * 1000, pose.t[1] * 1000, pose.t[2] * 1000};
            // A glTF camera looks along its local -z, so the view direction is the negated third
            // column of the pose. It is normalised because that column also carries scale.
            std::array<double, 3> ahead{-pose.m[0][2], -pose.m[1][2], -pose.m[2][2]};
            const double l =
                std::sqrt(ahead[0] * ahead[0] + ahead[1] * ahead[1] + ahead[2] * ahead[2]);
            std::array<double, 3> target;
            // The target point is expected exactly 1000 mm in front of the eye.
            for (std::size_t c = 0; c < 3; ++c) target[c] = eye[c] + ahead[c] / l * 1000;
            const SceneCamera& camera = shown->cameras[0];
            std::array<float, 3> e, g;
            evaluateTrack(camera.eyeTrack, static_cast<float>(t * 10), &e[0], &e[1], &e[2],
                          nullptr);
            evaluateTrack(camera.targetTrack, static_cast<float>(t * 10), &g[0], &g[1], &g[2],
                          nullptr);
            // Eye and target are both measured: the eye alone would miss a camera that looks the
            // wrong way.
            worst = std::max(worst, distance({e[0], e[1], e[2]}, eye));
            worst = std::max(worst, distance({g[0], g[1], g[2]}, target));
        }
    }
    return worst;
}

// Measures at each 60 Hz frame and at the very end of the animation, but not in the move back to
// the start; that part has a test of its own with other times.
double largestDistance(const GltfScene& scene, const GltfImportResult& result,
                       int cameraNode = -1) {
    const double length = test::animationLength(scene);
    std::vector<double> times;
    // The margin of a tenth of a frame keeps the end from being listed twice when rounding puts a
    // frame just before it. A length of 2 s gives frames 0 to 119 and then 2 s itself, 121 times;
    // a length of 0 gives the single time 0.
    for (int k = 0; k / 60.0 < length - 0.1 / 60; ++k) times.push_back(k / 60.0);
    times.push_back(length);
    return largestDistanceAt(scene, result, times, cameraNode);
}

// Builds the values of a rotation channel, four floats for each angle, all about the same unit
// axis.
std::vector<float> turns(const std::vector<double>& angles, double x, double y, double z) {
    std::vector<float> values;
    for (double a : angles) {
        const std::array<float, 4> q = test::turn(a, x, y, z);
        values.insert(values.end(), q.begin(), q.end());
    }
    return values;
}

// The parent makes one full turn about y while the child, 3 m out, rises to 2 m and sinks again.
// Keys stand a quarter turn apart because interpolation takes the shorter way between two of them.
// The last quaternion is the negative of the first but the same rotation, so this animation ends
// where it starts.
GltfScene rotatingParentTranslatingChild() {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.nodes = {{"Parent", {1}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0},
                   {"Child", {}, {3, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    scene.channels = {{0,
                       "rotation",
                       "LINEAR",
                       {0, 0.5f, 1, 1.5f, 2},
                       turns({0, kPi / 2, kPi, 1.5 * kPi, 2 * kPi}, 0, 1, 0)},
                      {1, "translation", "LINEAR", {0, 1, 2}, {3, 0, 0, 3, 2, 0, 3, 0, 0}}};
    return scene;
}

// An empty node drives two quads, one of them also turned and scaled by fixed values. This checks
// that motion is inherited from a node that draws nothing itself.
GltfScene emptyWithChildren() {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    // The quarter turn comes as floats while a node holds doubles, so its four elements are passed
    // one by one.
    const std::array<float, 4> tilt = test::turn(kPi / 2, 1, 0, 0);
    scene.nodes = {{"Empty", {1, 2}},
                   {"Left", {}, {1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0},
                   {"Right", {}, {-1, 0, 0}, {tilt[0], tilt[1], tilt[2], tilt[3]}, {2, 2, 2}, 0}};
    scene.roots = {0};
    // Ends away from where it starts: the scene holds the last frame before
    // it starts again.
    scene.channels = {{0, "translation", "LINEAR", {0, 1.5f}, {0, 0, 0, 0, 0, -5}}};
    return scene;
}

// Sudden jumps, which a smooth track can follow only with keys close around them. Both fall on 60
// Hz frames: 0.5 s is frame 30 and 0.7 s is frame 42. The rotation has its last key at 0.7 s and
// holds it until the translation ends at 1 s.
GltfScene stepChannel() {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.nodes = {{"Jumper", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    scene.channels = {{0, "translation", "STEP", {0, 0.5f, 1}, {0, 0, 0, 1, 0, 0, 1, 1, 0}},
                      {0, "rotation", "STEP", {0, 0.7f}, turns({0, kPi / 3}, 0, 0, 1)}};
    return scene;
}

// Here the tangents decide the path. The translation leaves the origin at 4 m/s along x and
// reaches (1, 1, 0) at 1 s while rising at 3 m/s. Halfway there, x is 0.5 * 1 + 0.125 * 4 = 1 and
// y is 0.5 * 1 - 0.125 * 3 = 0.125, where a straight line would give 0.5 for both.
GltfScene cubicChannels() {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.nodes = {{"Curve", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    // The last key of the rotation; its components are written out one by one in the table below,
    // between that key's two tangents.
    const std::array<float, 4> q = test::turn(kPi / 2, 0, 0, 1);
    scene.channels = {
        {0, "translation", "CUBICSPLINE", {0, 1, 2}, {0,  0, 0,  0, 0,
                                                      0,  4, 0,  0, /* key 0: in, value, out */
                                                      0,  3, 0,  1, 1,
                                                      0,  0, -3, 0, /* key 1 */
                                                      -4, 0, 0,  0, 0,
                                                      0,  0, 0,  0}},
        {0, "rotation", "CUBICSPLINE", {0, 2}, {0,    0,    0,    0,    0, 0, 0,    1,
                                                0,    0,    0.5f, 0,    0, 0, 0.5f, 0,
                                                q[0], q[1], q[2], q[3], 0, 0, 0,    0}}};
    return scene;
}

// The camera turns by itself while the rig carries it sideways, so its eye and target tracks need
// the whole chain of parents. The camera is node 1, which the table of motion cases names as the
// node to compare.
GltfScene cameraOnARig() {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.cameraFovs = {kFov75};
    scene.nodes = {{"Rig", {1}},
                   {"Camera", {}, {0, 1.5, 4}, {0, 0, 0, 1}, {1, 1, 1}, -1, 0},
                   {"Target", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0, 2};
    scene.channels = {{0, "translation", "LINEAR", {0, 2}, {0, 0, 0, 2, 0, 0}},
                      {1, "rotation", "LINEAR", {0, 1, 2}, turns({0, kPi / 2, kPi / 4}, 0, 1, 0)}};
    return scene;
}

// As modelling programs export: every channel sampled at 24 frames a second,
// linear, with a scale channel that never changes.
GltfScene sampledExport() {
    // The child's slide ends 2 m above its start, so the cycle is open, and its parent adds a spin
    // and a side movement on top. Three of the four channels really change.
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.cameraFovs = {0.6911};
    scene.nodes = {{"Cube.001", {1}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0},
                   {"Cube.002", {}, {1, 0, 0}, {0, 0, 0, 1}, {0.5, 0.5, 0.5}, 0},
                   {"Camera", {}, {0, 0, 6}, {0, 0, 0, 1}, {1, 1, 1}, -1, 0}};
    scene.roots = {0, 2};
    GltfChannel move{0, "translation", "LINEAR", {}, {}}, spin{0, "rotation", "LINEAR", {}, {}};
    GltfChannel size{0, "scale", "LINEAR", {}, {}}, slide{1, "translation", "LINEAR", {}, {}};
    // 48 intervals and 49 keys, so that the last one lands exactly on 2 s. Frames at 24 a second
    // mostly fall between those at 60.
    for (int k = 0; k <= 48; ++k) {
        const double t = k / 24.0;
        for (GltfChannel* c : {&move, &spin, &size, &slide})
            c->times.push_back(static_cast<float>(t));
        move.values.insert(move.values.end(), {static_cast<float>(std::sin(kPi * t)), 0, 0});
        const std::array<float, 4> q = test::turn(kPi * t, 0, 0, 1);
        spin.values.insert(spin.values.end(), q.begin(), q.end());
        // The channel says 2 throughout although the node's fixed scale is 1: the importer has to
        // take the scale from the channel, and must not refuse it as animated.
        size.values.insert(size.values.end(), {2, 2, 2});
        slide.values.insert(slide.values.end(), {1, static_cast<float>(0.5 * t * t), 0});
    }
    scene.channels = {move, spin, size, slide};
    return scene;
}

// Half a turn that does not come back, carrying a child and a grandchild
// far from its axis: the move back to the start after the end pulls hardest
// on the spline there.
GltfScene halfTurnWithChildren() {
    // The parent has to swing back half a turn within 1/60 s, and the grandchild sits furthest
    // out. A small error in the angle therefore becomes a large one in millimetres.
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.nodes = {{"Parent", {1}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0},
                   {"Child", {2}, {3, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0},
                   {"Grandchild", {}, {0, 1, 2}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    scene.channels = {
        {0, "rotation", "LINEAR", {0, 1, 2}, turns({0, kPi / 2, kPi}, 0, 1, 0)},
        {1, "translation", "LINEAR", {0, 1, 2}, {3, 0, 0, 3, 0.5f, 0, 3, 0, 0.5f}}};
    return scene;
}

// Checks the importer between its 60 Hz frames as well, where the spline could swing away from the
// path although it meets each frame. The move back to the start is included.
TEST(GltfImport, FollowsAnOpenHalfTurnAtEveryMomentOfItsCycle) {
    const GltfScene scene = halfTurnWithChildren();
    const GltfImportResult result = importScene(scene);
    EXPECT_LE(result.largestDeviation, 0.5);
    // Times anywhere in the cycle, off the 60 Hz grid, the move back included.
    const double cycle = test::animationLength(scene) + 1 / 60.0;
    // The fixed seed makes each run draw the same times, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0, cycle);
    std::vector<double> times;
    for (int i = 0; i < 1000; ++i) times.push_back(anywhere(random));
    EXPECT_LE(largestDistanceAt(scene, result, times), 0.5);
    // The last frame's neighbourhood and the move back, closely.
    times.clear();
    // 401 evenly spaced times from one frame before the animation's end to the end of the cycle,
    // 1/60 s after it.
    for (int i = 0; i <= 400; ++i) times.push_back(cycle - 2 / 60.0 + i * (2 / 60.0) / 400);
    EXPECT_LE(largestDistanceAt(scene, result, times), 0.5);
}

// A scene made in Blender and exported by its own glTF exporter
// (data/blender/make_scene.py), against Blender's own evaluation of every
// vertex at its 24 frames a second, which fall between the 60 Hz frames.
TEST(GltfImport, FollowsBlendersOwnEvaluationOfItsExport) {
    // The data is read from the source tree, so the test does not depend on the folder it is run
    // from.
    const std::string folder = std::string(ZO3_SOURCE_DIR) + "/tests/import/data/blender/";
    const GltfImportResult result = importGltf(folder + "turntable.gltf");
    const std::unique_ptr<Scene> shown = parseSceneFile(buildSceneFile(result.scene), "blender");
    std::ifstream in(folder + "turntable_blender.txt");
    ASSERT_TRUE(in.is_open());
    // One line of the text file: a single vertex of one object at one frame, in the world.
    struct Point {
        int frame;
        double time;
        std::string object;
        std::array<double, 3> p;
    };
    std::vector<Point> points;
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines and lines that begin with '#' are not data.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Point point;
        fields >> point.frame >> point.time >> point.object >> point.p[0] >> point.p[1] >>
            point.p[2];
        // A line with a missing or malformed field stops the test at once, rather than comparing a
        // half-filled point.
        ASSERT_FALSE(fields.fail()) << line;
        // The file is in metres; shownPoint gives millimetres.
        for (double& v : point.p) v *= 1000;
        points.push_back(point);
    }
    // 49 frames, 3 objects and 8 vertices each, 1176 lines. A short file would otherwise pass with
    // less checked.
    ASSERT_EQ(points.size(), 49u * 3 * 8);
    std::map<std::string, const SceneObject*> objects;
    for (const SceneObject& object : shown->objects) objects[object.name] = &object;
    std::vector<HierarchyStep> work;
    // Each of Blender's vertices is the show's vertex nearest to it at frame 0.
    updateHierarchy(shown->hierarchyRoot, kIdentityMatrix, 0, work);
    // One entry for each line of frame 0, holding a vertex index within that line's object. The
    // loop stops at the first line of another frame, so frame 0 must come first in the file.
    std::vector<int> match;
    for (const Point& point : points) {
        if (point.frame != 0) break;
        const SceneObject& object = *objects.at(point.object);
        int best = -1;
        double nearest = 1e300;
        for (std::size_t v = 0; v < object.vertices.size(); ++v) {
            const double d = distance(shownPoint(object, object.vertices[v]), point.p);
            if (d < nearest) {
                nearest = d;
                best = static_cast<int>(v);
            }
        }
        // The nearest vertex must already lie within the tolerance, or the pairing would be
        // meaningless for the later frames.
        EXPECT_LT(nearest, 0.5) << point.object;
        match.push_back(best);
    }
    double worst = 0;
    int frame = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& point = points[i];
        // Lines of one frame follow each other, so the hierarchy is posed only when the frame
        // number changes.
        if (point.frame != frame) {
            frame = point.frame;
            updateHierarchy(shown->hierarchyRoot, kIdentityMatrix,
                            static_cast<float>(point.time * 20), work);
        }
        const SceneObject& object = *objects.at(point.object);
        const std::size_t v = static_cast<std::size_t>(match[i % match.size()]);
        worst = std::max(worst, distance(shownPoint(object, object.vertices[v]), point.p));
    }
    EXPECT_LE(worst, 0.5);
}

struct MotionCase {
    const char* name;
    // A function instead of a finished scene, so the scene is built inside the running test and
    // not while the table is set up.
    std::function<GltfScene()> scene;
    // The index of the camera's node, or -1 when the scene has no camera to compare.
    int cameraNode;
};
// GoogleTest finds this overload by the argument's namespace and prints the case by its name in
// place of its raw bytes.
void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }
class ImportMotionTest : public ::testing::TestWithParam<MotionCase> {};

// The importer's own figure is checked first, then the distance measured independently through the
// written file. The second check gets 0.001 mm more than the first.
TEST_P(ImportMotionTest, FollowsTheGltfWithinTheTolerance) {
    const GltfScene scene = GetParam().scene();
    const GltfImportResult result = importScene(scene);
    // The importer's own bound covers the exact comparison here.
    EXPECT_LE(result.largestDeviation, 0.5);
    EXPECT_LE(largestDistance(scene, result, GetParam().cameraNode), 0.5 + 1e-3);
}

// Fifty times finer than the 0.5 mm above. This shows that the option really steers how closely
// the tracks follow, since a fixed accuracy could satisfy the other test alone.
TEST_P(ImportMotionTest, FollowsATighterTolerance) {
    const GltfScene scene = GetParam().scene();
    GltfImportOptions options;
    options.tolerance = 0.01;
    const GltfImportResult result = importScene(scene, options);
    EXPECT_LE(largestDistance(scene, result, GetParam().cameraNode), 0.01 + 1e-3);
}

// The last argument turns each case's name into the test's name, so names must be unique and made
// of letters, digits and underscores. The numbers 1 and 2 are the camera nodes of their scenes.
INSTANTIATE_TEST_SUITE_P(
    Scenes, ImportMotionTest,
    ::testing::Values(MotionCase{"RotatingParentTranslatingChild", rotatingParentTranslatingChild,
                                 -1},
                      MotionCase{"EmptyWithChildren", emptyWithChildren, -1},
                      MotionCase{"StepChannels", stepChannel, -1},
                      MotionCase{"CubicSplineChannels", cubicChannels, -1},
                      MotionCase{"CameraOnAMovingRig", cameraOnARig, 1},
                      MotionCase{"SampledExportWithSteadyScale", sampledExport, 2}),
    [](const ::testing::TestParamInfo<MotionCase>& testInfo) { return testInfo.param.name; });

// The same scene as in the first motion case, so a difference points to reading the container and
// not to the motion.
TEST(GltfImport, ReadsGlbAsWellAsJson) {
    const GltfScene scene = rotatingParentTranslatingChild();
    ScratchFile file("scene.glb", test::glbBytes(scene));
    const GltfImportResult result = importGltf(file.path());
    EXPECT_LE(largestDistance(scene, result), 0.5 + 1e-3);
}

TEST(GltfImport, NodesBecomeObjectsWithTheirHierarchy) {
    // Takes a scene with one parent and two children and adds a bare root, which covers a node
    // with neither mesh nor children nor motion. It becomes node 3, after the three that are
    // there.
    GltfScene scene = emptyWithChildren();
    scene.nodes.push_back({"Lone"});
    scene.roots.push_back(3);
    const SceneFileSource file = importScene(scene).scene;
    ASSERT_EQ(file.objects.size(), 4u);
    EXPECT_EQ(file.objects[0].name, "Empty");
    EXPECT_EQ(file.objects[0].parentId, kSceneFileTopLevel);
    // The empty stays an object because it carries the animation of its children, but it has
    // nothing to draw.
    EXPECT_TRUE(file.objects[0].faces.empty());
    EXPECT_EQ(file.objects[1].name, "Left");
    EXPECT_EQ(file.objects[1].parentId, file.objects[0].id);
    EXPECT_EQ(file.objects[2].parentId, file.objects[0].id);
    EXPECT_EQ(file.objects[3].name, "Lone");
    EXPECT_EQ(file.objects[3].parentId, kSceneFileTopLevel);
    // Metres become millimetres; the static scale and turn are in the vertices.
    EXPECT_FLOAT_EQ(file.objects[1].vertices[0].x, -1000);
    // The quad's first corner is (-1, -1, 0). Scaled by 2 and in millimetres, its x becomes -2000.
    EXPECT_FLOAT_EQ(file.objects[2].vertices[0].x, -2000);
    // The quarter turn about x carries the corner's y of -1 into z, and the scale makes it -2 m.
    // The small margin is for the cosine, which is not exactly zero in floats.
    EXPECT_NEAR(file.objects[2].vertices[0].z, -2000, 1e-3);
    // The child does not move relative to its parent, so a single key with its fixed offset is
    // enough, even though the parent is animated.
    EXPECT_EQ(file.objects[2].positionKeys.size(), 1u);
    EXPECT_FLOAT_EQ(file.objects[2].positionKeys[0].x, -1000);
}

TEST(GltfImport, AMirroringScaleKeepsTheFrontSidesFacingTheSameWay) {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    // A negative scale on one axis turns the order of the corners round when it is baked into the
    // vertices. Unless the corners are swapped back, the front of this quad would face away. The
    // plain quad next to it guards against swapping where no mirroring took place.
    scene.nodes = {{"Mirror", {}, {0, 0, 0}, {0, 0, 0, 1}, {-1, 1, 1}, 0},
                   {"Plain", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0, 1};
    const SceneFileSource file = importScene(scene).scene;
    for (const SceneFileObject& object : file.objects) {
        for (const SceneFileFace& f : object.faces) {
            const SceneFileVertex& a = object.vertices[static_cast<std::size_t>(f.a)];
            const SceneFileVertex& b = object.vertices[static_cast<std::size_t>(f.b)];
            const SceneFileVertex& c = object.vertices[static_cast<std::size_t>(f.c)];
            // Counter-clockwise seen from +z, as the glTF draws both.
            EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0) << object.name;
        }
    }
}

TEST(GltfImport, TriangulatesFansAndStripsAndSkipsPointsAndLines) {
    GltfScene scene;
    // The four corners in order round the square. The index lists name them in the order that a
    // fan or a strip needs.
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Modes 6 and 5 are the fan and the strip, 0 and 3 are points and a line strip. All four sit
    // in one mesh, so the warnings must count skipped primitives too when they give a number.
    scene.meshes = {{{square, {0, 1, 2, 3}, -1, 6},
                     {square, {0, 1, 3, 2}, -1, 5},
                     {square, {0, 1}, -1, 0},
                     {square, {0, 1, 2}, -1, 3}}};
    scene.nodes = {{"Quads", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    const GltfImportResult result = importScene(scene);
    const SceneFileObject& object = result.scene.objects[0];
    // Two triangles from the fan and two from the strip; the points and lines add none.
    ASSERT_EQ(object.faces.size(), 4u);
    // Gives one corner of a face in metres without z, which is 0 throughout, so it compares
    // directly with the table.
    auto corner = [&](int face, int which) {
        const SceneFileFace& f = object.faces[static_cast<std::size_t>(face)];
        const SceneFileVertex& v = object.vertices[static_cast<std::size_t>(which == 0   ? f.a
                                                                            : which == 1 ? f.b
                                                                                         : f.c)];
        return std::array<float, 2>{v.x / 1000, v.y / 1000};
    };
    using P = std::array<float, 2>;
    // Fan 0 1 2 3: (0 1 2) (0 2 3); strip 0 1 3 2: (0 1 3) (3 1 2), both kept counter-clockwise.
    const std::vector<std::array<P, 3>> expected = {{P{0, 0}, P{1, 0}, P{1, 1}},
                                                    {P{0, 0}, P{1, 1}, P{0, 1}},
                                                    {P{0, 0}, P{1, 0}, P{0, 1}},
                                                    {P{0, 1}, P{1, 0}, P{1, 1}}};
    for (int f = 0; f < 4; ++f) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(corner(f, c),
                      expected[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)])
                << f << " " << c;
    }
    // importScene hides the scratch file's path, so it is taken from the first warning, up to the
    // first ": ". Without warnings it stays empty and the comparison below fails with the full
    // list shown.
    const std::string file =
        result.warnings.empty() ? "" : result.warnings[0].substr(0, result.warnings[0].find(": "));
    // Compares the whole list, so an extra warning, a missing one or a different order fails as
    // well.
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{
                  file + ": mesh 0 primitive 2: points skipped",
                  file + ": mesh 0 primitive 3: line strips skipped",
                  // The fan and the strip are one square twice.
                  file + ": faces of \"Quads\" overlap each other in one plane over 1.0 m2: the "
                         "show cannot order them and they flicker",
                  file + ": no camera; camera 0 looks at the scene from the front"}));
}

// A flat-shaded export gives every face its own copies of its corners;
// within one material they are one vertex again, so that neighbouring faces
// can share their light. Faces of different materials keep their own.
TEST(GltfImport, FacesOfOneMaterialShareTheirCornersAgain) {
    // A roof of two faces meeting at a ridge, each with its own corners.
    const std::vector<float> left = {0, 0, 0, 1, 1, 0, 1, 1, 1};
    // The second face repeats two corners of the first, (1, 1, 0) and (1, 1, 1), which are the
    // ridge.
    const std::vector<float> right = {1, 1, 0, 2, 0, 0, 1, 1, 1};
    std::vector<float> both = left;
    both.insert(both.end(), right.begin(), right.end());
    // The same two faces are given once as a single primitive and once as two with different
    // materials, with the number of vertices expected each time.
    struct Case {
        std::vector<GltfPrimitive> primitives;
        std::size_t vertices;
    };
    // Six corners with two shared leave 4 vertices within one material; across two materials all 6
    // remain. The empty index lists mean that the positions are used in order.
    const Case cases[] = {
        {{{both, {}, 0}}, 4},
        {{{left, {}, 0}, {right, {}, 1}}, 6},
    };
    for (const Case& c : cases) {
        GltfScene scene;
        scene.materials = {{"Tiles"}, {"Lead"}};
        scene.meshes = {c.primitives};
        scene.nodes = {{"Roof", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
        scene.roots = {0};
        const GltfImportResult result = importScene(scene);
        const SceneFileObject& object = result.scene.objects[0];
        ASSERT_EQ(object.faces.size(), 2u);
        EXPECT_EQ(object.vertices.size(), c.vertices) << c.primitives.size() << " primitives";
    }
}

TEST(GltfImport, MaterialsFitTheirFieldsAndLightsAreMarked) {
    GltfScene scene;
    // Names are cut to 11 characters. "A long SVETLO name" would lose its light mark in the cut,
    // so "A long" gets LIGHT behind it, 6 + 5 = 11. "Glow" has no mark but emits, so it gets one
    // too. The last two become equal when cut, and the second ends in ~2.
    scene.materials = {{"Plain"},
                       {"Glow", {1, 0.5f, 0}},
                       {"LampLIGHT"},
                       {"A long SVETLO name"},
                       {"Material.long.one"},
                       {"Material.long.two"}};
    scene.meshes = {{test::quad(0), test::quad(1)}};
    scene.nodes = {{"Board", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    const GltfImportResult result = importScene(scene);
    EXPECT_EQ(result.scene.materials,
              (std::vector<std::string>{"Plain", "GlowLIGHT", "LampLIGHT", "A longLIGHT",
                                        "Material.lo", "Material.~2"}));
    // Only changed names are listed: "Plain" and "LampLIGHT" fit as they are.
    EXPECT_EQ(result.renames,
              (std::vector<std::string>{"Glow -> GlowLIGHT", "A long SVETLO name -> A longLIGHT",
                                        "Material.long.one -> Material.lo",
                                        "Material.long.two -> Material.~2"}));
    const SceneFileObject& object = result.scene.objects[0];
    ASSERT_EQ(object.faces.size(), 4u);
    // Each quad gives two faces, and they must keep the material of the primitive they came from.
    EXPECT_EQ(object.faces[0].materialIndex, 0);
    EXPECT_EQ(object.faces[1].materialIndex, 0);
    EXPECT_EQ(object.faces[2].materialIndex, 1);
    EXPECT_EQ(object.faces[3].materialIndex, 1);
}

TEST(GltfImport, NamesAreCutAndKeptUnique) {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    // Two equal names, both too long for the field. Cutting alone would leave two objects with one
    // name, so the second gives up its last two characters for ~2.
    scene.nodes = {{"A rather long name"}, {"A rather long name"}, {"Short"}};
    // One node needs a mesh so that the scene has something to draw; the two with the long names
    // stay empty and still become objects.
    scene.nodes[2].mesh = 0;
    scene.roots = {0, 1, 2};
    const GltfImportResult result = importScene(scene);
    ASSERT_EQ(result.scene.objects.size(), 3u);
    EXPECT_EQ(result.scene.objects[0].name, "A rather lo");
    EXPECT_EQ(result.scene.objects[1].name, "A rather ~2");
    EXPECT_EQ(result.renames, (std::vector<std::string>{"A rather long name -> A rather lo",
                                                        "A rather long name -> A rather ~2"}));
}

TEST(GltfImport, CameraIsChosenByNameAndItsFieldOfViewNoted) {
    GltfScene scene = cameraOnARig();
    // A second camera, away from the moving rig, with another field of view: 0.8 radians is 45.8
    // degrees. Both differences from the first camera must show in the warnings.
    scene.cameraFovs.push_back(0.8);
    scene.nodes.push_back({"Wide", {}, {0, 0, 10}, {0, 0, 0, 1}, {1, 1, 1}, -1, 1});
    scene.roots.push_back(3);
    GltfImportOptions options;
    options.camera = "Wide";
    const GltfImportResult result = importScene(scene, options);
    // Choosing a camera does not drop the other one; it only puts the chosen one first.
    ASSERT_EQ(result.scene.cameras.size(), 2u);
    EXPECT_EQ(result.scene.cameras[0].name, "Wide");
    // The eye is 10 m out on z, and the target lies 1 m ahead along -z, hence 9000 mm.
    EXPECT_FLOAT_EQ(result.scene.cameras[0].eyeKeys[0].z, 10000);
    EXPECT_FLOAT_EQ(result.scene.cameras[0].targetKeys[0].z, 9000);
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_NE(
        result.warnings[0].find(": camera \"Wide\" has a vertical field of view of 45.8 degrees; "
                                "the show draws with 75"),
        std::string::npos)
        << result.warnings[0];
    // Nothing moves it: the state is one still view.
    EXPECT_NE(result.warnings[1].find(": camera \"Wide\" is not animated, nor is anything it hangs from: "
                                      "the show holds one still view of the scene"),
              std::string::npos)
        << result.warnings[1];
    // The default is the first camera node, whose field of view is the show's.
    EXPECT_EQ(importScene(scene).scene.cameras[0].name, "Camera");
    // This camera moves and has the show's angle, so neither of the two warnings above applies.
    EXPECT_TRUE(importScene(scene).warnings.empty());
}

TEST(GltfImport, KeyTimesFollowTheTimeScales) {
    const GltfScene scene = cameraOnARig();
    GltfImportOptions options;
    // Two different scales, both unlike the 20 and 10 used elsewhere, so mixing up objects and
    // cameras would be noticed. The last keys come to (2 + 1/60) * 30 = 60.5 and (2 + 1/60) * 5 =
    // 10.083.
    options.timeScale = 30;
    options.cameraTimeScale = 5;
    const GltfImportResult result = importScene(scene, options);
    // Two seconds that do not end where they start: the last key closes the
    // cycle one 60 Hz frame after the end.
    EXPECT_FLOAT_EQ(result.scene.objects[0].positionKeys.back().time,
                    static_cast<float>((2 + 1 / 60.0) * 30));
    EXPECT_FLOAT_EQ(result.scene.cameras[0].eyeKeys.back().time,
                    static_cast<float>((2 + 1 / 60.0) * 5));
}

TEST(GltfImport, AStaticSceneHasOneKeyPerTrack) {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    // An offset but no channel: the track still needs its one key, because the node's position is
    // stored there.
    scene.nodes = {{"Still", {}, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    const GltfImportResult result = importScene(scene);
    EXPECT_EQ(result.scene.objects[0].positionKeys.size(), 1u);
    EXPECT_EQ(result.scene.objects[0].rotationKeys.size(), 1u);
    // An animation of length zero counts as one frame, and a single key holds it without error.
    EXPECT_EQ(result.frames, 1);
    EXPECT_EQ(result.largestDeviation, 0);
}

TEST(GltfImport, LongSmoothMotionNeedsFarFewerKeysThanFrames) {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.nodes = {{"Orbit", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    GltfChannel orbit{0, "translation", "LINEAR", {}, {}};
    // 481 keys for 20 seconds at 24 a second, more than the spline should need for a smooth
    // circle.
    for (int k = 0; k <= 24 * 20; ++k) {
        const double t = k / 24.0;
        orbit.times.push_back(static_cast<float>(t));
        orbit.values.insert(orbit.values.end(),
                            {static_cast<float>(std::cos(t)), 0, static_cast<float>(std::sin(t))});
    }
    scene.channels = {orbit};
    const GltfImportResult result = importScene(scene);
    // 20 * 60 frames and the one at the end. The circle does not close after 20 s, but the key for
    // the move back is not counted here.
    EXPECT_EQ(result.frames, 1201);
    // Few keys alone prove little, so the distance is checked as well: thinning out must not cost
    // accuracy.
    EXPECT_LT(result.scene.objects[0].positionKeys.size(), 500u);
    EXPECT_LE(largestDistance(scene, result), 0.5 + 1e-3);
}

TEST(GltfImport, MeshOverTheLimitIsSplitIntoObjectsThatDrawTheSameTriangles) {
    GltfScene scene;
    GltfPrimitive strip;
    const int triangles = 23334;  // 70,002 vertices, none shared
    for (int t = 0; t < triangles; ++t) {
        // Places the triangles on a grid of 200 to a row, 2 m apart, while each is only 1 m wide.
        // No two corners meet, so none are merged and the count of 70,002 holds.
        const float x = static_cast<float>(2 * (t % 200)), y = static_cast<float>(2 * (t / 200));
        strip.positions.insert(strip.positions.end(), {x, y, 0, x + 1, y, 0, x, y + 1, 0});
    }
    scene.meshes = {{strip}};
    scene.nodes = {{"Root", {1}}, {"Big", {}, {0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    const GltfImportResult result = importScene(scene);
    // The root and the two parts of the mesh; the node's second part is an object of its own
    // beside the first.
    ASSERT_EQ(result.scene.objects.size(), 3u);
    const SceneFileObject& first = result.scene.objects[1];
    const SceneFileObject& second = result.scene.objects[2];
    EXPECT_EQ(first.name, "Big");
    EXPECT_EQ(second.name, "Big~2");
    EXPECT_EQ(first.parentId, result.scene.objects[0].id);
    EXPECT_EQ(second.parentId, result.scene.objects[0].id);
    // 65535 is the largest number a 16-bit index can hold, and the warning below names it as the
    // limit.
    EXPECT_LE(first.vertices.size(), 65535u);
    // Together the parts hold each vertex once, so the cut neither loses nor doubles one.
    EXPECT_EQ(first.vertices.size() + second.vertices.size(), 70002u);
    const std::string& warning = result.warnings.back();
    // Cuts off the path in front of the text. The face counts come from the result, so the test
    // does not fix where the mesh is divided.
    EXPECT_EQ(warning.substr(warning.find(": ") + 2),
              "node \"Big\": its mesh is split into 2 objects of at most "
              "65535 vertices and faces each: Big (" + std::to_string(first.faces.size()) +
              " faces), Big~2 (" + std::to_string(second.faces.size()) + " faces)");
    // Counts on from the first part into the second, which requires the parts to follow the order
    // of the original triangles.
    std::size_t face = 0;
    for (const SceneFileObject* part : {&first, &second}) {
        for (const SceneFileFace& f : part->faces) {
            const int corners[3] = {f.a, f.b, f.c};
            for (std::size_t c = 0; c < 3; ++c) {
                const SceneFileVertex& v = part->vertices[static_cast<std::size_t>(corners[c])];
                const float* wanted = &strip.positions[(3 * face + c) * 3];
                // Exact comparison is possible because the coordinates are whole metres of at most
                // 399, and a float holds their thousandfold exactly.
                ASSERT_EQ(v.x, wanted[0] * 1000) << face;
                ASSERT_EQ(v.y, wanted[1] * 1000) << face;
            }
            ++face;
        }
    }
    EXPECT_EQ(face, static_cast<std::size_t>(triangles));
    // Both parts hang where the node does.
    const std::unique_ptr<Scene> shown = parseSceneFile(buildSceneFile(result.scene), "split");
    std::vector<HierarchyStep> work;
    updateHierarchy(shown->hierarchyRoot, kIdentityMatrix, 0, work);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(shown->objects[1].worldMatrix[i], shown->objects[2].worldMatrix[i]);
    // Element 14 is the translation along z, which the matrix keeps in metres: the node's 1 m.
    EXPECT_FLOAT_EQ(shown->objects[2].worldMatrix[14], 1);
}

TEST(GltfImport, LoadsInTheShowAsASceneSet) {
    // Called before and after the test, so that it neither finds scenes loaded earlier nor leaves
    // its own behind.
    resetSceneRun();
    SceneSetSource source;
    source.name = "imported";
    source.scene = importScene(rotatingParentTranslatingChild()).scene;
    LongestSidePolicy policy(2000.0f);
    // The callback stands for the light calculation and returns the same grey everywhere; this
    // test is about loading, not about light.
    const SceneSetOutput output =
        writeSceneSet(source, policy, [](int, int, const Vec3&, const Vec3&) {
            return LightLevel{0.5f, 0.5f, 0.5f};
        });
    ScratchFile file("imported.dat", buildArchive(output.blobs));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    // The loader hands out a reference, so the set is looked at before the reset at the end and
    // not after it.
    const LoadedSceneSet& set = loadSceneSet(archive, 0, 1, 1024.0f, "imported");
    ASSERT_NE(set.scene, nullptr);
    // The parent and the child, each with its own quad.
    EXPECT_EQ(set.scene->objectCount, 2);
    resetSceneRun();
}

// ---- faults ----

struct FaultCase {
    const char* name;
    // Bytes and not text, so that a case can also be a damaged GLB or no glTF at all. They are
    // made when the test runs.
    std::function<std::vector<unsigned char>()> bytes;
    std::string message;  // after "PATH: "
    // Only the case of the unknown camera sets this.
    std::string camera = "";
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
class ImportFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The shortest way from a scene to the bytes of its JSON, for cases whose fault can be described
// as a scene.
std::vector<unsigned char> json(const GltfScene& scene) {
    return test::bytesOf(test::gltfJson(scene));
}

// The good file that the fault cases start from. Accessor 0 holds 4 positions in 48 bytes and
// accessor 1 holds 6 indices in 12. The expected messages quote these numbers, so changing the
// quad changes them too.
GltfScene oneQuad() {
    GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.nodes = {{"Quad", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    return scene;
}

// Changes the first occurrence only. If the text is not found, the test fails here, since an
// unchanged file would import well and hide that the edit no longer fits the JSON.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// An import that succeeds is a failure, and the whole message is compared, the path included. An
// exception of another type is not caught here, so GoogleTest reports it as a failure.
TEST_P(ImportFaultTest, IsRefusedWithOneLine) {
    const FaultCase& c = GetParam();
    ScratchFile file("fault.gltf", c.bytes());
    GltfImportOptions options;
    options.camera = c.camera;
    try {
        importGltf(file.path(), options);
        ADD_FAILURE() << "imported";
    } catch (const DataError& e) {
        EXPECT_EQ(e.what(), file.path() + ": " + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImportFaultTest,
    ::testing::Values(
        FaultCase{"NotGltf", [] { return test::bytesOf("solid cube\nfacet normal 0 0 1\n"); },
                  "not a glTF file (neither JSON nor GLB)"},
        FaultCase{"TruncatedGlb",
                  [] {
                      std::vector<unsigned char> glb = test::glbBytes(oneQuad());
                      // The header keeps the old length of 600 bytes: 12 for itself, 8 and 512 for
                      // the JSON chunk, 8 and 60 for the binary one. The 600 and 590 in the
                      // message therefore change whenever gltfJson writes a different length of
                      // text.
                      glb.resize(glb.size() - 10);
                      return glb;
                  },
                  "the GLB file is cut short: its header gives 600 bytes, the file has 590"},
        FaultCase{"GlbHeaderCut", [] { return test::bytesOf("glTF\2\0"); },
                  "the GLB file is cut short within its 12-byte header"},
        FaultCase{"GlbVersion1",
                  [] {
                      std::vector<unsigned char> glb = test::glbBytes(oneQuad());
                      // Byte 4 is the lowest byte of the version, right after the four letters, so
                      // this turns 2 into 1.
                      glb[4] = 1;
                      return glb;
                  },
                  "GLB version 1 is not supported (only 2 is)"},
        FaultCase{"MissingBufferFile",
                  [] {
                      std::string text = test::gltfJson(oneQuad());
                      // 7 is the length of the searched text itself, so this is the first
                      // character of the uri; the replacement runs to its closing quote.
                      const std::size_t from = text.find("\"uri\":\"") + 7;
                      text.replace(from, text.find('"', from) - from, "no-such-file.bin");
                      return test::bytesOf(text);
                  },
                  "the file \"no-such-file.bin\" that it refers to cannot be read"},
        // Read as a buffer, a device would never end.
        FaultCase{"BufferIsADevice",
                  [] {
                      std::string text = test::gltfJson(oneQuad());
                      const std::size_t from = text.find("\"uri\":\"") + 7;
                      std::string up;
                      // Enough steps up to leave any usual scratch folder; above the root, further
                      // steps stay at the root. The message names only the last part of the path.
                      for (int i = 0; i < 40; ++i) up += "../";
                      text.replace(from, text.find('"', from) - from, up + "dev/zero");
                      return test::bytesOf(text);
                  },
                  "the file \"zero\" that it refers to cannot be read"},
        FaultCase{
            "AccessorOutsideItsBuffer",
            [] {
                // Five positions need 60 bytes, but the view has 48. The first match is accessor
                // 0, as positions are written before indices.
                return test::bytesOf(
                    replaced(test::gltfJson(oneQuad()), "\"count\":4", "\"count\":5"));
            },
            "accessor 0 reaches outside its buffer view (5 elements "
            "from byte 0 of 48)"},
        FaultCase{"BufferViewOutsideItsBuffer",
                  [] {
                      // Moves the first view so that it would end at 16 + 48 = 64, beyond the
                      // buffer's 60 bytes.
                      return test::bytesOf(replaced(test::gltfJson(oneQuad()), "\"byteOffset\":0",
                                                    "\"byteOffset\":16"));
                  },
                  "accessor 0: buffer view 0 lies outside its buffer "
                  "of 60 bytes"},
        FaultCase{"IndexOutsideTheVertices",
                  [] {
                      GltfScene scene = oneQuad();
                      // The quad has vertices 0 to 3.
                      scene.meshes[0][0].indices[4] = 7;
                      return json(scene);
                  },
                  "mesh 0 primitive 0: index 7 is outside the 4 vertices"},
        FaultCase{"NodeCycle",
                  [] {
                      GltfScene scene;
                      // Node 1 contains node 2, which contains node 1 again. Node 1 also has two
                      // parents this way, but the cycle is what must be reported.
                      scene.nodes = {{"Top", {1}}, {"A", {2}}, {"B", {1}}};
                      scene.roots = {0};
                      return json(scene);
                  },
                  "the node tree has a cycle: node \"A\" is its own ancestor"},
        FaultCase{"TwoParents",
                  [] {
                      GltfScene scene;
                      scene.nodes = {{"A", {2}}, {"B", {2}}, {"C"}};
                      scene.roots = {0, 1};
                      return json(scene);
                  },
                  "node \"C\" has more than one parent"},
        FaultCase{"NoScene",
                  [] {
                      // Written by hand because gltfJson always gives the file a scene.
                      return test::bytesOf(
                          "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"A\"}]}");
                  },
                  "the file has no scene"},
        FaultCase{"Version1",
                  [] {
                      // By hand as well, since gltfJson writes version 2.0 every time.
                      return test::bytesOf(
                          "{\"asset\":{\"version\":\"1.0\"},\"scenes\":[{\"nodes\":[]}]}");
                  },
                  "glTF version \"1.0\" is not supported (only 2.x is)"},
        FaultCase{"AnimatedScale",
                  [] {
                      GltfScene scene = oneQuad();
                      // The scale really changes here, from 1 to 2, unlike the steady scale
                      // channel in sampledExport, which is accepted.
                      scene.channels = {{0, "scale", "LINEAR", {0, 1}, {1, 1, 1, 2, 2, 2}}};
                      return json(scene);
                  },
                  "node \"Quad\": its scale is animated, and scene files have no scale track"},
        FaultCase{
            "TurnUnderUnevenScale",
            [] {
                GltfScene scene = oneQuad();
                // The quad is moved behind a new parent and becomes node 1; the root index 0 now
                // means the parent. The old node is copied into the list before the assignment
                // replaces the vector.
                scene.nodes = {{"Squash", {1}, {0, 0, 0}, {0, 0, 0, 1}, {1, 2, 1}}, scene.nodes[0]};
                scene.channels = {{1, "rotation", "LINEAR", {0, 1}, turns({0, 1}, 0, 0, 1)}};
                return json(scene);
            },
            "node \"Quad\": its rotation is animated under a non-uniform scale of a parent, which "
            "scene files cannot hold"},
        FaultCase{
            "KeyTimesBackwards",
            [] {
                GltfScene scene = oneQuad();
                scene.channels = {{0, "translation", "LINEAR", {1, 0.5f}, {0, 0, 0, 1, 1, 1}}};
                return json(scene);
            },
            "animation 0 sampler 0: key times must be finite, not negative and increasing"},
        FaultCase{
            "KeysWithoutValues",
            [] {
                GltfScene scene = oneQuad();
                // Six floats make two translations, one fewer than the three key times.
                scene.channels = {{0, "translation", "LINEAR", {0, 1, 2}, {0, 0, 0, 1, 1, 1}}};
                return json(scene);
            },
            "animation 0 sampler 0 has 3 key times but 2 output values"},
        FaultCase{"UnknownCamera", [] { return json(cameraOnARig()); },
                  "no camera named \"Nowhere\"", "Nowhere"}),
    [](const ::testing::TestParamInfo<FaultCase>& testInfo) { return testInfo.param.name; });

// Faults in the file's structure, each made by changing one thing in a
// good file.
struct EditCase {
    const char* name;
    // The good scene whose JSON is then changed: a still quad or, for faults in an animation, a
    // moving one.
    std::function<GltfScene()> scene;
    std::string from, to;  // the change to the JSON text
    std::string message;   // after "PATH: "
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
class ImportEditedFaultTest : public ::testing::TestWithParam<EditCase> {};

// A quad with an emitting material. withValue searches for this material's exact JSON, so its name
// and colour have to stay in step with the text there.
GltfScene litQuad() {
    GltfScene scene = oneQuad();
    scene.materials = {{"LIGHT0", {1, 1, 1}}};
    scene.meshes[0][0].material = 0;
    return scene;
}

// One channel of two keys over one second. Accessors 2 and 3 hold its times and values, after the
// two of the quad.
GltfScene movingQuad() {
    GltfScene scene = oneQuad();
    scene.channels = {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}}};
    return scene;
}

// Makes the edit on the JSON text, which allows faults that GltfScene has no way to express, such
// as a sparse accessor or a missing sampler.
TEST_P(ImportEditedFaultTest, IsRefusedWithOneLine) {
    const EditCase& c = GetParam();
    ScratchFile file("edited.gltf",
                     test::bytesOf(replaced(test::gltfJson(c.scene()), c.from, c.to)));
    try {
        importGltf(file.path());
        ADD_FAILURE() << "imported";
    } catch (const DataError& e) {
        EXPECT_EQ(e.what(), file.path() + ": " + c.message);
    }
}

// An edit hits the first match in the text: "nodes":[0] is the scene's list of roots, because
// gltfJson writes the scenes before the nodes. Where the type of the indices changes, the count
// drops from 6 to 3 so that the data still fills its 12 bytes (3 * 2 * 2 or 3 * 4) and the type is
// the only fault.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportEditedFaultTest,
    ::testing::Values(
        EditCase{"AccessorMissing", oneQuad, "\"POSITION\":0", "\"POSITION\":9",
                 "mesh 0 primitive 0 positions: accessor 9 does not exist"},
        EditCase{
            "PositionsOfTwoComponents", oneQuad, "\"type\":\"VEC3\"", "\"type\":\"VEC2\"",
            "mesh 0 primitive 0 positions: accessor 0 has 2 components per element, 3 are needed"},
        EditCase{"IndicesNotScalar", oneQuad, "\"count\":6,\"type\":\"SCALAR\"",
                 "\"count\":3,\"type\":\"VEC2\"",
                 "mesh 0 primitive 0 indices: accessor 1 does not hold scalar indices"},
        EditCase{"IndicesOfFloats", oneQuad, "\"componentType\":5123,\"count\":6",
                 "\"componentType\":5126,\"count\":3",
                 "mesh 0 primitive 0 indices: accessor 1 does not hold unsigned integer indices"},
        EditCase{"SparseAccessor", oneQuad, "\"type\":\"VEC3\"}",
                 "\"type\":\"VEC3\",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":1,"
                 "\"componentType\":5123},"
                 "\"values\":{\"bufferView\":0}}}",
                 "mesh 0 primitive 0 positions: accessor 0 is sparse, which is not supported"},
        EditCase{
            "HugeAccessorWithoutView", oneQuad,
            "{\"bufferView\":0,\"componentType\":5126,\"count\":4",
            "{\"componentType\":5126,\"count\":4000000000",
            "accessor 0 has no buffer view and 4000000000 elements"},
        EditCase{
            "BufferViewMissing", oneQuad, "{\"bufferView\":0,", "{\"bufferView\":7,",
            "accessor 0 names buffer view 7, which does not exist"},
        EditCase{"ByteStrideShorterThanAnElement", oneQuad, "\"byteLength\":48}",
                 "\"byteLength\":48,\"byteStride\":8}",
                 "accessor 0: buffer view 0 has a byteStride of 8, "
                 "which is not from 4 to 252, a multiple of 4 and at least the element's 12 bytes"},
        EditCase{"ByteStrideNotAMultipleOfTheComponent", oneQuad, "\"byteLength\":48}",
                 "\"byteLength\":48,\"byteStride\":14}",
                 "not a valid glTF file: Invalid `byteStride' value. `byteStride' must be the "
                 "multiple of 4 : 14"},
        EditCase{"ByteStrideOnIndices", oneQuad, "\"byteLength\":12}",
                 "\"byteLength\":12,\"byteStride\":4}",
                 "accessor 1: buffer view 1 has a byteStride, which a "
                 "view of indices may not have"},
        // count x 12 + 24 passes 2^64 and wraps round to 8.
        EditCase{"ElementsPastTheEndOfMemory", oneQuad,
                 "{\"bufferView\":0,\"componentType\":5126,\"count\":4",
                 "{\"bufferView\":0,\"byteOffset\":24,\"componentType\":5126,"
                 "\"count\":1537228672809129300",
                 "accessor 0 reaches outside its buffer view "
                 "(1537228672809129300 elements from byte 24 of 48)"},
        EditCase{"SceneListsAMissingNode", oneQuad, "\"nodes\":[0]", "\"nodes\":[5]",
                 "the scene lists node 5, which does not exist"},
        EditCase{"RootListedTwice", oneQuad, "\"nodes\":[0]", "\"nodes\":[0,0]",
                 "node \"Quad\" appears twice in the node tree"},
        EditCase{"ChildMissing", oneQuad, "\"mesh\":0", "\"mesh\":0,\"children\":[4]",
                 "node \"Quad\" has child 4, which does not exist"},
        EditCase{"MeshMissing", oneQuad, "\"mesh\":0", "\"mesh\":3",
                 "node \"Quad\" names mesh 3, which does not exist"},
        EditCase{"MaterialMissing", oneQuad, "\"mode\":4", "\"material\":2,\"mode\":4",
                 "mesh 0 primitive 0: material 2 does not exist"},
        EditCase{"UnknownMode", oneQuad, "\"mode\":4", "\"mode\":9",
                 "mesh 0 primitive 0: unknown mode 9"},
        EditCase{"CameraMissing", oneQuad, "\"mesh\":0", "\"mesh\":0,\"camera\":1",
                 "node \"Quad\" names camera 1, which does not exist"},
        EditCase{"SamplerMissing", movingQuad, "\"sampler\":0", "\"sampler\":4",
                 "animation 0: a channel names sampler 4, which does not exist"},
        EditCase{"MatrixNodeAnimated", movingQuad, "\"name\":\"Quad\"",
                 "\"name\":\"Quad\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]",
                 "node \"Quad\" has a matrix and is animated"},
        EditCase{"UnknownInterpolation", movingQuad, "\"LINEAR\"", "\"SMOOTH\"",
                 "animation 0 sampler 0: unknown interpolation \"SMOOTH\""},
        EditCase{"SamplerForTwoKinds", movingQuad, "\"path\":\"translation\"}}",
                 "\"path\":\"translation\"}},{\"sampler\":0,\"target\":{\"node\":0,\"path\":"
                 "\"rotation\"}}",
                 "animation 0: sampler 0 drives both rotations and vectors"}),
    [](const ::testing::TestParamInfo<EditCase>& testInfo) { return testInfo.param.name; });

// The numbers checked once before the import: one bad value of a field of
// a material, camera or light each, and the refusal that names it.
struct ValueCase {
    const char* object;  // "material", "camera" or "light"
    // Besides naming the JSON member, it decides in withValue where the member is nested.
    std::string field;
    std::string value;   // as JSON
    std::string message; // after "PATH: "
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.object << " " << c.field; }
class ImportValueFaultTest : public ::testing::TestWithParam<ValueCase> {};

// litQuad with its material, a camera or a light given the case's field.
std::string withValue(const ValueCase& c) {
    // Starts from a file that imports well, so the one value under test is the only thing wrong
    // with it.
    const std::string text = test::gltfJson(litQuad());
    const std::string member = "\"" + c.field + "\":" + c.value;
    if (std::string(c.object) == "material") {
        std::string field = member;
        if (c.field == "emissiveStrength") {
            // This field belongs to a material extension and is nested under its name;
            // emissiveFactor stays directly in the material, and the other factors go into
            // pbrMetallicRoughness.
            field = "\"extensions\":{\"KHR_materials_emissive_strength\":{" + member + "}}";
        } else if (c.field.find("Factor") != std::string::npos && c.field != "emissiveFactor") {
            field = "\"pbrMetallicRoughness\":{" + member + "}";
        }
        // Replaces the whole material, not just adds to it, so that emissiveFactor does not stand
        // in the object twice.
        return replaced(text, "{\"name\":\"LIGHT0\",\"emissiveFactor\":[1,1,1]}",
                        "{\"name\":\"LIGHT0\"," + field + "}");
    }
    if (std::string(c.object) == "camera") {
        // litQuad has no cameras, so a new section is put in front. No node uses the camera, and
        // the refusal is still expected: values are checked whether or not the scene reaches them.
        return replaced(text, "\"asset\"",
                        "\"cameras\":[{\"name\":\"Eye\",\"type\":\"perspective\","
                        "\"perspective\":{" + member + ",\"znear\":0.1}}],\"asset\"");
    }
    // Cone angles exist only for spot lights and are nested in "spot"; intensity, colour and range
    // are tried on a point light.
    const bool spot = c.field.find("ConeAngle") != std::string::npos;
    return replaced(text, "\"asset\"",
                    "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"name\":\"Lamp\","
                    "\"type\":\"" + std::string(spot ? "spot" : "point") + "\"," +
                        (spot ? "\"spot\":{" + member + "}" : member) + "}]}},\"asset\"");
}

// The message must name the field and the material, camera or light that owns it, so that the
// author of the scene can find the value.
TEST_P(ImportValueFaultTest, IsRefusedNamingTheFieldAndItsOwner) {
    const ValueCase& c = GetParam();
    ScratchFile file("value.gltf", test::bytesOf(withValue(c)));
    try {
        importGltf(file.path());
        ADD_FAILURE() << "imported";
    } catch (const DataError& e) {
        EXPECT_EQ(e.what(), file.path() + ": " + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImportValueFaultTest,
    ::testing::Values(
        ValueCase{"material", "emissiveStrength", "1e39",
                  "material \"LIGHT0\": emissiveStrength 1e+39 is not a number from 0 to 1000000"},
        ValueCase{"material", "emissiveStrength", "-2",
                  "material \"LIGHT0\": emissiveStrength -2 is not a number from 0 to 1000000"},
        ValueCase{"material", "emissiveStrength", "\"bright\"",
                  "material \"LIGHT0\": emissiveStrength is not a number"},
        ValueCase{"material", "emissiveFactor", "[3,-1,0]",
                  "material \"LIGHT0\": emissiveFactor must hold three numbers from 0 to 1000000"},
        ValueCase{"material", "baseColorFactor", "[1,1,1,7]",
                  "material \"LIGHT0\": baseColorFactor must hold four numbers from 0 to 1"},
        ValueCase{"material", "metallicFactor", "2",
                  "material \"LIGHT0\": metallicFactor 2 is not a number from 0 to 1"},
        ValueCase{"material", "roughnessFactor", "-0.5",
                  "material \"LIGHT0\": roughnessFactor -0.5 is not a number from 0 to 1"},
        ValueCase{"camera", "yfov", "4",
                  "camera \"Eye\": yfov 4 is not an angle above 0 and below pi"},
        ValueCase{"light", "intensity", "1e39",
                  "light \"Lamp\": intensity 1e+39 is not a number from 0 to 1e+09"},
        ValueCase{"light", "intensity", "-1",
                  "light \"Lamp\": intensity -1 is not a number from 0 to 1e+09"},
        ValueCase{"light", "color", "[1,2,0]",
                  "light \"Lamp\": color must hold three numbers from 0 to 1"},
        ValueCase{"light", "range", "-3", "light \"Lamp\": range -3 is not a number from 0 up"},
        ValueCase{"light", "innerConeAngle", "0.9",
                  "light \"Lamp\": innerConeAngle 0.9 and outerConeAngle 0.785398163 are not angles "
                  "with 0 <= inner < outer <= pi/2"},
        ValueCase{"light", "outerConeAngle", "2",
                  "light \"Lamp\": innerConeAngle 0 and outerConeAngle 2 are not angles with 0 <= "
                  "inner < outer <= pi/2"}),
    [](const ::testing::TestParamInfo<ValueCase>& testInfo) {
        // The index at the end keeps the names unique, as some fields are tried with several
        // values.
        return testInfo.param.object + std::string("_") + testInfo.param.field + "_" +
               std::to_string(testInfo.index);
    });

TEST(GltfImport, RefusesValuesThatAreNotNumbersAndOverlongAnimations) {
    GltfScene scene = movingQuad();
    // Element 4 is the y of the second key. The value goes into the binary buffer, so the JSON
    // around it stays valid and the importer has to notice it in the data.
    scene.channels[0].values[4] = std::nanf("");
    EXPECT_THROW(
        {
            try {
                importScene(scene);
            } catch (const DataError& e) {
                EXPECT_NE(std::string(e.what()).find(
                              ": animation 0 sampler 0 has a value that is not a finite number"),
                          std::string::npos)
                    << e.what();
                // Passed on so that EXPECT_THROW sees the exception too: the inner block checks
                // the text, the outer one the type.
                throw;
            }
        },
        DataError);
    // 72,001 frames; and a last key so far out that its frames would never fit in memory.
    for (float last : {1200.0f, 3e38f}) {
        // Starts again from a good scene, because the previous one still holds the broken value or
        // time.
        scene = movingQuad();
        scene.channels[0].times[1] = last;
        EXPECT_THROW(
            {
                try {
                    importScene(scene);
                } catch (const DataError& e) {
                    EXPECT_NE(std::string(e.what()).find(
                                  ": the animation is too long for 65535 keys per track at 60 Hz"),
                              std::string::npos)
                        << e.what();
                    throw;
                }
            },
            DataError)
            << last;
    }
}

TEST(GltfImport, ACameraRollIsNoted) {
    GltfScene scene = oneQuad();
    scene.cameraFovs = {kFov75};
    // The camera looks along -z, so a turn about z leaves its direction as it is and is pure roll.
    const std::array<float, 4> tilt = test::turn(30 * kPi / 180, 0, 0, 1);
    scene.nodes.push_back(
        {"Tilted", {}, {0, 0, 5}, {tilt[0], tilt[1], tilt[2], tilt[3]}, {1, 1, 1}, -1, 0});
    scene.roots = {0, 1};
    const GltfImportResult result = importScene(scene);
    ASSERT_EQ(result.warnings.size(), 2u);  // the still view, and the roll
    EXPECT_NE(result.warnings[1].find(": camera \"Tilted\" rolls up to 30.0 degrees about its view "
                                      "direction; the show keeps +y up"),
              std::string::npos)
        << result.warnings[1];
}

TEST(GltfImport, RefusesTimeScalesThatMergeKeyTimes) {
    // Each pair spoils one scale and leaves the other at a usable value. Key times are floats:
    // with 1e-44 the frames fall together near zero, and 1e39 is beyond the largest float.
    for (const auto& [scale, camera] : {std::pair{1e-44, 10.0}, std::pair{20.0, 1e39}}) {
        GltfImportOptions options;
        options.timeScale = scale;
        options.cameraTimeScale = camera;
        try {
            importScene(movingQuad(), options);
            ADD_FAILURE() << "imported";
        } catch (const DataError& e) {
            char expected[100];
            // The message must name the scale at fault: the camera's when the object scale is the
            // usable 20, otherwise the object's.
            std::snprintf(expected, sizeof expected,
                          ": a time scale of %g does not give the 60 Hz frames distinct key times",
                          scale == 20.0 ? camera : scale);
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(GltfImport, WarnsAboutWhatItLeavesOut) {
    GltfScene scene = oneQuad();
    // Modes 1 and 2, lines and a line loop. They follow the quad in the same mesh, so the object
    // still has triangles and gets no warning that it draws nothing.
    scene.meshes[0].push_back({{0, 0, 0, 1, 0, 0}, {}, -1, 1});
    scene.meshes[0].push_back({{0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, -1, 2});
    std::string text = test::gltfJson(scene);
    // Morph weights, a primitive without positions and an orthographic camera.
    text = replaced(text, "\"nodes\":[{", "\"nodes\":[{\"name\":\"Ortho\",\"camera\":0},{");
    // The camera node was put in front, which makes the quad node 1. The scene has to list both
    // under their new numbers.
    text = replaced(text, "\"scenes\":[{\"nodes\":[0]}]", "\"scenes\":[{\"nodes\":[1,0]}]");
    text = replaced(text, "\"mesh\":0", "\"mesh\":0,\"skin\":0");
    text = replaced(text, "\"meshes\"", "\"skins\":[{\"joints\":[0]}],\"meshes\"");
    // The primitive without positions goes first and shifts the others up by one, so the lines are
    // primitive 2 and the loop primitive 3 in the warnings.
    text = replaced(text, "{\"primitives\":[", "{\"primitives\":[{\"attributes\":{}},");
    // The camera has no perspective and the only animation channel drives morph weights, so
    // nothing in the scene moves. That is also why the warning about the still view is expected.
    text = replaced(
        text, "\"meshes\"",
        "\"cameras\":[{\"type\":\"orthographic\",\"orthographic\":{\"xmag\":1,\"ymag\":1,"
        "\"znear\":0.1,\"zfar\":10}}],\"animations\":[{\"samplers\":[{\"input\":0,\"output\":0}],"
        "\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"weights\"}}]}],\"meshes\"");
    ScratchFile file("warned.gltf", test::bytesOf(text));
    const GltfImportResult result = importGltf(file.path());
    const std::string at = file.path() + ": ";
    EXPECT_EQ(
        result.warnings,
        (std::vector<std::string>{
            at + "skins are not imported: skinned meshes keep their bind pose",
            at + "morph target weights are not imported",
            at + "mesh 0 primitive 0: no positions, skipped",
            at + "mesh 0 primitive 2: lines skipped", at + "mesh 0 primitive 3: line loops skipped",
            at + "camera \"Ortho\" is orthographic; the show draws in perspective",
                                  at + "camera \"Ortho\" is not animated, nor is anything it hangs from: the show "
                                       "holds one still view of the scene"}));
}

TEST(GltfImport, WarnsForEachMeshNodeThatDrawsNothing) {
    GltfScene scene = oneQuad();
    // A second mesh made of nothing but one line, so its node has a mesh and yet no triangle.
    scene.meshes.push_back({{{0, 0, 0, 1, 0, 0}, {}, -1, 1}});
    scene.nodes.push_back({"Wire", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 1});
    scene.roots = {0, 1};
    ScratchFile file("wire.gltf", test::bytesOf(test::gltfJson(scene)));
    const GltfImportResult result = importGltf(file.path());
    const std::string at = file.path() + ": ";
    // The quad beside it draws normally and must not be mentioned. The skipped lines are reported
    // for the mesh, and the empty object separately for its node.
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{
                  at + "mesh 1 primitive 0: lines skipped",
                  at + "node \"Wire\": its mesh 1 holds no triangles; the object draws nothing "
                       "(a modifier that makes its faces, left unapplied? content/blender/export.py "
                       "applies them)",
                  at + "no camera; camera 0 looks at the scene from the front"}));
}

// A material named as a light that emits nothing bakes black, and one that
// emits without the name is taken as light 0: both said, naming the material.
TEST(GltfImport, WarnsAboutLightsThatAreNotWhatTheirNamesSay) {
    // The shared end of three warnings, so the cases differ only in the light's number.
    const std::string black = " but emits nothing: it bakes black (give it an emission colour and a "
                              "strength above 0)";
    // The three ways to a black light are no colour given, a black colour, and a white colour with
    // a strength of 0. The last three cases must stay silent: two real lights and a plain
    // material.
    struct Case {
        test::GltfMaterial material;
        std::string strength;  // KHR_materials_emissive_strength's, when given
        std::string warning;  // after "material \"NAME\" "; "" for none
    } const cases[] = {
        {{"LIGHT1"}, "", "is named as light 1" + black},
        {{"Lamp SVETLO2", {0, 0, 0}}, "", "is named as light 2" + black},
        {{"LIGHT3", {1, 1, 1}}, "0", "is named as light 3" + black},
        {{"Glow", {1, 0.5f, 0}}, "",
         "emits but its name marks no light (LIGHTn or SVETLOn): it is taken as light 0 under "
         "the name \"GlowLIGHT\""},
        {{"LIGHT0", {1, 1, 1}}, "", ""},
        {{"LIGHT0", {1, 1, 1}}, "4", ""},
        {{"Plain"}, "", ""},
    };
    for (const Case& c : cases) {
        // Adds the material and strength to each failure message, because all cases run in one
        // test.
        SCOPED_TRACE(c.material.name + " " + c.strength);
        GltfScene scene = oneQuad();
        scene.materials = {c.material};
        scene.meshes[0][0].material = 0;
        std::string text = test::gltfJson(scene);
        if (!c.strength.empty()) {
            // GltfMaterial has no field for the strength, so the extension is written into the
            // JSON in front of the colour.
            text = replaced(text, "\"emissiveFactor\"",
                            "\"extensions\":{\"KHR_materials_emissive_strength\":{"
                            "\"emissiveStrength\":" + c.strength + "}},\"emissiveFactor\"");
            text = replaced(text, "\"asset\"",
                            "\"extensionsUsed\":[\"KHR_materials_emissive_strength\"],\"asset\"");
        }
        ScratchFile file("lights.gltf", test::bytesOf(text));
        std::vector<std::string> warnings;
        for (const std::string& w : importGltf(file.path()).warnings) {
            // The scene has no camera, which brings a warning of its own; only those about
            // materials are compared.
            if (w.find("material") != std::string::npos) warnings.push_back(w);
        }
        const std::vector<std::string> expected =
            c.warning.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>{file.path() + ": material \"" +
                                                         c.material.name + "\" " + c.warning};
        EXPECT_EQ(warnings, expected);
    }
}

TEST(GltfImport, BrokenJsonNamesTheParsersComplaint) {
    // The array and the object are never closed, so the fault lies in the JSON itself and the
    // parser finds it, not the importer's checks.
    ScratchFile file("broken.gltf", test::bytesOf("{\"asset\": [1, 2"));
    try {
        importGltf(file.path());
        ADD_FAILURE() << "imported";
    } catch (const DataError& e) {
        const std::string message = e.what();
        // rfind from position 0 tests whether the message starts with this text. What follows is
        // the parser's own wording and is left open.
        EXPECT_EQ(message.rfind(file.path() + ": not a valid glTF file: ", 0), 0u) << message;
        // The refusal must stay on one line even though part of it comes from the parser.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace zo3
