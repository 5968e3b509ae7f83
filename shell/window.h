// Opening the show's window with a double-buffered OpenGL context, and the
// tear-down used when opening fails. The steps and their messages live here;
// the window system behind them (SDL in the show, a scripted one in tests)
// sits behind the WindowSystem interface.
#pragma once

#include <string>

namespace zo3 {

enum class WindowStyle {
    Overlapped,         // an ordinary window with a frame, resizable
    Popup,              // borderless, on the unchanged desktop
    FullscreenPopup,    // borderless, in the changed display mode
    FullscreenDesktop,  // borderless over the whole display, in the desktop's own mode
};

// A rectangle of the window in GL's terms: x and y from the bottom left.
struct Viewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest rectangle of the frame's shape that fits the client area,
// centred: the frame scaled with its aspect kept, with bars where the two
// shapes differ. A frame with no pixels takes the whole client area.
Viewport letterbox(int clientWidth, int clientHeight, int frameWidth, int frameHeight);

struct PixelFormatRequest {
    int colourBits = 32;  // low 8 bits of the command-line field
    int depthBits = 16;
    bool doubleBuffer = true;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Message boxes: an OK box with a warning icon, and a Yes/No question.
    virtual void showMessage(const std::string& caption, const std::string& text) = 0;
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;

    virtual bool registerClass() = 0;
    virtual bool unregisterClass() = 0;
    // A temporary full-screen change to exactly this mode.
    virtual bool changeDisplayMode(int width, int height, int colourBits) = 0;
    // The size of the desktop that a full-screen window covers without a
    // change of mode; false when the display can show no full-screen window.
    virtual bool desktopSize(int& width, int& height) = 0;
    virtual bool restoreDisplayMode() = 0;
    virtual void showCursor(bool visible) = 0;

    virtual bool createWindow(const std::string& title, int width, int height, WindowStyle style,
                              const PixelFormatRequest& format) = 0;
    virtual bool destroyWindow() = 0;
    virtual bool getDeviceContext() = 0;
    virtual bool releaseDeviceContext() = 0;
    virtual bool choosePixelFormat() = 0;
    virtual bool setPixelFormat() = 0;
    virtual bool createRenderingContext() = 0;
    virtual bool deleteRenderingContext() = 0;
    virtual bool makeCurrent() = 0;
    virtual bool releaseCurrent() = 0;

    // Shown, in front, with the keyboard focus.
    virtual void showInFront() = 0;
    virtual void setViewport(const Viewport& viewport) = 0;
};

// The process's window state: which of the acquired things exist.
struct WindowState {
    bool fullscreen = false;    // the display mode was changed
    bool fillsDesktop = false;  // full screen in the desktop's own mode, the frame letterboxed
    bool classRegistered = false;
    bool window = false;
    bool deviceContext = false;
    bool renderingContext = false;
    int clientWidth = 0;
    int clientHeight = 0;
};

extern const char* const kErrorCaption;       // "Error"
extern const char* const kFullscreenCaption;  // "Fullscreen"

bool createGLWindow(WindowSystem& system, WindowState& state, const std::string& title,
                    int width, int height, int colourBits, int fullscreen);
void killGLWindow(WindowSystem& system, WindowState& state);

}  // namespace zo3
