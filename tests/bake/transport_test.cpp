// The baker's light against closed forms: point and area lights, shadows,
// bounced light in a closed room, and lights and occluders that move.
#include "formats/scene_set_writer.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zo3 {
namespace {

using test::BakeBuilder;
using test::Point;

Point metres(const Vec3& p) { return Point{p.x / 1000.0, p.y / 1000.0, p.z / 1000.0}; }

// Every vertex of `object` at every frame against `expected` (radiance at
// a point in metres), within one byte of the rounding.
template <typename Expected>
void expectLevels(const BakeResult& r, int frames, int object, Expected expected) {
    int checked = 0;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < r.columns; ++c) {
            if (r.vertices[c].object != object) continue;
            const double want = expected(f, metres(r.vertices[c].position));
            if (want < 0) continue;
            EXPECT_NEAR(test::levelByte(r, frames, 0, f, c),
                        encodeLightLevel(static_cast<float>(want)), 1)
                << "frame " << f << " vertex " << r.vertices[c].position.x << ", "
                << r.vertices[c].position.z;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(BakeTransport, PointLightFollowsCosineOverSquaredDistance) {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 4, 0);
    b.pointLight(300, 1500, -200, 2000);
    BakeOptions options = test::quickOptions(4);
    options.tolerance = 3;
    options.minEdge = 250;
    const BakeResult r = bakeSceneSet(b.bake, options);
    EXPECT_GT(r.columns, 25) << "the falloff should subdivide the floor";
    expectLevels(r, 1, floor, [](int, Point p) {
        return test::pointLightRadiance(0.5, 2000, {0.3, 1.5, -0.2}, p);
    });
}

// A square LIGHT of side 1 m, 1 m above the floor, facing down.
BakeBuilder squareLightOverFloor(float emission) {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int lamp = b.material("LIGHT", {0, 0, 0}, {emission, emission, emission});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 8, 0);
    const int panel = b.object("panel");
    b.grid(panel, lamp, 1000, 1, 1000, true);
    return b;
}

const std::vector<Point> kSquare = {{-0.5, 1, -0.5}, {0.5, 1, -0.5}, {0.5, 1, 0.5}, {-0.5, 1, 0.5}};

TEST(BakeTransport, SquareAreaLightGivesThePolygonFormFactor) {
    const BakeResult r = bakeSceneSet(squareLightOverFloor(500).bake, test::quickOptions(256));
    for (const Point p : {Point{0, 0, 0}, Point{1.5, 0, 0.5}, Point{-1, 0, -1.5}}) {
        const int c = test::nearestColumn(r, 0, p.x * 1000, 0, p.z * 1000);
        ASSERT_GE(c, 0);
        const double want = 0.5 * 500 * test::polygonFormFactor(p, kSquare);
        EXPECT_NEAR(test::levelByte(r, 1, 0, 0, c), encodeLightLevel(static_cast<float>(want)), 1)
            << p.x << ", " << p.z;
    }
}

TEST(BakeTransport, BoxCastsUmbraAndPenumbra) {
    BakeBuilder b = squareLightOverFloor(500);
    // Move the panel up to 2 m and hang a box half way.
    for (SceneFileVertex& v : b.at(1).vertices) v.y = 2000;
    const int grey = b.material("box", {0.5f, 0.5f, 0.5f});
    const int blocker = b.object("blocker");
    b.box(blocker, grey, 0, 1000, 0, 600, 100, 600);
    const BakeResult r = bakeSceneSet(b.bake, test::quickOptions(256));
    const std::vector<Point> panel = {{-0.5, 2, -0.5}, {0.5, 2, -0.5}, {0.5, 2, 0.5},
                                      {-0.5, 2, 0.5}};
    auto byteAt = [&](double x, double z) {
        const int c = test::nearestColumn(r, 0, static_cast<float>(x * 1000), 0,
                                          static_cast<float>(z * 1000));
        return test::levelByte(r, 1, 0, 0, c);
    };
    auto unoccluded = [&](double x, double z) {
        return encodeLightLevel(static_cast<float>(0.5 * 500 * test::polygonFormFactor({x, 0, z}, panel)));
    };
    EXPECT_EQ(byteAt(0, 0), 0) << "umbra";
    EXPECT_GT(byteAt(0.5, 0), 0) << "penumbra";
    EXPECT_LT(byteAt(0.5, 0), unoccluded(0.5, 0) - 3) << "penumbra";
    EXPECT_NEAR(byteAt(2, 2), unoccluded(2, 2), 1) << "fully lit";
}

