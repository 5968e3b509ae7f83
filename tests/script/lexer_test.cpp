/*
 * Checks the scanner in two ways. The table turns a whole text into one line of token descriptions
 * and compares it with the expected line, while the single tests load a text with setProgramText
 * and step through it with nextToken, reading the result from parseState. That state is shared, so
 * each of those tests loads its own text first, and the token fields then hold what the latest
 * nextToken call left there.
 */
#include "script_test_support.h"

#include "script/lexer.h"

#include <gtest/gtest.h>

namespace zo3 {
namespace {

struct LexCase {
    const char* name;
    std::string text;
    std::string tokens;
};

// GoogleTest finds this overload by argument type and prints the case name on a failure instead of
// the raw contents of the struct.
void PrintTo(const LexCase& c, std::ostream* os) { *os << c.name; }

class LexerTest : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTest, Tokens) {
    EXPECT_EQ(test::describeTokens(GetParam().text), GetParam().tokens);
}

std::string longWord(int letters) { return std::string(letters, 'q'); }

// Rows with several points show how a fraction accumulates: each point starts again at tenths, so
// "1.2.3" is 1 + 0.2 + 0.3 = 1.5 and "2.5.5" is 2 + 0.5 + 0.5 = 3. Paired operators are matched
// greedily from the left, which splits "|||" into "||" and "|". In the 300-letter word the 45
// letters past the limit are dropped; they must not come back as a second identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, LexerTest,
    ::testing::Values(
        LexCase{"Empty", "", "end"},
        LexCase{"WhiteSpaceOnly", " \t\r\n", "end"},
        LexCase{"SingleCharacterOperators", "+-*/%^[]{}()@,;!~",
                "+ - * / % ^ [ ] { } ( ) @ , ; ! ~ end"},
        LexCase{"PairedOperators", "< > = <= >= == || | &&", "< > = <= >= == || | && end"},
        LexCase{"LessThenAssignIsNotLessEqual", "< =", "< = end"},
        LexCase{"TripleEqual", "===", "== = end"},
        LexCase{"BarsRunTogether", "|||", "|| | end"},
        LexCase{"Keywords", "sin cos log if else while float vertex picture break",
                "sin cos log if else while float vertex picture break end"},
        LexCase{"KeywordsAreCaseSensitive", "Sin IF", "identifier Sin identifier IF end"},
        LexCase{"Integer", "42", "number 42 end"},
        LexCase{"Fraction", "12.5", "number 12.5 end"},
        LexCase{"LeadingPoint", ".5", "number 0.5 end"},
        LexCase{"TrailingPoint", "3.", "number 3 end"},
        LexCase{"LonePoint", ".", "number 0 end"},
        LexCase{"SecondPointRestartsTheDivisor", "1.2.3", "number 1.5 end"},
        LexCase{"TwoPointFiveFive", "2.5.5", "number 3 end"},
        LexCase{"TwoPoints", "..5", "number 0.5 end"},
        // Each digit rounds to single precision: 0.1 + 0.02 + 0.003 in floats.
        LexCase{"FractionRoundsPerDigit", "0.123", "number 0.123000003 end"},
        LexCase{"NineFractionDigits", "0.123456789", "number 0.123456791 end"},
        // Past nine fraction digits the digits are read and ignored.
        LexCase{"LongFractionKeepsNineDigits", "0.1234567899999 x",
                "number 0.123456791 identifier x end"},
        LexCase{"HugeInteger", "1" + std::string(40, '0'), "number inf end"},
        LexCase{"NoSign", "-2", "- number 2 end"},
        LexCase{"E", "e", "number 2.71828175 end"},
        LexCase{"Pi", "pi", "number 3.14159274 end"},
        LexCase{"UpperCaseEAndPiAreNames", "E PI", "identifier E identifier PI end"},
        LexCase{"IdentifierWithDigits", "x1", "identifier x1 end"},
        LexCase{"NumberThenIdentifier", "1x", "number 1 identifier x end"},
        LexCase{"UnderscoreOnlyFirst", "a_b", "identifier a identifier _b end"},
        LexCase{"UnderscoreAlone", "_", "identifier _ end"},
        LexCase{"LoneAmpersandTakesTheNextCharacter", "&x y", "unknown identifier y end"},
        LexCase{"AmpersandAtTheEnd", "&", "unknown end"},
        LexCase{"Hash", "#", "unknown end"},
        LexCase{"OtherUnknowns", "$'\"?:\\`", "unknown unknown unknown unknown unknown unknown "
                                           "unknown end"},
        LexCase{"HighByte", "\xe9", "unknown end"},
        LexCase{"CarriageReturnsAreBlanks", "a\r\nb\rc", "identifier a identifier b identifier c end"},
        LexCase{"WordOf255", longWord(255), "identifier " + longWord(255) + " end"},
        LexCase{"WordOf300KeepsItsFirst255", longWord(300) + " z",
                "identifier " + longWord(255) + " identifier z end"},
        LexCase{"NoComments", "x // y", "identifier x / / identifier y end"}),
    [](const ::testing::TestParamInfo<LexCase>& testInfo) { return testInfo.param.name; });

TEST(Lexer, KeywordsLeaveTheLastNameAlone) {
    const std::string text = "abc while 5";
    setProgramText(text.data(), static_cast<std::int32_t>(text.size()));
    // The first call reads abc and the second reads while, so the name checked below is left over
    // from the token before.
    nextToken();
    nextToken();
    EXPECT_EQ(parseState.token.kind, TokenKind::While);
    EXPECT_EQ(parseState.token.name, "abc");
    nextToken();
    EXPECT_EQ(parseState.token.value, 5.0f);
    EXPECT_EQ(parseState.token.name, "abc");
}

// The value must be reset by the plus sign; otherwise it would still be the 7 read just before.
TEST(Lexer, ValueIsZeroForOtherKinds) {
    const std::string text = "7 +";
    setProgramText(text.data(), static_cast<std::int32_t>(text.size()));
    nextToken();
    nextToken();
    EXPECT_EQ(parseState.token.kind, TokenKind::Plus);
    EXPECT_EQ(parseState.token.value, 0.0f);
}

// Reading on at the end must be harmless, since a caller may ask for another token after it has
// already seen EndOfText.
TEST(Lexer, EndOfTextRepeats) {
    setProgramText("x", 1);
    nextToken();
    nextToken();
    EXPECT_EQ(parseState.token.kind, TokenKind::EndOfText);
    nextToken();
    EXPECT_EQ(parseState.token.kind, TokenKind::EndOfText);
}

TEST(Lexer, TracksLinesAndColumnsOfTokens) {
    const std::string text = "{\r\n  float x;\n\tx";
    setProgramText(text.data(), static_cast<std::int32_t>(text.size()));
    struct Expected {
        TokenKind kind;
        int line, column;
    };
    const Expected expected[] = {{TokenKind::LeftBrace, 1, 1}, {TokenKind::Float, 2, 3},
                                 {TokenKind::Identifier, 2, 9}, {TokenKind::Semicolon, 2, 10},
                                 {TokenKind::Identifier, 3, 2}, {TokenKind::EndOfText, 3, 3}};
    for (const Expected& e : expected) {
        nextToken();
        EXPECT_EQ(parseState.token.kind, e.kind);
        EXPECT_EQ(parseState.token.line, e.line);
        EXPECT_EQ(parseState.token.column, e.column);
    }
}

}  // namespace
}  // namespace zo3
