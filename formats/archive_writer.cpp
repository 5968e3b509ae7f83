/*
 * Builds an archive in memory in two passes: the first checks the names and adds up the size, the
 * second fills a buffer of that size with the count, the directory and then the blobs back to
 * back.
 */
#include "formats/archive_writer.h"

#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/little_endian.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace zo3 {

std::vector<unsigned char> buildArchive(const std::vector<ArchiveBlob>& blobs) {
    const std::size_t count = blobs.size();
    std::size_t total = 4 + count * kArchiveEntryBytes;
    for (const ArchiveBlob& blob : blobs) {
        // A name as long as its field is refused too, so that a terminating zero remains.
        if (blob.name.size() >= std::size_t(kArchiveNameBytes)) {
            throw DataError("archive entry name \"" + blob.name + "\" is longer than " +
                            std::to_string(kArchiveNameBytes - 1) + " characters");
        }
        if (blob.name.find('\0') != std::string::npos) {
            throw DataError("archive entry name \"" + blob.name + "\" contains a zero byte");
        }
        total += blob.bytes.size();
    }
    // The last blob may run past 2 GiB, but every offset must fit in an s32.
    const std::size_t maxOffset = std::size_t(std::numeric_limits<std::int32_t>::max());
    // The total less the last blob is that blob's offset, the highest: with blobs of 10 and 5
    // bytes, the directory's end plus 10.
    if (total - (blobs.empty() ? 0 : blobs.back().bytes.size()) > maxOffset) {
        throw DataError("archive too large: blob offsets do not fit in 32 bits");
    }

    // The zero fill pads each name's field, which the copy below leaves partly unwritten.
    std::vector<unsigned char> out(total, 0);
    putU32(out.data(), static_cast<std::uint32_t>(count));
    std::size_t offset = 4 + count * kArchiveEntryBytes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 4 + i * kArchiveEntryBytes;
        putU32(out.data() + entry, static_cast<std::uint32_t>(offset));
        std::memcpy(out.data() + entry + 4, blobs[i].name.data(), blobs[i].name.size());
        // An empty vector's data() may be null, which memcpy must not get; the blob still has an
        // offset, shared with the next.
        if (!blobs[i].bytes.empty()) {
            std::memcpy(out.data() + offset, blobs[i].bytes.data(), blobs[i].bytes.size());
        }
        offset += blobs[i].bytes.size();
    }
    return out;
}

}  // namespace zo3
