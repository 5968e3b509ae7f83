/*
 * Opens and closes a window through a scripted window system and checks the calls made, the boxes
 * shown and the WindowState left behind. Each fallible call is logged under a short name and fails
 * if that name is in the failing set, so a test picks the point of failure and compares the log
 * after it. The creation tests cover windowed mode, full screen and the fallbacks for a refused
 * display mode; the teardown tests start either from a failed creation or from a state filled in
 * by hand. The letterbox tests need no window system: they compare computed rectangles.
 */
#include "shell/window.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zo3 {
namespace {

// A window system whose steps succeed unless named in `failing`, and which
// logs every call and every box it shows.
class ScriptedWindowSystem : public WindowSystem {
public:
    // Entries must match the names passed to step() exactly. "show", the cursor calls and the
    // viewport don't go through step(), so naming them here has no effect.
    std::set<std::string> failing;
    bool answerYes = true;
    int desktopWidth = 1920;  // the desktop that "desktop" reports
    int desktopHeight = 1080;
    std::vector<std::string> log;
    // Kept apart from log, so the expected call sequences contain no boxes, and the order of a box
    // relative to the calls isn't recorded.
    std::vector<std::string> boxes;
    WindowStyle style = WindowStyle::Overlapped;
    int windowWidth = 0;
    int windowHeight = 0;
    PixelFormatRequest format;

    bool step(const std::string& name) {
        // Logged before the outcome is decided, so a failing step appears in the log too; the
        // failure tests search for it there.
        log.push_back(name);
        return failing.count(name) == 0;
    }
    void showMessage(const std::string& caption, const std::string& text) override {
        boxes.push_back(caption + ": " + text);
    }
    bool askYesNo(const std::string& caption, const std::string& text) override {
        // The "? " separator tells a question from a plain message, which uses ": ".
        boxes.push_back(caption + "? " + text);
        return answerYes;
    }
    bool registerClass() override { return step("register"); }
    bool unregisterClass() override { return step("unregister"); }
    bool changeDisplayMode(int, int, int) override { return step("mode"); }
    bool desktopSize(int& width, int& height) override {
        // On failure the two outputs are left untouched.
        if (!step("desktop")) return false;
        width = desktopWidth;
        height = desktopHeight;
        return true;
    }
    bool restoreDisplayMode() override { return step("restoreMode"); }
    void showCursor(bool visible) override { log.push_back(visible ? "cursor on" : "cursor off"); }
    bool createWindow(const std::string&, int w, int h, WindowStyle s,
                      const PixelFormatRequest& f) override {
        // The arguments are recorded before the step's outcome is known, so they can be inspected
        // even when creation fails.
        style = s;
        windowWidth = w;
        windowHeight = h;
        format = f;
        return step("window");
    }
    bool destroyWindow() override { return step("destroyWindow"); }
    bool getDeviceContext() override { return step("dc"); }
    bool releaseDeviceContext() override { return step("releaseDc"); }
    bool choosePixelFormat() override { return step("choose"); }
    bool setPixelFormat() override { return step("set"); }
    bool createRenderingContext() override { return step("rc"); }
    bool deleteRenderingContext() override { return step("deleteRc"); }
    bool makeCurrent() override { return step("current"); }
    bool releaseCurrent() override { return step("releaseCurrent"); }
    void showInFront() override { log.push_back("show"); }
    void setViewport(const Viewport& v) override {
        std::string at;
        // The offset is written only when it isn't zero: a full viewport reads "viewport 640x480",
        // a centred one "viewport 240,0 1440x1080".
        if (v.x != 0 || v.y != 0) at = std::to_string(v.x) + "," + std::to_string(v.y) + " ";
        log.push_back("viewport " + at + std::to_string(v.width) + "x" + std::to_string(v.height));
    }
};

TEST(CreateGLWindow, WindowedOpensEveryStepInOrder) {
    ScriptedWindowSystem system;
    WindowState state;
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 640, 480, 16, 0));
    // With the fullscreen argument 0 there is no "mode" and no cursor call. The order is fixed by
    // what each step needs: the context requires a pixel format, and the format a device context.
    const std::vector<std::string> expected = {"register", "window", "dc",      "choose", "set",
                                               "rc",       "current", "show", "viewport 640x480"};
    EXPECT_EQ(system.log, expected);
    EXPECT_EQ(system.style, WindowStyle::Overlapped);
    EXPECT_EQ(system.format.colourBits, 16);
    EXPECT_EQ(system.format.depthBits, 16);
    EXPECT_TRUE(system.format.doubleBuffer);
    EXPECT_TRUE(system.boxes.empty());
    EXPECT_EQ(state.clientWidth, 640);
    EXPECT_EQ(state.clientHeight, 480);
}

