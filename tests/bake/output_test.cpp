// What the baker writes: a scene set the show loads and draws with the baked
// levels, emitters named by their materials, and bad input refused with one
// clear message.
#include "formats/archive_writer.h"
#include "bake/ray_scene.h"
#include "formats/file_writer.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "resources/data_error.h"
#include "scenes.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>
#include <memory>

namespace zo3 {
namespace {

using test::BakeBuilder;

// A name counts when it contains LIGHT or SVETLO in capitals, whatever stands before it, and the
// digits that follow give the light's number. No digits means light 0, and -1 means the material
// is no emitter: "xSVETLO13b" gives 13, while "Light1" gives -1 because the match heeds case.
TEST(BakeOutput, EmitterLightComesFromTheMaterialName) {
    const std::pair<const char*, int> cases[] = {
        {"LIGHT", 0},  {"LIGHT2", 2},  {"xSVETLO13b", 13}, {"SVETLO", 0},
        {"light", -1}, {"STONE", -1}, {"Light1", -1},      {"LAMPLIGHT7", 7}};
    for (const auto& [name, light] : cases) EXPECT_EQ(emitterLight(name), light) << name;
}

// Returns the pixels as tightly packed RGB bytes, top row first, so a pixel starts at (row * width
// + column) * 3. On failure the result is empty and width and height keep the caller's values; a
// caller that starts them at 0 notices the failure by checking the size.
std::vector<std::uint8_t> readRgbPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

// The pixel (column, row from the top) where the show's camera (eye, target,
// up +y, 75 degrees) puts a world point; all in metres.
bool project(const test::Point& p, const test::Point& eye, const test::Point& target, int width,
             int height, int& column, int& row) {
    auto sub = [](test::Point a, test::Point b) { return test::Point{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](test::Point a, test::Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](test::Point a, test::Point b) {
        return test::Point{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto unit = [&](test::Point a) {
        const double l = std::sqrt(dot(a, a));
        return test::Point{a.x / l, a.y / l, a.z / l};
    };
    // f, s and u are the camera's forward, right and up axes. u needs no scaling, since s and f
    // are perpendicular unit vectors. A view straight up or down would make the cross product with
    // +y zero and leave s without a direction.
    const test::Point f = unit(sub(target, eye));
    const test::Point s = unit(cross(f, {0, 1, 0}));
    const test::Point u = cross(s, f);
    const test::Point d = sub(p, eye);
    const double depth = dot(f, d);
    // A point level with the eye or behind it has no place in the picture, and the divisions by
    // depth below rely on this return.
    if (depth <= 0) return false;
    // 37.5 is half of the 75 degrees, which span the frame's height; dividing nx by the aspect
    // then gives the wider horizontal view.
    const double focal = 1 / std::tan(37.5 * test::kPi / 180);
    const double aspect = static_cast<double>(width) / height;
    const double nx = dot(s, d) * focal / aspect / depth;
    const double ny = dot(u, d) * focal / depth;
    column = static_cast<int>(std::floor((nx + 1) / 2 * width));
    // ny grows upwards but rows count down from the top, hence the flip. In a 160 x 120 frame a
    // point at the view's centre has nx = ny = 0 and lands in column 80, row 119 - 60 = 59.
    row = height - 1 - static_cast<int>(std::floor((ny + 1) / 2 * height));
    return column >= 0 && column < width && row >= 0 && row < height;
}

TEST(BakeOutput, ShowDrawsTheBakedLevelsAtTheVertices) {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    const int floor = b.object("floor");
    b.grid(floor, grey, 4000, 4, 0);
    b.pointLight(300, 1500, -200, 2000);
    BakeOptions options = test::quickOptions(1);
    // The render command below asks for the scene set by this name, so the two must agree.
    options.name = "lit";
    options.tolerance = 1;  // also the JPEG's largest change
    const BakeResult r = bakeSceneSet(b.bake, options);

    test::ScratchFile archive("lit.dat");
    writeFileBytes(archive.path(), buildArchive(r.blobs));
    test::ScratchFile png("lit.png");
    const int width = 160, height = 120;
    // Both times are 0, so the picture shows the start of the camera track and of the light
    // animation, which is what the levels read below belong to.
    const test::ToolRun run = test::runTool(
        {"render", archive.path(), "lit", "1", "--camera-time", "0", "--scene-time", "0", "--size",
         std::to_string(width), std::to_string(height), "--png", png.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    int w = 0, h = 0;
    const std::vector<std::uint8_t> pixels = readRgbPng(png.path(), w, h);
    ASSERT_EQ(w, width);
    int checked = 0;
    for (int c = 0; c < r.columns; ++c) {
        const Vec3& v = r.vertices[c].position;
        // Leaves out the outer band of the floor, up to its rim, where a pixel may catch the
        // background instead of the floor.
        if (std::fabs(v.x) > 1000 || std::fabs(v.z) > 1000) continue;
        int column = 0, row = 0;
        // Vertices are in millimetres and project works in metres. The eye stands 3 m up and 3 m
        // back, looking at the origin.
        ASSERT_TRUE(project({v.x / 1000, v.y / 1000, v.z / 1000}, {0, 3, 3}, {0, 0, 0}, width,
                            height, column, row));
        // Below 255 no colour is compressed: the level / 256 is the colour.
        const double level = test::decoded(test::levelByte(r, 1, 0, 0, c));
        ASSERT_LT(level, 255);
        // A level of 128 is half of white, so the pixel should be near 127.5 and may be off by
        // about 10.9. The constant 2 in the tolerance matters for dark levels, where 7 per cent is
        // less than one step of a byte.
        const double want = level / 256 * 255;
        // One byte through the JPEG is 6 per cent.
        EXPECT_NEAR(pixels[(row * width + column) * 3], want, 0.07 * want + 2)
            << v.x << ", " << v.z << " at " << column << ", " << row;
        ++checked;
    }
    // The unsplit grid has 5 x 5 vertices 1 m apart, and the inner 3 x 3 pass the filter. Without
    // this check the loop could compare nothing and still succeed.
    EXPECT_GE(checked, 9);
}

// A face with collinear corners has no frame: its points and normal are not
// numbers, and the rays from them must not reach the ray caster. Such faces
// get their records, and the rest of the scene bakes as if they were not
// there.
TEST(BakeOutput, DegenerateFacesBake) {
    // Bakes the same floor and light with or without the slivers. The floor is added first in
    // both, so it stays object 0 and its columns can be compared by index.
    auto bake = [](bool withSliver) {
        BakeBuilder b;
        const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
        const int floor = b.object("floor");
        b.grid(floor, grey, 4000, 2, 0);
        if (withSliver) {
            // Off every path from the floor to the light.
            const int sliver = b.object("sliver");
            // Three distinct corners on one line: the edges have length but the area is zero.
            b.face(sliver, grey, b.vertex(sliver, 1500, 500, 0), b.vertex(sliver, 1600, 500, 0),
                   b.vertex(sliver, 1700, 500, 0));
            // Two corners coincide, so here one edge has no length either.
            b.face(sliver, grey, b.vertex(sliver, 1500, 600, 0), b.vertex(sliver, 1500, 600, 0),
                   b.vertex(sliver, 1600, 600, 0));
        }
        b.pointLight(0, 1000, 0, 100);
        BakeOptions options = test::quickOptions(4);
        // A bounce makes the vertices cast hemisphere rays as well as rays to the light, so both
        // kinds start from the slivers.
        options.bounces = 1;
        options.tolerance = 3;
        return bakeSceneSet(b.bake, options);
    };
    const BakeResult alone = bake(false);
    const BakeResult r = bake(true);
    int floorColumns = 0, sliverColumns = 0;
    for (int c = 0; c < r.columns; ++c) ++(r.vertices[c].object == 0 ? floorColumns : sliverColumns);
    EXPECT_GT(sliverColumns, 0);
    ASSERT_EQ(floorColumns, alone.columns);
    ASSERT_GT(alone.columns, 9);  // the floor is split
    // The floor's columns are expected to come first and to match byte for byte, not just closely:
    // the slivers may not shift the samples of other vertices.
    for (int c = 0; c < alone.columns; ++c) {
        EXPECT_EQ(r.vertices[c].object, 0) << c;
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(test::levelByte(r, 1, 0, 0, c, ch), test::levelByte(alone, 1, 0, 0, c, ch))
                << c;
        }
    }
}

TEST(BakeOutput, RaysThatAreNotNumbersMeetNothing) {
    BakeBuilder b;
    const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
    b.grid(b.object("floor"), grey, 4000, 2, 0);
    std::unique_ptr<Scene> scene = parseSceneFile(buildSceneFile(b.bake.scene), "t.bzp");
    RayScene rays(*scene);
    // The identity matrix for the only object, which leaves the floor at y = 0.
    rays.setPose({{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The control for the lines below: a ray from 1 m up, pointing down with a reach of 2, does
    // hit the floor, object 0. Each later ray differs from it by a single NaN, in the origin, the
    // direction or the reach, so a miss there comes from the NaN alone.
    EXPECT_TRUE(rays.occluded({0, 1, 0}, {0, -1, 0}, 0, 2));
    EXPECT_EQ(rays.intersect({0, 1, 0}, {0, -1, 0}, 0, 2).object, 0);
    EXPECT_FALSE(rays.occluded({nan, 1, 0}, {0, -1, 0}, 0, 2));
    EXPECT_FALSE(rays.occluded({0, 1, 0}, {0, nan, 0}, 0, 2));
    EXPECT_EQ(rays.intersect({0, 1, 0}, {nan, -1, 0}, 0, 2).object, -1);
    EXPECT_EQ(rays.intersect({0, 1, 0}, {0, -1, 0}, 0, nan).object, -1);
}

TEST(BakeOutput, RefusesBadInputWithOneMessage) {
    // A scene that bakes without complaint: a floor of 3 x 3 vertices and one lamp giving light 0.
    // Each case breaks it in its own way, and the expected messages depend on these numbers, such
    // as the 9 lit vertices against a cap of 5.
    auto lit = [] {
        BakeBuilder b;
        const int grey = b.material("floor", {0.5f, 0.5f, 0.5f});
        b.grid(b.object("floor"), grey, 4000, 2, 0);
        b.pointLight(0, 1000, 0, 100);
        return b;
    };
    struct Case {
        std::function<void(BakeBuilder&, BakeOptions&)> change;
        std::string message;
    };
    const Case cases[] = {
        {[](BakeBuilder& b, BakeOptions&) { b.bake.scene.cameras.clear(); },
         "the scene has no camera: the light animation follows camera 0's eye track"},
        {[](BakeBuilder&, BakeOptions& o) { o.lights = 2; },
         "light 1 has nothing that gives it: no LIGHT1 or SVETLO1 material and no point or "
         "spot light"},
        {[](BakeBuilder&, BakeOptions& o) { o.maxVertices = 5; },
         "the scene has 9 lit vertices before any subdivision, more than the cap of 5"},
        {[](BakeBuilder&, BakeOptions& o) { o.lights = 21; }, "--lights must be 1..20, or 0 for as many as the scene gives"},
        {[](BakeBuilder& b, BakeOptions& o) {
             // With 0 the count comes from the scene, so the scene's own light numbers are what
             // gets tested. They start at 0, which makes 20 the twenty-first light.
             o.lights = 0;
             b.bake.lights[0].light = 20;
         },
         "the scene has light 20, but a scene set holds at most 20 lights"},
        {[](BakeBuilder& b, BakeOptions& o) {
             // The only lamp moves to light 1 and leaves light 0 without a source: numbers must
             // run from 0 without gaps.
             o.lights = 0;
             b.bake.lights[0].light = 1;
         },
         "light 0 has nothing that gives it: no LIGHT0 or SVETLO0 material and no point or spot "
         "light"},
        {[](BakeBuilder&, BakeOptions& o) { o.frames = 0; },
         "--frames must be at least 1, and lights x frames at most 65500"},
        {[](BakeBuilder&, BakeOptions& o) { o.samples = 0; }, "--samples must be 1..65536"},
        {[](BakeBuilder&, BakeOptions& o) {
             // A cap below the first round is refused; one equal to --samples is within the stated
             // range.
             o.samples = 8;
             o.maxSamples = 4;
         },
         "--max-samples must be --samples..1048576, or 0 for 16 x --samples"},
        {[](BakeBuilder&, BakeOptions& o) { o.bounces = -1; }, "--bounces must be 0..100"},
        {[](BakeBuilder&, BakeOptions& o) { o.tolerance = 0; }, "--tolerance must be above 0"},
        {[](BakeBuilder&, BakeOptions& o) { o.minEdge = -1; }, "--min-edge must be above 0"},
        {[](BakeBuilder&, BakeOptions& o) { o.maxVertices = 70000; },
         "--max-vertices must be 3..65500"},
        {[](BakeBuilder&, BakeOptions& o) { o.lightRadius = -1; }, "--light-radius must be 0 or more"},
        {[](BakeBuilder&, BakeOptions& o) { o.exposure = 0.0f; }, "--exposure must be from 1e-6 to 1e12"},
        {[](BakeBuilder&, BakeOptions& o) { o.exposure = 1e-7f; }, "--exposure must be from 1e-6 to 1e12"},
        {[](BakeBuilder&, BakeOptions& o) { o.exposure = 1e13f; }, "--exposure must be from 1e-6 to 1e12"},
        {[](BakeBuilder&, BakeOptions& o) { o.threads = -2; }, "--threads must be 0 or more"},
        {[](BakeBuilder&, BakeOptions& o) { o.name = "twelve_chars"; },
         "the scene set's name must have 1 to 11 characters: twelve_chars"},
        {[](BakeBuilder& b, BakeOptions&) { b.bake.lights[0].object = 3; },
         "light lamp0 moves with an object the scene does not have"},
        {[](BakeBuilder& b, BakeOptions&) { b.bake.scene.objects.clear(); },
         "the scene has no faces to light"},
    };
    for (const Case& c : cases) {
        // A fresh scene and fresh options for each case, so no change carries over into the next.
        BakeBuilder b = lit();
        BakeOptions options = test::quickOptions(1);
        c.change(b, options);
        try {
            bakeSceneSet(b.bake, options);
            // Reached only when the bake throws nothing. It records the failure and lets the
            // remaining cases run, whereas an exception of a type other than DataError leaves the
            // loop and ends the test.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const DataError& e) {
            // The whole text is compared, so rewording a message in the baker means changing it
            // here too.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace zo3
