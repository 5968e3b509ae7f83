/*
 * Checks what a frame is to draw, and where, without drawing it. The plan tests feed positions and
 * times through one timeline state, so each step depends on those before it and the order of steps
 * matters. The placement and grid tests are tables of frame sizes with their expected geometry,
 * both based on a nominal frame of 1024 x 768.
 */
#include "timeline/composition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zo3 {
namespace {

// The row takes the low eight bits: at(3, 31) is 3 * 256 + 31 = 799.
constexpr int at(int order, int row) { return order * 256 + row; }

struct ShowRun {
    TimelineState state;
    TimelineFrame frame;
    FramePlan plan;
    int jitterCalls = 0;

    // The timeline has to advance first, since the plan is made from the state it leaves. Counting
    // the calls shows whether a plan asked for jitter, even when the value is 0. The returned
    // reference is to a member that the next step overwrites.
    const FramePlan& step(int position, float t, int jitterValue = 1) {
        frame = advanceTimeline(state, position, t);
        plan = planFrame(state, frame, [&] {
            ++jitterCalls;
            return jitterValue;
        });
        return plan;
    }
};

// Gives a plan as one line: "qz1 foto1x2b" is program qz1 with picture foto1 at scale 2, blended.
// A negative program means none and must not be used as an index.
std::string describe(const FramePlan& plan) {
    std::string s = plan.program < 0 ? "none" : kProgramNames[plan.program];
    for (int i = 0; i < plan.pictureCount; ++i) {
        const PictureDraw& p = plan.pictures[i];
        s += std::string(" ") + kPictureShortNames[p.picture] + "x" + std::to_string(p.scale) +
             (p.blended ? "b" : "");
    }
    return s;
}

TEST(PlanFrame, StateZeroDrawsNothingBeforeTheEndOfOrderThree) {
    ShowRun run;
    run.step(at(0, 0), 0.0f);
    EXPECT_EQ(describe(run.plan), "none");
    EXPECT_FALSE(run.plan.printsFade);
    // One row before the logo's trigger at row 31, so nothing is drawn yet although the camera
    // time already runs.
    run.step(at(3, 30), 30.0f);
    EXPECT_EQ(describe(run.plan), "none");
    EXPECT_EQ(run.plan.cameraTime, 60.0f);
    EXPECT_EQ(run.plan.sceneTime, 0.0f);
    EXPECT_EQ(run.jitterCalls, 0);
}

TEST(PlanFrame, StateZeroLogoAndProgram) {
    ShowRun run;
    run.step(at(0, 0), 0.0f);
    run.step(at(3, 31), 40.0f);
    EXPECT_EQ(describe(run.plan), "qz0 logox1");
    EXPECT_TRUE(run.plan.printsFade);
    EXPECT_EQ(run.plan.fadeValue, 0.0f);
    run.step(at(3, 33), 40.5f);
    // Written as a product because EXPECT_EQ compares floats exactly, and 0.15f might differ in
    // the last bit.
    EXPECT_EQ(run.plan.grey, 0.3f * 0.5f);
    EXPECT_EQ(run.plan.alfa, 2.0f);
    EXPECT_EQ(run.plan.fadeValue, 0.5f);
    EXPECT_EQ(run.plan.pictures[0].brightness, 0.5f);
}

TEST(PlanFrame, LaterStatesDrawTheirProgramsAndPictures) {
    ShowRun run;
    run.step(at(4, 0), 20.0f, 1);
    EXPECT_EQ(describe(run.plan), "qz1 foto1x2b");
    EXPECT_EQ(run.plan.cameraTime, 101.0f);  // 5 t + jitter
    EXPECT_EQ(run.plan.sceneTime, 400.0f);
    EXPECT_EQ(run.plan.grey, 0.2f);
    EXPECT_EQ(run.plan.alfa, 80.0f);
    EXPECT_EQ(run.jitterCalls, 1);
    // The overlay of state 1 fades within one second, so at 21 s the photo has left the plan. This
    // step asks for jitter too, which makes the count 2 before state 2 begins.
    run.step(at(4, 5), 21.0f);
    EXPECT_EQ(describe(run.plan), "qz1");  // photo 1 faded out

    run.step(at(8, 0), 30.0f);
    EXPECT_EQ(describe(run.plan), "qz2 foto2x2b");
    EXPECT_EQ(run.plan.cameraTime, 300.0f);
    EXPECT_EQ(run.jitterCalls, 2);  // no jitter in state 2

    // With jitter 0 the camera time is a plain 10 * 50 = 500; only the count shows that jitter was
    // asked for.
    run.step(at(10, 0), 50.0f, 0);
    EXPECT_EQ(describe(run.plan), "zo3 foto3x2b");
    EXPECT_EQ(run.plan.cameraTime, 500.0f);
    EXPECT_EQ(run.jitterCalls, 3);
    // Photo 4 is drawn from the trigger frame on, at brightness 0 there.
    run.step(at(13, 31), 60.0f);
    EXPECT_EQ(describe(run.plan), "zo3 foto4x2b");
    EXPECT_EQ(run.plan.pictures[0].brightness, 0.0f);
    EXPECT_EQ(run.jitterCalls, 3);  // no jitter once the finale has started

    run.step(at(14, 0), 100.0f);
    EXPECT_EQ(describe(run.plan), "qz4 foto5x2b");
    run.step(at(17, 0), 114.0f);
    EXPECT_EQ(describe(run.plan), "qz4 mapx1b");
}

// The first five numbers are the input, the last four the expected rectangle. y is a float because
// an odd difference leaves a half: (768 - 191) / 2 = 288.5.
struct PlacementCase {
    const char* name;
    unsigned frameWidth, frameHeight;
    int scale, pictureWidth, visibleHeight;
    int x;
    float y;
    int w, h;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// The smaller of width / 1024 and height / 768 scales the picture. For the map at 1001 x 600 that
// is 600 / 768 = 0.78125, giving 800 x 400; x is 100.5 rounded down to 100. Rounding down holds
// below zero too: a picture one pixel too wide starts at -1, not 0.
TEST_P(PlacementTest, CentresOnTheNominalFrameScaledWithIt) {
    const PlacementCase& c = GetParam();
    const PicturePlacement p =
        placePicture(c.frameWidth, c.frameHeight, c.scale, c.pictureWidth, c.visibleHeight);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.w, c.w);
    EXPECT_EQ(p.h, c.h);
}

// The show's pictures: the logo 1024 x 256, the map 1024 x 512, the photos
// 256 x 192 at scale 2.
INSTANTIATE_TEST_SUITE_P(
    Table, PlacementTest,
    ::testing::Values(
        // At 1024 x 768 every picture stays where it always was.
        PlacementCase{"PhotoAtScaleTwo", 1024, 768, 2, 256, 192, 256, 192.0f, 512, 384},
        PlacementCase{"MapAtTheDesignSize", 1024, 768, 1, 1024, 512, 0, 128.0f, 1024, 512},
        PlacementCase{"OddDifference", 1024, 768, 1, 255, 191, 384, 288.5f, 255, 191},
        PlacementCase{"WiderThanFrame", 1024, 768, 1, 1100, 256, -38, 256.0f, 1100, 256},
        PlacementCase{"OddNegative", 1024, 768, 1, 1025, 100, -1, 334.0f, 1025, 100},
        // Smaller frames of the same shape shrink them whole.
        PlacementCase{"MapWholeAt640x480", 640, 480, 1, 1024, 512, 0, 80.0f, 640, 320},
        PlacementCase{"LogoWholeAt640x480", 640, 480, 1, 1024, 256, 0, 160.0f, 640, 160},
        PlacementCase{"PhotoAt800x600", 800, 600, 2, 256, 192, 200, 150.0f, 400, 300},
        PlacementCase{"PhotoAt320x240", 320, 240, 2, 256, 192, 80, 60.0f, 160, 120},
        // Wider frames scale with the height, taller ones with the width.
        PlacementCase{"MapAt1920x1080", 1920, 1080, 1, 1024, 512, 240, 180.0f, 1440, 720},
        PlacementCase{"PhotoAt1920x1080", 1920, 1080, 2, 256, 192, 600, 270.0f, 720, 540},
        PlacementCase{"MapOnAWideFrame", 3840, 1080, 1, 1024, 512, 1200, 180.0f, 1440, 720},
        PlacementCase{"MapOnATallFrame", 768, 1024, 1, 1024, 512, 0, 320.0f, 768, 384},
        // Odd sizes: lengths round to whole pixels, x still rounds down.
        PlacementCase{"MapAt1023x767", 1023, 767, 1, 1024, 512, 0, 128.0f, 1023, 511},
        PlacementCase{"MapAt1001x600", 1001, 600, 1, 1024, 512, 100, 100.0f, 800, 400},
        PlacementCase{"PhotoAt1001x600", 1001, 600, 2, 256, 192, 300, 150.0f, 400, 300},
        PlacementCase{"OnePixel", 1, 1, 1, 1024, 512, 0, 0.0f, 1, 1},
        PlacementCase{"NoPixels", 0, 768, 1, 1024, 512, 0, 384.0f, 0, 0}),
    [](const ::testing::TestParamInfo<PlacementCase>& testInfo) { return testInfo.param.name; });

TEST(Placement, TheMapIsWholeOnSmallFramesAndSpansMostOfLargeOnes) {
    struct Frame {
        unsigned w, h;
    };
    for (const Frame f : {Frame{640, 480}, Frame{800, 600}, Frame{1024, 768}, Frame{1280, 720},
                          Frame{1920, 1080}, Frame{2560, 1440}, Frame{3840, 2160},
                          Frame{1280, 1024}, Frame{333, 517}}) {
        const PicturePlacement map = placePicture(f.w, f.h, 1, 1024, 512);
        EXPECT_GE(map.x, 0) << f.w << "x" << f.h;
        EXPECT_LE(map.x + map.w, static_cast<int>(f.w)) << f.w << "x" << f.h;
        EXPECT_GE(map.y, 0.0f) << f.w << "x" << f.h;
        EXPECT_LE(map.y + static_cast<float>(map.h), static_cast<float>(f.h)) << f.w << "x" << f.h;
        // It spans the frame's width or, on a wider frame, three quarters of it.
        EXPECT_GE(4 * map.w, 3 * static_cast<int>(f.w) - 4) << f.w << "x" << f.h;
    }
}

struct GridCase {
    const char* name;
    unsigned frameWidth, frameHeight;
    OverlayGrid grid;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class OverlayGridTest : public ::testing::TestWithParam<GridCase> {};

// The grid is the frame measured in design units. At 1920 x 1080 the scale is 1080 / 768 =
// 1.40625, so the height stays 768 and the width grows to 1920 / 1.40625 = 4096 / 3.
TEST_P(OverlayGridTest, KeepsOneSideOfTheDesignAndTheFramesShape) {
    const GridCase& c = GetParam();
    const OverlayGrid grid = overlayGrid(c.frameWidth, c.frameHeight);
    EXPECT_EQ(grid.scale, c.grid.scale);
    EXPECT_FLOAT_EQ(grid.width, c.grid.width);
    EXPECT_FLOAT_EQ(grid.height, c.grid.height);
    if (c.frameWidth != 0 && c.frameHeight != 0) {
        EXPECT_TRUE(grid.width == 1024.0f || grid.height == 768.0f);
        EXPECT_NEAR(grid.width * grid.scale, static_cast<float>(c.frameWidth), 1e-3f);
        EXPECT_NEAR(grid.height * grid.scale, static_cast<float>(c.frameHeight), 1e-3f);
    }
}

// In the case Odd the height decides, since 767 / 768 is just below 1023 / 1024. A frame without
// pixels has scale 0 and keeps the design size, so nothing is divided by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, OverlayGridTest,
    ::testing::Values(GridCase{"DesignSize", 1024, 768, {1.0f, 1024.0f, 768.0f}},
                      GridCase{"SameShapeSmaller", 640, 480, {0.625f, 1024.0f, 768.0f}},
                      GridCase{"Wide", 1920, 1080, {1.40625f, 4096.0f / 3.0f, 768.0f}},
                      GridCase{"Tall", 768, 1024, {0.75f, 1024.0f, 4096.0f / 3.0f}},
                      GridCase{"Odd", 1023, 767, {767.0f / 768.0f, 1023.0f * 768.0f / 767.0f, 768.0f}},
                      GridCase{"NoPixels", 0, 0, {0.0f, 1024.0f, 768.0f}}),
    [](const ::testing::TestParamInfo<GridCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
