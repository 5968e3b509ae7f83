// zo3-tool's one failure reporter: its exit codes and the lines it prints,
// whatever the command.
#include "formats/archive_writer.h"
#include "tests/resources/test_files.h"
#include "resources/data_error.h"
#include "tests/support/tool_run.h"
#include "tools/command.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zo3 {
namespace {

using test::ToolRun;

TEST(ToolFailures, HelpListsTheCommandsAndTheExitCodes) {
    const ToolRun run = test::runTool({"--help"});
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the usage line.
    EXPECT_EQ(run.out.rfind("usage: zo3-tool COMMAND [ARGS...]\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("Exit codes: 0 done,\n1 an input (file, script, data) refused, 2 a "
                           "command line not understood.\n"),
              std::string::npos)
        << run.out;
}

// One command line with the exit status and message it must give. Status 2 stands for a command
// line that is not understood, status 1 for an input or output that is refused.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
};

// Keeps gtest's failure output to the case's name.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ToolFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ToolFailureTest, ExitsWithItsCodeAndNamesTheCommand) {
    const FailureCase& c = GetParam();
    const ToolRun run = test::runTool(c.args);
    EXPECT_EQ(run.status, c.status);
    // Nothing may reach standard output on a failure, not even the usage text, which goes there
    // only when --help asks for it. A script reading the output thus never takes an error for
    // data.
    EXPECT_EQ(run.out, "");
    // Compares only the beginning, so more lines may follow, such as the rest of the usage text
    // after its first line.
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
}

