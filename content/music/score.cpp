// The show's music, "ZO3", in A minor at 125 beats a minute: a row is a
// sixteenth note (six ticks at tempo 125, 0.12 s) and a pattern of 64 rows
// is four bars. The orders follow the show:
//
//   orders 0-3    the lattice: four held notes that light four lamps, struck
//                 on rows 6, 10, 11 and 12 and fading from rows 15, 24, 27
//                 and 30; the second half of each order answers in the dark;
//                 order 3 stops at row 31 for the logo.
//   orders 4-7    the pendulums: the groove, an octave bass swinging like a
//                 pendulum, a two-note lead with its echo.
//   orders 8-9    half time: strings and an electric piano.
//   orders 10-13  the climax: the lead's tune over the full band; order 13
//                 breaks at row 31 into the finale's held chord.
//   orders 14-17  the cave: choir, a heartbeat and drops of celesta, thinning
//                 out as its light fades.
//   order 18      the ending, which the show no longer sees.
//
// Parts are written one token per row. Melodic parts: a note name with its
// octave (c4 is middle C; sharps "#", flats "b"), optionally ":volume";
// "." holds; "^" cuts the note. Drum parts are one character per row: "x"
// loud, "o" medium, "g" ghost, "." nothing. A part's text repeats to fill the
// rows it is given.
#include "content/music/score.h"

#include "content/music/soundfont.h"
#include "resources/data_error.h"
#include "timeline/show_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zo3 {
namespace {

enum Channel {
    kKick, kSnare, kHats, kCymbal, kBass, kPad1, kPad2, kPad3, kLead, kEcho,
    kLamp1, kLamp2, kLamp3, kLamp4, kBells, kChannelCount
};

// Sample numbers, in the order of kInstruments.
enum Sample {
    sKick = 1, sSnare, sClap, sClosedHat, sOpenHat, sCrash, sRide, sTom, sLowTom, sBassLow,
    sBassHigh, sPad, sBrass, sLead, sStrings, sChoir, sBells, sTimpani, sCelesta, sPiano
};

struct Instrument {
    const char* name;
    SoundFontNote note;  // what is rendered from the font
    int volume;          // the sample's default volume, 0..64
};

// General MIDI numbers: drum keys in the percussion bank, programs counted
// from 0 in bank 0.
const Instrument kInstruments[] = {
    {"kick", {kDrumBank, 0, 36, 127, 0.15f, 0.6f}, 64},
    {"snare", {kDrumBank, 0, 38, 120, 0.15f, 0.6f}, 52},
    {"clap", {kDrumBank, 0, 39, 120, 0.15f, 0.6f}, 46},
    {"closed hat", {kDrumBank, 0, 42, 100, 0.1f, 0.3f}, 26},
    {"open hat", {kDrumBank, 0, 46, 100, 0.4f, 0.6f}, 24},
    {"crash", {kDrumBank, 0, 49, 110, 1.5f, 1.5f}, 34},
    {"ride", {kDrumBank, 0, 51, 100, 0.8f, 0.8f}, 26},
    {"tom", {kDrumBank, 0, 47, 120, 0.3f, 0.6f}, 50},
    {"low tom", {kDrumBank, 0, 43, 120, 0.3f, 0.7f}, 54},
    {"synth bass low", {0, 38, 38, 110, 1.6f, 0.3f}, 50},
    {"synth bass high", {0, 38, 50, 110, 1.0f, 0.3f}, 44},
    {"warm pad", {0, 89, 57, 90, 4.5f, 1.5f}, 30},
    {"synth brass", {0, 62, 62, 110, 3.0f, 0.8f}, 40},
    {"saw lead", {0, 81, 69, 100, 2.0f, 0.5f}, 30},
    {"strings", {0, 48, 57, 90, 4.5f, 1.5f}, 34},
    {"choir", {0, 52, 57, 90, 5.0f, 1.5f}, 34},
    {"tubular bells", {0, 14, 69, 110, 0.5f, 3.0f}, 34},
    {"timpani", {0, 47, 45, 120, 0.5f, 2.5f}, 54},
    {"celesta", {0, 8, 81, 100, 0.3f, 1.5f}, 30},
    {"electric piano", {0, 4, 60, 100, 1.2f, 0.8f}, 34},
};

constexpr int kSampleRate = 44100;
constexpr float kSamplePeak = 0.89f;  // -1 dBFS: the stored samples never clip
constexpr std::uint8_t kEffectVolumeSlide = 4;  // Dxy

// ----------------------------------------------------------------- notation

int noteNumber(std::string_view name) {
    static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    std::size_t i = 0;
    if (name.empty() || name[0] < 'a' || name[0] > 'g') throw DataError("score: bad note " + std::string(name));
    int key = kSemitones[name[i++] - 'a'];
    if (i < name.size() && name[i] == '#') ++key, ++i;
    else if (i < name.size() && name[i] == 'b') --key, ++i;
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '9')
        throw DataError("score: bad note " + std::string(name));
    return key + 12 * (name[i] - '0' + 1);
}

