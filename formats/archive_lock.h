// An advisory lock on an archive while a tool rewrites it, so that two
// tools reading, changing and writing one archive at once do not lose each
// other's entries. The lock is flock on ARCHIVE.lock beside the archive
// (beside the file a link leads to), removed when the lock is let go or a
// SIGINT, SIGTERM or SIGHUP ends the tool.
#pragma once

#include <cstdio>
#include <string>

namespace zo3 {

// How long a tool waits for another one writing the same archive.
constexpr double kArchiveLockSeconds = 60;

class ArchiveLock {
public:
    // Takes the lock of `archive`. When another process holds it, prints
    // "TOOL: waiting for ..." once on `messages` and waits up to
    // `timeoutSeconds`; then throws DataError naming the archive.
    ArchiveLock(const std::string& archive, const std::string& tool,
                double timeoutSeconds = kArchiveLockSeconds, std::FILE* messages = stderr);
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace zo3
