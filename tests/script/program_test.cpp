/*
 * Follows a script from the bytes of a file to pixels: a named section is cut out, loaded as a
 * program, which runs it once, and then invoked with a size, a grey level and alfa. Variables keep
 * their values from one run to the next, so many tests count runs or tell the load-time run from
 * later ones by them; out is the exception and is emptied for each invocation. The Invocation
 * tests draw, so they need the GL context of their fixture, while the others work without one.
 */
#include "gl_capture.h"
#include "script_test_support.h"

#include "script/error.h"
#include "script/program.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace zo3 {
namespace {

// A script file written for one test and removed after it.
class ScriptFile {
public:
    // mkstemp creates the file and writes its name over the X's. The bytes go in through a stream
    // opened on the same path, which is closed at the end of its statement; the descriptor is not
    // used for writing and only has to be closed.
    explicit ScriptFile(const std::string& bytes) {
        char name[] = "/tmp/zo3-plg-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << bytes;
        close(fd);
    }
    ~ScriptFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A file's bytes, the name to look for and what the cut should give. firstLine counts from 1 in
// the whole file and is compared only for a loaded section, so the 0 in failing rows is a filler.
struct SectionCase {
    const char* name;
    std::string file;
    const char* program;
    ScriptLoadStatus status;
    std::string text;
    int firstLine;
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

class SectionTest : public ::testing::TestWithParam<SectionCase> {};

// The text is compared for failures too: a missing or unclosed section must leave it empty, not
// half filled.
TEST_P(SectionTest, Cuts) {
    const SectionCase& c = GetParam();
    const ScriptFile file(c.file);
    const ScriptSection section = cutScriptSection(file.path(), c.program);
    EXPECT_EQ(section.status, c.status);
    EXPECT_EQ(section.text, c.text);
    if (c.status == ScriptLoadStatus::Loaded) {
        EXPECT_EQ(section.firstLine, c.firstLine);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SectionTest,
    ::testing::Values(
        SectionCase{"Simple", "qz0\n{\n x;\n};\nqz1\n{\n};\n", "qz1", ScriptLoadStatus::Loaded,
                    "{\n};\n", 6},
        SectionCase{"RestOfTheNameLineIsSkipped", "qz2 anything { here\n{ }\n};\n", "qz2",
                    ScriptLoadStatus::Loaded, "{ }\n};\n", 2},
        SectionCase{"ClosingLineBelongsToTheSection", "qz0\n{\n};  trailing words\nafter\n",
                    "qz0", ScriptLoadStatus::Loaded, "{\n};  trailing words\n", 2},
        SectionCase{"CarriageReturnsAreKept", "qz0\r\n{\r\n x = 1;\r\n};\r\n", "qz0",
                    ScriptLoadStatus::Loaded, "{\r\n x = 1;\r\n};\r\n", 2},
        SectionCase{"ClosingLineWithoutLineFeed", "qz0\n{\n};", "qz0", ScriptLoadStatus::Loaded,
                    "{\n};", 2},
        SectionCase{"NameIsAPrefix", "qz10\n{ ten }\n};\nqz1\n{ one }\n};\n", "qz1",
                    ScriptLoadStatus::Loaded, "{ ten }\n};\n", 2},
        SectionCase{"FirstMatchWins", "qz0\n{ a }\n};\nqz0\n{ b }\n};\n", "qz0",
                    ScriptLoadStatus::Loaded, "{ a }\n};\n", 2},
        SectionCase{"NameMustStartTheLine", " qz0\n{\n};\n", "qz0",
                    ScriptLoadStatus::SectionMissing, "", 0},
        SectionCase{"ClosingMustStartTheLine", "qz0\n{\n };\n", "qz0",
                    ScriptLoadStatus::SectionUnclosed, "", 0},
        SectionCase{"NameLineIsNotTheClosingLine", "};qz0\n{\n};\n", "};",
                    ScriptLoadStatus::Loaded, "{\n};\n", 2},
        SectionCase{"MissingSection", "qz0\n{\n};\n", "qz4", ScriptLoadStatus::SectionMissing, "",
                    0},
        SectionCase{"MissingClosingLine", "qz0\n{\n x = 1;\n}\n", "qz0",
                    ScriptLoadStatus::SectionUnclosed, "", 0},
        // Lines are examined in pieces of 255 characters: the piece after a
        // long name line starts the section.
        SectionCase{"LongNameLineIsReadInPieces", "qz0" + std::string(252, '.') + "{ }\n};\n",
                    "qz0", ScriptLoadStatus::Loaded, "{ }\n};\n", 1},
        SectionCase{"PieceOfALongLineCanClose",
                    "qz0\n{" + std::string(254, ' ') + "};\n", "qz0", ScriptLoadStatus::Loaded,
                    "{" + std::string(254, ' ') + "};\n", 2}),
    [](const ::testing::TestParamInfo<SectionCase>& testInfo) { return testInfo.param.name; });

// A missing file is no exception here: the caller gets a program object whose status tells why it
// is not loaded.
TEST(Programs, MissingFileLeavesTheProgramUnloaded) {
    const std::unique_ptr<ScriptProgram> program =
        loadScriptProgramFrom("/nonexistent/zo3.plg", "qz0");
    EXPECT_FALSE(program->loaded());
    EXPECT_EQ(program->status, ScriptLoadStatus::FileMissing);
}

TEST(Programs, LoadsFromAFileAndRunsOnce) {
    const ScriptFile file("qz0\n{\n float t;\n t = t + 1;\n};\n");
    const std::unique_ptr<ScriptProgram> program = loadScriptProgramFrom(file.path(), "qz0");
    ASSERT_TRUE(program->loaded());
    // variables points at the head of the list, which is the script's own t. It is 1 because
    // loading has already run the section once.
    EXPECT_EQ(program->variables->getFloat(), 1.0f);
}

TEST(Programs, LoadTimeRunSeesZeroSizeAndEmptyOut) {
    // With w and h at 0 the length |[w, h]| is 0, so d is 0 + 1 = 1.
    const std::unique_ptr<ScriptProgram> program = loadScriptProgramText(
        "{ float a, b, c, d; a = w; b = h; c = alfa; d = |[w, h]| + 1; }");
    EXPECT_EQ(describeVariable(*findVariable(program->variables.get(), "a")), "0");
    EXPECT_EQ(describeVariable(*findVariable(program->variables.get(), "b")), "0");
    EXPECT_EQ(describeVariable(*findVariable(program->variables.get(), "c")), "0");
    EXPECT_EQ(describeVariable(*findVariable(program->variables.get(), "d")), "1");
}

// New variables go in at the head of the list, so walking it gives the reverse of the order of
// declaration: the script's own first, then alfa, h, w and out, which are declared before the text
// is parsed.
TEST(Programs, PredefinedVariablesEndTheList) {
    const std::unique_ptr<ScriptProgram> program = loadScriptProgramText("{ float mine; }");
    const char* const names[] = {"mine", "alfa", "h", "w", "out"};
    const Table* t = program->variables.get();
    for (const char* name : names) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, name);
        t = t->next.get();
    }
    // Nothing may follow out; a leftover from an earlier program would show up here.
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(program->out->name, "out");
    EXPECT_EQ(program->alfa->name, "alfa");
}

// Both programs call their variable x. The first is read after the second has been loaded, so a
// binding shared through the parser's global state would show 2 in both.
TEST(Programs, EachProgramBindsItsOwnVariables) {
    const std::unique_ptr<ScriptProgram> first = loadScriptProgramText("{ float x; x = 1; }");
    const std::unique_ptr<ScriptProgram> second = loadScriptProgramText("{ float x; x = 2; }");
    EXPECT_EQ(first->variables->getFloat(), 1.0f);
    EXPECT_EQ(second->variables->getFloat(), 2.0f);
}

// The second push overflows the one-place stack during the load-time run. The message arrives
// bare, with no file, section or line feed added.
TEST(Programs, ErrorsAtLoadThrowTheShowsMessage) {
    const test::ScriptOutcome outcome =
        test::runAsTheShow([] { loadScriptProgramText("{ float s[1]; s = 1; s = 2; }"); });
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.output, "stack s is full");
}

// Where a tool says an error happened: the file's line and column for syntax
// errors, the section for errors while running, the bare message otherwise;
// always one line.
TEST(Programs, ErrorsArePlacedInTheirFile) {
    const ScriptError syntax("expecting: ';'\n", 3, 7);
    EXPECT_EQ(syntax.inFile("zo3.plg", "qz1", 10).located(), "zo3.plg:12:7: expecting: ';'\n");
    const ScriptError running("stack s is full");
    EXPECT_EQ(running.inFile("zo3.plg", "qz2", 10).located(),
              "zo3.plg: section qz2: stack s is full\n");
    // inFile returned a placed error and left this one as it was, so it still has no place.
    // located adds the missing line feed, while bytes, below, gives the message unchanged even
    // after placing.
    EXPECT_EQ(running.located(), "stack s is full\n");
    EXPECT_EQ(running.inFile("zo3.plg", "qz2", 10).bytes(), "stack s is full");
}

class Invocation : public test::ScriptGlTest {};

// One run at load and three invocations make 4, which also shows that t is not reset between them.
TEST_F(Invocation, CountsInvocations) {
    const std::unique_ptr<ScriptProgram> program =
        loadScriptProgramText("{ float t; t = t + 1; }");
    for (int i = 0; i < 3; ++i) runScriptProgram(*program, kWidth, kHeight, 1, 0);
    EXPECT_EQ(program->variables->getFloat(), 4.0f);
}

TEST_F(Invocation, HandsOverSizeAndAlfa) {
    const std::unique_ptr<ScriptProgram> program =
        loadScriptProgramText("{ vertex size; float a; size = [w, h]; a = alfa; }");
    // Grey and alfa are neighbouring floats in the call, so they get different values: a swap
    // would put 0.5 in a.
    runScriptProgram(*program, 640, 480, 0.5f, 2.25f);
    EXPECT_EQ(describeVariable(*findVariable(program->variables.get(), "size")), "(640, 480)");
    EXPECT_EQ(describeVariable(*findVariable(program->variables.get(), "a")), "2.25");
}

// loaded is 0 only in the load-time run, so that run alone assigns out. The invocation has to
// empty out before it runs the section, or the triangle from loading would be drawn, and again
// after drawing, which the null value at the end shows.
TEST_F(Invocation, OutIsEmptiedEveryTime) {
    // Assigned at load only: nothing is drawn, and out is empty afterwards.
    const std::unique_ptr<ScriptProgram> loadOnly = loadScriptProgramText(
        "{ float loaded; if (!loaded) out = [[0,0],[800,0],[0,600]]; loaded = 1; }");
    EXPECT_NE(loadOnly->out->value, nullptr);
    EXPECT_TRUE(test::captureFeedback([&] {
                    runScriptProgram(*loadOnly, kWidth, kHeight, 1, 0);
                }).empty());
    EXPECT_EQ(loadOnly->out->value, nullptr);

    // A program that never assigns out must cope with an empty picture from the start.
    const std::unique_ptr<ScriptProgram> never = loadScriptProgramText("{ }");
    EXPECT_TRUE(test::captureFeedback([&] {
                    runScriptProgram(*never, kWidth, kHeight, 1, 0);
                }).empty());
}

// Pins down the GL state that code drawing after a program finds.
TEST_F(Invocation, LeavesTheOverlayState) {
    const std::unique_ptr<ScriptProgram> program =
        loadScriptProgramText("{ out = [[0,0],[100,0],[0,100]]; }");
    // Set against what the run should leave, so that the checks below cannot pass merely because
    // nothing was touched.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    runScriptProgram(*program, kWidth, kHeight, 0.25f, 0);

    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    // Blending is switched off again, but its factors, read below, stay set.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint value = 0;
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_FLAT);
    glGetIntegerv(GL_BLEND_SRC, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_COLOR);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[1], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.25f);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    // In a 4x4 matrix stored as 16 values the diagonal is at 0, 5, 10 and 15, so this expects the
    // identity. The mapping from pixels is therefore all in the modelview matrix.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(projection[i], (i % 5 == 0) ? 1.0f : 0.0f);
    // Pixels to clip space: scale 2/w, 2/h, then move by -1, -1 (column-major).
    EXPECT_FLOAT_EQ(modelview[0], 2.0f / kWidth);
    EXPECT_FLOAT_EQ(modelview[5], 2.0f / kHeight);
    EXPECT_FLOAT_EQ(modelview[10], 1.0f);
    EXPECT_FLOAT_EQ(modelview[12], -1.0f);
    EXPECT_FLOAT_EQ(modelview[13], -1.0f);
}

