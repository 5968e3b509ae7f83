// Greyscale PNG pictures from the archive, padded to a power-of-two row count
// (resources/texture.h uploads them as GL textures).
//
// Errors follow resources/data_error.h: a missing entry gives null; a file
// that is not a readable PNG throws DataError ("ARCHIVE: NAME: ..."), after
// libpng's default handlers have printed their own "libpng error: ..." line.
#pragma once

#include "resources/archive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zo3 {

struct ImageRecord {
    float visibleHeight = 0;   // the picture's own height in rows
    std::uint32_t texture = 0;  // GL texture name, 0 until uploaded
    std::uint32_t width = 0;    // pixels per row, also bytes per row
    std::uint32_t height = 0;   // padded row count, the texture's height
    // width × height grey bytes, row 0 at the top; rows below the picture are 0.
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t*> rows;  // rows[i] = pixels + i × width

    ImageRecord() = default;
    // rows point into pixels: a copy would point into the original.
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;
};

// The largest side a picture may have: the largest texture the GL takes here.
constexpr std::uint32_t kMaxPictureSide = 16384;

// The texture height for a picture of h rows: 1 for h <= 1, else the next
// power of two when that is at most 512, else h itself.
std::uint32_t paddedHeight(std::uint32_t h);

// Decodes the entry into a record. Pictures that are not 8-bit-or-less grey
// (colour, palette, alpha, 16 bits) are converted to 8-bit grey by libpng,
// with transparent parts over black. Null when the archive has no such entry.
// A header claiming more than kMaxPictureSide on a side, or more pixels than
// the entry's compressed bytes can hold, is refused before anything is
// allocated.
std::unique_ptr<ImageRecord> loadPngImage(const Archive& archive, const std::string& name);

// The same on the run's archive (showArchive()).
std::unique_ptr<ImageRecord> loadPngImage(const std::string& name);

}  // namespace zo3
