// The prepared arrays against the immediate-mode walk: the same frames,
// read back, must agree in every byte.
#define GL_GLEXT_PROTOTYPES 1
#include "formats/stream_recorder.h"
#include "fixture.h"
#include "gl/offscreen.h"
#include "mesh/prepared_draw.h"
#include "mesh/render_frame.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zo3 {
namespace {

constexpr int kSize = 96;

// Ties each channel to different inputs, so that a mixed-up vertex, frame or light changes a
// colour. Light 2, frame 3 at x = -100 gives 5 + 36 = 41 in the first channel and 80 plus 20 times
// normal.z in the second.
LightLevel gradient(int light, int frame, const Vec3& position, const Vec3& normal) {
    return {std::fabs(position.x) * 0.05f + 12.0f * static_cast<float>(frame),
            static_cast<float>(light) * 40.0f + normal.z * 20.0f,
            std::fabs(position.y) * 0.03f + 5.0f};
}

// A bent grid and, hanging from it, a turning wedge with a face towards and
// a face away from the camera.
SceneFileSource twoObjectScene() {
    std::vector<SceneFileVertex> vertices;
    std::vector<SceneFileFace> faces;
    constexpr int kCells = 5;
    for (int j = 0; j <= kCells; ++j) {
        for (int i = 0; i <= kCells; ++i) {
            const float x = (i - kCells / 2.0f) * 300.0f;
            const float y = (j - kCells / 2.0f) * 300.0f;
            // x and y run from -750 to 750. The height is 0 where |x| equals |y| and reaches 21.6
            // at x = 750, y = 150, so the cells do not all lie in one plane.
            vertices.push_back({x, y, 0.00004f * (x * x - y * y)});
        }
    }
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            // A row holds 6 vertices, so the next row's neighbour of v is v + 6. Cell i = 1, j = 2
            // has v = 13 and gives the triangles 13, 14, 20 and 13, 20, 19, which share the
            // diagonal from 13 to 20.
            const int v = j * (kCells + 1) + i;
            faces.push_back({0, v, v + 1, v + kCells + 2, {}});
            faces.push_back({0, v, v + kCells + 2, v + kCells + 1, {}});
        }
    }
    SceneFileSource source = test::oneObjectScene(vertices, faces, 10.0f);
    source.cameras[0].eyeKeys = {test::key(0, 300, -200, 1800), test::key(10, -400, 300, 1500)};
    SceneFileObject wedge;
    wedge.name = "wedge";
    wedge.id = 2;
    wedge.parentId = 1;
    wedge.positionKeys = {test::key(0, 0, 0, 200), test::key(10, 200, 100, 300)};
    wedge.rotationKeys = {SceneFileRotationKey{0, 0, {0, 0, 1}},
                          SceneFileRotationKey{10, 3.0f, {0.3f, 1, 0.2f}}};
    wedge.vertices = {{-400, -300, 0}, {400, -300, 0}, {0, 400, 100}, {0, 0, -400}};
    // Four triangles close the solid, and each edge is run in opposite directions by its two
    // faces, which keeps the winding consistent.
    wedge.faces = {{0, 0, 1, 2, {}}, {0, 0, 2, 3, {}}, {0, 1, 3, 2, {}}, {0, 0, 3, 1, {}}};
    source.objects.push_back(wedge);
    return source;
}

// One offscreen context serves a whole suite, while the scene run and the draw settings are reset
// for each test. The parameterised suite derived from this one gets a context of its own, since
// suite setup and teardown run once per suite.
class PreparedDrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        context_ = OffscreenContext::create(kSize, kSize, &error).release();
        ASSERT_NE(context_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    void SetUp() override {
        // The assertion in SetUpTestSuite only leaves that function, so the pointer is checked
        // again before any GL call.
        ASSERT_NE(context_, nullptr);
        resetSceneRun();
        glViewport(0, 0, kSize, kSize);
    }
    void TearDown() override {
        drawSettings() = DrawSettings{};
        resetSceneRun();
    }

    struct Frame {
        std::vector<std::uint8_t> pixels;
        float colour[4];
    };

    static Frame render(DrawPath path, float time, const float* levels) {
        drawSettings().path = path;
        // Both paths start from the same current colour, because the colour left behind is
        // compared too. After drawing with a colour array GL leaves it undefined, so agreement
        // with the walk does not come by itself.
        glColor4f(0.5f, 0.25f, 0.125f, 1.0f);
        renderSceneFrame(0, 0, time, time, 1.0f, 75.0f, levels);
        Frame frame;
        glGetFloatv(GL_CURRENT_COLOR, frame.colour);
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        GLint bound[2] = {-1, -1};
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound[0]);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound[1]);
        EXPECT_EQ(bound[0], 0);
        EXPECT_EQ(bound[1], 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        frame.pixels = context_->readPixelsBottomUp();
        return frame;
    }

    // Frames at several times and light levels, drawn both ways, the
    // prepared arrays from client memory and from buffer objects.
    static void expectSameFrames(int lightCount) {
        // The camera and the wedge have keys at 0 and 10: the times cover both ends, points
        // between them and one past the last key.
        const float times[] = {0.0f, 1.3f, 4.7f, 9.9f, 10.0f, 23.2f};
        for (float time : times) {
            float levels[kMaxLights];
            for (int l = 0; l < lightCount; ++l) {
                // Keeps each level in [0, 1) and makes the lights differ: at time 1.3 the first
                // three get 0.443, 0.813 and 1.183 - 1 = 0.183.
                levels[l] = std::fmod(0.3f + 0.37f * static_cast<float>(l) + 0.11f * time, 1.0f);
            }
            const Frame immediate = render(DrawPath::Immediate, time, levels);
            long lit = 0;
            for (std::size_t i = 0; i < immediate.pixels.size(); i += 4) {
                // The comparison is evaluated before the +=, so each pixel with a non-zero colour
                // byte adds 1; alpha is left out. More than 9216 / 10 = 921 such pixels are
                // required, since two empty frames would agree as well.
                lit += immediate.pixels[i] + immediate.pixels[i + 1] + immediate.pixels[i + 2] > 0;
            }
            EXPECT_GT(lit, kSize * kSize / 10) << "time " << time;  // the scene is in view
            for (bool buffers : {false, true}) {
                drawSettings().bufferObjects = buffers;
                const Frame arrays = render(DrawPath::PreparedArrays, time, levels);
                EXPECT_EQ(immediate.pixels, arrays.pixels) << "time " << time << " " << buffers;
                for (int c = 0; c < 4; ++c) {
                    EXPECT_EQ(immediate.colour[c], arrays.colour[c]) << "time " << time;
                }
            }
            drawSettings() = DrawSettings{};
        }
    }

    static OffscreenContext* context_;
};
OffscreenContext* PreparedDrawTest::context_ = nullptr;

