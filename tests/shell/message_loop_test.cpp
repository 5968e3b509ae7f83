/*
 * Drives runMessageLoop and windowProc with a scripted port in place of a real window. The frame
 * callbacks put messages into the port's queue while they "draw", which fixes the moment each one
 * arrives, and port and callbacks write to one log, so its order shows how frames, presents,
 * retrievals and the shutdown interleave. The loop tests expect waiting messages to be handled
 * before another frame is drawn, and an exit code of 0. The table tests skip the loop and hand one
 * message straight to windowProc.
 */
#include "shell/message_loop.h"
#include "tests/support/scripted_port.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace zo3 {
namespace {

using test::ScriptedPort;

Message key(MessageKind kind, int code) { return Message{kind, code}; }

TEST(MessageLoop, EscapeEndsAfterTheFrameInProgressIsPresented) {
    ScriptedPort port;
    ShellState state;
    int frames = 0;
    auto frame = [&] {
        ++frames;
        port.log.push_back("frame " + std::to_string(frames));
        // Escape goes down while frame 2 is being drawn.
        if (frames == 2) port.queue.push_back(key(MessageKind::KeyDown, kVirtualKeyEscape));
        return 1;
    };
    bool shutDown = false;
    const int code = runMessageLoop(port, state, frame, [&] {
        shutDown = true;
        port.log.push_back("shutDown");
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shutDown);
    EXPECT_EQ(frames, 2);
    // Frame 1 leaves the queue empty, so no "get" follows it. Frame 2 is still presented before
    // the key is retrieved, and the quit is posted without a third frame.
    const std::vector<std::string> expected = {"frame 1", "present", "frame 2", "present",
                                               "get",     "postQuit", "quit", "shutDown"};
    EXPECT_EQ(port.log, expected);
}

// The release of Escape arrives after the close was sent, so it is retrieved
// before the quit message; its key code must not become the exit code.
class ReleasingPort : public ScriptedPort {
public:
    void postQuit(int code) override {
        // The release has to be queued before the base call; the other way round it would no
        // longer come ahead of the quit.
        queue.push_back(Message{MessageKind::KeyUp, kVirtualKeyEscape});
        ScriptedPort::postQuit(code);
    }
};

TEST(MessageLoop, EscapeReleasedBeforeTheQuitStillExitsWithZero) {
    ReleasingPort port;
    ShellState state;
    int frames = 0;
    auto frame = [&] {
        if (++frames == 1) port.queue.push_back(key(MessageKind::KeyDown, kVirtualKeyEscape));
        return 1;
    };
    // Escape's code is 27, so a loop that returned the code of the last ordinary message would
    // give 27 here.
    EXPECT_EQ(runMessageLoop(port, state, frame, [] {}), 0);
    EXPECT_EQ(frames, 1);
}

TEST(MessageLoop, FrameReturningZeroIsPresentedThenTheWindowCloses) {
    ScriptedPort port;
    ShellState state;
    int frames = 0;
    auto frame = [&] {
        ++frames;
        port.log.push_back("frame");
        // A zero asks the loop to stop. The third frame is still presented, and no "get" appears
        // in the log because the close doesn't come from a queued message.
        return frames < 3 ? 1 : 0;
    };
    const int code = runMessageLoop(port, state, frame, [&] { port.log.push_back("shutDown"); });
    EXPECT_EQ(code, 0);
    const std::vector<std::string> expected = {"frame", "present", "frame",    "present",
                                               "frame", "present", "postQuit", "quit",
                                               "shutDown"};
    EXPECT_EQ(port.log, expected);
}

TEST(MessageLoop, NoFramesRunWhileMessagesKeepArriving) {
    ScriptedPort port;
    ShellState state;
    int frames = 0;
    auto frame = [&] {
        ++frames;
        port.log.push_back("frame");
        if (frames == 1) {
            // A drag: three messages in a row, then the user closes the window.
            for (int i = 0; i < 3; ++i) port.queue.push_back(Message{MessageKind::Other});
            // Fourth in the queue, so the log shows four retrievals in a row and then the viewport
            // call, all before frame 2.
            port.queue.push_back(Message{MessageKind::Size, 0, 300, 200});
        }
        if (frames == 2) port.queue.push_back(Message{MessageKind::Close});
        return 1;
    };
    const int code = runMessageLoop(port, state, frame, [] {});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(frames, 2);
    const std::vector<std::string> expected = {
        "frame", "present", "get", "get", "get", "get", "viewport 300x200",
        "frame", "present", "get", "postQuit", "quit"};
    EXPECT_EQ(port.log, expected);
    EXPECT_EQ(state.clientWidth, 300);
    EXPECT_EQ(state.clientHeight, 200);
}

// A queue whose retrieval fails after the first message.
class FailingPort : public ScriptedPort {
public:
    int calls = 0;
    // With a message reported as waiting at every check, the loop has no idle moment in which to
    // draw, so frames stays 0.
    bool messageWaiting() override { return true; }
    int getMessage(Message& m) override {
        // The first call delivers the queued message and later ones return -1. The loop must take
        // that as the end: a test for nonzero alone would go on forever.
        return ++calls == 1 ? ScriptedPort::getMessage(m) : -1;
    }
};

TEST(MessageLoop, RetrievalErrorEndsTheLoop) {
    FailingPort port;
    ShellState state;
    port.queue.push_back(Message{MessageKind::Other});
    bool shutDown = false;
    int frames = 0;
    auto frame = [&] { return ++frames; };
    EXPECT_EQ(runMessageLoop(port, state, frame, [&] { shutDown = true; }), 0);
    EXPECT_TRUE(shutDown);
    EXPECT_EQ(frames, 0);
}

struct ProcCase {
    const char* name;
    Message message;
    std::vector<std::string> portLog;
    int escapeAfter;
};

// Test names carry the case name; this keeps CTest's listing readable.
void PrintTo(const ProcCase& c, std::ostream* os) { *os << c.name; }

class WindowProcTest : public ::testing::TestWithParam<ProcCase> {};

TEST_P(WindowProcTest, HandlesMessage) {
    const ProcCase& c = GetParam();
    // Logging the default processing tells a swallowed message, with an empty log, from one passed
    // on, which logs "default".
    struct LoggingPort : ScriptedPort {
        void defaultProcessing(const Message&) override { log.push_back("default"); }
    } port;
    ShellState state;
    EXPECT_EQ(windowProc(state, port, c.message), 0);
    EXPECT_EQ(port.log, c.portLog);
    EXPECT_EQ(state.keyDown[kVirtualKeyEscape], c.escapeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowProcTest,
    ::testing::Values(
        ProcCase{"Activate", {MessageKind::Activate}, {}, 0},
        ProcCase{"ScreenSaverSwallowed", {MessageKind::SysCommand, kCommandScreenSave}, {}, 0},
        ProcCase{"MonitorPowerSwallowed", {MessageKind::SysCommand, kCommandMonitorPower}, {}, 0},
        ProcCase{"OtherCommandDefault", {MessageKind::SysCommand, 0xF060}, {"default"}, 0},
        ProcCase{"ClosePostsQuit", {MessageKind::Close}, {"postQuit"}, 0},
        ProcCase{"EscapeDown", {MessageKind::KeyDown, 27}, {}, 1},
        ProcCase{"EscapeUp", {MessageKind::KeyUp, 27}, {}, 0},
        ProcCase{"SizeSetsViewport", {MessageKind::Size, 0, 640, 360}, {"viewport 640x360"}, 0},
        ProcCase{"MouseDefault", {MessageKind::Other}, {"default"}, 0}),
    [](const ::testing::TestParamInfo<ProcCase>& testInfo) { return testInfo.param.name; });

TEST(WindowProc, HeldKeyRepeatsOneAndReleaseWritesZero) {
    ScriptedPort port;
    ShellState state;
    // Repeated key-downs store 1 each time and don't count up, so a single release is enough to
    // clear the key.
    for (int i = 0; i < 3; ++i) windowProc(state, port, Message{MessageKind::KeyDown, 'A'});
    EXPECT_EQ(state.keyDown['A'], 1);
    windowProc(state, port, Message{MessageKind::KeyUp, 'A'});
    EXPECT_EQ(state.keyDown['A'], 0);
}

}  // namespace
}  // namespace zo3
