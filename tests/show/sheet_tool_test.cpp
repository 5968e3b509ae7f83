// zo3-tool sheet: the fixture show's contact sheet, laid out and labelled,
// and the tool's refusals.
#include "formats/module_writer.h"
#include "content/music/synth.h"
#include "content/pictures/text_renderer.h"
#include "tests/resources/test_files.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zo3 {
namespace {

const std::string kFixture = ZO3_FIXTURE_DIR;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> rgb;
};

Picture readRgb(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) picture = {};
    return picture;
}

// Thirty-six frames of 64 x 48 in six columns: eight pixels of margin, and
// under each frame a label; every frame shows something of its scene.
TEST(SheetTool, LaysOutTwoLitFramesOfEveryOrder) {
    test::ScratchFile out("sheet.png");
    const test::ToolRun run =
        test::runTool({"sheet", out.path(), "--size", "64", "48", "--dir", kFixture});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("36 frames of orders 0 to 17 at 64 x 48"), std::string::npos) << run.err;
    const Picture sheet = readRgb(out.path());
    ASSERT_EQ(sheet.width, 8u + 6u * (64u + 8u));

    // Labels of 10 pixels at this size: a strip of 20 under each frame, a
    // title of 36 above them all.
    ASSERT_EQ(sheet.height, 36u + 6u * (48u + 20u + 8u));
    const unsigned background = sheet.rgb[0];
    int litFrames = 0;
    for (std::uint32_t n = 0; n < 36; ++n) {
        const std::uint32_t x0 = 8 + (n % 6) * 72;
        const std::uint32_t y0 = 36 + (n / 6) * 76;
        unsigned brightest = 0;
        bool labelled = false;
        for (std::uint32_t y = y0; y < y0 + 48; ++y) {
            for (std::uint32_t x = x0; x < x0 + 64; ++x) {
                brightest = std::max<unsigned>(brightest, sheet.rgb[(y * sheet.width + x) * 3]);
            }
        }
        for (std::uint32_t y = y0 + 48; y < y0 + 68; ++y) {
            for (std::uint32_t x = x0; x < x0 + 64; ++x) {
                labelled |= sheet.rgb[(y * sheet.width + x) * 3] > background + 100;
            }
        }
        // The first scene opens each order with its lamps dimmed: dark but
        // not black. The later scenes are lit.
        EXPECT_GE(brightest, 4u) << "frame " << n;
        litFrames += n >= 8 && brightest > 16;
        EXPECT_TRUE(labelled) << "frame " << n;
    }
    EXPECT_EQ(litFrames, 28);

    // The first label in words, "order 0 row 0", not "0:00", which reads as
    // a clock: its strip is that text over the background, cut at the
    // frame's width.
    TextRenderer font(dejaVuSans(), 10);
    GreyImage label = font.coverage("order 0 row 0  state 0  mriz");
    const std::uint32_t top = 36 + 48 + 2;
    int differing = 0;
    for (std::uint32_t y = 0; y < label.height; ++y) {
        for (std::uint32_t x = 0; x < label.width && x < 64; ++x) {
            const unsigned a = label.at(x, y);
            const unsigned expected = (background * (255 - a) + 225 * a + 127) / 255;
            differing += sheet.rgb[((top + y) * sheet.width + 8 + x) * 3] != expected;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(SheetTool, RefusesBadArgumentsAndMissingContent) {
    const std::string usage = "usage: zo3-tool sheet OUT.png [--size W H] [--dir DIR]\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"sheet"}, 2, "zo3-tool sheet: give the sheet's file name\n" + usage},
        {{"sheet", "a.png", "b.png"}, 2, "zo3-tool sheet: unknown argument 'b.png'\n" + usage},
        {{"sheet", "a.png", "--size", "8", "8"}, 2,
         "zo3-tool sheet: --size needs two whole numbers from 16 to 4096\n" + usage},
        {{"sheet", "a.png", "--size", "64"}, 2, "zo3-tool sheet: --size is missing its values\n" + usage},
        {{"sheet", "a.png", "--dir"}, 2, "zo3-tool sheet: --dir is missing its value\n" + usage},
        {{"sheet", "a.png", "--fps", "3"}, 2, "zo3-tool sheet: unknown argument '--fps'\n" + usage},
        {{"sheet", "/tmp/zo3-sheet-none.png", "--dir", "/nonexistent"}, 1,
         "zo3-tool sheet: /nonexistent/zo3.it: cannot be opened: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const test::ToolRun run = test::runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, c.err);
    }

    // Music that stops after two orders cannot show the whole show.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / "zo3-sheet-short-music";
    std::filesystem::create_directories(dir);
    SongShape shape;
    shape.patterns = 2;
    writeModuleFile(generatedSong(shape), (dir / "zo3.it").string());
    const test::ToolRun run =
        test::runTool({"sheet", (dir / "sheet.png").string(), "--dir", dir.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zo3-tool sheet: " + (dir / "zo3.it").string() +
                           ": the music never plays order 2; the show needs orders 0 to 18\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zo3
