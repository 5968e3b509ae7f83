/*
 * Brings up the show's GL window through the WindowSystem interface and takes it down again.
 * createGLWindow() performs the steps in a fixed order and sets a flag in WindowState after each
 * resource it gains. killGLWindow() reads those flags, so it can undo a set-up that stopped
 * halfway as well as a complete one. When the display cannot switch modes, letterbox() fits the
 * requested frame into the desktop.
 */
#include "shell/window.h"

namespace zo3 {

const char* const kErrorCaption = "Error";
const char* const kFullscreenCaption = "Fullscreen";

namespace {

// Tears down before reporting, so that a full-screen window is gone and its cursor is back when
// the message box appears.
bool failAfterTearDown(WindowSystem& system, WindowState& state, const char* text) {
    killGLWindow(system, state);
    system.showMessage(kErrorCaption, text);
    return false;
}

}  // namespace

Viewport letterbox(int clientWidth, int clientHeight, int frameWidth, int frameHeight) {
    Viewport view{0, 0, clientWidth, clientHeight};
    // Sizes that are not positive give the whole client area, which also keeps the divisions below
    // from dividing by zero.
    if (frameWidth <= 0 || frameHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return view;
    // The products of two sizes can exceed an int, so they are formed in 64 bits.
    const long long cw = clientWidth, ch = clientHeight, fw = frameWidth, fh = frameHeight;
    // Compares the shapes cw/ch and fw/fh by cross-multiplying, with no rounding.
    if (cw * fh <= ch * fw) {
        // As wide as the client area, bars above and below.
        view.height = static_cast<int>((2 * cw * fh + fw) / (2 * fw));
    } else {
        // Adding half the divisor rounds to nearest: a 1024x768 frame in 1920x1080 gives
        // (2*1080*1024 + 768) / 1536 = 1440, and the view then starts at x 240.
        view.width = static_cast<int>((2 * ch * fw + fh) / (2 * fh));
    }
    view.x = (clientWidth - view.width) / 2;
    view.y = (clientHeight - view.height) / 2;
    return view;
}

bool createGLWindow(WindowSystem& system, WindowState& state, const std::string& title,
                    int width, int height, int colourBits, int fullscreen) {
    state.fullscreen = fullscreen != 0;
    if (!system.registerClass()) {
        system.showMessage(kErrorCaption, "Failed to register the window class.");
        return false;
    }
    state.classRegistered = true;

    WindowStyle style = WindowStyle::Overlapped;
    int windowWidth = width;
    int windowHeight = height;
    if (state.fullscreen) {
        style = WindowStyle::FullscreenPopup;
        if (!system.changeDisplayMode(width, height, colourBits)) {
            // Most displays today cannot switch (a desktop compositor, a
            // laptop panel, a virtual display): the show fills the screen as
            // it is, the frame scaled to fit. Only a display with no full
            // screen at all leaves the choice to the viewer.
            if (system.desktopSize(windowWidth, windowHeight)) {
                style = WindowStyle::FullscreenDesktop;
                state.fillsDesktop = true;
            } else {
                if (!system.askYesNo(kFullscreenCaption,
                                     "Unable to set fullscreen mode.\nUse windowed mode instead?")) {
                    return false;
                }
                style = WindowStyle::Popup;
            }
            // No display mode was changed, so killGLWindow() must not restore one; for a
            // desktop-filling window, fillsDesktop still makes it bring the cursor back.
            state.fullscreen = false;
        }
        system.showCursor(false);
    }

    // The pixel format request goes with the window: on the platforms we run
    // on, the visual of a GL window is fixed when the window is made.
    PixelFormatRequest format;
    // Only the low eight bits count: 32 stays 32, but 256 becomes 0.
    format.colourBits = colourBits & 0xff;

    if (!system.createWindow(title, windowWidth, windowHeight, style, format)) {
        return failAfterTearDown(system, state, "Window creation error.");
    }
    state.window = true;
    if (!system.getDeviceContext()) {
        return failAfterTearDown(system, state, "Unable to create a GL device context.");
    }
    state.deviceContext = true;
    if (!system.choosePixelFormat()) {
        return failAfterTearDown(system, state, "Unable to find a suitable pixelformat.");
    }
    if (!system.setPixelFormat()) {
        return failAfterTearDown(system, state, "Unable to set the pixelformat.");
    }
    if (!system.createRenderingContext()) {
        return failAfterTearDown(system, state, "Unable to create a GL rendering context.");
    }
    state.renderingContext = true;
    if (!system.makeCurrent()) {
        return failAfterTearDown(system, state, "Unable to activate the GL rendering context.");
    }

    system.showInFront();
    // The viewport is fitted to the requested shape, while the state below records the full window
    // size.
    system.setViewport(state.fillsDesktop ? letterbox(windowWidth, windowHeight, width, height)
                                          : Viewport{0, 0, width, height});
    state.clientWidth = windowWidth;
    state.clientHeight = windowHeight;
    return true;
}

// Releases in the reverse order of creation, since the context depends on the window and the
// window on the registered class. A failed step is reported but does not stop the rest. Each
// resource flag is cleared, so a second call does not release anything twice.
void killGLWindow(WindowSystem& system, WindowState& state) {
    if (state.fullscreen) {
        system.restoreDisplayMode();
        system.showCursor(true);
    } else if (state.fillsDesktop) {
        system.showCursor(true);
    }
    if (state.renderingContext) {
        // The context is detached before it is deleted.
        if (!system.releaseCurrent()) {
            system.showMessage(kErrorCaption, "Release of DC and RC failed.");
        }
        if (!system.deleteRenderingContext()) {
            system.showMessage(kErrorCaption, "Release rendering context failed.");
        }
        state.renderingContext = false;
    }
    if (state.deviceContext) {
        if (!system.releaseDeviceContext()) {
            system.showMessage(kErrorCaption, "Release device context failed.");
        }
        state.deviceContext = false;
    }
    if (state.window) {
        if (!system.destroyWindow()) system.showMessage(kErrorCaption, "Could not release hWnd.");
        state.window = false;
    }
    if (state.classRegistered) {
        if (!system.unregisterClass()) {
            system.showMessage(kErrorCaption, "Could not unregister class.");
        }
        state.classRegistered = false;
    }
}

}  // namespace zo3
