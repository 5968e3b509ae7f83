/*
 * Turns the ways an input may end, by listed exceptions or by exit(), into a plain return of
 * runInput. The flag it sets makes the replaced exit() throw DesignedEnding, which runInput
 * catches. Both scratch archive functions write one file, so each call overwrites the blobs or
 * bytes of the one before.
 */
#include "fuzz/fuzz_support.h"

#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "resources/data_error.h"
#include "script/error.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <new>

extern "C" {
// Read by the exit() of exit_interposer.c: set only while an input runs, so
// that the fuzzer's own exit still ends the process.
int zo3_fuzz_inside_target = 0;

struct DesignedEnding {
    int status;
};

[[noreturn]] void zo3_fuzz_designed_exit(int status) { throw DesignedEnding{status}; }
}

namespace zo3::fuzz {

void runInput(const std::function<void()>& body) {
    zo3_fuzz_inside_target = 1;
    try {
        body();
    } catch (const DataError&) {
    } catch (const ScriptError&) {
    } catch (const std::bad_alloc&) {
    } catch (const DesignedEnding&) {
    }
    zo3_fuzz_inside_target = 0;
}

namespace {

std::string scratchPath() {
    static const std::string path = scratchFolder("archive") + "/scratch.dat";
    return path;
}

}  // namespace

// The returned reference names one static archive that the next call reopens, so use it before
// calling again.
const Archive& scratchArchive(const std::vector<Blob>& blobs) {
    static Archive archive;
    std::vector<ArchiveBlob> entries;
    for (const auto& [name, bytes] : blobs) entries.push_back({name, bytes});
    writeFileBytes(scratchPath(), buildArchive(entries));
    openArchive(archive, scratchPath());
    return archive;
}

bool scratchArchiveFile(const std::uint8_t* data, std::size_t size, Archive& archive) {
    std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
    if (!file) return false;
    // An empty input skips the write, as its data pointer may be null, and leaves an empty file.
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return openArchive(archive, scratchPath());
}

std::string scratchFolder(const std::string& name) {
    static std::vector<std::string> made;
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The process id keeps fuzzers running side by side out of each other's files.
    std::string path = std::string(dir) + "/zo3-fuzz-" + name + "-" + std::to_string(getpid());
    std::filesystem::create_directories(path);
    if (made.empty()) {
        // Registered once, after `made` is constructed, so at exit it runs before that list is
        // destroyed.
        std::atexit([] {
            std::error_code ignored;
            for (const std::string& folder : made) std::filesystem::remove_all(folder, ignored);
        });
    }
    made.push_back(path);
    return path;
}

void silenceOutput() {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
}

}  // namespace zo3::fuzz
