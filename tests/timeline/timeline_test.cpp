#include "timeline/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zo3 {
namespace {

constexpr int at(int order, int row) { return order * 256 + row; }

struct Step {
    int position;
    float t;
};

struct TimelineCase {
    const char* name;
    std::vector<Step> frames;
    // Expected after the last frame.
    bool ended;
    int sceneState;
    std::array<float, 5> ramps;
    std::array<float, 5> levels;
};

void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

class TimelineTest : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(TimelineTest, FrameSequenceGivesValues) {
    const TimelineCase& c = GetParam();
    TimelineState state;
    TimelineFrame frame;
    for (const Step& step : c.frames) frame = advanceTimeline(state, step.position, step.t);
    EXPECT_EQ(frame.ended, c.ended);
    EXPECT_EQ(state.sceneState, c.sceneState);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(state.ramps[i].value, c.ramps[i]) << "ramp " << i;
        EXPECT_FLOAT_EQ(state.lightLevels[i], c.levels[i]) << "light level " << i;
    }
}

// Light levels are 0.25 + 0.75 * ramp for a ramp at v.
constexpr float level(float v) { return 0.25f + 0.75f * v; }

INSTANTIATE_TEST_SUITE_P(
    Table, TimelineTest,
    ::testing::Values(
        // The entry action sets ramps 0-3 to 1, the row-0 event drops them at once.
        TimelineCase{"FirstFrameAtZero", {{at(0, 0), 0.0f}}, false, 0,
                     {0, 0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
        // Row 6 at 10.0 s: light 0 rises from 0.25 to 1.0 over one second.
        TimelineCase{"RowSixRisesHalfway", {{at(0, 0), 0.0f}, {at(0, 6), 10.0f}, {at(0, 7), 10.5f}},
                     false, 0, {0.5f, 0, 0, 0, 0}, {level(0.5f), 0.25f, 0.25f, 0.25f, 0.25f}},
        TimelineCase{"RowSixRisesFully", {{at(0, 0), 0.0f}, {at(0, 6), 10.0f}, {at(0, 8), 11.5f}},
                     false, 0, {1, 0, 0, 0, 0}, {1.0f, 0.25f, 0.25f, 0.25f, 0.25f}},
        // Row 15 restarts the fall from the previous frame's value (0.25 here).
        TimelineCase{"RowFifteenFallsFromPreviousValue",
                     {{at(0, 0), 0.0f}, {at(0, 6), 10.0f}, {at(0, 7), 10.25f}, {at(0, 15), 10.5f}},
                     false, 0, {0.25f, 0, 0, 0, 0}, {level(0.25f), 0.25f, 0.25f, 0.25f, 0.25f}},
        TimelineCase{"FallReachesZero",
                     {{at(0, 0), 0.0f}, {at(0, 6), 10.0f}, {at(0, 7), 10.25f}, {at(0, 15), 10.5f},
                      {at(0, 16), 10.75f}},
                     false, 0, {0, 0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
        // No frame saw row 0: the lights stay at 1 until their own rise events.
        TimelineCase{"UnobservedRowZero", {{at(0, 1), 0.0f}, {at(0, 2), 3.0f}}, false, 0,
                     {1, 1, 1, 1, 0}, {1.0f, 1.0f, 1.0f, 1.0f, 0.25f}},
        TimelineCase{"UnobservedRowZeroThenRise", {{at(0, 1), 0.0f}, {at(0, 6), 3.0f}}, false, 0,
                     {0, 1, 1, 1, 0}, {0.25f, 1.0f, 1.0f, 1.0f, 0.25f}},
        // Back on a handled cell: row 6 does not restart the ramp.
        TimelineCase{"HandledCellDoesNothing",
                     {{at(0, 0), 0.0f}, {at(0, 6), 1.0f}, {at(0, 7), 1.5f}, {at(0, 6), 1.75f}},
                     false, 0, {0.75f, 0, 0, 0, 0}, {level(0.75f), 0.25f, 0.25f, 0.25f, 0.25f}},
        // The same rows act again in the next order.
        TimelineCase{"RowsActAgainInOrderOne",
                     {{at(0, 0), 0.0f}, {at(0, 6), 1.0f}, {at(1, 0), 2.0f}}, false, 0,
                     {0, 0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
        // End of order 3: lights 0-3 full, logo ramp started (it moves from the next frame).
        TimelineCase{"LogoTrigger", {{at(0, 0), 0.0f}, {at(3, 31), 40.0f}}, false, 0,
                     {0, 0, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 1.0f, 0.25f}},
        TimelineCase{"LogoFadesIn",
                     {{at(0, 0), 0.0f}, {at(3, 31), 40.0f}, {at(3, 40), 40.5f}}, false, 0,
                     {0, 0, 0, 0, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f, level(0.5f)}},
        // State 1: the overlay ramp falls from 1 to 0 in one second.
        TimelineCase{"StateOneFade", {{at(4, 0), 20.0f}, {at(4, 1), 20.5f}}, false, 1,
                     {0, 0, 0, 0, 0.5f}, {1.0f, 0.25f, 0.25f, 0.25f, level(0.5f)}},
        // State 2: the same fall takes four seconds.
        TimelineCase{"StateTwoFade", {{at(8, 0), 20.0f}, {at(8, 1), 22.0f}}, false, 2,
                     {0, 0, 0, 0, 0.5f}, {1.0f, 0.25f, 0.25f, 0.25f, level(0.5f)}},
        // State 3 before the finale: light 0 at 0.6, ramp 3 falling over four seconds.
        TimelineCase{"StateThreeBeforeFinale", {{at(10, 0), 50.0f}, {at(10, 5), 52.0f}}, false, 3,
                     {0, 0, 0, 0.5f, 0}, {0.6f, 0.25f, 0.25f, level(0.5f), 0.25f}},
        TimelineCase{"StateThreeFinale",
                     {{at(10, 0), 50.0f}, {at(13, 31), 60.0f}, {at(13, 40), 61.0f}}, false, 3,
                     {0, 0, 0, 0, 0.75f}, {0.6f * 0.75f, 0.25f, 0.25f, 0.25f, level(0.75f)}},
        // State 4: light 0 holds 1.0 for 12 s, then falls to 0 at 16 s.
        TimelineCase{"StateFourHolds", {{at(14, 0), 100.0f}, {at(15, 0), 111.9f}}, false, 4,
                     {0, 0, 0, 0, 0}, {1.0f, 0.25f, 0.25f, 0.25f, 0.25f}},
        TimelineCase{"StateFourFalls", {{at(14, 0), 100.0f}, {at(15, 0), 114.0f}}, false, 4,
                     {0, 0, 0, 0, 0.5f}, {0.5f, 0.25f, 0.25f, 0.25f, level(0.5f)}},
        TimelineCase{"StateFourDark", {{at(14, 0), 100.0f}, {at(17, 0), 116.0f}}, false, 4,
                     {0, 0, 0, 0, 1.0f}, {0.0f, 0.25f, 0.25f, 0.25f, 1.0f}},
        // Order 18 ends the show without touching a ramp.
        TimelineCase{"OrderEighteenEnds", {{at(14, 0), 100.0f}, {at(18, 0), 114.0f}}, true, 4,
                     {0, 0, 0, 1, 0}, {1.0f, 0.25f, 0.25f, 1.0f, 0.25f}},
        // Order 19 keeps the last state and goes on.
        TimelineCase{"OrderNineteenKeepsState", {{at(14, 0), 100.0f}, {at(19, 0), 114.0f}}, false, 4,
                     {0, 0, 0, 0, 0.5f}, {0.5f, 0.25f, 0.25f, 0.25f, level(0.5f)}}),
    [](const ::testing::TestParamInfo<TimelineCase>& testInfo) { return testInfo.param.name; });

TEST(Timeline, CellsAreMarkedAndHandledOnce) {
    TimelineState state;
    advanceTimeline(state, at(0, 6), 1.0f);
    EXPECT_EQ(state.visitedCells[6], 2);
    advanceTimeline(state, at(4, 6), 2.0f);
    EXPECT_EQ(state.visitedCells[4 * 128 + 6], 1);  // only state 0 handles events
    // A row of 128 or more lands in the next order's cells.
    advanceTimeline(state, at(5, 130), 3.0f);
    EXPECT_EQ(state.visitedCells[6 * 128 + 2], 1);
    // Outside the table nothing is marked and the state stays.
    TimelineState far;
    advanceTimeline(far, at(64, 0), 1.0f);
    advanceTimeline(far, -256, 1.0f);
    for (std::uint8_t cell : far.visitedCells) EXPECT_EQ(cell, 0);
    EXPECT_EQ(far.sceneState, 0);
}

TEST(Timeline, EntryActionsRunOncePerRun) {
    TimelineState state;
    advanceTimeline(state, at(4, 0), 10.0f);
    advanceTimeline(state, at(2, 0), 11.0f);  // back in state 0: no entry action again
    advanceTimeline(state, at(4, 1), 12.0f);
    EXPECT_EQ(state.ramps[4].startTime, 10.0f);
}

TEST(Timeline, LogoStartTimeIsSetOnce) {
    TimelineState state;
    advanceTimeline(state, at(3, 31), 40.0f);
    advanceTimeline(state, at(3, 32), 41.0f);
    EXPECT_EQ(state.logoStartTime, 40.0f);
    EXPECT_EQ(state.ramps[4].startTime, 40.0f);
}

TEST(UpdateRamps, NotANumberClampsToZeroAndHoldingIsNotClamped) {
    TimelineState state;
    state.ramps[0] = FadeRamp{+1, 0.0f, NAN, 0.0f};
    state.ramps[1] = FadeRamp{0, 0.0f, -3.0f, 0.0f};
    state.ramps[2] = FadeRamp{+1, 0.0f, 0.5f, 0.0f};
    updateRamps(state, 2.0f, 1.0f);
    EXPECT_EQ(state.ramps[0].value, 0.0f);
    EXPECT_EQ(state.ramps[1].value, -3.0f);
    EXPECT_EQ(state.lightLevels[1], 0.25f + 0.75f * -3.0f);
    EXPECT_EQ(state.ramps[2].value, 1.0f);
}

TEST(StateForOrder, MapsTheTable) {
    const std::vector<std::pair<int, int>> table = {{0, 0},  {3, 0},  {4, 1},  {7, 1},  {8, 2},
                                                    {9, 2},  {10, 3}, {13, 3}, {14, 4}, {17, 4},
                                                    {18, -1}, {19, 2}, {-1, 2}};
    for (auto [order, expected] : table) EXPECT_EQ(stateForOrder(order, 2), expected) << order;
}

}  // namespace
}  // namespace zo3