// A room of side 2 m whose walls all glow with radiance 1 and reflect half
// the light: after B bounces the light leaving a wall is 1 + 1/2 + ... +
// 1/2^(B+1), and 2 in the limit.
TEST(BakeTransport, ClosedRoomConvergesToTheGeometricSeries) {
    BakeBuilder b;
    const int wall = b.material("LIGHT", {0.5f, 0.5f, 0.5f}, {1, 1, 1});
    const int room = b.object("room");
    // Each wall a 2 x 2 grid, so that it has a vertex at its centre.
    const float h = 1000;
    const float corners[6][3][3] = {
        {{-h, -h, -h}, {0, 0, 2 * h}, {2 * h, 0, 0}},   // floor, normal +y
        {{-h, h, -h}, {2 * h, 0, 0}, {0, 0, 2 * h}},    // ceiling, -y
        {{-h, -h, -h}, {2 * h, 0, 0}, {0, 2 * h, 0}},   // z = -h, +z
        {{-h, -h, h}, {0, 2 * h, 0}, {2 * h, 0, 0}},    // z = +h, -z
        {{-h, -h, -h}, {0, 2 * h, 0}, {0, 0, 2 * h}},   // x = -h, +x
        {{h, -h, -h}, {0, 0, 2 * h}, {0, 2 * h, 0}},    // x = +h, -x
    };
    for (const auto& w : corners) {
        int v[3][3];
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                v[j][i] = b.vertex(room, w[0][0] + i * w[1][0] / 2 + j * w[2][0] / 2,
                                   w[0][1] + i * w[1][1] / 2 + j * w[2][1] / 2,
                                   w[0][2] + i * w[1][2] / 2 + j * w[2][2] / 2);
            }
        }
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                b.quad(room, wall, v[j][i], v[j][i + 1], v[j + 1][i + 1], v[j + 1][i]);
            }
        }
    }
    double previousGap = 1e9;
    for (int bounces : {0, 1, 3}) {
        BakeOptions options = test::quickOptions(256);
        options.bounces = bounces;
        options.exposure = 1000.0f;
        const BakeResult r = bakeSceneSet(b.bake, options);
        double series = 0;
        for (int k = 0; k <= bounces + 1; ++k) series += std::pow(0.5, k);
        const int c = test::nearestColumn(r, 0, 0, -h, 0);
        const int byte = test::levelByte(r, 1, 0, 0, c);
        EXPECT_NEAR(byte, encodeLightLevel(static_cast<float>(1000 * series)), 1)
            << bounces << " bounces";
        const double gap = std::fabs(test::decoded(byte) / 1000 - 2.0);
        EXPECT_LT(gap, previousGap) << bounces << " bounces";
        previousGap = gap;
    }
}

// The world position of a light riding on object `carrier` at light frame f.
Point lightAt(const BakeScene& bake, int carrier, int frame, int frames) {
    std::unique_ptr<Scene> scene = parseSceneFile(buildSceneFile(bake.scene), "t.bzp");
    const float duration = scene->cameras[0].eyeTrack.keys.back().time;
    std::vector<HierarchyStep> work;
    updateHierarchy(scene->hierarchyRoot, kIdentityMatrix,
                    static_cast<float>(frame) * duration / static_cast<float>(frames), work);
    const float* m = scene->objects[carrier].worldMatrix;
    return Point{m[12], m[13], m[14]};
}

TEST(BakeTransport, LightOnATrackIsWhereTheTrackPutsItAtEachFrame) {
    BakeBuilder b(80);
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 4, 0);
    const int carrier = b.object("carrier", -1500, 1500, 0);
    b.at(carrier).positionKeys.push_back({40, 0, 1200, 800});
    b.at(carrier).positionKeys.push_back({80, 1500, 1500, 0});
    b.pointLight(0, 0, 0, 2000, 0, carrier);
    BakeOptions options = test::quickOptions(4);
    options.frames = 5;
    const BakeResult r = bakeSceneSet(b.bake, options);
    expectLevels(r, options.frames, floor, [&](int f, Point p) {
        return test::pointLightRadiance(0.5, 2000, lightAt(b.bake, carrier, f, options.frames), p);
    });
}

TEST(BakeTransport, SpotLightsLightTheirConeOnly) {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 8, 0);
    BakePunctualLight& spot = b.pointLight(0, 1000, 0, 2000);
    spot.kind = PunctualKind::Spot;
    spot.innerConeAngle = 0.5f;
    spot.outerConeAngle = 0.6f;
    const BakeResult r = bakeSceneSet(b.bake, test::quickOptions(1));
    expectLevels(r, 1, floor, [](int, Point p) {
        const double angle = std::atan2(std::hypot(p.x, p.z), 1.0);
        if (angle <= 0.5) return test::pointLightRadiance(0.5, 2000, {0, 1, 0}, p);
        if (angle >= 0.6) return 0.0;
        return -1.0;  // the soft rim between the cones
    });
}

