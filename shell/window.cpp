#include "shell/window.h"

namespace zo3 {

const char* const kErrorCaption = "Error";
const char* const kFullscreenCaption = "Fullscreen";

namespace {

bool failAfterTearDown(WindowSystem& system, WindowState& state, const char* text) {
    killGLWindow(system, state);
    system.showMessage(kErrorCaption, text);
    return false;
}

}  // namespace

bool createGLWindow(WindowSystem& system, WindowState& state, const std::string& title,
                    int width, int height, int colourBits, int fullscreen) {
    state.fullscreen = fullscreen != 0;
    if (!system.registerClass()) {
        system.showMessage(kErrorCaption, "Failed to register the window class.");
        return false;
    }
    state.classRegistered = true;

    WindowStyle style = WindowStyle::Overlapped;
    if (state.fullscreen) {
        style = WindowStyle::FullscreenPopup;
        if (!system.changeDisplayMode(width, height, colourBits)) {
            if (!system.askYesNo(kFullscreenCaption,
                                 "Unable to set fullscreen mode.\nUse windowed mode instead?")) {
                return false;
            }
            state.fullscreen = false;
            style = WindowStyle::Popup;
        }
        system.showCursor(false);
    }

    // The pixel format request goes with the window: on the platforms we run
    // on, the visual of a GL window is fixed when the window is made.
    PixelFormatRequest format;
    format.colourBits = colourBits & 0xff;

    if (!system.createWindow(title, width, height, style, format)) {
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
    system.setViewport(width, height);
    state.clientWidth = width;
    state.clientHeight = height;
    return true;
}

void killGLWindow(WindowSystem& system, WindowState& state) {
    if (state.fullscreen) {
        system.restoreDisplayMode();
        system.showCursor(true);
    }
    if (state.renderingContext) {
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