std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// The bass has two renderings; each note uses the closer one.
int bassSample(int key) { return key < 44 ? sBassLow : sBassHigh; }

struct Pattern {
    ModulePattern p{kShowRows, kChannelCount};

    ModuleCell& cell(int row, int channel) { return p.at(row, channel); }

    void note(int row, int channel, int sample, int key, int volume = kNoVolume) {
        if (row < 0 || row >= kShowRows) return;
        ModuleCell& c = cell(row, channel);
        c.note = key;
        c.sample = sample;
        c.volume = volume;
    }
    void cut(int row, int channel) {
        if (row >= 0 && row < kShowRows) cell(row, channel).note = kNoteCut;
    }
    // The note on `channel` dies away over about six rows from `row`.
    void fade(int row, int channel, int rows = 7) {
        for (int r = row; r < row + rows && r < kShowRows; ++r) {
            cell(r, channel).effect = kEffectVolumeSlide;
            cell(r, channel).param = 0x02;
        }
        cut(row + rows, channel);
    }

    void play(int channel, int sample, std::string_view text, int from = 0, int to = kShowRows,
              int transpose = 0) {
        const std::vector<std::string> t = tokens(text);
        for (int row = from; row < to; ++row) {
            const std::string& token = t[static_cast<std::size_t>(row - from) % t.size()];
            if (token == ".") continue;
            if (token == "^") {
                cut(row, channel);
                continue;
            }
            const std::size_t colon = token.find(':');
            const int key = noteNumber(token.substr(0, colon)) + transpose;
            const int volume = colon == std::string::npos ? kNoVolume : std::atoi(token.c_str() + colon + 1);
            note(row, channel, sample == sBassLow ? bassSample(key) : sample, key, volume);
        }
    }

    void beat(int channel, int sample, std::string_view text, int from = 0, int to = kShowRows,
              int loud = 64) {
        for (int row = from; row < to; ++row) {
            const char c = text[static_cast<std::size_t>(row - from) % text.size()];
            const int volume = c == 'x' ? loud : c == 'o' ? loud * 5 / 8 : c == 'g' ? loud / 3 : -1;
            if (volume >= 0) note(row, channel, sample, 60, volume);
        }
    }

    // A three-voice chord on the pad channels.
    void chord(int row, int sample, std::string_view voices, int volume) {
        const std::vector<std::string> t = tokens(voices);
        for (std::size_t v = 0; v < 3 && v < t.size(); ++v) {
            note(row, kPad1 + static_cast<int>(v), sample, noteNumber(t[v]), volume);
        }
    }
};

// A chord progression over a pattern: one chord per `rows` rows.
void chords(Pattern& p, int sample, const std::vector<std::string_view>& progression, int rows,
            int volume, int from = 0, int to = kShowRows) {
    for (int row = from, i = 0; row < to; row += rows, ++i) {
        p.chord(row, sample, progression[static_cast<std::size_t>(i) % progression.size()], volume);
    }
}

