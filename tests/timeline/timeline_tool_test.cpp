// zo3-tool timeline refusing lines it cannot read, as a real process.
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <string>

namespace zo3 {
namespace {

// The input goes to the tool on standard input; err is the whole of standard error, compared byte
// for byte.
struct LineCase {
    const char* name;
    std::string input;
    std::string err;
};

// gtest finds this by argument-dependent lookup and prints the case's name where a failure would
// otherwise show its raw members.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class TimelineToolLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TimelineToolLines, RefusedWithTheLineNamed) {
    const test::ScratchFile input("lines", test::bytesOf(GetParam().input));
    const test::ScratchFile out("stdout"), err("stderr");
    const std::string command = test::shellQuoted(std::string(ZO3_BIN_DIR) + "/zo3-tool") +
                                " timeline <" + test::shellQuoted(input.path()) + " >" +
                                test::shellQuoted(out.path()) + " 2>" +
                                test::shellQuoted(err.path());
    // std::system returns a wait status, not an exit code, so WIFEXITED has to hold before
    // WEXITSTATUS means anything.
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(test::fileText(err.path()), GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimelineToolLines,
    ::testing::Values(
        LineCase{"NotNumbers", "0 0 0\nzero one two\n",
                 "zo3-tool timeline: line 2: expected 'ORDER ROW T', got: zero one two\n"},
        LineCase{"RowTooLarge", "0 256 0\n",
                 "zo3-tool timeline: line 1: row 256 is outside 0..255\n"},
        LineCase{"OrderTooLarge", "0 0 0\n\n100000000 0 1\n",
                 "zo3-tool timeline: line 3: order 100000000 is outside 0..65535\n"},
        LineCase{"NegativeOrder", "-1 0 0\n",
                 "zo3-tool timeline: line 1: order -1 is outside 0..65535\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zo3
