// zo3-tool scene and zo3-tool render, run as programs.
#include "formats/stream_recorder.h"
#include "fixture.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zo3 {
namespace {

using test::ToolRun;

// Keeps the cases below down to their arguments; exit status, standard output and standard error
// come back together in one ToolRun.
ToolRun tool(const std::vector<std::string>& args) { return test::runTool(args); }

// Each test gets a newly written archive holding one scene set, square, so a refusal case needs to
// change just one argument to name a missing set or file.
class SceneToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The image is 5 columns by 3 rows. The columns match the 5 lit vertices, and the rows are
        // shared out among the lights: 3 frames for one light, 1 frame each for three lights.
        test::writeArchive(archive_, sceneSetBlobs("square", test::unitSquareScene(),
                                                   test::kSquareRefinement,
                                                   test::kSquareDecisions,
                                                   test::flatImage(5, 3, 40)));
    }
    // A member rather than a local of SetUp, so that the file still exists when the tool, a
    // separate program, opens it.
    test::TempFile archive_{"square.dat"};
};

TEST_F(SceneToolTest, PrintsWhatTheLoadMade) {
    const ToolRun run = tool({"scene", archive_.path(), "square", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole output is compared, so an added, missing or reordered line fails. The counts
    // depend on each other: 4 corners and 1 midpoint make the 5 lit vertices, and 2 faces each
    // split once make the 4 triangles.
    EXPECT_EQ(run.out,
              "objects 1\nfaces 2\ncameras 1\npatches 6\nsplit 2\ncorners 4\nmidpoints 1\n"
              "litVertexCount 5\nimage 5 x 3\nframesPerLight 3\nmez 13 / 13\norz 2 / 2\n"
              "triangles 4\n");
}

// At threshold 3 the two faces stay whole, giving 2 triangles where the test above gets 4.
TEST_F(SceneToolTest, CountsTrianglesAtTheThreshold) {
    const ToolRun run = tool({"scene", archive_.path(), "square", "3", "--threshold", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The newline in the pattern makes the number end there; without it a count such as 13 would
    // match too.
    EXPECT_NE(run.out.find("framesPerLight 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("triangles 2\n"), std::string::npos) << run.out;
}

TEST_F(SceneToolTest, RefusesWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        // Status 2 goes with arguments the tool cannot use, status 1 with well-formed arguments
        // that the data refuses. A light count of "one" therefore ends with 2, but "0" ends with
        // 1.
        int status;
        // Only the beginning of the message; for the missing file the rest is left open.
        std::string start;
    };
    const Case cases[] = {
        {{"scene", archive_.path(), "square", "0"}, 1,
         "zo3-tool scene: " + archive_.path() + ": scene set square: light count 0"},
        {{"scene", archive_.path(), "round", "1"}, 1,
         "zo3-tool scene: " + archive_.path() + ": scene set round: the archive has no entry round.orz"},
        {{"scene", archive_.path() + ".missing", "square", "1"}, 1, "zo3-tool scene: "},
        {{"scene", archive_.path(), "square", "one"}, 2, "zo3-tool scene: LIGHTS"},
        {{"scene", archive_.path(), "square"}, 2, "zo3-tool scene: "},
        {{"scene", archive_.path(), "square", "1", "--threshold", "x"}, 2, "zo3-tool scene: "},
        {{"render", archive_.path(), "square", "0", "--camera-time", "0", "--scene-time", "0",
          "--png", archive_.path() + ".png"},
         1, "zo3-tool render: " + archive_.path() + ": scene set square: light count 0"},
        {{"render", archive_.path(), "square", "1", "--camera-time", "0", "--scene-time", "0",
          "--levels", "1", "1", "--png", archive_.path() + ".png"},
         1, "zo3-tool render: --levels gives 2 levels for a scene set of 1 lights"},
        {{"render", archive_.path(), "square", "1", "--scene-time", "0", "--png", "x.png"}, 2,
         "zo3-tool render: --camera-time is required"},
        {{"render", archive_.path(), "square", "1", "--camera-time", "0", "--scene-time", "0"},
         2, "zo3-tool render: --png is required"},
        {{"render", archive_.path(), "square", "1", "--camera-time", "0", "--scene-time", "0",
          "--size", "0", "10", "--png", "x.png"},
         2, "zo3-tool render: --size must be"},
    };
    for (const Case& c : cases) {
        const ToolRun run = tool(c.args);
        // The failure text reads args[2], so each case needs at least three arguments, even one
        // that tests a missing argument.
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[2] << " " << run.err;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(run.err.rfind(c.start, 0), 0u) << run.err;
        if (c.status == 1) {
            // The first newline must also be the last character. An empty text would pass here, as
            // both sides would then be the largest size value; the prefix check above excludes it.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // one line
        }
        EXPECT_EQ(run.out, "");
    }
}

// Reads a PNG as 8-bit RGB rows, top first.
std::vector<std::uint8_t> readRgbPng(const std::string& path, int& width, int& height) {
    // libpng's simplified reader wants the structure zeroed and the version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Set after the header is read, which fills in the file's own format, and before the size is
    // computed, because PNG_IMAGE_SIZE depends on it. libpng then converts the pixels to three
    // bytes each.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    // The sizes are written only on success, so a caller that starts them at 0 can tell a failed
    // read by them.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

// Red depends only on the side of x = 0, which lets the picture show whether left and right are
// kept apart.
LightLevel halfRed(int, int, const Vec3& position, const Vec3&) {
    return {position.x < 0 ? 40.0f : 150.0f, 20.0f, 0.0f};
}

TEST(RenderTool, WritesTheFrameAsAPicture) {
    SceneSetSource source;
    source.name = "lit";
    source.scene = test::oneObjectScene(
        {{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}},
        {{0, 0, 1, 2, {}}, {0, 0, 2, 3, {}}});
    LongestSidePolicy policy(300.0f);
    test::TempFile file("lit.dat");
    test::writeArchive(file, writeSceneSet(source, policy, halfRed).blobs);

    test::TempFile png("frame.png");
    struct Case {
        std::vector<std::string> levels;
        float weight;  // of the one light
    };
    // Without --levels the light counts in full; with level 0 the same square must turn black.
    // Both runs write the same path, so the second passes only if the tool replaces the first
    // picture.
    for (const Case& c : {Case{{}, 1.0f}, Case{{"--levels", "0"}, 0.0f}}) {
        std::vector<std::string> args = {"render", file.path(), "lit", "1", "--camera-time", "0",
                                         "--scene-time", "0", "--size", "80", "60", "--png",
                                         png.path()};
        args.insert(args.end(), c.levels.begin(), c.levels.end());
        const ToolRun run = tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        int width = 0, height = 0;
        const std::vector<std::uint8_t> pixels = readRgbPng(png.path(), width, height);
        // These assertions stop the test before the indexing below can reach into an empty or
        // smaller buffer.
        ASSERT_EQ(width, 80);
        ASSERT_EQ(height, 60);
        // In the 4:3 frame a point 750 file units left or right of the middle
        // lies at 40 -+ 0.75 / (2 tan 37.5 deg * 4 / 3) * 40, columns 25 and 54.
        const int row = 30;
        for (const auto& [column, red] : {std::pair{25, 40.0f}, std::pair{54, 150.0f}}) {
            const std::uint8_t* p = &pixels[(row * width + column) * 3];
            // At full weight red 40 is expected as 39.8, give or take 5.2; at weight 0 only the
            // constant 2 of the tolerance remains.
            const float wantRed = c.weight * red * 255 / 256;
            const float wantGreen = c.weight * 20.0f * 255 / 256;
            EXPECT_NEAR(p[0], wantRed, 0.08 * wantRed + 2) << "column " << column;
            EXPECT_NEAR(p[1], wantGreen, 0.08 * wantGreen + 2) << "column " << column;
            EXPECT_EQ(p[2], 0);
        }
        // The square covers about columns 20 to 60, so the corner shows background. A sum of 0
        // means that all three bytes are 0.
        const std::uint8_t* corner = &pixels[0];
        EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
    }
}

}  // namespace
}  // namespace zo3