// The octave bass of the groove: root and octave swing in eighths.
void pendulumBass(Pattern& p, const std::vector<std::string_view>& roots, int from = 0,
                  int to = kShowRows, int volume = 56) {
    for (int row = from, bar = 0; row < to; row += 16, ++bar) {
        const int root = noteNumber(roots[static_cast<std::size_t>(bar) % roots.size()]);
        for (int k = 0; k < 16 && row + k < to; k += 2) {
            const int key = (k / 2) % 2 == 0 ? root : root + 12;
            p.note(row + k, kBass, bassSample(key), key, (k / 2) % 2 == 0 ? volume : volume - 14);
        }
    }
}

// ----------------------------------------------------------------- sections

// The lattice's figure (rows 0-31): four notes of A minor seven, each struck
// with a tom on the row its lamp rises and faded on the row it falls.
void lampFigure(Pattern& p, int order) {
    constexpr int channels[] = {kLamp1, kLamp2, kLamp3, kLamp4};
    constexpr const char* notes[] = {"a3", "c4", "e4", "g4"};
    for (const LampRow& lamp : kLampRows) {
        if (lamp.ramp == kEveryLamp) continue;
        const int channel = channels[lamp.ramp];
        if (lamp.direction < 0) {
            p.fade(lamp.row, channel);
            continue;
        }
        p.note(lamp.row, channel, sBrass, noteNumber(notes[lamp.ramp]), 44 + 4 * order);
        if (lamp.ramp == 0) {
            p.note(lamp.row, kCymbal, sTom, 60, 40);
        } else {
            p.note(lamp.row, kCymbal, sLowTom, 60, 28 + 8 * lamp.ramp);
        }
    }
    p.beat(kKick, sKick, "x.....x...xxx...", 0, 16);
    if (order >= 1) p.beat(kHats, sClosedHat, "..g.", 0, 32);
    if (order >= 2) p.beat(kSnare, sSnare, "................g...g.......x...", 0, 32, 48);
}

// The answer in the dark (rows 32-63).
void darkAnswer(Pattern& p, int order) {
    p.chord(32, sPad, "f3 a3 e4", 34);
    p.chord(48, sPad, "g3 b3 d4", 34);
    if (order >= 1) p.play(kBass, sBassLow, "f2 . . . . . . . . . f2 . . . . . g2 . . . . . . . . . g2 . e2 . . .", 32);
    if (order >= 2) {
        p.beat(kKick, sKick, "x.........x.....x.........x...x.", 32);
        p.beat(kHats, sClosedHat, "x.o.", 32, 64, 48);
        p.play(kLead, sPiano, "e5:30 . c5:26 . a4:22 . . . e5:30 . d5:26 . b4:22 . . .", 32);
    }
}

// Order 3's second half: the logo's break, bells over a swelling choir, and
// a fill into the groove.
void logoBreak(Pattern& p) {
    for (int channel : {kKick, kHats, kBass, kLead, kLamp1, kLamp2, kLamp3, kLamp4}) p.cut(31, channel);
    p.note(32, kCymbal, sCrash, 60, 56);
    p.note(32, kKick, sTimpani, noteNumber("a2"), 60);
    p.chord(32, sChoir, "a3 c4 e4", 40);
    p.play(kBells, sBells, "a4:48 . . . . . . . . . . . . . . . e5:40 . . . . . . . c5:36 . . . . . . .", 32);
    p.beat(kSnare, sSnare, "x.x.x.xxxxxxxxxx", 48, 64, 40);
    for (int row = 48; row < 64; ++row) p.cell(row, kSnare).volume = 20 + (row - 48) * 2;
}

const std::vector<std::string_view> kGrooveChords = {"a3 c4 e4", "f3 a3 c4", "g3 c4 e4", "g3 b3 d4"};
const std::vector<std::string_view> kGrooveRoots = {"a1", "f2", "c2", "g2"};

