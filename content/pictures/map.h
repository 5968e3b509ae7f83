// The map: a plan of the cave drawn from its scene, with contour lines
// every metre of height, its outline, the pool, the stalactites and a scale bar.
#pragma once

#include "content/pictures/text_renderer.h"

#include <string>

namespace zo3 {

// 320 x 200 pixels, drawn at scale 1 over the fading cave.
constexpr std::uint32_t kMapWidth = 320;
constexpr std::uint32_t kMapHeight = 200;

// From the cave's glTF scene (objects "cave", with its "POOL" faces, and
// "stalactites"). Throws DataError when the scene cannot be read or lacks them.
GreyImage caveMap(const std::string& cavePath, const std::string& fontPath);

}  // namespace zo3
