// The show's content played through the capture's frame path: the five
// states in order, every one lit, the lamps of the first scene following the
// music's rows, and the end at order 18.
#include "gl/offscreen.h"
#include "mesh/scene_set.h"
#include "show/capture.h"
#include "show/show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace zo3 {
namespace {

const std::string kBin = ZO3_BIN_DIR;

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double meanLevel(const OffscreenContext& context) {
    const std::vector<std::uint8_t> pixels = context.readPixelsBottomUp();
    double sum = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    return sum / (static_cast<double>(pixels.size()) / 4 * 3);
}

TEST(ShowCapture, PlaysItsStatesLitWithTheLampsOnTheRowsAndEndsAtOrderEighteen) {
    constexpr int kWidth = 64, kHeight = 48;
    auto context = OffscreenContext::create(kWidth, kHeight);
    ASSERT_NE(context, nullptr);
    resetSceneRun();
    loadShowContent(kBin, kWidth, kHeight, 1024.0f);
    const MusicPositions music = decodeMusicPositions(
        fileBytes(kBin + "/zo3.it"), "zo3.it", std::numeric_limits<double>::infinity(), {});
    ASSERT_TRUE(music.reachedEndOrder);

    // Frames just after these rows of order 1 start, between them four a
    // second: the lamps rise after rows 6, 10, 11 and 12 and go out after
    // 15, 24, 27 and 30.
    const std::set<int> lampRows = {5, 9, 14, 22, 26, 33};
    std::vector<std::int64_t> frames;
    for (const RowStart& row : music.rows) {
        if (row.order == 1 && lampRows.count(row.row)) frames.push_back(row.frame + 1);
    }
    for (std::int64_t f = 0; f < music.rows.back().frame + kMusicSampleRate; f += kMusicSampleRate / 4) {
        frames.push_back(f);
    }
    std::sort(frames.begin(), frames.end());

    CaptureClock clock(music, kMusicSampleRate);
    RowStepper stepper(music);
    std::vector<int> states;
    std::map<int, double> brightest;  // by state
    std::map<int, double> lampFrames;  // order 1's rows
    int endedAt = -1;
    for (std::int64_t frame : frames) {
        clock.setFrame(frame);
        const int position = clock.musicPosition();
        if (!stepper.stepTo(showRun().timeline, clock.seconds()) || runFrame(clock) == 0) {
            endedAt = position >> 8;
            break;
        }
        const int state = showRun().timeline.sceneState;
        if (states.empty() || states.back() != state) states.push_back(state);
        const double level = meanLevel(*context);
        brightest[state] = std::max(brightest[state], level);
        if ((position >> 8) == 1 && lampRows.count(position & 255)) lampFrames[position & 255] = level;
    }
    EXPECT_EQ(endedAt, 18);
    EXPECT_EQ(states, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& [state, level] : brightest) EXPECT_GT(level, 8.0) << "state " << state;
    ASSERT_EQ(lampFrames.size(), lampRows.size());
    // The lamps take a second (eight rows) to come up: the last ones are
    // still rising when the first goes out on row 15, so the frame is
    // brightest around row 22 and darkens from there.
    EXPECT_LT(lampFrames[5], lampFrames[9]);
    EXPECT_LT(lampFrames[9], lampFrames[14]);
    EXPECT_LT(lampFrames[14], lampFrames[22]);
    EXPECT_GT(lampFrames[22], lampFrames[26]);
    EXPECT_GT(lampFrames[26], lampFrames[33]);
}

}  // namespace
}  // namespace zo3
