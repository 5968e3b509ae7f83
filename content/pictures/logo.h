// The logo: the show's title set in DejaVu Sans Bold.
#pragma once

#include "content/pictures/text_renderer.h"

#include <string>

namespace zo3 {

// 256 x 100 pixels, drawn at scale 1 over the scene as the first state ends.
constexpr std::uint32_t kLogoWidth = 256;
constexpr std::uint32_t kLogoHeight = 100;

GreyImage showLogo(const std::string& fontPath);

}  // namespace zo3
