#include "content/source_path.h"

#include "resources/data_error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace zo3 {
namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// The path with every link followed; empty when it cannot be resolved
// (a missing file, or a loop of links), which its reader then reports.
std::string resolved(const std::string& path) {
    const std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

void refuseLinkOutOfSources(const std::string& sources, const std::string& path) {
    const std::string file = resolved(path);
    const std::string folder = resolved(sources);
    if (file.empty() || folder.empty()) return;
    const std::string inside = folder == "/" ? folder : folder + "/";
    if (file.rfind(inside, 0) == 0) return;
    throw DataError(path + ": leads outside the content folder " + sources + " (to " + file +
                    "): the content build takes only what its folder holds; copy the file in");
}

std::string contentSourcePath(const std::string& sources, const std::string& relative) {
    const std::string path = sources + "/" + relative;
    refuseLinkOutOfSources(sources, path);
    return path;
}

}  // namespace zo3
