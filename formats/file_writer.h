// Writing an output file whole or not at all. The bytes go to a temporary
// file beside the target, which replaces the target only once everything is
// written and flushed to the disk: a failure (a full disk, an error, SIGINT
// or SIGTERM) leaves the target with its old bytes and no temporary behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zo3 {

class OutputFile {
public:
    // Creates the temporary beside `path`; when `path` is a symbolic link,
    // beside the file it leads to, which is what commit() replaces. The
    // temporary's name ends with `suffix` (a program choosing the format by
    // the name sees the target's extension). A device or a pipe is
    // written in place, as a stream; a name of an open descriptor
    // (/dev/stdout, /dev/fd/N) is written through that descriptor, never
    // opened anew, so that a shell's `>> f` appends to f. Temporaries of the same target left
    // by killed runs are removed, unless `sweep` is false (many files in one
    // folder, where a look through the folder for each would cost too much).
    // Throws DataError naming `path`.
    explicit OutputFile(const std::string& path, const std::string& suffix = "",
                        bool sweep = true);
    // Removes the temporary unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    // The file to write: the temporary, or the device written in place.
    const std::string& temporaryPath() const { return temporary_.empty() ? path_ : temporary_; }

    // Appends bytes; throws DataError naming the target.
    void write(const void* bytes, std::size_t size);
    // Writes at an offset (a header completed at the end).
    void writeAt(std::uint64_t offset, const void* bytes, std::size_t size);

    // Leaves the writing to another program, which opens the temporary by
    // its name: our descriptor is closed.
    void handOver();

    // Flushes the bytes to the disk (unless `durable` is false: many small
    // files of one run), gives the temporary the target's owner (for root)
    // and mode (a new file gets 0666 less the umask) and renames it over the
    // target. Throws DataError naming the target; the target then keeps its
    // old bytes, unless only the folder could not be flushed after the
    // rename ("the folder cannot be flushed to the disk").
    void commit(bool durable = true);

private:
    friend void commitTogether(const std::vector<OutputFile*>& files);
    // commit() in two steps: the temporary made whole (flushed, its owner
    // and mode given), then renamed over the target.
    void finish(bool durable);
    void replace();
    void syncFolder();

    std::string path_;       // as the caller named it, for messages
    std::string resolved_;   // the file replaced: `path_` with its links followed
    std::string temporary_;
    int fd_ = -1;
    bool registered_ = false;
};

// Commits files that belong together (durably): each is made whole before
// any replaces its target, and the renames are not broken off by SIGINT,
// SIGTERM or SIGHUP. A failure before the renames leaves every target as it
// was.
void commitTogether(const std::vector<OutputFile*>& files);

// Writes bytes to a file as OutputFile does; throws DataError naming the path.
void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// The child process writing a temporary (an encoder): a SIGINT or SIGTERM
// ends it before the temporaries are removed, so it cannot make one again.
void registerChildProcess(pid_t pid);
void unregisterChildProcess(pid_t pid);

// `path` with its symbolic links followed, also to a file that does not
// exist yet (a dangling link leads to the file a write makes).
std::string resolvedPath(const std::string& path);

// Removes from `directory` the temporaries of every target there left by
// runs that were killed (their process is gone), for writers that do not
// look for them file by file (OutputFile's `sweep`).
void removeDeadTemporaries(const std::string& directory);

// A file that a SIGINT, SIGTERM or SIGHUP removes before the process ends
// (a lock file), as it removes temporaries; kept after forgetOnSignal.
void removeOnSignal(const std::string& path);
void forgetOnSignal(const std::string& path);

// True when `a` and `b` name the same existing file (through links, other
// names, hard links).
bool sameFile(const std::string& a, const std::string& b);

// Refuses to write `output` over a file the command reads: throws DataError
// "OUTPUT: is WHAT INPUT; give another output" when they are the same file
// (`what` says what the input is to the command, e.g. "the show's").
void refuseOutputOverInput(const std::string& output, const std::string& input,
                           const std::string& what = "the input");

namespace testing {
// Makes OutputFile writes fail with ENOSPC once `bytes` more bytes have been
// written in this process, as a full disk does; SIZE_MAX writes as usual.
void failOutputWritesAfter(std::size_t bytes);
// Makes the flush of the folder after a rename fail with `error` (0: as usual).
void failFolderSyncWith(int error);
}  // namespace testing

}  // namespace zo3
