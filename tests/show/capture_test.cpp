#include "formats/file_writer.h"
#include "gl/offscreen.h"
#include "mesh/scene_set.h"
#include "show/capture.h"
#include "show/seek.h"
#include "show/show.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zo3 {
namespace {

namespace fs = std::filesystem;

const std::string kBin = ZO3_BIN_DIR;
const std::string kFixture = ZO3_FIXTURE_DIR;

std::vector<unsigned char> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

std::string textOf(const fs::path& path) {
    const std::vector<unsigned char> bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

fs::path scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("zo3-capture-" + name + "-" +
                                                std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// zo3-tool capture with blank-separated arguments, single quotes grouping a
// path; what it printed on either stream goes to `log`.
int runTool(const std::string& arguments, const fs::path& log) {
    std::vector<std::string> args = {"capture", "--dir", kFixture};
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : arguments) {
        if (c == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) args.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) args.push_back(word);
    const test::ToolRun run = test::runTool(args);
    std::ofstream(log, std::ios::binary) << run.out << run.err;
    return run.status;
}

// The fixture show at 10 frames per second through the show's own frame
// function: states in order, the end at order 18, lit scenes.
TEST(Capture, FixtureShowRunsThroughItsStatesAndEndsAtOrderEighteen) {
    auto context = OffscreenContext::create(64, 48);
    ASSERT_NE(context, nullptr);
    resetSceneRun();
    loadShowContent(kFixture, 64, 48, 1024.0f);
    const MusicPositions music =
        decodeMusicPositions(fileBytes(kFixture + "/zo3.it"), "zo3.it",
                             std::numeric_limits<double>::infinity(), {});
    ASSERT_TRUE(music.reachedEndOrder);

    CaptureClock clock(music, 10.0);
    std::vector<int> states;
    std::set<int> litStates;
    int lastPosition = 0;
    for (std::int64_t n = 0; n < 100000; ++n) {
        clock.setFrame(n);
        lastPosition = clock.musicPosition();
        if (runFrame(clock) == 0) break;
        const int state = showRun().timeline.sceneState;
        if (states.empty() || states.back() != state) states.push_back(state);
        const std::vector<std::uint8_t> pixels = context->readPixelsBottomUp();
        long sum = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
        if (sum > 64 * 48 * 3 * 8) litStates.insert(state);  // a mean level above 8 of 255
    }
    EXPECT_EQ(lastPosition >> 8, 18);
    EXPECT_EQ(states, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(litStates, (std::set<int>{0, 1, 2, 3, 4}));
}

const MusicPositions& fixtureMusic() {
    static const MusicPositions music = decodeMusicPositions(
        fileBytes(kFixture + "/zo3.it"), "zo3.it", std::numeric_limits<double>::infinity(), {});
    return music;
}

// What the timeline hands to the drawing at one frame.
struct FrameValues {
    int sceneState = 0;
    std::array<float, kRampCount> ramps{};
    std::array<float, kRampCount> levels{};
    std::array<float, kPictureCount> pictures{};  // brightness, 0 when not drawn
};

FrameValues valuesOf(const TimelineState& state, const TimelineFrame& frame) {
    FrameValues values;
    values.sceneState = state.sceneState;
    for (int i = 0; i < kRampCount; ++i) values.ramps[i] = state.ramps[i].value;
    values.levels = state.lightLevels;
    const FramePlan plan = planFrame(state, frame, [] { return 0; });
    for (int i = 0; i < plan.pictureCount; ++i) {
        values.pictures[plan.pictures[i].picture] = plan.pictures[i].brightness;
    }
    return values;
}

// The timeline of a capture at `fps`, as the capture drives it, with its
// values at every tenth of a second until the show ends.
std::vector<FrameValues> capturedTimeline(const MusicPositions& music, int fps) {
    TimelineState state;
    RowStepper stepper(music);
    std::vector<FrameValues> tenths;
    for (std::int64_t n = 0;; ++n) {
        const double t = static_cast<double>(n) / fps;
        if (!stepper.stepTo(state, t)) break;
        const TimelineFrame frame = advanceTimeline(state, music.positionAt(t), static_cast<float>(t));
        if (frame.ended) break;
        if (n % (fps / 10) == 0) tenths.push_back(valuesOf(state, frame));
    }
    return tenths;
}

// The live show at its fastest, one frame per sample of the music, sees every
// row as it starts.
std::vector<FrameValues> uncappedTimeline(const MusicPositions& music) {
    TimelineState state;
    std::vector<FrameValues> tenths;
    for (std::int64_t m = 0;; ++m) {
        const double t = static_cast<double>(m) / kMusicSampleRate;
        const TimelineFrame frame = advanceTimeline(state, music.positionAt(t), static_cast<float>(t));
        if (frame.ended) break;
        if (m % (kMusicSampleRate / 10) == 0) tenths.push_back(valuesOf(state, frame));
    }
    return tenths;
}

void expectNear(const std::vector<FrameValues>& actual, const std::vector<FrameValues>& expected,
                float tolerance, const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size()) << label << ": the show ends at another frame";
    for (std::size_t k = 0; k < actual.size(); ++k) {
        const FrameValues& a = actual[k];
        const FrameValues& e = expected[k];
        const std::string at = label + " at " + std::to_string(k / 10.0) + " s";
        ASSERT_EQ(a.sceneState, e.sceneState) << at;
        for (int i = 0; i < kRampCount; ++i) {
            ASSERT_NEAR(a.ramps[i], e.ramps[i], tolerance) << at << ", ramp " << i;
            ASSERT_NEAR(a.levels[i], e.levels[i], tolerance) << at << ", light level " << i;
        }
        for (int i = 0; i < kPictureCount; ++i) {
            ASSERT_NEAR(a.pictures[i], e.pictures[i], tolerance) << at << ", picture " << i;
        }
    }
}

// The fixture's rows last 25 ms: 10 and 30 fps frames miss most of them, 240
// fps frames see each one. All three show what the uncapped show shows.
TEST(RowStepper, CapturesAtAnyRateShowTheTimelineOfTheUncappedShow) {
    const MusicPositions& music = fixtureMusic();
    ASSERT_TRUE(music.reachedEndOrder);
    const std::vector<FrameValues> uncapped = uncappedTimeline(music);

    // The lamps of the first scene rise and fall within order 0 (its first
    // 64 rows), which a capture that misses rows does not show.
    float highest = 0;
    bool fellBack = false;
    for (std::size_t k = 0; k < 16; ++k) {
        highest = std::max(highest, uncapped[k].levels[0]);
        fellBack = fellBack || (highest > 0.3f && uncapped[k].levels[0] == 0.25f);
    }
    EXPECT_GT(highest, 0.3f);
    EXPECT_TRUE(fellBack);

    // Rows shorter than the frames are seen where they start, to within the
    // rounding of the show time; 240 fps frames see a row up to a frame late,
    // and a falling light starts from a value up to a frame old.
    expectNear(capturedTimeline(music, 10), uncapped, 1e-4f, "10 fps");
    expectNear(capturedTimeline(music, 30), uncapped, 1e-4f, "30 fps");
    expectNear(capturedTimeline(music, 240), uncapped, 2.0f / 240 + 1e-4f, "240 fps");
}

// Bit for bit, every value the timeline keeps.
::testing::AssertionResult sameTimeline(const TimelineState& a, const TimelineState& b) {
    const bool same = a.sceneState == b.sceneState && a.visitedCells == b.visitedCells &&
                      a.stateEntered == b.stateEntered &&
                      std::memcmp(&a.ramps, &b.ramps, sizeof a.ramps) == 0 &&
                      std::memcmp(&a.lightLevels, &b.lightLevels, sizeof a.lightLevels) == 0 &&
                      std::memcmp(&a.logoStartTime, &b.logoStartTime, sizeof(float)) == 0 &&
                      std::memcmp(&a.finaleStarted, &b.finaleStarted, sizeof(float)) == 0;
    return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
}

// Frames faster than the rows see every row themselves: the stepping leaves
// such a capture exactly as it is without it.
TEST(RowStepper, FramesFasterThanTheRowsAreUnchanged) {
    const MusicPositions& music = fixtureMusic();
    constexpr double kFps = 60;

    // The timeline of the whole show.
    TimelineState plain, stepped;
    RowStepper stepper(music);
    std::int64_t n = 0;
    for (;; ++n) {
        const double t = static_cast<double>(n) / kFps;
        ASSERT_TRUE(stepper.stepTo(stepped, t)) << "frame " << n;
        const TimelineFrame a = advanceTimeline(plain, music.positionAt(t), static_cast<float>(t));
        const TimelineFrame b = advanceTimeline(stepped, music.positionAt(t), static_cast<float>(t));
        ASSERT_EQ(a.ended, b.ended) << "frame " << n;
        if (a.ended) break;
        ASSERT_TRUE(sameTimeline(plain, stepped)) << "frame " << n;
    }
    EXPECT_GT(n, 1500);
    EXPECT_EQ(stepper.rowsWithoutFrame(), 0);

    // The frames drawn, through the first scene with its row events and into
    // the second.
    auto context = OffscreenContext::create(32, 24);
    ASSERT_NE(context, nullptr);
    std::vector<std::vector<std::uint8_t>> frames[2];
    for (int withStepper = 0; withStepper < 2; ++withStepper) {
        resetSceneRun();
        loadShowContent(kFixture, 32, 24, 1024.0f);
        std::srand(1);  // the same camera jitter in both runs
        CaptureClock clock(music, kFps);
        RowStepper frameStepper(music);
        for (std::int64_t f = 0; f < 7 * kFps; ++f) {
            clock.setFrame(f);
            if (withStepper) {
                ASSERT_TRUE(frameStepper.stepTo(showRun().timeline, clock.seconds()));
            }
            ASSERT_EQ(runFrame(clock), 1);
            frames[withStepper].push_back(context->readPixelsBottomUp());
        }
    }
    for (std::size_t f = 0; f < frames[0].size(); ++f) {
        ASSERT_EQ(frames[0][f], frames[1][f]) << "frame " << f;
    }
}

TEST(Capture, SameArgumentsGiveTheSameFiles) {
    const fs::path dir = scratch("same");
    const std::string common = "--size 48 36 --fps 4 --to 12 --from 1";
    // The frames do not depend on how many threads encode them.
    for (const char* run : {"a", "b"}) {
        const fs::path out = dir / run;
        // Run b asks for the logo's fade value lines and more encoding
        // threads; neither changes a file.
        const std::string fade = std::string(run) == "b" ? " --fade-lines" : "";
        const std::string threads = run[0] == 'a' ? " --threads 0" : " --threads 3";
        ASSERT_EQ(runTool(common + fade + threads + " --frames '" + out.string() + "' --wav '" +
                              out.string() + ".wav'",
                          dir / (std::string(run) + ".log")),
                  0)
            << textOf(dir / (std::string(run) + ".log"));
    }
    // Four frames a second see one row in ten of the fixture's 25 ms rows:
    // 471 rows start before the last frame at 11.75 s, 48 of them under a frame.
    std::vector<unsigned char> log = fileBytes(dir / "a.log");
    log.push_back(0);
    EXPECT_NE(std::string(reinterpret_cast<char*>(log.data()))
                  .find("\n423 rows stepped without a frame of their own\n"),
              std::string::npos)
        << log.data();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "a")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Frames 4 .. 47: --from skips the first second, --to ends before 12 s.
    ASSERT_EQ(names.size(), 44u);
    EXPECT_EQ(names.front(), "frame000004.png");
    EXPECT_EQ(names.back(), "frame000047.png");
    for (const std::string& name : names) {
        EXPECT_EQ(fileBytes(dir / "a" / name), fileBytes(dir / "b" / name)) << name;
    }
    // The logo fades in within these 12 seconds; its value lines come only
    // when asked for.
    const std::regex fadeLine("(^|\n)[0-9]+\\.[0-9]{6}\n");
    const std::vector<unsigned char> quiet = fileBytes(dir / "a.log");
    const std::vector<unsigned char> asked = fileBytes(dir / "b.log");
    EXPECT_FALSE(std::regex_search(std::string(quiet.begin(), quiet.end()), fadeLine));
    EXPECT_TRUE(std::regex_search(std::string(asked.begin(), asked.end()), fadeLine));
    const std::vector<unsigned char> wav = fileBytes(dir / "a.wav");
    EXPECT_EQ(wav, fileBytes(dir / "b.wav"));
    // 11 seconds of 16-bit stereo at 44100 Hz, give or take a decoding block.
    EXPECT_NEAR(static_cast<double>(wav.size() - 44) / (44100 * 4), 11.0, 0.2);
    fs::remove_all(dir);
}

// A capture from any moment is the whole capture's tail, byte for byte: the
// timeline, the row events and the camera jitter before it are brought along
// without drawing the frames that are not written.
TEST(Capture, FromAnyMomentGivesTheWholeCapturesFrames) {
    const MusicPositions& music = fixtureMusic();
    auto rowStart = [&](int order, int row) {
        const long index = findRow(music, order, row);
        EXPECT_GE(index, 0) << order << ":" << row;
        return rowSeconds(music, static_cast<std::size_t>(index));
    };
    const double halfRow = (rowStart(2, 11) - rowStart(2, 10)) / 2;
    struct Moment {
        const char* what;
        double seconds;
    };
    const Moment moments[] = {
        {"in the middle of a row, between the lamps' rises", rowStart(2, 10) + halfRow},
        {"where the second state begins", rowStart(4, 0)},
        {"in the jittering fourth state", rowStart(11, 20) + halfRow},
    };
    constexpr double kFps = 20;
    constexpr int kTo = 20;
    const fs::path dir = scratch("from");
    const std::string common = " --size 32 24 --fps 20 --to 20 --threads 0 --frames ";
    ASSERT_EQ(runTool(common + "'" + (dir / "whole").string() + "'", dir / "whole.log"), 0);
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        ASSERT_LT(m.seconds, kTo - 1);
        char from[32];
        std::snprintf(from, sizeof from, "%.6f", m.seconds);
        const fs::path out = dir / from;
        ASSERT_EQ(runTool(std::string("--from ") + from + common + "'" + out.string() + "'",
                          dir / "from.log"),
                  0);
        const auto first = static_cast<int>(std::ceil(m.seconds * kFps));
        int compared = 0;
        for (int n = 0; n < kTo * kFps; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "frame%06d.png", n);
            ASSERT_EQ(fs::exists(out / name), n >= first) << name;
            if (n < first) continue;
            ASSERT_TRUE(fileBytes(out / name) == fileBytes(dir / "whole" / name))
                << name << " differs from the whole capture's";
            ++compared;
        }
        // Only the frames written are drawn.
        const std::vector<unsigned char> log = fileBytes(dir / "from.log");
        EXPECT_TRUE(std::regex_search(
            std::string(log.begin(), log.end()),
            std::regex("(^|\n)" + std::to_string(compared) + " frames rendered and written in ")))
            << std::string(log.begin(), log.end());
    }
    fs::remove_all(dir);
}

