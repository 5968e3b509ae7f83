// Recursive descent over the current token, one function per grammar level.
// Declarations take effect while parsing, and every name is bound to its
// variable object here; types are checked only when nodes run.
#pragma once

#include "script/expressions.h"
#include "script/lexer.h"
#include "script/statements.h"

#include <string>

namespace zo3 {

CommandPtr parseStatement();
// Null at the closing brace.
CommandPtr parseStatementList();
// Float, Vertex or Picture.
void parseDeclaration(ValueType kind);
ExprPtr parseExpression();
ExprPtr parseLogic();
ExprPtr parseSum();
ExprPtr parseProduct();
ExprPtr parsePrimary();

// Stack capacities above this are refused: the memory would not be there.
constexpr std::int32_t kMaxStackSize = 1 << 24;

// Throws ScriptError with the message exactly as given and the line and column
// of the current token.
[[noreturn]] void syntaxError(const std::string& bytes);

}  // namespace zo3
