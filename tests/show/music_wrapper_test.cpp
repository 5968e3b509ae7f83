/*
 * Checks how a packed position word becomes one integer, which error line each failed music start
 * returns, and a whole run from loading through playing to shutdown. The failure cases share
 * modules written once to the temp directory, and each starts the music in a child process whose
 * printed output is compared. The whole run happens in the test process itself and depends on its
 * order: start, play, poll the position, shut down.
 */
#include "show/music.h"
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "formats/module_writer.h"
#include "content/music/synth.h"

namespace zo3 {
namespace {

const std::string kLibraryPath = std::string(ZO3_BIN_DIR) + "/libbass.so";

struct WordCase {
    const char* name;
    std::uint32_t word;
    int position;
    int order;
    int row;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class PositionWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(PositionWord, SplitsIntoOrderTimes256PlusRowAndBack) {
    const WordCase& c = GetParam();
    // The word holds the order in its low 16 bits and the row in its high 16. For order 3, row 31
    // the result is 3 * 256 + 31 = 799, and 799 >> 8 gives back 3, 799 & 255 gives 31. The split
    // back works only while the row is below 256.
    const int position = positionFromWord(c.word);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(position >> 8, c.order);
    EXPECT_EQ(position & 255, c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PositionWord,
    ::testing::Values(WordCase{"Start", 0, 0, 0, 0},
                      WordCase{"Order3Row31", 3u | (31u << 16), 799, 3, 31},
                      WordCase{"RowOnly", 63u << 16, 63, 0, 63},
                      WordCase{"OrderOnly", 18u, 18 * 256, 18, 0},
                      WordCase{"LastRowOfLongPattern", 255u | (199u << 16), 255 * 256 + 199, 255,
                               199}),
    [](const ::testing::TestParamInfo<WordCase>& testInfo) { return testInfo.param.name; });

// Returns the path even if the file could not be opened, so such a failure shows up only when the
// module is loaded. Empty input still creates a file of zero length, which the EmptyModule case
// relies on.
std::string writeTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

struct FailureCase {
    const char* name;
    std::string library;
    std::string module;  // a file name under the temp directory, or a path
    const char* driver;
    std::string line;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureLine : public ::testing::TestWithParam<FailureCase> {
protected:
    // Runs once, in the parent, before the first case, so every child finds the files already
    // written.
    static void SetUpTestSuite() {
        writeTemp("song.it", writeModule(generatedSong({2, 1, 8, 3, 125})));
        writeTemp("text.it", {'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c', '\n'});
        writeTemp("empty.it", {});
    }
};

// In a child: the audio driver is chosen once per process.
TEST_P(FailureLine, ReturnsItsLine) {
    const FailureCase& c = GetParam();
    // A leading slash marks a path to use unchanged; front() needs the name to be non-empty.
    const std::string module =
        c.module.front() == '/' ? c.module : ::testing::TempDir() + c.module;
    const test::ChildOutcome outcome = test::runInChild([&] {
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        std::fputs(musicStartWithLibrary(c.library, module).c_str(), stdout);
    });
    EXPECT_EQ(outcome.exitStatus, 0);  // returned, not killed
    EXPECT_EQ(outcome.output, c.line);
}

// The expected lines separate the stages: library, then device, then module. A missing module
// gives code 2, while one that exists but holds text or nothing gives 8.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureLine,
    ::testing::Values(
        FailureCase{"MissingLibrary", "/nonexistent/libbass.so", "song.it", "dummy",
                    "Error: Can't load BASS.DLL\n"},
        FailureCase{"NotALibrary", "/etc/hostname", "song.it", "dummy",
                    "Error: Can't load BASS.DLL\n"},
        FailureCase{"LibraryLackingEntryPoints", ZO3_INCOMPLETE_LIBRARY, "song.it", "dummy",
                    "Error: Can't load BASS.DLL\n"},
        FailureCase{"DeviceCannotOpen", kLibraryPath, "song.it", "nosuchdriver",
                    "Error(3): Can't initialize device\n"},
        FailureCase{"ModuleMissing", kLibraryPath, "/nonexistent/zo3.it", "dummy",
                    "Error(2): Can't play the file\n"},
        FailureCase{"NotAModule", kLibraryPath, "text.it", "dummy",
                    "Error(8): Can't play the file\n"},
        FailureCase{"EmptyModule", kLibraryPath, "empty.it", "dummy",
                    "Error(8): Can't play the file\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) { return testInfo.param.name; });

TEST(MusicStart, LooksForTheLibraryBesideTheProgram) {
    // The tests live apart from build/bin: there is no library beside them.
    EXPECT_EQ(musicStart("/nonexistent/zo3.it"), "Error: Can't load BASS.DLL\n");
}

TEST(Music, StartsPlaysReportsPositionAndShutsDown) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string path = writeTemp("played.it", writeModule(generatedSong({2, 2, 8, 2, 200})));
    ASSERT_EQ(musicStartWithLibrary(kLibraryPath, path), "");
    EXPECT_EQ(musicPosition(), 0);  // loaded, silent
    EXPECT_EQ(musicPlay(), 1);
    // The position reaches order 1, row by row, never running backwards.
    int last = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With 8 rows to a pattern the position climbs from 0 to 7, then jumps to 256, which is order
    // 1, row 0. Many polls fall within one row, so equal readings are accepted, and the deadline
    // keeps a stalled player from looping forever.
    while (last < 256) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        const int position = musicPosition();
        ASSERT_GE(position, last);
        ASSERT_LT(position & 255, 8);
        last = position;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(shutDown(), 1);
    EXPECT_EQ(musicPosition(), 0);  // nothing loaded any more
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace zo3
