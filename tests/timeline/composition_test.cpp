#include "timeline/composition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zo3 {
namespace {

constexpr int at(int order, int row) { return order * 256 + row; }

struct ShowRun {
    TimelineState state;
    TimelineFrame frame;
    FramePlan plan;
    int jitterCalls = 0;

    const FramePlan& step(int position, float t, int jitterValue = 1) {
        frame = advanceTimeline(state, position, t);
        plan = planFrame(state, frame, [&] {
            ++jitterCalls;
            return jitterValue;
        });
        return plan;
    }
};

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
    run.step(at(4, 5), 21.0f);
    EXPECT_EQ(describe(run.plan), "qz1");  // photo 1 faded out

    run.step(at(8, 0), 30.0f);
    EXPECT_EQ(describe(run.plan), "qz2 foto2x2b");
    EXPECT_EQ(run.plan.cameraTime, 300.0f);
    EXPECT_EQ(run.jitterCalls, 2);  // no jitter in state 2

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

TEST_P(PlacementTest, CentresOnTheNominalFrame) {
    const PlacementCase& c = GetParam();
    const PicturePlacement p =
        placePicture(c.frameWidth, c.frameHeight, c.scale, c.pictureWidth, c.visibleHeight);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.w, c.w);
    EXPECT_EQ(p.h, c.h);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlacementTest,
    ::testing::Values(PlacementCase{"PhotoAtScaleTwo", 1024, 768, 2, 256, 192, 256, 192.0f, 512, 384},
                      PlacementCase{"WiderThanFrame", 320, 240, 2, 256, 192, -96, -72.0f, 512, 384},
                      PlacementCase{"OddDifference", 1024, 768, 1, 255, 191, 384, 288.5f, 255, 191},
                      PlacementCase{"OddNegative", 100, 100, 1, 101, 100, -1, 0.0f, 101, 100}),
    [](const ::testing::TestParamInfo<PlacementCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
