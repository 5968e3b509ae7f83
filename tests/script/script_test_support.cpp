/*
 * Turns the parser's and the lexer's results into short strings, so that tests can compare whole
 * trees and token lists as text. Text goes in through setProgramText and is read token by token
 * from the global parseState, so parseText and describeTokens each start by replacing the text of
 * the call before. Trees are described by recursion, with "-" for an absent child and "?" for an
 * unknown node.
 */
#include "script_test_support.h"

#include "script/lexer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace zo3::test {

// Parses one statement without running it. The predefined variables are declared first, so the
// text can use them. Tree nodes point to their variables, so the list is returned together with
// the root.
ParsedText parseText(const std::string& text) {
    setProgramText(text.data(), static_cast<std::int32_t>(text.size()));
    std::unique_ptr<Table>& list = parseState.currentVariables;
    // A parse that threw left its variables here; they must not be visible to this text.
    list.reset();
    declareVariable(&list, ValueType::Picture, "out", 0);
    declareVariable(&list, ValueType::Float, "w", 0);
    declareVariable(&list, ValueType::Float, "h", 0);
    declareVariable(&list, ValueType::Float, "alfa", 0);
    // parseStatement expects the first token to be read already.
    nextToken();
    ParsedText parsed;
    parsed.root = parseStatement();
    parsed.variables = std::move(list);
    return parsed;
}

namespace {

// %g drops trailing zeros: 2.0 gives "2" and 1.5 gives "1.5".
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// __cxa_demangle returns memory from malloc, which the caller frees; on failure it returns null,
// which free accepts, and the raw name is used.
std::string className(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : type.name();
    std::free(demangled);
    if (name.rfind("zo3::", 0) == 0) name = name.substr(5);
    return name;
}

}  // namespace

// The three leaves have spellings of their own. Other nodes print their class name, so new
// operators derived from Unary or Binary need no change here.
std::string describeExpr(const Expr* expr) {
    if (!expr) return "-";
    if (auto* c = dynamic_cast<const Const*>(expr)) return "Const " + number(c->value);
    if (auto* i = dynamic_cast<const Ident*>(expr)) return i->variable->name;
    if (auto* s = dynamic_cast<const Stack*>(expr)) return "~" + s->variable->name;
    // expr is known not to be null here; typeid of a dereferenced null pointer would throw.
    const std::string name = className(typeid(*expr));
    if (auto* t = dynamic_cast<const Triplet*>(expr)) {
        return name + "(" + describeExpr(t->a.get()) + ", " + describeExpr(t->b.get()) + ", " +
               describeExpr(t->c.get()) + ")";
    }
    if (auto* a = dynamic_cast<const Absolute*>(expr)) {
        return name + "(" + describeExpr(a->operand.get()) + ")";
    }
    if (auto* u = dynamic_cast<const Unary*>(expr)) {
        return name + "(" + describeExpr(u->operand.get()) + ")";
    }
    if (auto* b = dynamic_cast<const Binary*>(expr)) {
        return name + "(" + describeExpr(b->left.get()) + ", " + describeExpr(b->right.get()) +
               ")";
    }
    return "?";
}

// An absent part prints as "-", which keeps it apart from an Empty command.
std::string describeCommand(const Command* command) {
    if (!command) return "-";
    if (auto* e = dynamic_cast<const ExprCommand*>(command)) {
        return "ExprCommand(" + describeExpr(e->expr.get()) + ")";
    }
    if (auto* b = dynamic_cast<const Block*>(command)) {
        return "Block(" + describeCommand(b->first.get()) + ", " + describeCommand(b->rest.get()) +
               ")";
    }
    if (auto* c = dynamic_cast<const Cycle*>(command)) {
        return "Cycle(" + describeExpr(c->condition.get()) + ", " +
               describeCommand(c->body.get()) + ")";
    }
    if (auto* c = dynamic_cast<const Condition*>(command)) {
        return "Condition(" + describeExpr(c->condition.get()) + ", " +
               describeCommand(c->then.get()) + ", " + describeCommand(c->otherwise.get()) + ")";
    }
    if (dynamic_cast<const Break*>(command)) return "Break";
    if (dynamic_cast<const Empty*>(command)) return "Empty";
    return "?";
}

std::string describeTokens(const std::string& text) {
    // Indexed by the value of TokenKind, so the order must follow that enum exactly; a new kind
    // needs its spelling at the same position.
    static const char* const kSpellings[] = {
        "+",  "-",  "*",     "/",     "%",     "^",      "[",       "]",     "{",   "}",
        "(",  ")",  "sin",   "@",     ",",     "cos",    "log",     "<",     "=",   ">",
        "<=", ">=", "!",     "||",    "&&",    "==",     "number",  "identifier", ";", "|",
        "~",  "if", "else",  "while", "float", "vertex", "picture", "break", "unknown", "end"};
    setProgramText(text.data(), static_cast<std::int32_t>(text.size()));
    std::string tokens;
    // The bound ends the loop even if the lexer never reports the end of the text.
    for (int guard = 0; guard < 1000; ++guard) {
        nextToken();
        const Token& token = parseState.token;
        if (!tokens.empty()) tokens += ' ';
        tokens += kSpellings[static_cast<int>(token.kind)];
        if (token.kind == TokenKind::Number) {
            char value[32];
            // Nine significant digits tell any two floats apart, so a small error in reading a
            // number shows up.
            std::snprintf(value, sizeof value, "%.9g", static_cast<double>(token.value));
            tokens += std::string(" ") + value;
        } else if (token.kind == TokenKind::Identifier) {
            tokens += " " + token.name;
        }
        // Checked after the spelling is added, so a complete list finishes with "end".
        if (token.kind == TokenKind::EndOfText) break;
    }
    return tokens;
}

}  // namespace zo3::test
