// Writes PNG pictures with libpng: the show's greyscale pictures, and any
// other PNG layout for tests and for checking the reader's conversions.
// Failures throw DataError (resources/data_error.h).
#pragma once

#include <cstdint>
#include <vector>

namespace zo3 {

// A greyscale PNG of width × height pixels from one byte per pixel, top row
// first. bitDepth is 1, 2, 4 or 8; a lower depth keeps each value's high bits.
std::vector<unsigned char> encodeGreyPng(std::uint32_t width, std::uint32_t height,
                                         const std::vector<unsigned char>& grey,
                                         int bitDepth = 8);

struct PngPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colourType = 0;  // libpng's PNG_COLOR_TYPE_* value
    int bitDepth = 8;
    bool interlaced = false;
    // height rows, top first, each packed as PNG stores it for this colour
    // type and depth (16-bit samples big-endian).
    std::vector<unsigned char> rowBytes;
    std::vector<unsigned char> palette;       // RGB triples, for palette pictures
    std::vector<unsigned char> transparency;  // tRNS alphas, for palette pictures
};

std::vector<unsigned char> encodePng(const PngPicture& picture);

}  // namespace zo3
