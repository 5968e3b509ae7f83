/*
 * Plays the show in an offscreen GL context and turns the pixels read back into exposure figures,
 * a summary and a text report. measureShow yields one FrameExposure per measured frame, in time
 * order; summarise folds that list into runs of equal state, and report words the list and the
 * summary together. The last two work on plain data and need no GL. measureShow works through the
 * show's global run, scene and draw settings and leaves them changed when it returns.
 */
#include "tools/exposure/show_exposure.h"

#include "gl/offscreen.h"
#include "mesh/prepared_draw.h"
#include "mesh/scene_set.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "script/statements.h"
#include "show/capture.h"
#include "show/seek.h"
#include "show/show.h"
#include "timeline/timeline.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace zo3::exposure {

// Steps by `channels` bytes but reads only the first three, so a fourth byte would be passed over.
// No pixels gives zero shares instead of a division by zero.
PixelShares measurePixels(const std::uint8_t* bytes, std::size_t pixels, int channels) {
    PixelShares shares;
    if (pixels == 0) return shares;
    std::size_t clipped = 0, black = 0;
    // Luma in integer weights that sum to 1000.
    std::uint64_t luma = 0;
    for (std::size_t i = 0; i < pixels; ++i, bytes += channels) {
        const int r = bytes[0], g = bytes[1], b = bytes[2];
        // Going by the brightest channel, a pure red of 255, 0, 0 counts as clipped although its
        // grey is only 0.299.
        const int brightest = std::max({r, g, b});
        clipped += brightest >= kClippedLevel;
        black += brightest <= kBlackLevel;
        // One pixel adds at most 255000, which fits an int, but a frame of 4096 x 4096 can reach
        // about 4.3e12, so the sum needs 64 bits.
        luma += static_cast<std::uint64_t>(299 * r + 587 * g + 114 * b);
    }
    const double n = static_cast<double>(pixels);
    shares.clipped = static_cast<double>(clipped) / n;
    shares.black = static_cast<double>(black) / n;
    // Dividing by the weights' sum and the top level makes an all-white frame exactly 1.
    shares.meanGrey = static_cast<double>(luma) / (n * 1000.0 * 255.0);
    return shares;
}

