// The offline side of the show: the music's positions as an offline decoder of
// the module reaches them, the clock that hands them to the frame function at
// virtual times n / fps, and the stepping that lets such frames see every row.
#pragma once

#include "player/module_decoder.h"
#include "show/show.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zo3 {

// The sample rate the music library plays at.
constexpr int kMusicSampleRate = 44100;

// Where each (order, row) of the music starts, in frames of the decoded audio.
struct MusicPositions {
    std::vector<RowStart> rows;
    std::int64_t framesDecoded = 0;
    bool reachedEndOrder = false;  // the decoding saw the order that ends the show
    double endOrderSeconds = -1;   // where that order starts, when it was seen
    double endSeconds = 0;         // where the decoding stopped

    // Order * 256 + row at `seconds`: the row the decoder has reached at
    // frame floor(seconds * rate). 0 before the first row.
    int positionAt(double seconds) const;
};

// Decoded audio as it comes: interleaved stereo floats and their frame count.
using AudioSink = std::function<void(const float* samples, std::size_t frames)>;

// Decodes the module with the music library's settings until the order that
// ends the show starts, `untilSeconds` is reached, or the song ends; hands
// every decoded block to `audio` when given. Throws DataError when the data
// is not a module.
MusicPositions decodeMusicPositions(const std::vector<unsigned char>& module,
                                    const std::string& label, double untilSeconds,
                                    const AudioSink& audio);

// The live show runs without a frame cap and sees every row of the music as it
// starts; frames slower than the rows would miss rows and the light events the
// timeline fires on them. Before a frame, the stepper advances the timeline
// through the rows the music started since the frame before, each at the time
// it starts:
// - a row that no frame lands on;
// - the row the frame lands on, when that row is shorter than the time since
//   the frame before. A longer row is left to the frame, as in the live show,
//   so frames faster than the rows come out exactly as without the stepper.
// Before each row it steps, the timeline also sees the row before at that
// time, as the live show's last frame before the row does: a falling light
// starts from its value where the row starts.
class RowStepper {
public:
    explicit RowStepper(const MusicPositions& music) : music_(music) {}

    // Steps `timeline` up to the frame at `seconds`; the frames come in time
    // order, the first one stepping from the start of the music. False when a
    // stepped row ends the show: the frame is then not drawn.
    bool stepTo(TimelineState& timeline, double seconds);

    // Rows stepped that no frame landed on.
    std::int64_t rowsWithoutFrame() const { return rowsWithoutFrame_; }

private:
    bool stepRow(TimelineState& timeline, std::size_t index);

    const MusicPositions& music_;
    std::size_t next_ = 0;  // the first row that no frame has reached
    double previousSeconds_ = -std::numeric_limits<double>::infinity();
    std::int64_t rowsWithoutFrame_ = 0;
};

// The virtual clock of the capture: frame n is at n / fps.
class CaptureClock : public FrameClock {
public:
    CaptureClock(const MusicPositions& music, double fps) : music_(music), fps_(fps) {}
    void setFrame(std::int64_t n) { seconds_ = static_cast<double>(n) / fps_; }
    double seconds() const { return seconds_; }
    int musicPosition() override { return music_.positionAt(seconds_); }
    double elapsedSeconds() override { return seconds_; }

private:
    const MusicPositions& music_;
    double fps_;
    double seconds_ = 0;
};

}  // namespace zo3
