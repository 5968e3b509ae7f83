/*
 * Plays the fixture show twice through an offscreen context, once cold and once after the warm-up,
 * and requires the same pixels from both. Each run resets the scene, loads the content, steps a
 * capture clock until the show ends and appends each frame's pixels. Scene, draw settings and
 * jitter source are shared by the whole process, so a run puts them back before it returns.
 */
#include "gl/offscreen.h"
#include "mesh/prepared_draw.h"
#include "mesh/scene_set.h"
#include "show/capture.h"
#include "show/show.h"
#include "show/warm_up.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace zo3 {
namespace {

const std::string kBin = ZO3_BIN_DIR;

// The fixture show's frames at 2 per second, read back one after another.
std::vector<std::uint8_t> showFrames(bool warmUp) {
    constexpr int kWidth = 80;
    constexpr int kHeight = 60;
    auto context = OffscreenContext::create(kWidth, kHeight);
    EXPECT_NE(context, nullptr);
    if (context == nullptr) return {};
    resetSceneRun();
    loadShowContent(kBin, kWidth, kHeight, 1024.0f);
    drawSettings().bufferObjects = true;
    if (warmUp) {
        warmUpDrawing();
        const std::vector<std::uint8_t> cleared = context->readPixelsBottomUp();
        for (std::size_t i = 0; i < cleared.size(); i += 4) {
            EXPECT_EQ(cleared[i] + cleared[i + 1] + cleared[i + 2], 0) << "pixel " << i / 4;
        }
    }
    std::ifstream in(kBin + "/zo3.it", std::ios::binary);
    const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    const MusicPositions music = decodeMusicPositions(
        module, "zo3.it", std::numeric_limits<double>::infinity(), {});
    int jitter = 0;
    // Alternates 1, 0, 1, 0, so both runs get the same jitter. The function refers to a local
    // variable and must be replaced before this one returns.
    showRun().jitter = [&jitter] { return jitter ^= 1; };
    CaptureClock clock(music, 2.0);
    std::vector<std::uint8_t> frames;
    for (std::int64_t n = 0; n < 10000; ++n) {
        clock.setFrame(n);
        if (runFrame(clock) == 0) break;
        const std::vector<std::uint8_t> pixels = context->readPixelsBottomUp();
        frames.insert(frames.end(), pixels.begin(), pixels.end());
    }
    showRun().jitter = randomJitter;
    drawSettings() = DrawSettings{};
    resetSceneRun();
    return frames;
}

// The warm-up leaves a cleared frame and changes nothing the show then draws:
// no program, timeline or light value.
TEST(WarmUp, LeavesTheShowAsItWas) {
    const std::vector<std::uint8_t> cold = showFrames(false);
    const std::vector<std::uint8_t> warm = showFrames(true);
    // More than 40 frames, or 20 seconds of show; without this, two empty runs would count as
    // equal.
    EXPECT_GT(cold.size(), 80u * 60 * 4 * 40);
    EXPECT_TRUE(cold == warm);
}

}  // namespace
}  // namespace zo3
