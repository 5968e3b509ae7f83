/*
 * Turns a score held in plain records into the bytes of an Impulse Tracker file, and works out
 * when each row of that score plays. checkScore is the gate: writeModule narrows values to bytes
 * and playSequence indexes patterns without testing them, so both rely on a score it accepts.
 * writeModuleFile runs the check, builds the bytes and only then writes to disk. writeModule
 * appends in one forward pass, leaving zeros where an offset is not yet known and patching them
 * once the block's position is.
 */
#include "formats/module_writer.h"

#include "formats/file_writer.h"
#include "resources/data_error.h"
#include "resources/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace zo3 {

namespace {

constexpr int kMaxChannels = 64;
constexpr int kMaxRows = 200;  // Impulse Tracker's own limit
constexpr std::size_t kHeaderSize = 0xC0;
constexpr std::size_t kSampleHeaderSize = 0x50;
constexpr std::uint16_t kTrackerVersion = 0x0214;
constexpr int kOrderEnd = 255;

// Appending may move the vector's storage, so a field to be filled in later is remembered by its
// index, not by a pointer.
class ByteWriter {
public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
    void u8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) { appendU16(bytes, v); }
    void u32(std::uint32_t v) { appendU32(bytes, v); }
    // A 30-character title in a 26-byte field keeps its first 25 characters; a shorter one is
    // padded with zeros.
    void text(const std::string& s, std::size_t length) {
        // Fixed fields keep a terminating zero.
        for (std::size_t i = 0; i < length; ++i) u8(i + 1 < length && i < s.size() ? s[i] : 0);
    }
    // Overwrites four bytes that were appended earlier, so at + 4 must not exceed size().
    void patch32(std::size_t at, std::uint32_t v) { putU32(&bytes[at], v); }
    void patch16(std::size_t at, unsigned v) { putU16(&bytes[at], v); }
};

// The widest pattern decides, even if its cells are empty; writeModule mutes the channels beyond
// this count.
int channelCount(const ModuleScore& score) {
    int channels = 1;
    for (const ModulePattern& p : score.patterns) channels = std::max(channels, p.channels);
    return channels;
}

// The scale is symmetric: 1.0 becomes 32767 and -1.0 becomes -32767. Clamping comes first because
// a louder frame would not fit 16 bits and would change sign.
std::int16_t quantize16(float x) {
    float clamped = std::clamp(x, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
}

std::int8_t quantize8(float x) {
    float clamped = std::clamp(x, -1.0f, 1.0f);
    return static_cast<std::int8_t>(std::lround(clamped * 127.0f));
}

// The rows are packed into a buffer of their own because the block's header states their length
// before the data. A stored cell takes 3 to 7 bytes.
void writePattern(ByteWriter& out, const ModulePattern& pattern) {
    ByteWriter packed;
    for (int row = 0; row < pattern.rows; ++row) {
        for (int channel = 0; channel < pattern.channels; ++channel) {
            // A pattern without cells is valid, but at() would index an empty vector; each of its
            // rows becomes just the end byte.
            if (pattern.cells.empty()) break;
            const ModuleCell& cell = pattern.at(row, channel);
            // Note 60 with sample 3 and nothing else on channel 0 gives mask 3 and the bytes 0x81,
            // 0x03, 60, 3. Volume 0 is a real setting and is stored, while sample 0 and effect 0
            // mean none; a param without an effect is dropped.
            unsigned mask = 0;
            if (cell.note != kNoNote) mask |= 1;
            if (cell.sample != 0) mask |= 2;
            if (cell.volume != kNoVolume) mask |= 4;
            if (cell.effect != 0) mask |= 8;
            if (mask == 0) continue;
            // Every cell carries its own mask: no "same as last" shortcuts,
            // which keeps the writer simple and the file valid.
            packed.u8(static_cast<unsigned>(channel + 1) | 0x80);
            packed.u8(mask);
            if (mask & 1) packed.u8(static_cast<unsigned>(cell.note));
            if (mask & 2) packed.u8(static_cast<unsigned>(cell.sample));
            if (mask & 4) packed.u8(static_cast<unsigned>(cell.volume));
            if (mask & 8) {
                packed.u8(cell.effect);
                packed.u8(cell.param);
            }
        }
        packed.u8(0);  // end of row
    }
    // Counts the packed rows only, not the eight header bytes written here.
    out.u16(static_cast<unsigned>(packed.size()));
    out.u16(static_cast<unsigned>(pattern.rows));
    out.u32(0);
    out.bytes.insert(out.bytes.end(), packed.bytes.begin(), packed.bytes.end());
}

}  // namespace

