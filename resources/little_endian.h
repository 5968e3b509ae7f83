// Little-endian numbers in byte arrays: every file format of the show stores
// its integers and floats this way.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace zo3 {

// Builds and splits numbers by shifting byte values, so neither the machine's byte order nor the
// alignment of the pointer matters. Signed integers and floats go through the unsigned 32-bit
// functions. The read and put functions check no length: the caller provides two or four bytes,
// while the append functions grow the vector themselves.
inline std::uint16_t readU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t readU32(const unsigned char* p) {
    // Each byte is widened before its shift, since a top byte of 128 or more would overflow a
    // signed int. Bytes 78 56 34 12 give 0x12345678.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::int32_t readS32(const unsigned char* p) { return static_cast<std::int32_t>(readU32(p)); }

inline float readF32(const unsigned char* p) {
    const std::uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Only the low 16 bits are kept: 0x12345 is stored as 45 23.
inline void putU16(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void putU32(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void appendU16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

inline void appendU32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline void appendF32(std::vector<unsigned char>& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

}  // namespace zo3
