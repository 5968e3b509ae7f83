#include "formats/file_writer.h"

#include "resources/data_error.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace zo3 {
namespace {

// The temporaries and encoders alive now, where a signal handler can reach
// them without allocating or locking.
constexpr int kSlots = 64;

struct TemporarySlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 live
    char path[PATH_MAX] = {};
};

TemporarySlot g_temporaries[kSlots];
std::atomic<pid_t> g_children[kSlots];
std::atomic<std::size_t> g_writeBudget{SIZE_MAX};
std::atomic<unsigned> g_counter{0};

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeTemporariesOnSignal(int signal) {
    const int saved = errno;
    for (std::atomic<pid_t>& child : g_children) {
        const pid_t pid = child.load();
        if (pid <= 0) continue;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.state.load() == 2) unlink(slot.path);
    }
    errno = saved;
    // The handler was reset to the default on entry: the process ends as
    // the signal would have ended it, with its exit status.
    raise(signal);
}

// Installs the handler once, where nobody else handles the signal.
void installSignalCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : kCleanedSignals) {
            struct sigaction old {};
            if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
                (old.sa_flags & SA_SIGINFO) != 0) {
                continue;
            }
            struct sigaction action {};
            action.sa_handler = removeTemporariesOnSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigaction(signal, &action, nullptr);
        }
    });
}

bool registerTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    installSignalCleanup();
    for (TemporarySlot& slot : g_temporaries) {
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(2);
        return true;
    }
    return false;
}

void unregisterTemporary(const std::string& path) {
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.state.load() == 2 && path == slot.path) {
            slot.state.store(0);
            return;
        }
    }
}

std::string errorText(int error) { return std::strerror(error); }

// `path` with its symbolic links followed, also to a file that does not
// exist yet (a dangling link is written through, as fopen would).
std::string resolveLinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        target.resize(static_cast<std::size_t>(length));
        if (!target.empty() && target[0] != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    return current;
}

// The descriptor a name stands for: 1 for /dev/stdout, N for /dev/fd/N or
// /proc/self/fd/N; otherwise -1.
int descriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string& prefix :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
          "/proc/" + std::to_string(getpid()) + "/fd/"}) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return -1;
        }
        return std::stoi(digits);
    }
    return -1;
}

// The open descriptor that `path` names, directly or through symbolic links
// (/dev/stdout -> /proc/self/fd/1), or -1. Such a name is the file as this
// process already has it open (by the shell's `>> f`, say): opening the file
// the link leads to anew would lose the way it was opened.
int descriptorThrough(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        if (const int fd = descriptorNamed(current); fd >= 0) return fd;
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return -1;
        target.resize(static_cast<std::size_t>(length));
        if (!target.empty() && target[0] != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    return -1;
}

// Removes temporaries of this target left by runs that were killed (their
// process is gone); another live writer's temporary is left alone.
void removeStaleTemporaries(const std::string& directory, const std::string& prefix) {
    std::error_code error;
    std::filesystem::directory_iterator it(directory.empty() ? "." : directory, error);
    if (error) return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || name.find(".tmp", dash) == std::string::npos) continue;
        const std::string digits = name.substr(prefix.size(), dash - prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
            digits.size() > 9) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(digits));
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& suffix, bool sweep)
    : path_(path) {
    if (const int named = descriptorThrough(path_); named >= 0) {
        // Written through the descriptor itself, as a stream: appending
        // where it was opened for appending, never truncated or replaced.
        fd_ = fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) throw DataError(path_ + ": cannot be created: " + errorText(errno));
        return;
    }
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw DataError(path_ + ": cannot be created: " + errorText(EISDIR));
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe (/dev/stdout) is written as it is: there is
            // nothing to replace.
            fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) throw DataError(path_ + ": cannot be created: " + errorText(errno));
            return;
        }
    }
    resolved_ = resolveLinks(path_);
    const std::size_t slash = resolved_.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : resolved_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? resolved_ : resolved_.substr(slash + 1);
    if (name.empty()) throw DataError(path_ + ": cannot be created: " + errorText(EISDIR));
    const std::string prefix = "." + name + ".";
    if (sweep) removeStaleTemporaries(directory, prefix);
    for (int attempt = 0;; ++attempt) {
        temporary_ = directory + prefix + std::to_string(getpid()) + "-" +
                     std::to_string(g_counter.fetch_add(1)) + ".tmp" + suffix;
        // Registered before it exists, so that a signal in between cannot
        // leave it behind.
        registered_ = registerTemporary(temporary_);
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        const int error = errno;
        if (registered_) unregisterTemporary(temporary_);
        registered_ = false;
        if (error != EEXIST || attempt > 100) {
            throw DataError(path_ + ": cannot be created: " + errorText(error));
        }
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        if (registered_) unregisterTemporary(temporary_);
    }
}

