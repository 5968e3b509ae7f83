/*
 * Runs the show's timeline over its music at a fixed frame rate, without drawing the show, and
 * charts what it did as a PNG picture. traceTimeline comes first and turns the music's rows into
 * samples of state, program, ramps, light levels and picture brightness. plotLayout divides the
 * image into lanes that share one time axis, and writeTimelinePlot fills them from the samples
 * through the small cairo helpers. The drawing goes from back to front, so the order marks lie
 * over the lanes. The picture is built in memory and reaches the disk only at the end.
 */
#include "tools/plot/timeline_plot.h"

#include "formats/file_writer.h"
#include "resources/data_error.h"
#include "timeline/composition.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace zo3::plot {

// Samples lie at n / fps seconds, so `fps` must be above zero. The trace stops at its end time or
// earlier, when the stepper or the timeline says so; the samples taken until then are kept and
// `seconds` is not shortened.
TimelineTrace traceTimeline(const MusicPositions& music, double fps) {
    TimelineTrace trace;
    trace.seconds = music.reachedEndOrder ? music.endOrderSeconds : music.endSeconds;
    // The first start of each order in seconds, with -1 for an order that is never played. Rows in
    // orders 0 and 2 alone give three entries, the middle one -1. An order that comes round again
    // keeps its first time.
    for (const RowStart& row : music.rows) {
        if (row.order >= trace.orderStarts.size()) trace.orderStarts.resize(row.order + 1, -1);
        if (trace.orderStarts[row.order] < 0) {
            trace.orderStarts[row.order] = static_cast<double>(row.frame) / kMusicSampleRate;
        }
    }
    TimelineState state;
    RowStepper stepper(music);
    // Always 0, so the plans take no variation from the jitter and the plot does not depend on it.
    const JitterSource still = [] { return 0; };
    for (long n = 0;; ++n) {
        // Computed from the frame number and not by adding 1 / fps each turn, so rounding errors
        // do not pile up: frame 90 at 60 fps is at 1.5.
        const double t = static_cast<double>(n) / fps;
        if (t >= trace.seconds) break;
        // All three steps work on the same `state` and must keep this order: the stepper brings it
        // to `t`, advanceTimeline makes the frame, and planFrame reads both.
        if (!stepper.stepTo(state, t)) break;
        const TimelineFrame frame =
            advanceTimeline(state, music.positionAt(t), static_cast<float>(t));
        if (frame.ended) break;
        const FramePlan plan = planFrame(state, frame, still);
        TimelineSample sample;
        sample.t = t;
        sample.order = frame.order;
        sample.state = state.sceneState;
        sample.program = plan.program;
        for (int i = 0; i < kRampCount; ++i) {
            sample.ramps[i] = state.ramps[i].value;
            sample.levels[i] = state.lightLevels[i];
        }
        // Stored by picture number, not by place in the plan, so each picture keeps its own line
        // in the plot. One that the plan does not name keeps the sample's initial value.
        for (int i = 0; i < plan.pictureCount; ++i) {
            sample.pictures[plan.pictures[i].picture] = plan.pictures[i].brightness;
        }
        trace.samples.push_back(sample);
    }
    // Written as a negation so that a NaN is caught as well. Music without length gives no
    // samples, but the axis still has a length above zero.
    if (!(trace.seconds > 0)) trace.seconds = 1;
    return trace;
}

