/*
 * Tests music playback at two levels: the AudioPlayer class called directly, and the shared
 * library's exported C functions reached through dlopen and dlsym. Songs are generated in memory
 * and turned into module bytes, so no music file has to be supplied. The fixtures select SDL's
 * dummy audio driver through the process environment, which must happen before a device is opened.
 * Playback tests start the device and then poll the position from the test thread until a goal or
 * a deadline is reached. The library tests read the error code right after the call it belongs to,
 * since a later call replaces it.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "formats/module_writer.h"
#include "content/music/synth.h"
#include "player/audio_player.h"
#include "player/bass.h"

namespace zo3 {
namespace {

constexpr int kRate = 44100;
const std::string kLibraryPath = std::string(ZO3_BIN_DIR) + "/libbass.so";

// Packs a position the way the player reports it: order in the low 16 bits, row in the high 16.
// Order 1, row 3 gives 0x00030001.
std::uint32_t word(int order, int row) {
    return static_cast<std::uint32_t>(order) | (static_cast<std::uint32_t>(row) << 16);
}

// Liveness bound for waits on the audio thread; never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(30);

class DummyDriver : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

using AudioPlayerOnDummy = DummyDriver;

TEST_F(AudioPlayerOnDummy, ReportedRowsFollowTheBuffersTheDeviceConsumed) {
    // Two patterns, played as orders 0 and 1, give the reference rows in truth. The same score is
    // written out as bytes and decoded again by the player, so the rows heard can be compared with
    // the rows computed.
    const ModuleScore score = generatedSong({4, 2, 16, 4, 125});
    const std::vector<RowVisit> truth = playSequence(score, kRate);
    // One past the last frame of the last row, so a frame is inside the song only when it is below
    // this.
    const std::int64_t end = truth.back().startSample + truth.back().sampleCount;
    const std::vector<std::uint8_t> bytes = writeModule(score);

    AudioPlayer player;
    ASSERT_EQ(player.open(-1, kRate), BASS_OK);
    const std::uint32_t handle =
        player.setMusic(ModuleDecoder::load(bytes.data(), bytes.size(), kRate, nullptr));
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(player.positionWordNow(), 0u);
    // Played before the device starts, the music begins at device frame 0.
    ASSERT_EQ(player.play(handle), BASS_OK);
    ASSERT_EQ(player.start(), BASS_OK);
    const int buffer = player.bufferFrames();
    const int latency = player.latencyFrames();
    EXPECT_EQ(latency, buffer);  // the dummy driver holds only what it consumes

    std::vector<std::uint32_t> seen;
    // The last frame the first look could have heard.
    std::int64_t firstHigh = -1;
    int polls = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The frame heard trails the frames delivered by the latency, so the last row is over once end
    // + latency have been delivered. Two more buffers leave time to see that its word stays.
    while (player.framesDelivered() < end + latency + 2 * buffer) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        // The audio thread may hand over a buffer while the position is being read. Taking the
        // count on both sides brackets the read: the lower bound uses the earlier count, the upper
        // bound the later one.
        const std::int64_t before = player.framesDelivered();
        const std::uint32_t reported = player.positionWordNow();
        const std::int64_t after = player.framesDelivered();
        // The device is consuming the last buffer handed over: the frame
        // heard lies between these, less at most one probe.
        const std::int64_t low = before - latency - kRowProbeFrames;
        // With the latency equal to one buffer, as checked above, this comes to the later count
        // itself.
        const std::int64_t high = after - latency + buffer;
        // The list is empty only on the first pass, because that pass adds its word below.
        if (seen.empty()) firstHigh = high;
        // Outside the song no row overlaps the window, so there is nothing to compare the report
        // with.
        if (high >= 0 && low < end) {
            bool plausible = false;
            for (const RowVisit& v : truth) {
                // A row fits when its half-open span of frames overlaps the window and its word
                // matches. Several rows may overlap; the report need only name one of them.
                if (word(v.order, v.row) == reported && v.startSample <= high &&
                    v.startSample + v.sampleCount > low)
                    plausible = true;
            }
            ASSERT_TRUE(plausible) << "frames " << low << ".." << high << " reported "
                                   << std::hex << reported;
            ++polls;
        }
        // Polls are far more frequent than row changes, so repeats are folded and the list holds
        // one entry for each change.
        if (seen.empty() || seen.back() != reported) seen.push_back(reported);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Rows once each, in order, from the first to the last, which stays after
    // the end. A row can be missed only when this thread sleeps through it
    // on a loaded machine: the first one too, when this thread first looks
    // after the device has played past it.
    std::vector<std::uint32_t> expected;
    for (const RowVisit& v : truth) expected.push_back(word(v.order, v.row));
    ASSERT_FALSE(seen.empty());
    // The upper bound of the first look decides: only if even that lies inside the first row must
    // the first word be the first row's.
    if (firstHigh < truth.front().startSample + truth.front().sampleCount) {
        EXPECT_EQ(seen.front(), expected.front());
    }
    EXPECT_EQ(seen.back(), expected.back());
    // Checks that the words seen are a subsequence of the expected ones. The search resumes after
    // the last match, so gaps pass but a step back fails: with A B C D expected, A C D passes,
    // while A C B looks for B from D onwards and runs off the end.
    auto next = expected.begin();
    for (std::uint32_t w : seen) {
        next = std::find(next, expected.end(), w);
        ASSERT_NE(next, expected.end()) << "out of order: " << std::hex << w;
        ++next;
    }
    // Without a minimum, a run with hardly any checked polls would pass while proving little.
    EXPECT_GT(polls, 100);
}

// The order of calls matters. The refused opens must leave the player closed, or the valid open
// after them would report BASS_ERROR_ALREADY instead of BASS_OK.
TEST_F(AudioPlayerOnDummy, RefusesWhatItCannotDo) {
    AudioPlayer player;
    EXPECT_EQ(player.start(), BASS_ERROR_INIT);
    EXPECT_EQ(player.play(1), BASS_ERROR_INIT);
    EXPECT_EQ(player.setMusic(nullptr), 0u);
    EXPECT_EQ(player.open(0, kRate), BASS_ERROR_DEVICE);
    EXPECT_EQ(player.open(-2, kRate), BASS_ERROR_DEVICE);
    EXPECT_EQ(player.open(999, kRate), BASS_ERROR_DEVICE);
    EXPECT_EQ(player.open(-1, 0), BASS_ERROR_ILLPARAM);
    ASSERT_EQ(player.open(-1, kRate), BASS_OK);
    EXPECT_EQ(player.open(-1, kRate), BASS_ERROR_ALREADY);
    // The device is open now but holds no music, so the complaint is about the handle and no
    // longer about the missing open.
    EXPECT_EQ(player.play(7), BASS_ERROR_HANDLE);
    player.close();
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.open(-1, 22050), BASS_OK);  // opens again after closing
}

// The library itself, loaded as the show loads it.
struct Bass {
    // The null defaults tell TearDown how far SetUp got.
    void* library = nullptr;
    int (*errorGetCode)() = nullptr;
    int (*init)(int, std::uint32_t, std::uint32_t, void*) = nullptr;
    int (*free)() = nullptr;
    int (*start)() = nullptr;
    // Takes a memory flag, then the data or a file path depending on that flag, an offset, a
    // length and flags. Returns a handle, or 0 on failure.
    std::uint32_t (*musicLoad)(int, const void*, std::uint64_t, std::uint32_t, std::uint32_t) =
        nullptr;
    int (*musicPlay)(std::uint32_t) = nullptr;
    std::uint32_t (*channelGetPosition)(std::uint32_t) = nullptr;
};

class BassLibrary : public DummyDriver {
protected:
    Bass bass;

    // F is deduced as the function type from the field passed in, so the field's declaration sets
    // the signature of the cast. The assertion returns from this helper only, but GoogleTest still
    // skips the test body after a fatal failure in SetUp.
    template <typename F>
    void resolve(const char* name, F*& f) {
        f = reinterpret_cast<F*>(dlsym(bass.library, name));
        ASSERT_NE(f, nullptr) << name;
    }

    void SetUp() override {
        DummyDriver::SetUp();
        // RTLD_NOW makes an unresolved function fail here and not in the middle of a test;
        // RTLD_LOCAL keeps the library's symbols reachable through this handle only.
        bass.library = dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(bass.library, nullptr) << dlerror();
        resolve("BASS_ErrorGetCode", bass.errorGetCode);
        resolve("BASS_Init", bass.init);
        resolve("BASS_Free", bass.free);
        resolve("BASS_Start", bass.start);
        resolve("BASS_MusicLoad", bass.musicLoad);
        resolve("BASS_MusicPlay", bass.musicPlay);
        resolve("BASS_ChannelGetPosition", bass.channelGetPosition);
    }

    void TearDown() override {
        // TearDown runs even when SetUp failed, hence the checks. The device is released before
        // the library's code is unmapped. The result is ignored, because a test may never have
        // initialised it or may have freed it already.
        if (bass.free) bass.free();
        if (bass.library) dlclose(bass.library);
        DummyDriver::TearDown();
    }

    std::vector<std::uint8_t> shortSong() {
        return writeModule(generatedSong({2, 2, 4, 2, 255}));
    }

    std::string tempFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = ::testing::TempDir() + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // GoogleTest's ASSERT macros need a function returning void, so this one records the
        // failure and goes on to return the path. Callers remove the file.
        EXPECT_NE(f, nullptr);
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
};

TEST(BassExports, OnlyTheSevenEntryPoints) {
    const std::string command = "nm -D --defined-only " + kLibraryPath;
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe)) {
        std::string text(line.data());
        // The name follows the last space, and the length leaves out the line end: in "0 T ab\n"
        // the space is at 3 and the last kept character at 5, so 2 characters from 4 give "ab".
        std::size_t space = text.find_last_of(' ');
        names.insert(text.substr(space + 1, text.find_last_not_of("\r\n") - space));
    }
    // A failed nm would otherwise show up only as a puzzling difference between the sets.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"BASS_ErrorGetCode", "BASS_Init", "BASS_Free",
                                            "BASS_Start", "BASS_MusicLoad", "BASS_MusicPlay",
                                            "BASS_ChannelGetPosition"}));
}

TEST_F(BassLibrary, CallsBeforeInitFailWithTheirCode) {
    EXPECT_EQ(bass.start(), 0);
    EXPECT_EQ(bass.errorGetCode(), BASS_ERROR_INIT);
    // The missing init is reported ahead of anything about the file.
    EXPECT_EQ(bass.musicLoad(0, "x.it", 0, 0, 0), 0u);
    EXPECT_EQ(bass.errorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(bass.channelGetPosition(1), 0xFFFFFFFFu);
    EXPECT_EQ(bass.errorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(bass.free(), 0);
    EXPECT_EQ(bass.errorGetCode(), BASS_ERROR_INIT);
}

TEST_F(BassLibrary, LoadsFromMemoryAndFilesWithOffsetAndLength) {
    ASSERT_EQ(bass.init(-1, 44100, 0, nullptr), 1);
    EXPECT_EQ(bass.errorGetCode(), BASS_OK);
    EXPECT_EQ(bass.init(-1, 44100, 0, nullptr), 0);
    EXPECT_EQ(bass.errorGetCode(), BASS_ERROR_ALREADY);

    const std::vector<std::uint8_t> song = shortSong();
    // Seven bytes of junk precede the song and 100 bytes follow it, so offset 7 finds the module
    // and offset 0 does not.
    std::vector<std::uint8_t> framed = {'j', 'u', 'n', 'k', '!', '!', '!'};
    framed.insert(framed.end(), song.begin(), song.end());
    framed.insert(framed.end(), 100, 0xEE);
    const std::string path = tempFile("framed.it", framed);
    const std::string text = tempFile("text.it", {'h', 'e', 'l', 'l', 'o', '\n'});

    struct Load {
        const char* name;
        int mem;
        const void* file;
        std::uint64_t offset;
        std::uint32_t length;
        int code;
    };
    const auto songLength = static_cast<std::uint32_t>(song.size());
    // A length of 0 means "to the end" for a file but is refused for memory, where the end is
    // unknown. Successful loads placed after failures also show that success resets the error
    // code.
    const Load loads[] = {
        {"memory at offset", 1, framed.data(), 7, songLength, BASS_OK},
        {"memory from start", 1, framed.data(), 0, songLength, BASS_ERROR_FORMAT},
        {"memory without length", 1, framed.data(), 7, 0, BASS_ERROR_ILLPARAM},
        {"null", 1, nullptr, 0, 10, BASS_ERROR_ILLPARAM},
        {"file at offset to end", 0, path.c_str(), 7, 0, BASS_OK},
        {"file at offset with length", 0, path.c_str(), 7, songLength, BASS_OK},
        {"file from start", 0, path.c_str(), 0, 0, BASS_ERROR_FORMAT},
        {"file offset past end", 0, path.c_str(), 1 << 20, 0, BASS_ERROR_ILLPARAM},
        {"file length past end", 0, path.c_str(), 7, 1 << 20, BASS_ERROR_ILLPARAM},
        {"text file", 0, text.c_str(), 0, 0, BASS_ERROR_FORMAT},
        {"missing file", 0, "/nonexistent/zo3.it", 0, 0, BASS_ERROR_FILEOPEN},
        {"directory", 0, "/", 0, 0, BASS_ERROR_FILEOPEN},
    };
    for (const Load& l : loads) {
        SCOPED_TRACE(l.name);
        const std::uint32_t handle = bass.musicLoad(l.mem, l.file, l.offset, l.length, 0);
        EXPECT_EQ(bass.errorGetCode(), l.code);
        EXPECT_EQ(handle != 0, l.code == BASS_OK);
    }

    // Each load replaces the music: earlier handles are no longer valid.
    const std::uint32_t first = bass.musicLoad(1, song.data(), 0, songLength, 0);
    const std::uint32_t second = bass.musicLoad(1, song.data(), 0, songLength, 0);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(bass.musicPlay(first), 0);
    EXPECT_EQ(bass.errorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(bass.channelGetPosition(first), 0xFFFFFFFFu);
    EXPECT_EQ(bass.errorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(bass.channelGetPosition(second), 0u);
    EXPECT_EQ(bass.errorGetCode(), BASS_OK);
    std::remove(path.c_str());
    std::remove(text.c_str());
}

TEST_F(BassLibrary, LoopFlagPlaysTheSongAgain) {
    ASSERT_EQ(bass.init(-1, 44100, 0, nullptr), 1);
    const std::vector<std::uint8_t> song = shortSong();
    const std::uint32_t handle =
        bass.musicLoad(1, song.data(), 0, static_cast<std::uint32_t>(song.size()), 5);
    ASSERT_NE(handle, 0u);
    bass.start();
    ASSERT_EQ(bass.musicPlay(handle), 1);
    // Order 1 is heard, then order 0 again.
    bool reachedSecond = false;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        const std::uint32_t position = bass.channelGetPosition(handle);
        // The position also reads order 0 before the song has moved on, so order 0 counts as a
        // repeat only once order 1 has been seen.
        if ((position & 0xFFFF) == 1) reachedSecond = true;
        if (reachedSecond && (position & 0xFFFF) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(bass.free(), 1);
    // After the free, the handle is no longer what is complained about: the library counts as not
    // initialised.
    EXPECT_EQ(bass.channelGetPosition(handle), 0xFFFFFFFFu);
    EXPECT_EQ(bass.errorGetCode(), BASS_ERROR_INIT);
}

// Uses no fixture, since that would select the dummy driver; the unusable name must be set before
// init is called.
TEST(BassDriver, AudioSystemThatCannotStartIsADriverError) {
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    void* library = dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto init = reinterpret_cast<int (*)(int, std::uint32_t, std::uint32_t, void*)>(
        dlsym(library, "BASS_Init"));
    auto errorGetCode = reinterpret_cast<int (*)()>(dlsym(library, "BASS_ErrorGetCode"));
    EXPECT_EQ(init(-1, 44100, 0, nullptr), 0);
    EXPECT_EQ(errorGetCode(), BASS_ERROR_DRIVER);
    dlclose(library);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace zo3
