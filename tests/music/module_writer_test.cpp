/*
 * Checks the module bytes that the writer produces, the scores it refuses and the timing of the
 * rows when the result is played. Scores are built in memory and turned into bytes, which are then
 * read at fixed offsets or played through libopenmpt, directly or by way of ModuleDecoder. For
 * timing, playSequence predicts the row visits from the score alone while decodeRows collects what
 * the decoder reports, so the two sides reach their answers separately. Both sides must use the
 * same sample rate, or their frame numbers cannot be compared.
 */
#include "formats/module_writer.h"
#include "resources/data_error.h"

#include <libopenmpt/libopenmpt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "content/music/synth.h"
#include "player/module_decoder.h"

namespace zo3 {
namespace {

constexpr int kRate = 44100;

// Reads little-endian and does no bounds check, so callers must know that at + 1 lies inside the
// buffer.
unsigned u16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return u16At(b, at) | (static_cast<std::uint32_t>(u16At(b, at + 2)) << 16);
}

// One channel; a note on the first row of each pattern.
ModuleScore plainScore(int patterns, int rows) {
    ModuleScore score;
    score.samples.push_back(loopedToneSample("tone", Waveform::Sine, 32, 4, 440.0f));
    for (int p = 0; p < patterns; ++p) {
        // The pattern has two channels. Channel 1 stays empty here, and withEffect and the refused
        // cases write there without disturbing the note on channel 0.
        ModulePattern pattern(rows, 2);
        // The fields are note, sample, volume, effect and parameter. Sample numbers count from 1,
        // so 1 is the only sample in the score.
        pattern.at(0, 0) = {60, 1, 64, 0, 0};
        score.patterns.push_back(pattern);
        score.orders.push_back(p);
    }
    return score;
}

TEST(ModuleWriter, HeaderOrdersAndSampleHeaders) {
    ModuleScore score = plainScore(2, 8);
    score.title = "tune";
    score.initialSpeed = 5;
    score.initialTempo = 140;
    // The skip marker takes a place in the list like any other order and is written as 254. The
    // writer adds the closing 255 itself, which is why four orders are counted as five below.
    score.orders = {1, 0, kOrderSkip, 1};
    ModuleSample eight = oneShotSample("eight", {0.5f, -1.0f, 1.0f, 0.0f}, 22050, 8);
    eight.loop = LoopKind::PingPong;
    eight.loopStart = 1;
    eight.loopEnd = 3;
    score.samples.push_back(eight);

    const std::vector<std::uint8_t> b = writeModule(score);
    // The fixed header ends at 0xC0, so this must hold before the header bytes are indexed.
    ASSERT_GE(b.size(), 0xC0u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "IMPM");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "tune");
    EXPECT_EQ(u16At(b, 0x20), 5u);  // four orders and the end marker
    EXPECT_EQ(u16At(b, 0x22), 0u);  // sample mode
    EXPECT_EQ(u16At(b, 0x24), 2u);
    EXPECT_EQ(u16At(b, 0x26), 2u);
    EXPECT_EQ(b[0x32], 5);
    EXPECT_EQ(b[0x33], 140);
    // Two channels, centred; the rest muted.
    EXPECT_EQ(b[0x40], 32);
    EXPECT_EQ(b[0x41], 32);
    EXPECT_EQ(b[0x42], 32 + 128);
    // Five order bytes from 0xC0 put the table of 32-bit file offsets at 0xC5: two samples first,
    // then the patterns at 0xC5 + 8. Adding an order or a sample to this score moves every offset
    // used below.
    const std::vector<std::uint8_t> orders(b.begin() + 0xC0, b.begin() + 0xC5);
    EXPECT_EQ(orders, (std::vector<std::uint8_t>{1, 0, 254, 1, 255}));

