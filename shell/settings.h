// The show's command line: up to five blank-separated integers.
#pragma once

#include <string>

namespace zo3 {

struct Settings {
    int width = 1024;
    int height = 768;
    int colourBits = 32;
    int fullscreen = 1;
    int meshThreshold = 1024;
};

// Joins the process arguments after the program name with single blanks, the
// way the show's entry receives its argument string.
std::string joinArguments(int argc, const char* const* argv);

// Splits the argument string at blanks (only code 32; a tab belongs to its
// token) and reads the fields with atoi. A single token reads nothing: the
// first four fields need at least two tokens, the fifth is read on its own.
Settings parseCommandLine(const std::string& arguments);

}  // namespace zo3