TEST(CreateGLWindow, ColourBitsAreCutToTheirLowEightBits) {
    ScriptedWindowSystem system;
    WindowState state;
    // 256 + 24 is 280, and its low eight bits are 24.
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 640, 480, 256 + 24, 0));
    EXPECT_EQ(system.format.colourBits, 24);
}

TEST(CreateGLWindow, FullScreenAcceptedHidesCursorAndKeepsTheFlag) {
    ScriptedWindowSystem system;
    WindowState state;
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 800, 600, 32, 1));
    EXPECT_EQ(system.style, WindowStyle::FullscreenPopup);
    EXPECT_TRUE(state.fullscreen);
    // Index 0 is "register". The mode is changed and the cursor hidden before the window is
    // created.
    EXPECT_EQ(system.log[1], "mode");
    EXPECT_EQ(system.log[2], "cursor off");
    EXPECT_TRUE(system.boxes.empty());
}

TEST(CreateGLWindow, RefusedModeFillsTheDesktopAsItIsWithoutAsking) {
    ScriptedWindowSystem system;
    system.failing = {"mode"};
    WindowState state;
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 1024, 768, 32, 1));
    // The window covers the 1920x1080 desktop, but the picture keeps the 1024x768 shape: 1080 /
    // 768 is 1.40625, 1024 times that is 1440, and (1920 - 1440) / 2 leaves 240 on each side.
    const std::vector<std::string> expected = {
        "register", "mode", "desktop", "cursor off", "window", "dc", "choose", "set", "rc",
        "current",  "show", "viewport 240,0 1440x1080"};
    EXPECT_EQ(system.log, expected);
    EXPECT_TRUE(system.boxes.empty());
    EXPECT_EQ(system.style, WindowStyle::FullscreenDesktop);
    EXPECT_EQ(system.windowWidth, 1920);
    EXPECT_EQ(system.windowHeight, 1080);
    EXPECT_FALSE(state.fullscreen);  // the display mode was not changed
    EXPECT_TRUE(state.fillsDesktop);
    EXPECT_EQ(state.clientWidth, 1920);
    EXPECT_EQ(state.clientHeight, 1080);
}

TEST(CreateGLWindow, DesktopFillThatFailsLaterShowsTheCursorAgainAndKeepsTheMode) {
    ScriptedWindowSystem system;
    system.failing = {"mode", "rc"};
    WindowState state;
    EXPECT_FALSE(createGLWindow(system, state, "ZO3", 1024, 768, 32, 1));
    // The last five entries start at the failing "rc". There is no "restoreMode", since the mode
    // was never changed, and no "deleteRc", since no context was created. The cursor was hidden,
    // so it must be shown again.
    const std::vector<std::string> tearDown(system.log.end() - 5, system.log.end());
    const std::vector<std::string> expected = {"rc", "cursor on", "releaseDc", "destroyWindow",
                                               "unregister"};
    EXPECT_EQ(tearDown, expected);
}