    // Second sample: 8-bit, signed, ping-pong loop 1..3, data at its pointer.
    const std::size_t header = u32At(b, 0xC5 + 4);
    EXPECT_EQ(std::string(b.begin() + header, b.begin() + header + 4), "IMPS");
    // The bits say that data is present, that it loops and that the loop is ping-pong. The 16-bit
    // flag 0x02 is absent here and set for the first sample.
    EXPECT_EQ(b[header + 0x12], 0x01 | 0x10 | 0x40);
    EXPECT_EQ(b[header + 0x2E], 0x01);
    EXPECT_EQ(u32At(b, header + 0x30), 4u);
    EXPECT_EQ(u32At(b, header + 0x34), 1u);
    EXPECT_EQ(u32At(b, header + 0x38), 3u);
    EXPECT_EQ(u32At(b, header + 0x3C), 22050u);
    const std::size_t data = u32At(b, header + 0x48);
    // Four 8-bit values are the last thing in the file, so the data must end exactly at its size.
    // This also makes the three reads below stay in range.
    ASSERT_EQ(data + 4, b.size());
    // Full scale is 127 on both sides: 0.5 gives 63.5, rounded to 64, and -1.0 gives -127 rather
    // than -128.
    EXPECT_EQ(static_cast<std::int8_t>(b[data]), 64);
    EXPECT_EQ(static_cast<std::int8_t>(b[data + 1]), -127);
    EXPECT_EQ(static_cast<std::int8_t>(b[data + 2]), 127);

    // First sample: 16-bit forward loop, little-endian signed data.
    const std::size_t first = u32At(b, 0xC5);
    EXPECT_EQ(b[first + 0x12], 0x01 | 0x02 | 0x10);
    const std::size_t firstData = u32At(b, first + 0x48);
    EXPECT_EQ(static_cast<std::int16_t>(u16At(b, firstData)), 0);
    // Byte 16 is the ninth 16-bit value, index 8, a quarter of the way through a 32-sample cycle.
    EXPECT_EQ(static_cast<std::int16_t>(u16At(b, firstData + 16)), 32767);  // sine's crest

