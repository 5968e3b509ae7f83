// The light decides the subdivision: fine along a shadow edge, coarse on
// flat light, within the tolerance where it stops, and never above the cap.
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "mesh/lit_mesh.h"
#include "resources/archive.h"
#include "resources/light_image.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"
#include "scenes.h"
#include "tests/resources/test_files.h"

#include <gtest/gtest.h>

#include <functional>

namespace zo3 {
namespace {

using test::BakeBuilder;

// One large floor quad under a light far above; a plate at 1 m covers the
// half x < 0, so its shadow edge runs along x = 0.
BakeBuilder shadowEdge() {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 1, 0);
    // Its track, not its vertices, puts the plate in place.
    const int plate = b.object("plate", -2000, 1000, 0);
    b.box(plate, grey, 0, 0, 0, 4000, 20, 6000);
    b.pointLight(0, 100000, 0, 1e10f);
    return b;
}

BakeOptions edgeOptions() {
    BakeOptions o;
    o.name = "edge";
    o.frames = 1;
    o.bounces = 0;
    o.samples = 1;
    o.minEdge = 60;
    o.threads = 2;
    return o;
}

TEST(BakeSubdivision, HardShadowEdgeIsRefinedAlongTheEdgeOnly) {
    const BakeResult r = bakeSceneSet(shadowEdge().bake, edgeOptions());
    int near = 0, far = 0;
    for (const BakedVertex& v : r.vertices) {
        if (v.object != 0 || v.corner) continue;
        if (std::fabs(v.position.x) <= 400) ++near;
        if (std::fabs(v.position.x) > 1000) ++far;
    }
    EXPECT_GT(near, 40);
    EXPECT_LT(far, near / 8) << near << " midpoints near the edge";
    EXPECT_FALSE(r.summary.hitVertexCap);
    // The edge itself stays a step: refinement stops at the smallest edge.
    EXPECT_GT(r.summary.largestError, edgeOptions().tolerance);
}

TEST(BakeSubdivision, VertexCapHoldsAndIsReported) {
    for (int cap : {40, 80, 200}) {
        BakeOptions options = edgeOptions();
        options.maxVertices = cap;
        const BakeResult r = bakeSceneSet(shadowEdge().bake, options);
        EXPECT_LE(r.columns, cap);
        EXPECT_GT(r.columns, cap / 2) << "the cap should be used up, not avoided";
        EXPECT_TRUE(r.summary.hitVertexCap) << cap;
    }
}

// Levels order the midpoints by their error: with a lamp low over the lit
// half as well, the sharp shadow edge keeps its detail at thresholds where
// the lamp's smooth falloff has dropped it.
TEST(BakeSubdivision, LevelsKeepTheLargestErrorsLongest) {
    BakeBuilder b = shadowEdge();
    b.pointLight(1500, 500, 0, 2.5e5f);
    const BakeResult r = bakeSceneSet(b.bake, edgeOptions());
    std::vector<int> edge, smooth;
    for (const BakedVertex& v : r.vertices) {
        if (v.object != 0 || v.corner) continue;
        if (std::fabs(v.position.x) <= 100) edge.push_back(v.level);
        if (v.position.x >= 700) smooth.push_back(v.level);
    }
    ASSERT_GT(edge.size(), 10u);
    ASSERT_GT(smooth.size(), 10u);
    std::sort(edge.begin(), edge.end());
    std::sort(smooth.begin(), smooth.end());
    EXPECT_LT(edge[edge.size() / 2], smooth[smooth.size() / 2]);
}

// The largest difference, in byte steps, between the level the show
// interpolates at the centre and the middles of the sides of each drawn
// triangle of `object` and `truth` there (radiance at a point in metres,
// before the exposure). Checked on the scene set as the show loads it.
struct InterpolationCheck {
    double worst = 0;
    int probes = 0;
};

InterpolationCheck checkInterpolation(const BakeResult& r, int object,
                                      const std::function<double(test::Point)>& truth) {
    InterpolationCheck check;
    test::ScratchFile file("bake.dat");
    writeFileBytes(file.path(), buildArchive(r.blobs));
    Archive archive;
    if (!openArchive(archive, file.path())) {
        ADD_FAILURE() << "the baked archive does not open";
        return check;
    }
    resetSceneRun();
    const LoadedSceneSet& set = loadSceneSet(archive, 0, 1, 1024, "test");
    EXPECT_EQ(static_cast<int>(set.litVertexTable.size()), r.columns);
    std::unordered_map<const LitVertex*, int> column;
    for (std::size_t c = 0; c < set.litVertexTable.size(); ++c) column[set.litVertexTable[c]] = static_cast<int>(c);

    const double exposure = r.summary.exposure;
    for (const MeshFace& face : set.meshes[object]->faces) {
        std::function<void(const Patch&, const LitVertex* const*)> walk =
            [&](const Patch& p, const LitVertex* const* corner) {
                if (p.isSplit()) {
                    const int k = p.splitCorner();
                    const LitVertex* a[3] = {corner[k], corner[(k + 1) % 3], p.midpoint};
                    const LitVertex* b2[3] = {corner[k], p.midpoint, corner[(k + 2) % 3]};
                    walk(*p.firstChild(), a);
                    walk(*p.secondChild(), b2);
                    return;
                }
                // The centre and the middles of the three sides.
                const float weights[4][3] = {{1 / 3.0f, 1 / 3.0f, 1 / 3.0f},
                                             {0.5f, 0.5f, 0},
                                             {0, 0.5f, 0.5f},
                                             {0.5f, 0, 0.5f}};
                for (const auto& w : weights) {
                    const Vec2 at =
                        plus(p.origin, plus(times(p.edgeA, w[1]), times(p.edgeB, w[2])));
                    const Vec3 x = facePoint(face, at);
                    double shown = 0;
                    for (int i = 0; i < 3; ++i) {
                        shown += w[i] * test::decoded(test::levelByte(r, 1, 0, 0, column.at(corner[i])));
                    }
                    const double level = exposure * truth({x.x / 1000, x.y / 1000, x.z / 1000});
                    const double error = std::fabs(encodedLevel(static_cast<float>(level)) -
                                                   encodedLevel(static_cast<float>(shown)));
                    check.worst = std::max(check.worst, error);
                    ++check.probes;
                }
            };
        const LitVertex* corners[3] = {face.cornerColours[0], face.cornerColours[1],
                                       face.cornerColours[2]};
        walk(face, corners);
    }
    resetSceneRun();
    return check;
}

// A point light close over a floor: a smooth falloff, refined until the
// show's interpolation is within the tolerance.
TEST(BakeSubdivision, RemainingErrorIsWithinTheTolerance) {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 2, 0);
    // A true point, so that one sample gives the closed form's light exactly.
    b.pointLight(200, 600, 100, 1000).radius = 0.0f;
    BakeOptions options = test::quickOptions(1);
    options.tolerance = 3;
    options.minEdge = 10;
    options.exposure.reset();
    const BakeResult r = bakeSceneSet(b.bake, options);
    EXPECT_LE(r.summary.largestError, options.tolerance);
    EXPECT_FALSE(r.summary.hitVertexCap);

