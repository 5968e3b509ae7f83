#include "shell/entry.h"

#include "shell/message_loop.h"
#include "shell/sdl_platform.h"
#include "shell/settings.h"
#include "shell/window.h"

namespace zo3 {

int runShow(const std::string& arguments, const ShowHooks& hooks) {
    const Settings settings = parseCommandLine(arguments);

    SdlWindowSystem windowSystem;
    WindowState windowState;
    if (!createGLWindow(windowSystem, windowState, "ZO3", settings.width, settings.height,
                        settings.colourBits, settings.fullscreen)) {
        return 0;
    }
    if (hooks.setUp) {
        const std::optional<int> failed =
            hooks.setUp(settings.width, settings.height, static_cast<float>(settings.meshThreshold));
        if (failed) return *failed;
    }

    SdlMessagePort port(windowSystem.window());
    if (windowState.fillsDesktop) {
        // Full screen on the desktop as it is: the frame keeps the shape of
        // the command-line size, whatever the screen's.
        port.keepFrameShape(settings.width, settings.height, windowState.clientWidth,
                            windowState.clientHeight);
    }
    ShellState shellState;
    shellState.clientWidth = windowState.clientWidth;
    shellState.clientHeight = windowState.clientHeight;
    auto noShutDown = [] {};
    // The window, the context and a changed display mode are left to the
    // end of the process, which releases them.
    return runMessageLoop(port, shellState, hooks.runFrame,
                          hooks.shutDown ? hooks.shutDown : noShutDown);
}

}  // namespace zo3
