// The language's one way to fail: every syntax, type and variable error is a
// ScriptError carrying the exact message bytes. The show prints those bytes on
// standard output and ends with status 1; tools add where it happened.
#pragma once

#include <stdexcept>
#include <string>

namespace zo3 {

class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(const std::string& bytes, int line = 0, int column = 0)
        : std::runtime_error(bytes), bytes_(bytes), line_(line), column_(column) {}

    // Exactly what the show prints (no line feed is added).
    const std::string& bytes() const { return bytes_; }
    // Of the token the parser stopped at, from 1; 0 for errors while running.
    int line() const { return line_; }
    int column() const { return column_; }
    // The script file and the section's name, once the loader has added them.
    const std::string& file() const { return file_; }
    const std::string& section() const { return section_; }

    // The same error placed in a file whose section starts at `firstLine`.
    ScriptError inFile(const std::string& file, const std::string& section, int firstLine) const;

    // "FILE:LINE:COLUMN: MESSAGE" for syntax errors, "FILE: section NAME:
    // MESSAGE" for errors while running, the bare message when no file is
    // known; one line with its line feed.
    std::string located() const;

private:
    std::string bytes_;
    int line_;
    int column_;
    std::string file_;
    std::string section_;
};

// Throws ScriptError with exactly these bytes.
[[noreturn]] void scriptFail(const std::string& bytes);

// printf-style with a single %s: the messages that name a variable.
[[noreturn]] void scriptFailNamed(const char* format, const std::string& name);

}  // namespace zo3
