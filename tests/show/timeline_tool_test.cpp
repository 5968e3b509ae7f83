// zo3-tool timeline, run as a program on lines of frames.
#include "show/capture.h"
#include "tests/support/tool_run.h"
#include "timeline/composition.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zo3 {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

const std::string kBin = ZO3_BIN_DIR;
const std::string kFixture = ZO3_FIXTURE_DIR;

// zo3-tool timeline with `args`, reading `lines` on its standard input.
ToolRun runTimelineTool(const std::vector<std::string>& args, const std::string& lines) {
    test::ScratchFile in("stdin"), out("stdout"), err("stderr");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it as the tool's input.
    std::ofstream(in.path(), std::ios::binary) << lines;
    std::string command = test::shellQuoted(kBin + "/zo3-tool") + " timeline";
    for (const std::string& a : args) command += " " + test::shellQuoted(a);
    command += " <" + test::shellQuoted(in.path()) + " >" + test::shellQuoted(out.path()) + " 2>" +
               test::shellQuoted(err.path());
    const int raw = std::system(command.c_str());
    ToolRun run;
    // std::system gives a wait status, not an exit code: on Linux an exit with 2 arrives as 512.
    // An end that was no normal exit becomes -1, which matches none of the statuses the tests
    // expect (0, 1 and 2).
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = test::fileText(out.path());
    run.err = test::fileText(err.path());
    return run;
}

// The newline that ends the last line adds no empty entry: "end\nend\n" gives two lines, so the
// count can be compared with the number of frames sent.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Nine significant digits tell any two different floats apart, so equal text means equal values.
std::string numbers(const float* values, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(values[i]));
        list += (i > 0 ? "," : "") + std::string(text);
    }
    return list;
}

// Ten frames a second over the fixture's 25 ms rows: with --every-row the tool
// gives, line by line, the values the capture's timeline has at those frames;
// the frames alone miss most rows and their light events.
TEST(TimelineTool, EveryRowGivesTheCapturesValues) {
    std::ifstream file(kFixture + "/zo3.it", std::ios::binary);
    const std::vector<unsigned char> module((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
    const MusicPositions music =
        decodeMusicPositions(module, "zo3.it", std::numeric_limits<double>::infinity(), {});

    std::string timeLines, positionLines;
    std::vector<std::string> expected;
    TimelineState state;
    RowStepper stepper(music);
    for (int n = 0; n < 30; ++n) {
        const float t = static_cast<float>(n) / 10;
        const int position = music.positionAt(t);
        // Six decimals lose nothing here: the float nearest to 0.7 prints as 0.700000, and that
        // text reads back as the same float.
        timeLines += std::to_string(t) + "\n";
        positionLines += std::to_string(position >> 8) + " " + std::to_string(position & 255) +
                         " " + std::to_string(t) + "\n";
        // Frames are 100 ms apart and rows 25 ms, so about four rows pass per frame. The stepper
        // has to bring the state through them before advanceTimeline takes the frame itself; the
        // other way round, the frame would act before the rows that precede it.
        ASSERT_TRUE(stepper.stepTo(state, t));
        advanceTimeline(state, position, t);
        float ramps[kRampCount];
        for (int i = 0; i < kRampCount; ++i) ramps[i] = state.ramps[i].value;
        // Only this part of a line is compared, by searching for it, so the tool may print other
        // fields around it.
        expected.push_back("ramps=" + numbers(ramps, kRampCount) +
                           " levels=" + numbers(state.lightLevels.data(), kRampCount));
    }
    // Long after order 18 has ended the show.
    timeLines += "100\n100\n";

    const ToolRun byTime = runTimelineTool({"--every-row", "--dir", kFixture}, timeLines);
    ASSERT_EQ(byTime.status, 0) << byTime.err;
    const std::vector<std::string> lines = linesOf(byTime.out);
    // The loop below indexes the tool's lines by frame, so a wrong count must stop the test here.
    // The 30 frames and the two sent at 100 s make 32 lines.
    ASSERT_EQ(lines.size(), expected.size() + 2);
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_NE(lines[n].find(expected[n]), std::string::npos) << "frame " << n << ": " << lines[n];
    }
    EXPECT_EQ(lines[expected.size()], "end");
    EXPECT_EQ(lines[expected.size() + 1], "end");

    // The same 30 frames given as order, row and time, without the two past the end, so the output
    // has to equal the start of the first run's.
    const ToolRun byPosition = runTimelineTool({"--every-row", "--dir", kFixture}, positionLines);
    EXPECT_EQ(byPosition.out, byTime.out.substr(0, byPosition.out.size()));
    // Without --every-row the tool needs no music folder. Its output has to differ, or the fixture
    // would not show that the rows between frames matter.
    const ToolRun framesAlone = runTimelineTool({}, positionLines);
    ASSERT_EQ(framesAlone.status, 0) << framesAlone.err;
    EXPECT_NE(framesAlone.out, byPosition.out);
}

// One refused run: the arguments, the text on standard input, the exit status and the start of the
// expected error text. The name becomes the test's suffix, so it must be unique and made of
// letters and digits.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string lines;
    int status;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TimelineToolFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TimelineToolFailureTest, RefusedWithAMessage) {
    const FailureCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // "{bad}" is a folder whose music is not a module, "{bad}/folder" one whose
    // music is a folder.
    const fs::path bad = fs::temp_directory_path() / ("zo3-timeline-bad-" + std::to_string(getpid()));
    // This also creates the parent folder, which the file written next needs. The process id in
    // its name keeps test processes running side by side from deleting each other's folder.
    fs::create_directories(bad / "folder" / "zo3.it");
    std::ofstream(bad / "zo3.it", std::ios::binary) << "not music";
    for (std::string& a : args) {
        if (a.rfind("{bad}", 0) == 0) a.replace(0, 5, bad.string());
    }
    const ToolRun run = runTimelineTool(args, c.lines);
    fs::remove_all(bad);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string expected = c.message;
    // In a message the placeholder follows the tool's prefix, so it is searched for anywhere,
    // while in an argument it counts only at the start.
    const std::size_t slot = expected.find("{bad}");
    if (slot != std::string::npos) expected.replace(slot, 5, bad.string());
    // Only the start is compared, because the case NotAModule stops at "(", before the reason in
    // brackets. An empty error text still fails.
    EXPECT_EQ(run.err.substr(0, expected.size()), expected);
}

