#include "fixture.h"
#include "gl/offscreen.h"
#include "mesh/draw.h"
#include "mesh/lit_mesh.h"
#include "mesh/render_frame.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zo3 {
namespace {

using test::Triangle;

class DrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        context_ = OffscreenContext::create(64, 64, &error).release();
        ASSERT_NE(context_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(context_, nullptr);
        resetSceneRun();
        glViewport(0, 0, 64, 64);
        glDisable(GL_CULL_FACE);
        glShadeModel(GL_SMOOTH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override { resetSceneRun(); }

    static OffscreenContext* context_;
};
OffscreenContext* DrawTest::context_ = nullptr;

// Window coordinates of an object point under identity matrices, 64 x 64.
float windowOf(float ndc) { return (ndc + 1.0f) * 32.0f; }

struct Corner {
    float x, y;  // object coordinates (z = 0)
    int record;  // 0..3: the corner records L0..L3 at V0..V3; 4: the midpoint L4
};

struct WorkedExampleCase {
    const char* name;
    float threshold;
    std::vector<std::array<Corner, 3>> triangles;
};

void PrintTo(const WorkedExampleCase& c, std::ostream* os) { *os << c.name; }

class WorkedExample : public DrawTest, public ::testing::WithParamInterface<WorkedExampleCase> {};

float redOf(int record) { return static_cast<float>(record + 1) / 8.0f; }

TEST_P(WorkedExample, EmitsTheTrianglesInOrderWithTheirColours) {
    const WorkedExampleCase& c = GetParam();
    test::TempFile file("square.dat");
    const Archive archive = test::writeArchive(
        file, sceneSetBlobs("square", test::unitSquareScene(), test::kSquareRefinement,
                            test::kSquareDecisions, test::flatImage(5, 1, 0)));
    const SceneSlot& active = loadSceneSet(archive, 0, 1, c.threshold, "square").values;
    ASSERT_EQ(active.litVertexCount, 5);
    // Marking order L0, L2, L3, L4, L1; give every record its own colour.
    const int recordOfColumn[5] = {0, 2, 3, 4, 1};
    for (int column = 0; column < 5; ++column) {
        LitVertex& v = *active.litVertexTable[column];
        v.r = redOf(recordOfColumn[column]);
        v.g = 1.0f - v.r;
        v.b = 0.25f;
    }

    glScalef(0.5f, 0.5f, 0.5f);  // keeps the square clear of the clipping planes
    const LitMesh& mesh = *(*active.meshes)[0];
    const std::vector<Triangle> drawn = test::captureTriangles([&] {
        glBegin(GL_TRIANGLES);
        for (const MeshFace* face : mesh.sceneOrder) {
            emitPatch(*face, face->cornerColours, c.threshold);
        }
        glEnd();
    });

    ASSERT_EQ(drawn.size(), c.triangles.size());
    for (std::size_t t = 0; t < drawn.size(); ++t) {
        for (int i = 0; i < 3; ++i) {
            const Corner& want = c.triangles[t][i];
            const test::FeedbackVertex& got = drawn[t][i];
            EXPECT_NEAR(got.x, windowOf(0.5f * want.x), 1e-3) << "triangle " << t << " corner " << i;
            EXPECT_NEAR(got.y, windowOf(0.5f * want.y), 1e-3) << "triangle " << t << " corner " << i;
            EXPECT_FLOAT_EQ(got.r, redOf(want.record)) << "triangle " << t << " corner " << i;
            EXPECT_FLOAT_EQ(got.g, 1.0f - redOf(want.record)) << "triangle " << t << " corner " << i;
            EXPECT_FLOAT_EQ(got.b, 0.25f) << "triangle " << t << " corner " << i;
        }
    }
}

constexpr Corner V0{0, 0, 0}, V1{1, 0, 1}, V2{1, 1, 2}, V3{0, 1, 3}, M{0.5f, 0.5f, 4};

// Face (V0, V1, V2) was split at k = 1 with its first child in slot 0, face
// (V0, V2, V3) at k = 2 with its first child in slot 1: both draw their first
// child first, (B, C, m) then (B, m, A).
const std::vector<std::array<Corner, 3>> kSplit = {
    {V1, V2, M}, {V1, M, V0}, {V3, V0, M}, {V3, M, V2}};
const std::vector<std::array<Corner, 3>> kWhole = {{V0, V1, V2}, {V0, V2, V3}};

INSTANTIATE_TEST_SUITE_P(
    Thresholds, WorkedExample,
    ::testing::Values(WorkedExampleCase{"Zero", 0.0f, kWhole},
                      WorkedExampleCase{"AtTheLevel", 3.0f, kWhole},
                      WorkedExampleCase{"JustAbove", 3.5f, kSplit},
                      WorkedExampleCase{"Default", 1024.0f, kSplit}),
    [](const ::testing::TestParamInfo<WorkedExampleCase>& testInfo) { return testInfo.param.name; });

// A scene of an object without faces and a square moved by its position track.
test::TempFile* writeMovedSquare(test::TempFile& file, int squareParent, Archive& archive) {
    SceneFileSource source = test::unitSquareScene();
    SceneFileObject& square = source.objects[0];
    for (SceneFileVertex& v : square.vertices) {
        v.x *= 500.0f;  // half a drawing unit
        v.y *= 500.0f;
    }
    square.positionKeys = {test::key(0, -250, -250, 0)};
    square.parentId = squareParent;
    SceneFileObject empty;
    empty.name = "empty";
    empty.id = 2;
    empty.positionKeys = {test::key(0, 0, 0, 0)};
    empty.rotationKeys = {SceneFileRotationKey{0, 0, {0, 0, 1}}};
    source.objects.insert(source.objects.begin(), empty);
    archive = test::writeArchive(
        file, sceneSetBlobs("moved", source, test::kSquareRefinement, test::kSquareDecisions,
                            test::flatImage(5, 1, 16)));
    return &file;
}

struct PlacementCase {
    const char* name;
    int squareParent;
    float offset;  // where the hierarchy puts the square's corner V0, in drawing units
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class Placement : public DrawTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, DrawsEveryObjectThroughItsWorldMatrix) {
    const PlacementCase& c = GetParam();
    test::TempFile file("moved.dat");
    Archive archive;
    writeMovedSquare(file, c.squareParent, archive);
    const LoadedSceneSet& set = loadSceneSet(archive, 0, 1, 1024.0f, "moved");

    const float intensities[1] = {1.0f};
    std::vector<HierarchyStep> work;
    const std::vector<Triangle> drawn = test::captureTriangles(
        [&] { drawLitScene(set.values, intensities, 1024.0f, work, 0.0f, 0); });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);

    ASSERT_EQ(drawn.size(), 4u);
    // Triangle 1 is (V1, m, V0): V0 is its third corner.
    EXPECT_NEAR(drawn[1][2].x, windowOf(c.offset), 1e-3);
    EXPECT_NEAR(drawn[1][2].y, windowOf(c.offset), 1e-3);
    EXPECT_NEAR(drawn[1][0].x, windowOf(c.offset + 0.5f), 1e-3);
    // Every record lit by byte 16 of the one light: exp(0.9375) - 1 over 256.
    for (const Triangle& t : drawn) {
        for (const test::FeedbackVertex& v : t) {
            EXPECT_FLOAT_EQ(v.r, 0x1.8db80ap-8f);
            EXPECT_FLOAT_EQ(v.b, 0x1.8db80ap-8f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hierarchy, Placement,
    ::testing::Values(PlacementCase{"TopLevel", kSceneFileTopLevel, -0.25f},
                      // No object has id 7: the hierarchy is empty (null root), no
                      // world matrix is computed, the square keeps the identity.
                      PlacementCase{"NullRoot", 7, 0.0f}),
    [](const ::testing::TestParamInfo<PlacementCase>& testInfo) { return testInfo.param.name; });

TEST(LightPosition, RunsOnceThroughTheFramesOverTheEyeTrack) {
    EXPECT_EQ(lightPositionAt(10.0f, 10.0f, 8), 8.0f);  // the end wraps to frame 0
    EXPECT_EQ(lightPositionAt(5.0f, 10.0f, 8), 4.0f);
    EXPECT_EQ(lightPositionAt(0.0f, 10.0f, 8), 0.0f);
    EXPECT_EQ(lightPositionAt(25.0f, 10.0f, 8), 20.0f);
    // An eye track that ends at time 0 has no length: always position 0.
    EXPECT_EQ(lightPositionAt(0.0f, 0.0f, 8), 0.0f);
    EXPECT_EQ(lightPositionAt(3.0f, 0.0f, 8), 0.0f);
}

struct ModelviewAndWorld {
    float modelview[16];
    float world[16];
};

class RenderFrame : public DrawTest {
protected:
    void loadMovingScene(test::TempFile& file) {
        SceneFileSource source = test::unitSquareScene();
        source.cameras[0].eyeKeys = {test::key(0, 0, 0, 2000), test::key(10, 1000, 0, 3000)};
        source.objects[0].positionKeys = {test::key(0, 0, 0, 0), test::key(10, 700, 100, 0)};
        const Archive archive = test::writeArchive(
            file, sceneSetBlobs("moving", source, test::kSquareRefinement,
                                test::kSquareDecisions, test::flatImage(5, 1, 16)));
        loadSceneSet(archive, 3, 1, 1024.0f, "moving");
    }

    ModelviewAndWorld render(float cameraTime, float sceneTime) {
        const float weights[1] = {1.0f};
        renderSceneFrame(3, 0, cameraTime, sceneTime, 1.0f, 75.0f, weights);
        ModelviewAndWorld result;
        glGetFloatv(GL_MODELVIEW_MATRIX, result.modelview);
        const float* world = sceneRun().activeScene.scene->objects[0].worldMatrix;
        std::copy(world, world + 16, result.world);
        return result;
    }
};

TEST_F(RenderFrame, TreatsNegativeAndUndefinedTimesAsZero) {
    test::TempFile file("moving.dat");
    loadMovingScene(file);
    const ModelviewAndWorld atZero = render(0.0f, 0.0f);
    const ModelviewAndWorld later = render(5.0f, 5.0f);
    EXPECT_NE(later.modelview[14], atZero.modelview[14]);  // the eye moved away
    EXPECT_NE(later.world[12], atZero.world[12]);
    for (float bad : {-3.0f, NAN, -INFINITY}) {
        const ModelviewAndWorld clamped = render(bad, bad);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(clamped.modelview[i], atZero.modelview[i]) << bad << " element " << i;
            EXPECT_EQ(clamped.world[i], atZero.world[i]) << bad << " element " << i;
        }
    }
}

TEST_F(RenderFrame, SetsTheStateProjectionAndCamera) {
    test::TempFile file("moving.dat");
    loadMovingScene(file);
    sceneRun().activeScene = SceneSlot{};  // the frame makes the slot current itself
    const float weights[1] = {0.5f};
    renderSceneFrame(3, 0, 0.0f, 0.0f, 1.5f, 75.0f, weights);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint shade = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_SMOOTH);
    EXPECT_EQ(sceneRun().activeScene.scene, sceneRun().slots[3].scene);
    EXPECT_EQ(sceneRun().lightIntensities[0], 0.5f);
    EXPECT_EQ(sceneRun().lightIntensities[1], 1.0f);  // beyond the set's one light

    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    const double f = 1.0 / std::tan(75.0 * std::numbers::pi / 360.0);
    EXPECT_NEAR(projection[0], f / 1.5, 1e-5);
    EXPECT_NEAR(projection[5], f, 1e-5);
    EXPECT_NEAR(projection[10], -(1000.0 + 0.01) / (1000.0 - 0.01), 1e-5);
    // The eye at (0, 0, 2) looks down -z at the origin with +y up.
    float modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(modelview[i], expected[i], 1e-6) << i;
}

}  // namespace
}  // namespace zo3