void groove(Pattern& p, int order) {
    p.beat(kKick, sKick, "x...x...x...x...", 0, 64, 50);
    p.beat(kSnare, sClap, "....x.......x...", 0, 64, 46);
    p.beat(kHats, order % 2 == 0 ? sClosedHat : sOpenHat, order % 2 == 0 ? "x.o.x.o.x.o.x.oo" : "..x...x...x...x.", 0, 64, 40);
    pendulumBass(p, kGrooveRoots, 0, kShowRows, 48);
    chords(p, sPad, kGrooveChords, 16, 30);
    if (order == 4) p.note(0, kCymbal, sCrash, 60, 56);
    if (order >= 6) {
        // Two notes swinging like the pendulums, and their echo three rows behind.
        const char* swing =
            "e5 . . . a4 . . . e5 . . . a4 . . . "
            "f5 . . . a4 . . . f5 . . . c5 . . . "
            "e5 . . . g4 . . . e5 . . . c5 . . . "
            "d5 . . . g4 . . . d5 . . . b4 . . . ";
        p.play(kLead, sLead, swing);
        p.play(kEcho, sLead, ". . . e5:18 . . . a4:18 . . . e5:18 . . . a4:18 "
                             ". . . f5:18 . . . a4:18 . . . f5:18 . . . c5:18 "
                             ". . . e5:18 . . . g4:18 . . . e5:18 . . . c5:18 "
                             ". . . d5:18 . . . g4:18 . . . d5:18 . . . b4:18 ");
    }
    if (order == 7) {
        p.beat(kSnare, sSnare, "x.x.xxxxx.xxxxxx", 48, 64, 44);
        p.beat(kCymbal, sTom, "..x...x...x.x.x.", 48, 64, 48);
    }
}

const std::vector<std::string_view> kHalfTimeChords = {"f3 a3 d4", "e3 a3 c4", "f3 bb3 d4", "g#3 b3 e4"};

void halfTime(Pattern& p, int order) {
    p.beat(kKick, sKick, "x.........x.....");
    p.beat(kSnare, sSnare, "........x.......");
    p.beat(kHats, sRide, "x.o.x.o.x.o.x.o.", 0, 64, 40);
    p.play(kBass, sBassLow, "d2 . . . . . . . . . d2 . . . . . a1 . . . . . . . . . a1 . . . . . "
                            "bb1 . . . . . . . . . bb1 . . . . . e2 . . . . . . . . . e2 . e2 . . .");
    chords(p, sStrings, kHalfTimeChords, 16, 36);
    // Arpeggios of the chords on the electric piano.
    p.play(kLead, sPiano, "d4 f4 a4 d5 a4 f4 d4 f4 a4 d5 f5 d5 a4 f4 a4 d5 "
                          "c4 e4 a4 c5 a4 e4 c4 e4 a4 c5 e5 c5 a4 e4 a4 c5 "
                          "d4 f4 bb4 d5 bb4 f4 d4 f4 bb4 d5 f5 d5 bb4 f4 bb4 d5 "
                          "e4 g#4 b4 e5 b4 g#4 e4 g#4 b4 e5 g#5 e5 b4 g#4 b4 e5");
    for (int row = 0; row < kShowRows; ++row) {
        ModuleCell& c = p.cell(row, kLead);
        if (c.note != kNoNote) c.volume = row % 4 == 0 ? 34 : 24;
    }
    if (order == 8) p.note(0, kCymbal, sCrash, 60, 50);
    if (order == 9) p.beat(kSnare, sSnare, "x.x.x.x.xxxxxxxx", 56, 64, 40);
}

const char* const kTune[] = {
    // over F, G, Am, Am
    "a4 . . . c5 . . . f5 . . . e5 . c5 . d5 . . . . . b4 . g4 . . . b4 . d5 . "
    "e5 . . . . . . . d5 . c5 . b4 . c5 . a4 . . . . . . . . . . . ^ . . .",
    // over F, G, Em, Am
    "a4 . . . c5 . . . f5 . . . e5 . c5 . d5 . . . . . b4 . g4 . . . b4 . d5 . "
    "b4 . . . e5 . . . g5 . . . f#5 . e5 . e5 . . . . . . . . . . . ^ . . .",
};

