// zo3-tool play's player driven with scripted messages and a clock of the
// test's own: pause, jumps, restart, what ends it, and the content watcher.
#include "show/seek.h"
#include "tests/support/scripted_port.h"
#include "timeline/timeline.h"
#include "tools/play/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace zo3 {
namespace {

namespace fs = std::filesystem;
using play::PlaySession;

const std::string kFixture = ZO3_FIXTURE_DIR;

// Notes the calls in order as text, so a test can compare the whole sequence. Seconds are cut to
// whole milliseconds, not rounded, and expected values have to be cut the same way.
struct RecordingOutput : play::MusicOutput {
    std::vector<std::string> calls;
    void setModule(const std::vector<unsigned char>&) override { calls.push_back("module"); }
    void playFrom(double seconds) override {
        calls.push_back("from " + std::to_string(static_cast<int>(seconds * 1000)) + " ms");
    }
    void setPaused(bool paused) override { calls.push_back(paused ? "pause" : "go"); }
};

Message press(int key) { return Message{MessageKind::KeyDown, key}; }
Message release(int key) { return Message{MessageKind::KeyUp, key}; }

// A player on the fixture's music whose frames run the timeline (no GL) and
// advance the test's clock by a millisecond. During frame n, the messages of
// arrivals[n - 1] arrive.
struct Player {
    // Starts away from 0, so a show time that still held the clock's own value would be off by 100
    // seconds.
    double now = 100;
    test::ScriptedPort port;
    RecordingOutput output;
    std::vector<std::string> titles;
    std::vector<std::string> reports;
    std::vector<double> times;
    std::vector<std::vector<Message>> arrivals;
    // A backstop: a test whose messages fail to end the player stops after this many frames
    // instead of running for ever.
    int endAfterFrame = 1000;
    // Declared last because its constructor gets a reference to output and functions that use the
    // members above. Those functions hold this, so a Player must stay where it was made.
    PlaySession session;

    explicit Player(const std::string& dir = kFixture)
        : session(
              dir, [this] { return now; }, output, hooks()) {
        EXPECT_EQ(session.loadMusic(), "");
        // The timeline belongs to showRun(), which the tests share, so each player starts it
        // afresh.
        showRun().timeline = TimelineState{};
    }

    play::PlayHooks hooks() {
        play::PlayHooks h;
        // Stands in for drawing a frame. It reads the clock first and moves the time afterwards,
        // so the first frame shows the exact moment jumped to and the next one, if playing, a
        // millisecond more.
        h.frame = [this](FrameClock& clock) {
            const int position = clock.musicPosition();
            const double t = clock.elapsedSeconds();
            times.push_back(t);
            now += 0.001;
            const std::size_t n = times.size();
            if (n <= arrivals.size()) {
                // Messages queued during a frame are handled after it, so their effect shows in
                // the next entry of times.
                for (const Message& m : arrivals[n - 1]) port.queue.push_back(m);
            }
            if (advanceTimeline(showRun().timeline, position, static_cast<float>(t)).ended)
                return 0;
            // 0 ends the player. With endAfterFrame at 3, frames 1 and 2 return 1 and the third
            // returns 0, so three frames are drawn.
            return static_cast<int>(n) < endAfterFrame ? 1 : 0;
        };
        h.setTitle = [this](const std::string& title) { titles.push_back(title); };
        h.report = [this](const std::string& line) { reports.push_back(line); };
        return h;
    }

