/*
 * Turns a photograph's grey bytes, row by row, into a framed print of the same size; the frame
 * covers the picture's outer pixels rather than shifting or shrinking it.
 */
#include "content/pictures/photo_print.h"

#include <algorithm>
#include <cmath>

namespace zo3 {

GreyImage printPhoto(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& grey,
                     const PhotoPrintSettings& print) {
    GreyImage out(width, height);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double corner = std::hypot(cx, cy);
    const auto border = static_cast<std::uint32_t>(std::max(0, print.borderPixels));
    const auto inner = border + static_cast<std::uint32_t>(std::max(0, print.gapPixels));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rings in from the nearest side: with border and gap of 2 each, 0 and 1 are border, 2
            // and 3 keep the image's zero fill, the picture starts at 4.
            const std::uint32_t edge = std::min({x, y, width - 1 - x, height - 1 - y});
            unsigned char& p = out.at(x, y);
            if (edge < border) {
                p = static_cast<unsigned char>(std::clamp(print.borderGrey, 0, 255));
            } else if (edge >= inner) {
                // Darker towards the corners: the light falls off as r².
                const double r = corner > 0 ? std::hypot(x - cx, y - cy) / corner : 0;
                // With vignette 0.45, a grey of 200 stays 200 at r = 0 and falls to 90 at r = 1.
                const double keep = 1 - (1 - print.vignette) * r * r;
                p = static_cast<unsigned char>(
                    std::lround(grey[static_cast<std::size_t>(y) * width + x] * keep));
            }
        }
    }
    return out;
}

}  // namespace zo3
