#include "formats/stream_recorder.h"
#include "fixture.h"
#include "gl/offscreen.h"
#include "mesh/light.h"
#include "mesh/lit_mesh.h"
#include "resources/data_error.h"
#include "mesh/render_frame.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

namespace zo3 {
namespace {

TEST(EncodeLightLevel, RoundsToTheNearestByteOfTheLogScale) {
    const float* table = lightDecodeTable();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(encodeLightLevel(table[b * 256]), b) << b;
    }
    EXPECT_EQ(encodeLightLevel(-5.0f), 0);
    EXPECT_EQ(encodeLightLevel(NAN), 0);
    EXPECT_EQ(encodeLightLevel(1e30f), 255);
    // Halfway between two bytes in the log domain goes to the nearer one.
    EXPECT_EQ(encodeLightLevel(static_cast<float>(std::exp(15.0 * 10.4 / 256) - 1)), 10);
    EXPECT_EQ(encodeLightLevel(static_cast<float>(std::exp(15.0 * 10.6 / 256) - 1)), 11);
}

// The level at place x of the byte scale.
float levelAt(double x) { return static_cast<float>(std::expm1(x * 15.0 / 256.0)); }

TEST(EncodeLightColour, KeepsAColoursByteDifferencesAtEveryBrightness) {
    // Green 0.6 and blue 1.4 steps below red: rounded alone, green is 0 or 1
    // step below red depending on where red falls between two bytes.
    std::set<std::pair<int, int>> differences;
    for (double red = 3; red < 254; red += 0.05) {
        const LightLevel level{levelAt(red), levelAt(red - 0.6), levelAt(red - 1.4)};
        const std::array<std::uint8_t, 3> bytes = encodeLightColour(level);
        differences.insert({bytes[0] - bytes[1], bytes[0] - bytes[2]});
        EXPECT_EQ(bytes[0], encodeLightLevel(level.r)) << red;
        EXPECT_NEAR(bytes[1], encodeLightLevel(level.g), 1) << red;
        EXPECT_NEAR(bytes[2], encodeLightLevel(level.b), 1) << red;
    }
    EXPECT_EQ(differences, (std::set<std::pair<int, int>>{{1, 1}}));
}

TEST(EncodeLightColour, Edges) {
    struct Case {
        const char* what;
        LightLevel level;
        std::array<std::uint8_t, 3> bytes;
    };
    const Case cases[] = {
        {"grey", {levelAt(100.3), levelAt(100.3), levelAt(100.3)}, {100, 100, 100}},
        {"blue brightest", {levelAt(40.2), levelAt(50.7), levelAt(60.4)}, {40, 50, 60}},
        {"clipped: the others keep their distance below it",
         {1e30f, static_cast<float>(1e30 / std::exp(15.0 * 10.2 / 256)), 1e30f},
         {255, 245, 255}},
        {"dark and negative channels", {levelAt(30.2), 0.0f, -4.0f}, {30, 0, 0}},
        {"not a number", {NAN, levelAt(20.0), levelAt(10.0)}, {0, 20, 10}},
        {"black", {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::array<std::uint8_t, 3> bytes = encodeLightColour(c.level);
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
}

TEST(BakeLightImage, PutsLightsAndFramesInTheirRows) {
    // Level of light l at frame f for column c, chosen so each byte tells them apart.
    const LightImage image = bakeLightImage(2, 3, 4, [](int l, int f, int c) {
        const float* table = lightDecodeTable();
        return LightLevel{table[(l * 40 + f * 8 + c) * 256], 0, 0};
    });
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 12);
    for (int l = 0; l < 3; ++l) {
        for (int f = 0; f < 4; ++f) {
            for (int c = 0; c < 2; ++c) {
                const int row = l * 4 + (4 - 1 - f);
                EXPECT_EQ(image.pixels[(row * 2 + c) * 3], l * 40 + f * 8 + c);
            }
        }
    }
}

// A flat square of 2000 x 2000 file units facing the camera; the light data
// gives its left and right halves different reds from light 0, which changes
// with the frame, and a green from light 1.
SceneFileSource facingSquare() {
    return test::oneObjectScene({{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0},
                                 {-1000, 1000, 0}},
                                {{0, 0, 1, 2, {}}, {0, 0, 2, 3, {}}}, 10.0f);
}

float redLevel(int frame, float x) {
    if (frame == 0) return x < 0 ? 40.0f : 150.0f;
    return x < 0 ? 8.0f : 90.0f;
}
constexpr float kGreen = 20.0f;

LightLevel squareLight(int light, int frame, const Vec3& position, const Vec3& normal) {
    if (normal.z < 0.99f) return {};  // only the front is lit
    if (light == 0) return {redLevel(frame, position.x), 0, 0};
    return {0, kGreen, 0};
}

class WrittenSceneSet : public ::testing::Test {
protected:
    void SetUp() override { resetSceneRun(); }
    void TearDown() override { resetSceneRun(); }
};

TEST_F(WrittenSceneSet, RendersWhatItsLightFunctionSays) {
    SceneSetSource source;
    source.name = "lit";
    source.scene = facingSquare();
    source.lightCount = 2;
    source.framesPerLight = 2;
    LongestSidePolicy policy(300.0f);
    const SceneSetOutput output = writeSceneSet(source, policy, squareLight);
    EXPECT_GT(output.markedRecords, 20);

    test::TempFile file("lit.dat");
    const Archive archive = test::writeArchive(file, output.blobs);
    const SceneSlot& set = loadSceneSet(archive, 1, 2, 1024.0f, "lit").values;
    EXPECT_EQ(set.litVertexCount, output.markedRecords);
    EXPECT_EQ(set.framesPerLight, 2);

    std::string error;
    auto context = OffscreenContext::create(64, 64, &error);
    ASSERT_NE(context, nullptr) << error;
    glViewport(0, 0, 64, 64);

    struct Frame {
        float sceneTime;
        int frame;
        float weights[2];
    };
    // The eye track lasts 10: time 5 is light frame 1, time 10 wraps to frame 0.
    for (const Frame& frame : {Frame{0, 0, {1, 1}}, Frame{5, 1, {1, 1}}, Frame{10, 0, {1, 0}}}) {
        renderSceneFrame(1, 0, 0.0f, frame.sceneTime, 1.0f, 75.0f, frame.weights);
        // The square spans about x = +-0.65 of the frame; sample 0.6 drawing units
        // (600 file units) either side of the middle, clear of the split line.
        for (const float x : {-600.0f, 600.0f}) {
            const int px = static_cast<int>((1.0 + x / 1000.0 / (2.0 * std::tan(37.5 * std::numbers::pi / 180))) * 32);
            const std::uint32_t rgba = context->pixel(px, 32);
            const float red = static_cast<float>(rgba >> 24);
            const float green = static_cast<float>((rgba >> 16) & 0xff);
            // A level L shows as 255 L / 256; the log bytes hold it to about 6 %.
            const float wantRed = redLevel(frame.frame, x) * 255.0f / 256.0f;
            const float wantGreen = frame.weights[1] * kGreen * 255.0f / 256.0f;
            EXPECT_NEAR(red, wantRed, 0.08f * wantRed + 1.5f)
                << "time " << frame.sceneTime << " x " << x;
            EXPECT_NEAR(green, wantGreen, 0.08f * wantGreen + 1.5f)
                << "time " << frame.sceneTime << " x " << x;
            EXPECT_EQ((rgba >> 8) & 0xff, 0u);
        }
    }
    // Outside the square: the cleared background.
    EXPECT_EQ(context->pixel(1, 1) & 0xffffff00u, 0u);
}

TEST_F(WrittenSceneSet, RefusesASceneThatMarksNothing) {
    SceneSetSource source;
    source.name = "empty";
    source.scene = test::oneObjectScene({}, {});
    LongestSidePolicy policy(300.0f);
    EXPECT_THROW(writeSceneSet(source, policy, squareLight), DataError);
}

}  // namespace
}  // namespace zo3