namespace {

// In pixels. The first lane starts at 26 + 16 = 42, and the last one ends 34 above the lower edge,
// which leaves room for the time axis.
constexpr double kTitleHeight = 26;
constexpr double kOrderLabelHeight = 16;
constexpr double kAxisHeight = 34;
constexpr double kRightMargin = 14;
constexpr double kLaneGap = 6;

// Ramps, lights and pictures: one colour each, in order.
constexpr double kSeriesColours[7][3] = {{0.12, 0.47, 0.71}, {1.00, 0.50, 0.05}, {0.17, 0.63, 0.17},
                                         {0.84, 0.15, 0.16}, {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29},
                                         {0.89, 0.47, 0.76}};

// The two closers let unique_ptr release the cairo objects, also when an exception leaves
// writeTimelinePlot.
struct SurfaceCloser {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void setColour(cairo_t* cr, const double (&rgb)[3]) {
    cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
}

// `y` is the baseline, not the top of the letters. The colour is whatever was set last, so callers
// set it first.
void text(cairo_t* cr, double x, double y, double size, bool bold, const std::string& s) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
}

// The advance, in the normal weight. It leaves its font and size set in the context, which does no
// harm because text() selects its own.
double textWidth(cairo_t* cr, double size, const std::string& s) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    return extents.x_advance;
}

// Runs of equal values over the samples: [start, end) in seconds.
void forEachRun(const TimelineTrace& trace, const std::function<int(const TimelineSample&)>& key,
                const std::function<void(int value, double start, double end)>& draw) {
    // `first` is the start of the open run. The loop goes one past the last sample to close the
    // final run, which ends at trace.seconds. Values 2, 2, 5 at 0, 1 and 2 seconds in a trace of 3
    // give (2, 0, 2) and (5, 2, 3). Without samples nothing is drawn.
    std::size_t first = 0;
    for (std::size_t i = 1; i <= trace.samples.size(); ++i) {
        if (i < trace.samples.size() && key(trace.samples[i]) == key(trace.samples[first]))
            continue;
        const double end = i < trace.samples.size() ? trace.samples[i].t : trace.seconds;
        draw(key(trace.samples[first]), trace.samples[first].t, end);
        first = i;
    }
}

// A value lane: 0 at the bottom, 1 at the top, one line per series.
void drawSeries(cairo_t* cr, const PlotLayout& layout, const Rect& lane, const TimelineTrace& trace,
                int count, const std::function<float(const TimelineSample&, int)>& value) {
    // Keeps the lines at 0 and 1 clear of the lane's edges.
    const double pad = 3;
    for (int s = 0; s < count; ++s) {
        setColour(cr, kSeriesColours[s]);
        cairo_set_line_width(cr, 1.5);
        bool first = true;
        for (const TimelineSample& sample : trace.samples) {
            // A value outside 0 to 1 runs along the edge instead of into the next lane. As y grows
            // downwards, 1 - v turns it over: in a lane 100 high, 1 lies 3 pixels below the top
            // and 0 lies 97.
            const double v = std::clamp(static_cast<double>(value(sample, s)), 0.0, 1.0);
            const double x = layout.xAt(sample.t);
            const double y = lane.y + pad + (lane.h - 2 * pad) * (1 - v);
            if (first) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
            first = false;
        }
        // Stroking also empties the path, so the next series starts afresh in its own colour.
        cairo_stroke(cr);
    }
}

void legend(cairo_t* cr, const Rect& lane, const std::vector<std::string>& names) {
    const double size = 10;
    // As many entries under the lane's name as its height takes, then a
    // second column beside them.
    const std::size_t rows =
        static_cast<std::size_t>(std::max(1.0, std::floor((lane.h - 18) / 12)));
    // A lane 90 high has (90 - 18) / 12 = 6 rows, so the seventh name starts the second column at
    // x = 64. There is at least one row even in a very low lane, which keeps the division by
    // `rows` valid. The colours go by index as in drawSeries, so each mark matches its line.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double x = 8 + 56 * static_cast<double>(i / rows);
        const double y = lane.y + 28 + 12 * static_cast<double>(i % rows);
        setColour(cr, kSeriesColours[i % 7]);
        cairo_rectangle(cr, x, y - 5, 12, 3);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        text(cr, x + 16, y, size, false, names[i]);
    }
}

// Rounded to whole seconds before it is split, so 59.6 becomes 1:00 and not 0:60.
std::string secondsText(double seconds) {
    char s[32];
    const long whole = std::lround(seconds);
    std::snprintf(s, sizeof s, "%ld:%02ld", whole / 60, whole % 60);
    return s;
}

}  // namespace

