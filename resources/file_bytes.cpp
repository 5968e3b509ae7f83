#include "resources/file_bytes.h"

#include "resources/archive.h"
#include "resources/data_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zo3 {

std::vector<unsigned char> readFileBytes(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) throw DataError(path + ": cannot be opened: " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file.get())) throw DataError(path + ": cannot be read");
    return bytes;
}

}  // namespace zo3
