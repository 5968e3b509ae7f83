/*
 * Turns command-line text into numbers and words the refusal of a picture that is too large. A
 * parser accepts a number only when the scan stopped at the end of a non-empty text without a
 * range error; otherwise it returns false and leaves the caller's variable as it was. errno is
 * cleared first, since a successful scan does not reset it.
 */
#include "tools/arguments.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace zo3::tool {

bool parseInt(const std::string& text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || parsed < INT_MIN + 1L || parsed > INT_MAX) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

bool parseDouble(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

std::string pictureSizeProblem(int width, int height, int count) {
    // Widening width first makes the whole product long long. 4096 x 4096 with count 3 is 50331648
    // pixels, over the limit of 33554432, and is reported both per frame and in all.
    const long long pixels = static_cast<long long>(width) * height * count;
    if (pixels <= kMaxPicturePixels) return "";
    const std::string size = "--size " + std::to_string(width) + " " + std::to_string(height);
    const std::string limit = std::to_string(kMaxPicturePixels) +
                              " pixels (8192 x 4096), which take about 1 GB to draw";
    if (count == 1) return size + " is " + std::to_string(pixels) + " pixels; at most " + limit;
    return size + " makes " + std::to_string(count) + " frames of " +
           std::to_string(static_cast<long long>(width) * height) + " pixels, " +
           std::to_string(pixels) + " in all; at most " + limit;
}

bool parseFloat(const std::string& text, float& value) {
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace zo3::tool
