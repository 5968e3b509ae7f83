// The offline side of the show: the music's positions as an offline decoder of
// the module reaches them, and the clock that hands them to the frame
// function at virtual times n / fps.
#pragma once

#include "player/module_decoder.h"
#include "show/show.h"

#include <cstdint>
#include <functional>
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
