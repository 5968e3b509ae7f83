#include "content/pictures/logo.h"

#include <algorithm>
#include <cmath>

namespace zo3 {

GreyImage showLogo(const std::string& fontPath) {
    GreyImage logo(kLogoWidth, kLogoHeight);
    // The logo replaces the scene under it: a dark plate, faintly brighter
    // through its middle, that fades to black at its edges.
    for (std::uint32_t y = 0; y < kLogoHeight; ++y) {
        const float band = 1.0f - std::fabs(static_cast<float>(y) - 49.5f) / 50.0f;
        for (std::uint32_t x = 0; x < kLogoWidth; ++x) {
            const float side = std::min(static_cast<float>(std::min(x, kLogoWidth - 1 - x)) / 24.0f, 1.0f);
            logo.at(x, y) = static_cast<unsigned char>(std::lround(36.0f * band * band * side));
        }
    }
    TextRenderer title(fontPath, 84);
    const std::string text = "ZO3";
    const int x = (static_cast<int>(kLogoWidth) - title.width(text)) / 2;
    const int capHeight = 61;  // DejaVu Sans Bold's capitals at 84 pixels
    const int baseline = (static_cast<int>(kLogoHeight) + capHeight) / 2;
    title.draw(logo, text, x + 3, baseline + 3, 0);   // shadow
    title.draw(logo, text, x, baseline, 255);
    return logo;
}

}  // namespace zo3
