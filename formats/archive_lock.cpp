#include "formats/archive_lock.h"

#include "formats/file_writer.h"
#include "resources/data_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace zo3 {

ArchiveLock::ArchiveLock(const std::string& archive, const std::string& tool,
                         double timeoutSeconds, std::FILE* messages)
    // The lock belongs to the file written: through a link, to the file it
    // leads to, so that writers through other names take turns too.
    : path_(resolvedPath(archive) + ".lock") {
    // A device or a pipe is no archive that others rewrite.
    struct stat target {};
    if (stat(archive.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return;
    const auto started = std::chrono::steady_clock::now();
    bool told = false;
    for (;;) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) throw DataError(path_ + ": cannot be created: " + std::strerror(errno));
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us removes the file as it lets go: ours
            // counts only while it is still the file of that name.
            struct stat held {}, named {};
            if (fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                // An interrupted tool leaves no lock file behind.
                removeOnSignal(path_);
                return;
            }
            close(fd_);
            continue;
        }
        const int error = errno;
        close(fd_);
        fd_ = -1;
        if (error != EWOULDBLOCK && error != EINTR) {
            throw DataError(path_ + ": cannot be locked: " + std::strerror(error));
        }
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (waited >= timeoutSeconds) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
            throw DataError(archive + ": another tool has been writing it for " + seconds +
                            " s (it holds " + path_ + "); try again when it is done");
        }
        if (!told && messages != nullptr) {
            std::fprintf(messages, "%s: waiting for another tool to finish writing %s\n",
                         tool.c_str(), archive.c_str());
            std::fflush(messages);
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ArchiveLock::~ArchiveLock() {
    if (fd_ < 0) return;
    forgetOnSignal(path_);
    unlink(path_.c_str());
    close(fd_);  // closing lets go of the lock
}

}  // namespace zo3
