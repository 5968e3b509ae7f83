/*
 * Pins down which tree, variable list, result or error message a program text gives. Trees are
 * compared as strings from describeCommand, so a change in precedence or grouping shows up as a
 * text difference, and variables are checked by walking the linked list that parsing builds.
 * Failing texts go through runAsTheShow, which hands back exit status, output and error position.
 * The tests for long blocks and for nesting also execute the parsed root, so that running is
 * covered along with parsing.
 */
#include "script_test_support.h"

#include "script/error.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zo3 {
namespace {

using test::describeCommand;
using test::parseText;

// Statements parsed after a fixed set of declarations; the tree shown is the
// statement's own.
const char* const kDeclarations = "{ float a, b, c, x; float s[3]; vertex v; ";

// Parses the text behind kDeclarations and describes what follows them. A block is a chain in
// which first holds one statement and rest holds the remainder, so the wanted statement sits three
// rest links below the root.
std::string statementTree(const std::string& text) {
    const test::ParsedText parsed = parseText(kDeclarations + text + " }");
    // Past the three declarations' Empty statements.
    const Command* link = parsed.root.get();
    // The count must match the number of declaration statements in kDeclarations, not the number
    // of variables: "float a, b, c, x;" is one Empty link.
    for (int i = 0; i < 3; ++i) {
        auto* block = dynamic_cast<const Block*>(link);
        // Returning a text instead of following a null pointer turns an unexpected tree shape into
        // an ordinary mismatch in the test output.
        if (!block) return "no block";
        link = block->rest.get();
    }
    auto* statement = dynamic_cast<const Block*>(link);
    if (!statement) return "no statement";
    // A text may hold more than one statement. rest is null after the last one; otherwise the
    // remaining chain is appended, so "break;" gives "Break + Block(Empty, -)": the semicolon is a
    // second, empty statement.
    return describeCommand(statement->first.get()) +
           (statement->rest ? " + " + describeCommand(statement->rest.get()) : "");
}

struct TreeCase {
    const char* name;
    const char* statement;
    const char* tree;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class StatementTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(StatementTreeTest, Builds) {
    EXPECT_EQ(statementTree(GetParam().statement), GetParam().tree);
}

// From loosest to tightest the rows show comparisons together with assignment, then && and ||,
// then sums, then products, then prefixes. Operators of one level group to the left, so "x = a <
// b" assigns a first and compares afterwards, and 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64, not 512. "|a||b|"
// is one absolute value around an or, because the scanner reads the two middle bars as a single
// token.
INSTANTIATE_TEST_SUITE_P(
    Table, StatementTreeTest,
    ::testing::Values(
        TreeCase{"AssignSum", "x = a + b;", "ExprCommand(SetUp(x, Plus(a, b)))"},
        TreeCase{"AssignIsAComparisonLevelOperator", "x = a < b;",
                 "ExprCommand(Less(SetUp(x, a), b))"},
        TreeCase{"ParenthesesAssignTheComparison", "x = (a < b);",
                 "ExprCommand(SetUp(x, Less(a, b)))"},
        TreeCase{"AssignIsLeftAssociative", "a = b = c;", "ExprCommand(SetUp(SetUp(a, b), c))"},
        TreeCase{"ComparisonsInARow", "a == b <= c >= x > a;",
                 "ExprCommand(High(HEqual(LEqual(Equal(a, b), c), x), a))"},
        TreeCase{"LogicBindsTighterThanComparison", "a < b && c;",
                 "ExprCommand(Less(a, And(b, c)))"},
        TreeCase{"OrAndShareALevel", "a || b && c;", "ExprCommand(And(Or(a, b), c))"},
        TreeCase{"SumsLeftToRight", "a - b + c;", "ExprCommand(Plus(Minus(a, b), c))"},
        TreeCase{"SumBelowLogic", "a + b || c;", "ExprCommand(Or(Plus(a, b), c))"},
        TreeCase{"PowerIsLeftAssociative", "x = 2 ^ 3 ^ 2;",
                 "ExprCommand(SetUp(x, Power(Power(Const 2, Const 3), Const 2)))"},
        TreeCase{"ProductLevel", "v @ 90 * 2 % 3 / 4;",
                 "ExprCommand(Divide(Modulo(Multiply(Rotation(v, Const 90), Const 2), Const 3), "
                 "Const 4))"},
        TreeCase{"ProductAboveSum", "a + b * c;", "ExprCommand(Plus(a, Multiply(b, c)))"},
        TreeCase{"PrefixMinusTakesAPrimary", "-a * b;", "ExprCommand(Multiply(UnMinus(a), b))"},
        TreeCase{"SinTakesAPrimary", "sin x * 2;", "ExprCommand(Multiply(Sinus(x), Const 2))"},
        TreeCase{"SinOfParentheses", "sin(x * 2);", "ExprCommand(Sinus(Multiply(x, Const 2)))"},
        TreeCase{"CosWithoutParentheses", "cos a;", "ExprCommand(Cosinus(a))"},
        TreeCase{"PrefixesNest", "!log - -a;", "ExprCommand(Not(Logarithm(UnMinus(UnMinus(a)))))"},
        TreeCase{"One", "[v];", "ExprCommand(One(v))"},
        TreeCase{"Pair", "[a, b + c];", "ExprCommand(Pair(a, Plus(b, c)))"},
        TreeCase{"Triplet", "[v, v, [a, b]];", "ExprCommand(Triplet(v, v, Pair(a, b)))"},
        TreeCase{"BracketsHoldFullExpressions", "[x = a < b];",
                 "ExprCommand(One(Less(SetUp(x, a), b)))"},
        TreeCase{"Absolute", "|a - b|;", "ExprCommand(Absolute(Minus(a, b)))"},
        TreeCase{"OrInsideBars", "|a||b|;", "ExprCommand(Absolute(Or(a, b)))"},
        TreeCase{"StackCount", "~s;", "ExprCommand(~s)"},
        TreeCase{"StackCountAssigned", "~s = 0;", "ExprCommand(SetUp(~s, Const 0))"},
        TreeCase{"TildeDoesNotCheckForAStack", "~x;", "ExprCommand(~x)"},
        TreeCase{"PredefinedVariables", "x = w + h + alfa; out;",
                 "ExprCommand(SetUp(x, Plus(Plus(w, h), alfa))) + "
                 "Block(ExprCommand(out), -)"},
        TreeCase{"IfElse", "if (a) x = 1; else x = 2;",
                 "Condition(a, ExprCommand(SetUp(x, Const 1)), ExprCommand(SetUp(x, Const 2)))"},
        TreeCase{"IfWithoutElseGetsEmpty", "if (a) x = 1;",
                 "Condition(a, ExprCommand(SetUp(x, Const 1)), Empty)"},
        TreeCase{"ElseBelongsToTheNearestIf", "if (a) if (b) ; else x;",
                 "Condition(a, Condition(b, Empty, ExprCommand(x)), Empty)"},
        TreeCase{"WhileWithBreakWithoutSemicolon", "while (1) { break }",
                 "Cycle(Const 1, Block(Break, -))"},
        TreeCase{"SemicolonAfterBreakIsAStatement", "break;", "Break + Block(Empty, -)"},
        TreeCase{"BlockIsAChain", "{ a; b; c; }",
                 "Block(ExprCommand(a), Block(ExprCommand(b), Block(ExprCommand(c), -)))"},
        TreeCase{"EmptyBlock", "{ }", "Empty"},
        TreeCase{"BlockOfOneEmpty", "{ ; }", "Block(Empty, -)"},
        TreeCase{"DeclarationIsEmpty", "float y, z[2];", "Empty"},
        TreeCase{"DeclarationInsideALoop", "while (a) vertex q;", "Cycle(a, Empty)"}),
    [](const ::testing::TestParamInfo<TreeCase>& testInfo) { return testInfo.param.name; });

// An empty block collapses to Empty, while a block with one empty statement keeps its Block link.
// The two must stay distinct in the description.
TEST(Parser, WholeProgramIsOneStatement) {
    EXPECT_EQ(describeCommand(parseText("{ }").root.get()), "Empty");
    EXPECT_EQ(describeCommand(parseText("{ ; }").root.get()), "Block(Empty, -)");
    EXPECT_EQ(describeCommand(parseText(";").root.get()), "Empty");
    // Whatever follows the first statement is never read.
    EXPECT_EQ(describeCommand(parseText("{ }\r\n;junk #").root.get()), "Empty");
}

TEST(Parser, DeclarationsCreateVariablesInOrder) {
    const test::ParsedText parsed = parseText("{ float a, b[4], c; vertex d[2.9]; picture p; }");
    // New variables go to the front of the list, so the names come out in reverse order of
    // declaration. The predefined ones were entered before the program's own and therefore stand
    // at the end, with out the very last.
    const char* const names[] = {"p", "d", "c", "b", "a", "alfa", "h", "w", "out"};
    const Table* t = parsed.variables.get();
    for (const char* name : names) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, name);
        t = t->next.get();
    }
    // The list must end here: an extra variable, predefined or declared, would leave t non-null.
    EXPECT_EQ(t, nullptr);
    const Table* p = parsed.variables.get();
    EXPECT_NE(dynamic_cast<const TPicture*>(p), nullptr);
    // The class of the entry tells a stack from a plain variable: the bracketed size makes d an
    // SVertex and b an SFloat, while p and c stay TPicture and TFloat.
    auto* d = dynamic_cast<const SVertex*>(p->next.get());
    ASSERT_NE(d, nullptr);
    // A fractional size is cut off, not rounded: 2.9 gives 2.
    EXPECT_EQ(d->capacity, 2);
    EXPECT_NE(dynamic_cast<const TFloat*>(d->next.get()), nullptr);
    auto* b = dynamic_cast<const SFloat*>(d->next->next.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 4);
}