// The size limit is 8192 * 4096 = 33554432 pixels, and 16384 * 16384 = 268435456 is eight times
// that. The sheet case is different: one frame of 4096 * 4096 = 16777216 pixels would fit, but its
// 36 frames add up to 603979776, so the sum is what counts. Sizes are refused with 2 because the
// command line alone shows the mistake; files and folders that cannot be used are refused with 1.
// Names such as a.dat and s.gltf are not created here, so these refusals have to come before the
// inputs are opened.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolFailureTest,
    ::testing::Values(
        FailureCase{"NoCommand", {}, 2, "usage: zo3-tool COMMAND [ARGS...]\n"},
        FailureCase{"UnknownCommand", {"paint"}, 2,
                    "zo3-tool: unknown command 'paint' (try 'zo3-tool --help')\n"},
        FailureCase{"UsageError", {"fixture"}, 2,
                    "zo3-tool fixture: usage: zo3-tool fixture OUTDIR\n"},
        FailureCase{"RefusedInput", {"archive", "list", "/nonexistent/zo3.dat"}, 1,
                    "zo3-tool archive: /nonexistent/zo3.dat: cannot be opened\n"},
        FailureCase{"MusicWithoutEnd", {"music", "/dev/zero"}, 1,
                    "zo3-tool music: /dev/zero: not a regular file (a device or a pipe has no end "
                    "to read to); give a regular file of at most 1073741824 bytes\n"},
        // A picture beyond what about 1 GB draws, refused before anything is read.
        FailureCase{"RenderTooLarge",
                    {"render", "a.dat", "s", "1", "--camera-time", "0", "--scene-time", "0",
                     "--png", "o.png", "--size", "16384", "16384"},
                    2, "zo3-tool render: --size 16384 16384 is 268435456 pixels; at most 33554432 pixels (8192 x 4096), which take about 1 GB to draw\n"},
        FailureCase{"CaptureTooLarge",
                    {"capture", "--size", "16384", "16384", "--frames", "/nonexistent/f"}, 2,
                    "zo3-tool capture: --size 16384 16384 is 268435456 pixels; at most 33554432 pixels (8192 x 4096), which take about 1 GB to draw\n"},
        FailureCase{"PlgTooLarge", {"plg", "a.plg", "qz0", "--size", "16384", "16384"}, 2,
                    "zo3-tool plg: --size 16384 16384 is 268435456 pixels; at most 33554432 pixels (8192 x 4096), which take about 1 GB to draw\n"},
        FailureCase{"TimelinePlotTooLarge",
                    {"timeline", "--plot", "o.png", "--size", "16384", "16384"}, 2,
                    "zo3-tool timeline: --size 16384 16384 is 268435456 pixels; at most 33554432 pixels (8192 x 4096), which take about 1 GB to draw\n"},
        FailureCase{"SheetTooLarge", {"sheet", "o.png", "--size", "4096", "4096"}, 2,
                    "zo3-tool sheet: --size 4096 4096 makes 36 frames of 16777216 pixels, "
                    "603979776 in all; at most 33554432 pixels (8192 x 4096), which take about 1 "
                    "GB to draw\n"},
        // Refused before the scene is read, let alone baked.
        FailureCase{"BakeIntoAMissingFolder", {"bake", "s.gltf", "tri", "/nonexistent/o.dat"}, 1,
                    "zo3-tool bake: /nonexistent/o.dat: its folder /nonexistent cannot be written "
                    "(No such file or directory); nothing was baked\n"},
        FailureCase{"BakeIntoADevice", {"bake", "s.gltf", "tri", "/dev/null"}, 1,
                    "zo3-tool bake: /dev/null: not a regular file; nothing was baked\n"},
        FailureCase{"FolderNotMade", {"fixture", "/nonexistent/a/b"}, 1,
                    "zo3-tool fixture: /nonexistent/a/b: cannot create the folder (No such file "
                    "or directory)\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) { return testInfo.param.name; });

TEST(ToolFailures, StandardOutputThatCannotBeWrittenIsRefused) {
    // A real archive with one entry, so that listing it succeeds and has something to print; the
    // output is then the only thing left to fail.
    test::ScratchFile archive("listed.dat", buildArchive({{"a.png", {1, 2, 3}}}));
    test::ScratchFile err("err.txt");
    // Every write to /dev/full fails for lack of space. Buffered output may notice this only when
    // it is flushed, so a tool that did not check at the end would lose the listing and still exit
    // with 0.
    const std::string command = test::shellQuoted(std::string(ZO3_BIN_DIR) + "/zo3-tool") +
                                " archive list " + test::shellQuoted(archive.path()) +
                                " >/dev/full 2>" + test::shellQuoted(err.path());
    const int raw = std::system(command.c_str());
    // A tool ended by a signal, as by an abort, would have no exit code to compare.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(test::fileText(err.path()), "zo3-tool archive: standard output: cannot be written\n");
}

// Whatever a command throws is reported by the one reporter in one line,
// never an abort: the known kinds with their exit codes, and any other
// std::exception with 1.
TEST(ToolFailures, EveryExceptionIsOneLineWithItsExitCode) {
    struct Case {
        tool::CommandFunction run;
        int status;
        std::string err;
    };
    // UsageError is the one kind here that gives 2. DataError and the two standard exceptions give
    // 1, and none of the messages is changed apart from the prefix with the command's name.
    const Case cases[] = {
        {[](const tool::CommandArgs&) -> int { throw tool::UsageError("usage: zo3-tool probe X"); },
         2, "zo3-tool probe: usage: zo3-tool probe X\n"},
        {[](const tool::CommandArgs&) -> int { throw DataError("a.dat: cannot be opened"); }, 1,
         "zo3-tool probe: a.dat: cannot be opened\n"},
        {[](const tool::CommandArgs&) -> int { throw std::out_of_range("vector: index 3 of 2"); },
         1, "zo3-tool probe: vector: index 3 of 2\n"},
        {[](const tool::CommandArgs&) -> int {
             // The system_error joins its own text and the system's, which is where "thread:
             // Resource temporarily unavailable" comes from.
             throw std::system_error(EAGAIN, std::generic_category(), "thread");
         },
         1, "zo3-tool probe: thread: Resource temporarily unavailable\n"},
    };
    for (const Case& c : cases) {
        // The name "probe" becomes the prefix of each expected line; the command exists only here
        // and is not looked up in the tool's list.
        const tool::Command probe{"probe", "X", "a command for the test", c.run};
        ::testing::internal::CaptureStderr();
        // Runs in this process and not through runTool, because the throwing functions exist only
        // in this test; an exception that got past runCommand would fail the test itself.
        const int status = tool::runCommand(probe, {});
        // Reading the captured text also ends the capture, which has to happen in each round,
        // since gtest allows only one capture of standard error at a time.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, c.status) << c.err;
    }
}

}  // namespace
}  // namespace zo3
