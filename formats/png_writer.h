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
    // How hard to compress: a zlib level 0..9, libpng's PNG_*_FILTER mask of
    // the row filters it may choose from, a zlib strategy (Z_RLE, ...); -1
    // keeps libpng's default. The bytes depend on these and the pixels only.
    int compressionLevel = -1;
    int filters = -1;
    int strategy = -1;
    // Rows stored bottom first (as GL reads them back); written top first.
    bool bottomUp = false;
};

std::vector<unsigned char> encodePng(const PngPicture& picture);
// The same into `out` (cleared first), so that a caller encoding many
// pictures can keep one buffer.
void encodePngInto(const PngPicture& picture, std::vector<unsigned char>& out);

}  // namespace zo3
