// Reading a whole file into memory, for the tools and the content build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zo3 {

// The largest file read whole: more than any archive, module or picture of
// the show, and within what a machine holds in memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

// Reads a whole file; throws DataError naming the path. Only a regular file
// of at most kMaxFileBytes is read: a device (/dev/zero) or a pipe has no
// end to read to, and a FIFO without a writer is refused, not waited on.
std::vector<unsigned char> readFileBytes(const std::string& path);

}  // namespace zo3