// An emitting panel riding on a track lights the floor from where the track
// puts it at each frame.
TEST(BakeTransport, AreaLightsMoveWithTheirObjects) {
    BakeBuilder b = squareLightOverFloor(500);
    b.at(1).positionKeys = {{0, -1000, 0, 0}, {100, 1000, 0, 0}};
    BakeOptions options = test::quickOptions(256);
    options.frames = 2;
    const BakeResult r = bakeSceneSet(b.bake, options);
    for (int f = 0; f < 2; ++f) {
        const double dx = f == 0 ? -1.0 : 0.0;
        std::vector<Point> panel = kSquare;
        for (Point& p : panel) p.x += dx;
        for (const Point p : {Point{0, 0, 0}, Point{-1, 0, 0.5}, Point{1.5, 0, -1}}) {
            const int c = test::nearestColumn(r, 0, p.x * 1000, 0, p.z * 1000);
            const double want = 0.5 * 500 * test::polygonFormFactor(p, panel);
            EXPECT_NEAR(test::levelByte(r, 2, 0, f, c), encodeLightLevel(static_cast<float>(want)), 1)
                << "frame " << f << " at " << p.x << ", " << p.z;
        }
    }
}

// A blade along x turning a quarter turn about y per quarter of the eye
// track, between a point light and the floor.
BakeBuilder turningBlade() {
    BakeBuilder b(100);
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 8, 0);
    const int blade = b.object("blade", 0, 1000, 0);
    b.box(blade, grey, 0, 0, 0, 2400, 50, 300);
    for (int k = 1; k <= 4; ++k) b.at(blade).rotationKeys.push_back({25.0f * k, 1.5707964f, {0, 1, 0}});
    b.pointLight(0, 3000, 0, 5000);
    return b;
}

TEST(BakeTransport, TurningOccluderMovesItsShadow) {
    BakeBuilder b = turningBlade();
    BakeOptions options = test::quickOptions(4);
    options.frames = 4;
    const BakeResult r = bakeSceneSet(b.bake, options);
    const int alongX = test::nearestColumn(r, 0, 1000, 0, 0);
    const int alongZ = test::nearestColumn(r, 0, 0, 0, 1000);
    EXPECT_EQ(test::levelByte(r, 4, 0, 0, alongX), 0);
    EXPECT_GT(test::levelByte(r, 4, 0, 0, alongZ), 50);
    EXPECT_GT(test::levelByte(r, 4, 0, 1, alongX), 50);
    EXPECT_EQ(test::levelByte(r, 4, 0, 1, alongZ), 0);
    EXPECT_EQ(test::levelByte(r, 4, 0, 2, alongX), 0);
}

// A lamp 2 m above the floor over the straight edge (x = 0) of a slab 1 m
// up that shades x < 0: a point light casts a hard edge; a sphere of radius
// R a penumbra about 2R wide (its width at the floor is 2R times the slab's
// height over the lamp's height above the slab).
BakeBuilder lampOverSlabEdge(float radius) {
    BakeBuilder b;
    const int grey = b.material("grey", {0.5f, 0.5f, 0.5f});
    const int floor = b.object("floor");
    b.grid(floor, grey, 3000, 60, 0);
    const int slab = b.object("slab");
    b.box(slab, grey, -1000, 1000, 0, 2000, 20, 4000);
    b.pointLight(0, 2000, 0, 2000).radius = radius;
    return b;
}

// The floor's light along z = 0, as decoded levels by x (file units).
std::vector<std::pair<float, double>> profileAcrossTheEdge(const BakeResult& r) {
    std::vector<std::pair<float, double>> profile;
    for (int c = 0; c < r.columns; ++c) {
        const BakedVertex& v = r.vertices[c];
        if (v.object != 0 || std::fabs(v.position.z) > 1 || std::fabs(v.position.x) > 1400) continue;
        profile.emplace_back(v.position.x, test::decoded(test::levelByte(r, 1, 0, 0, c)));
    }
    std::sort(profile.begin(), profile.end());
    return profile;
}

// How wide the rise from 10 % to 90 % of the unshadowed light is.
float riseWidth(const std::vector<std::pair<float, double>>& profile) {
    float from = 1e9f, to = -1e9f;
    for (const auto& [x, level] : profile) {
        const double open = test::pointLightRadiance(0.5, 2000, {0, 2, 0}, {x / 1000.0, 0, 0});
        if (level > 0.1 * open) from = std::min(from, x);
        if (level < 0.9 * open) to = std::max(to, x);
    }
    return to - from;
}