void climax(Pattern& p, int order) {
    const bool finale = order == 13;
    const int end = finale ? 31 : kShowRows;
    p.beat(kKick, sKick, "x...x...x...x.x.", 0, end);
    p.beat(kSnare, sClap, "....x.......x...", 0, end);
    p.beat(kHats, sOpenHat, "..x...x...x...x.", 0, end, 40);
    p.beat(kLamp4, sClosedHat, "x.ox.ox.x.ox.oxo", 0, end, 36);
    if (order == 10 || order == 12) p.note(0, kCymbal, sCrash, 60, 56);
    const std::vector<std::string_view> roots =
        order == 12 ? std::vector<std::string_view>{"f2", "g2", "e2", "a1"}
                    : std::vector<std::string_view>{"f2", "g2", "a1", "a1"};
    pendulumBass(p, roots, 0, end, 54);
    const std::vector<std::string_view> progression =
        order == 12 ? std::vector<std::string_view>{"f3 a3 c4", "g3 b3 d4", "g3 b3 e4", "a3 c4 e4"}
                    : std::vector<std::string_view>{"f3 a3 c4", "g3 b3 d4", "a3 c4 e4", "a3 c4 e4"};
    chords(p, sStrings, progression, 16, 34, 0, end);
    p.play(kLead, sLead, kTune[order == 12 ? 1 : 0], 0, end);
    p.play(kEcho, sBrass, order >= 12 ? ". . . . . . . . a3:30 . . . . . . . . . . . . . . . b3:30 . . . . . . . . "
                                        "c4:30 . . . . . . . . . . . . . . . c4:30 . . . . . . . . . . . . . . . "
                                      : ". . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . "
                                        ". . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . ",
           0, end);
    if (finale) {
        // The break: everything stops on row 31 and the held A major chord
        // carries the last photograph in.
        for (int channel : {kKick, kSnare, kHats, kLamp4, kBass, kLead, kEcho}) p.cut(31, channel);
        p.note(32, kCymbal, sCrash, 60, 60);
        p.note(32, kKick, sTimpani, noteNumber("a2"), 64);
        p.note(32, kBass, sBassLow, noteNumber("a1"), 56);
        p.chord(32, sStrings, "a3 c#4 e4", 44);
        p.note(32, kLamp1, sChoir, noteNumber("a3"), 40);
        p.note(32, kLamp2, sChoir, noteNumber("c#4"), 36);
        p.note(32, kLamp3, sChoir, noteNumber("e4"), 36);
        p.play(kBells, sBells, "a4:44 . . . . . . . . . . . . . . . c#5:36 . . . . . . . e5:40 . . . . . . .", 32);
        p.beat(kSnare, sTimpani, "................x.x.x.xxxxxxxxxx", 32, 64, 30);
        for (int row = 32; row < 64; ++row) {
            ModuleCell& c = p.cell(row, kSnare);
            if (c.note != kNoNote) c.note = noteNumber("a2"), c.volume = std::clamp(16 + (row - 48) * 2, 16, 64);
        }
        p.fade(56, kBass, 7);
    }
}

void cave(Pattern& p, int order) {
    // The light fades through orders 15 and 16: the band thins out with it.
    const int level = order < 16 ? 40 : order == 16 ? 30 : 22;
    p.chord(0, sChoir, order % 2 == 0 ? "a3 c4 e4" : "a3 d4 f4", level);
    p.chord(32, sChoir, order % 2 == 0 ? "a3 b3 e4" : "g#3 b3 e4", level);
    p.note(0, kBass, sBassLow, noteNumber("a1"), level + 8);
    p.note(32, kBass, sBassLow, noteNumber(order % 2 == 0 ? "a1" : "e2"), level + 8);
    if (order < 17) p.beat(kKick, sKick, "x.....x.........", 0, 64, level + 14);
    if (order == 14) p.note(0, kCymbal, sCrash, 60, 44);
    // Drops in the cave: A minor pentatonic on the celesta, placed so they
    // never fall in step with the heartbeat.
    const char* drops[] = {
        ". . . e6 . . . . . . . . . . c6 . . . . . . . a5 . . . . . . . . . "
        ". . . . . g6 . . . . . . . . . . e6 . . . . . . . . . d6 . . . . . ",
        ". . . . . . . a6 . . . . . e6 . . . . . . . . . . . c6 . . . . . . "
        ". . . g5 . . . . . . . . . . a5 . . . . . . . . . . . . . e6 . . . ",
    };
    p.play(kBells, sCelesta, drops[order % 2]);
    for (int row = 0; row < kShowRows; ++row) {
        ModuleCell& c = p.cell(row, kBells);
        if (c.note != kNoNote) c.volume = level - 6 + (row * 7) % 11;
    }
    if (order <= 15) p.beat(kHats, sClosedHat, "..g...g...g...g.", 0, 64, 30);
}