// An identifier is tied to its variable while parsing, so the two uses of x must point at
// different entries. A lookup by name at run time would find the later vertex for both.
TEST(Parser, LaterDeclarationHidesEarlierForLaterReferences) {
    const test::ParsedText parsed = parseText("{ float x; x; vertex x; x; }");
    auto* block = dynamic_cast<const Block*>(parsed.root.get());
    ASSERT_NE(block, nullptr);
    auto* firstUse = dynamic_cast<const ExprCommand*>(
        dynamic_cast<const Block*>(block->rest.get())->first.get());
    // The chain is declaration, use, declaration, use, so the second use is three rest links below
    // the root and the first use is one.
    auto* secondUse = dynamic_cast<const ExprCommand*>(
        dynamic_cast<const Block*>(
            dynamic_cast<const Block*>(dynamic_cast<const Block*>(block->rest.get())->rest.get())
                ->rest.get())
            ->first.get());
    ASSERT_NE(firstUse, nullptr);
    ASSERT_NE(secondUse, nullptr);
    EXPECT_NE(dynamic_cast<TFloat*>(dynamic_cast<const Ident*>(firstUse->expr.get())->variable),
              nullptr);
    EXPECT_NE(dynamic_cast<TVertex*>(dynamic_cast<const Ident*>(secondUse->expr.get())->variable),
              nullptr);
}

