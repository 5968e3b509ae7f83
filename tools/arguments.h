// Numbers on zo3-tool's command lines: the whole text must be the number.
#pragma once

#include <string>

namespace zo3::tool {

// A decimal integer within the range of int.
bool parseInt(const std::string& text, int& value);
// A finite number.
bool parseFloat(const std::string& text, float& value);
bool parseDouble(const std::string& text, double& value);

// The largest picture the tools draw: 8192 x 4096 pixels, whose colour and
// depth buffers and the copies read back and encoded take about 1 GB.
constexpr long long kMaxPicturePixels = 8192LL * 4096;

// Empty when a W x H picture (`count` of them, for a sheet of frames) fits
// in kMaxPicturePixels, otherwise what is wrong with --size, naming the limit.
std::string pictureSizeProblem(int width, int height, int count = 1);

}  // namespace zo3::tool
