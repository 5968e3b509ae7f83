/*
 * Builds and places the script's errors: the two fail functions throw, inFile copies an error with
 * its position in a file, and located turns that into one printable line.
 */
#include "script/error.h"

namespace zo3 {

ScriptError ScriptError::inFile(const std::string& file, const std::string& section,
                                int firstLine) const {
    ScriptError placed(bytes_, line_ > 0 ? firstLine + line_ - 1 : 0, column_);
    placed.file_ = file;
    placed.section_ = section;
    return placed;
}

std::string ScriptError::located() const {
    std::string message = bytes_;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    std::string where;
    if (!file_.empty() && line_ > 0) {
        where = file_ + ":" + std::to_string(line_) + ":" + std::to_string(column_) + ": ";
    } else if (!file_.empty()) {
        where = file_ + ": section " + section_ + ": ";
    }
    return where + message + "\n";
}

void scriptFail(const std::string& bytes) { throw ScriptError(bytes); }

void scriptFailNamed(const char* format, const std::string& name) {
    // Only the %s is filled in; the rest of the format is copied as it stands.
    std::string text = format;
    const std::string::size_type at = text.find("%s");
    // Replaces the first %s once, so a name that itself contains %s is not expanded.
    if (at != std::string::npos) text.replace(at, 2, name);
    scriptFail(text);
}

}  // namespace zo3
