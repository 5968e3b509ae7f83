// The resource archive: a flat list of named blobs with a directory at the
// front. The directory is read once; lookups answer a blob's stream, offset
// and size by exact, case-sensitive name, the first match winning.
//
// File layout (little-endian): s32 entryCount, then entryCount entries of 20
// bytes (s32 absolute offset, 16-byte zero-terminated name), then the blobs
// back to back in directory order. A blob runs up to the next entry's offset;
// the last one to the end of the file.
//
// Errors follow resources/data_error.h: a missing file or name is an
// ordinary result, a damaged directory throws DataError.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zo3 {

constexpr int kArchiveEntryBytes = 20;
constexpr int kArchiveNameBytes = 16;  // at most 15 characters and the terminator

struct Archive {
    std::string path;
    std::int64_t fileSize = 0;
    std::int32_t entryCount = 0;  // 0 until opened: every lookup fails
    std::vector<unsigned char> directory;  // entryCount × 20 bytes, as stored
};

// One directory entry, decoded (for listings).
struct ArchiveEntry {
    std::string name;
    std::int32_t offset = 0;
    std::int64_t size = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
// A stdio stream that its holder owns and that closes itself.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Reads the directory of the archive at `path` into `archive`. Returns false,
// changing nothing, when the file cannot be opened. Throws DataError, changing
// nothing, when the directory is damaged: the file too short for its count,
// a negative count or one the file cannot hold, a name without its
// terminator, an offset outside the blob area or before the previous one.
bool openArchive(Archive& archive, const std::string& path);

// A fresh stream on the archive file ("rb") positioned at the blob's first
// byte, or null when no entry has that name (or the file cannot be reopened).
FileHandle openEntry(const Archive& archive, const std::string& name);

// The blob's offset in the file; 0 when no entry has that name.
std::int32_t entryOffset(const Archive& archive, const std::string& name);

// The blob's size in bytes; 0 when no entry has that name.
std::int64_t entrySize(const Archive& archive, const std::string& name);

// The path given to openArchive.
const std::string& archivePath(const Archive& archive);

// Every directory entry in directory order.
std::vector<ArchiveEntry> archiveEntries(const Archive& archive);

// "PATH: NAME", the start of every message about one entry.
std::string entryLabel(const Archive& archive, const std::string& name);

// Reads the whole blob into memory; nothing when no entry has that name.
// Throws DataError when the blob cannot be read in full.
std::optional<std::vector<unsigned char>> readEntryBytes(const Archive& archive,
                                                         const std::string& name);

// The run's archive: the set-up opens "zo3.dat" into it once and every
// loader reads through it. The overloads without an archive use it.
Archive& showArchive();

bool openArchive(const std::string& path);
FileHandle openEntry(const std::string& name);
std::int32_t entryOffset(const std::string& name);
std::int64_t entrySize(const std::string& name);
const std::string& archivePath();

}  // namespace zo3
