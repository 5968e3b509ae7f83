// zo3-tool timeline --plot on the fixture show: a PNG of the requested size
// whose state bands lie at the times of the orders that start the states.
#include "show/capture.h"
#include "show/seek.h"
#include "tests/support/tool_run.h"
#include "timeline/timeline.h"
#include "tools/plot/timeline_plot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zo3 {
namespace {

const std::string kFixture = ZO3_FIXTURE_DIR;

struct SurfaceCloser {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceCloser>;

// The RGB of the pixel at (x, y).
std::array<int, 3> pixel(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t value;
    std::memcpy(&value, data + static_cast<std::size_t>(y) * stride + 4 * x, 4);
    return {static_cast<int>((value >> 16) & 255), static_cast<int>((value >> 8) & 255),
            static_cast<int>(value & 255)};
}

TEST(TimelinePlot, StateBandsLieAtTheOrdersTimes) {
    constexpr int kWidth = 800;
    constexpr int kHeight = 500;
    test::ScratchFile out("plot.png");
    const test::ToolRun run = test::runTool(
        {"timeline", "--plot", out.path(), "--dir", kFixture, "--size", "800", "500"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    Surface png(cairo_image_surface_create_from_png(out.path().c_str()));
    ASSERT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png.get()), kWidth);
    EXPECT_EQ(cairo_image_surface_get_height(png.get()), kHeight);

    std::ifstream in(kFixture + "/zo3.it", std::ios::binary);
    const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    const MusicPositions music =
        decodeMusicPositions(module, "zo3.it", std::numeric_limits<double>::infinity(), {});
    ASSERT_TRUE(music.reachedEndOrder);
    const plot::PlotLayout layout = plot::plotLayout(kWidth, kHeight, music.endOrderSeconds);
    const plot::Rect& band = layout.lanes[plot::kStateLane];
    // Below the states' names.
    const int y = static_cast<int>(band.y + band.h * 0.75);

    auto start = [&](int order) {
        return rowSeconds(music, static_cast<std::size_t>(findRow(music, order, 0)));
    };
    struct Sample {
        double t;
        int state;
    };
    std::vector<Sample> samples;
    for (int order = 0; order < kEndOrder; ++order) {
        const int state = stateForOrder(order, 0);
        // Just after the order starts, in its middle, and just before it ends.
        for (double t : {start(order) + 0.15, (start(order) + start(order + 1)) / 2,
                         start(order + 1) - 0.15}) {
            samples.push_back({t, state});
        }
    }
    for (const Sample& s : samples) {
        SCOPED_TRACE("t " + std::to_string(s.t) + " state " + std::to_string(s.state));
        const int x = static_cast<int>(std::floor(layout.xAt(s.t)));
        const unsigned char* colour = plot::kStateColours[s.state];
        EXPECT_EQ(pixel(png.get(), x, y), (std::array<int, 3>{colour[0], colour[1], colour[2]}));
    }
    // Nothing of the bands after the show's end, nor left of its start.
    EXPECT_EQ(pixel(png.get(), static_cast<int>(layout.xAt(0)) - 3, y),
              (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(png.get(), kWidth - 2, y), (std::array<int, 3>{255, 255, 255}));
}

// The values drawn are the timeline's: in the middle of order 4 the state is
// 1, the program qz1 and light 0 is full; the logo fades in at the end of
// order 3.
TEST(TimelinePlot, TheTraceHoldsTheTimelinesValues) {
    std::ifstream in(kFixture + "/zo3.it", std::ios::binary);
    const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    const MusicPositions music =
        decodeMusicPositions(module, "zo3.it", std::numeric_limits<double>::infinity(), {});
    const plot::TimelineTrace trace = plot::traceTimeline(music, 100);
    ASSERT_EQ(trace.orderStarts.size(), static_cast<std::size_t>(kEndOrder + 1));
    EXPECT_DOUBLE_EQ(trace.seconds, music.endOrderSeconds);
    EXPECT_LT(trace.samples.back().t, trace.seconds);
    auto at = [&](double t) {
        return trace.samples[static_cast<std::size_t>(std::lround(t * 100))];
    };
    const plot::TimelineSample mid4 = at(trace.orderStarts[4] + 0.8);
    EXPECT_EQ(mid4.order, 4);
    EXPECT_EQ(mid4.state, 1);
    EXPECT_EQ(mid4.program, 1);
    EXPECT_EQ(mid4.levels[0], 1.0f);
    const plot::TimelineSample end3 = at(trace.orderStarts[4] - 0.02);
    EXPECT_EQ(end3.program, 0);
    EXPECT_GT(end3.pictures[kLogo], 0.0f);
}

}  // namespace
}  // namespace zo3
