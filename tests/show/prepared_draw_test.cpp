// The show's own content drawn from the prepared arrays and by walking the
// patch trees: every sampled frame of the fixture show, read back, agrees in
// every byte, overlays and pictures included.
#include "gl/offscreen.h"
#include "mesh/prepared_draw.h"
#include "mesh/scene_set.h"
#include "show/capture.h"
#include "show/show.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace zo3 {
namespace {

const std::string kBin = ZO3_BIN_DIR;

TEST(PreparedDraw, FixtureShowFramesMatchTheWalk) {
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    auto context = OffscreenContext::create(kWidth, kHeight);
    ASSERT_NE(context, nullptr);
    resetSceneRun();
    loadShowContent(kBin, kWidth, kHeight, 1024.0f);
    std::ifstream in(kBin + "/zo3.it", std::ios::binary);
    const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    const MusicPositions music = decodeMusicPositions(
        module, "zo3.it", std::numeric_limits<double>::infinity(), {});
    ShowRun& run = showRun();
    int jitter = 0;
    run.jitter = [&jitter] { return jitter ^= 1; };

    CaptureClock clock(music, 10.0);
    std::set<int> states;
    std::int64_t n = 0;
    for (; n < 100000; ++n) {
        clock.setFrame(n);
        const TimelineFrame frame =
            advanceTimeline(run.timeline, clock.musicPosition(),
                            static_cast<float>(clock.elapsedSeconds()));
        if (frame.ended) break;
        const FramePlan plan = planFrame(run.timeline, frame, run.jitter);
        states.insert(run.timeline.sceneState);
        drawSettings().path = DrawPath::Immediate;
        drawFrame(plan);
        const std::vector<std::uint8_t> immediate = context->readPixelsBottomUp();
        drawSettings().path = DrawPath::PreparedArrays;
        drawFrame(plan);
        ASSERT_EQ(immediate, context->readPixelsBottomUp()) << "frame " << n;
    }
    EXPECT_EQ(states, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_GT(n, 200);  // the whole show, at 10 frames per second
    run.jitter = randomJitter;
    resetSceneRun();
}

}  // namespace
}  // namespace zo3
