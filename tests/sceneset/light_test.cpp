#include "mesh/light.h"
#include "mesh/light_helper.h"
#include "mesh/lit_mesh.h"
#include "mesh/prepared_draw.h"
#include "mesh/scene_set.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace zo3 {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

struct LightCase {
    const char* name;
    int framesPerLight;
    // pixels[l][f]: the one vertex's sample of light l at frame f.
    std::vector<std::vector<Rgb>> pixels;
    std::vector<float> weights;
    std::vector<float> positions;  // every one must give `expected`
    std::array<float, 3> expected;
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

// The layout of a decoded light image: light l, frame f in buffer row
// l * F + (F - 1 - f) (rows run bottom-up; light 0 is at the bottom, its
// frames top to bottom).
std::vector<std::uint8_t> imageOf(const std::vector<std::vector<Rgb>>& pixels, int frames) {
    std::vector<std::uint8_t> image(pixels.size() * frames * 3);
    for (std::size_t l = 0; l < pixels.size(); ++l) {
        for (int f = 0; f < frames; ++f) {
            const std::size_t row = l * frames + (frames - 1 - f);
            for (int c = 0; c < 3; ++c) image[row * 3 + c] = pixels[l][f][c];
        }
    }
    return image;
}

class LightEvaluation : public ::testing::TestWithParam<LightCase> {
protected:
    void TearDown() override { resetSceneRun(); }
};

TEST_P(LightEvaluation, GivesTheExactColour) {
    const LightCase& c = GetParam();
    const std::vector<std::uint8_t> image = imageOf(c.pixels, c.framesPerLight);
    LitVertex vertex;
    LitVertex* table[1] = {&vertex};
    SceneSlot set;
    set.lightImage = image.data();
    set.framesPerLight = c.framesPerLight;
    set.lightCount = static_cast<int>(c.pixels.size());
    set.litVertexCount = 1;
    set.litVertexTable = table;
    float intensities[kMaxLights];
    std::copy(std::begin(kInitialLightIntensities), std::end(kInitialLightIntensities),
              intensities);
    for (std::size_t l = 0; l < c.weights.size(); ++l) intensities[l] = c.weights[l];

    for (float position : c.positions) {
        vertex.r = vertex.g = vertex.b = -1.0f;
        evaluateLight(set, intensities, position);
        EXPECT_EQ(vertex.r, c.expected[0]) << "position " << position;
        EXPECT_EQ(vertex.g, c.expected[1]) << "position " << position;
        EXPECT_EQ(vertex.b, c.expected[2]) << "position " << position;
    }
}

const Rgb kDark{0, 0, 0};
const Rgb kBright{200, 200, 200};
const Rgb kGrey16{16, 16, 16};
// Level exp(0.9375) - 1 = 1.55359 in each channel, not compressed: / 256.
constexpr float kGrey16Colour = 0x1.8db80ap-8f;  // 0.0060687
// The largest channel compressed to 254.99998, / 256.
constexpr float kSaturated = 0x1.fdfffep-1f;  // 0.9960937

std::vector<Rgb> framesWith(int count, Rgb fill, int at, Rgb value) {
    std::vector<Rgb> frames(count, fill);
    frames[at] = value;
    return frames;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LightEvaluation,
    ::testing::Values(
        // F and its multiples are frame 0 with no blend.
        LightCase{"WrapsAtF", 10, {framesWith(10, kBright, 0, kGrey16)}, {1.0f},
                  {10.0f, 0.0f, 30.0f, -20.0f}, {kGrey16Colour, kGrey16Colour, kGrey16Colour}},
        // -0.25 is 3/4 of the way from frame 9 to frame 0: 0 + 0.75 * 64 = 48.
        LightCase{"WrapsBelowZero",
                  10,
                  {{Rgb{64, 0, 0}, kBright, kBright, kBright, kBright, kBright, kBright, kBright,
                    kBright, kDark}},
                  {1.0f},
                  {-0.25f, 9.75f},
                  {0x1.f4d90cp-5f, 0, 0}},
        LightCase{"BlendsNeighbouringFrames",
                  4,
                  {{kBright, Rgb{32, 0, 0}, Rgb{64, 0, 0}, kBright}},
                  {1.0f},
                  {1.5f},
                  {0x1.f4d90cp-5f, 0, 0}},
        LightCase{"OneFrameIsConstant", 1, {{kGrey16}}, {1.0f}, {0.0f, 0.3f, 123.7f, -5.5f},
                  {kGrey16Colour, kGrey16Colour, kGrey16Colour}},
        LightCase{"SaturatedRed", 1, {{Rgb{255, 0, 0}}}, {1.0f}, {0.0f}, {kSaturated, 0, 0}},
        LightCase{"CompressionKeepsTheHue", 1, {{Rgb{128, 64, 0}}}, {1.0f}, {0.0f},
                  {kSaturated, 0x1.76fd9ep-6f, 0}},  // g = 0.0228876
        LightCase{"DimGreyIsNotCompressed", 1, {{kGrey16}}, {1.0f}, {0.0f},
                  {kGrey16Colour, kGrey16Colour, kGrey16Colour}},
        LightCase{"WeightZeroGivesNothing", 1, {{Rgb{255, 255, 255}}}, {0.0f}, {0.0f}, {0, 0, 0}},
        // Byte 200 at weight 0.5 is entry 25600, exp(5.859375) - 1 = 349.505.
        LightCase{"WeightHalfActsInTheLogDomain", 1, {{Rgb{200, 100, 0}}}, {0.5f}, {0.0f},
                  {kSaturated, 0x1.9dc178p-5f, 0}},
        LightCase{"WeightAboveOneClampsTheIndex", 1, {{Rgb{255, 255, 255}}}, {2.0f}, {0.0f},
                  {kSaturated, kSaturated, kSaturated}},
        LightCase{"NegativeWeightClampsTheIndex", 1, {{Rgb{255, 255, 255}}}, {-1.0f}, {0.0f},
                  {0, 0, 0}},
        LightCase{"LightsAddUp", 2, {{kGrey16, kDark}, {Rgb{16, 0, 0}, kDark}}, {1.0f, 1.0f},
                  {0.0f}, {0x1.8db80ap-7f, kGrey16Colour, kGrey16Colour}},
        // Light 1 reads its own block: weight 0 there switches the red off.
        LightCase{"EachLightHasItsWeight", 2, {{kGrey16, kDark}, {Rgb{255, 0, 0}, kDark}},
                  {1.0f, 0.0f}, {0.0f}, {kGrey16Colour, kGrey16Colour, kGrey16Colour}}),
    [](const ::testing::TestParamInfo<LightCase>& testInfo) { return testInfo.param.name; });

TEST(LightFramePosition, WrapsInDoublePrecision) {
    struct Expect {
        float position;
        int frames;
        int frame0;
        int frame1;
        float blend;
    };
    const Expect cases[] = {
        {10.0f, 10, 0, 1, 0.0f},   {-0.25f, 10, 9, 0, 0.75f}, {9.5f, 10, 9, 0, 0.5f},
        {3.25f, 1, 0, 0, 0.25f},   {1e9f, 7, 6, 0, 0.0f},  // 1e9 = 7 * 142857142 + 6
        // Just below 0 wraps to just below F, which rounds to F itself: frame 0.
        {-1e-9f, 10, 0, 1, 0.0f},  {NAN, 10, 0, 1, 0.0f},
    };
    for (const Expect& e : cases) {
        const LightFramePosition at = lightFramePosition(e.position, e.frames);
        EXPECT_EQ(at.frame0, e.frame0) << e.position;
        EXPECT_EQ(at.frame1, e.frame1) << e.position;
        EXPECT_EQ(at.blend, e.blend) << e.position;
    }
}

TEST(LightDecodeTable, HoldsTheLevelOfEveryByte) {
    const float* table = lightDecodeTable();
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[255 * 256], static_cast<float>(std::exp(14.94140625) - 1.0));
    EXPECT_EQ(table[25600], static_cast<float>(std::exp(5.859375) - 1.0));
    EXPECT_EQ(table[65535], static_cast<float>(std::exp(65535 * 15.0 / 65536.0) - 1.0));
}

