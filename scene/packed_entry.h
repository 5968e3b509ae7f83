// Packed archive entries: a little-endian u32 uncompressed size followed by
// a gzip stream whose content is exactly that many bytes. The scene files
// (".bzp") and the two subdivision streams (".mez", ".orz") are stored so.
#pragma once

#include "resources/archive.h"

#include <optional>
#include <string>
#include <vector>

namespace zo3 {

// The decompressed content of the entry `name`, exactly its stated size, or
// nothing when the archive has no such entry. Throws DataError with a message
// "ARCHIVE: NAME: ..." when the blob is too short for its size field, the
// gzip stream is damaged, ends early, runs past the end of the blob, or
// holds more or fewer bytes than stated; no partial buffer is returned.
std::optional<std::vector<unsigned char>> readPackedEntry(const Archive& archive,
                                                          const std::string& name);

// The same on the run's archive (showArchive()).
std::optional<std::vector<unsigned char>> readPackedEntry(const std::string& name);

}  // namespace zo3
