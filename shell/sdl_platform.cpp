/*
 * Puts the shell's window and message interfaces on top of SDL2. createGLWindow() drives
 * SdlWindowSystem step by step: a display mode is only remembered, the window is made hidden with
 * its GL attributes, and the context is created and made current before the window is shown.
 * SdlMessagePort then works on that window, turning SDL events into messages for runMessageLoop()
 * and swapping buffers after a frame. When the frame shape is kept, the client size stored by
 * setViewport() also tells paintBars() where the bars lie.
 */
#include "shell/sdl_platform.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace zo3 {

// The range tests rely on SDL numbering these keys consecutively: SDLK_c is SDLK_a + 2 and gives
// 'C', SDLK_F5 gives 0x70 + 4 = 0x74. Keypad 0 needs its own case because SDL places it after
// keypad 9. A key without a code gives 0, which windowProc() records in a slot the loop does not
// read.
int virtualKeyFromSdl(int sdlKey) {
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) return 'A' + (sdlKey - SDLK_a);
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) return '0' + (sdlKey - SDLK_0);
    if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) return 0x70 + (sdlKey - SDLK_F1);
    if (sdlKey >= SDLK_KP_1 && sdlKey <= SDLK_KP_9) return 0x61 + (sdlKey - SDLK_KP_1);
    switch (sdlKey) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: return 0x0D;
    case SDLK_KP_ENTER: return 0x0D;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    default: return 0;
    }
}

SdlWindowSystem::~SdlWindowSystem() = default;

// A box needs a running display; without one the text goes to standard
// error, so that the reason is never lost.
void SdlWindowSystem::showMessage(const std::string& caption, const std::string& text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption.c_str(), text.c_str(),
                                 nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
}

bool SdlWindowSystem::askYesNo(const std::string& caption, const std::string& text) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    const SDL_MessageBoxData box = {SDL_MESSAGEBOX_WARNING, nullptr, caption.c_str(),
                                    text.c_str(), 2, buttons, nullptr};
    int answer = 0;
    if (SDL_ShowMessageBox(&box, &answer) != 0) {
        // Nobody can be asked: take the fallback, which keeps the show watchable.
        std::fprintf(stderr, "%s: %s yes\n", caption.c_str(), text.c_str());
        return true;
    }
    // Only the Yes button has id 1, so closing the box without pressing a button counts as No.
    return answer == 1;
}

bool SdlWindowSystem::registerClass() {
    // Otherwise SDL would queue its own quit event when the last window is asked to close. With
    // the hint off, closing goes through the Close message, and windowProc() posts the quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool SdlWindowSystem::unregisterClass() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

bool SdlWindowSystem::changeDisplayMode(int width, int height, int colourBits) {
    // The change is accepted when the display offers exactly this mode; it
    // takes effect when the full-screen window appears, and ends with it.
    const int count = SDL_GetNumDisplayModes(0);
    // On an error the count is negative, so the loop is skipped and the mode is refused.
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        if (bits == 24) bits = 32;  // a padded 32-bit pixel reports 24 significant bits
        if (mode.w == width && mode.h == height && bits == colourBits) {
            // The first match wins. It is only stored here; createWindow() applies it to a
            // FullscreenPopup window.
            haveMode_ = true;
            modeWidth_ = mode.w;
            modeHeight_ = mode.h;
            modeFormat_ = mode.format;
            modeRefreshRate_ = mode.refresh_rate;
            return true;
        }
    }
    return false;
}

bool SdlWindowSystem::desktopSize(int& width, int& height) {
    SDL_DisplayMode mode;
    // The outputs are written only on success, so after a failure createGLWindow() still has the
    // requested size for its popup window.
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
    width = mode.w;
    height = mode.h;
    return true;
}

bool SdlWindowSystem::restoreDisplayMode() {
    // Tear-down can get here without a window, when creating it failed; no mode has been switched
    // then, as the switch comes with the window.
    if (window_ != nullptr) SDL_SetWindowFullscreen(window_, 0);
    return true;
}

void SdlWindowSystem::showCursor(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool SdlWindowSystem::createWindow(const std::string& title, int width, int height,
                                   WindowStyle style, const PixelFormatRequest& format) {
    int red = 8, green = 8, blue = 8;
    // A depth of 16 asks for 5-6-5 bits, anything lower for 5-5-5, anything higher for 8-8-8.
    if (format.colourBits <= 16) {
        red = 5;
        green = format.colourBits == 16 ? 6 : 5;
        blue = 5;
    }
    // SDL reads these attributes when it makes the window and context, so they must be set first.
    // The chain stops at the first refusal; the result is kept for choosePixelFormat(), which
    // reports it as a pixel format failure.
    attributesAccepted_ = SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red) == 0 &&
                          SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green) == 0 &&
                          SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue) == 0 &&
                          SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0) == 0 &&
                          SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits) == 0 &&
                          SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0) == 0 &&
                          SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer) == 0 &&
                          SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                                              SDL_GL_CONTEXT_PROFILE_COMPATIBILITY) == 0;

    // The window stays hidden until showInFront(), so a failed set-up step never shows it.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    switch (style) {
    case WindowStyle::Overlapped: flags |= SDL_WINDOW_RESIZABLE; break;
    case WindowStyle::Popup: flags |= SDL_WINDOW_BORDERLESS; break;
    case WindowStyle::FullscreenPopup: flags |= SDL_WINDOW_FULLSCREEN; break;
    case WindowStyle::FullscreenDesktop: flags |= SDL_WINDOW_FULLSCREEN_DESKTOP; break;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               width, height, flags);
    if (window_ == nullptr) return false;
    if (style == WindowStyle::FullscreenPopup && haveMode_) {
        // Without an explicit mode SDL would go by the window's size with the desktop's format and
        // refresh rate, and the colour depth matched earlier would be lost.
        SDL_DisplayMode mode{modeFormat_, modeWidth_, modeHeight_, modeRefreshRate_, nullptr};
        if (SDL_SetWindowDisplayMode(window_, &mode) != 0) return false;
    }
    return true;
}

