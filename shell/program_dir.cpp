/*
 * Asks the operating system for the path of the running executable and builds other paths beside
 * it. programDirectory() cuts the file name off that path, and pathBesideProgram() appends a name
 * to what is left. A failed lookup travels as an empty string and ends as ".", the working
 * directory.
 */
#include "shell/program_dir.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>
#include <vector>

namespace zo3 {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';

std::string executablePath() {
    // The path may be longer than MAX_PATH: grow until it fits.
    std::vector<char> path(MAX_PATH + 1);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        // A path that does not fit fills the whole buffer, so only a length below its size proves
        // the path complete.
        if (length < path.size()) return std::string(path.data(), length);
        if (path.size() > 32768) return "";
        path.resize(path.size() * 2);
    }
}
#else
constexpr char kSeparator = '/';

std::string executablePath() {
    std::vector<char> path(PATH_MAX + 1);
    // readlink() writes no terminator; the string below takes its length from the return value.
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return "";
    return std::string(path.data(), static_cast<std::size_t>(length));
}
#endif

bool isRoot(const std::string& directory) {
#ifdef _WIN32
    return directory.size() == 3 && directory[1] == ':' && directory[2] == '\\';
#else
    return directory == "/";
#endif
}

}  // namespace

std::string programDirectory() {
    const std::string full = executablePath();
#ifdef _WIN32
    std::size_t slash = full.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    // "C:\zo3.exe" lives in "C:\", not in the drive-relative "C:".
    if (slash == 2 && full[1] == ':') return full.substr(0, 3);
#else
    std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
#endif
    return full.substr(0, slash);
}

std::string pathBesideProgram(const std::string& name) {
    std::string directory = programDirectory();
    // A root already ends in its separator, so adding another would double it.
    if (isRoot(directory)) return directory + name;
    return directory + kSeparator + name;
}

}  // namespace zo3
