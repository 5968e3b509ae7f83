/*
 * Reads named entries out of a single archive file: a four-byte count, a directory of fixed-size
 * records, then the data blobs. openArchive reads and checks the directory once and keeps it in
 * memory; lookups search that copy by name, and reading an entry's data opens the file again by
 * its stored path. No sizes are stored, so an entry's length comes from where the next one begins.
 * The overloads without an archive argument work on one shared instance, which must be opened
 * first.
 */
#include "resources/archive.h"

#include "resources/data_error.h"
#include "resources/little_endian.h"

#include <cstring>
#include <string_view>

namespace zo3 {
namespace {

// A record is a 32-bit offset followed by the name field. The index is not checked and must be
// below entryCount.
const unsigned char* entryAt(const Archive& archive, int index) {
    return archive.directory.data() + std::size_t(index) * kArchiveEntryBytes;
}

// The view points into the archive's directory, so it must not outlive it or a reopening of the
// archive.
std::string_view entryName(const unsigned char* entry) {
    const char* name = reinterpret_cast<const char*>(entry + 4);
    return std::string_view(name, strnlen(name, kArchiveNameBytes));
}

// Index of the first entry with exactly this name, or -1.
int findEntry(const Archive& archive, const std::string& name) {
    // The search runs in directory order, so when a name occurs twice the later entry cannot be
    // reached by name.
    for (int i = 0; i < archive.entryCount; ++i) {
        if (entryName(entryAt(archive, i)) == name) return i;
    }
    return -1;
}

// With offsets 100 and 160 in a file of 400 bytes, the first entry has 60 bytes and the last,
// which ends at the end of the file, has 240.
std::int64_t sizeAt(const Archive& archive, int index) {
    const std::int64_t start = readS32(entryAt(archive, index));
    const std::int64_t end =
        index + 1 < archive.entryCount ? readS32(entryAt(archive, index + 1)) : archive.fileSize;
    return end - start;
}

// Every later lookup relies on this: names end inside their field and the
// blobs lie inside the file in directory order, so no size is negative and
// no stream starts outside the file.
void checkDirectory(const std::string& path, std::int64_t fileSize, std::int32_t count,
                    const std::vector<unsigned char>& directory) {
    const std::int64_t blobStart = 4 + std::int64_t(count) * kArchiveEntryBytes;
    std::int64_t previous = blobStart;
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = directory.data() + std::size_t(i) * kArchiveEntryBytes;
        const char* name = reinterpret_cast<const char*>(entry + 4);
        // A length equal to the whole field means no terminator was found. This has to be tested
        // before the name is made into a string below, which reads up to the terminator.
        if (strnlen(name, kArchiveNameBytes) == kArchiveNameBytes) {
            throw DataError(path + ": directory entry " + std::to_string(i) +
                            " has a name without its terminator");
        }
        const std::int64_t offset = readS32(entry);
        const std::string what = path + ": directory entry " + std::to_string(i) + " (\"" +
                                 std::string(name) + "\") has offset " + std::to_string(offset);
        // An offset equal to the file size is accepted: it describes an empty entry at the end.
        if (offset < blobStart || offset > fileSize) {
            throw DataError(what + ", outside the blob area " + std::to_string(blobStart) +
                            ".." + std::to_string(fileSize));
        }
        // Equal offsets are allowed and make the earlier entry empty; a smaller one would give it
        // a negative size.
        if (offset < previous) {
            throw DataError(what + ", before the previous entry's offset " +
                            std::to_string(previous));
        }
        previous = offset;
    }
}

}  // namespace

