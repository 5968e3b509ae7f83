// Writing a whole output file.
#pragma once

#include <string>
#include <vector>

namespace zo3 {

// Writes bytes to a file, replacing it; throws DataError naming the path.
void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace zo3
