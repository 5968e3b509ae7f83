// The show's message and frame loop, and the window procedure that feeds its
// key table. Both speak in the small message set below; the SDL port
// (sdl_platform.h) translates SDL events into it, and tests drive the loop
// with a scripted port.
#pragma once

#include <array>
#include <functional>

namespace zo3 {

// Windows virtual-key code of the Escape key, the only key the loop reads.
constexpr int kVirtualKeyEscape = 27;

// Window-system command codes of the screen saver and monitor power-down.
constexpr int kCommandScreenSave = 0xF140;
constexpr int kCommandMonitorPower = 0xF170;

enum class MessageKind { Activate, SysCommand, Close, Quit, KeyDown, KeyUp, Size, Other };

struct Message {
    MessageKind kind = MessageKind::Other;
    int code = 0;  // key code, system command, or quit code
    int width = 0;   // Size: the new client size
    int height = 0;
};

// The shell's run state that the window procedure writes.
struct ShellState {
    std::array<int, 256> keyDown{};
    int clientWidth = 0;
    int clientHeight = 0;
};

// What the loop and the window procedure need from the window system.
class MessagePort {
public:
    virtual ~MessagePort() = default;
    // Whether a message is waiting, without removing it.
    virtual bool messageWaiting() = 0;
    // Retrieves the next message, waiting for one: 1 for an ordinary message,
    // 0 for the quit message, -1 on an error.
    virtual int getMessage(Message& message) = 0;
    virtual void postQuit(int code) = 0;
    virtual void setViewport(int width, int height) = 0;
    // glFlush, glFinish, then the buffer swap.
    virtual void presentFrame() = 0;
    // Default processing for messages the procedure does not handle.
    virtual void defaultProcessing(const Message&) {}
};

// Handles one message as the show's window procedure does. Returns 0 for the
// messages it handles itself.
int windowProc(ShellState& state, MessagePort& port, const Message& message);

// Runs frames whenever no message is waiting, until a frame returns 0, Escape
// is down or the window closes. Calls shutDown() after the loop and returns
// the quit code of the last retrieved message.
int runMessageLoop(MessagePort& port, ShellState& state, const std::function<int()>& runFrame,
                   const std::function<void()>& shutDown);

}  // namespace zo3
