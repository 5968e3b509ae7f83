// Glowing faces and lamps weighed against each other as Blender's Cycles
// renders them: small scenes made and exported in Blender, with the light
// Cycles measured on them (tests/bake/data/cycles, made by its script), baked
// here under one exposure.
#include "bake/bake_input.h"
#include "bake/baker.h"
#include "scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zo3 {
namespace {

const std::string kCycles = std::string(ZO3_SOURCE_DIR) + "/tests/bake/data/cycles/";

// Cycles' radiance at the centre of the grey wall of each scene
// (references.json: the mean over a 0.2 m patch, 256 samples a pixel).
constexpr double kPanelWall = 1.7707;  // a 0.5 m panel of strength 30, 1 m away
constexpr double kPointWall = 3.0457;  // a 150 W point light, 1 m away
constexpr double kSpotWall = 3.0353;   // a 150 W spot, 1 m away, pointing at it

// The wall's light at its centre (the origin), baked at a fixed exposure.
double wallCentre(const std::string& scene) {
    BakeOptions options = test::quickOptions(256);
    options.bounces = 1;
    options.exposure = 0.5f;
    const BakeResult r = bakeSceneSet(readBakeScene(kCycles + scene + ".gltf"), options);
    int centre = -1;
    float nearest = 1e30f;
    for (int c = 0; c < r.columns; ++c) {
        const Vec3& p = r.vertices[static_cast<std::size_t>(c)].position;
        const float d = p.x * p.x + p.y * p.y + p.z * p.z;
        if (d < nearest) nearest = d, centre = c;
    }
    EXPECT_LT(nearest, 1.0f) << scene << ": no vertex at the wall's centre";
    double sum = 0;
    for (int ch = 0; ch < 3; ++ch) sum += test::decoded(test::levelByte(r, 1, 0, 0, centre, ch));
    return sum / 3 / static_cast<double>(*options.exposure);
}

// A byte of the light image is a step of 6 % at these levels: the ratios
// are met within two of them.
TEST(BakeAgainstCycles, GlowingFacesAndLampsInCyclesRatio) {
    const double panel = wallCentre("panel");
    const double point = wallCentre("point");
    const double spot = wallCentre("spot");
    EXPECT_NEAR(panel / point, kPanelWall / kPointWall, 0.12 * kPanelWall / kPointWall);
    EXPECT_NEAR(spot / point, kSpotWall / kPointWall, 0.12);
    // And the light itself, as the wall's radiance (its albedo is 0.8).
    EXPECT_NEAR(point, kPointWall, 0.12 * kPointWall);
    EXPECT_NEAR(panel, kPanelWall, 0.12 * kPanelWall);
}

}  // namespace
}  // namespace zo3