TEST(BakeTransport, SphereLightsCastPenumbraeThatWidenWithTheRadius) {
    float previous = -1;
    for (const float radius : {0.0f, 100.0f, 250.0f}) {
        const BakeResult r = bakeSceneSet(lampOverSlabEdge(radius).bake, test::quickOptions(64));
        const auto profile = profileAcrossTheEdge(r);
        ASSERT_GT(profile.size(), 50u);
        const float width = riseWidth(profile);
        if (radius == 0) {
            EXPECT_LE(width, 0.0f) << "a point light's edge is sharp";
        } else {
            // 10 % to 90 % of a disc's area lies within 0.69 R of its middle.
            EXPECT_GT(width, previous) << "radius " << radius;
            EXPECT_NEAR(width, 1.37f * radius, 0.2f * radius + 50) << "radius " << radius;
        }
        previous = width;
        // Away from the edge the sphere is the point light it stands for.
        for (const Point p : {Point{1.2, 0, 0.8}, Point{0.8, 0, -1.3}}) {
            const int c = test::nearestColumn(r, 0, static_cast<float>(p.x * 1000), 0,
                                              static_cast<float>(p.z * 1000));
            EXPECT_NEAR(test::levelByte(r, 1, 0, 0, c),
                        encodeLightLevel(static_cast<float>(
                            test::pointLightRadiance(0.5, 2000, {0, 2, 0}, p))),
                        1)
                << "radius " << radius << " at " << p.x << ", " << p.z;
        }
        int umbra = test::nearestColumn(r, 0, -1200, 0, 0);
        EXPECT_EQ(test::levelByte(r, 1, 0, 0, umbra), 0) << "radius " << radius;
    }
}

// The subdivision's error measure finds a sphere light's penumbra on a
// coarse floor and refines along it; the evenly lit floor beyond is left
// coarse, its sampling noise no reason to split.
TEST(BakeTransport, SubdivisionFollowsAPenumbra) {
    BakeBuilder b = lampOverSlabEdge(150);
    b.bake.scene.objects[0].vertices.clear();
    b.bake.scene.objects[0].faces.clear();
    b.grid(0, 0, 3000, 2, 0);
    BakeOptions options = test::quickOptions(64);
    options.tolerance = 3;
    options.minEdge = 40;
    const BakeResult r = bakeSceneSet(b.bake, options);
    int nearEdge = 0, farLit = 0;
    for (const BakedVertex& v : r.vertices) {
        if (v.object != 0) continue;
        if (std::fabs(v.position.x) < 300) ++nearEdge;
        if (v.position.x > 700 && v.position.x < 1300) ++farLit;  // as wide a band
    }
    EXPECT_GT(nearEdge, 40);
    EXPECT_GT(nearEdge, 3 * farLit) << nearEdge << " vertices along the penumbra, " << farLit
                                    << " in as wide a band of even light";
}

TEST(BakeTransport, SameBytesForOneAndTwoThreads) {
    // One bounce; two, whose field the last one gathers; a cap the
    // splitting runs into.
    struct Case {
        int bounces;
        int maxVertices;
    };
    for (const Case& c : {Case{1, 65500}, Case{2, 65500}, Case{1, 120}}) {
        BakeBuilder b = turningBlade();
        BakeOptions options;
        options.name = "blade";
        options.frames = 3;
        options.bounces = c.bounces;
        options.samples = 9;
        options.minEdge = 200;
        options.maxVertices = c.maxVertices;
        options.threads = 1;
        const BakeResult one = bakeSceneSet(b.bake, options);
        options.threads = 2;
        const BakeResult two = bakeSceneSet(b.bake, options);
        EXPECT_EQ(one.summary.hitVertexCap, c.maxVertices < 65500) << c.bounces;
        ASSERT_EQ(one.blobs.size(), two.blobs.size());
        for (std::size_t i = 0; i < one.blobs.size(); ++i) {
            EXPECT_EQ(one.blobs[i].name, two.blobs[i].name);
            EXPECT_TRUE(one.blobs[i].bytes == two.blobs[i].bytes)
                << one.blobs[i].name << ", " << c.bounces << " bounces, cap " << c.maxVertices;
        }
        EXPECT_EQ(one.summary.rays, two.summary.rays);
        EXPECT_GT(one.summary.maxHemisphereSamples, options.samples)
            << "the vertices' rounds should be part of what is compared";
    }
}

}  // namespace
}  // namespace zo3
