/*
 * Turns the process arguments into one string and that string into Settings, with missing fields
 * keeping their defaults.
 */
#include "shell/settings.h"

#include <cstdlib>
#include <vector>

namespace zo3 {

std::string joinArguments(int argc, const char* const* argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    return joined;
}

Settings parseCommandLine(const std::string& arguments) {
    // The working buffer: blanks become terminators, tokens start after them.
    std::vector<char> buffer(arguments.begin(), arguments.end());
    buffer.push_back('\0');
    std::vector<const char*> tokens;
    tokens.push_back(buffer.data());  // counting starts at 1, even when empty
    for (std::size_t i = 0; i + 1 < buffer.size(); ++i) {
        if (buffer[i] != ' ') continue;
        while (buffer[i] == ' ') buffer[i++] = '\0';
        if (buffer[i] != '\0') tokens.push_back(&buffer[i]);
        // The run of blanks ended on the next token's first character; stepping back lets the
        // outer increment land on it.
        --i;
    }

    Settings settings;
    const std::size_t count = tokens.size();
    // "640 480" sets the size alone, while "640" changes nothing.
    if (count >= 2) {
        settings.width = std::atoi(tokens[0]);
        settings.height = std::atoi(tokens[1]);
        if (count >= 3) settings.colourBits = std::atoi(tokens[2]);
        if (count >= 4) settings.fullscreen = std::atoi(tokens[3]);
    }
    if (count >= 5) settings.meshThreshold = std::atoi(tokens[4]);
    return settings;
}

}  // namespace zo3
