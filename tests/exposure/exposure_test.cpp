// The exposure measure: which pixels count as clipped and black, how the
// worst stretch of six seconds and the half-clipped frames are found, and
// the warnings the report gives.
#include "tools/exposure/show_exposure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zo3::exposure {
namespace {

TEST(Exposure, CountsAPixelByItsBrightestChannel) {
    struct Case {
        std::uint8_t r, g, b;
        bool clipped, black;
    } cases[] = {
        {255, 255, 255, true, false},  {250, 0, 0, true, false},   {0, 0, 250, true, false},
        {249, 249, 249, false, false}, {8, 8, 8, false, true},     {0, 0, 0, false, true},
        {9, 0, 0, false, false},       {0, 8, 200, false, false},
    };
    for (const Case& c : cases) {
        const std::uint8_t pixel[4] = {c.r, c.g, c.b, 0};
        const PixelShares shares = measurePixels(pixel, 1, 4);
        EXPECT_EQ(shares.clipped, c.clipped ? 1.0 : 0.0) << int(c.r) << " " << int(c.g) << " " << int(c.b);
        EXPECT_EQ(shares.black, c.black ? 1.0 : 0.0) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    }
    // Mean grey: Rec. 601 luma over the pixels, 0 to 1.
    const std::uint8_t two[6] = {255, 255, 255, 255, 0, 0};
    EXPECT_NEAR(measurePixels(two, 2, 3).meanGrey, (1.0 + 0.299) / 2, 1e-9);
    EXPECT_EQ(measurePixels(two, 0, 3).meanGrey, 0.0);
}

// Frames at 2 a second: `clipped` gives each frame's clipped share.
std::vector<FrameExposure> frames(int state, double start, const std::vector<double>& clipped) {
    std::vector<FrameExposure> out;
    for (std::size_t i = 0; i < clipped.size(); ++i) {
        FrameExposure f;
        f.seconds = start + 0.5 * static_cast<double>(i);
        f.state = state;
        f.shares.clipped = clipped[i];
        f.shares.meanGrey = 0.3;
        out.push_back(f);
    }
    return out;
}

TEST(Exposure, FindsTheWorstStretchOfSixSecondsWithinEachStateAndOverTheShow) {
    // State 0: 20 s, dark but for 2 s fully clipped from 10 s; state 1: 4 s
    // (shorter than a stretch), 60 % clipped throughout.
    std::vector<double> first(40, 0.0);
    for (int i = 20; i < 24; ++i) first[static_cast<std::size_t>(i)] = 1.0;
    auto show = frames(0, 0.0, first);
    const auto second = frames(1, 20.0, std::vector<double>(8, 0.6));
    show.insert(show.end(), second.begin(), second.end());

    const ShowSummary summary = summarise(show);
    ASSERT_EQ(summary.states.size(), 2u);
    // A stretch of 12 frames that holds the whole hit: the first from 6 s.
    EXPECT_NEAR(summary.states[0].worstWindowClipped, 4.0 / 12, 1e-9);
    EXPECT_NEAR(summary.states[0].worstWindowStart, 6.0, 1e-9);
    EXPECT_EQ(summary.states[0].halfClippedFrames, 4);
    // A state shorter than a stretch is one stretch.
    EXPECT_NEAR(summary.states[1].worstWindowClipped, 0.6, 1e-9);
    EXPECT_EQ(summary.states[1].halfClippedFrames, 8);
    // Over the show, the last whole stretch (from 18 s, to the end at 24 s)
    // holds 4 dark frames and state 1's 8.
    EXPECT_NEAR(summary.worstWindowClipped, 8 * 0.6 / 12, 1e-9);
    EXPECT_NEAR(summary.worstWindowStart, 18.0, 1e-9);
    EXPECT_EQ(summary.halfClippedFrames, 12);
    EXPECT_EQ(summary.frames, 48);
}

TEST(Exposure, WarnsOfClippedStretchesHalfClippedFramesAndDarkStates) {
    std::vector<double> hit(20, 0.0);
    for (int i = 4; i < 12; ++i) hit[static_cast<std::size_t>(i)] = 0.9;
    auto show = frames(0, 0.0, hit);
    auto dark = frames(1, 10.0, std::vector<double>(20, 0.0));
    for (auto& f : dark) f.shares = {0.0, 0.9, 0.02};
    show.insert(show.end(), dark.begin(), dark.end());

    std::vector<std::string> warnings;
    const std::string text = report(show, summarise(show), {"mriz", "kyvadla"}, &warnings);
    ASSERT_EQ(warnings.size(), 3u) << text;
    EXPECT_EQ(warnings[0],
              "state 0 mriz: 60 % of its pixels are clipped over the 6 s from 0:00.0 (at most "
              "10 %): lower its exposure");
    EXPECT_EQ(warnings[1],
              "state 1 kyvadla: the scene is dark (mean grey 0.02, 90 % black; at least 0.08 and "
              "at most 60 %): raise its exposure");
    EXPECT_EQ(warnings[2], "20 % of the frames are more than half clipped (at most 2 %)");
    EXPECT_NE(text.find("state 0 mriz     0:00.0-0:09.5  clipped 36 %"), std::string::npos) << text;

    // Within the limits, nothing to say.
    warnings.clear();
    const auto calm = frames(2, 0.0, std::vector<double>(20, 0.05));
    report(calm, summarise(calm), {"mriz", "kyvadla", "sc02"}, &warnings);
    EXPECT_TRUE(warnings.empty());
}

TEST(Exposure, ScalesLightBytesAsTheLightTimesAFactor) {
    std::vector<std::uint8_t> bytes(256);
    for (int b = 0; b < 256; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    auto scaled = bytes;
    scaleLightBytes(scaled.data(), scaled.size(), 1.0);
    EXPECT_EQ(scaled, bytes);

    auto level = [](int b) { return std::expm1(15.0 * b / 256.0); };
    scaled = bytes;
    scaleLightBytes(scaled.data(), scaled.size(), 0.1);
    EXPECT_EQ(scaled[0], 0);
    for (int b = 40; b < 256; b += 20) {
        // Within half a byte step of the level a tenth as bright.
        const double want = std::log1p(level(b) * 0.1) * 256.0 / 15.0;
        EXPECT_NEAR(scaled[static_cast<std::size_t>(b)], want, 0.5) << b;
    }
    scaled = bytes;
    scaleLightBytes(scaled.data(), scaled.size(), 1000.0);
    EXPECT_EQ(scaled[255], 255);  // held at the brightest byte
    EXPECT_EQ(scaled[200], 255);
}

}  // namespace
}  // namespace zo3::exposure
