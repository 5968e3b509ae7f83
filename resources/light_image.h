// Light-data images: a colour JPEG stored in the archive with every byte
// XORed with the low eight bits of its position in the blob. Decoded from
// memory with libjpeg into RGB rows, bottom row first.
//
// Errors: a missing entry, a picture with more than three colour components
// (its rows would not fit), or a fatal libjpeg error (a damaged stream, an
// empty blob) throws DataError naming the archive and entry, with the
// library's own message (see resources/data_error.h). libjpeg's warnings (such
// as a blob cut short, which is completed with an end-of-image marker) print
// the first one on standard error and decoding goes on.
#pragma once

#include "resources/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zo3 {

struct LightImage {
    // width × height × 3 bytes, R G B per pixel; row 0 is the picture's bottom row.
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// XORs each byte with (its position AND 255). Scrambles and unscrambles.
void scrambleLightData(std::vector<std::uint8_t>& bytes);

LightImage loadLightImage(const Archive& archive, const std::string& name);

// The same on a blob already in memory (scrambled, as the archive holds it);
// messages start with `label`.
LightImage decodeLightImage(std::vector<std::uint8_t> blob, const std::string& label);

// The same on the run's archive (showArchive()).
LightImage loadLightImage(const std::string& name);

}  // namespace zo3