TEST(CreateGLWindow, RefusedModeAnsweredYesGivesBorderlessWindowOnTheDesktop) {
    ScriptedWindowSystem system;
    // With the desktop size unavailable as well, the user is asked. Yes gives a borderless window
    // of the requested 800x600, and the viewport fills it without an offset.
    system.failing = {"mode", "desktop"};
    WindowState state;
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 800, 600, 32, 1));
    EXPECT_EQ(system.style, WindowStyle::Popup);
    EXPECT_EQ(system.windowWidth, 800);
    EXPECT_EQ(system.windowHeight, 600);
    EXPECT_FALSE(state.fullscreen);
    EXPECT_FALSE(state.fillsDesktop);
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0],
              "Fullscreen? Unable to set fullscreen mode.\nUse windowed mode instead?");
    // Index 3 follows "register", "mode" and "desktop": the cursor is hidden for the borderless
    // window too.
    EXPECT_EQ(system.log[3], "cursor off");
    EXPECT_EQ(system.log.back(), "viewport 800x600");
}

TEST(CreateGLWindow, RefusedModeAnsweredNoEndsWithoutAnotherMessage) {
    ScriptedWindowSystem system;
    system.failing = {"mode", "desktop"};
    system.answerYes = false;
    WindowState state;
    EXPECT_FALSE(createGLWindow(system, state, "ZO3", 800, 600, 32, 1));
    // The one box is the question itself; answering no must not add an error box. The log stops at
    // "desktop", so no window was attempted.
    EXPECT_EQ(system.boxes.size(), 1u);
    const std::vector<std::string> expected = {"register", "mode", "desktop"};
    EXPECT_EQ(system.log, expected);
}

struct FailureCase {
    const char* name;
    const char* failingStep;
    const char* message;
    // Compared with the whole rest of the log, so an extra or missing release fails the case.
    std::vector<std::string> tearDown;  // the calls after the failing step
};

// Test names carry the case name; this keeps CTest's listing readable.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CreateFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CreateFailureTest, TearsDownThenShowsItsMessage) {
    const FailureCase& c = GetParam();
    ScriptedWindowSystem system;
    system.failing = {c.failingStep};
    WindowState state;
    EXPECT_FALSE(createGLWindow(system, state, "ZO3", 640, 480, 32, 0));
    // An ASSERT, because the next line indexes boxes[0]; the one on failedAt likewise protects
    // failedAt + 1 from running past the end.
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0], std::string("Error: ") + c.message);
    auto failedAt = std::find(system.log.begin(), system.log.end(), c.failingStep);
    ASSERT_NE(failedAt, system.log.end());
    EXPECT_EQ(std::vector<std::string>(failedAt + 1, system.log.end()), c.tearDown);
}

// What was acquired is released in reverse order, and a step that failed to acquire something has
// nothing to release. "choose" and "set" acquire nothing new, so they share one list with "rc".
// When "current" fails, the rendering context already exists, so it is released and deleted as
// well.
INSTANTIATE_TEST_SUITE_P(
    Steps, CreateFailureTest,
    ::testing::Values(
        FailureCase{"Register", "register", "Failed to register the window class.", {}},
        FailureCase{"Window", "window", "Window creation error.", {"unregister"}},
        FailureCase{"DeviceContext", "dc", "Unable to create a GL device context.",
                    {"destroyWindow", "unregister"}},
        FailureCase{"Choose", "choose", "Unable to find a suitable pixelformat.",
                    {"releaseDc", "destroyWindow", "unregister"}},
        FailureCase{"Set", "set", "Unable to set the pixelformat.",
                    {"releaseDc", "destroyWindow", "unregister"}},
        FailureCase{"Context", "rc", "Unable to create a GL rendering context.",
                    {"releaseDc", "destroyWindow", "unregister"}},
        FailureCase{"Current", "current", "Unable to activate the GL rendering context.",
                    {"releaseCurrent", "deleteRc", "releaseDc", "destroyWindow", "unregister"}}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) { return testInfo.param.name; });

struct TearDownCase {
    const char* name;
    const char* failingStep;
    const char* message;
};

// Test names carry the case name; this keeps CTest's listing readable.
void PrintTo(const TearDownCase& c, std::ostream* os) { *os << c.name; }

class TearDownTest : public ::testing::TestWithParam<TearDownCase> {};