// Negative counts give no cells rather than a huge allocation, and rows and channels keep the
// values passed, so checkScore can still refuse them.
ModulePattern::ModulePattern(int rowCount, int channelCount)
    : rows(rowCount),
      channels(channelCount),
      cells(static_cast<std::size_t>(std::max(rowCount, 0) * std::max(channelCount, 0))) {}

// Row by row: with 4 channels, row 2, channel 1 is cells[9]. There is no bounds check, and a
// default-constructed pattern has no cells to return.
ModuleCell& ModulePattern::at(int row, int channel) {
    return cells[static_cast<std::size_t>(row * channels + channel)];
}

const ModuleCell& ModulePattern::at(int row, int channel) const {
    return cells[static_cast<std::size_t>(row * channels + channel)];
}

// Reports the first problem found and stops, so later tests may build on earlier ones.
std::string checkScore(const ModuleScore& score) {
    if (score.initialSpeed < 1 || score.initialSpeed > 255) return "initial speed must be 1..255";
    // The lower limit also keeps samplesPerTick from dividing by zero.
    if (score.initialTempo < 32 || score.initialTempo > 255) return "initial tempo must be 32..255";
    if (score.globalVolume < 0 || score.globalVolume > 128) return "global volume must be 0..128";
    if (score.mixVolume < 0 || score.mixVolume > 128) return "mix volume must be 0..128";
    if (score.orders.empty()) return "the order list is empty";
    if (score.orders.size() > 255) return "more than 255 orders";
    // With 200 patterns the highest index is 199, clear of the order marks 254 and 255.
    if (score.patterns.empty() || score.patterns.size() > 200) return "pattern count must be 1..200";
    if (score.samples.size() > 99) return "more than 99 samples";
    if (score.channelPanning.size() > kMaxChannels) return "panning for more than 64 channels";
    for (int pan : score.channelPanning) {
        if (pan < 0 || pan > 64) return "channel panning must be 0..64";
    }
    for (std::size_t i = 0; i < score.orders.size(); ++i) {
        int o = score.orders[i];
        if (o != kOrderSkip && (o < 0 || o >= static_cast<int>(score.patterns.size())))
            return "order " + std::to_string(i) + " names a missing pattern";
    }
    for (std::size_t p = 0; p < score.patterns.size(); ++p) {
        const ModulePattern& pattern = score.patterns[p];
        const std::string where = "pattern " + std::to_string(p);
        if (pattern.rows < 1 || pattern.rows > kMaxRows) return where + ": rows must be 1..200";
        if (pattern.channels < 1 || pattern.channels > kMaxChannels)
            return where + ": channels must be 1..64";
        // The ranges tested just above keep this product between 1 and 12800.
        if (!pattern.cells.empty() &&
            pattern.cells.size() != static_cast<std::size_t>(pattern.rows * pattern.channels))
            return where + ": cell count is not rows x channels";
        for (const ModuleCell& c : pattern.cells) {
            if (c.note != kNoNote && c.note != kNoteCut && c.note != kNoteOff &&
                (c.note < 0 || c.note > 119))
                return where + ": note out of range";
            // Samples count from 1, so a number equal to the sample count is still valid.
            if (c.sample < 0 || c.sample > static_cast<int>(score.samples.size()))
                return where + ": cell names a missing sample";
            if (c.volume != kNoVolume && (c.volume < 0 || c.volume > 64))
                return where + ": volume must be 0..64";
            if (c.effect > 26) return where + ": effect letter out of range";
        }
    }
    for (std::size_t s = 0; s < score.samples.size(); ++s) {
        const ModuleSample& sample = score.samples[s];
        const std::string where = "sample " + std::to_string(s + 1);
        if (sample.bits != 8 && sample.bits != 16) return where + ": bits must be 8 or 16";
        if (sample.volume < 0 || sample.volume > 64) return where + ": volume must be 0..64";
        if (sample.globalVolume < 0 || sample.globalVolume > 64)
            return where + ": global volume must be 0..64";
        if (sample.c5Speed == 0 || sample.c5Speed > 9999999) return where + ": bad C-5 speed";
        // loopEnd is exclusive and may equal the frame count: 100 frames allow a loop of 0 to 100.
        // An empty sample cannot loop.
        if (sample.loop != LoopKind::None &&
            (sample.loopStart >= sample.loopEnd || sample.loopEnd > sample.frames.size()))
            return where + ": loop outside the sample";
    }
    return "";
}