TEST_F(Invocation, GreyBlendsOverWhatIsBelow) {
    const std::unique_ptr<ScriptProgram> program =
        loadScriptProgramText("{ out = [[0,0],[800,0],[0,600]]; }");
    // The background has to be there before the run, since the program blends over it and does not
    // clear.
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    runScriptProgram(*program, kWidth, kHeight, 0.5f, 0);
    // grey + below * (1 - grey) = 0.5 + 0.5 * 0.5.
    const std::uint32_t inside = context->pixel(10, 10);
    // 0.75 of 255 is 191.25. The outside pixel keeps the cleared 0.5, which is 127.5 and may round
    // either way, hence the tolerance of 1.
    EXPECT_NEAR(static_cast<int>(inside >> 24), 191, 1);
    const std::uint32_t outside = context->pixel(790, 590);
    EXPECT_NEAR(static_cast<int>(outside >> 24), 128, 1);
}

// Depth testing is the witness: a loaded program switches it off, so finding it still on shows
// that the call returned before touching GL.
TEST_F(Invocation, UnloadedProgramDoesNothing) {
    ScriptProgram unloaded;
    glEnable(GL_DEPTH_TEST);
    EXPECT_TRUE(test::captureFeedback([&] {
                    runScriptProgram(unloaded, kWidth, kHeight, 1, 0);
                }).empty());
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glDisable(GL_DEPTH_TEST);
}

// The script goes through the ways a picture is shared or replaced: out is added to itself in five
// turns, keep lives on from the load-time run, and ps is filled, cut back, read and emptied.
TEST_F(Invocation, LivePicturesDoNotGrowOverManyInvocations) {
    const std::unique_ptr<ScriptProgram> program = loadScriptProgramText(
        "{ float i, loaded; picture keep, q, ps[8];"
        "  if (!loaded) keep = [[1,1]]; loaded = 1;"
        "  i = 0; while (i < 5) { out = out + ([[0,0],[5,0],[0,5]] + [i * 10, 10]); i = i + 1; }"
        "  ps = keep; ps = out; ~ps = 1; q = ps; ~ps = 0;"
        "  out = out + keep @ 45; }");
    runScriptProgram(*program, kWidth, kHeight, 1, 0);
    // Counted after an invocation and not after loading, because the load-time run leaves out
    // filled while an invocation leaves it empty. One picture kept per run would then add 10000.
    const long afterFirst = Picture::liveCount();
    for (int i = 0; i < 10000; ++i) runScriptProgram(*program, kWidth, kHeight, 1, 0);
    EXPECT_EQ(Picture::liveCount(), afterFirst);
}

}  // namespace
}  // namespace zo3
