// Numbers as the makers' tools print them: "%.9g", the shortest text that
// reads back as the same float.
#pragma once

#include <cstdio>
#include <string>

namespace zo3 {

inline std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace zo3
