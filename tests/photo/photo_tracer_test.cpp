// The photo tracer against closed forms on tiny scenes, its determinism over
// thread counts, its grey scale and its refusals.
#include "bake/photo_tracer.h"
#include "resources/data_error.h"
#include "tests/bake/scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace zo3::test {
namespace {

constexpr float kAlbedo = 0.5f;

// A 20 m floor of albedo 0.5 seen by the builder's camera, which looks from
// (0, 3, 3) m at the origin; the centre pixel of an odd-sized photo sees it,
// and a narrow view keeps the pixels about it within a few millimetres.
BakeBuilder floorScene() {
    BakeBuilder b;
    const int floor = b.object("floor");
    b.grid(floor, b.material("floor", {kAlbedo, kAlbedo, kAlbedo}), 20000, 4, 0);
    return b;
}

PhotoOptions smallPhoto(int samples, int bounces) {
    PhotoOptions o;
    o.width = 65;
    o.height = 49;
    o.samples = samples;
    o.bounces = bounces;
    o.exposure = 1.0f;
    o.threads = 2;
    return o;
}

// The mean luminance of the 3 x 3 pixels about the centre.
double centreLuminance(const Photo& photo) {
    double sum = 0;
    for (int y = photo.height / 2 - 1; y <= photo.height / 2 + 1; ++y) {
        for (int x = photo.width / 2 - 1; x <= photo.width / 2 + 1; ++x) {
            sum += photo.luminance[static_cast<std::size_t>(y) * photo.width + x];
        }
    }
    return sum / 9;
}

TEST(PhotoTracer, LightsAFloorAsTheClosedFormsSay) {
    struct Case {
        const char* what;
        std::function<void(BakeBuilder&)> add;
        double expected;
        double tolerance;  // relative, or absolute when expected is 0
    };
    const double squareForm = polygonFormFactor({0, 0, 0}, {{-0.5, 1, -0.5}, {0.5, 1, -0.5},
                                                            {0.5, 1, 0.5}, {-0.5, 1, 0.5}});
    const Case cases[] = {
        {"a point light 1 m above", [](BakeBuilder& b) { b.pointLight(0, 1000, 0, 2); },
         pointLightRadiance(kAlbedo, 2, {0, 1, 0}, {0, 0, 0}), 0.02},
        {"the same light behind a slab",
         [](BakeBuilder& b) {
             b.pointLight(0, 1000, 0, 2);
             const int slab = b.object("slab");
             b.box(slab, b.material("slab", {0.5f, 0.5f, 0.5f}), 0, 500, 0, 400, 100, 400);
         },
         0.0, 1e-6},
        {"a 1 m square lamp 1 m above, facing down",
         [](BakeBuilder& b) {
             const int lamp = b.object("lamp");
             b.grid(lamp, b.material("LIGHT0", {1, 1, 1}, {3, 3, 3}), 1000, 1, 1000, true);
         },
         kAlbedo * 3 * squareForm, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BakeBuilder b = floorScene();
        c.add(b);
        // Each point a path meets takes one sample of the direct light, by
        // area and by direction: enough paths to bring it within the bounds.
        PhotoOptions options = smallPhoto(256, 0);
        options.fovY = 5;
        const double got = centreLuminance(tracePhoto(b.bake, options));
        if (c.expected == 0) {
            EXPECT_NEAR(got, 0, c.tolerance);
        } else {
            EXPECT_NEAR(got, c.expected, c.tolerance * c.expected);
        }
    }
}

TEST(PhotoTracer, BouncedLightAddsToTheDirect) {
    // A floor under a lamp inside a white room: the walls send light back.
    BakeBuilder b;
    const int room = b.object("room");
    b.box(room, b.material("wall", {0.8f, 0.8f, 0.8f}), 0, 2000, 0, 8000, 4000, 8000, true);
    const int lamp = b.object("lamp");
    b.grid(lamp, b.material("LIGHT0", {1, 1, 1}, {3, 3, 3}), 1000, 1, 3900, true);
    const double direct = centreLuminance(tracePhoto(b.bake, smallPhoto(16, 0)));
    const double bounced = centreLuminance(tracePhoto(b.bake, smallPhoto(16, 2)));
    EXPECT_GT(direct, 0);
    EXPECT_GT(bounced, direct * 1.1);
}

TEST(PhotoTracer, GivesTheSameBytesForAnyNumberOfThreads) {
    BakeBuilder b = floorScene();
    const int lamp = b.object("lamp");
    b.grid(lamp, b.material("LIGHT0", {1, 1, 1}, {3, 3, 3}), 1000, 1, 1000, true);
    const int slab = b.object("slab");
    b.box(slab, b.material("slab", {0.7f, 0.6f, 0.5f}), 300, 400, 0, 400, 100, 400);
    PhotoOptions options = smallPhoto(4, 2);
    options.exposure.reset();
    options.threads = 1;
    const Photo one = tracePhoto(b.bake, options);
    options.threads = 2;
    const Photo two = tracePhoto(b.bake, options);
    EXPECT_EQ(one.luminance, two.luminance);
    EXPECT_EQ(one.grey, two.grey);
    EXPECT_EQ(one.exposure, two.exposure);
}

// The automatic tone uses the whole grey range: the darkest pixels black,
// the brightest white, the median below mid grey, whatever the light's
// strength.
TEST(PhotoTracer, AutomaticToneUsesTheWholeGreyRange) {
    for (const float strength : {0.3f, 3.0f, 300.0f}) {
        SCOPED_TRACE(strength);
        BakeBuilder b = floorScene();
        b.pointLight(0, 1500, 0, strength);
        const int slab = b.object("slab");
        b.box(slab, b.material("slab", {0.7f, 0.6f, 0.5f}), 300, 400, 0, 400, 100, 400);
        PhotoOptions options = smallPhoto(4, 1);
        options.exposure.reset();
        const Photo photo = tracePhoto(b.bake, options);
        std::vector<std::uint8_t> sorted = photo.grey;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted.front(), 0);
        EXPECT_EQ(sorted.back(), 255);
        EXPECT_LT(sorted[sorted.size() / 2], 110);
        EXPECT_GT(sorted[sorted.size() / 2], 40);
    }
}

// Levels and contrast: the black point shows as 0, the white point as 255,
// and the S-curve darkens what is below mid grey and brightens what is above.
TEST(PhotoTracer, ToneTakesBlackAndWhitePointsAndAnSCurve) {
    const struct {
        float luminance;
        PhotoTone tone;
        int grey;
    } cases[] = {
        {0.5f, {1, 0.5f, 1, 0}, 0},  // at the black point
        {0.4f, {1, 0.5f, 1, 0}, 0},  // below it
        {1.5f, {0.171f, 0.5f, 1, 0}, 110},  // the exposure counts above the black point
        {1, {0.171f, 0, 110 / 255.0f, 0}, 255},  // at the white point
        {1, {0.171f, 0, 220 / 255.0f, 0}, 127},  // half of it
        {1, {0.171f, 0, 1, 1}, 101},  // 110 on a full S-curve: darker
        {1, {1, 0, 1, 1}, 231},  // 207: brighter
        {1000, {1, 0, 1, 1}, 255},
        {0, {1, 0, 1, 1}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(photoGrey(c.luminance, c.tone), c.grey)
            << c.luminance << ": exposure " << c.tone.exposure << " black " << c.tone.black << " white "
            << c.tone.white << " contrast " << c.tone.contrast;
    }
}

TEST(PhotoTracer, ShowsLuminanceOnASoftShoulderWithTheDisplaysGamma) {
    const struct {
        float luminance, exposure;
        int grey;
    } cases[] = {
        {0, 1, 0},
        {-1, 1, 0},  // never below black
        {1, 0.171f, 110},  // the automatic exposure's median
        {1, 1.5f, 227},  // the brightest per cent of a dark picture
        {1, 3.0f, 249},  // the brightest tenth
        {1000, 1, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(photoGrey(c.luminance, c.exposure), c.grey) << c.luminance << " x " << c.exposure;
    }
}

// A lamp 1 m above the floor and 1 m behind the origin, and a plate at half
// its height whose edge's shadow runs through the origin, across the middle
// row of the photo. A lamp without a size draws a hard edge; one the size of
// a bulb (as bakes take it) a penumbra as wide as the lamp (twice its radius).
TEST(PhotoTracer, ALampsSizeSoftensItsShadowsEdge) {
    // Per pixel of the middle row, the share of the lamp the plate leaves.
    auto penumbra = [](float radius) {
        auto row = [&](bool withPlate) {
            BakeBuilder b = floorScene();
            b.pointLight(0, 1000, -1000, 2).radius = radius;
            if (withPlate) {
                const int plate = b.object("plate");
                b.grid(plate, b.material("plate", {0.5f, 0.5f, 0.5f}), 2000, 1, 500, false, 1000, -1250);
            }
            PhotoOptions options = smallPhoto(64, 0);
            options.fovY = 20;  // about 3 cm a pixel at the origin
            const Photo photo = tracePhoto(b.bake, options);
            const auto first = photo.luminance.begin() + (photo.height / 2) * photo.width;
            return std::vector<float>(first, first + photo.width);
        };
        const std::vector<float> shaded = row(true), open = row(false);
        int between = 0, dark = 0;
        for (std::size_t x = 0; x < open.size(); ++x) {
            const float seen = shaded[x] / open[x];
            between += seen > 0.1f && seen < 0.9f;
            dark += seen <= 0.1f;
        }
        EXPECT_GT(dark, 10) << "the shadow crosses the row";
        return between;
    };
    EXPECT_LE(penumbra(0), 2) << "a point's shadow is hard";
    EXPECT_GE(penumbra(300), 10) << "a lamp of 60 cm casts a penumbra of about 60 cm";
}

// The floor's albedo follows its vertex colours across each face as the bake
// takes them: a floor white everywhere but red at the vertex under the camera
// shows that vertex's red there (a red surface's luminance is 0.2126 of a
// white one's), not the mean of its faces' corners.
TEST(PhotoTracer, VertexColoursTintTheSurfaceWhereTheyAre) {
    auto centre = [](BakeColour atOrigin) {
        BakeBuilder b = floorScene();
        b.pointLight(0, 1000, 0, 2);
        // The 4 x 4 grid's 5 x 5 vertices; the middle one is at the origin.
        std::vector<BakeColour> colours(25, BakeColour{1, 1, 1});
        colours[12] = atOrigin;
        b.bake.vertexColours = {colours};
        PhotoOptions options = smallPhoto(16, 0);
        options.fovY = 1;
        return centreLuminance(tracePhoto(b.bake, options));
    };
    const double white = centre({1, 1, 1});
    const double red = centre({1, 0, 0});
    ASSERT_GT(white, 0);
    EXPECT_NEAR(red / white, 0.2126, 0.01);
}

TEST(PhotoTracer, RefusesOptionsAndScenesItCannotTrace) {
    const struct {
        std::function<void(PhotoOptions&, BakeScene&)> change;
        const char* message;
    } cases[] = {
        {[](PhotoOptions& o, BakeScene&) { o.width = 0; }, "a photo must be 1 to 4096 pixels each way"},
        {[](PhotoOptions& o, BakeScene&) { o.height = 4097; }, "a photo must be 1 to 4096 pixels each way"},
        {[](PhotoOptions& o, BakeScene&) { o.samples = 0; }, "a photo takes 1 to 65536 samples a pixel"},
        {[](PhotoOptions& o, BakeScene&) { o.bounces = -1; }, "a photo takes 0 to 100 bounces"},
        {[](PhotoOptions& o, BakeScene&) { o.fovY = 180; },
         "a photo's field of view must be above 0 and below 180 degrees"},
        {[](PhotoOptions& o, BakeScene&) { o.exposure = 0.0f; }, "a photo's exposure must be above 0"},
        {[](PhotoOptions& o, BakeScene&) { o.contrast = 1.5f; }, "a photo's contrast must be 0 to 1"},
        {[](PhotoOptions& o, BakeScene&) { o.contrast = -0.1f; }, "a photo's contrast must be 0 to 1"},
        {[](PhotoOptions& o, BakeScene&) { o.lightRadius = -1; }, "a photo's light radius must be 0 or more"},
        {[](PhotoOptions& o, BakeScene&) { o.threads = -1; }, "a photo takes 0 threads or more"},
        {[](PhotoOptions&, BakeScene& s) { s.scene.cameras.clear(); },
         "the scene has no camera to take the photo with"},
        {[](PhotoOptions&, BakeScene& s) { s.lights[0].object = 5; },
         "light lamp0 moves with an object the scene does not have"},
    };
    for (const auto& c : cases) {
        BakeBuilder b = floorScene();
        b.pointLight(0, 1000, 0, 2);
        PhotoOptions options = smallPhoto(1, 0);
        c.change(options, b.bake);
        try {
            tracePhoto(b.bake, options);
            ADD_FAILURE() << "no refusal: " << c.message;
        } catch (const DataError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace zo3::test
