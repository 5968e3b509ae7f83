// Programs at the edges of what a frame can afford: pictures far deeper than
// the call stack, long operator chains, huge stack declarations.
#include "gl_capture.h"
#include "script_test_support.h"

#include "script/program.h"

#include <gtest/gtest.h>

#include <string>

namespace zo3 {
namespace {

using test::captureFeedback;
using test::Primitive;

// out becomes a line moved back to (10, 10)-(20, 20) by `depth` nested
// translations, grown through a stack so that each step costs the same.
std::string deepLineProgram(int depth) {
    const std::string n = std::to_string(depth);
    return "{ picture s[1]; float i; i = 0; s = [[" + n + " + 10, 10], [" + n +
           " + 20, 20]]; while (i < " + n + ") { s = s - [1, 0]; i = i + 1; } out = s; }";
}

class DeepPictures : public test::ScriptGlTest {};

TEST_F(DeepPictures, CopyDrawDescribeAndReleaseAtAnyDepth) {
    constexpr int kDepth = 300000;
    const long liveBefore = Picture::liveCount();
    {
        const std::unique_ptr<ScriptProgram> deep = loadScriptProgramText(deepLineProgram(kDepth));
        const std::unique_ptr<ScriptProgram> flat = loadScriptProgramText(deepLineProgram(0));
        EXPECT_EQ(Picture::liveCount(), liveBefore + kDepth + 2);

        // The invocation copies out (the program assigns it again) and draws it.
        auto drawn = [](ScriptProgram& program) {
            return captureFeedback([&] { runScriptProgram(program, kWidth, kHeight, 1, 0); });
        };
        const std::vector<Primitive> deepLines = drawn(*deep);
        const std::vector<Primitive> flatLines = drawn(*flat);
        ASSERT_EQ(deepLines.size(), 1u);
        ASSERT_EQ(flatLines.size(), 1u);
        ASSERT_EQ(deepLines[0].vertices.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(deepLines[0].vertices[k].x, flatLines[0].vertices[k].x);
            EXPECT_EQ(deepLines[0].vertices[k].y, flatLines[0].vertices[k].y);
        }

        const PicturePtr copy = clonePicture(deep->out->value.get());
        std::string expected;
        for (int i = 0; i < kDepth; ++i) expected += "Translate(-1, -0, ";
        expected += "Line((300010, 10), (300020, 20))" + std::string(kDepth, ')');
        EXPECT_EQ(describePicture(copy.get()), expected);
        EXPECT_EQ(describeVariable(*deep->out), expected);
    }
    EXPECT_EQ(Picture::liveCount(), liveBefore);
}

// A left-leaning chain: ((a + a) + a) + ...
std::string chain(const std::string& operand, const char* op, int terms) {
    std::string text = operand;
    for (int i = 1; i < terms; ++i) text += std::string(" ") + op + " " + operand;
    return text;
}

struct ChainCase {
    const char* name;
    std::string program;
    std::string output;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class LongChains : public ::testing::TestWithParam<ChainCase> {};

// Each node's type is worked out once: 60 levels would never finish if every
// level asked its operands again.
TEST_P(LongChains, FailWithTheirMessage) {
    const ChainCase& c = GetParam();
    const test::ScriptOutcome outcome =
        test::runAsTheShow([&] { loadScriptProgramText(c.program); });
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongChains,
    ::testing::Values(
        ChainCase{"PictureChainIntoFloat", "{ float x; x = " + chain("out", "+", 60) + "; }",
                  "variable = float -> float\n"},
        ChainCase{"InvalidOperand", "{ " + chain("[1, [2, 3]]", "+", 60) + "; }",
                  "expression with strange type\n"},
        ChainCase{"InvalidOperandUnderFloats",
                  "{ float x; x = " + chain("[[0, 0], [1, 1]]", "*", 60) + "; }",
                  "variable = float -> float\n"}),
    [](const ::testing::TestParamInfo<ChainCase>& testInfo) { return testInfo.param.name; });

TEST(LongChains, ValidChainRunsEveryInvocation) {
    const std::unique_ptr<ScriptProgram> program = loadScriptProgramText(
        "{ picture p; float n; p = [[0, 0], [1, 1]]; n = n + 1; out = " + chain("p", "+", 60) +
        "; }");
    EXPECT_EQ(describePicture(program->out->value.get()).size(), 59 * 11 + 60 * 20u);
}

TEST(HugeStacks, DeclarationsTakeNoMemoryUntilUsed) {
    // 64 stacks of nearly the largest size, 4 GB if each were filled at once.
    std::string declarations;
    for (int i = 0; i < 64; ++i) {
        declarations += (i ? ", a" : "float a") + std::to_string(i) + "[16000000]";
    }
    const std::unique_ptr<ScriptProgram> program = loadScriptProgramText(
        "{ " + declarations +
        "; vertex v[16000000]; picture p[16000000]; float x, y; a7 = 2.5; a7 = 3; ~a7 = 4;"
        " x = a7; y = a7; ~v = 2; p = [[0, 0], [1, 1]]; }");
    Table* list = program->variables.get();
    EXPECT_EQ(describeVariable(*findVariable(list, "x")), "0");
    EXPECT_EQ(describeVariable(*findVariable(list, "y")), "0");
    EXPECT_EQ(describeVariable(*findVariable(list, "a7")), "[2.5, 3]");
    EXPECT_EQ(describeVariable(*findVariable(list, "v")), "[(0, 0), (0, 0)]");
    EXPECT_EQ(describeVariable(*findVariable(list, "p")), "[Line((0, 0), (1, 1))]");
}

}  // namespace
}  // namespace zo3
