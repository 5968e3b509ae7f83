// The map: a plan of the cave drawn from its scene, with contour lines
// every metre of height, its outline, the pool, the stalactites, the lantern
// and the camera's walk through it, a scale bar, and beside the plan the
// show's title and credits: the ending's picture.
#pragma once

#include "content/pictures/picture_settings.h"
#include "content/pictures/text_renderer.h"

#include <string>

namespace zo3 {

// From the cave's glTF scene (objects "cave", with its "POOL" faces,
// "stalactites" and "lantern", and its camera), with its lettering in the
// two fonts. Throws DataError when the scene cannot be read or lacks them.
GreyImage caveMap(const std::string& cavePath, const std::string& labelFont,
                  const std::string& titleFont, const MapSettings& look = kPictureSettings.map);

}  // namespace zo3
