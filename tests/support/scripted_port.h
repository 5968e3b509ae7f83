// A message port played from a script, for tests of the loops that run on
// the shell's messages.
#pragma once

#include "shell/message_loop.h"

#include <deque>
#include <string>
#include <vector>

namespace zo3::test {

// A message queue played from a script: a test pushes messages while a frame
// runs, so it controls exactly when the loop sees a waiting message. The log
// records every call in order.
class ScriptedPort : public MessagePort {
public:
    std::deque<Message> queue;
    std::vector<std::string> log;
    bool quitPosted = false;
    int quitCode = 0;

    bool messageWaiting() override { return !queue.empty() || quitPosted; }

    int getMessage(Message& message) override {
        if (!queue.empty()) {
            message = queue.front();
            queue.pop_front();
            log.push_back("get");
            return 1;
        }
        if (quitPosted) {
            quitPosted = false;
            message = Message{MessageKind::Quit, quitCode};
            log.push_back("quit");
            return 0;
        }
        log.push_back("error");
        return -1;
    }
    void postQuit(int code) override {
        quitPosted = true;
        quitCode = code;
        log.push_back("postQuit");
    }
    void setViewport(int width, int height) override {
        log.push_back("viewport " + std::to_string(width) + "x" + std::to_string(height));
    }
    void presentFrame() override { log.push_back("present"); }
};

}  // namespace zo3::test
