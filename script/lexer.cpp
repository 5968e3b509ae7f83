/*
 * Cuts the text of one program section into tokens. After setProgramText has stored a copy of the
 * bytes, each nextToken call skips white space, chooses a reader by the first character and
 * overwrites the single token in parseState. readChar moves the position together with the line
 * and column, while peekChar only looks, so numbers and words end without taking the character
 * that follows them. No error is reported here: a character that starts no token comes out as
 * Unknown.
 */
#include "script/lexer.h"

#include "script/variables.h"

#include <cstdint>
#include <limits>

namespace zo3 {

ScriptParseState parseState;

namespace {

// The byte 0 means end of text; at the end the position stays put.
int readChar() {
    ProgramText& text = parseState.text;
    if (text.position >= text.length) return 0;
    const unsigned char c = static_cast<unsigned char>(text.bytes[text.position++]);
    if (c == '\n') {
        ++text.line;
        text.column = 1;
    } else {
        ++text.column;
    }
    return c;
}

int peekChar() {
    const ProgramText& text = parseState.text;
    if (text.position >= text.length) return 0;
    return static_cast<unsigned char>(text.bytes[text.position]);
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Builds the value digit by digit, starting from a character already read; a divisor of 0 means no
// dot has been seen yet. "12.34" goes 1, 12, then the dot sets the divisor to 10, so 3 adds tenths
// (12.3) and 4 adds hundredths (12.34). A lone dot gives 0. A sign is a token of its own.
void readNumber(Token& token, int first) {
    token.kind = TokenKind::Number;
    float value = 0;
    std::int32_t divisor = 0;
    // The divisor gains a factor of 10 per fraction digit; past nine digits it
    // would overflow, so later fraction digits are read and ignored.
    bool fractionFull = false;
    for (int c = first;; c = readChar()) {
        if (c == '.') {
            divisor = 10;
            fractionFull = false;
        } else if (divisor == 0) {
            value = value * 10.0f + static_cast<float>(c - '0');
        } else if (!fractionFull) {
            value = value + static_cast<float>(c - '0') / static_cast<float>(divisor);
            if (divisor > std::numeric_limits<std::int32_t>::max() / 10) {
                fractionFull = true;
            } else {
                divisor *= 10;
            }
        }
        const int next = peekChar();
        if (!isDigit(next) && next != '.') break;
    }
    token.value = value;
}

struct Keyword {
    const char* spelling;
    TokenKind kind;
};

constexpr Keyword kKeywords[] = {
    {"log", TokenKind::Log},       {"cos", TokenKind::Cos},       {"sin", TokenKind::Sin},
    {"if", TokenKind::If},         {"else", TokenKind::Else},     {"while", TokenKind::While},
    {"break", TokenKind::Break},   {"float", TokenKind::Float},   {"vertex", TokenKind::Vertex},
    {"picture", TokenKind::Picture},
};

void readWord(Token& token, int first) {
    std::string word(1, static_cast<char>(first));
    // Underscore only starts a word; the rest of it is letters and digits.
    while (isLetter(peekChar()) || isDigit(peekChar())) {
        const int c = readChar();
        // Characters past the limit are read but dropped, so two names alike in their first 255
        // characters are the same name.
        if (word.size() < kMaxNameLength) word += static_cast<char>(c);
    }
    // The constants are tested before keywords and names, so no variable can be called e or pi.
    // Case counts: "E" is an ordinary name.
    if (word == "e") {
        token.kind = TokenKind::Number;
        token.value = 2.7182817f;
        return;
    }
    if (word == "pi") {
        token.kind = TokenKind::Number;
        token.value = 3.1415927f;
        return;
    }
    for (const Keyword& keyword : kKeywords) {
        if (word == keyword.spelling) {
            token.kind = keyword.kind;
            return;
        }
    }
    token.kind = TokenKind::Identifier;
    token.name = word;
}

// "<", ">", "=" and "|" pair with a following character.
TokenKind pairedKind(int expected, TokenKind paired, TokenKind single) {
    // Peeks first, so a character that does not pair stays for the next token: "<5" gives Less and
    // then 5, and "< =" gives Less and then Assign.
    if (peekChar() == expected) {
        readChar();
        return paired;
    }
    return single;
}

}  // namespace

void setProgramText(const char* bytes, std::int32_t length) {
    ProgramText& text = parseState.text;
    text.bytes.assign(bytes, bytes + length);
    text.bytes.push_back('\0');
    // The length leaves out the added 0. The current token is not touched, so nextToken has to run
    // before parsing starts.
    text.length = length;
    text.position = 0;
    text.line = 1;
    text.column = 1;
}

void nextToken() {
    Token& token = parseState.token;
    int c;
    do {
        // Noted again before every character, so what remains after the white space is the place
        // of the token's first character.
        token.line = parseState.text.line;
        token.column = parseState.text.column;
        c = readChar();
    } while (c == ' ' || c == '\n' || c == '\r' || c == '\t');

    token.kind = TokenKind::Unknown;
    token.value = 0;
    if (c == 0) {
        token.kind = TokenKind::EndOfText;
        return;
    }
    // Numbers are tried before words, so "2x" is the number 2 followed by the name x, and ".5" is
    // 0.5.
    if (c == '.' || isDigit(c)) {
        readNumber(token, c);
        return;
    }
    if (isLetter(c) || c == '_') {
        readWord(token, c);
        return;
    }
    switch (c) {
        case '+': token.kind = TokenKind::Plus; break;
        case '-': token.kind = TokenKind::Minus; break;
        case '*': token.kind = TokenKind::Star; break;
        case '/': token.kind = TokenKind::Slash; break;
        case '%': token.kind = TokenKind::Percent; break;
        case '^': token.kind = TokenKind::Caret; break;
        case '[': token.kind = TokenKind::LeftBracket; break;
        case ']': token.kind = TokenKind::RightBracket; break;
        case '{': token.kind = TokenKind::LeftBrace; break;
        case '}': token.kind = TokenKind::RightBrace; break;
        case '(': token.kind = TokenKind::LeftParen; break;
        case ')': token.kind = TokenKind::RightParen; break;
        case '@': token.kind = TokenKind::At; break;
        case ',': token.kind = TokenKind::Comma; break;
        case ';': token.kind = TokenKind::Semicolon; break;
        case '!': token.kind = TokenKind::Not; break;
        case '~': token.kind = TokenKind::Tilde; break;
        case '<': token.kind = pairedKind('=', TokenKind::LessEqual, TokenKind::Less); break;
        case '>': token.kind = pairedKind('=', TokenKind::GreaterEqual, TokenKind::Greater); break;
        case '=': token.kind = pairedKind('=', TokenKind::Equal, TokenKind::Assign); break;
        case '|': token.kind = pairedKind('|', TokenKind::Or, TokenKind::Bar); break;
        case '&':
            // "&&" is and; a lone "&" takes the next character with it.
            token.kind = readChar() == '&' ? TokenKind::And : TokenKind::Unknown;
            break;
        default: break;  // unknown, and the character is gone
    }
}

}  // namespace zo3
