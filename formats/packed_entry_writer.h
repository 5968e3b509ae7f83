// Writes packed entries: a little-endian u32 size and one gzip member holding
// the content, as readPackedEntry (scene/packed_entry.h) reads them.
#pragma once

#include <vector>

namespace zo3 {

// Throws DataError when the content does not fit the 32-bit size field.
std::vector<unsigned char> packEntry(const std::vector<unsigned char>& content);

}  // namespace zo3
