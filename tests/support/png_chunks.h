// Hand-made PNG files for the loaders' tests: one chunk at a time, with its
// length and CRC, so a test can write any header it likes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace zo3::test {

inline void appendPngChunk(std::vector<unsigned char>& png, const char* type,
                           const std::vector<unsigned char>& data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back((size >> shift) & 0xff);
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back((crc >> shift) & 0xff);
}

}  // namespace zo3::test
