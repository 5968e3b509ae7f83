// The language's one way to fail: its message bytes on standard output, then
// exit status 1. Every syntax, type and variable error ends here, so the
// bytes and the status can be checked in one place.
#pragma once

#include <string>

namespace zo3 {

// Prints exactly these bytes (no line feed is added) and ends the process.
[[noreturn]] void scriptFail(const std::string& bytes);

// printf-style with a single %s: the messages that name a variable.
[[noreturn]] void scriptFailNamed(const char* format, const std::string& name);

// Called after a syntax error's message is printed and before the process ends,
// with the line and column (both from 1) of the token the parser stopped at.
// Authoring tools use it to point at the error; the show installs none, so its
// output stays exactly the message.
using SyntaxErrorHook = void (*)(int line, int column);
void setSyntaxErrorHook(SyntaxErrorHook hook);
SyntaxErrorHook syntaxErrorHook();

}  // namespace zo3