// A set large enough to be split, with prepared arrays; column c takes
// record c, except that a few columns of the first half list the record of
// a column of the second half again.
struct LargeSet {
    static constexpr int kColumns = 20000;
    static constexpr int kLights = 4;
    static constexpr int kFrames = 3;
    std::vector<std::uint8_t> image;
    std::vector<LitVertex> records;
    std::vector<LitVertex*> table;
    PreparedDraw prepared;
    SceneSlot set;

    LargeSet()
        : image(static_cast<std::size_t>(kLights) * kFrames * kColumns * 3),
          records(kColumns),
          table(kColumns) {
        std::uint32_t seed = 7;
        for (std::uint8_t& byte : image) {
            byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        }
        for (int c = 0; c < kColumns; ++c) table[c] = &records[c];
        for (int c = 0; c < 100; ++c) table[c * 7] = &records[kColumns - 1 - c];
        prepared.columnStart.resize(kColumns + 1);
        for (int c = 0; c <= kColumns; ++c) prepared.columnStart[c] = static_cast<std::uint32_t>(c);
        prepared.colours.assign(3 * kColumns, 0.0f);
        for (int c = 0; c < kColumns; ++c) table[c]->column = static_cast<std::uint32_t>(c);
        set.lightImage = image.data();
        set.framesPerLight = kFrames;
        set.lightCount = kLights;
        set.litVertexCount = kColumns;
        set.litVertexTable = table.data();
        set.prepared = &prepared;
    }

