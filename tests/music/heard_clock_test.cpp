#include "player/heard_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "formats/module_writer.h"
#include "content/music/synth.h"

namespace zo3 {
namespace {

std::uint32_t word(int order, int row) {
    return static_cast<std::uint32_t>(order) | (static_cast<std::uint32_t>(row) << 16);
}

// Counter in microseconds at 1000 frames a second: a frame is 1000 counts.
class ScriptedClock : public ::testing::Test {
protected:
    HeardClock clock{1000, 1000000};

    void SetUp() override { clock.setLatencyFrames(200); }
};

TEST_F(ScriptedClock, NothingHeardBeforeTheFirstBuffer) {
    EXPECT_EQ(clock.positionWord(0), 0u);
    EXPECT_EQ(clock.heardFrame(5000000), -1);
    EXPECT_EQ(clock.framesDelivered(), 0);
}

TEST_F(ScriptedClock, HeardFrameIsDeliveredLessLatencyPlusTimeSinceTheCallback) {
    const RowStart rows[] = {{0, 0, 0}, {150, 0, 1}, {230, 0, 2}};
    clock.publishBuffer(1000000, 100, rows, 1);      // frames 0..99 at t = 1 s
    clock.publishBuffer(1100000, 100, rows + 1, 2);  // frames 100..199 at t = 1.1 s
    struct Query {
        std::int64_t now;
        std::int64_t heard;
        std::uint32_t position;
    };
    const Query queries[] = {
        {1100000, 0, word(0, 0)},      // at the callback: delivered 200 less 200
        {1100999, 0, word(0, 0)},      // 0.999 frames: whole frames only
        {1101000, 1, word(0, 0)},
        {1150000, 50, word(0, 0)},
        {1250000, 100, word(0, 0)},    // a late callback: held at the buffer's end
        {9000000, 100, word(0, 0)},
        {1000000, 0, word(0, 0)},      // a counter before the callback's own
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.now);
        EXPECT_EQ(clock.heardFrame(q.now), q.heard);
        EXPECT_EQ(clock.positionWord(q.now), q.position);
    }
    // Two more buffers: now frames up to 399 are delivered.
    clock.publishBuffer(1200000, 100, nullptr, 0);
    clock.publishBuffer(1300000, 100, nullptr, 0);
    const Query later[] = {
        {1300000, 200, word(0, 1)},
        {1329999, 229, word(0, 1)},
        {1330000, 230, word(0, 2)},
    };
    for (const Query& q : later) {
        EXPECT_EQ(clock.heardFrame(q.now), q.heard);
        EXPECT_EQ(clock.positionWord(q.now), q.position);
    }
    clock.publishBuffer(1400000, 100, nullptr, 0);
    EXPECT_EQ(clock.positionWord(1400000), word(0, 2));  // heard 300
    clock.clearRows();
    EXPECT_EQ(clock.positionWord(1400000), 0u);
    EXPECT_EQ(clock.framesDelivered(), 500);
}

TEST_F(ScriptedClock, RowStartingExactlyAtTheHeardFrameIsHeard) {
    const RowStart rows[] = {{0, 3, 0}, {250, 3, 1}};
    clock.publishBuffer(0, 300, rows, 2);
    clock.publishBuffer(300000, 300, nullptr, 0);
    // Delivered 600, latency 200: heard 400 + elapsed frames.
    EXPECT_EQ(clock.positionWord(300000), word(3, 1));
    clock.setLatencyFrames(351);
    EXPECT_EQ(clock.positionWord(300000), word(3, 0));  // heard 249
    EXPECT_EQ(clock.positionWord(301000), word(3, 1));  // heard 250
}

TEST_F(ScriptedClock, RingKeepsTheNewestRowsAndFallsBackToTheOldestKept) {
    std::vector<RowStart> rows;
    for (int i = 0; i < HeardClock::kRingSize + 10; ++i)
        rows.push_back({i * 10, static_cast<std::uint16_t>(i / 64), static_cast<std::uint16_t>(i % 64)});
    clock.setLatencyFrames(0);
    clock.publishBuffer(0, 10000, rows.data(), static_cast<int>(rows.size()));
    EXPECT_EQ(clock.positionWord(0), word(4, 9));  // heard 10000: the last row
    clock.setLatencyFrames(10000 - 2605);          // heard 2605: row 260
    EXPECT_EQ(clock.positionWord(0), word(4, 4));
    clock.setLatencyFrames(10000);                 // heard 0: dropped long ago
    EXPECT_EQ(clock.positionWord(0), word(0, 10)); // the oldest row kept
}

// A double-buffered device at 44100 Hz with the counter in nanoseconds: the
// device plays without a break from P0; it asks for buffer k when buffer k-1
// starts to play, a little late by a scripted jitter. The rows come from a
// real decoder of a generated module; the truth is the writer's arithmetic.
TEST(ScriptedDevice, ReportedRowChangesWithinThreeMillisecondsOfBeingHeard) {
    constexpr int kRate = 44100;
    constexpr std::int64_t kCounts = 1000000000;
    constexpr int kBuffer = 512;
    constexpr std::int64_t kP0 = 5 * kCounts;
    auto countAtFrame = [](std::int64_t frame) { return kP0 + frame * kCounts / kRate; };

    ModuleScore score = generatedSong({4, 2, 16, 2, 171});
    const std::vector<RowVisit> truth = playSequence(score, kRate);
    const std::vector<std::uint8_t> bytes = writeModule(score);
    auto decoder = ModuleDecoder::load(bytes.data(), bytes.size(), kRate, nullptr);
    ASSERT_NE(decoder, nullptr);

    HeardClock clock(kRate, kCounts);
    clock.setLatencyFrames(2 * kBuffer);
    auto rowAt = [&](std::int64_t frame) -> std::uint32_t {
        std::uint32_t w = 0;
        for (const RowVisit& v : truth)
            if (v.startSample <= frame) w = word(v.order, v.row);
        return w;
    };

    const std::int64_t end = truth.back().startSample + truth.back().sampleCount;
    const std::int64_t window = 3 * kRate / 1000;  // 3 ms in frames
    std::vector<float> audio(2 * kBuffer);
    std::vector<RowStart> rows;
    int checked = 0;
    for (std::int64_t k = 0; k * kBuffer < end + 2 * kBuffer; ++k) {
        const std::int64_t jitter = (k * 7919) % 900000;  // up to 0.9 ms late
        const std::int64_t callback = countAtFrame((k - 1) * kBuffer) + jitter;
        rows.clear();
        decoder->render(audio.data(), kBuffer, [&](const RowStart& r) { rows.push_back(r); });
        clock.publishBuffer(callback, kBuffer, rows.data(), static_cast<int>(rows.size()));
        // The show asks every 0.25 ms until the next callback.
        const std::int64_t next = countAtFrame(k * kBuffer) + ((k + 1) * 7919) % 900000;
        for (std::int64_t now = callback; now < next; now += 250000) {
            const std::int64_t heard = (now - kP0) * kRate / kCounts;
            if (heard < 0 || heard >= end) continue;
            const std::uint32_t reported = clock.positionWord(now);
            // Right, or a row heard within 3 ms of now.
            if (reported != rowAt(heard)) {
                ASSERT_TRUE(reported == rowAt(heard - window) || reported == rowAt(heard + window))
                    << "frame " << heard << ": reported " << std::hex << reported << ", heard "
                    << rowAt(heard);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace zo3
