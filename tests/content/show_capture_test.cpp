// The show's content played through the capture's frame path: the five
// states in order, every one lit, the lamps of the first scene following the
// music's rows, and the end at order 18.
#include "gl/offscreen.h"
#include "mesh/scene_set.h"
#include "show/capture.h"
#include "show/show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

struct FrameLevels {
    double mean = 0;  // of all channels, 0..255
    double lit = 0;  // the share of pixels whose brightest channel reaches kLitLevel
};

// A pixel this bright (4 %) reads on a screen in a dark room; a frame with
// fewer than a tenth of its pixels there is mostly black.
constexpr int kLitLevel = 10;

FrameLevels frameLevels(const OffscreenContext& context) {
    const std::vector<std::uint8_t> pixels = context.readPixelsBottomUp();
    double sum = 0;
    std::size_t lit = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
        if (std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) >= kLitLevel) ++lit;
    }
    const double count = static_cast<double>(pixels.size()) / 4;
    return {sum / (count * 3), static_cast<double>(lit) / count};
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

    // Frames just after these rows of orders 0 to 3 start, between them four
    // a second: the lamps rise after rows 6, 10, 11 and 12 and go out after
    // 15, 24, 27 and 30.
    const std::set<int> lampRows = {5, 9, 14, 22, 26, 33};
    std::vector<std::int64_t> frames;
    for (const RowStart& row : music.rows) {
        if (row.order <= 3 && lampRows.count(row.row)) frames.push_back(row.frame + 1);
    }
    for (std::int64_t f = 0; f < music.rows.back().frame + kMusicSampleRate; f += kMusicSampleRate / 4) {
        frames.push_back(f);
    }
    std::sort(frames.begin(), frames.end());

    CaptureClock clock(music, kMusicSampleRate);
    RowStepper stepper(music);
    std::vector<int> states;
    std::map<int, double> brightest;  // by state
    std::map<int, std::map<int, double>> lampFrames;  // by order and row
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
        const FrameLevels levels = frameLevels(*context);
        brightest[state] = std::max(brightest[state], levels.mean);
        // No frame is mostly black, but for the cave's scripted fade to
        // black under the map at the end, the logo's fade in from black
        // (opaque and a third of the nominal frame's height, it covers all of
        // this small frame), and the hall of lamps between their hits: its
        // room is exposed for the lamps at full, and at their resting level
        // only the bulbs glow.
        const bool fading = state == 4 && showRun().timeline.ramps[4].value > 0;
        const bool logo = state == 0 && showRun().timeline.logoStartTime >= 0;
        const auto& lights = showRun().timeline.lightLevels;
        const bool lampsLow = state == 0 && *std::max_element(lights.begin(), lights.begin() + 4) < 0.5f;
        if (!fading && !logo && !lampsLow) {
            EXPECT_GE(levels.lit, 0.1) << "state " << state << " at " << (position >> 8) << ":"
                                       << (position & 255) << " is mostly black (mean "
                                       << levels.mean << ")";
        }
        if ((position >> 8) <= 3 && lampRows.count(position & 255)) {
            lampFrames[position >> 8][position & 255] = levels.mean;
        }
    }
    EXPECT_EQ(endedAt, 18);
    EXPECT_EQ(states, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& [state, level] : brightest) EXPECT_GT(level, 8.0) << "state " << state;
    ASSERT_EQ(lampFrames.size(), 4u);
    for (auto& [order, lamps] : lampFrames) {
        SCOPED_TRACE("order " + std::to_string(order));
        ASSERT_EQ(lamps.size(), lampRows.size());
        // The lamps take a second (eight rows) to come up: the last ones are
        // still rising when the first goes out on row 15, so the frame
        // brightens up to rows 14 to 22 (where the lamps flood the room) and
        // darkens from there.
        EXPECT_LT(lamps[5], lamps[9]);
        EXPECT_LT(lamps[9], lamps[14]);
        EXPECT_LT(lamps[9], lamps[22]);
        EXPECT_GT(lamps[22], lamps[26]);
        // In order 3 the logo comes on row 31 with every lamp at full.
        if (order < 3) {
            EXPECT_GT(lamps[26], lamps[33]);
        }
    }
}

}  // namespace
}  // namespace zo3