    // Every prepared colour, then every record's, after one evaluation.
    std::vector<float> evaluate(LightSplit split, const float* weights, float position) {
        for (LitVertex& r : records) r.r = r.g = r.b = -1;
        std::fill(prepared.colours.begin(), prepared.colours.end(), -1.0f);
        lightSplit() = split;
        evaluateLight(set, weights, position);
        lightSplit() = LightSplit::WhenCoresAllow;
        std::vector<float> colours = prepared.colours;
        for (const LitVertex& r : records) colours.insert(colours.end(), {r.r, r.g, r.b});
        return colours;
    }
};

// A large set is split across two threads (on any machine: the split is
// forced, and counted): every record and every prepared vertex gets the
// colour the one-thread evaluation gives, also a record listed in both
// halves (its last column's colour), for weights in and out of range.
TEST(LightEvaluation, SplitAcrossThreadsGivesTheSameColours) {
    LargeSet large;
    for (const std::vector<float>& weights :
         {std::vector<float>{1, 0.5f, 0.25f, 1}, std::vector<float>{1.5f, -1, 0.5f, 3}}) {
        for (float position : {0.0f, 1.37f, 2.9f}) {
            const std::vector<float> oneThread =
                large.evaluate(LightSplit::Never, weights.data(), position);
            const std::uint64_t splitsBefore = lightSplitCount();
            const std::vector<float> split =
                large.evaluate(LightSplit::Always, weights.data(), position);
            EXPECT_EQ(lightSplitCount(), splitsBefore + 1) << "position " << position;
            EXPECT_TRUE(split == oneThread) << "position " << position;
        }
    }
}

// A child forked after the helper thread started has no such thread: it
// evaluates alone, to the same colours, rather than wait for ever. A child
// that hangs is ended by its alarm and the test fails.
TEST(LightEvaluation, ForkedChildEvaluatesAlone) {
    LargeSet large;
    const float weights[LargeSet::kLights] = {1, 0.5f, 0.25f, 1};
    const std::vector<float> expected = large.evaluate(LightSplit::Never, weights, 1.37f);
    const std::uint64_t splitsBefore = lightSplitCount();
    ASSERT_TRUE(large.evaluate(LightSplit::Always, weights, 1.37f) == expected);
    ASSERT_EQ(lightSplitCount(), splitsBefore + 1) << "the helper thread did not start";
    const test::ChildOutcome child = test::runInChild([&] {
        alarm(30);
        const bool same = large.evaluate(LightSplit::Always, weights, 1.37f) == expected;
        std::printf("%s splits %llu", same ? "same" : "different",
                    static_cast<unsigned long long>(lightSplitCount() - splitsBefore));
    });
    EXPECT_EQ(child.exitStatus, 0) << "the child did not end by itself";
    EXPECT_EQ(child.output, "same splits 1");
}

// Two callers hand shares to one helper over and over, each waiting for its
// own: every wait returns once that caller's share is done, however their
// turns interleave (one finding the helper busy does the share itself). A
// caller left asleep fails the test at the watchdog's deadline and ends the
// program, which cannot go on with a thread that never returns.
TEST(LightHelper, TwoCallersEachGetTheirOwnShareBack) {
    LightHelper helper;
    constexpr int kRounds = 20000;
    std::atomic<int> wrong{0};
    std::atomic<int> helped{0};
    std::mutex mutex;
    std::condition_variable ended;
    int callersDone = 0;
    auto caller = [&] {
        for (int round = 0; round < kRounds; ++round) {
            int done = -1;
            auto share = [&done, round] { done = round; };
            const std::uint64_t ticket = helper.tryStart(share);
            if (ticket == 0) {
                share();
            } else {
                helper.wait(ticket);
                ++helped;
            }
            if (done != round) ++wrong;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++callersDone;
        ended.notify_one();
    };
    std::thread first(caller);
    std::thread second(caller);
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(120), [&] { return callersDone == 2; })) {
            std::fprintf(stderr, "LightHelper: a caller is still waiting after 120 s\n");
            std::_Exit(1);
        }
    }
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(helped.load(), 0);
}

}  // namespace
}  // namespace zo3
