// zo3-tool play's command line and the failures before its window plays.
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zo3 {
namespace {

// The music in this folder can be opened, so cases that name it get past loading and fail at a
// later step.
const std::string kFixture = ZO3_FIXTURE_DIR;

// A machine where SDL has no video driver.
class NoVideo {
public:
    // Must be set before the tool runs. The destructor clears it even when a test returns early,
    // so later tests do not inherit it.
    NoVideo() { setenv("SDL_VIDEODRIVER", "nosuch", 1); }
    ~NoVideo() { unsetenv("SDL_VIDEODRIVER"); }
};

TEST(PlayTool, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string fromError =
        "zo3-tool play: --from needs ORDER or ORDER:ROW, whole numbers, ROW from 0 to 255\n";
    // Status 2 marks a command line refused as written, status 1 a well-formed one that fails once
    // the music is needed. Limits are tried one past their end: row 256 after 255, order 18 after
    // 17. Row 64 is within 0 to 255, so 3:64 is turned down only against the music itself.
    const Case cases[] = {
        {{"--from", "x"}, 2, fromError},
        {{"--from", "4:"}, 2, fromError},
        {{"--from", "4:256"}, 2, fromError},
        {{"--from", "-1"}, 2, fromError},
        {{"--from", "18"},
         2,
         "zo3-tool play: --from needs an order before 18, where the show ends\n"},
        {{"--size", "0", "10"},
         2,
         "zo3-tool play: --size needs two whole numbers from 1 to 16384\n"},
        {{"--size", "10"}, 2, "zo3-tool play: --size is missing its value\n"},
        {{"--threshold", "abc"}, 2, "zo3-tool play: --threshold needs a number\n"},
        {{"--dir"}, 2, "zo3-tool play: --dir is missing its value\n"},
        {{"--bogus"}, 2, "zo3-tool play: unknown argument '--bogus'\n"},
        {{"--dir", "/nonexistent"},
         1,
         "zo3-tool play: /nonexistent/zo3.it: cannot open the music\n"},
        {{"--dir", kFixture, "--from", "3:64"},
         1,
         "zo3-tool play: --from 3:64: the music never reaches order 3, row 64\n"},
    };
    for (const Case& c : cases) {
        // Cases such as --bogus hold a single argument, so the second is read only when there is
        // one.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        std::vector<std::string> args = {"play"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ToolRun run = test::runTool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

TEST(PlayTool, WithoutAWindowItEnds) {
    NoVideo noVideo;
    // Naming the fixture keeps a missing music file from ending the run before the window is
    // tried.
    const test::ToolRun run = test::runTool({"play", "--dir", kFixture});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Error: Failed to register the window class.\n"
              "zo3-tool play: cannot open the window (is there a display?)\n");
}

TEST(PlayTool, HelpNamesTheKeysAndTheTitle) {
    const test::ToolRun run = test::runTool({"play", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("usage: zo3-tool play [--dir DIR] [--from ORDER[:ROW]] [--size W H] "
                           "[--threshold T] [--watch]"),
              std::string::npos);
    // These are plain substring searches: R alone would match inside ORDER, so the word after it
    // is included.
    for (const char* word : {"Space", "Left", "Right", "Home", "R loads", "Escape",
                             "'ZO3 play ORDER:ROW state N F fps'"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace zo3