TEST(Parser, LongBlockParsesAndRuns) {
    // A chain of many statements is built and run without deep recursion.
    std::string text = "{ float x; ";
    // These statements follow one another without nesting, so the depth limit for statements must
    // not count them. Compare the Blocks case below, where 100000 nested blocks are an error.
    for (int i = 0; i < 200000; ++i) text += "x = x + 1; ";
    text += "}";
    test::ParsedText parsed = parseText(text);
    parsed.root->exec();
    // x is the latest declaration and so the head of the list. The sum can be compared exactly
    // because single precision holds each whole number up to 2^24, well above 200000.
    EXPECT_EQ(parsed.variables->getFloat(), 200000.0f);
}

// message is the complete expected output. Some messages end in a newline and others do not, and
// the comparison is exact, so the difference matters when a row is added.
struct SyntaxErrorCase {
    const char* name;
    const char* text;
    const char* message;
};

void PrintTo(const SyntaxErrorCase& c, std::ostream* os) { *os << c.name; }

class SyntaxErrorTest : public ::testing::TestWithParam<SyntaxErrorCase> {};

TEST_P(SyntaxErrorTest, ThrowsTheShowsMessage) {
    const SyntaxErrorCase& c = GetParam();
    // parseText runs inside the callback so that its error is turned into the exit status and
    // output checked below, instead of leaving the test.
    const test::ScriptOutcome outcome = test::runAsTheShow([&] { parseText(c.text); });
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.output, c.message);
}

