// Impulse Tracker modules from a score held in plain records: the show's own
// music and the test fixtures are made here, never taken from outside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zo3 {

// Note values of a cell: 0..119 are C-0..B-9 (60 is C-5).
constexpr int kNoNote = -1;
constexpr int kNoteCut = 254;
constexpr int kNoteOff = 255;
constexpr int kNoVolume = -1;

// Effect letters as IT stores them: A is 1, B is 2, ...
constexpr std::uint8_t kEffectSetSpeed = 1;       // Axx
constexpr std::uint8_t kEffectPositionJump = 2;   // Bxx: to order xx
constexpr std::uint8_t kEffectPatternBreak = 3;   // Cxx: next order, row xx
constexpr std::uint8_t kEffectSpecial = 19;       // Sxy: SB0 marks a loop's start, SBx plays it x more times
constexpr std::uint8_t kEffectSetTempo = 20;      // Txx, xx >= 0x20

struct ModuleCell {
    int note = kNoNote;
    int sample = 0;           // 1-based; 0 keeps the channel's sample
    int volume = kNoVolume;   // 0..64 sets the volume
    std::uint8_t effect = 0;  // 0: none
    std::uint8_t param = 0;
};

struct ModulePattern {
    int rows = 64;
    int channels = 4;
    std::vector<ModuleCell> cells;  // rows * channels, row by row; empty means all empty

    ModulePattern() = default;
    ModulePattern(int rowCount, int channelCount);
    ModuleCell& at(int row, int channel);
    const ModuleCell& at(int row, int channel) const;
};

enum class LoopKind { None, Forward, PingPong };

struct ModuleSample {
    std::string name;
    int bits = 16;              // 8 or 16: how the frames are stored in the file
    std::vector<float> frames;  // mono, -1..1
    std::uint32_t c5Speed = 8363;  // playback rate of note C-5
    int volume = 64;            // 0..64
    int globalVolume = 64;      // 0..64
    LoopKind loop = LoopKind::None;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;  // one past the last looped frame
};

struct ModuleScore {
    std::string title;
    int initialSpeed = 6;    // ticks per row
    int initialTempo = 125;  // a tick lasts 2.5 / tempo seconds
    int globalVolume = 128;  // 0..128
    int mixVolume = 48;      // 0..128
    std::vector<int> orders;  // pattern indices; 254 is a skipped entry
    // Each channel's initial panning, 0 (left) .. 64 (right); channels
    // without an entry are centred (32).
    std::vector<int> channelPanning;
    std::vector<ModulePattern> patterns;
    std::vector<ModuleSample> samples;
};

constexpr int kOrderSkip = 254;

// Why a score cannot be written, or "" when it can.
std::string checkScore(const ModuleScore& score);

// The IT file for a score that checkScore accepts.
std::vector<std::uint8_t> writeModule(const ModuleScore& score);

// Writes the module to `path`. Throws DataError naming the path when the score
// is refused or the file cannot be written.
void writeModuleFile(const ModuleScore& score, const std::string& path);

// One row as a player plays it, with the sample where it starts.
struct RowVisit {
    int order = 0;
    int row = 0;
    std::int64_t startSample = 0;
    std::int64_t sampleCount = 0;
};

// The rows of one pass through the song at `sampleRate`, by the module's own
// arithmetic: a row lasts speed ticks of floor(rate * 2.5 / tempo) samples;
// speed, tempo, position jumps and pattern breaks take effect on their row.
// The pass ends at the end of the order list or when a row comes round again.
std::vector<RowVisit> playSequence(const ModuleScore& score, int sampleRate);

// Samples in one tick at `tempo`.
std::int64_t samplesPerTick(int sampleRate, int tempo);

}  // namespace zo3
