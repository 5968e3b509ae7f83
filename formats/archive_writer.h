// Writes resource archives: named blobs behind a directory, in the order
// given. Duplicate names are written as given (readers take the first).
// Failures throw DataError (resources/data_error.h).
#pragma once

#include <string>
#include <vector>

namespace zo3 {

struct ArchiveBlob {
    std::string name;  // at most 15 bytes, no zero byte
    std::vector<unsigned char> bytes;
};

// The archive file's bytes. Refuses a name that does not fit its field and
// an archive whose offsets would not fit in 32 bits.
std::vector<unsigned char> buildArchive(const std::vector<ArchiveBlob>& blobs);

}  // namespace zo3
