// The show's window system on SDL2: the window, its GL context, message boxes
// and the event queue, speaking the shell's own interfaces.
#pragma once

#include "shell/message_loop.h"
#include "shell/window.h"

struct SDL_Window;

namespace zo3 {

// The Windows virtual-key code for an SDL key code, or 0 when it has none.
int virtualKeyFromSdl(int sdlKey);

class SdlWindowSystem : public WindowSystem {
public:
    ~SdlWindowSystem() override;

    void showMessage(const std::string& caption, const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    bool registerClass() override;
    bool unregisterClass() override;
    bool changeDisplayMode(int width, int height, int colourBits) override;
    bool desktopSize(int& width, int& height) override;
    bool restoreDisplayMode() override;
    void showCursor(bool visible) override;
    bool createWindow(const std::string& title, int width, int height, WindowStyle style,
                      const PixelFormatRequest& format) override;
    bool destroyWindow() override;
    bool getDeviceContext() override;
    bool releaseDeviceContext() override;
    bool choosePixelFormat() override;
    bool setPixelFormat() override;
    bool createRenderingContext() override;
    bool deleteRenderingContext() override;
    bool makeCurrent() override;
    bool releaseCurrent() override;
    void showInFront() override;
    void setViewport(const Viewport& viewport) override;

    SDL_Window* window() const { return window_; }

private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool haveMode_ = false;
    int modeWidth_ = 0;
    int modeHeight_ = 0;
    unsigned modeFormat_ = 0;
    int modeRefreshRate_ = 0;
    bool attributesAccepted_ = false;
};

class SdlMessagePort : public MessagePort {
public:
    explicit SdlMessagePort(SDL_Window* window) : window_(window) {}

    // From now on the frame keeps the shape of frameWidth x frameHeight in a
    // client area of any size: the viewport is letterboxed in it, and the
    // bars are painted black before every swap.
    void keepFrameShape(int frameWidth, int frameHeight, int clientWidth, int clientHeight);

    bool messageWaiting() override;
    int getMessage(Message& message) override;
    void postQuit(int code) override;
    void setViewport(int width, int height) override;
    void presentFrame() override;

private:
    void paintBars() const;

    SDL_Window* window_;
    int quitCode_ = 0;
    bool keepShape_ = false;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
};

}  // namespace zo3