// Every name in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Capture, VideoWithMusicIsReproducible) {
    const fs::path dir = scratch("video");
    // The second run names the default encoder settings.
    for (const char* run : {"a", "b"}) {
        const fs::path out = dir / (std::string(run) + ".mp4");
        const std::string settings = run[0] == 'a' ? "" : " --preset veryfast --crf 20";
        ASSERT_EQ(runTool("--size 48 36 --fps 5 --to 3" + settings + " --video '" +
                              out.string() + "'",
                          dir / (std::string(run) + ".log")),
                  0);
    }
    const std::vector<unsigned char> a = fileBytes(dir / "a.mp4");
    EXPECT_GT(a.size(), 1000u);
    EXPECT_EQ(a, fileBytes(dir / "b.mp4"));
    // Nothing but the videos and the logs: the music's temporary is gone.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.log", "a.mp4", "b.log", "b.mp4"}));
    fs::remove_all(dir);
}

// Ctrl-C half way: the earlier video stays as it was and nothing is left
// beside it (neither a short video nor the music's temporary).
TEST(Capture, InterruptedVideoLeavesTheEarlierOne) {
    const fs::path dir = scratch("interrupted");
    const fs::path logs = scratch("interrupted-logs");
    const fs::path out = dir / "show.mp4";
    std::ofstream(out, std::ios::binary) << "the earlier video";
    // Slow enough to be stopped half way on any machine.
    const pid_t pid = test::startTool(
        {"capture", "--dir", kFixture, "--size", "320", "240", "--fps", "60", "--preset",
         "veryslow", "--video", out.string()},
        (logs / "out").string(), (logs / "err").string());
    bool rendering = false;
    for (int i = 0; i < 1200 && !rendering; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rendering = test::fileText((logs / "err").string()).find("frame ") != std::string::npos;
    }
    ASSERT_TRUE(rendering) << test::fileText((logs / "err").string());
    kill(pid, SIGINT);
    EXPECT_EQ(test::waitTool(pid), 128 + SIGINT) << test::fileText((logs / "err").string());
    const std::vector<unsigned char> kept = fileBytes(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier video");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"show.mp4"});
    fs::remove_all(dir);
    fs::remove_all(logs);
}

// An encoder that stops taking frames (a full disk) or fails at the end is
// reported in one line with its exit and its last message, not by SIGPIPE;
// no video is made.
TEST(Capture, EncoderFailureIsOneLineAndExitOne) {
    const fs::path dir = scratch("encoder");
    fs::create_directories(dir / "bin");
    const fs::path encoder = dir / "bin" / "ffmpeg";
    const std::string out = (dir / "out.mp4").string();
    const struct {
        const char* reads;
        const char* status;
        std::string line;
    } cases[] = {
        {"head -c 50000", "1",
         out + ": the encoder stopped taking frames (" + encoder.string() +
             ": it exited with 1: Error writing trailer: No space left on device)"},
        {"cat", "3",
         out + ": the encoder failed (" + encoder.string() +
             ": it exited with 3: Error writing trailer: No space left on device)"},
    };
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    for (const auto& c : cases) {
        std::ofstream(encoder) << "#!/bin/sh\n" << c.reads << " >/dev/null\n"
                               << "echo 'frame=  3 fps=0.0' >&2\n"
                                  "echo 'Error writing trailer: No space left on device' >&2\n"
                               << "exit " << c.status << "\n";
        fs::permissions(encoder, fs::perms::owner_all);
        setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
        const test::ToolRun run = test::runTool({"capture", "--dir", kFixture, "--size", "48",
                                                 "36", "--fps", "5", "--to", "10", "--video", out});
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1),
                  "zo3-tool capture: " + c.line + "\n")
            << run.err;
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"bin"});
    }
    fs::remove_all(dir);
}

