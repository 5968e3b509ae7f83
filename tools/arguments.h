// Numbers on zo3-tool's command lines: the whole text must be the number.
#pragma once

#include <string>

namespace zo3::tool {

// A decimal integer within the range of int.
bool parseInt(const std::string& text, int& value);
// A finite number.
bool parseFloat(const std::string& text, float& value);
bool parseDouble(const std::string& text, double& value);

}  // namespace zo3::tool
