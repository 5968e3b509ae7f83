#include "shell/settings.h"

#include <gtest/gtest.h>

namespace zo3 {
namespace {

struct CommandLineCase {
    const char* name;
    std::string arguments;
    Settings expected;
};

// Test names carry the case name; this keeps CTest's listing readable.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ParsesFields) {
    const CommandLineCase& c = GetParam();
    const Settings s = parseCommandLine(c.arguments);
    EXPECT_EQ(s.width, c.expected.width);
    EXPECT_EQ(s.height, c.expected.height);
    EXPECT_EQ(s.colourBits, c.expected.colourBits);
    EXPECT_EQ(s.fullscreen, c.expected.fullscreen);
    EXPECT_EQ(s.meshThreshold, c.expected.meshThreshold);
}

std::string longCommandLine() {
    // 800 and 600, then enough blanks and zeros to pass 255 characters.
    std::string s = "800 600 16 0 7";
    s += std::string(300, ' ');
    s += std::string(100, '9');
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Empty", "", {1024, 768, 32, 1, 1024}},
        CommandLineCase{"OneToken", "800", {1024, 768, 32, 1, 1024}},
        CommandLineCase{"TwoTokens", "800 600", {800, 600, 32, 1, 1024}},
        CommandLineCase{"FourTokens", "640 480 16 0", {640, 480, 16, 0, 1024}},
        CommandLineCase{"FiveTokens", "640 480 16 0 3", {640, 480, 16, 0, 3}},
        CommandLineCase{"SixTokens", "640 480 16 0 3 99", {640, 480, 16, 0, 3}},
        CommandLineCase{"RepeatedBlanks", "800    600   24", {800, 600, 24, 1, 1024}},
        CommandLineCase{"TrailingBlanks", "800 600   ", {800, 600, 32, 1, 1024}},
        // A single token followed by blanks is still one token: nothing is read.
        CommandLineCase{"OneTokenTrailingBlank", "800 ", {1024, 768, 32, 1, 1024}},
        // Only the blank separates: "800\t600" is one token, read by atoi as 800.
        CommandLineCase{"TabInsideToken", "800\t600 480", {800, 480, 32, 1, 1024}},
        CommandLineCase{"NonNumbers", "wide tall x y z", {0, 0, 0, 0, 0}},
        CommandLineCase{"LeadingDigitsAndSign", "+800px -600 32bit 1.5 2e3",
                        {800, -600, 32, 1, 2}},
        // A leading blank makes the first token empty (it starts at the buffer's start).
        CommandLineCase{"LeadingBlank", " 800 600", {0, 800, 600, 1, 1024}},
        CommandLineCase{"LongerThan255", longCommandLine(), {800, 600, 16, 0, 7}}),
    [](const ::testing::TestParamInfo<CommandLineCase>& testInfo) { return testInfo.param.name; });

TEST(JoinArguments, JoinsWithSingleBlanks) {
    const char* argv[] = {"zo3", "640", "480", "16", "0"};
    EXPECT_EQ(joinArguments(5, argv), "640 480 16 0");
    EXPECT_EQ(joinArguments(1, argv), "");
}

TEST(JoinArguments, ThreeEmptyArgumentsJoinToBlanksThatParseAsTheDefaults) {
    const char* argv[] = {"zo3", "", "", ""};
    // Three empty arguments join to two blanks: one empty token, then nothing.
    EXPECT_EQ(joinArguments(4, argv), "  ");
    const Settings s = parseCommandLine(joinArguments(4, argv));
    EXPECT_EQ(s.width, 1024);
}

}  // namespace
}  // namespace zo3