// The blocks come in this order: header, orders, sample offsets, pattern offsets, sample headers,
// patterns, sample data. Position alone identifies a field, so adding or dropping one call shifts
// everything after it.
std::vector<std::uint8_t> writeModule(const ModuleScore& score) {
    const int channels = channelCount(score);
    ByteWriter out;
    out.bytes.reserve(4096);

    std::vector<int> orders = score.orders;
    // The end mark counts as an entry in the header: three orders are stored as four.
    orders.push_back(kOrderEnd);

    out.u8('I'), out.u8('M'), out.u8('P'), out.u8('M');
    out.text(score.title, 26);
    out.u8(4), out.u8(16);  // pattern row highlights: editor only
    out.u16(static_cast<unsigned>(orders.size()));
    out.u16(0);  // no instruments: sample mode
    out.u16(static_cast<unsigned>(score.samples.size()));
    out.u16(static_cast<unsigned>(score.patterns.size()));
    out.u16(kTrackerVersion);
    out.u16(kTrackerVersion);
    out.u16(0x01 | 0x08);  // stereo, linear slides
    out.u16(0);            // no message
    out.u8(static_cast<unsigned>(score.globalVolume));
    out.u8(static_cast<unsigned>(score.mixVolume));
    out.u8(static_cast<unsigned>(score.initialSpeed));
    out.u8(static_cast<unsigned>(score.initialTempo));
    out.u8(128);  // panning separation
    out.u8(0);    // pitch wheel depth
    out.u16(0);   // message length
    out.u32(0);   // message offset
    out.u32(0);   // reserved
    for (int c = 0; c < 64; ++c) {
        // With 4 channels and panning {0, 64}, the bytes are 0, 64, 32, 32 and then 160 sixty
        // times.
        const int pan = c < static_cast<int>(score.channelPanning.size()) ? score.channelPanning[c] : 32;
        out.u8(static_cast<unsigned>(c < channels ? pan : 32 + 128));  // unused channels muted
    }
    for (int c = 0; c < 64; ++c) out.u8(64);
    for (int o : orders) out.u8(static_cast<unsigned>(o));

    // The header so far is 192 bytes, so four order entries put this table at 196. Both tables
    // must have their full size before any block follows, or the recorded offsets would be wrong.
    const std::size_t sampleOffsetTable = out.size();
    for (std::size_t i = 0; i < score.samples.size(); ++i) out.u32(0);
    const std::size_t patternOffsetTable = out.size();
    for (std::size_t i = 0; i < score.patterns.size(); ++i) out.u32(0);

    // Sample data comes after the patterns, so each header's data offset field is remembered here
    // until the last loop can fill it.
    std::vector<std::size_t> samplePointerFields;
    for (std::size_t s = 0; s < score.samples.size(); ++s) {
        const ModuleSample& sample = score.samples[s];
        out.patch32(sampleOffsetTable + 4 * s, static_cast<std::uint32_t>(out.size()));
        out.u8('I'), out.u8('M'), out.u8('P'), out.u8('S');
        out.text("", 12);  // DOS file name
        out.u8(0);
        out.u8(static_cast<unsigned>(sample.globalVolume));
        // A 16-bit ping-pong sample with frames gets 0x01 + 0x02 + 0x10 + 0x40 = 0x53: ping-pong
        // needs the plain loop bit as well.
        unsigned flags = sample.frames.empty() ? 0 : 0x01;
        if (sample.bits == 16) flags |= 0x02;
        if (sample.loop != LoopKind::None) flags |= 0x10;
        if (sample.loop == LoopKind::PingPong) flags |= 0x40;
        out.u8(flags);
        out.u8(static_cast<unsigned>(sample.volume));
        out.text(sample.name, 26);
        out.u8(0x01);  // signed data
        out.u8(32);    // default panning, not used
        // Length and loop points are in frames, not bytes, also for 16-bit samples.
        out.u32(static_cast<std::uint32_t>(sample.frames.size()));
        out.u32(sample.loopStart);
        out.u32(sample.loopEnd);
        out.u32(sample.c5Speed);
        out.u32(0);  // sustain loop
        out.u32(0);
        samplePointerFields.push_back(out.size());
        out.u32(0);
        out.u32(0);  // no vibrato
    }

    for (std::size_t p = 0; p < score.patterns.size(); ++p) {
        out.patch32(patternOffsetTable + 4 * p, static_cast<std::uint32_t>(out.size()));
        writePattern(out, score.patterns[p]);
    }

    for (std::size_t s = 0; s < score.samples.size(); ++s) {
        const ModuleSample& sample = score.samples[s];
        out.patch32(samplePointerFields[s], static_cast<std::uint32_t>(out.size()));
        for (float x : sample.frames) {
            if (sample.bits == 16) {
                out.u16(static_cast<std::uint16_t>(quantize16(x)));
            } else {
                out.u8(static_cast<std::uint8_t>(quantize8(x)));
            }
        }
    }
    // bytes is a member, not a local variable, so a plain return would copy the whole file.
    return std::move(out.bytes);
}