bool SdlWindowSystem::destroyWindow() {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return true;
}

bool SdlWindowSystem::getDeviceContext() {
    // The window's native drawable, which the GL context will draw to.
    SDL_SysWMinfo info;
    // SDL reads the caller's version from this structure, so it must be filled in before the
    // query.
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE;
}

// getDeviceContext() only queries the window and acquires nothing, so there is nothing to give
// back.
bool SdlWindowSystem::releaseDeviceContext() { return true; }

bool SdlWindowSystem::choosePixelFormat() {
    // The GL driver must be loaded and must have taken every attribute.
    return attributesAccepted_ && SDL_GL_GetProcAddress("glGetString") != nullptr;
}

bool SdlWindowSystem::setPixelFormat() {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL) != 0;
}

bool SdlWindowSystem::createRenderingContext() {
    context_ = SDL_GL_CreateContext(window_);
    return context_ != nullptr;
}

bool SdlWindowSystem::deleteRenderingContext() {
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    return true;
}

bool SdlWindowSystem::makeCurrent() { return SDL_GL_MakeCurrent(window_, context_) == 0; }

// Binding a null context detaches the current one; killGLWindow() does this before deleting it.
bool SdlWindowSystem::releaseCurrent() { return SDL_GL_MakeCurrent(window_, nullptr) == 0; }

void SdlWindowSystem::showInFront() {
    SDL_DisableScreenSaver();
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
}

void SdlWindowSystem::setViewport(const Viewport& viewport) {
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

bool SdlMessagePort::messageWaiting() {
    // SDL_PeepEvents() does not collect new input itself, so the queue is pumped first. Peeking
    // leaves the event in place for getMessage().
    SDL_PumpEvents();
    SDL_Event event;
    return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

int SdlMessagePort::getMessage(Message& message) {
    SDL_Event event;
    if (SDL_WaitEvent(&event) == 0) return -1;
    // The loop passes the same Message each time. Resetting it clears old codes and sizes, and
    // makes any event not translated below arrive as kind Other.
    message = Message{};
    switch (event.type) {
    case SDL_QUIT:
        message.kind = MessageKind::Quit;
        message.code = quitCode_;
        return 0;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        message.kind = event.type == SDL_KEYDOWN ? MessageKind::KeyDown : MessageKind::KeyUp;
        message.code = virtualKeyFromSdl(event.key.keysym.sym);
        return 1;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            message.kind = MessageKind::Close;
            break;
        // SDL sends this event for size changes made by the user and by the program alike, so the
        // viewport follows both.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            message.kind = MessageKind::Size;
            message.width = event.window.data1;
            message.height = event.window.data2;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            message.kind = MessageKind::Activate;
            break;
        default:
            break;
        }
        return 1;
    default:
        return 1;
    }
}

void SdlMessagePort::postQuit(int code) {
    // The SDL event pushed here carries no exit code; getMessage() picks it up from this member
    // when the event comes out of the queue.
    quitCode_ = code;
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

void SdlMessagePort::keepFrameShape(int frameWidth, int frameHeight, int clientWidth,
                                    int clientHeight) {
    keepShape_ = true;
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    // Applies the letterbox at once, without waiting for the first Size message; the shape fields
    // must be set by then.
    setViewport(clientWidth, clientHeight);
}

void SdlMessagePort::setViewport(int width, int height) {
    if (!keepShape_) {
        glViewport(0, 0, width, height);
        return;
    }
    // Kept for paintBars(), which has to work out the same letterbox again for each frame.
    clientWidth_ = width;
    clientHeight_ = height;
    const Viewport view = letterbox(width, height, frameWidth_, frameHeight_);
    glViewport(view.x, view.y, view.width, view.height);
}

// The frame clears only what it draws on, and a swapped-in buffer may hold
// anything: the bars are made black on every frame.
void SdlMessagePort::paintBars() const {
    const Viewport view = letterbox(clientWidth_, clientHeight_, frameWidth_, frameHeight_);
    // Left and right bars take the full height, the other two only the width between them. GL
    // counts y from the bottom, so the third is the lower bar. A 1024x768 frame in 1920x1080 gives
    // a view 1440 wide at x 240: bars of 240 at x 0 and x 1680, while the other two have height 0
    // and are skipped.
    const Viewport bars[] = {
        {0, 0, view.x, clientHeight_},
        {view.x + view.width, 0, clientWidth_ - view.x - view.width, clientHeight_},
        {view.x, 0, view.width, view.y},
        {view.x, view.y + view.height, view.width, clientHeight_ - view.y - view.height},
    };
    GLfloat clearColour[4];
    // The clear colour is context-wide state, so it is saved here and put back for the next
    // frame's own clears.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glClearColor(0, 0, 0, 1);
    // glClear() ignores the viewport but obeys the scissor box; without the test each clear would
    // wipe the finished picture.
    glEnable(GL_SCISSOR_TEST);
    for (const Viewport& bar : bars) {
        if (bar.width <= 0 || bar.height <= 0) continue;
        glScissor(bar.x, bar.y, bar.width, bar.height);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
}

void SdlMessagePort::presentFrame() {
    // The bars must go into the back buffer before the swap, or they would miss this frame.
    if (keepShape_) paintBars();
    glFlush();
    glFinish();
    SDL_GL_SwapWindow(window_);
}

}  // namespace zo3