// Several rows depend on the scanner. "-1" is a minus sign followed by a number, so a negative
// size fails as not being a number, while 0.5 is a number that truncates to 0 and is reported as
// too small. A lone & is an unknown token, so the expression ends before it and the missing
// semicolon is reported. In an unclosed block the end of the text is taken for the start of
// another statement, hence "strange syntax" and not a missing brace.
INSTANTIATE_TEST_SUITE_P(
    Table, SyntaxErrorTest,
    ::testing::Values(
        SyntaxErrorCase{"NoPrimary", "{ float x; x = ); }", "strange syntax\n"},
        SyntaxErrorCase{"UnknownCharacter", "{ # }", "strange syntax\n"},
        SyntaxErrorCase{"LoneAmpersand", "{ float a, b; a & b; }", "expecting: ';'\n"},
        SyntaxErrorCase{"OneBracketWithoutComma", "{ float a, b; [a b]; }", "expecting: ','\n"},
        SyntaxErrorCase{"PairWithoutBracket", "{ float a, b; [a, b a]; }", "expecting: ']'\n"},
        SyntaxErrorCase{"FourInBrackets", "{ float a, b, c, d; [a, b, c, d]; }",
                        "expecting: ']'\n"},
        SyntaxErrorCase{"UnclosedParenthesis", "{ float a; (a; }", "expecting: ')'\n"},
        SyntaxErrorCase{"UnclosedBar", "{ float a; |a; }", "expecting: '|'\n"},
        SyntaxErrorCase{"UndeclaredVariable", "{ y; }", "undeclared variable y"},
        SyntaxErrorCase{"UsedBeforeItsDeclaration", "{ x = 1; float x; }",
                        "undeclared variable x"},
        SyntaxErrorCase{"TildeWithoutName", "{ ~5; }", "expecting stack identifier\n"},
        SyntaxErrorCase{"UndeclaredStack", "{ ~q; }", "undeclared stack variable q"},
        SyntaxErrorCase{"IfWithoutParenthesis", "{ if 1; }", "expecting: '('\n"},
        SyntaxErrorCase{"WhileWithoutParenthesis", "{ while 1; }", "expecting: '('\n"},
        SyntaxErrorCase{"IfConditionUnclosed", "{ if (1; }", "expecting: ')'\n"},
        SyntaxErrorCase{"WhileConditionUnclosed", "{ while (1 ; }", "expecting: ')'\n"},
        SyntaxErrorCase{"MissingSemicolon", "{ float x; x = 3 }", "expecting: ';'\n"},
        SyntaxErrorCase{"DeclarationWithoutName", "{ float 5; }", "invalid declaration\n"},
        SyntaxErrorCase{"DeclarationOfAKeyword", "{ vertex if; }", "invalid declaration\n"},
        SyntaxErrorCase{"StackSizeNotANumber", "{ float s[x]; }", "invalid stack size of s"},
        SyntaxErrorCase{"NegativeStackSize", "{ float s[-1]; }", "invalid stack size of s"},
        SyntaxErrorCase{"StackSizeTruncatesToZero", "{ float s[0.5]; }",
                        "stack size of s is too small"},
        SyntaxErrorCase{"StackSizeZero", "{ picture ps[0]; }", "stack size of ps is too small"},
        SyntaxErrorCase{"StackSizeTooLarge", "{ float s[99999999]; }",
                        "stack size of s is too large"},
        SyntaxErrorCase{"StackSizeUnclosed", "{ float s[3; }", "expecting: ']'"},
        SyntaxErrorCase{"DeclaratorsWithoutComma", "{ float a b; }", "expecting ',' or ';'\n"},
        SyntaxErrorCase{"DeclarationAtEndOfText", "{ float x", "expecting ',' or ';'\n"},
        SyntaxErrorCase{"UnclosedBlock", "{ float x; x = 1;\r\n", "strange syntax\n"},
        SyntaxErrorCase{"ElseAtEndOfText", "{ float x; if (x) ; else", "strange syntax\n"},
        SyntaxErrorCase{"EmptyText", "", "strange syntax\n"}),
    [](const ::testing::TestParamInfo<SyntaxErrorCase>& testInfo) { return testInfo.param.name; });

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// The texts are std::string because they are assembled at run time from repeated pieces; name and
// message can stay pointers to literals.
struct NestingCase {
    const char* name;
    std::string text;
    const char* message;  // "" when the text parses
};

