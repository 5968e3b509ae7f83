// zo3-tool archive: lists, packs and extracts the show's resource archives.
#include "formats/archive_lock.h"
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "tools/command.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

namespace zo3::tool {
namespace {

// Shared by the usage errors and the command's registration, so the two can't drift apart.
constexpr const char* kUsage = "list FILE | pack OUT FILE... | extract FILE NAME [OUT]";

// Always throws; the int return type only lets runArchive write it as a return statement.
int usageError() { throw UsageError(std::string("usage: zo3-tool archive ") + kUsage); }

// Opens an archive for reading; a missing file is an error here.
Archive openOrThrow(const std::string& path) {
    Archive archive;
    if (!openArchive(archive, path)) throw DataError(path + ": cannot be opened");
    return archive;
}

// "content/logo.png" gives "logo.png". A path ending in a slash gives an empty name, which pack
// rejects.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int list(const std::string& path) {
    const Archive archive = openOrThrow(path);
    for (const ArchiveEntry& entry : archiveEntries(archive)) {
        std::printf("%s %d %lld\n", entry.name.c_str(), entry.offset,
                    static_cast<long long>(entry.size));
    }
    return 0;
}

// Writes OUT only after every input has been checked and read and the whole archive built in
// memory, so a bad input stops the command before the write.
int pack(const std::string& out, const CommandArgs& inputs) {
    for (const std::string& path : inputs) refuseOutputOverInput(out, path, "the input");
    // Held until the function returns, so it covers both the reading and the final write.
    const ArchiveLock lock(out, "archive");
    std::vector<ArchiveBlob> blobs;
    std::map<std::string, std::string> seen;  // entry name -> the file that gave it
    for (const std::string& path : inputs) {
        const std::string name = baseName(path);
        if (name.empty()) throw DataError(path + ": names no file");
        // The limit is one below kArchiveNameBytes: a name of exactly that many characters is
        // refused too.
        if (name.size() >= std::size_t(kArchiveNameBytes)) {
            throw DataError(path + ": entry name \"" + name + "\" is longer than " +
                            std::to_string(kArchiveNameBytes - 1) + " characters");
        }
        // emplace keeps the first entry when the name is taken, so the message can say which file
        // had it. a/logo.png and b/logo.png clash, as both become logo.png.
        const auto [earlier, fresh] = seen.emplace(name, path);
        if (!fresh) {
            throw DataError(path + ": entry name \"" + name + "\" is already taken by " +
                            earlier->second);
        }
        blobs.push_back({name, readFileBytes(path)});
    }
    std::vector<unsigned char> bytes;
    try {
        bytes = buildArchive(blobs);
    } catch (const DataError& e) {
        // Puts the output's path in front of the builder's message.
        throw DataError(out + ": " + e.what());
    }
    writeFileBytes(out, bytes);
    return 0;
}

// A null out sends the entry to standard output. The entry is read in full first, so a missing
// name fails before any output is opened.
int extract(const std::string& path, const std::string& name, const std::string* out) {
    const Archive archive = openOrThrow(path);
    std::optional<std::vector<unsigned char>> bytes = readEntryBytes(archive, name);
    if (!bytes) throw DataError(path + ": no entry named \"" + name + "\"");
    if (out != nullptr) {
        refuseOutputOverInput(*out, path, "the archive");
        writeFileBytes(*out, *bytes);
        return 0;
    }
    // An empty entry skips fwrite but is still flushed and succeeds. The flush belongs to the
    // check, because a buffered write may only fail there.
    if ((!bytes->empty() && std::fwrite(bytes->data(), 1, bytes->size(), stdout) != bytes->size()) ||
        std::fflush(stdout) != 0) {
        throw DataError("standard output: cannot be written");
    }
    return 0;
}

// Chooses by verb and exact argument count; anything that doesn't fit falls through to the usage
// error.
int runArchive(const CommandArgs& args) {
    if (args.empty()) return usageError();
    const std::string& verb = args[0];
    if (verb == "list" && args.size() == 2) return list(args[1]);
    if (verb == "pack" && args.size() == 2) {
        // An archive of nothing would replace OUT with an empty one.
        throw UsageError("pack needs at least one FILE to put in " + args[1] + "\nusage: zo3-tool archive " +
                         kUsage);
    }
    if (verb == "pack" && args.size() >= 3) {
        // args[1] is OUT and everything from args[2] on is an input.
        return pack(args[1], CommandArgs(args.begin() + 2, args.end()));
    }
    if (verb == "extract" && (args.size() == 3 || args.size() == 4)) {
        // Points into args, which outlives the call.
        return extract(args[1], args[2], args.size() == 4 ? &args[3] : nullptr);
    }
    return usageError();
}

}  // namespace

ZO3_TOOL_COMMAND(archive, "archive", kUsage,
                 "lists an archive's entries (NAME OFFSET SIZE), packs files into a new "
                 "archive under their base names, or extracts one entry",
                 runArchive);

}  // namespace zo3::tool
