// The show's entry: command line, window, set-up, then the frame loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zo3 {

// What the shell calls into the rest of the show.
struct ShowHooks {
    // Loads all content and starts music and clock together; on failure
    // gives the exit code to end with at once.
    std::function<std::optional<int>(int width, int height, float meshThreshold)> setUp;
    // One frame; 0 when the show has ended.
    std::function<int()> runFrame;
    // Stops the music.
    std::function<void()> shutDown;
};

// Runs the show on SDL with the given argument string. Returns the process
// exit code.
int runShow(const std::string& arguments, const ShowHooks& hooks);

}  // namespace zo3