    // Pattern 0: packed cell on channel 1 of row 0, then eight row ends.
    const std::size_t pattern = u32At(b, 0xC5 + 8);
    // A pattern begins with its packed length, then its row count; the packed cells start 8 bytes
    // in.
    EXPECT_EQ(u16At(b, pattern + 2), 8u);
    const std::vector<std::uint8_t> packed(b.begin() + pattern + 8,
                                           b.begin() + pattern + 8 + u16At(b, pattern));
    // 0x81 is channel 1 with the top bit announcing a mask byte. Mask 0x07 says that note, sample
    // and volume follow, here 60, 1 and 64. The first of the eight zeros ends row 0 and the other
    // seven are empty rows, 13 bytes in all.
    EXPECT_EQ(packed, (std::vector<std::uint8_t>{0x81, 0x07, 60, 1, 64, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A channel panned hard left plays only on the left.
TEST(ModuleWriter, ChannelPanningPlacesTheChannels) {
    ModuleScore score = plainScore(1, 8);
    // Only the first channel is given a position; the second must fall back to the centre value
    // 32.
    score.channelPanning = {0};
    const std::vector<std::uint8_t> b = writeModule(score);
    EXPECT_EQ(b[0x40], 0);
    EXPECT_EQ(b[0x41], 32);
    std::string error;
    auto decoder = ModuleDecoder::load(b.data(), b.size(), kRate, &error);
    ASSERT_NE(decoder, nullptr) << error;
    std::vector<float> frames(2 * 4096);
    decoder->render(frames.data(), 4096, [](const RowStart&) {});
    float left = 0, right = 0;
    // Frames are interleaved, with left at even indices and right at odd ones.
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        left = std::max(left, std::fabs(frames[i]));
        right = std::max(right, std::fabs(frames[i + 1]));
    }
    EXPECT_GT(left, 0.01f);
    EXPECT_LT(right, left * 0.01f);
}

TEST(ModuleWriter, LoadsInLibopenmptWithItsShape) {
    ModuleScore score = generatedSong({6, 3, 24, 4, 125});
    // Four orders over three patterns keep the two counts apart, so a mix-up between them cannot
    // pass.
    score.orders = {0, 1, 0, 2};
    const std::vector<std::uint8_t> bytes = writeModule(score);
    ASSERT_EQ(checkScore(score), "");
    int error = 0;
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_store,
        nullptr, &error, nullptr, nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(openmpt_module_get_num_orders(module), 4);
    EXPECT_EQ(openmpt_module_get_num_patterns(module), 3);
    EXPECT_EQ(openmpt_module_get_num_samples(module), 4);
    EXPECT_EQ(openmpt_module_get_num_channels(module), 6);
    EXPECT_EQ(openmpt_module_get_pattern_num_rows(module, 2), 24);
    EXPECT_EQ(openmpt_module_get_current_speed(module), 4);
    EXPECT_EQ(openmpt_module_get_current_tempo(module), 125);
    // libopenmpt hands this string over to the caller, who must release it with
    // openmpt_free_string.
    const char* type = openmpt_module_get_metadata(module, "type");
    EXPECT_STREQ(type, "it");
    openmpt_free_string(type);

    // It makes sound.
    std::vector<float> audio(2 * 8192);
    // The count is in frames, and each frame takes two floats, hence the doubled buffer.
    ASSERT_EQ(openmpt_module_read_interleaved_float_stereo(module, kRate, 8192, audio.data()), 8192u);
    float peak = 0;
    for (float x : audio) peak = std::max(peak, std::abs(x));
    EXPECT_GT(peak, 0.05f);
    openmpt_module_destroy(module);
}

// Sample data as libopenmpt hears it: a steady level comes out with its
// sign, whatever the sample's bits (wrong signedness or byte order flips it).
TEST(ModuleWriter, SampleDataPlaysWithItsSignInBothWidths) {
    for (int bits : {8, 16}) {
        for (float level : {0.5f, -0.5f}) {
            SCOPED_TRACE(std::to_string(bits) + " bits at " + std::to_string(level));
            ModuleScore score;
            score.samples.push_back(
                oneShotSample("level", std::vector<float>(8000, level), kRate, bits));
            ModulePattern pattern(4, 1);
            pattern.at(0, 0) = {60, 1, 64, 0, 0};
            score.patterns.push_back(pattern);
            score.orders = {0};
            const std::vector<std::uint8_t> bytes = writeModule(score);
            auto decoder = ModuleDecoder::load(bytes.data(), bytes.size(), kRate, nullptr);
            ASSERT_NE(decoder, nullptr);
            std::vector<float> audio(2 * 2000);
            decoder->render(audio.data(), 2000, [](const RowStart&) {});
            // Multiplying by the level makes one check serve both signs: an output of -0.1 for
            // level -0.5 gives 0.05, while a flipped sign gives a negative product. Frame 1000
            // lies well inside the 8000 values of the sample.
            EXPECT_GT(audio[2 * 1000] * level, 0.01f);
            EXPECT_GT(audio[2 * 1000 + 1] * level, 0.01f);
        }
    }
}

struct RefusedCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; each damages
    // only the score passed to it.
    void (*spoil)(ModuleScore&);
    const char* message;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedScore : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedScore, SaysWhy) {
    // The table relies on this shape: patterns 0 and 1, one sample, two channels and four rows.
    // That is why order 2 and sample 2 are the first missing ones.
    ModuleScore score = plainScore(2, 4);
    GetParam().spoil(score);
    EXPECT_EQ(checkScore(score), GetParam().message);
    try {
        writeModuleFile(score, "/tmp/never-written.it");
        ADD_FAILURE() << "a refused score was written";
    } catch (const DataError& e) {
        // The file writer must report the same text as checkScore, with the path in front.
        EXPECT_EQ(std::string(e.what()), std::string("/tmp/never-written.it: ") + GetParam().message);
    }
}

// Each case spoils one thing, so that the expected message does not depend on the order of the
// checks. Messages number patterns from 0 but samples from 1. Many values sit one step past the
// limit, such as tempo 31, 201 rows, volume 65 or panning for 65 channels.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedScore,
    ::testing::Values(
        RefusedCase{"NoOrders", [](ModuleScore& s) { s.orders.clear(); }, "the order list is empty"},
        RefusedCase{"OrderPastPatterns", [](ModuleScore& s) { s.orders.push_back(2); },
                    "order 2 names a missing pattern"},
        RefusedCase{"SpeedZero", [](ModuleScore& s) { s.initialSpeed = 0; },
                    "initial speed must be 1..255"},
        RefusedCase{"TempoLow", [](ModuleScore& s) { s.initialTempo = 31; },
                    "initial tempo must be 32..255"},
        RefusedCase{"TooManyRows", [](ModuleScore& s) { s.patterns[1] = ModulePattern(201, 2); },
                    "pattern 1: rows must be 1..200"},
        RefusedCase{"CellsNotGrid", [](ModuleScore& s) { s.patterns[0].cells.pop_back(); },
                    "pattern 0: cell count is not rows x channels"},
        RefusedCase{"MissingSample", [](ModuleScore& s) { s.patterns[0].at(1, 1).sample = 2; },
                    "pattern 0: cell names a missing sample"},
        RefusedCase{"NoteTooHigh", [](ModuleScore& s) { s.patterns[0].at(1, 1).note = 120; },
                    "pattern 0: note out of range"},
        RefusedCase{"LoudVolume", [](ModuleScore& s) { s.patterns[0].at(1, 1).volume = 65; },
                    "pattern 0: volume must be 0..64"},
        RefusedCase{"TwelveBits", [](ModuleScore& s) { s.samples[0].bits = 12; },
                    "sample 1: bits must be 8 or 16"},
        RefusedCase{"LoopPastEnd", [](ModuleScore& s) { s.samples[0].loopEnd = 1000; },
                    "sample 1: loop outside the sample"},
        RefusedCase{"PanPastRight", [](ModuleScore& s) { s.channelPanning = {0, 65}; },
                    "channel panning must be 0..64"},
        RefusedCase{"PanForTooManyChannels",
                    [](ModuleScore& s) { s.channelPanning.assign(65, 32); },
                    "panning for more than 64 channels"}),
    [](const ::testing::TestParamInfo<RefusedCase>& testInfo) { return testInfo.param.name; });

TEST(ModuleWriter, WritesTheFileAndNamesUnwritablePaths) {
    const ModuleScore score = plainScore(1, 4);
    // TempDir already ends with a path separator.
    const std::string path = ::testing::TempDir() + "written.it";
    writeModuleFile(score, path);
    std::ifstream in(path, std::ios::binary);
    // The empty braces build the default iterator that marks the end of the stream, so the whole
    // file is read.
    std::vector<std::uint8_t> read((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(read, writeModule(score));
    std::remove(path.c_str());

    try {
        writeModuleFile(score, "/nonexistent-dir/x.it");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const DataError& e) {
        // The words after the last colon are the system's own text for a missing folder.
        EXPECT_EQ(std::string(e.what()),
                  "/nonexistent-dir/x.it: cannot be created: No such file or directory");
    }
}

// The order and row sequence libopenmpt decodes against the writer's own
// arithmetic, row by row, to the sample.
struct TimingCase {
    const char* name;
    ModuleScore score;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

// Takes the score by value and returns the changed copy, so calls can be chained to add several
// effects. The index names a pattern, not an order: a pattern played twice meets the effect twice.
// A cell holds one effect, so a second call on the same cell replaces the first.
ModuleScore withEffect(ModuleScore score, int pattern, int row, std::uint8_t effect,
                       std::uint8_t param) {
    ModuleCell& cell = score.patterns[static_cast<std::size_t>(pattern)].at(row, 1);
    cell.effect = effect;
    cell.param = param;
    return score;
}

// The pattern count does not follow the order list; with orders 0 and 1 the default third pattern
// is simply never played.
ModuleScore timed(int speed, int tempo, std::vector<int> orders, int patterns = 3,
                  int rows = 6) {
    ModuleScore score = plainScore(patterns, rows);
    score.initialSpeed = speed;
    score.initialTempo = tempo;
    score.orders = std::move(orders);
    return score;
}

// A row lasts speed times the tick length. At tempo 125 a tick is 44100 * 2.5 / 125 = 882 samples,
// so speed 6 gives 5292 per row. Other tempos leave a fraction, where an error would build up over
// the rows. The break to row 9 aims past a pattern of six rows, so both sides must also agree on
// where that lands.
std::vector<TimingCase> timingCases() {
    return {
        {"WholeTicks", timed(6, 125, {0, 1, 2})},
        // 44100 * 2.5 / 140 = 787.5: the tick is 787 samples.
        {"FractionalTick", timed(3, 140, {0, 1, 2})},
        {"SlowTempo", timed(2, 33, {0, 1})},
        {"RepeatedOrders", timed(4, 150, {0, 1, 0, 0, 2})},
        {"SkippedOrder", timed(4, 150, {0, kOrderSkip, 1})},
        {"PatternBreak", withEffect(timed(3, 131, {0, 1, 2}), 0, 2, kEffectPatternBreak, 4)},
        {"BreakPastEnd", withEffect(timed(3, 131, {0, 1}), 0, 1, kEffectPatternBreak, 9)},
        {"JumpBackEndsPass", withEffect(timed(3, 150, {0, 1, 2}), 2, 3, kEffectPositionJump, 1)},
        {"JumpForward", withEffect(timed(3, 150, {0, 1, 2}), 0, 1, kEffectPositionJump, 2)},
        {"SpeedChange", withEffect(timed(3, 150, {0, 1}), 0, 2, kEffectSetSpeed, 7)},
        {"TempoChange", withEffect(timed(3, 150, {0, 1}), 1, 3, kEffectSetTempo, 97)},
        {"UnevenPatterns", [] {
             ModuleScore s = timed(2, 180, {0, 1, 0});
             // Thirteen rows between two visits to a six-row pattern give 25 row visits, which
             // catches code that assumes one length for all patterns.
             s.patterns[1] = ModulePattern(13, 2);
             return s;
         }()},
    };
}

class DecodedTiming : public ::testing::TestWithParam<TimingCase> {};

// Decodes the whole song and returns the row starts in the order they were reported. If loading
// fails, the result is empty and totalFrames is left untouched, so callers set it beforehand.
std::vector<RowStart> decodeRows(const ModuleScore& score, int probeFrames,
                                 std::int64_t* totalFrames) {
    const std::vector<std::uint8_t> bytes = writeModule(score);
    std::string error;
    auto decoder = ModuleDecoder::load(bytes.data(), bytes.size(), kRate, &error);
    // An ASSERT macro cannot be used in a function that returns a value, so the null case is
    // handled separately below.
    EXPECT_NE(decoder, nullptr) << error;
    std::vector<RowStart> rows;
    if (!decoder) return rows;
    // Set before the first render call so that the same probe step applies from the first row on.
    decoder->setProbeFrames(probeFrames);
    std::vector<float> buffer(2 * 4096);
    // The callback does the collecting; the audio is overwritten on each pass, and a return of 0
    // ends the loop.
    while (decoder->render(buffer.data(), 4096, [&](const RowStart& r) { rows.push_back(r); }) > 0) {
    }
    *totalFrames = decoder->framesDecoded();
    return rows;
}

TEST_P(DecodedTiming, MatchesTheWritersArithmeticExactly) {
    const ModuleScore& score = GetParam().score;
    ASSERT_EQ(checkScore(score), "");
    const std::vector<RowVisit> expected = playSequence(score, kRate);
    std::int64_t total = 0;
    // A probe of one frame lets row starts be compared for equality instead of within a range.
    const std::vector<RowStart> rows = decodeRows(score, 1, &total);
    // Must stop the test on a mismatch, since the loop indexes both lists by the same counter.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row visit " + std::to_string(i));
        EXPECT_EQ(rows[i].order, expected[i].order);
        EXPECT_EQ(rows[i].row, expected[i].row);
        EXPECT_EQ(rows[i].frame, expected[i].startSample);
    }
    // Past the song's end libopenmpt renders a short tail of the last notes.
    const std::int64_t end = expected.back().startSample + expected.back().sampleCount;
    EXPECT_GE(total, end);
    // The tail may last up to 44100 / 5 = 8820 frames, a fifth of a second.
    EXPECT_LE(total, end + kRate / 5);
}

TEST_P(DecodedTiming, ProbedRowStartsAreNeverLateAndAtMostOneProbeEarly) {
    const ModuleScore& score = GetParam().score;
    const std::vector<RowVisit> expected = playSequence(score, kRate);
    std::int64_t total = 0;
    const std::vector<RowStart> rows = decodeRows(score, kRowProbeFrames, &total);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_LE(rows[i].frame, expected[i].startSample);
        // With a coarser probe a start may be reported early by less than one probe step, but not
        // late. The lower bound is strict, so a full step early already fails.
        EXPECT_GT(rows[i].frame, expected[i].startSample - kRowProbeFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodedTiming, ::testing::ValuesIn(timingCases()),
                         [](const ::testing::TestParamInfo<TimingCase>& testInfo) {
                             return testInfo.param.name;
                         });

// A pattern loop plays rows again inside the song: the pass goes on to the
// song's end, with every row as it is heard.
TEST(DecodedRows, PatternLoopPlaysItsRowsAgainAndTheSongOn) {
    // Parameter 0xB0 marks row 1 as the loop start, and 0xB1 on row 3 goes back to it once. Rows 1
    // to 3 are therefore heard twice, making 6 + 3 + 6 = 15 visits.
    ModuleScore score = withEffect(timed(3, 150, {0, 1}), 0, 1, kEffectSpecial, 0xB0);
    score = withEffect(score, 0, 3, kEffectSpecial, 0xB1);
    std::int64_t total = 0;
    const std::vector<RowStart> rows = decodeRows(score, 1, &total);
    const int expected[][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4},
                               {0, 5}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].order, expected[i][0]) << i;
        EXPECT_EQ(rows[i].row, expected[i][1]) << i;
        // At tempo 150 a tick is exactly 735 samples, so a row is 2205 and the repeat of row 1,
        // visit 4, starts at 8820. Repeated rows take up time like any others.
        EXPECT_EQ(rows[i].frame, static_cast<std::int64_t>(i) * 3 * 735) << i;
    }
}

TEST(PlaySequence, JumpBackStopsWhereARowComesRoundAgain) {
    const ModuleScore score =
        withEffect(timed(3, 150, {0, 1, 2}), 2, 3, kEffectPositionJump, 1);
    const std::vector<RowVisit> rows = playSequence(score, kRate);
    // Orders 0, 1 in full, order 2 up to its row 3, then order 1 again: stop.
    ASSERT_EQ(rows.size(), 6u + 6u + 4u);
    // The row holding the jump is itself played before the jump acts, so it is the last visit
    // listed.
    EXPECT_EQ(rows.back().order, 2);
    EXPECT_EQ(rows.back().row, 3);
    EXPECT_EQ(rows[1].startSample, 3 * 735);
}

}  // namespace
}  // namespace zo3