// Expected after each message with status 2, where the arguments themselves are wrong; the cases
// with status 1 leave it out.
const std::string kUsageLine =
    "usage: zo3-tool timeline [--every-row [--dir DIR]] < LINES | --plot OUT.png [--dir DIR] "
    "[--size W H]\n";

INSTANTIATE_TEST_SUITE_P(
    Table, TimelineToolFailureTest,
    ::testing::Values(
        FailureCase{"UnknownArgument", {"--colour"}, "", 2,
                    "zo3-tool timeline: unknown argument '--colour'\n" + kUsageLine},
        FailureCase{"DirWithoutItsValue", {"--every-row", "--dir"}, "", 2,
                    "zo3-tool timeline: --dir is missing its value\n" + kUsageLine},
        FailureCase{"DirWithoutEveryRow", {"--dir", "/tmp"}, "", 2,
                    "zo3-tool timeline: --dir goes with --every-row or --plot\n" + kUsageLine},
        FailureCase{"PlotWithoutItsValue", {"--plot"}, "", 2,
                    "zo3-tool timeline: --plot is missing its value\n" + kUsageLine},
        FailureCase{"PlotWithEveryRow", {"--plot", "x.png", "--every-row"}, "", 2,
                    "zo3-tool timeline: --plot reads no lines: leave out --every-row\n" + kUsageLine},
        FailureCase{"SizeWithoutPlot", {"--size", "800", "600"}, "", 2,
                    "zo3-tool timeline: --size goes with --plot\n" + kUsageLine},
        FailureCase{"SizeWithoutItsValues", {"--plot", "x.png", "--size", "800"}, "", 2,
                    "zo3-tool timeline: --size is missing its value\n" + kUsageLine},
        FailureCase{"SizeTooSmall", {"--plot", "x.png", "--size", "319", "600"}, "", 2,
                    "zo3-tool timeline: --size needs two whole numbers, W from 320 and H from 240 "
                    "up to 16384\n" + kUsageLine},
        FailureCase{"PlotWithoutMusic", {"--plot", "x.png", "--dir", "/nonexistent"}, "", 1,
                    "zo3-tool timeline: /nonexistent/zo3.it: cannot open the music\n"},
        FailureCase{"PlotUnwritable", {"--plot", "/nonexistent/x.png", "--dir", ZO3_FIXTURE_DIR},
                    "", 1,
                    "zo3-tool timeline: /nonexistent/x.png: cannot be created: No such file or "
                    "directory\n"},
        FailureCase{"NoMusic", {"--every-row", "--dir", "/nonexistent"}, "", 1,
                    "zo3-tool timeline: /nonexistent/zo3.it: cannot open the music\n"},
        FailureCase{"MusicIsAFolder", {"--every-row", "--dir", "{bad}/folder"}, "", 1,
                    "zo3-tool timeline: {bad}/folder/zo3.it: cannot be read\n"},
        FailureCase{"PlotMusicIsAFolder", {"--plot", "x.png", "--dir", "{bad}/folder"}, "", 1,
                    "zo3-tool timeline: {bad}/folder/zo3.it: cannot be read\n"},
        FailureCase{"NotAModule", {"--every-row", "--dir", "{bad}"}, "", 1,
                    "zo3-tool timeline: {bad}/zo3.it: not a module libopenmpt can play ("},
        FailureCase{"MissingField", {}, "0 0 0\n0 0\n", 1,
                    "zo3-tool timeline: line 2: expected 'ORDER ROW T', got: 0 0\n"},
        FailureCase{"TimeAloneWithoutTheMusic", {}, "1.5", 1,
                    "zo3-tool timeline: line 1: expected 'ORDER ROW T', got: 1.5\n"},
        FailureCase{"NotANumber", {"--every-row"}, "\n0 x 1\n", 1,
                    "zo3-tool timeline: line 2: expected 'ORDER ROW T' or 'T', got: 0 x 1\n"},
        FailureCase{"RowOutside", {}, "0 256 1\n", 1,
                    "zo3-tool timeline: line 1: row 256 is outside 0..255\n"},
        FailureCase{"OrderOutside", {}, "8388607 255 1\n-8388608 0 1\n-8388609 0 1\n", 1,
                    "zo3-tool timeline: line 3: order -8388609 is outside -8388608..8388607\n"},
        FailureCase{"TimeGoesBack", {"--every-row"}, "1\n0.5\n", 1,
                    "zo3-tool timeline: line 2: T 0.5 is earlier than the line before; "
                    "--every-row needs the frames in time order\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
