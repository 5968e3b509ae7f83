#include "shell/message_loop.h"

namespace zo3 {

int windowProc(ShellState& state, MessagePort& port, const Message& message) {
    switch (message.kind) {
    case MessageKind::Activate:
        return 0;
    case MessageKind::SysCommand:
        // Swallowed so that neither the screen saver nor monitor power-down
        // starts during the show.
        if (message.code == kCommandScreenSave || message.code == kCommandMonitorPower) {
            return 0;
        }
        port.defaultProcessing(message);
        return 0;
    case MessageKind::Close:
        port.postQuit(0);
        return 0;
    case MessageKind::KeyDown:
        if (message.code >= 0 && message.code < 256) state.keyDown[message.code] = 1;
        return 0;
    case MessageKind::KeyUp:
        if (message.code >= 0 && message.code < 256) state.keyDown[message.code] = 0;
        return 0;
    case MessageKind::Size:
        port.setViewport(message.width, message.height);
        state.clientWidth = message.width;
        state.clientHeight = message.height;
        return 0;
    case MessageKind::Quit:
    case MessageKind::Other:
        break;
    }
    port.defaultProcessing(message);
    return 0;
}

int runMessageLoop(MessagePort& port, ShellState& state, const std::function<int()>& runFrame,
                   const std::function<void()>& shutDown) {
    bool running = true;
    Message message;
    int exitCode = 0;
    const Message close{MessageKind::Close};
    for (;;) {
        if (!running) {
            windowProc(state, port, close);  // sent synchronously
        } else if (!port.messageWaiting()) {
            if (state.keyDown[kVirtualKeyEscape] != 0) running = false;
            if (!running) {
                windowProc(state, port, close);
            } else {
                running = runFrame() != 0;
                port.presentFrame();  // also the frame that ended the show
                continue;
            }
        }
        const int retrieved = port.getMessage(message);
        if (retrieved != 1) {
            if (retrieved == 0) exitCode = message.code;
            break;
        }
        windowProc(state, port, message);
        if (!running) break;
    }
    shutDown();
    // The exit code is the quit message's code. Leaving after another message
    // (one that was queued before the quit message, such as the release of
    // Escape) must not turn that message's key code into the exit code.
    return exitCode;
}

}  // namespace zo3