// A refused score throws before the path is touched.
void writeModuleFile(const ModuleScore& score, const std::string& path) {
    const std::string problem = checkScore(score);
    if (!problem.empty()) throw DataError(path + ": " + problem);
    writeFileBytes(path, writeModule(score));
}

// Integer form of the formula: 44100 Hz at tempo 125 gives 220500 / 250 = 882, and at tempo 130
// the 848.07 becomes 848. Widening before the multiplication avoids overflow.
std::int64_t samplesPerTick(int sampleRate, int tempo) {
    // rate * 2.5 / tempo, rounded down to whole samples.
    return static_cast<std::int64_t>(sampleRate) * 5 / (static_cast<std::int64_t>(tempo) * 2);
}

std::vector<RowVisit> playSequence(const ModuleScore& score, int sampleRate) {
    std::vector<RowVisit> visits;
    int speed = score.initialSpeed;
    int tempo = score.initialTempo;
    std::int64_t sample = 0;
    std::set<std::pair<int, int>> seen;

    // May return the size of the order list, which means the song is over; callers test for that
    // before indexing.
    auto nextPlayable = [&](int order) {
        while (order < static_cast<int>(score.orders.size()) && score.orders[order] == kOrderSkip)
            ++order;
        return order;
    };

    int order = nextPlayable(0);
    int row = 0;
    while (order < static_cast<int>(score.orders.size())) {
        // Without this, a song that jumps back would never end. The key is the order entry, not
        // the pattern, so a pattern listed twice plays twice.
        if (!seen.insert({order, row}).second) break;
        const ModulePattern& pattern = score.patterns[score.orders[order]];
        // Jump and break last for one row, while speed and tempo carry over to later ones.
        // Channels are read in ascending order, so the highest one wins a conflict.
        int jumpOrder = -1;
        int breakRow = -1;
        if (!pattern.cells.empty()) {
            for (int c = 0; c < pattern.channels; ++c) {
                const ModuleCell& cell = pattern.at(row, c);
                switch (cell.effect) {
                case kEffectSetSpeed:
                    if (cell.param != 0) speed = cell.param;
                    break;
                case kEffectSetTempo:
                    if (cell.param >= 0x20) tempo = cell.param;
                    break;
                case kEffectPositionJump: jumpOrder = cell.param; break;
                case kEffectPatternBreak: breakRow = cell.param; break;
                default: break;
                }
            }
        }
        // Computed after the effects, so a change already applies to its own row. Speed 6 with
        // 882-sample ticks gives 5292 samples.
        const std::int64_t length = speed * samplesPerTick(sampleRate, tempo);
        visits.push_back({order, row, sample, length});
        sample += length;

        // A jump to 5 with a break param of 0x10 on the same row leads to order 5, row 16. A jump
        // alone starts at row 0; a break alone goes to the next order.
        if (jumpOrder >= 0 || breakRow >= 0) {
            order = nextPlayable(jumpOrder >= 0 ? jumpOrder : order + 1);
            row = breakRow >= 0 ? breakRow : 0;
            // The order is tested first because the jump may have left the list. A break row
            // beyond the target pattern falls back to row 0.
            if (order < static_cast<int>(score.orders.size()) &&
                row >= score.patterns[score.orders[order]].rows)
                row = 0;
        } else if (++row >= pattern.rows) {
            row = 0;
            order = nextPlayable(order + 1);
        }
    }
    return visits;
}

}  // namespace zo3
