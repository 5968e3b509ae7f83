// How the baker samples: scrambled points that stay stratified as a vertex
// adds rounds, rounds only where the light is noisy, and one sample for all
// three channels.
#include "bake/trace_maths.h"
#include "scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zo3 {
namespace {

using test::BakeBuilder;

// Every prefix of 2^k points, for any seed, puts exactly one point in each
// box of every 2^a x 2^(k-a) split of the square: the rounds a vertex adds
// keep its samples stratified.
TEST(BakeSampling, ScrambledPointsStayStratifiedAtEveryRound) {
    for (const std::uint64_t seed : {0ull, 1ull, 0xDEADBEEFull, 0x123456789ABCull}) {
        const trace::SobolPoints points(seed);
        for (int k = 0; k <= 10; ++k) {
            const int n = 1 << k;
            std::vector<float> xs(n), ys(n);
            for (int i = 0; i < n; ++i) points.point(static_cast<std::uint32_t>(i), xs[i], ys[i]);
            for (int a = 0; a <= k; ++a) {
                const int columns = 1 << a, rows = 1 << (k - a);
                std::vector<int> count(static_cast<std::size_t>(n), 0);
                for (int i = 0; i < n; ++i) {
                    ASSERT_GE(xs[i], 0.0f);
                    ASSERT_LT(xs[i], 1.0f);
                    ASSERT_GE(ys[i], 0.0f);
                    ASSERT_LT(ys[i], 1.0f);
                    const int column = static_cast<int>(xs[i] * columns);
                    const int row = static_cast<int>(ys[i] * rows);
                    ++count[static_cast<std::size_t>(row * columns + column)];
                }
                EXPECT_TRUE(std::all_of(count.begin(), count.end(), [](int c) { return c == 1; }))
                    << "seed " << seed << ", " << n << " points in " << columns << " x " << rows;
            }
        }
    }
    // The points that share a box before the scramble share one after it,
    // whatever the seed: the boxes the noise is measured in.
    for (const std::uint64_t seed : {7ull, 0xC0FFEEull}) {
        const trace::SobolPoints points(seed);
        const int a = 2, b = 3, n = 4 << (a + b);
        std::vector<int> scrambledBox(static_cast<std::size_t>(1 << (a + b)), -1);
        for (int i = 0; i < n; ++i) {
            float x, y;
            points.point(static_cast<std::uint32_t>(i), x, y);
            const int where = static_cast<int>(x * (1 << a)) + (static_cast<int>(y * (1 << b)) << a);
            int& seen = scrambledBox[trace::SobolPoints::box(static_cast<std::uint32_t>(i), a, b)];
            if (seen < 0) seen = where;
            EXPECT_EQ(seen, where) << "point " << i << ", seed " << seed;
        }
    }
    // Different seeds give different points.
    float x0, y0, x1, y1;
    trace::SobolPoints(1).point(3, x0, y0);
    trace::SobolPoints(2).point(3, x1, y1);
    EXPECT_TRUE(x0 != x1 || y0 != y1);
}

// A floor lit by a panel high above, with a long block between them: the
// evenly lit middle of the floor stops after the first round, the block's
// penumbra (1.5 to 2.5 m out) takes more rounds.
TEST(BakeSampling, OnlyNoisyVerticesSampleOn) {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int lamp = b.material("LIGHT", {0, 0, 0}, {200, 200, 200});
    const int floor = b.object("floor");
    b.grid(floor, grey, 6000, 24, 0);
    const int panel = b.object("panel");
    b.grid(panel, lamp, 1000, 1, 4000, true);
    const int block = b.object("block");
    b.box(block, grey, 1500, 2000, 0, 1000, 100, 3000);
    BakeOptions options = test::quickOptions(16);
    options.tolerance = 3;  // the noise the vertices must get under
    options.exposure = 8000.0f;
    const BakeResult r = bakeSceneSet(b.bake, options);
    ASSERT_EQ(r.directSamples.size(), static_cast<std::size_t>(r.columns));

    // Along the floor's middle line, across the penumbra.
    for (int c = 0; c < r.columns; ++c) {
        const Vec3& p = r.vertices[c].position;
        if (r.vertices[c].object != floor || std::fabs(p.z) > 1) continue;
        if (std::fabs(p.x) <= 1000) {
            EXPECT_EQ(r.directSamples[c], 16) << "flat, at x " << p.x;
        }
        if (p.x >= 1750 && p.x <= 2250) {
            EXPECT_GT(r.directSamples[c], 16) << "penumbra, at x " << p.x;
            EXPECT_LE(r.directSamples[c], 16 * 16) << "the cap, at x " << p.x;
        }
    }
    EXPECT_EQ(r.summary.maxDirectSamples,
              *std::max_element(r.directSamples.begin(), r.directSamples.end()));
    EXPECT_GT(r.summary.meanDirectSamples, 16);
    EXPECT_LT(r.summary.meanDirectSamples, r.summary.maxDirectSamples);
    EXPECT_EQ(r.summary.maxHemisphereSamples, 0) << "no bounces, no hemisphere";

    // A cap at the first round stops every vertex there.
    options.maxSamples = 16;
    const BakeResult capped = bakeSceneSet(b.bake, options);
    EXPECT_EQ(capped.summary.maxDirectSamples, 16);
}

// A grey room 4 m square and 2 m high with a grey block standing on its
// floor (the block's bottom sees nothing), under a white panel at the ceiling.
void greyRoomUnderAPanel(BakeBuilder& b) {
    const int grey = b.material("wall", {0.6f, 0.6f, 0.6f});
    const int lamp = b.material("LIGHT", {0, 0, 0}, {300, 300, 300});
    const int room = b.object("room");
    b.box(room, grey, 0, 1000, 0, 4000, 2000, 4000, true);
    const int block = b.object("block");
    b.box(block, grey, 500, 300, 0, 600, 600, 600);
    const int panel = b.object("panel");
    b.grid(panel, lamp, 800, 1, 1990, true, -800, 0);
}

// A grey room under a white lamp, with bounces: every vertex bakes R = G =
// B, as one path carries all three channels.
TEST(BakeSampling, GreyRoomUnderWhiteLightStaysGrey) {
    BakeBuilder b;
    greyRoomUnderAPanel(b);
    BakeOptions options = test::quickOptions(8);
    options.bounces = 2;
    options.tolerance = 2;
    options.minEdge = 300;
    options.exposure.reset();
    const BakeResult r = bakeSceneSet(b.bake, options);
    ASSERT_GT(r.columns, 8);
    EXPECT_GT(r.summary.maxHemisphereSamples, 8) << "the bounces should have sampled on";
    int lit = 0;
    for (int c = 0; c < r.columns; ++c) {
        const int red = test::levelByte(r, 1, 0, 0, c, 0);
        lit += red > 0;
        EXPECT_EQ(test::levelByte(r, 1, 0, 0, c, 1), red) << "column " << c;
        EXPECT_EQ(test::levelByte(r, 1, 0, 0, c, 2), red) << "column " << c;
    }
    EXPECT_GT(lit, r.columns / 2);
}

// With no exposure given, the bake is exposed for a light at full strength:
// nine tenths of the lit surface at most half of white (a level of 128 of
// 255), so that the room reads in the show's range and only the lamp's own
// pool goes over white; vertices in the dark do not count, nor do the many
// the subdivision puts where the light changes.
TEST(BakeSampling, AutoExposureShowsTheRoomBelowWhite) {
    BakeBuilder b;
    greyRoomUnderAPanel(b);
    BakeOptions options = test::quickOptions(8);
    options.bounces = 1;
    options.minEdge = 300;
    options.exposure.reset();
    const BakeResult r = bakeSceneSet(b.bake, options);
    std::vector<double> brightest;
    for (int c = 0; c < r.columns; ++c) {
        int most = 0;
        for (int ch = 0; ch < 3; ++ch) most = std::max(most, test::levelByte(r, 1, 0, 0, c, ch));
        if (most > 0) brightest.push_back(test::decoded(most) / 255);
    }
    ASSERT_GT(brightest.size(), 20u);
    std::sort(brightest.begin(), brightest.end());
    auto share = [&](double at) { return brightest[static_cast<std::size_t>(at * (brightest.size() - 1))]; };
    // Most of the room within the range, hardly any of it over white. The
    // lamp's pool fills a tenth of the floor, so the exposure keeps the
    // room's corners (most of these unsplit vertices) dim.
    EXPECT_GT(share(0.5), 0.03) << "exposure " << r.summary.exposure;
    EXPECT_LT(share(0.5), 0.4) << "exposure " << r.summary.exposure;
    EXPECT_LT(share(0.8), 1.0) << "exposure " << r.summary.exposure;
    EXPECT_GT(brightest.back(), 1.0) << "the lamp's pool goes over white";
}

// The automatic exposure is fixed before the first split and the light image
// is written at it: bakes that split the same room differently (not at
// all, or down to short edges) expose it alike.
TEST(BakeSampling, AutoExposureDoesNotMoveWithTheSubdivision) {
    BakeBuilder b;
    greyRoomUnderAPanel(b);
    BakeOptions options = test::quickOptions(8);
    options.bounces = 1;
    options.exposure.reset();
    const BakeResult whole = bakeSceneSet(b.bake, options);
    options.tolerance = 2;
    options.minEdge = 300;
    const BakeResult split = bakeSceneSet(b.bake, options);
    ASSERT_GT(split.columns, whole.columns);
    EXPECT_EQ(split.summary.exposure, whole.summary.exposure);
}

}  // namespace
}  // namespace zo3
