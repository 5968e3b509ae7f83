// How the show's picture is exposed, as a viewer sees it: the show played
// offscreen through its own frame function, each frame's share of clipped
// and black pixels, and a summary per state and over stretches of the show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zo3::exposure {

// A pixel is clipped when its brightest channel is at least this: over-white
// light shows as its hue alone, a flat wash.
constexpr int kClippedLevel = 250;
// A pixel is black when its brightest channel is at most this.
constexpr int kBlackLevel = 8;

// The limits the show is held to: every stretch of kWindowSeconds averages at
// most kMaxWindowClipped clipped pixels, at most kMaxHalfClippedFrames of the
// frames are more than half clipped, and no state's scene averages below
// kMinStateGrey (a room sunk into darkness) nor is more than kMaxStateBlack
// black.
constexpr double kWindowSeconds = 6.0;
constexpr double kMaxWindowClipped = 0.10;
constexpr double kMaxHalfClippedFrames = 0.02;
constexpr double kMinStateGrey = 0.08;
constexpr double kMaxStateBlack = 0.60;

struct PixelShares {
    double clipped = 0;   // share of pixels whose brightest channel is >= kClippedLevel
    double black = 0;     // share whose brightest channel is <= kBlackLevel
    double meanGrey = 0;  // mean luma (Rec. 601 weights), 0 to 1
};

// The shares of `pixels` pixels of `channels` bytes each (RGB first).
PixelShares measurePixels(const std::uint8_t* bytes, std::size_t pixels, int channels);

// Re-encodes light bytes as the light times `factor` (clamped to the
// encoding's range).
void scaleLightBytes(std::uint8_t* bytes, std::size_t count, double factor);

struct FrameExposure {
    double seconds = 0;
    int order = 0;
    int row = 0;
    int state = 0;
    PixelShares shares;
};

struct MeasureOptions {
    std::string dir;  // holds zo3.dat, zo3.plg and zo3.it
    int width = 320;
    int height = 240;
    double fps = 2;
    float threshold = 1024;
    // Frames of states outside this mask are brought along but not drawn.
    unsigned stateMask = 0x1f;
    std::uint64_t maxSteps = 100000000;
    // Scene sets drawn as if baked at their exposure times this factor (their
    // light bytes re-encoded as they load): what another exposure would look
    // like, without a bake. A name the show does not load is refused.
    std::vector<std::pair<std::string, double>> exposureFactors;
};

// Plays the show of `options.dir` from its start to its end offscreen, as the
// capture does, and measures every drawn frame. `progress` (when given) is
// called with the show time reached and the show's length. Throws DataError
// (files missing or refused, no offscreen context) and ScriptError.
std::vector<FrameExposure> measureShow(
    const MeasureOptions& options,
    const std::function<void(double seconds, double length)>& progress = {});

struct StateSummary {
    int state = 0;
    int frames = 0;
    double start = 0, end = 0;  // show seconds of its first and last frame
    PixelShares mean;
    double worstWindowClipped = 0;  // the worst stretch of kWindowSeconds
    double worstWindowStart = 0;
    int halfClippedFrames = 0;
};

struct ShowSummary {
    std::vector<StateSummary> states;  // the states that were measured, in show order
    int frames = 0;
    double worstWindowClipped = 0;
    double worstWindowStart = 0;
    int halfClippedFrames = 0;
    double meanGrey = 0;
};

// Stretches are windows of kWindowSeconds starting at every frame (cut short
// where the measured frames end); a state's stretches lie within the state.
ShowSummary summarise(const std::vector<FrameExposure>& frames);

// The report the content build prints: per state a line of its figures and
// a few moments through it, then warnings for whatever is beyond the limits.
// `names` gives each state's scene name.
std::string report(const std::vector<FrameExposure>& frames, const ShowSummary& summary,
                   const std::vector<std::string>& names, std::vector<std::string>* warnings);

}  // namespace zo3::exposure
