#include "script/error.h"

#include <cstdio>
#include <cstdlib>

namespace zo3 {
namespace {
SyntaxErrorHook installedHook = nullptr;
}

void scriptFail(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    std::exit(1);
}

void scriptFailNamed(const char* format, const std::string& name) {
    // Only the %s is filled in; the rest of the format is copied as it stands.
    std::string text = format;
    const std::string::size_type at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    scriptFail(text);
}

void setSyntaxErrorHook(SyntaxErrorHook hook) { installedHook = hook; }

SyntaxErrorHook syntaxErrorHook() { return installedHook; }

}  // namespace zo3
