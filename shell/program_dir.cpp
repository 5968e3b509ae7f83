#include "shell/program_dir.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace zo3 {

std::string programDirectory() {
    std::vector<char> path(PATH_MAX + 1);
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return ".";
    std::string full(path.data(), static_cast<std::size_t>(length));
    std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return full.substr(0, slash);
}

std::string pathBesideProgram(const std::string& name) {
    std::string directory = programDirectory();
    if (directory == "/") return "/" + name;
    return directory + "/" + name;
}

}  // namespace zo3