// Byte b stands for the light e^(15b/256) - 1, so the factor must be applied to the decoded light
// and not to the byte. With factor 2, byte 100 decodes to about 349.5, doubles to 699 and encodes
// to 111.8, stored as 112; byte 0 stays 0.
void scaleLightBytes(std::uint8_t* bytes, std::size_t count, double factor) {
    std::uint8_t table[256];
    for (int b = 0; b < 256; ++b) {
        const double level = std::expm1(15.0 * b / 256.0) * factor;
        const double encoded = std::log1p(std::max(level, 0.0)) * 256.0 / 15.0;
        // Clamped before the cast, as a value above 255 would otherwise wrap round to a dark byte.
        table[b] = static_cast<std::uint8_t>(std::clamp(std::lround(encoded), 0L, 255L));
    }
    for (std::size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

std::vector<FrameExposure> measureShow(
    const MeasureOptions& options,
    const std::function<void(double seconds, double length)>& progress) {
    const std::string modulePath = options.dir + "/zo3.it";
    const std::vector<unsigned char> module = readFileBytes(modulePath);
    const MusicPositions music = decodeMusicPositions(
        module, modulePath, std::numeric_limits<double>::infinity(), AudioSink());
    // Music that reached its end order sets the length by that moment; otherwise the end of the
    // decoded music does.
    const double length = music.reachedEndOrder ? music.endOrderSeconds : music.endSeconds;

    std::string error;
    // Made before the content is loaded, and held until the function returns because drawing and
    // glReadPixels need a live context.
    auto context = OffscreenContext::create(options.width, options.height, &error);
    if (context == nullptr) throw DataError("cannot create an offscreen GL context: " + error);
    drawSettings().bufferObjects = true;
    setStepLimit(options.maxSteps);
    loadShowContent(options.dir, static_cast<std::uint32_t>(options.width),
                    static_cast<std::uint32_t>(options.height), options.threshold);
    showRun().fadeOutput = nullptr;
    // Edits the loaded light bytes in memory, so it has to follow loadShowContent. Each set with a
    // matching name is scaled, and a name given twice is applied twice: 2 and then 3 make about 6.
    // An unmatched name throws before the first frame.
    for (const auto& [name, factor] : options.exposureFactors) {
        bool found = false;
        for (const auto& set : sceneRun().loadedSets) {
            if (set->name != name) continue;
            scaleLightBytes(set->lightImage.data(), set->lightImage.size(), factor);
            found = true;
        }
        if (!found) throw DataError("no scene set \"" + name + "\" in the show");
    }

    std::vector<FrameExposure> frames;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(options.width) *
                                     static_cast<std::size_t>(options.height) * 3);
    // The default alignment of 4 pads rows: at a width of 321, 963 bytes become 964. The buffer
    // has no room for padding, so GL would write past its end, and measurePixels would read
    // shifted colours.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    CaptureClock clock(music, options.fps);
    RowStepper stepper(music);
    // Has no frame count of its own; it ends at the first of these: the clock passes the length,
    // the stepper stops, the order maps to no state, or the frame function returns 0.
    for (std::int64_t n = 0;; ++n) {
        clock.setFrame(n);
        if (clock.seconds() > length) break;
        TimelineState& timeline = showRun().timeline;
        if (!stepper.stepTo(timeline, clock.seconds())) break;
        // The state this frame will be in: the timeline's own mapping of the
        // order, which the frame function applies first.
        const int position = clock.musicPosition();
        // The low eight bits hold the row and the bits above them the order: 0x0520 is order 5,
        // row 32.
        const int order = position >> 8;
        int state = stateForOrder(order, timeline.sceneState);
        if (state < 0) break;
        // Bit n of the mask selects state n, so 0x1f measures states 0 to 4. Other frames still go
        // through the stepper and skipFrame, so the show's position keeps advancing.
        const bool measured = ((options.stateMask >> state) & 1u) != 0;
        if ((measured ? runFrame(clock) : skipFrame(clock)) == 0) break;
        if (progress) progress(clock.seconds(), length);
        if (!measured) continue;
        glReadPixels(0, 0, options.width, options.height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        FrameExposure frame;
        frame.seconds = clock.seconds();
        frame.order = order;
        frame.row = position & 255;
        // Read through the reference after the frame function has run, so it is the state the
        // timeline then holds, not the one predicted above.
        frame.state = timeline.sceneState;
        frame.shares = measurePixels(pixels.data(),
                                     static_cast<std::size_t>(options.width) *
                                         static_cast<std::size_t>(options.height),
                                     3);
        frames.push_back(frame);
    }
    return frames;
}

namespace {

struct Window {
    double clipped = 0;
    double start = 0;
};

// The worst average of clipped shares over the windows of kWindowSeconds
// that start at one of frames [first, last) and end within them; the whole
// span when it is shorter than a window.
Window worstWindow(const std::vector<FrameExposure>& frames, std::size_t first, std::size_t last) {
    Window worst;
    if (first >= last) return worst;
    // A frame stands for the time until the next one.
    const double step = last - first > 1 ? (frames[last - 1].seconds - frames[first].seconds) /
                                               static_cast<double>(last - first - 1)
                                         : 0.0;
    // Frames at 0, 0.5 and so on to 9.5 s give a step of 0.5 and an end of 10, so the last whole
    // window starts at 4 s. A single frame has a step of 0.
    const double spanEnd = frames[last - 1].seconds + step;
    std::size_t end = first;
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) {
        const bool whole = frames[i].seconds + kWindowSeconds <= spanEnd + 1e-9;
        // Only the first window may be cut short, which gives a short state a figure; later short
        // ones would let a few frames at the end decide the worst.
        if (!whole && i != first) break;
        // `end` only moves forward and `sum` covers the frames from i up to it, so each frame is
        // added at most once. The tolerance keeps out a frame exactly six seconds on: at
        // half-second steps a window holds 12 frames, not 13.
        while (end < last && frames[end].seconds < frames[i].seconds + kWindowSeconds - 1e-9) {
            sum += frames[end++].shares.clipped;
        }
        // Frame i always lies in its own window, so the divisor is at least 1.
        const double mean = sum / static_cast<double>(end - i);
        if (mean > worst.clipped || i == first) worst = {std::max(mean, worst.clipped),
                                                         mean > worst.clipped ? frames[i].seconds
                                                                              : worst.start};
        sum -= frames[i].shares.clipped;
    }
    return worst;
}

}  // namespace

// Groups consecutive frames, not state numbers: states 0, 0, 1, 0 make three entries. The frames
// must be in time order, and each group has at least one frame, so the divisions by its count
// hold.
ShowSummary summarise(const std::vector<FrameExposure>& frames) {
    ShowSummary summary;
    summary.frames = static_cast<int>(frames.size());
    double grey = 0;
    for (std::size_t first = 0; first < frames.size();) {
        std::size_t last = first;
        while (last < frames.size() && frames[last].state == frames[first].state) ++last;
        StateSummary state;
        state.state = frames[first].state;
        state.frames = static_cast<int>(last - first);
        state.start = frames[first].seconds;
        state.end = frames[last - 1].seconds;
        for (std::size_t i = first; i < last; ++i) {
            const PixelShares& s = frames[i].shares;
            state.mean.clipped += s.clipped;
            state.mean.black += s.black;
            state.mean.meanGrey += s.meanGrey;
            state.halfClippedFrames += s.clipped > 0.5;
        }
        // Has to come before the division below, while the field still holds the sum; the show's
        // mean then weighs every frame equally, however long its state.
        grey += state.mean.meanGrey;
        state.mean.clipped /= state.frames;
        state.mean.black /= state.frames;
        state.mean.meanGrey /= state.frames;
        const Window window = worstWindow(frames, first, last);
        state.worstWindowClipped = window.clipped;
        state.worstWindowStart = window.start;
        summary.halfClippedFrames += state.halfClippedFrames;
        summary.states.push_back(state);
        first = last;
    }
    // Runs over all frames, so these windows may cross from one state into the next, unlike those
    // within each state.
    const Window window = worstWindow(frames, 0, frames.size());
    summary.worstWindowClipped = window.clipped;
    summary.worstWindowStart = window.start;
    if (!frames.empty()) summary.meanGrey = grey / static_cast<double>(frames.size());
    return summary;
}

namespace {

// Rounds to tenths before splitting, so 59.96 s becomes 600 tenths and reads 1:00.0, never 0:60.0.
std::string clockText(double seconds) {
    const long tenths = std::lround(seconds * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::string percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f %%", share * 100);
    return text;
}

}  // namespace

std::string report(const std::vector<FrameExposure>& frames, const ShowSummary& summary,
                   const std::vector<std::string>& names, std::vector<std::string>* warnings) {
    std::string text;
    // Warnings go to the caller's list and not into the returned text; a null list drops them.
    auto warn = [&](const std::string& line) {
        if (warnings != nullptr) warnings->push_back(line);
    };
    char line[256];
    for (const StateSummary& state : summary.states) {
        const std::string name =
            state.state >= 0 && static_cast<std::size_t>(state.state) < names.size()
                ? names[static_cast<std::size_t>(state.state)]
                : "?";
        std::snprintf(line, sizeof line,
                      "state %d %-8s %s-%s  clipped %s (worst %.0f s: %s), black %s, mean grey "
                      "%.2f\n",
                      state.state, name.c_str(), clockText(state.start).c_str(),
                      clockText(state.end).c_str(), percent(state.mean.clipped).c_str(),
                      kWindowSeconds, percent(state.worstWindowClipped).c_str(),
                      percent(state.mean.black).c_str(), state.mean.meanGrey);
        text += line;
        // Five moments through the state: clipped / black at each.
        text += "   ";
        for (int k = 0; k < 5; ++k) {
            // Takes the middle of each fifth: a state from 0 to 10 s is sampled at 1, 3, 5, 7 and
            // 9 s.
            const double at = state.start + (state.end - state.start) * (k + 0.5) / 5;
            const FrameExposure* nearest = nullptr;
            for (const FrameExposure& f : frames) {
                if (f.state != state.state) continue;
                // The strict comparison keeps the earlier frame on a tie. A state with few frames
                // can show the same one several times.
                if (nearest == nullptr ||
                    std::fabs(f.seconds - at) < std::fabs(nearest->seconds - at)) {
                    nearest = &f;
                }
            }
            if (nearest == nullptr) continue;
            std::snprintf(line, sizeof line, "  %s %s/%s", clockText(nearest->seconds).c_str(),
                          percent(nearest->shares.clipped).c_str(),
                          percent(nearest->shares.black).c_str());
            text += line;
        }
        text += "  (clipped/black)\n";
        if (state.worstWindowClipped > kMaxWindowClipped) {
            std::snprintf(line, sizeof line,
                          "state %d %s: %s of its pixels are clipped over the %.0f s from %s "
                          "(at most %s): lower its exposure",
                          state.state, name.c_str(), percent(state.worstWindowClipped).c_str(),
                          kWindowSeconds, clockText(state.worstWindowStart).c_str(),
                          percent(kMaxWindowClipped).c_str());
            warn(line);
        }
        // Either sign of darkness is enough, and a state can get this warning as well as the
        // clipping one.
        if (state.mean.meanGrey < kMinStateGrey || state.mean.black > kMaxStateBlack) {
            std::snprintf(line, sizeof line,
                          "state %d %s: the scene is dark (mean grey %.2f, %s black; at least "
                          "%.2f and at most %s): raise its exposure",
                          state.state, name.c_str(), state.mean.meanGrey,
                          percent(state.mean.black).c_str(), kMinStateGrey,
                          percent(kMaxStateBlack).c_str());
            warn(line);
        }
    }
    // With no frames the share is 0, and the report is just the line for the whole show.
    const double halfClipped =
        summary.frames > 0 ? static_cast<double>(summary.halfClippedFrames) / summary.frames : 0;
    std::snprintf(line, sizeof line,
                  "whole show: %d frames, worst %.0f s %s clipped (from %s), %s of frames more "
                  "than half clipped, mean grey %.2f\n",
                  summary.frames, kWindowSeconds, percent(summary.worstWindowClipped).c_str(),
                  clockText(summary.worstWindowStart).c_str(), percent(halfClipped).c_str(),
                  summary.meanGrey);
    text += line;
    if (halfClipped > kMaxHalfClippedFrames) {
        std::snprintf(line, sizeof line,
                      "%s of the frames are more than half clipped (at most %s)",
                      percent(halfClipped).c_str(), percent(kMaxHalfClippedFrames).c_str());
        warn(line);
    }
    return text;
}

}  // namespace zo3::exposure
