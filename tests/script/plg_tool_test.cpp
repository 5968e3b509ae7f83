// zo3-tool plg as its users run it: a real process on a real script file.
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zo3::test::ToolRun;

class PlgTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/zo3-plg-tool-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so a file that a new test creates in dir_ must be
        // added to this list. Names the test never wrote just make std::remove fail, which is
        // ignored.
        for (const char* name : {"zo3.plg", "frame.png"}) {
            std::remove((dir_ + "/" + name).c_str());
        }
        rmdir(dir_.c_str());
    }

    // Binary mode keeps "\r\n" and "\n" exactly as given. The temporary stream is closed at the
    // end of its statement, so the whole script is on disk before the tool starts. A second call
    // in the same test overwrites the first script.
    std::string writeScript(const std::string& bytes) {
        const std::string path = dir_ + "/zo3.plg";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Puts the subcommand in front, so tests list only what follows "zo3-tool plg".
    ToolRun run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"plg"};
        all.insert(all.end(), args.begin(), args.end());
        return zo3::test::runTool(all);
    }

    std::string dir_;
};

const char* const kScript =
    "garbage before\r\n"
    "qz0 the counter\r\n"
    "{\r\n"
    "  float t, s[4]; vertex v, vs[3]; picture p, ps[2];\r\n"
    "  t = t + 1; s = t;\r\n"
    "  v = [w, h] / 2; ~vs = 0; vs = v; vs = [1.5, -2];\r\n"
    "  p = [[0,0],[w,0],[0,h]]; ~ps = 0; ps = [[3, 4]];\r\n"
    "  out = (p + [[1,1],[2,2]]) @ alfa * [1, 1] - [0, 0];\r\n"
    "};\r\n"
    "qz1\n"
    "{\n"
    "  float x;\n"
    "  x = y;\n"
    "};\n"
    "qz2\n"
    "{ float s[1]; s = 1; s = 2; }\n"
    "};\n"
    "qz3\n"
    "{\n";

