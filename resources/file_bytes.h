// Reading a whole file into memory, for the tools and the content build.
#pragma once

#include <string>
#include <vector>

namespace zo3 {

// Reads a whole file; throws DataError naming the path.
std::vector<unsigned char> readFileBytes(const std::string& path);

}  // namespace zo3
