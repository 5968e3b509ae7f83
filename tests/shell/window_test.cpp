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
    std::set<std::string> failing;
    bool answerYes = true;
    std::vector<std::string> log;
    std::vector<std::string> boxes;
    WindowStyle style = WindowStyle::Overlapped;
    PixelFormatRequest format;

    bool step(const std::string& name) {
        log.push_back(name);
        return failing.count(name) == 0;
    }
    void showMessage(const std::string& caption, const std::string& text) override {
        boxes.push_back(caption + ": " + text);
    }
    bool askYesNo(const std::string& caption, const std::string& text) override {
        boxes.push_back(caption + "? " + text);
        return answerYes;
    }
    bool registerClass() override { return step("register"); }
    bool unregisterClass() override { return step("unregister"); }
    bool changeDisplayMode(int, int, int) override { return step("mode"); }
    bool restoreDisplayMode() override { return step("restoreMode"); }
    void showCursor(bool visible) override { log.push_back(visible ? "cursor on" : "cursor off"); }
    bool createWindow(const std::string&, int, int, WindowStyle s,
                      const PixelFormatRequest& f) override {
        style = s;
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
    void setViewport(int w, int h) override {
        log.push_back("viewport " + std::to_string(w) + "x" + std::to_string(h));
    }
};

TEST(CreateGLWindow, WindowedOpensEveryStepInOrder) {
    ScriptedWindowSystem system;
    WindowState state;
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 640, 480, 16, 0));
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
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 640, 480, 256 + 24, 0));
    EXPECT_EQ(system.format.colourBits, 24);
}

TEST(CreateGLWindow, FullScreenAcceptedHidesCursorAndKeepsTheFlag) {
    ScriptedWindowSystem system;
    WindowState state;
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 800, 600, 32, 1));
    EXPECT_EQ(system.style, WindowStyle::FullscreenPopup);
    EXPECT_TRUE(state.fullscreen);
    EXPECT_EQ(system.log[1], "mode");
    EXPECT_EQ(system.log[2], "cursor off");
    EXPECT_TRUE(system.boxes.empty());
}

TEST(CreateGLWindow, RefusedModeAnsweredYesGivesBorderlessWindowOnTheDesktop) {
    ScriptedWindowSystem system;
    system.failing = {"mode"};
    WindowState state;
    ASSERT_TRUE(createGLWindow(system, state, "ZO3", 800, 600, 32, 1));
    EXPECT_EQ(system.style, WindowStyle::Popup);
    EXPECT_FALSE(state.fullscreen);
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0],
              "Fullscreen? Unable to set fullscreen mode.\nUse windowed mode instead?");
    EXPECT_EQ(system.log[2], "cursor off");
}

TEST(CreateGLWindow, RefusedModeAnsweredNoEndsWithoutAnotherMessage) {
    ScriptedWindowSystem system;
    system.failing = {"mode"};
    system.answerYes = false;
    WindowState state;
    EXPECT_FALSE(createGLWindow(system, state, "ZO3", 800, 600, 32, 1));
    EXPECT_EQ(system.boxes.size(), 1u);
    const std::vector<std::string> expected = {"register", "mode"};
    EXPECT_EQ(system.log, expected);
}

struct FailureCase {
    const char* name;
    const char* failingStep;
    const char* message;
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
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0], std::string("Error: ") + c.message);
    auto failedAt = std::find(system.log.begin(), system.log.end(), c.failingStep);
    ASSERT_NE(failedAt, system.log.end());
    EXPECT_EQ(std::vector<std::string>(failedAt + 1, system.log.end()), c.tearDown);
}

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
    WindowState state{true, true, true, true, true, 0, 0};
    killGLWindow(system, state);
    const std::vector<std::string> expected = {"restoreMode", "cursor on", "releaseCurrent",
                                               "deleteRc",    "releaseDc", "destroyWindow",
                                               "unregister"};
    EXPECT_EQ(system.log, expected);
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0], std::string("Error: ") + c.message);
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

}  // namespace
}  // namespace zo3