// The load-time run comes before the two asked for, so t reaches 3. Stack s is never emptied and
// collects one value per run, while "~vs = 0" and "~ps = 0" empty theirs first; without that,
// three runs would push six values on vs, which holds three. v is [80, 60] / 2 = (40, 30).
TEST_F(PlgTool, PrintsVariablesAndThePictureAfterTheRuns) {
    const std::string script = writeScript(kScript);
    const ToolRun r = run({script, "qz0", "--runs", "2", "--size", "80", "60", "--alfa", "90",
                           "--print", "t", "--print", "s", "--print", "v", "--print", "vs",
                           "--print", "p", "--print", "ps", "--dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Variables are printed in the order of the --print options, and the dump of out comes last,
    // without a name. The number of points picks the shape: three give Face, two Line and one
    // Elipse. Subtracting [0, 0] shows as a translation by the negated vector, hence "-0".
    EXPECT_EQ(r.out,
              "t = 3\n"
              "s = [1, 2, 3]\n"
              "v = (40, 30)\n"
              "vs = [(40, 30), (1.5, -2)]\n"
              "p = Face((0, 0), (80, 0), (0, 60))\n"
              "ps = [Elipse(3, 4)]\n"
              "Translate(-0, -0, Scale(1, 1, Rotate(90, Connect(Face((0, 0), (80, 0), (0, 60)), "
              "Line((1, 1), (2, 2))))))\n");
    EXPECT_EQ(r.err, "");
}

// Only the load-time run happens, with w, h and alfa still 0 in spite of the section using them:
// all corners of the Face fall on (0, 0) and the rotation is 0. Printing out and dumping it give
// the same text, except for the "out = " in front.
TEST_F(PlgTool, RunsZeroLoadsOnly) {
    const std::string script = writeScript(kScript);
    const ToolRun r = run({script, "qz0", "--runs", "0", "--print", "t", "--print", "out",
                           "--dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "t = 1\n"
              "out = Translate(-0, -0, Scale(1, 1, Rotate(0, Connect(Face((0, 0), (0, 0), (0, 0)), "
              "Line((1, 1), (2, 2))))))\n"
              "Translate(-0, -0, Scale(1, 1, Rotate(0, Connect(Face((0, 0), (0, 0), (0, 0)), "
              "Line((1, 1), (2, 2))))))\n");
}

TEST_F(PlgTool, EmptyOutDumpsEmpty) {
    const std::string script = writeScript("a\n{ float x; }\n};\n");
    const ToolRun r = run({script, "a", "--dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "empty\n");
}

// The triangle covers the lower-left half of the frame, so one pixel near each of two opposite
// corners tells whether it was drawn and which way up it is.
TEST_F(PlgTool, WritesTheFrame) {
    const std::string script = writeScript("tri\n{\n out = [[0,0],[w,0],[0,h]];\n};\n");
    const std::string png = dir_ + "/frame.png";
    const ToolRun r = run({script, "tri", "--size", "80", "60", "--grey", "0.5", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << image.message;
    // Reading the header filled in the file's own format. Replacing it asks libpng to convert to
    // four bytes per pixel, and it must happen before PNG_IMAGE_SIZE, which computes the buffer
    // size from the format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 80u);
    EXPECT_EQ(image.height, 60u);
    // Top row first: the lower-left corner is in the last row.
    auto red = [&](int x, int yFromTop) { return pixels[(yFromTop * 80 + x) * 4]; };
    // Row 57 of 0 to 59 is two rows above the bottom, inside the triangle. Grey 0.5 is 127.5 of
    // 255, so either rounding is accepted. The second pixel lies beyond the slanted edge and stays
    // black.
    EXPECT_NEAR(red(2, 57), 128, 1);
    EXPECT_EQ(red(77, 2), 0);
}

TEST_F(PlgTool, SyntaxErrorShowsTheMessageAndWhereItIs) {
    const std::string script = writeScript(kScript);
    const ToolRun r = run({script, "qz1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zo3-tool plg: " + script + ":13:7: undeclared variable y\n");
}

// s has room for one value, so the second assignment fails already in the load-time run, even with
// --runs 0. Such an error names the section in place of a line and column.
TEST_F(PlgTool, RunTimeErrorIsTheShowsMessageInItsSection) {
    const std::string script = writeScript(kScript);
    const ToolRun r = run({script, "qz2", "--runs", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zo3-tool plg: " + script + ": section qz2: stack s is full\n");
}

TEST_F(PlgTool, RunawayRunStopsAfterMaxSteps) {
    // The load-time run counts 3 turns of the loop, 2 assignments and the
    // "if": they fit in 6 steps, not in 5.
    const std::string script =
        writeScript("qz5\n{ float i; while (i < 2) i = i + 1; if (w > 0) while (1) ; }\n};\n");
    // i goes 0, 1, 2: the condition is tested three times, the last time false, with two
    // assignments between. At load w is 0, so the "if" costs one step and its endless loop is not
    // entered.
    const ToolRun fits = run({script, "qz5", "--runs", "0", "--max-steps", "6", "--print", "i"});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(fits.out, "i = 2\n");
    const ToolRun tight = run({script, "qz5", "--runs", "0", "--max-steps", "5"});
    EXPECT_EQ(tight.status, 1);
    EXPECT_EQ(tight.out, "");
    // The section appears twice because the message itself names it and the tool puts its own
    // "section qz5: " in front.
    EXPECT_EQ(tight.err,
              "zo3-tool plg: " + script + ": section qz5: section qz5 ran more than 5 steps\n");
    // In an invocation w is set, and the endless loop is stopped.
    const ToolRun endless = run({script, "qz5", "--max-steps", "1000"});
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.out, "");
    EXPECT_EQ(endless.err,
              "zo3-tool plg: " + script + ": section qz5: section qz5 ran more than 1000 steps\n");
}

// Counted as in the previous test, 40 turns take little more than a hundred steps, far below the
// limit. The run stops only because copied elements are counted too, which bounds memory as well
// as time.
TEST_F(PlgTool, PictureGrowingWithoutEndStopsAfterMaxSteps) {
    // Each turn doubles out: 40 turns would be a trillion elements. Every
    // element copied counts as a step.
    const std::string script = writeScript(
        "qz6\n{ float i; out = [[0, 0], [1, 1]]; while (i < 40) { out = out + out; i = i + 1; } }"
        "\n};\n");
    const ToolRun r = run({script, "qz6", "--runs", "0", "--max-steps", "100000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zo3-tool plg: " + script +
                  ": section qz6: section qz6 ran more than 100000 steps\n");
}

// A device or a file without end is refused at once, not read for ever.
TEST_F(PlgTool, FileWithoutEndIsRefused) {
    // Unlike a missing file, /dev/zero can be opened, so it gets a message of its own. The limit
    // in it is 16 * 1024 * 1024 bytes.
    const ToolRun r = run({"/dev/zero", "qz0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zo3-tool plg: /dev/zero: not a program file (a regular file of at most "
                     "16777216 bytes)\n");
}

// One failing command line with its full error output. The name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct ToolErrorCase {
    const char* name;
    std::vector<std::string> args;  // "SCRIPT" stands for the script's path
    std::string err;
    int status = 2;  // 1 for an input refused, 2 for a command line
};

// Found by googletest through argument-dependent lookup; without it a failure would print the
// parameter as raw bytes.
void PrintTo(const ToolErrorCase& c, std::ostream* os) { *os << c.name; }

// Joins the temporary directory of PlgTool with the table's parameter, which a plain TestWithParam
// would not allow.
class PlgToolError : public PlgTool, public ::testing::WithParamInterface<ToolErrorCase> {};

// The table is built before any test has its directory, so the script's path is put in here.
// Arguments are replaced only when they are exactly "SCRIPT"; in the expected message the first
// occurrence is replaced.
TEST_P(PlgToolError, ExitsWithItsCodeAndOneLine) {
    const std::string script = writeScript(kScript);
    std::vector<std::string> args = GetParam().args;
    std::string expected = GetParam().err;
    for (std::string& a : args) {
        if (a == "SCRIPT") a = script;
    }
    const std::string::size_type at = expected.find("SCRIPT");
    // Rows without the placeholder must skip this, because replace throws when the position is
    // npos.
    if (at != std::string::npos) expected.replace(at, 6, script);
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expected);
}

// Only the missing file sets status 1; the other rows keep the default 2, also for a section or
// variable that the script lacks. "-1" after --runs is taken as its value, not as an option. Zero
// is allowed for --runs but not for --size or --max-steps, and a --size with one number lacks its
// second value.
INSTANTIATE_TEST_SUITE_P(
    Table, PlgToolError,
    ::testing::Values(
        ToolErrorCase{"MissingFile", {"/nonexistent/zo3.plg", "qz0"},
                      "zo3-tool plg: cannot open /nonexistent/zo3.plg\n", 1},
        ToolErrorCase{"MissingSection", {"SCRIPT", "qz9"},
                      "zo3-tool plg: SCRIPT: no line starts with 'qz9'\n"},
        ToolErrorCase{"UnclosedSection", {"SCRIPT", "qz3"},
                      "zo3-tool plg: SCRIPT: section 'qz3' has no closing '};' line\n"},
        ToolErrorCase{"UnknownVariable", {"SCRIPT", "qz0", "--print", "nope"},
                      "zo3-tool plg: section 'qz0' of SCRIPT has no variable 'nope'\n"},
        ToolErrorCase{"NoName", {"SCRIPT"},
                      "zo3-tool plg: expects FILE NAME (try 'zo3-tool plg --help')\n"},
        ToolErrorCase{"UnknownOption", {"SCRIPT", "qz0", "--fast"},
                      "zo3-tool plg: unknown option '--fast'\n"},
        ToolErrorCase{"BadRuns", {"SCRIPT", "qz0", "--runs", "-1"},
                      "zo3-tool plg: --runs: '-1' is not a whole number from 0\n"},
        ToolErrorCase{"BadSize", {"SCRIPT", "qz0", "--size", "0", "10"},
                      "zo3-tool plg: --size: '0' is not a whole number from 1\n"},
        ToolErrorCase{"MissingSizeValue", {"SCRIPT", "qz0", "--size", "10"},
                      "zo3-tool plg: --size needs a value\n"},
        ToolErrorCase{"BadGrey", {"SCRIPT", "qz0", "--grey", "bright"},
                      "zo3-tool plg: --grey: 'bright' is not a number\n"},
        ToolErrorCase{"BadMaxSteps", {"SCRIPT", "qz0", "--max-steps", "0"},
                      "zo3-tool plg: --max-steps: '0' is not a whole number from 1\n"}),
    [](const ::testing::TestParamInfo<ToolErrorCase>& testInfo) { return testInfo.param.name; });

}  // namespace
