// The show's own frame at the sizes viewers use: the map, once it has faded
// in, is whole on a small frame and spans most of a wide one.
#include "gl/offscreen.h"
#include "mesh/scene_set.h"
#include "show/capture.h"
#include "show/show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace zo3 {
namespace {

const std::string kBin = ZO3_BIN_DIR;

// The map's ink is white; the cave program's drops, drawn in a grey of 0.2
// over the darkened scene, stay far below this.
constexpr int kInkLevel = 200;

struct InkColumns {
    int first = -1;
    int last = -1;
};

// Draws the first frame that shows the map at full brightness and returns
// the leftmost and rightmost columns holding its ink.
InkColumns mapColumns(int width, int height) {
    auto context = OffscreenContext::create(width, height);
    EXPECT_NE(context, nullptr);
    if (context == nullptr) return {};
    resetSceneRun();
    loadShowContent(kBin, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    1024.0f);
    std::ifstream in(kBin + "/zo3.it", std::ios::binary);
    const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    const MusicPositions music = decodeMusicPositions(
        module, "zo3.it", std::numeric_limits<double>::infinity(), {});
    ShowRun& run = showRun();
    CaptureClock clock(music, 4.0);
    InkColumns ink;
    for (std::int64_t n = 0; n < 100000; ++n) {
        clock.setFrame(n);
        const TimelineFrame frame = advanceTimeline(
            run.timeline, clock.musicPosition(), static_cast<float>(clock.elapsedSeconds()));
        if (frame.ended) break;
        const FramePlan plan = planFrame(run.timeline, frame, run.jitter);
        const auto end = plan.pictures.begin() + plan.pictureCount;
        const bool mapFull = std::any_of(plan.pictures.begin(), end, [](const PictureDraw& p) {
            return p.picture == kMap && p.brightness >= 1.0f;
        });
        if (!mapFull) continue;
        drawFrame(plan);
        const std::vector<std::uint8_t> pixels = context->readPixelsTopDown();
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
                if (std::max({p[0], p[1], p[2]}) < kInkLevel) continue;
                if (ink.first < 0) ink.first = x;
                ink.last = x;
                break;
            }
        }
        break;
    }
    resetSceneRun();
    return ink;
}

TEST(FrameSize, TheMapIsWholeOnSmallFramesAndSpansWideOnes) {
    struct Size {
        int width, height;
        double minimumShare;  // of the frame's width that the map's ink spans
    };
    for (const Size size : {Size{640, 480, 0.8}, Size{1920, 1080, 0.6}, Size{800, 800, 0.8}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const InkColumns ink = mapColumns(size.width, size.height);
        ASSERT_GE(ink.first, 0) << "no frame showed the map";
        // A map cut by the frame's sides would have ink in its outermost columns.
        EXPECT_GE(ink.first, 2);
        EXPECT_LT(ink.last, size.width - 2);
        EXPECT_GE(ink.last - ink.first + 1, size.minimumShare * size.width);
    }
}

}  // namespace
}  // namespace zo3
