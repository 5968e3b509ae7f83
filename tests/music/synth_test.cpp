/*
 * Checks the sound generators against simple arithmetic: oscillator waves, the envelope applied to
 * them in place, looped tones and whole generated songs. Rates and lengths are chosen so that
 * times become round frame counts. Each test builds its own data, so none depends on another.
 */
#include "content/music/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zo3 {
namespace {

// Counts steps from below zero to zero or above. A tone that starts at zero and rises has no such
// step at frame 0, so 100 cycles can give 99; hence the caller's tolerance of 1.
int risingZeroCrossings(const std::vector<float>& frames) {
    int count = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i - 1] < 0 && frames[i] >= 0) ++count;
    return count;
}

TEST(Oscillator, WaveformsHaveTheirFrequencyAndAmplitude) {
    for (Waveform w : {Waveform::Sine, Waveform::Square, Waveform::Saw, Waveform::Triangle}) {
        std::vector<float> f = oscillator(w, 100.0f, 1.0f, 8000, 0.5f);
        ASSERT_EQ(f.size(), 8000u);
        EXPECT_NEAR(risingZeroCrossings(f), 100, 1) << static_cast<int>(w);
        auto [lo, hi] = std::minmax_element(f.begin(), f.end());
        EXPECT_NEAR(*hi, 0.5f, 0.02f);
        EXPECT_NEAR(*lo, -0.5f, 0.02f);
    }
}

TEST(Oscillator, NoiseIsBoundedAndRepeatsForItsSeed) {
    std::vector<float> a = oscillator(Waveform::Noise, 0, 0.5f, 8000, 1.0f, 3);
    std::vector<float> b = oscillator(Waveform::Noise, 0, 0.5f, 8000, 1.0f, 3);
    std::vector<float> c = oscillator(Waveform::Noise, 0, 0.5f, 8000, 1.0f, 4);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    double sum = 0;
    for (float x : a) {
        ASSERT_LE(std::abs(x), 1.0f);
        sum += x;
    }
    EXPECT_NEAR(sum / a.size(), 0.0, 0.05);
}

TEST(Envelope, RisesDecaysToSustainAndReleasesToZero) {
    std::vector<float> f(1000, 1.0f);
    // At 1000 frames a second the attack ends at frame 100, the decay at 300, and the release
    // fills the last 300. Frame 850 is half way through it, 0.5 x 0.5 = 0.25, with a tolerance
    // because zero falls on frame 999, not 1000.
    applyEnvelope(f, 1000, {0.1f, 0.2f, 0.5f, 0.3f});
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[50], 0.5f);     // half way up the attack
    EXPECT_FLOAT_EQ(f[100], 1.0f);    // top of the attack
    EXPECT_FLOAT_EQ(f[200], 0.75f);   // half way down the decay
    EXPECT_FLOAT_EQ(f[500], 0.5f);    // sustain
    EXPECT_FLOAT_EQ(f[999], 0.0f);    // end of the release
    EXPECT_NEAR(f[850], 0.25f, 0.01f);
}

TEST(Envelope, EmptySoundAndZeroTimesAreHarmless) {
    std::vector<float> none;
    applyEnvelope(none, 44100, {0.1f, 0.1f, 0.5f, 0.1f});
    EXPECT_TRUE(none.empty());
    std::vector<float> f(10, 1.0f);
    applyEnvelope(f, 44100, {});
    EXPECT_EQ(f, std::vector<float>(10, 1.0f));
}

TEST(LoopedTone, LoopsWholeCyclesTunedToC5) {
    // Three cycles of 50 frames make 150, and 200 Hz x 50 frames gives a speed of 10000. Whole
    // cycles let the loop's end run on into its start.
    ModuleSample s = loopedToneSample("t", Waveform::Triangle, 50, 3, 200.0f, 8);
    EXPECT_EQ(s.frames.size(), 150u);
    EXPECT_EQ(s.loop, LoopKind::Forward);
    EXPECT_EQ(s.loopStart, 0u);
    EXPECT_EQ(s.loopEnd, 150u);
    EXPECT_EQ(s.c5Speed, 10000u);
    EXPECT_EQ(s.bits, 8);
    EXPECT_FLOAT_EQ(s.frames[0], s.frames[50]);
}

TEST(GeneratedSong, IsAValidScoreOfItsShape) {
    ModuleScore song = generatedSong({8, 3, 32, 6, 125});
    EXPECT_EQ(checkScore(song), "");
    EXPECT_EQ(song.patterns.size(), 3u);
    EXPECT_EQ(song.patterns[0].channels, 8);
    EXPECT_EQ(song.orders, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace zo3
