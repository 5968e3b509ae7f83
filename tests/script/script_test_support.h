// Helpers shared by the picture-language tests: running code that may end the
// process in a child and collecting its standard output and exit status,
// parsing a text without running it, and printing node trees compactly.
#pragma once

#include "script/parser.h"
#include "script/statements.h"
#include "script/variables.h"
#include "script/error.h"

#include <functional>
#include <memory>
#include <string>

namespace zo3::test {

// The program text parsed as a program would be (the four predefined
// variables first), without the load-time run.
struct ParsedText {
    CommandPtr root;
    std::unique_ptr<Table> variables;
};
ParsedText parseText(const std::string& text);

// Node trees as "Block(ExprCommand(SetUp(x, Const 1)), -)": variables by name,
// an absent node as "-".
std::string describeCommand(const Command* command);
std::string describeExpr(const Expr* expr);

// Every token of a text, e.g. "number 12.5", "identifier x", "<=", "end".
std::string describeTokens(const std::string& text);

// What the show makes of a picture-language error: the status it ends with (1
// after an error, 0 when the body returns) and the bytes it prints; the line
// and column of a syntax error.
struct ScriptOutcome {
    int exitStatus = 0;
    std::string output;
    int line = 0;
    int column = 0;
};

inline ScriptOutcome runAsTheShow(const std::function<void()>& body) {
    ScriptOutcome outcome;
    try {
        body();
    } catch (const ScriptError& error) {
        outcome.exitStatus = 1;
        outcome.output = error.bytes();
        outcome.line = error.line();
        outcome.column = error.column();
    }
    return outcome;
}

}  // namespace zo3::test