    const InterpolationCheck check = checkInterpolation(r, floor, [](test::Point p) {
        return test::pointLightRadiance(0.5, 1000, {0.2, 0.6, 0.1}, p);
    });
    EXPECT_GT(check.probes, 80);
    // The tolerance, plus half a step from writing each corner as a byte.
    EXPECT_LE(check.worst, options.tolerance + 0.5) << check.probes << " triangles";
}

// A floor that no light reaches directly, lit only by what a bright wall
// standing on it sends back: the bounced light alone makes the gradient the
// subdivision has to follow. The lamp is far out in front of the wall, a
// hair below the floor, so the wall is evenly lit and the floor is not.
TEST(BakeSubdivision, BouncedLightIsRefinedWithinTheTolerance) {
    BakeBuilder b;
    const float wallAlbedo = 0.8f, floorAlbedo = 0.5f, wallRadiance = 1000;
    const int white = b.material("wall", {wallAlbedo, wallAlbedo, wallAlbedo});
    const int grey = b.material("floor", {floorAlbedo, floorAlbedo, floorAlbedo});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 1, 0, false, 2000, 0);
    const int wall = b.object("wall");
    b.quad(wall, white, b.vertex(wall, 0, 0, -4000), b.vertex(wall, 0, 2000, -4000),
           b.vertex(wall, 0, 2000, 4000), b.vertex(wall, 0, 0, 4000));
    // 1,000 m away: irradiance I / 10^6 on the wall.
    b.pointLight(1e6f, -1, 0, static_cast<float>(wallRadiance * test::kPi / wallAlbedo * 1e6));
    BakeOptions options = test::quickOptions(4096);
    options.bounces = 1;
    options.tolerance = 3;
    options.minEdge = 20;
    const BakeResult r = bakeSceneSet(b.bake, options);

    const std::vector<test::Point> wallCorners = {{0, 0, -4}, {0, 2, -4}, {0, 2, 4}, {0, 0, 4}};
    const InterpolationCheck check = checkInterpolation(r, floor, [&](test::Point p) {
        // Lambert's formula has no answer in the wall's own plane; a
        // millimetre out, its limit.
        p.x = std::max(p.x, 1e-3);
        return floorAlbedo * wallRadiance * test::polygonFormFactor(p, wallCorners);
    });
    EXPECT_GT(check.probes, 8) << "the floor's two triangles were never split";
    // The tolerance, half a step from the bytes and the sampling noise.
    EXPECT_LE(check.worst, options.tolerance + 1) << check.probes << " triangles";
    EXPECT_LE(r.summary.largestError, options.tolerance);
}

// Under a wide glowing ceiling the floor's light is nearly flat; with few
// samples each point's estimate is noisy, and the noise must not pass for
// light that changes.
TEST(BakeSubdivision, FlatLightStaysCoarseDespiteSamplingNoise) {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int lamp = b.material("LIGHT", {0, 0, 0}, {100, 100, 100});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 1, 0);
    const int ceiling = b.object("ceiling");
    b.grid(ceiling, lamp, 40000, 4, 1500, true);
    BakeOptions options = test::quickOptions(8);
    options.tolerance = 3;
    options.minEdge = 20;
    options.exposure.reset();
    const BakeResult r = bakeSceneSet(b.bake, options);
    int floorVertices = 0;
    for (const BakedVertex& v : r.vertices) floorVertices += v.object == floor ? 1 : 0;
    EXPECT_LT(floorVertices, 40);
}

}  // namespace
}  // namespace zo3
