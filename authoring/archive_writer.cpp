/*
 * Packs named blobs into one byte image and moves byte images to and from disk. The image is a
 * count, then a table with one fixed-size entry per blob (offset, then name), then the blobs end
 * to end in the order given. Names and sizes are checked before the buffer is allocated, so a bad
 * list throws early.
 */
#include "authoring/archive_writer.h"

#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/little_endian.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zo3 {
namespace {

}  // namespace

std::vector<unsigned char> buildArchive(const std::vector<ArchiveBlob>& blobs) {
    const std::size_t count = blobs.size();
    std::size_t total = 4 + count * kArchiveEntryBytes;
    for (const ArchiveBlob& blob : blobs) {
        // The output buffer starts zeroed, so a name below this limit is followed by at least one
        // zero byte in its field.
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
    // Taking the last blob's size off leaves the offset where that blob begins, the largest in the
    // table. back() must not be called on an empty list.
    if (total - (blobs.empty() ? 0 : blobs.back().bytes.size()) > maxOffset) {
        throw DataError("archive too large: blob offsets do not fit in 32 bits");
    }

    std::vector<unsigned char> out(total, 0);
    putU32(out.data(), static_cast<std::uint32_t>(count));
    std::size_t offset = 4 + count * kArchiveEntryBytes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 4 + i * kArchiveEntryBytes;
        putU32(out.data() + entry, static_cast<std::uint32_t>(offset));
        std::memcpy(out.data() + entry + 4, blobs[i].name.data(), blobs[i].name.size());
        // An empty vector may give a null data pointer, which memcpy must not receive. The entry
        // itself is still written.
        if (!blobs[i].bytes.empty()) {
            std::memcpy(out.data() + offset, blobs[i].bytes.data(), blobs[i].bytes.size());
        }
        offset += blobs[i].bytes.size();
    }
    return out;
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) throw DataError(path + ": cannot be created: " + std::strerror(errno));
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // fclose flushes what is still buffered, so a full disk may show only here. release() gives up
    // ownership first, or the handle would close the file twice.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        throw DataError(path + ": cannot be written");
    }
}

std::vector<unsigned char> readFileBytes(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) throw DataError(path + ": cannot be opened: " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file.get())) throw DataError(path + ": cannot be read");
    return bytes;
}

}  // namespace zo3
