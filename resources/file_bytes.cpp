/*
 * Opens the path first and judges the open descriptor afterwards, so the type and size checks
 * apply to the very file that is then read. Each refusal throws DataError, and once the file is
 * open its descriptor is closed on every way out. The bytes are returned only after read has
 * reported the end of the file.
 */
#include "resources/file_bytes.h"

#include "resources/data_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zo3 {

namespace {

#ifdef _WIN32
// Read as bytes, untranslated; Windows has no FIFOs to wait on.
constexpr int kOpenFlags = O_RDONLY | O_BINARY;
#else
// Opened without waiting, so that a FIFO nobody writes cannot hold us.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

}  // namespace

std::vector<unsigned char> readFileBytes(const std::string& path) {
    const int fd = open(path.c_str(), kOpenFlags);
    if (fd < 0) throw DataError(path + ": cannot be opened: " + std::strerror(errno));
    // Declared after the check for a failed open, so the destructor never gets a negative
    // descriptor.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) throw DataError(path + ": cannot be read");
    if (S_ISDIR(st.st_mode)) throw DataError(path + ": cannot be read");
    const std::string limit = "a regular file of at most " + std::to_string(kMaxFileBytes) + " bytes";
    if (!S_ISREG(st.st_mode)) {
        throw DataError(path + ": not a regular file (a device or a pipe has no end to read to); "
                               "give " + limit);
    }
    // A file of exactly 1073741824 bytes passes; one byte more is refused.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        throw DataError(path + ": is " + std::to_string(st.st_size) + " bytes; give " + limit);
    }
    std::vector<unsigned char> bytes;
    // Only a saving of reallocations: the loop below trusts read, not this size, to tell where the
    // file ends.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A signal arrived before any byte was transferred, so trying again loses nothing.
            if (errno == EINTR) continue;
            throw DataError(path + ": cannot be read");
        }
        if (got == 0) break;
        // A file that grows while it is read stays within the limit.
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
            throw DataError(path + ": grew past " + std::to_string(kMaxFileBytes) +
                            " bytes while read; give " + limit);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

}  // namespace zo3