void ending(Pattern& p) {
    p.note(0, kKick, sTimpani, noteNumber("a2"), 50);
    p.note(0, kBass, sBassLow, noteNumber("a1"), 40);
    p.chord(0, sChoir, "a3 c4 e4", 26);
    p.note(0, kBells, sBells, noteNumber("a4"), 36);
    p.note(16, kLead, sCelesta, noteNumber("e6"), 20);
    p.note(24, kLead, sCelesta, noteNumber("a5"), 16);
    p.fade(40, kPad1, 14);
    p.fade(40, kPad2, 14);
    p.fade(40, kPad3, 14);
}

ModulePattern composeOrder(int order) {
    Pattern p;
    if (order <= 3) {
        lampFigure(p, order);
        if (order < 3) {
            darkAnswer(p, order);
        } else {
            logoBreak(p);
        }
        p.chord(0, sPad, "a3 c4 e4", 22 + 4 * order);
    } else if (order <= 7) {
        groove(p, order);
    } else if (order <= 9) {
        halfTime(p, order);
    } else if (order <= 13) {
        climax(p, order);
    } else if (order < kShowEndOrder) {
        cave(p, order);
    } else {
        ending(p);
    }
    return std::move(p.p);
}

ModuleSample renderSample(SoundFont& font, const Instrument& instrument) {
    std::vector<float> frames = font.render(instrument.note);
    float peak = 0;
    for (float x : frames) peak = std::max(peak, std::fabs(x));
    if (peak <= 0) throw DataError(std::string("score: the font gives no sound for ") + instrument.name);
    for (float& x : frames) x *= kSamplePeak / peak;
    ModuleSample sample;
    sample.name = instrument.name;
    sample.frames = std::move(frames);
    sample.volume = instrument.volume;
    // Each sample sounds at its rendered pitch for the IT note of the same
    // number as the MIDI key; drums play at note C-5.
    const int root = instrument.note.bank == kDrumBank ? 60 : instrument.note.key;
    sample.c5Speed = static_cast<std::uint32_t>(
        std::lround(kSampleRate * std::pow(2.0, (60 - root) / 12.0)));
    return sample;
}

}  // namespace

ModuleScore showMusic(SoundFont& font) {
    if (font.sampleRate() != kSampleRate) throw DataError("score: the font must render at 44100 Hz");
    ModuleScore score;
    score.title = "ZO3";
    score.initialSpeed = 6;
    score.initialTempo = 125;
    score.globalVolume = 128;
    score.mixVolume = 96;
    // The rhythm and the bass in the middle, the lamps and the chords spread.
    score.channelPanning.assign(kChannelCount, 32);
    score.channelPanning[kHats] = 24;
    score.channelPanning[kCymbal] = 40;
    score.channelPanning[kPad1] = 18;
    score.channelPanning[kPad3] = 46;
    score.channelPanning[kLead] = 28;
    score.channelPanning[kEcho] = 44;
    score.channelPanning[kLamp1] = 14;
    score.channelPanning[kLamp2] = 50;
    score.channelPanning[kLamp3] = 22;
    score.channelPanning[kLamp4] = 42;
    score.channelPanning[kBells] = 36;
    for (const Instrument& instrument : kInstruments) score.samples.push_back(renderSample(font, instrument));
    for (int order = 0; order <= kShowEndOrder; ++order) {
        score.patterns.push_back(composeOrder(order));
        score.orders.push_back(order);
    }
    return score;
}

}  // namespace zo3
