// Tokens of the picture language, read one at a time from the text of one
// program section. The parser looks at exactly one current token.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zo3 {

enum class TokenKind : std::int32_t {
    Plus = 0,
    Minus = 1,
    Star = 2,
    Slash = 3,
    Percent = 4,
    Caret = 5,
    LeftBracket = 6,
    RightBracket = 7,
    LeftBrace = 8,
    RightBrace = 9,
    LeftParen = 10,
    RightParen = 11,
    Sin = 12,
    At = 13,
    Comma = 14,
    Cos = 15,
    Log = 16,
    Less = 17,
    Assign = 18,
    Greater = 19,
    LessEqual = 20,
    GreaterEqual = 21,
    Not = 22,
    Or = 23,
    And = 24,
    Equal = 25,
    Number = 26,
    Identifier = 27,
    Semicolon = 28,
    Bar = 29,
    Tilde = 30,
    If = 31,
    Else = 32,
    While = 33,
    Float = 34,
    Vertex = 35,
    Picture = 36,
    Break = 37,
    Unknown = 38,
    // Past the last byte. No grammar rule accepts it, so an unclosed block
    // ends in a parser message instead of a loop.
    EndOfText = 39,
};

constexpr int kMaxNameLength = 255;

struct ProgramText {
    std::vector<char> bytes;  // the section's bytes and a terminating 0
    std::int32_t length = 0;
    std::int32_t position = 0;
    // Where the next byte is, for authors' error locations only.
    int line = 1;
    int column = 1;
};

struct Token {
    TokenKind kind = TokenKind::Unknown;
    float value = 0;
    std::string name;  // the last identifier read, at most 255 characters
    // Where the token starts, for authors' error locations only.
    int line = 1;
    int column = 1;
};

class Table;

// The lexer and parser state, shared by every program load; programs are
// loaded one after another, never interleaved.
struct ScriptParseState {
    ProgramText text;
    Token token;
    std::unique_ptr<Table> currentVariables;  // the list being declared into, newest first
};

extern ScriptParseState parseState;

// Makes a copy of these bytes the text to read, from its first byte.
void setProgramText(const char* bytes, std::int32_t length);

// Reads the next token of the current text into parseState.token.
void nextToken();

}  // namespace zo3
