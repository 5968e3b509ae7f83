// Writes light-data images: the RGB pixels as a baseline JPEG with full
// colour resolution (no chroma subsampling), then scrambled by position as
// loadLightImage (resources/light_image.h) expects.
// Failures throw DataError (resources/data_error.h).
#pragma once

#include "resources/light_image.h"

#include <cstdint>
#include <vector>

namespace zo3 {

// The plain JPEG file of the image (whose rows are bottom first, as loaded:
// the file holds them top first). quality is libjpeg's 1..100.
std::vector<std::uint8_t> encodeLightJpeg(const LightImage& image, int quality);

// encodeLightJpeg followed by scrambleLightData: the archive blob.
std::vector<std::uint8_t> writeLightImage(const LightImage& image, int quality);

}  // namespace zo3
