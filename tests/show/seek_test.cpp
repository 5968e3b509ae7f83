// Starting the show at any moment: the timeline brought there by stepping the
// rows before it must have the values of a run from the start.
#include "show/capture.h"
#include "show/seek.h"
#include "timeline/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace zo3 {
namespace {

const MusicPositions& fixtureMusic() {
    static const MusicPositions music = [] {
        std::ifstream in(std::string(ZO3_FIXTURE_DIR) + "/zo3.it", std::ios::binary);
        const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                                std::istreambuf_iterator<char>());
        return decodeMusicPositions(module, "zo3.it", std::numeric_limits<double>::infinity(), {});
    }();
    return music;
}

// A run from the start at 1000 frames a second, as the capture steps it, up
// to a last frame exactly where row `index` starts.
TimelineState runFromTheStart(const MusicPositions& music, std::size_t index) {
    const double target = rowSeconds(music, index);
    TimelineState state;
    RowStepper stepper(music);
    for (int n = 0; n / 1000.0 < target; ++n) {
        const double t = n / 1000.0;
        EXPECT_TRUE(stepper.stepTo(state, t));
        advanceTimeline(state, music.positionAt(t), static_cast<float>(t));
    }
    EXPECT_TRUE(stepper.stepTo(state, target));
    const RowStart& row = music.rows[index];
    advanceTimeline(state, row.order * 256 + row.row, static_cast<float>(target));
    return state;
}

struct Moment {
    int order;
    int row;
    const char* what;
};

TEST(FastForward, GivesTheValuesOfARunFromTheStart) {
    const MusicPositions& music = fixtureMusic();
    const Moment moments[] = {
        {0, 0, "the start"},
        {0, 11, "light 2 starts to rise, lights 0 and 1 up"},
        {2, 26, "inside the falling lights of the third order"},
        {3, 31, "the logo starts"},
        {4, 0, "state 1 entered"},
        {8, 0, "state 2 entered"},
        {10, 0, "state 3 entered"},
        {13, 31, "the finale starts"},
        {14, 0, "state 4 entered"},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(std::to_string(m.order) + ":" + std::to_string(m.row) + " " + m.what);
        const long index = findRow(music, m.order, m.row);
        ASSERT_GE(index, 0);
        const auto i = static_cast<std::size_t>(index);
        const TimelineState expected = runFromTheStart(music, i);

        TimelineState state;
        state.ramps[2].value = 0.5f;  // whatever was there before goes
        ASSERT_TRUE(fastForwardTimeline(state, music, i));
        // The first frame there, as the player draws it.
        const auto t = static_cast<float>(rowSeconds(music, i));
        advanceTimeline(state, m.order * 256 + m.row, t);

        EXPECT_EQ(state.sceneState, expected.sceneState);
        EXPECT_EQ(state.stateEntered, expected.stateEntered);
        EXPECT_EQ(state.visitedCells, expected.visitedCells);
        EXPECT_EQ(state.logoStartTime < 0, expected.logoStartTime < 0);
        EXPECT_NEAR(state.logoStartTime, expected.logoStartTime, 0.002);
        EXPECT_EQ(state.finaleStarted, expected.finaleStarted);
        // The run from the start sees a row up to a millisecond after it starts.
        for (int r = 0; r < kRampCount; ++r) {
            SCOPED_TRACE("ramp " + std::to_string(r));
            EXPECT_EQ(state.ramps[r].direction, expected.ramps[r].direction);
            EXPECT_NEAR(state.ramps[r].startTime, expected.ramps[r].startTime, 0.002);
            EXPECT_NEAR(state.ramps[r].startValue, expected.ramps[r].startValue, 0.003);
            EXPECT_NEAR(state.ramps[r].value, expected.ramps[r].value, 0.003);
            EXPECT_NEAR(state.lightLevels[r], expected.lightLevels[r], 0.003);
        }
    }
}

TEST(FastForward, ARowTheMusicNeverReachesIsNotFound) {
    const MusicPositions& music = fixtureMusic();
    EXPECT_EQ(findRow(music, 0, 0), 0);
    EXPECT_EQ(findRow(music, 0, 64), -1);  // the fixture's patterns have 64 rows
    EXPECT_EQ(findRow(music, 40, 0), -1);
    EXPECT_EQ(rowSeconds(music, 0), 0.0);
}

// The last row before the end order leaves the show in its last state; the
// first frame at the end order ends it.
TEST(FastForward, AtTheEndOrderTheFirstFrameEndsTheShow) {
    const MusicPositions& music = fixtureMusic();
    const long end = findRow(music, kEndOrder, 0);
    ASSERT_GE(end, 1);
    TimelineState state;
    EXPECT_TRUE(fastForwardTimeline(state, music, static_cast<std::size_t>(end - 1)));
    EXPECT_EQ(state.sceneState, 4);
    ASSERT_TRUE(fastForwardTimeline(state, music, static_cast<std::size_t>(end)));
    const auto t = static_cast<float>(rowSeconds(music, static_cast<std::size_t>(end)));
    EXPECT_TRUE(advanceTimeline(state, kEndOrder * 256, t).ended);
}

}  // namespace
}  // namespace zo3