// A --to after the show's end is noted; the capture ends with the show.
TEST(Capture, ToAfterTheEndIsNoted) {
    const fs::path dir = scratch("late-end");
    const test::ToolRun run = test::runTool({"capture", "--dir", kFixture, "--size", "16", "12",
                                             "--fps", "1", "--to", "1000",
                                             "--frames", (dir / "f").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("^zo3-tool capture: the show ends at "
                                                      "[0-9]+:[0-9]{2} \\([0-9]+\\.[0-9]{2} "
                                                      "s\\), before --to 1000; the capture "
                                                      "stops there\n")))
        << run.err;
    fs::remove_all(dir);
}

// Outputs that would mix with or destroy what is there are refused.
TEST(Capture, RefusesOutputsOverItsInputsAndOldFrames) {
    const fs::path dir = scratch("outputs");
    for (const char* name : {"zo3.it", "zo3.dat", "zo3.plg"}) {
        fs::copy_file(kFixture + "/" + name, dir / name);
    }
    const std::vector<unsigned char> music = fileBytes(dir / "zo3.it");
    test::ToolRun run = test::runTool({"capture", "--dir", dir.string(), "--to", "1", "--wav",
                                       (dir / "zo3.it").string(), "--frames",
                                       (dir / "f").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zo3-tool capture: " + (dir / "zo3.it").string() + ": is the show's " +
                           (dir / "zo3.it").string() + "; give another output\n");
    EXPECT_EQ(fileBytes(dir / "zo3.it"), music);

    fs::create_directories(dir / "old");
    for (const char* name : {"frame000007.png", "frame000008.png", "notes.txt"}) {
        std::ofstream(dir / "old" / name) << "earlier";
    }
    run = test::runTool({"capture", "--dir", dir.string(), "--to", "1", "--frames",
                         (dir / "old").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zo3-tool capture: " + (dir / "old").string() +
                           ": already holds 2 frames of an earlier capture; remove them or "
                           "choose another folder\n");
    EXPECT_EQ(namesIn(dir / "old"),
              (std::vector<std::string>{"frame000007.png", "frame000008.png", "notes.txt"}));
    fs::remove_all(dir);
}

// The video's music is written through a file of the tool's own; its faults
// are the video's.
TEST(Capture, VideoFaultsNameTheVideo) {
    const fs::path dir = scratch("video-faults");
    fs::create_directories(dir / "v.mp4.audio");
    const test::ToolRun run = test::runTool({"capture", "--dir", kFixture, "--to", "1", "--video",
                                             (dir / "v.mp4").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zo3-tool capture: " + (dir / "v.mp4").string() +
                           ": its music: cannot be created: Is a directory\n");
    fs::remove_all(dir);
}

// A picture-language error names the file, line and column after the tool's
// prefix, where the show prints only the message.
TEST(Capture, ScriptErrorNamesFileLineAndColumn) {
    const fs::path dir = scratch("script");
    for (const char* name : {"zo3.it", "zo3.dat"}) fs::copy_file(kFixture + "/" + name, dir / name);
    std::vector<unsigned char> plg = fileBytes(kFixture + "/zo3.plg");
    std::string text(plg.begin(), plg.end());
    const std::size_t at = text.find("  i = 0;\n", text.find("\nqz1"));
    ASSERT_NE(at, std::string::npos);
    text.erase(at + 7, 1);  // the ';' of "i = 0;"
    const int line = static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')) + 2;
    std::ofstream(dir / "zo3.plg", std::ios::binary) << text;

    const fs::path log = scratch("script-log") / "log";
    EXPECT_EQ(runTool("--dir '" + dir.string() + "' --frames '" + (dir / "frames").string() + "'",
                      log),
              1);
    std::vector<unsigned char> output = fileBytes(log);
    EXPECT_EQ(std::string(output.begin(), output.end()),
              "zo3-tool capture: " + (dir / "zo3.plg").string() + ":" + std::to_string(line) +
                  ":3: expecting: ';'\n");
    fs::remove_all(dir);
    fs::remove_all(log.parent_path());
}

// --from and --to read as clock times ("14:32") would be wrong: the help
// says they are seconds.
TEST(Capture, HelpSaysTheTimesAreSeconds) {
    const test::ToolRun run = test::runTool({"capture", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("[--from SECONDS] [--to SECONDS]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--from and --to are show times in seconds (108.5, not 14:32)"),
              std::string::npos)
        << run.out;
}

struct BadArguments {
    const char* name;
    const char* arguments;
    int status;
    const char* message;
};

void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

TEST(Capture, RunawayProgramStopsAfterMaxSteps) {
    const fs::path dir = scratch("runaway");
    for (const char* name : {"zo3.it", "zo3.dat"}) fs::copy_file(kFixture + "/" + name, dir / name);
    std::ofstream(dir / "zo3.plg") << "qz0\n{ float i; while (i < 1000000000) i = i + 1; }\n};\n";
    const fs::path log = dir / "log";
    EXPECT_EQ(runTool("--dir '" + dir.string() + "' --max-steps 5000 --size 32 24 --fps 1 --to 1 "
                      "--frames '" + (dir / "frames").string() + "'",
                      log),
              1);
    std::vector<unsigned char> text = fileBytes(log);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "zo3-tool capture: " + (dir / "zo3.plg").string() +
                  ": section qz0: section qz0 ran more than 5000 steps\n");
    fs::remove_all(dir);
}

// The show plays on without a program that does not load, and says so once
// for each.
TEST(Capture, SaysWhichProgramsDidNotLoad) {
    const std::string script = textOf(kFixture + "/zo3.plg");
    const std::size_t qz1 = script.find("\nqz1");
    ASSERT_NE(qz1, std::string::npos);
    struct Case {
        const char* what;
        std::string script;  // none: no zo3.plg
        std::vector<std::string> faults;
    } const cases[] = {
        {"no qz1", script.substr(0, qz1) + "\nxx1" + script.substr(qz1 + 4),
         {"PLG: no line starts with 'qz1'"}},
        {"no file", "",
         {"cannot open PLG", "cannot open PLG", "cannot open PLG", "cannot open PLG",
          "cannot open PLG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = scratch("unloaded");
        for (const char* name : {"zo3.it", "zo3.dat"}) fs::copy_file(kFixture + "/" + name, dir / name);
        const std::string plg = (dir / "zo3.plg").string();
        if (!c.script.empty()) std::ofstream(plg, std::ios::binary) << c.script;
        const test::ToolRun run =
            test::runTool({"capture", "--dir", dir.string(), "--size", "16", "12", "--fps", "1",
                           "--to", "1", "--frames", (dir / "frames").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string said;
        for (std::string fault : c.faults) {
            fault.replace(fault.find("PLG"), 3, plg);
            said += "zo3-tool capture: " + fault + ": the show plays on without this overlay\n";
        }
        EXPECT_EQ(run.err.substr(0, said.size()), said) << run.err;
        EXPECT_EQ(run.err.find("overlay", said.size()), std::string::npos) << run.err;
        fs::remove_all(dir);
    }
}

// A refused capture leaves no empty folder behind, and one killed outright
// leaves temporaries that the next capture into the folder removes.
TEST(Capture, LeavesNoTracesOfRefusedOrKilledCaptures) {
    const fs::path dir = scratch("traces");
    const test::ToolRun late = test::runTool({"capture", "--dir", kFixture, "--from", "1000",
                                              "--frames", (dir / "late").string()});
    EXPECT_EQ(late.status, 2) << late.err;
    EXPECT_FALSE(fs::exists(dir / "late"));

    const fs::path frames = dir / "frames";
    fs::create_directories(frames);
    const pid_t pid = fork();
    if (pid == 0) {
        OutputFile file((frames / "frame000001.png").string(), "", false);
        file.write("half", 4);
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(namesIn(frames).size(), 1u);  // SIGKILL cannot be caught
    const test::ToolRun run = test::runTool({"capture", "--dir", kFixture, "--size", "16", "12",
                                             "--fps", "1", "--to", "2", "--frames", frames.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(namesIn(frames), (std::vector<std::string>{"frame000000.png", "frame000001.png"}));
    fs::remove_all(dir);
}

class CaptureArgumentsTest : public ::testing::TestWithParam<BadArguments> {};

TEST_P(CaptureArgumentsTest, RefusedWithAMessage) {
    const BadArguments& c = GetParam();
    const fs::path dir = scratch(c.name);
    const fs::path log = dir / "log";
    EXPECT_EQ(runTool(c.arguments, log), c.status);
    std::vector<unsigned char> text = fileBytes(log);
    text.push_back(0);
    EXPECT_NE(std::string(reinterpret_cast<char*>(text.data())).find(c.message), std::string::npos)
        << text.data();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureArgumentsTest,
    ::testing::Values(
        BadArguments{"NoOutput", "--fps 10", 2, "give exactly one of --frames OUTDIR and --video"},
        BadArguments{"BothOutputs", "--frames /tmp/x --video /tmp/x.mp4", 2, "give exactly one"},
        BadArguments{"BadFps", "--fps 0 --frames /tmp/x", 2, "--fps needs a rate"},
        BadArguments{"BadSize", "--size 10 --frames /tmp/x", 2, "--size needs two whole numbers"},
        BadArguments{"MissingValue", "--frames", 2, "--frames is missing its value"},
        BadArguments{"Unknown", "--colour red --frames /tmp/x", 2, "unknown argument '--colour'"},
        BadArguments{"BadThreads", "--threads 1.5 --frames /tmp/x", 2,
                     "--threads needs a whole number from 0 to 64"},
        BadArguments{"BadPreset", "--preset quick --video /tmp/x.mp4", 2,
                     "--preset needs one of ultrafast, superfast, veryfast, faster, fast, "
                     "medium, slow, slower, veryslow"},
        BadArguments{"BadCrf", "--crf 52 --video /tmp/x.mp4", 2,
                     "--crf needs a whole number from 0 (best) to 51"},
        BadArguments{"BadMaxSteps", "--max-steps 0.5 --frames /tmp/x", 2,
                     "--max-steps needs a whole number of steps, 1 or more"},
        BadArguments{"ToBeforeFrom", "--from 5 --to 2 --frames /tmp/x", 2,
                     "--to must be later than --from"},
        BadArguments{"FromAfterTheEnd", "--from 1000 --frames /tmp/zo3-late", 2,
                     "zo3-tool capture: --from 1000 is not before the end of the show at "},
        BadArguments{"FromFarAfterTheEnd", "--from 1e300 --frames /tmp/zo3-late", 2,
                     "zo3-tool capture: --from 1e+300 is not before the end of the show at "},
        BadArguments{"NoContent", "--dir /nonexistent --frames /tmp/zo3-no-content", 1,
                     "/nonexistent/zo3.it: cannot open the music"}),
    [](const ::testing::TestParamInfo<BadArguments>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
