// Shows drawn from the prepared arrays and by walking the patch trees: every
// sampled frame of the fixture show and frames of every state of the show's
// own content, read back, agree in every byte, overlays and pictures
// included.
#include "gl/offscreen.h"
#include "mesh/prepared_draw.h"
#include "mesh/scene_set.h"
#include "show/capture.h"
#include "show/show.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace zo3 {
namespace {

// Plays the content in `directory` at `fps` through the capture's clock and
// draws every frame `drawn` picks both ways; the two read-backs must agree in
// every byte. Returns the states drawn and the frames played.
std::pair<std::set<int>, std::int64_t> compareShow(
    const std::string& directory, int width, int height, double fps,
    const std::function<bool(std::int64_t frame, bool newState)>& drawn) {
    auto context = OffscreenContext::create(width, height);
    EXPECT_NE(context, nullptr);
    if (!context) return {};
    resetSceneRun();
    loadShowContent(directory, width, height, 1024.0f);
    std::ifstream in(directory + "/zo3.it", std::ios::binary);
    const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    const MusicPositions music = decodeMusicPositions(
        module, "zo3.it", std::numeric_limits<double>::infinity(), {});
    ShowRun& run = showRun();
    int jitter = 0;
    run.jitter = [&jitter] { return jitter ^= 1; };

    CaptureClock clock(music, fps);
    std::set<int> states;
    std::int64_t n = 0;
    int lastState = -1;
    for (; n < 100000; ++n) {
        clock.setFrame(n);
        const TimelineFrame frame =
            advanceTimeline(run.timeline, clock.musicPosition(),
                            static_cast<float>(clock.elapsedSeconds()));
        if (frame.ended) break;
        const FramePlan plan = planFrame(run.timeline, frame, run.jitter);
        const bool newState = run.timeline.sceneState != lastState;
        lastState = run.timeline.sceneState;
        if (!drawn(n, newState)) continue;
        states.insert(run.timeline.sceneState);
        drawSettings().path = DrawPath::Immediate;
        drawFrame(plan);
        const std::vector<std::uint8_t> immediate = context->readPixelsBottomUp();
        drawSettings().path = DrawPath::PreparedArrays;
        drawFrame(plan);
        EXPECT_EQ(immediate, context->readPixelsBottomUp()) << directory << ": frame " << n;
        if (::testing::Test::HasFailure()) break;
    }
    run.jitter = randomJitter;
    resetSceneRun();
    return {states, n};
}

TEST(PreparedDraw, FixtureShowFramesMatchTheWalk) {
    const auto [states, frames] =
        compareShow(ZO3_FIXTURE_DIR, 160, 120, 10.0, [](std::int64_t, bool) { return true; });
    EXPECT_EQ(states, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_GT(frames, 200);  // the whole show, at 10 frames per second
}

// The show's own baked scenes, tens of thousands of triangles each: the
// first frame of every state and one every ten seconds.
TEST(PreparedDraw, ShowContentFramesMatchTheWalk) {
    const auto [states, frames] = compareShow(
        ZO3_BIN_DIR, 320, 240, 1.0,
        [](std::int64_t frame, bool newState) { return newState || frame % 10 == 5; });
    EXPECT_EQ(states, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_GT(frames, 130);  // the whole show, at one frame a second
}

}  // namespace
}  // namespace zo3
