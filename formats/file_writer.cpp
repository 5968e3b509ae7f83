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
std::atomic<int> g_folderSyncError{0};
std::atomic<unsigned> g_counter{0};

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// 0 as usual; 1 while files that belong together replace their targets, when
// a signal waits; then the signal that came meanwhile.
std::atomic<int> g_heldSignal{0};

void removeTemporariesOnSignal(int signal);

void handleSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = removeTemporariesOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal, &action, nullptr);
}

void removeTemporariesOnSignal(int signal) {
    const int saved = errno;
    // In any thread: the renames under way finish first, then the signal
    // comes again.
    int held = 1;
    if (g_heldSignal.compare_exchange_strong(held, signal) || held > 1) {
        handleSignal(signal);
        errno = saved;
        return;
    }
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
            handleSignal(signal);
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

// The process id in a temporary's name: NAME is "." + TARGET + "." + PID +
// "-" + COUNT + ".tmp" + SUFFIX, where `prefix` is "." + TARGET + "."; 0
// when it is not such a name.
pid_t temporaryOwner(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos) return 0;
    const std::size_t tmp = name.find(".tmp", dash);
    if (tmp == std::string::npos || tmp == dash + 1) return 0;
    const std::string digits = name.substr(prefix.size(), dash - prefix.size());
    const std::string count = name.substr(dash + 1, tmp - dash - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(digits));
}

// True when the process that made a temporary is gone, so that nobody
// writes it any more.
bool ownerIsGone(pid_t pid) { return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string resolvedPath(const std::string& path) {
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

namespace {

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

// Removes temporaries left by runs that were killed (their process is
// gone): of the target whose temporaries start with `prefix`, or of any
// target when `prefix` is empty. Another live writer's temporary is left
// alone.
void removeStaleTemporaries(const std::string& directory, const std::string& prefix) {
    std::error_code error;
    std::filesystem::directory_iterator it(directory.empty() ? "." : directory, error);
    if (error) return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        if (!prefix.empty()) {
            pid = temporaryOwner(name, prefix);
        } else if (name.size() > 1 && name[0] == '.') {
            // ".TARGET.PID-COUNT.tmp...": the target's name may hold dots
            // and dashes itself, so each dot after it is tried.
            for (std::size_t dot = name.find('.', 1); dot != std::string::npos && pid == 0;
                 dot = name.find('.', dot + 1)) {
                pid = temporaryOwner(name, name.substr(0, dot + 1));
            }
        }
        if (!ownerIsGone(pid)) continue;
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
}

}  // namespace

void removeDeadTemporaries(const std::string& directory) { removeStaleTemporaries(directory, ""); }

void removeOnSignal(const std::string& path) { registerTemporary(path); }

void forgetOnSignal(const std::string& path) { unregisterTemporary(path); }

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
    // The temporary is made with the mode of the file it replaces, so that
    // its new bytes are never readable by more than the old ones; the
    // set-id bits come at commit(), after the owner.
    mode_t mode = 0666;
    if (stat(path_.c_str(), &st) == 0) {
        mode = st.st_mode & 0777;
        if (S_ISDIR(st.st_mode)) throw DataError(path_ + ": cannot be created: " + errorText(EISDIR));
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe (/dev/stdout) is written as it is: there is
            // nothing to replace.
            fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) throw DataError(path_ + ": cannot be created: " + errorText(errno));
            return;
        }
    }
    resolved_ = resolvedPath(path_);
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
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
    finish(durable);
    replace();
    if (durable) syncFolder();
}

void OutputFile::finish(bool durable) {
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
        // The file keeps (for root) its owner, then its permissions: a
        // change of owner clears the set-id bits, which come after it.
        if (geteuid() == 0) (void)!fchown(fd_, old.st_uid, old.st_gid);
        if (fchmod(fd_, old.st_mode & 07777) != 0) fail("cannot be written", errno);
    }
    if (durable && fsync(fd_) != 0) fail("cannot be written", errno);
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) fail("cannot be written", errno);
}

void OutputFile::replace() {
    if (temporary_.empty()) return;  // written in place
    if (rename(temporary_.c_str(), resolved_.c_str()) != 0) {
        throw DataError(path_ + ": cannot be replaced: " + errorText(errno));
    }
    if (registered_) unregisterTemporary(temporary_);
    temporary_.clear();
}

void OutputFile::syncFolder() {
    if (resolved_.empty()) return;  // written in place
    // The rename itself reaches the disk with the folder.
    const std::size_t slash = resolved_.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : slash == 0 ? "/" : resolved_.substr(0, slash);
    int error = 0;
    const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        if (fsync(dir) != 0) error = errno;
        close(dir);
    } else if (errno != EACCES) {
        // A folder we may write but not read cannot be flushed by us: the
        // system does it in its own time.
        error = errno;
    }
    if (const int injected = g_folderSyncError.load(); injected != 0) error = injected;
    if (error != 0) {
        throw DataError(path_ + ": the folder cannot be flushed to the disk: " + errorText(error));
    }
}

void commitTogether(const std::vector<OutputFile*>& files) {
    for (OutputFile* file : files) file->finish(true);
    // All are whole: a signal waits until each has replaced its target.
    g_heldSignal.store(1);
    auto letSignalsIn = [] {
        if (const int signal = g_heldSignal.exchange(0); signal > 1) raise(signal);
    };
    try {
        for (OutputFile* file : files) file->replace();
    } catch (...) {
        letSignalsIn();
        throw;
    }
    letSignalsIn();
    for (OutputFile* file : files) file->syncFolder();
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
void failFolderSyncWith(int error) { g_folderSyncError.store(error); }
}  // namespace testing

}  // namespace zo3
