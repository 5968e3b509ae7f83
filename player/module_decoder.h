// A module decoded with libopenmpt, with the sample position at which each
// (order, row) starts. The music library plays through it, and offline users
// (capture, tests, benchmarks) decode with the same settings through it.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct openmpt_module;

namespace zo3 {

// Frames decoded between two looks at the row: a row start is known to within
// this many frames (0.7 ms at 44100 Hz), well inside what the eye can see.
constexpr int kRowProbeFrames = 32;

struct RowStart {
    std::int64_t frame = 0;  // first frame of the row, counted from the music's start
    std::uint16_t order = 0;
    std::uint16_t row = 0;
};

class ModuleDecoder {
public:
    // Null with `error` set when the data is not a module libopenmpt loads.
    static std::unique_ptr<ModuleDecoder> load(const void* data, std::size_t size,
                                               int sampleRate, std::string* error);
    ~ModuleDecoder();
    ModuleDecoder(const ModuleDecoder&) = delete;
    ModuleDecoder& operator=(const ModuleDecoder&) = delete;

    int sampleRate() const { return sampleRate_; }
    // Play the song again from its start when it ends, forever.
    void setRepeating(bool repeat);
    // Looks at the row every `frames` frames (1 finds row starts exactly).
    void setProbeFrames(int frames) { probeFrames_ = frames < 1 ? 1 : frames; }
    // Goes on decoding from `seconds` into the song, counting frames from
    // there as if the song had played up to it (for players that start at
    // any moment; the show itself always plays from the start).
    void seekSeconds(double seconds);

    // Decodes up to `frames` interleaved stereo float frames into `out`;
    // calls onRow(const RowStart&) for every row that starts in them. Returns
    // the frames decoded: fewer at the end of the song.
    template <typename OnRow>
    std::size_t render(float* out, std::size_t frames, OnRow&& onRow) {
        std::size_t done = 0;
        while (done < frames) {
            std::size_t want = frames - done;
            if (want > static_cast<std::size_t>(probeFrames_)) want = probeFrames_;
            std::size_t got = readChunk(out + 2 * done, want);
            if (got == 0) break;
            // The decoder reports the row of the last frame it decoded; a new
            // one started somewhere in this chunk: take the chunk's start.
            int order = 0, row = 0;
            currentPosition(&order, &row);
            if (!haveRow_ || order != lastOrder_ || row != lastRow_) {
                const int fromOrder = lastOrder_, fromRow = lastRow_;
                haveRow_ = true;
                lastOrder_ = order;
                lastRow_ = row;
                if (!songEnded_ && !(songEnded_ = comesRoundAgain(order, row, fromOrder, fromRow)))
                    onRow(RowStart{framesDecoded_, static_cast<std::uint16_t>(order),
                                   static_cast<std::uint16_t>(row)});
            }
            framesDecoded_ += static_cast<std::int64_t>(got);
            done += got;
        }
        return done;
    }

    std::int64_t framesDecoded() const { return framesDecoded_; }

    // Played once, whether the pass ended on a row that came round again (a
    // jump back), and which row that was.
    bool cameRoundAgain(int* order, int* row) const;

    // Whether a note starts on any channel in `row` of the pattern that
    // `order` plays (false for an order or row the module does not have).
    bool rowStartsNote(int order, int row) const;

private:
    ModuleDecoder(openmpt_module* module, int sampleRate);
    std::size_t readChunk(float* out, std::size_t frames);
    void currentPosition(int* order, int* row) const;
    // Played once, the song ends where a row comes round again; the decoder
    // then reports its restart row while it renders the last notes' tail,
    // but what is heard is still the end of the song. Rows also come round
    // again inside the song, in a pattern loop: a return from a row that
    // loops its pattern back does not end it.
    bool comesRoundAgain(int order, int row, int fromOrder, int fromRow);
    // Whether `row` of the order's pattern has a pattern loop that plays
    // again (SBx in IT and S3M, E6x in MOD and XM, x > 0).
    bool loopsPatternBack(int order, int row) const;
    // The pattern that order plays, when the order and row exist; else -1.
    int patternPlaying(int order, int row) const;

    openmpt_module* module_;
    int sampleRate_;
    int probeFrames_ = kRowProbeFrames;
    std::int64_t framesDecoded_ = 0;
    bool haveRow_ = false;
    int lastOrder_ = 0;
    int lastRow_ = 0;
    bool repeating_ = false;
    bool songEnded_ = false;
    std::bitset<256 * 256> visited_;  // order * 256 + row
};

}  // namespace zo3