TEST_P(TearDownTest, ReportsEachFailedReleaseAndGoesOn) {
    const TearDownCase& c = GetParam();
    ScriptedWindowSystem system;
    system.failing = {c.failingStep};
    WindowState state;
    // Marks everything as held without opening it, so killGLWindow has each of its releases to
    // attempt.
    state.fullscreen = state.classRegistered = state.window = state.deviceContext =
        state.renderingContext = true;
    killGLWindow(system, state);
    // The same seven calls are expected whichever release fails: one failure must not stop the
    // later ones.
    const std::vector<std::string> expected = {"restoreMode", "cursor on", "releaseCurrent",
                                               "deleteRc",    "releaseDc", "destroyWindow",
                                               "unregister"};
    EXPECT_EQ(system.log, expected);
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0], std::string("Error: ") + c.message);
    // The flags are cleared even for the release that failed, so the state no longer claims to
    // hold any of these.
    EXPECT_FALSE(state.renderingContext || state.deviceContext || state.window ||
                 state.classRegistered);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TearDownTest,
    ::testing::Values(TearDownCase{"ReleaseCurrent", "releaseCurrent", "Release of DC and RC failed."},
                      TearDownCase{"DeleteContext", "deleteRc", "Release rendering context failed."},
                      TearDownCase{"ReleaseDc", "releaseDc", "Release device context failed."},
                      TearDownCase{"DestroyWindow", "destroyWindow", "Could not release hWnd."},
                      TearDownCase{"Unregister", "unregister", "Could not unregister class."}),
    [](const ::testing::TestParamInfo<TearDownCase>& testInfo) { return testInfo.param.name; });

struct LetterboxCase {
    const char* name;
    int clientWidth, clientHeight, frameWidth, frameHeight;
    // In the order x, y, width, height, as a viewport for the client area.
    Viewport expected;
};

void PrintTo(const LetterboxCase& c, std::ostream* os) { *os << c.name; }

class LetterboxTest : public ::testing::TestWithParam<LetterboxCase> {};

TEST_P(LetterboxTest, FitsTheFramesShapeCentred) {
    const LetterboxCase& c = GetParam();
    // The largest rectangle with the frame's proportions that fits the client area. The full width
    // or the full height is used, and the space left over is split between the two sides.
    const Viewport v = letterbox(c.clientWidth, c.clientHeight, c.frameWidth, c.frameHeight);
    EXPECT_EQ(v.x, c.expected.x);
    EXPECT_EQ(v.y, c.expected.y);
    EXPECT_EQ(v.width, c.expected.width);
    EXPECT_EQ(v.height, c.expected.height);
}

// PortraitScreen uses the full width: 1080 * 768 / 1024 is 810, and (1920 - 810) / 2 is 555. In
// LengthRoundsToNearest, 1000 * 2 / 3 is 666.67 and becomes 667; the remaining 333 halves to 166,
// rounded down, so the other side gets 167. A frame width of 0 has no proportions to keep, and the
// whole area is returned instead of dividing by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, LetterboxTest,
    ::testing::Values(
        LetterboxCase{"BarsLeftAndRight", 1920, 1080, 1024, 768, {240, 0, 1440, 1080}},
        LetterboxCase{"BarsAboveAndBelow", 1280, 1024, 1024, 768, {0, 32, 1280, 960}},
        LetterboxCase{"SameShapeFillsIt", 1024, 768, 640, 480, {0, 0, 1024, 768}},
        LetterboxCase{"WideFrameOnAnOldScreen", 1024, 768, 1920, 1080, {0, 96, 1024, 576}},
        LetterboxCase{"PortraitScreen", 1080, 1920, 1024, 768, {0, 555, 1080, 810}},
        LetterboxCase{"OddBarsRoundTheRestDown", 1366, 768, 1024, 768, {171, 0, 1024, 768}},
        LetterboxCase{"LengthRoundsToNearest", 1000, 1000, 3, 2, {0, 166, 1000, 667}},
        LetterboxCase{"NoFrameTakesTheWholeArea", 1920, 1080, 0, 768, {0, 0, 1920, 1080}},
        LetterboxCase{"NoClientArea", 0, 0, 1024, 768, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<LetterboxCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