void OutputFile::write(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        std::size_t chunk = size;
        std::size_t budget = g_writeBudget.load();
        if (budget != SIZE_MAX) {
            if (budget == 0) {
                throw DataError(path_ + ": cannot be written: " + errorText(ENOSPC));
            }
            chunk = std::min(chunk, budget);
            g_writeBudget.store(budget - chunk);
        }
        const ssize_t done = ::write(fd_, p, chunk);
        if (done < 0) {
            if (errno == EINTR) continue;
            throw DataError(path_ + ": cannot be written: " + errorText(errno));
        }
        p += done;
        size -= static_cast<std::size_t>(done);
    }
}

void OutputFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t size) {
    const off_t end = lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw DataError(path_ + ": cannot be written: " + errorText(errno));
    }
    write(bytes, size);
    if (lseek(fd_, end, SEEK_SET) < 0) {
        throw DataError(path_ + ": cannot be written: " + errorText(errno));
    }
}

void OutputFile::handOver() {
    if (temporary_.empty()) return;  // written in place: the other program opens it itself
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void OutputFile::commit(bool durable) {
    auto fail = [&](const char* what, int error) {
        throw DataError(path_ + ": " + what + ": " + errorText(error));
    };
    if (temporary_.empty()) {  // written in place
        const int closed = fd_ >= 0 ? close(fd_) : 0;
        fd_ = -1;
        if (closed != 0) fail("cannot be written", errno);
        return;
    }
    if (fd_ < 0) {
        fd_ = open(temporary_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) fail("cannot be written", errno);
    }
    struct stat old {};
    if (stat(resolved_.c_str(), &old) == 0) {
        // The file keeps its permissions (and, for root, its owner).
        if (fchmod(fd_, old.st_mode & 07777) != 0) fail("cannot be written", errno);
        if (geteuid() == 0) (void)!fchown(fd_, old.st_uid, old.st_gid);
    }
    if (durable && fsync(fd_) != 0) fail("cannot be written", errno);
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) fail("cannot be written", errno);
    if (rename(temporary_.c_str(), resolved_.c_str()) != 0) fail("cannot be replaced", errno);
    if (registered_) unregisterTemporary(temporary_);
    temporary_.clear();
    if (durable) {
        // The rename itself reaches the disk with the directory.
        const std::size_t slash = resolved_.rfind('/');
        const std::string directory =
            slash == std::string::npos ? "." : slash == 0 ? "/" : resolved_.substr(0, slash);
        const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    OutputFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

void registerChildProcess(pid_t pid) {
    installSignalCleanup();
    for (std::atomic<pid_t>& child : g_children) {
        pid_t expected = 0;
        if (child.compare_exchange_strong(expected, pid)) return;
    }
}

void unregisterChildProcess(pid_t pid) {
    for (std::atomic<pid_t>& child : g_children) {
        pid_t expected = pid;
        if (child.compare_exchange_strong(expected, 0)) return;
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void refuseOutputOverInput(const std::string& output, const std::string& input,
                           const std::string& what) {
    if (sameFile(output, input)) {
        throw DataError(output + ": is " + what + " " + input + "; give another output");
    }
}

namespace testing {
void failOutputWritesAfter(std::size_t bytes) { g_writeBudget.store(bytes); }
}  // namespace testing

}  // namespace zo3
