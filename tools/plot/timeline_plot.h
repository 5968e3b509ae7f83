// zo3-tool timeline --plot: the whole show over time in one picture, drawn
// with Cairo. The values come from the timeline run through the music as the
// capture runs it; the layout is fixed by the picture's size, so that what is
// drawn where can be checked.
#pragma once

#include "show/capture.h"
#include "timeline/content_names.h"
#include "timeline/timeline.h"

#include <array>
#include <string>
#include <vector>

namespace zo3::plot {

// The timeline's values at one frame.
struct TimelineSample {
    double t = 0;
    int order = 0;
    int state = 0;
    int program = -1;  // index of the program drawn, -1 none
    std::array<float, kRampCount> ramps{};
    std::array<float, kRampCount> levels{};
    std::array<float, kPictureCount> pictures{};  // brightness, 0 when not drawn
};

struct TimelineTrace {
    std::vector<TimelineSample> samples;
    std::vector<double> orderStarts;  // seconds where order i first starts, -1 never
    double seconds = 0;               // the time plotted: up to the end order, or the song's end
};

// The show's values at `fps` frames a second from the start of `music` to
// the frame that ends the show (or the end of the decoded music).
TimelineTrace traceTimeline(const MusicPositions& music, double fps);

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};

// The lanes, top to bottom.
enum Lane { kStateLane, kRampLane, kLightLane, kProgramLane, kPictureLane, kLaneCount };

struct PlotLayout {
    Rect lanes[kLaneCount];
    double seconds = 1;
    // The x of time t in every lane.
    double xAt(double t) const { return lanes[0].x + lanes[0].w * t / seconds; }
};

PlotLayout plotLayout(int width, int height, double seconds);

// The fill of each state's band, RGB 0..255.
constexpr unsigned char kStateColours[5][3] = {
    {70, 110, 190}, {90, 170, 100}, {210, 160, 60}, {190, 80, 80}, {140, 90, 170}};

// The smallest picture the layout fits in.
constexpr int kMinPlotWidth = 320;
constexpr int kMinPlotHeight = 240;

// Draws the trace into a width x height PNG at `path`, with `title` at the
// top. Throws DataError naming the path when it cannot be written.
void writeTimelinePlot(const TimelineTrace& trace, const std::string& title, int width, int height,
                       const std::string& path);

}  // namespace zo3::plot
