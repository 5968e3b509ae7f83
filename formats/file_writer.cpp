#include "formats/file_writer.h"

#include "resources/archive.h"
#include "resources/data_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zo3 {

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) throw DataError(path + ": cannot be created: " + std::strerror(errno));
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        throw DataError(path + ": cannot be written");
    }
}

}  // namespace zo3