    // The loop and the session read the same clock, which moves only when a frame runs, so results
    // do not depend on the machine's speed.
    int run(play::ContentWatcher* watcher = nullptr) {
        return play::runPlayLoop(port, session, watcher, [this] { return now; });
    }
};

double orderStart(const MusicPositions& music, int order) {
    return rowSeconds(music, static_cast<std::size_t>(findRow(music, order, 0)));
}

TEST(PlayKeys, PauseJumpsAndRestartThroughTheMessages) {
    Player p;
    ASSERT_TRUE(p.session.jumpTo(4, 0));
    p.arrivals = {
        // A held key repeats its key-down: Space pauses once.
        {press(play::kKeySpace), press(play::kKeySpace), release(play::kKeySpace)},
        {press(play::kKeyRight), release(play::kKeyRight)},
        {press(play::kKeyLeft), release(play::kKeyLeft)},
        {press(play::kKeyLeft), release(play::kKeyLeft)},
        {press(play::kKeyHome), release(play::kKeyHome)},
        {press(play::kKeyLeft), release(play::kKeyLeft)},  // nothing before order 0
        {press(play::kKeySpace), release(play::kKeySpace)},
        {press(kVirtualKeyEscape)},
    };
    EXPECT_EQ(p.run(), 0);

    // Eight frames give seven titles, because Left at order 0 leaves the title as it was. The rate
    // stays at 0, as the eight frames move the clock by only 8 ms.
    const std::vector<std::string> titles = {
        "ZO3 play 4:00 state 1 0 fps",        "ZO3 play 4:00 state 1 0 fps paused",
        "ZO3 play 5:00 state 1 0 fps paused", "ZO3 play 4:00 state 1 0 fps paused",
        "ZO3 play 3:00 state 0 0 fps paused", "ZO3 play 0:00 state 0 0 fps paused",
        "ZO3 play 0:00 state 0 0 fps",
    };
    EXPECT_EQ(p.titles, titles);
    const MusicPositions& music = p.session.music();
    // The pause takes hold 1 ms into order 4. From then on each jump shows the exact start of its
    // order, with nothing added while paused, and the frame after the second Space still shows 0
    // because the clock has not moved since.
    const std::vector<double> times = {
        orderStart(music, 4),
        orderStart(music, 4) + 0.001,  // paused after one frame
        orderStart(music, 5),
        orderStart(music, 4),
        orderStart(music, 3),
        0,
        0,
        0,  // going on from where it stopped
    };
    ASSERT_EQ(p.times.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(p.times[i], times[i], 1e-9) << i;

    // Cuts to whole milliseconds exactly as RecordingOutput does, so the texts can be equal.
    auto from = [&](int order) {
        return "from " + std::to_string(static_cast<int>(orderStart(music, order) * 1000)) + " ms";
    };
    // A jump while paused starts the output at the new place and pauses it again at once, hence
    // the pairs. Left at order 0 is not dropped: it plays from 0 ms a second time.
    const std::vector<std::string> calls = {
        "module", from(4), "go",        "pause", from(5),     "pause", from(4), "pause",
        from(3),  "pause", "from 0 ms", "pause", "from 0 ms", "pause", "go",
    };
    EXPECT_EQ(p.output.calls, calls);
}

TEST(PlayKeys, RightStopsBeforeTheOrderThatEndsTheShow) {
    Player p;
    ASSERT_TRUE(p.session.jumpTo(kEndOrder - 1, 0));
    p.arrivals = {{press(play::kKeySpace)}, {press(play::kKeyRight)}, {press(kVirtualKeyEscape)}};
    p.run();
    // One title for the playing start and one for the pause. A Right that moved would have set a
    // third.
    ASSERT_EQ(p.titles.size(), 2u);
    EXPECT_EQ(p.titles.back(), "ZO3 play 17:00 state 4 0 fps paused");
}

TEST(PlayKeys, WhatEndsThePlayer) {
    struct Case {
        const char* what;
        std::vector<Message> arriving;
        // Messages arrive during frame 1, so Escape and closing leave one frame drawn. The last
        // case has no messages and ends when the frame hook returns 0 at frame 3.
        int frames;  // frames drawn
    };
    const Case cases[] = {
        {"Escape", {press(kVirtualKeyEscape)}, 1},
        {"the window closed", {Message{MessageKind::Close}}, 1},
        {"the show ended", {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p;
        ASSERT_TRUE(p.session.jumpTo(0, 0));
        p.arrivals = {c.arriving};
        p.endAfterFrame = 3;
        EXPECT_EQ(p.run(), 0);
        EXPECT_EQ(static_cast<int>(p.times.size()), c.frames);
    }
}

// Watching the content, the end of the show holds its last row, paused, and
// the window stays open until Escape.
TEST(PlayKeys, WatchingItHoldsTheLastRowAtTheEnd) {
    Player p;
    const long end = findRow(p.session.music(), kEndOrder, 0);
    // Covers a row that was not found as well as one without a predecessor, since end - 1 is used
    // as an index below.
    ASSERT_GT(end, 0);
    const RowStart last = p.session.music().rows[static_cast<std::size_t>(end - 1)];
    ASSERT_TRUE(p.session.jumpTo(last.order, last.row));
    // A frame a millisecond: the last row has ended well within a second.
    p.arrivals.resize(1000);
    // Escape comes in frame 1001, after the thousand frames without messages. The limit on the
    // next line lies above that, so the hook's own count cannot end the run first.
    p.arrivals.push_back({press(kVirtualKeyEscape)});
    p.endAfterFrame = 2000;
    play::ContentWatcher watcher(play::watchedFiles(kFixture));
    EXPECT_EQ(p.run(&watcher), 0);
    EXPECT_EQ(p.times.size(), p.arrivals.size());
    char title[64];
    // The rate is 1000 because each frame moves the clock by a millisecond.
    std::snprintf(title, sizeof title, "ZO3 play %d:%02d state 4 1000 fps paused", last.order, last.row);
    EXPECT_EQ(p.titles.back(), title);
    ASSERT_EQ(p.reports.size(), 1u);
    // rfind with position 0 finds the text only at the very start, so this tests for a prefix and
    // leaves the rest of the report open.
    EXPECT_EQ(p.reports[0].rfind("the show ended: paused on its last row, ", 0), 0u) << p.reports[0];
    // The hold goes back to the start of the last row, not to the moment at which the show ended.
    EXPECT_NEAR(p.times.back(), rowSeconds(p.session.music(), static_cast<std::size_t>(end - 1)), 1e-9);
}

TEST(PlayKeys, AMomentTheMusicNeverReachesIsRefused) {
    Player p;
    EXPECT_FALSE(p.session.jumpTo(0, 64));
    EXPECT_FALSE(p.session.jumpTo(300, 0));
    // "module" comes from loading the music in the constructor; a refused jump sends nothing to
    // the output.
    EXPECT_EQ(p.output.calls, std::vector<std::string>{"module"});
}

// The music loaded again: the same row of the new music, or the old music
// playing on with the fault reported.
TEST(PlayReload, TheMusicLoadedAgain) {
    const fs::path dir = fs::path(::testing::TempDir()) / "zo3-play-music";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path it = dir / "zo3.it";
    fs::copy_file(fs::path(kFixture) / "zo3.it", it);
    Player p(dir.string());
    ASSERT_TRUE(p.session.jumpTo(5, 10));
    // One frame without messages, after which the hook ends the run.
    p.arrivals = {{}};
    p.endAfterFrame = 1;
    p.run();
    // Entry 0 is "module", so entry 1 is the start at 5:10. The frame moved the clock by 1 ms, so
    // finding the same text after a reload means that the music goes on from the start of the row,
    // not from the moment reached.
    const std::string from510 = p.output.calls[1];
    const std::size_t rows = p.session.music().rows.size();
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> reports;
        std::vector<std::string> calls;
    };
    // The cases run in this order on one file: it must still hold a module when its last byte is
    // changed, and it must be gone before a folder can take its name. The failing cases expect no
    // calls, so the output keeps what it had.
    const Case cases[] = {
        {"rebuilt the same", [] {}, {it.string() + " loaded again: nothing changed; on from 5:10"},
         {"module", from510, "go"}},
        {"rebuilt with another sound",
         [&] {
             // The last byte is sample data: the module still plays, its rows as before.
             std::vector<char> bytes;
             {
                 // The block closes the input before the same file is opened for writing.
                 std::ifstream in(it, std::ios::binary);
                 bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
             }
             // Flipping one bit makes the byte differ whatever it was.
             bytes.back() = static_cast<char>(bytes.back() ^ 0x10);
             std::ofstream(it, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                         static_cast<long>(bytes.size()));
         },
         {it.string() + " loaded again: the music changed; on from 5:10"},
         {"module", from510, "go"}},
        {"not a module",
         [&] { std::ofstream(it, std::ios::trunc) << "not a module"; },
         {it.string() + ": not a module libopenmpt can play (error loading file)"},
         {}},
        {"gone", [&] { fs::remove(it); }, {it.string() + ": cannot open the music"}, {}},
        {"a folder", [&] { fs::create_directory(it); }, {it.string() + ": cannot be read"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.output.calls.clear();
        p.reports.clear();
        c.change();
        p.session.reloadAll();
        EXPECT_EQ(p.reports, c.reports);
        EXPECT_EQ(p.output.calls, c.calls);
        // The count holds in both outcomes: a good reload has the same rows, and a failed one
        // keeps the music loaded before.
        EXPECT_EQ(p.session.music().rows.size(), rows);
    }
    fs::remove_all(dir);
}

// A file is reported once it has stayed the same over two looks.
TEST(ContentWatcher, ReportsAChangedFileOnceItIsStable) {
    const fs::path dir = fs::path(::testing::TempDir()) / "zo3-watch";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<std::string> files = play::watchedFiles(dir.string());
    // The files exist before the watcher is made, so their first content is its starting point and
    // the first poll reports nothing.
    for (const std::string& f : files) std::ofstream(f) << "first";
    play::ContentWatcher watcher(files);

    // Each new text has another length than the one it replaces, such as "second" after "first",
    // so a change is visible even if both writes got the same file time.
    auto write = [&](int file, const std::string& text) {
        std::ofstream(files[file], std::ios::trunc) << text;
    };
    auto append = [&](int file, const std::string& text) {
        std::ofstream(files[file], std::ios::app) << text;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<int> reported;
    };
    // Each step is one poll. A change is held back at the poll that first sees it and reported at
    // the next if nothing moved in between: the archive at "half" is not reported, growing starts
    // the wait again, and the poll after that names it. A removed file goes the same way. Files
    // that settle together come in one answer, the script before the music although the music was
    // written first.
    const Step steps[] = {
        {"nothing changed", [] {}, {}},
        {"the script rewritten: seen once", [&] { write(play::kWatchedScript, "second"); }, {}},
        {"the script stayed so", [] {}, {play::kWatchedScript}},
        {"reported once only", [] {}, {}},
        {"the archive half written", [&] { write(play::kWatchedArchive, "half"); }, {}},
        {"the archive still growing", [&] { append(play::kWatchedArchive, " more"); }, {}},
        {"the archive done", [] {}, {play::kWatchedArchive}},
        {"the music removed", [&] { fs::remove(files[play::kWatchedMusic]); }, {}},
        {"the music still gone", [] {}, {play::kWatchedMusic}},
        {"two files changed together",
         [&] {
             write(play::kWatchedMusic, "back");
             write(play::kWatchedScript, "third, longer");
         },
         {}},
        {"both stable", [] {}, {play::kWatchedScript, play::kWatchedMusic}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(watcher.poll(), step.reported);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zo3
