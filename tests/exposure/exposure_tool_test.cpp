// zo3-tool exposure on the fixture content: its report, --try, and the
// command lines it refuses.
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zo3 {
namespace {

using test::runTool;

// Both runs use the same content, size and frame rate, so the --try factor is the one difference
// between their outputs. The comparison of greys at the end rests on that.
TEST(ExposureTool, ReportsEveryStateAndDrawsASceneSetAtAnotherExposure) {
    const std::string dir = ZO3_FIXTURE_DIR;
    const auto run = runTool({"exposure", "--dir", dir, "--size", "64", "48", "--fps", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    // rfind from position 0 can match at the very start and nowhere else, so this fixes the header
    // and that state 0 follows it directly. The loop below therefore begins at state 1.
    EXPECT_EQ(run.out.rfind("exposure at 64 x 48, 1 frames a second:\nstate 0 ", 0), 0u) << run.out;
    for (const char* state : {"\nstate 1 ", "\nstate 2 ", "\nstate 3 ", "\nstate 4 ", "\nwhole show: "}) {
        EXPECT_NE(run.out.find(state), std::string::npos) << state << " in\n" << run.out;
    }
    // A thousandth of the light: the first scene's grey drops.
    const auto dim = runTool({"exposure", "--dir", dir, "--size", "64", "48", "--fps", "1",
                              "--try", "mriz=0.001"});
    ASSERT_EQ(dim.status, 0) << dim.err;
    // Reads the number after the first "mean grey ", a label of 10 characters. stod stops where
    // the number ends, so the text after it does not matter.
    auto firstGrey = [](const std::string& out) {
        const std::size_t at = out.find("mean grey ");
        return at == std::string::npos ? -1.0 : std::stod(out.substr(at + 10));
    };
    EXPECT_LT(firstGrey(dim.out), firstGrey(run.out)) << run.out << dim.out;
}

TEST(ExposureTool, RefusesWhatItCannotUse) {
    // Status 2 goes with arguments that are wrong in themselves, 1 with well-formed ones that fail
    // against the content. The message is a fragment, looked for anywhere in the error text.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--size", "8", "8"}, 2, "--size needs two whole numbers from 16 to 4096"},
        {{"--fps", "0"}, 2, "--fps must be from 0.1 to 240"},
        {{"--fps", "x"}, 2, "--fps needs a number"},
        {{"--try", "mriz"}, 2, "--try needs NAME=FACTOR, a scene set and a factor above 0"},
        {{"--try", "mriz=-1"}, 2, "--try needs NAME=FACTOR"},
        {{"--bogus"}, 2, "unknown argument '--bogus'"},
        {{"--dir", ZO3_FIXTURE_DIR, "--size", "32", "32", "--try", "nosuch=2"}, 1,
         "no scene set \"nosuch\" in the show"},
        {{"--dir", "/nonexistent-zo3"}, 1, "/nonexistent-zo3/zo3.it"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"exposure"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runTool(args);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
        EXPECT_EQ(run.err.rfind("zo3-tool exposure: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace zo3
