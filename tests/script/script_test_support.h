// Helpers shared by the picture-language tests: running code that may end the
// process in a child and collecting its standard output and exit status,
// parsing a text without running it, and printing node trees compactly.
#pragma once

#include "script/parser.h"
#include "script/statements.h"
#include "script/variables.h"
#include "tests/support/child_process.h"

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

}  // namespace zo3::test
