// A traced photograph finished for the frame: it is added to its own scene at
// twice its size, so a vignette lets its edges melt into the scene and a light
// border, apart from the picture by a black gap, shows where the print ends.
#pragma once

#include "content/pictures/picture_settings.h"
#include "content/pictures/text_renderer.h"

#include <cstdint>
#include <vector>

namespace zo3 {

GreyImage printPhoto(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& grey,
                     const PhotoPrintSettings& print);

}  // namespace zo3