void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.name; }

class NestingTest : public ::testing::TestWithParam<NestingCase> {};

// Crafted texts that nest without end are refused before they can exhaust the
// stack while parsing, running or freeing; real programs stay far below.
TEST_P(NestingTest, DeepTextsAreRefusedShallowOnesParse) {
    const NestingCase& c = GetParam();
    // The tree is built, executed and destroyed inside the callback, so a text that is accepted
    // has to get through all three stages and not just through parsing.
    const test::ScriptOutcome outcome = test::runAsTheShow([&] {
        test::ParsedText parsed = parseText(c.text);
        parsed.root->exec();
    });
    // An empty message stands for success, so one field decides both the expected status and the
    // expected output.
    EXPECT_EQ(outcome.exitStatus, c.message[0] == '\0' ? 0 : 1);
    EXPECT_EQ(outcome.output, c.message);
}

// LongSum has no brackets at all, yet its left-leaning tree is as deep as the number of additions,
// so the limit has to cover tree depth as well as nested syntax. The parentheses in the first row
// are not closed; the depth error must come before the text gets far enough to report that.
// ShallowEnough puts 400 parentheses, 400 additions and 400 blocks into one program that must
// still pass.
INSTANTIATE_TEST_SUITE_P(
    Table, NestingTest,
    ::testing::Values(
        NestingCase{"Parentheses", "{ float x; x = " + repeated("(", 100000) + "1;}",
                    "expression nested too deeply\n"},
        NestingCase{"Prefixes", "{ float x; x = " + repeated("-", 100000) + "1; }",
                    "expression nested too deeply\n"},
        NestingCase{"LongSum", "{ float x; x = 1" + repeated(" + 1", 100000) + "; }",
                    "expression nested too deeply\n"},
        NestingCase{"Blocks", repeated("{ ", 100000) + repeated("} ", 100000),
                    "statements nested too deeply\n"},
        NestingCase{"Branches", "{ float x; " + repeated("if (x) ", 100000) + "; }",
                    "statements nested too deeply\n"},
        NestingCase{"ShallowEnough",
                    "{ float x; x = " + repeated("(", 400) + "1" + repeated(" + 1", 400) +
                        repeated(")", 400) + "; " + repeated("{ ", 400) + repeated("} ", 400) +
                        "}",
                    ""}),
    [](const ::testing::TestParamInfo<NestingCase>& testInfo) { return testInfo.param.name; });

TEST(Parser, SyntaxErrorCarriesTheTokenLocation) {
    const test::ScriptOutcome outcome =
        test::runAsTheShow([] { parseText("{\n  float x;\r\n  x = y;\n}"); });
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.output, "undeclared variable y");
    EXPECT_EQ(outcome.line, 3);
    EXPECT_EQ(outcome.column, 7);
}

}  // namespace
}  // namespace zo3