struct ThresholdCase {
    const char* name;
    float loadThreshold;
    float drawThreshold;  // differs when the run's threshold changed after the load
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class PreparedThresholds : public PreparedDrawTest,
                           public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(PreparedThresholds, DrawTheSamePixelsAsTheWalk) {
    const ThresholdCase& c = GetParam();
    SceneSetSource source;
    source.name = "bent";
    source.scene = twoObjectScene();
    source.lightCount = 3;
    source.framesPerLight = 4;
    LongestSidePolicy policy(160.0f);
    test::TempFile file("bent.dat");
    const Archive archive =
        test::writeArchive(file, writeSceneSet(source, policy, gradient).blobs);
    loadSceneSet(archive, 0, 3, c.loadThreshold, "bent");
    const PreparedDraw& prepared = *sceneRun().slots[0].prepared;
    EXPECT_EQ(prepared.objects.size(), 2u);
    EXPECT_GT(prepared.triangleCount, 0u);
    // Written after the load, so the arrays were prepared under loadThreshold while the drawing
    // sees drawThreshold.
    sceneRun().meshThreshold = c.drawThreshold;
    expectSameFrames(3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreparedThresholds,
    ::testing::Values(ThresholdCase{"Whole", 0.0f, 0.0f}, ThresholdCase{"Partly", 2.5f, 2.5f},
                      ThresholdCase{"Every", 1024.0f, 1024.0f},
                      // The arrays hold another threshold's triangles: the walk draws.
                      ThresholdCase{"ChangedAfterLoad", 1024.0f, 2.0f}),
    [](const ::testing::TestParamInfo<ThresholdCase>& testInfo) { return testInfo.param.name; });

// A corner record marked twice keeps the colour of its later column, and a
// record no code marks stays black.
TEST_F(PreparedDrawTest, RecordsMarkedTwiceOrNeverMatchTheWalk) {
    // The square's streams with Fa's corner codes 10, 0, 0 instead of 0, 10,
    // 0: the shared record L0 is marked again instead of L1, so the table is
    // L0, L2, L3, L4, L0 and L1 stays black.
    const std::vector<std::uint8_t> refinement = {10, 10, 10, 10, 3, 0, 0, 10, 0, 0, 1, 0, 0};
    // One light, two frames and five columns, each column with its own colours: column 0 has 40
    // and 200 in the first two channels, column 4 has 200 and 80. A record listed in both
    // therefore shows which column was written last.
    const LightImage image = bakeLightImage(5, 1, 2, [](int, int frame, int column) {
        return LightLevel{40.0f * static_cast<float>(column + 1), 200.0f - 30.0f * column,
                          10.0f * static_cast<float>(frame + 1)};
    });
    SceneFileSource scene = test::unitSquareScene();
    for (SceneFileVertex& v : scene.objects[0].vertices) {
        // Coordinates 0 and 1 become -750 and 750; expectSameFrames needs more than a tenth of the
        // pixels lit.
        v.x = (v.x - 0.5f) * 1500.0f;
        v.y = (v.y - 0.5f) * 1500.0f;
    }
    test::TempFile file("twice.dat");
    const Archive archive = test::writeArchive(
        file, sceneSetBlobs("twice", scene, refinement, test::kSquareDecisions, image));
    loadSceneSet(archive, 0, 1, 1024.0f, "twice");
    const SceneSlot& active = sceneRun().activeScene;
    ASSERT_EQ(active.litVertexCount, 5);
    ASSERT_EQ(active.litVertexTable[0], active.litVertexTable[4]);
    expectSameFrames(1);
}

}  // namespace
}  // namespace zo3