// Returns false only when the file cannot be opened; a file that opens but cannot be read or does
// not hold together throws DataError. The archive is not touched until the checks have passed, so
// a rejected file leaves its earlier contents in place.
bool openArchive(Archive& archive, const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        throw DataError(path + ": cannot be read (seeking failed)");
    }
    const std::int64_t fileSize = ftello(file.get());
    if (fileSize < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        throw DataError(path + ": cannot be read (seeking failed)");
    }
    if (fileSize < 4) {
        throw DataError(path + ": " + std::to_string(fileSize) +
                        " bytes, too short to hold the entry count");
    }
    unsigned char countBytes[4];
    if (std::fread(countBytes, 1, 4, file.get()) != 4) {
        throw DataError(path + ": cannot read the entry count");
    }
    const std::int32_t count = readS32(countBytes);
    if (count < 0) {
        throw DataError(path + ": negative entry count " + std::to_string(count));
    }
    const std::int64_t directoryBytes = std::int64_t(count) * kArchiveEntryBytes;
    // Tested before the directory is allocated, so a wrong count cannot ask for more memory than
    // the file has bytes. The sum is done in 64 bits and cannot overflow.
    if (4 + directoryBytes > fileSize) {
        throw DataError(path + ": a directory of " + std::to_string(count) + " entries needs " +
                        std::to_string(4 + directoryBytes) + " bytes, the file has " +
                        std::to_string(fileSize));
    }
    std::vector<unsigned char> directory(static_cast<std::size_t>(directoryBytes));
    // An archive with no entries is valid and has nothing to read here.
    if (!directory.empty() &&
        std::fread(directory.data(), 1, directory.size(), file.get()) != directory.size()) {
        throw DataError(path + ": cannot read the directory");
    }
    checkDirectory(path, fileSize, count, directory);

    archive.path = path;
    archive.fileSize = fileSize;
    archive.entryCount = count;
    archive.directory = std::move(directory);
    return true;
}

// Each call opens a stream of its own, so readers do not disturb each other's position. The stream
// does not stop where the entry does; the caller has to limit itself to entrySize. Null means
// either an unknown name or a file that could not be opened or positioned.
FileHandle openEntry(const Archive& archive, const std::string& name) {
    const int index = findEntry(archive, name);
    if (index < 0) return nullptr;
    FileHandle file(std::fopen(archive.path.c_str(), "rb"));
    if (!file) return nullptr;
    if (std::fseek(file.get(), readS32(entryAt(archive, index)), SEEK_SET) != 0) return nullptr;
    return file;
}

// The 0 for an unknown name cannot be mistaken for an entry, since the count occupies the first
// four bytes and checked offsets lie beyond it.
std::int32_t entryOffset(const Archive& archive, const std::string& name) {
    const int index = findEntry(archive, name);
    return index < 0 ? 0 : readS32(entryAt(archive, index));
}

// Here 0 is ambiguous: an unknown name and an empty entry give the same result. readEntryBytes
// tells them apart.
std::int64_t entrySize(const Archive& archive, const std::string& name) {
    const int index = findEntry(archive, name);
    return index < 0 ? 0 : sizeAt(archive, index);
}

const std::string& archivePath(const Archive& archive) { return archive.path; }

std::vector<ArchiveEntry> archiveEntries(const Archive& archive) {
    std::vector<ArchiveEntry> entries;
    entries.reserve(std::size_t(archive.entryCount));
    for (int i = 0; i < archive.entryCount; ++i) {
        const unsigned char* entry = entryAt(archive, i);
        entries.push_back({std::string(entryName(entry)), readS32(entry), sizeAt(archive, i)});
    }
    return entries;
}

std::string entryLabel(const Archive& archive, const std::string& name) {
    return archive.path + ": " + name;
}

// An unknown name gives nullopt and an empty entry an empty vector; once the name is found,
// failing to open or read its data throws.
std::optional<std::vector<unsigned char>> readEntryBytes(const Archive& archive,
                                                         const std::string& name) {
    const int index = findEntry(archive, name);
    if (index < 0) return std::nullopt;
    FileHandle file = openEntry(archive, name);
    if (!file) throw DataError(entryLabel(archive, name) + ": cannot reopen the archive");
    // The size comes from the directory read at opening, so a file that has since become shorter
    // shows up as a short read and throws.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(sizeAt(archive, index)));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        throw DataError(entryLabel(archive, name) + ": cannot read its " +
                        std::to_string(bytes.size()) + " bytes");
    }
    return bytes;
}

// Created on first use and kept until the program exits; the overloads below all work on it, so
// opening another path replaces the archive for all their callers.
Archive& showArchive() {
    static Archive archive;
    return archive;
}

bool openArchive(const std::string& path) { return openArchive(showArchive(), path); }
FileHandle openEntry(const std::string& name) { return openEntry(showArchive(), name); }
std::int32_t entryOffset(const std::string& name) { return entryOffset(showArchive(), name); }
std::int64_t entrySize(const std::string& name) { return entrySize(showArchive(), name); }
const std::string& archivePath() { return showArchive().path; }

}  // namespace zo3