// The names and legends stand to the left of the lanes, in 120 pixels or a quarter of a narrow
// image: 100 of 400. A length that is not above zero becomes 1, as in the trace, for callers that
// pass their own.
PlotLayout plotLayout(int width, int height, double seconds) {
    PlotLayout layout;
    layout.seconds = seconds > 0 ? seconds : 1;
    const double left = std::min(120.0, width * 0.25);
    const double top = kTitleHeight + kOrderLabelHeight;
    const double plotWidth = width - left - kRightMargin;
    const double available = height - top - kAxisHeight - kLaneGap * (kLaneCount - 1);
    // Shares of the height, in the order of the lane indices. They add up to 6.4, so 640 available
    // pixels give lanes of 100, 160, 160, 60 and 160. The gaps are taken off before the division.
    const double weights[kLaneCount] = {1.0, 1.6, 1.6, 0.6, 1.6};
    double total = 0;
    for (double w : weights) total += w;
    double y = top;
    for (int i = 0; i < kLaneCount; ++i) {
        const double h = available * weights[i] / total;
        layout.lanes[i] = Rect{left, y, plotWidth, h};
        y += h + kLaneGap;
    }
    return layout;
}

void writeTimelinePlot(const TimelineTrace& trace, const std::string& title, int width, int height,
                       const std::string& path) {
    std::unique_ptr<cairo_surface_t, SurfaceCloser> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    // Declared after the surface, so it is destroyed before the surface it draws on.
    std::unique_ptr<cairo_t, ContextCloser> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    const PlotLayout layout = plotLayout(width, height, trace.seconds);

    // A new image surface starts out black, so the white ground has to be painted first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    text(cr, 8, 18, 14, true, title);

    const char* laneNames[kLaneCount] = {"states", "ramps", "light levels", "program", "pictures"};
    for (int i = 0; i < kLaneCount; ++i) {
        const Rect& lane = layout.lanes[i];
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
        cairo_rectangle(cr, lane.x, lane.y, lane.w, lane.h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        text(cr, 8, lane.y + 13, 12, true, laneNames[i]);
    }

    // The states as bands, named where they start.
    const Rect& states = layout.lanes[kStateLane];
    forEachRun(
        trace, [](const TimelineSample& s) { return s.state; },
        [&](int state, double start, double end) {
            // The state is used as an index into both tables without a test, so a sample must hold
            // a valid state.
            const unsigned char* c = kStateColours[state];
            cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
            // One band ends at the very time the next begins, so both round to the same pixel and
            // no gap or blurred seam appears between them.
            const double x0 = std::round(layout.xAt(start));
            const double x1 = std::round(layout.xAt(end));
            cairo_rectangle(cr, x0, states.y, x1 - x0, states.h);
            cairo_fill(cr);
            const std::string name = std::to_string(state) + " " + kSceneSets[state].name;
            // The name is left out where it does not fit with 4 pixels before it and 2 after.
            if (textWidth(cr, 11, name) + 6 < x1 - x0) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                text(cr, x0 + 4, states.y + 14, 11, true, name);
            }
        });

    // The program drawn, as bars named where they start.
    const Rect& programs = layout.lanes[kProgramLane];
    forEachRun(
        trace, [](const TimelineSample& s) { return s.program; },
        [&](int program, double start, double end) {
            // A negative number means that no program was drawn; its stretch stays the lane's
            // grey.
            if (program < 0) return;
            setColour(cr, kSeriesColours[program]);
            const double x0 = layout.xAt(start);
            const double x1 = layout.xAt(end);
            // At least one pixel wide, so a program that ran for a single frame can still be seen
            // in a long show.
            cairo_rectangle(cr, x0, programs.y + 2, std::max(1.0, x1 - x0), programs.h - 4);
            cairo_fill(cr);
            if (textWidth(cr, 10, kProgramNames[program]) + 4 < x1 - x0) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                text(cr, x0 + 2, programs.y + programs.h / 2 + 4, 10, false,
                     kProgramNames[program]);
            }
        });

    drawSeries(cr, layout, layout.lanes[kRampLane], trace, kRampCount,
               [](const TimelineSample& s, int i) { return s.ramps[i]; });
    // There is one light level for each ramp in a sample, hence the same count.
    drawSeries(cr, layout, layout.lanes[kLightLane], trace, kRampCount,
               [](const TimelineSample& s, int i) { return s.levels[i]; });
    drawSeries(cr, layout, layout.lanes[kPictureLane], trace, kPictureCount,
               [](const TimelineSample& s, int i) { return s.pictures[i]; });

    legend(cr, layout.lanes[kRampLane], {"ramp 0", "ramp 1", "ramp 2", "ramp 3", "ramp 4"});
    legend(cr, layout.lanes[kLightLane], {"light 0", "light 1", "light 2", "light 3", "light 4"});
    legend(cr, layout.lanes[kPictureLane],
           std::vector<std::string>(std::begin(kPictureShortNames), std::end(kPictureShortNames)));
    for (int lane : {kRampLane, kLightLane, kPictureLane}) {
        const Rect& r = layout.lanes[lane];
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        text(cr, r.x - 10, r.y + 10, 9, false, "1");
        text(cr, r.x - 10, r.y + r.h - 2, 9, false, "0");
    }

    // Order marks over every lane, numbered above; the sections (where the
    // state changes) stronger.
    const double top = layout.lanes[0].y;
    const Rect& last = layout.lanes[kLaneCount - 1];
    const double bottom = last.y + last.h;
    for (std::size_t order = 0; order < trace.orderStarts.size(); ++order) {
        const double t = trace.orderStarts[order];
        // Skips orders that are never played and those that start after the end of the trace.
        if (t < 0 || t > trace.seconds) continue;
        const int o = static_cast<int>(order);
        // Order 0 is tested first, so o - 1 is never negative. Both calls get the same second
        // argument, so a difference can come only from the order.
        const bool section = o == 0 || stateForOrder(o, -1) != stateForOrder(o - 1, -1);
        // Cairo's whole coordinates lie between pixels; the half puts a line one pixel wide onto a
        // single column instead of a blur over two.
        const double x = std::round(layout.xAt(t)) + 0.5;
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, section ? 0.9 : 0.35);
        cairo_set_line_width(cr, section ? 2 : 1);
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, bottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        text(cr, x + 2, top - 4, 10, section, std::to_string(o));
    }

    // The time axis.
    const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
    // The smallest step whose marks are at least 60 pixels apart, so the labels do not run
    // together. At 4 pixels a second, 10 gives 40 and is passed over, and 15 gives 60 and is
    // taken. A show too long for any of them gets the largest.
    double step = steps[9];
    for (double s : steps) {
        if (layout.xAt(s) - layout.xAt(0) >= 60) {
            step = s;
            break;
        }
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_line_width(cr, 1);
    // The small allowance keeps a mark that falls on the end when the length is a hair below it.
    for (double t = 0; t <= trace.seconds + 1e-9; t += step) {
        const double x = std::round(layout.xAt(t)) + 0.5;
        cairo_move_to(cr, x, bottom);
        cairo_line_to(cr, x, bottom + 5);
        cairo_stroke(cr);
        text(cr, x - 10, bottom + 17, 10, false, secondsText(t));
    }
    text(cr, layout.lanes[0].x + layout.lanes[0].w - 90, bottom + 30, 10, false,
         "show time (m:ss)");

    cairo_surface_flush(surface.get());
    // Encoded in memory, then written whole: a failure keeps an earlier plot.
    std::vector<unsigned char> png;
    // Cairo hands over the encoded data in pieces, so each call appends to `png`. A surface that
    // could not be created also shows up here: drawing on it does nothing, and this call returns
    // its error.
    const cairo_status_t status = cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<unsigned char>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw DataError(path + ": cannot write the picture (" + cairo_status_to_string(status) +
                        ")");
    }
    writeFileBytes(path, png);
}

}  // namespace zo3::plot
