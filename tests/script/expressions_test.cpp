// Expressions and statements through small programs: the values they leave
// in variables, and the messages they end with.
#include "script_test_support.h"

#include "script/program.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zo3 {
namespace {

// Every case runs in a block after these declarations (at load time).
const char* const kPrelude =
    "{ float x, y, a; vertex v, u; picture p, q, r; "
    "float s[4]; vertex ws[4]; picture ps[4];\n";

// "x = 1; v = (1, 2)" for the named variables, each described without popping.
std::string variablesAfter(const std::string& body, const std::string& names) {
    // The prelude opens a block that is closed here, so a body must keep its own braces balanced.
    // Loading already runs the block; afterwards the program only has to stay alive while its
    // variables are read.
    const std::unique_ptr<ScriptProgram> program =
        loadScriptProgramText(kPrelude + body + "\n}");
    // Names are separated by blanks and reported in the order asked for, not in the order of
    // declaration. An empty list gives an empty string.
    std::istringstream list(names);
    std::string name, result;
    while (list >> name) {
        const Table* variable = findVariable(program->variables.get(), name);
        if (!result.empty()) result += "; ";
        // A name the program does not know becomes "?", so a mistyped name in a case shows up as a
        // failed comparison and not as a null dereference.
        result += name + " = " + (variable ? describeVariable(*variable) : "?");
    }
    return result;
}

// One program and what it must leave behind. The members are plain pointers, which is enough
// because the cases are built from string literals, and those live as long as the test program.
struct ValueCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and use only
    // characters that googletest accepts there, such as letters and digits.
    const char* name;
    const char* body;
    const char* variables;
    // The exact text of variablesAfter, joined with "; ". Stacks are listed from the bottom up:
    // pushing 10, 20 and 30 reads as [10, 20, 30].
    const char* expected;
};

// googletest finds this overload through the argument's namespace and prints the case name in its
// messages; without it the parameter would appear as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Shared by the suites on operators, evaluation order, stacks and statements. The evaluation order
// cases change a variable inside an operand: x = 1; v = [x, x] * (x = 4) gives (16, 16) because
// the float on the right is evaluated first, while left first would give (4, 4).
class ProgramValueTest : public ::testing::TestWithParam<ValueCase> {};

// Each case loads a program of its own, so no variable or stack content carries over from one case
// to the next.
TEST_P(ProgramValueTest, LeavesValues) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(variablesAfter(c.body, c.variables), c.expected);
}

// Modulo cuts both operands to integers first: 7.9 % 2.5 is 7 % 2 = 1, and 5 % 0.5 becomes 5 % 0,
// which yields 0. The logical operators cut theirs too, so 0.9 || 0 is 0. Assignment sits at the
// level of comparison: with a = 7, x = a < 3 stores 7 in x and compares afterwards. Comparisons
// therefore needs its parentheses; its true tests add up to 1 + 2 + 4 + 16 = 23, and the false 2
// >= 3 leaves out the 8. Floats that were never assigned read as 0.
INSTANTIATE_TEST_SUITE_P(
    Operators, ProgramValueTest,
    ::testing::Values(
        ValueCase{"Arithmetic", "x = 1 + 2 * 3 - 4 / 8;", "x", "x = 6.5"},
        ValueCase{"PrefixMinus", "x = -3 * 2; y = - -1;", "x y", "x = -6; y = 1"},
        ValueCase{"Modulo", "x = 7 % 3; y = 7.9 % 2.5; a = -7 % 2;", "x y a",
                  "x = 1; y = 1; a = -1"},
        ValueCase{"ModuloByZeroIsZero", "x = 5 % 0.5; y = 5 % 0;", "x y", "x = 0; y = 0"},
        ValueCase{"Power", "x = 2 ^ 10; y = 0 ^ 2; a = 9 ^ 0.5;", "x y a",
                  "x = 1024; y = 0; a = 3"},
        // e is e rounded to single precision, so its logarithm is just below 1.
        ValueCase{"SinCosLog", "x = sin 0 + cos 0 + log 1; y = log e;", "x y",
                  "x = 1; y = 0.99999994"},
        ValueCase{"Not", "x = !0.5; y = !2; a = !-0.9;", "x y a", "x = 1; y = 0; a = 1"},
        ValueCase{"OrTruncates", "x = 0.9 || 0; y = 0 || 2; a = 1.5 || 0;", "x y a",
                  "x = 0; y = 1; a = 1"},
        ValueCase{"AndTruncates", "x = 1 && 0.3; y = 3 && -1;", "x y", "x = 0; y = 1"},
        ValueCase{"OrSkipsRightWhenLeftDecides", "x = 1 || (y = 5);", "x y", "x = 1; y = 0"},
        ValueCase{"OrEvaluatesRightOtherwise", "x = 0 || (y = 5);", "x y", "x = 1; y = 5"},
        ValueCase{"AndSkipsRightWhenLeftIsFalse", "x = 0.5 && (y = 5);", "x y", "x = 0; y = 0"},
        ValueCase{"Comparisons",
                  "x = (1 < 2) + 2 * (2 > 1) + 4 * (2 <= 2) + 8 * (2 >= 3) + 16 * (2 == 2);"
                  "y = (2 < 1) + (1 > 2) + (3 <= 2) + (2 == 3);",
                  "x y", "x = 23; y = 0"},
        ValueCase{"AssignmentIsComparisonLevel", "a = 7; x = a < 3;", "x", "x = 7"},
        ValueCase{"AssignmentValue", "x = (y = 3) + 1;", "x y", "x = 4; y = 3"},
        ValueCase{"AbsoluteValue", "x = |-2|; y = |[3, 4]|;", "x y", "x = 2; y = 5"},
        ValueCase{"VertexArithmetic",
                  "v = [1, 2] + [3, 4]; u = [1, 2] - [3, 5];", "v u",
                  "v = (4, 6); u = (-2, -3)"},
        ValueCase{"VertexProducts", "v = [1, 2] * [3, 4]; u = [1, 2] * 3;", "v u",
                  "v = (3, 8); u = (3, 6)"},
        ValueCase{"VertexQuotients", "v = [6, 8] / 2; u = [6, 8] / [2, 4];", "v u",
                  "v = (3, 4); u = (3, 2)"},
        ValueCase{"VertexMinus", "v = -[1, 2];", "v", "v = (-1, -2)"},
        // 90 degrees with the language's 3.14159265359 / 180 leaves a trace of x.
        ValueCase{"VertexRotation", "v = [1, 0] @ 90; u = [0, 2] @ 180;", "v",
                  "v = (-1.03411556e-13, 1)"},
        ValueCase{"Face", "p = [[0,0],[10,0],[0,10]];", "p",
                  "p = Face((0, 0), (10, 0), (0, 10))"},
        ValueCase{"Line", "p = [[0,0],[10,0]];", "p", "p = Line((0, 0), (10, 0))"},
        ValueCase{"Elipse", "p = [[5,5]];", "p", "p = Elipse(5, 5)"},
        ValueCase{"PictureOperators",
                  "p = [[1,2]] + [10, 0]; q = [[1,2]] - [10, 5]; r = [[1,2]] * [2, 3];",
                  "p q r",
                  "p = Translate(10, 0, Elipse(1, 2)); q = Translate(-10, -5, Elipse(1, 2)); "
                  "r = Scale(2, 3, Elipse(1, 2))"},
        ValueCase{"PictureDivideAndRotate", "p = [[1,2]] / [2, 4]; q = [[1,2]] @ 45;", "p q",
                  "p = Scale(0.5, 0.25, Elipse(1, 2)); q = Rotate(45, Elipse(1, 2))"},
        ValueCase{"Connect", "q = [[1,1]]; p = q + q;", "p",
                  "p = Connect(Elipse(1, 1), Elipse(1, 1))"},
        ValueCase{"ConnectOfEmptyPictures", "p = q + r;", "p", "p = Connect(empty, empty)"},
        ValueCase{"ScaleOfTranslate", "p = ([[5,5]] + [100, 50]) * [2, 1];", "p",
                  "p = Scale(2, 1, Translate(100, 50, Elipse(5, 5)))"},
        ValueCase{"PictureAssignmentValue", "p = (q = [[1,1]]) + [1, 1];", "p q",
                  "p = Translate(1, 1, Elipse(1, 1)); q = Elipse(1, 1)"}),
    [](const ::testing::TestParamInfo<ValueCase>& testInfo) { return testInfo.param.name; });

// Operand order shows through assignments inside operands and popping stacks.
INSTANTIATE_TEST_SUITE_P(
    EvaluationOrder, ProgramValueTest,
    ::testing::Values(
        ValueCase{"FloatStackPopsLeftFirst", "s = 2; s = 3; x = s - s; y = ~s;", "x y",
                  "x = 1; y = 0"},
        ValueCase{"ProductOfPops", "s = 2; s = 3; y = s * s;", "y s", "y = 6; s = []"},
        ValueCase{"VertexStackPopsLeftFirst", "ws = [1, 2]; ws = [3, 4]; v = ws - ws;", "v",
                  "v = (2, 2)"},
        ValueCase{"VertexTimesStackPopsTheFloatFirst",
                  "ws = [1, 1]; s = 5; ws = [2, 2]; s = 7; v = ws * s;", "v ws s",
                  "v = (14, 14); ws = [(1, 1)]; s = [5]"},
        ValueCase{"VertexByVertexLeftFirst", "x = 1; v = [x, x] / [x = 4, x];", "v",
                  "v = (0.25, 0.25)"},
        ValueCase{"VertexTimesFloatFloatFirst", "x = 1; v = [x, x] * (x = 4);", "v",
                  "v = (16, 16)"},
        ValueCase{"VertexByFloatFloatFirst", "x = 1; v = [x, x] / (x = 4);", "v", "v = (1, 1)"},
        ValueCase{"PairLeftFirst", "x = 1; v = [x, x = 2];", "v", "v = (1, 2)"},
        ValueCase{"TripletInOrder", "x = 1; p = [[x, 0], [x = 2, 0], [x, 0]];", "p",
                  "p = Face((1, 0), (2, 0), (2, 0))"},
        ValueCase{"ComparisonLeftFirst", "x = 1; y = x < (x = 2);", "y", "y = 1"},
        ValueCase{"PowerLeftFirst", "x = 2; y = x ^ (x = 3);", "y", "y = 8"},
        ValueCase{"ModuloLeftFirst", "x = 7; y = x % (x = 4);", "y", "y = 3"},
        ValueCase{"PicturePlusVertexPictureFirst", "x = 1; p = [[x, x]] + [x = 4, 0];", "p",
                  "p = Translate(4, 0, Elipse(1, 1))"},
        ValueCase{"PictureMinusVertexVertexFirst", "x = 1; p = [[x, x]] - [x = 4, 0];", "p",
                  "p = Translate(-4, -0, Elipse(4, 4))"},
        ValueCase{"PictureTimesVertexPictureFirst", "x = 1; p = [[x, x]] * [x = 4, 1];", "p",
                  "p = Scale(4, 1, Elipse(1, 1))"},
        ValueCase{"PictureByVertexVertexFirst", "x = 1; p = [[x, x]] / [x = 4, 2];", "p",
                  "p = Scale(0.25, 0.5, Elipse(4, 4))"},
        ValueCase{"RotateVertexFirst", "x = 1; v = [x, 0] @ (x = 0);", "v", "v = (1, 0)"},
        ValueCase{"RotatePictureFirst", "x = 1; p = [[x, x]] @ (x = 30);", "p",
                  "p = Rotate(30, Elipse(1, 1))"},
        ValueCase{"ConnectLeftFirst", "ps = [[1,1]]; ps = [[2,2]]; p = ps + ps;", "p",
                  "p = Connect(Elipse(2, 2), Elipse(1, 1))"}),
    [](const ::testing::TestParamInfo<ValueCase>& testInfo) { return testInfo.param.name; });

// Assigning to a stack pushes, reading it pops, and ~ gives or sets the count. Setting the count
// moves only the top and leaves the slots alone: after pushing 1 and 2 and popping both, ~s = 2
// brings the old values back and the next read gives 2. Pictures differ in one point: a pop hands
// the picture over and leaves the slot empty, so raising the count afterwards finds an empty
// picture, whereas a picture hidden by lowering the count is still there when it is raised again.
INSTANTIATE_TEST_SUITE_P(
    Stacks, ProgramValueTest,
    ::testing::Values(
        ValueCase{"PushPopAndCount", "s = 1; s = 2; x = s; y = ~s;", "x y s",
                  "x = 2; y = 1; s = [1]"},
        ValueCase{"CountZeroEmpties", "s = 1; s = 2; ~s = 0;", "s", "s = []"},
        ValueCase{"RaisedCountExposesOldValues", "s = 1; s = 2; x = s; x = s; ~s = 2; y = s;",
                  "y s", "y = 2; s = [1]"},
        ValueCase{"UnsetElementsReadZero", "~s = 3; x = s;", "x s", "x = 0; s = [0, 0]"},
        ValueCase{"CountTruncates", "s = 5; s = 6; s = 7; ~s = 1.9;", "s", "s = [5]"},
        ValueCase{"StackAsArray", "s = 10; s = 20; s = 30; ~s = 2; x = s; ~s = 3;", "x s",
                  "x = 20; s = [10, 20, 30]"},
        ValueCase{"PicturePopHandsOverTheSlot", "ps = [[1,1]]; p = ps; ~ps = 1; q = ps;",
                  "p q", "p = Elipse(1, 1); q = empty"},
        ValueCase{"LoweredPictureCountKeepsTheSlot",
                  "ps = [[1,1]]; ps = [[2,2]]; ~ps = 1; ~ps = 2; p = ps;", "p ps",
                  "p = Elipse(2, 2); ps = [Elipse(1, 1)]"},
        ValueCase{"PushOverALoweredSlot", "ps = [[1,1]]; ps = [[2,2]]; ~ps = 1; ps = [[3,3]];",
                  "ps", "ps = [Elipse(1, 1), Elipse(3, 3)]"},
        ValueCase{"PictureVariableReadsAreCopies", "q = [[1,1]]; p = q; r = q;", "p q r",
                  "p = Elipse(1, 1); q = Elipse(1, 1); r = Elipse(1, 1)"}),
    [](const ::testing::TestParamInfo<ValueCase>& testInfo) { return testInfo.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Statements, ProgramValueTest,
    ::testing::Values(
        ValueCase{"LoopWithBreak", "while (1) { x = x + 1; if (x > 9) break; }", "x", "x = 10"},
        ValueCase{"BreakInTheTopBlockEndsTheRun", "x = 1; break; x = 2;", "x", "x = 1"},
        ValueCase{"BreakInANestedBlockEndsTheRun", "x = 1; { { break } x = 2; } x = 3;", "x",
                  "x = 1"},
        ValueCase{"ConditionCountsAnyNonZero", "if (0.5) a = 1; else a = 2;", "a", "a = 1"},
        ValueCase{"ElseOnZero", "if (0) a = 1; else a = 2;", "a", "a = 2"},
        ValueCase{"NotANumberIsTrue", "x = 0 / 0; if (x) y = 1;", "y", "y = 1"},
        ValueCase{"BreakRunsTheBodyOnce", "while (x < 3) { x = x + 1; break; }", "x", "x = 1"},
        ValueCase{"LoopConditionIsNotTruncated", "while (0.5) { x = x + 1; if (x == 3) break; }",
                  "x", "x = 3"},
        ValueCase{"DoubleNotTruncates", "while (!!0.5) x = 1;", "x", "x = 0"},
        ValueCase{"BreakEndsOnlyTheInnerLoop",
                  "while (x < 3) { x = x + 1; while (1) { y = y + 1; break; } }", "x y",
                  "x = 3; y = 3"},
        ValueCase{"BreakAfterALoopStillRuns", "while (0) ; x = 4;", "x", "x = 4"},
        ValueCase{"DeclarationInALoopTakesEffectOnce",
                  "while (x < 3) { float z; z = z + 1; x = x + 1; } y = z;", "y", "y = 3"},
        ValueCase{"ExpressionStatementsOfEveryType",
                  "x = 5; v = [1, 2]; p = [[0,0],[1,1]]; [1, 2]; [[1,1]];", "x v p",
                  "x = 5; v = (1, 2); p = Line((0, 0), (1, 1))"}),
    [](const ::testing::TestParamInfo<ValueCase>& testInfo) { return testInfo.param.name; });

// One program that must fail while loading, together with everything it may print.
struct MessageCase {
    const char* name;
    const char* body;
    // Compared character by character, line end included. The type error messages end with a
    // newline; those that name a variable, such as "v is not float", do not.
    const char* message;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// Used for type errors and for variable errors. The same wrong operand can end in two messages,
// depending on who asks: if (!v) wants a float and gives "!float", whereas the statement !v; gives
// "!float -> float".
class ProgramMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ProgramMessageTest, ThrowsTheShowsMessage) {
    const MessageCase& c = GetParam();
    // The prelude and c.body are both character pointers, which cannot be added, so one of them
    // has to become a std::string first.
    const test::ScriptOutcome outcome = test::runAsTheShow(
        [&] { loadScriptProgramText(kPrelude + std::string(c.body) + "\n}"); });
    // Type errors and variable errors share this exit status; only the text tells them apart.
    EXPECT_EQ(outcome.exitStatus, 1);
    // Equality rather than a search, so output before or after the message fails the test as well.
    EXPECT_EQ(outcome.output, c.message);
}

// Conditions evaluate as floats without asking the type, so they reach every
// node's float message; expression statements reach the others.
INSTANTIATE_TEST_SUITE_P(
    TypeErrors, ProgramMessageTest,
    ::testing::Values(
        MessageCase{"NotFloat", "if (!v) ;", "!float\n"},
        MessageCase{"NotOfVertex", "!v;", "!float -> float\n"},
        MessageCase{"NotOfPicture", "!p;", "!float -> float\n"},
        MessageCase{"MinusFloat", "if (-v) ;", "-float\n"},
        MessageCase{"MinusOfPicture", "-p;", "-float -> float | -vertex -> vertex\n"},
        MessageCase{"SinFloat", "if (sin v) ;", "sin(float)\n"},
        MessageCase{"SinOfVertex", "sin v;", "sin(float) -> float\n"},
        MessageCase{"SinOfPicture", "sin p;", "sin(float) -> float\n"},
        MessageCase{"CosFloat", "if (cos p) ;", "cos(float)\n"},
        MessageCase{"CosOfVertex", "cos v;", "cos(float) -> float\n"},
        MessageCase{"LogFloat", "if (log v) ;", "log(float)\n"},
        MessageCase{"LogOfPicture", "log p;", "log(float) -> float\n"},
        MessageCase{"AbsoluteOfPicture", "if (|p|) ;", "|float| OR |vertex|\n"},
        MessageCase{"OneAsFloat", "if ([v]) ;", "[vertex] -> picture\n"},
        MessageCase{"TripletAsFloat", "if ([v, v, v]) ;", "[vertex,vertex,vertex] -> picture\n"},
        MessageCase{"PairAsCondition", "while ([1, 2]) ;",
                    "[vertex,vertex] -> picture | [float,float] -> vertex\n"},
        MessageCase{"Or", "if (v || 1) ;", "float || float\n"},
        MessageCase{"And", "if (1 && p) ;", "float && float\n"},
        MessageCase{"High", "if (v > 1) ;", "float > float\n"},
        MessageCase{"Less", "if (v < 1) ;", "float < float\n"},
        MessageCase{"Equal", "if (v == v) ;", "float == float\n"},
        MessageCase{"HEqual", "if (v >= 1) ;", "float >= float\n"},
        MessageCase{"LEqual", "if (1 <= v) ;", "float <= float\n"},
        MessageCase{"Plus", "if (v + v) ;", "float + float\n"},
        MessageCase{"Minus", "if (v - v) ;", "float - float\n"},
        MessageCase{"Multiply", "if (v * 2) ;", "float * float\n"},
        MessageCase{"Divide", "if (v / 2) ;", "float / float\n"},
        MessageCase{"Modulo", "if (v % 2) ;", "float % float\n"},
        MessageCase{"Power", "if (v ^ 2) ;", "float ^ float\n"},
        MessageCase{"Rotation", "if (v @ 2) ;",
                    "picture @ float -> picture, vertex @ float -> vertex\n"},
        MessageCase{"SetUpFloat", "x = v;", "variable = float -> float\n"},
        MessageCase{"SetUpFloatOfVertexSin", "x = sin [1, 2];", "variable = float -> float\n"},
        MessageCase{"FloatTimesVertex", "v = 2 * [1, 1];", "variable = vertex -> vertex\n"},
        MessageCase{"VertexPlusPicture", "q = [10, 0] + p;", "variable = picture -> picture\n"},
        MessageCase{"InvalidTripletAssigned", "p = [1, [2, 3], 4];",
                    "variable = picture -> picture\n"},
        MessageCase{"AssignToAConstant", "1 = 2;", "variable = float -> float\n"},
        MessageCase{"AssignToAPair", "[1, 2] = [3, 4];", "variable = vertex -> vertex\n"},
        MessageCase{"AssignToAPicture", "[[1, 1]] = [[2, 2]];",
                    "variable = picture -> picture\n"},
        MessageCase{"AssignToAnAssignment", "(x = 1) = 2;", "variable = float -> float\n"},
        MessageCase{"StackCountIsAFloat", "~s = [1, 2];", "variable = float -> float\n"},
        MessageCase{"StrangeTriplet", "[1, [2, 3], 4];", "expression with strange type\n"},
        MessageCase{"StrangeVertexPlusPicture", "[10, 0] + p;", "expression with strange type\n"},
        MessageCase{"StrangeRotation", "p @ v;", "expression with strange type\n"}),
    [](const ::testing::TestParamInfo<MessageCase>& testInfo) { return testInfo.param.name; });

// Reading a variable of the wrong type names the variable, unlike the type errors above, which
// name the operation. The prelude gives s four places: the fifth push finds it full, yet ~s = 4 is
// already out of range, so the highest count that can be set is 3 although four pushes succeed. A
// negative count is refused too, and so are 99999999999 and not-a-number, neither of which could
// be converted to an int with a defined result in C++.
INSTANTIATE_TEST_SUITE_P(
    VariableErrors, ProgramMessageTest,
    ::testing::Values(
        MessageCase{"VertexAsCondition", "if (v) ;", "v is not float"},
        MessageCase{"PictureAsCondition", "while (p) ;", "p is not float"},
        MessageCase{"VertexStackAsCondition", "if (ws) ;", "ws is not float"},
        MessageCase{"CountOfAScalar", "~x;", "x is not stack"},
        MessageCase{"SetCountOfAScalar", "~v = 1;", "v is not stack"},
        MessageCase{"StackFull", "s = 1; s = 2; s = 3; s = 4; s = 5;", "stack s is full"},
        MessageCase{"StackEmpty", "s = 1; x = s; x = s;", "stack s is empty"},
        MessageCase{"PictureStackEmpty", "p = ps;", "stack ps is empty"},
        MessageCase{"CountAtCapacity", "~s = 4;", "stack assigment to s is out of range"},
        MessageCase{"NegativeCount", "~ws = -1;", "stack assigment to ws is out of range"},
        MessageCase{"HugeCount", "~s = 99999999999;",
                    "stack assigment to s is out of range"},
        MessageCase{"NotANumberCount", "~s = 0 / 0;", "stack assigment to s is out of range"}),
    [](const ::testing::TestParamInfo<MessageCase>& testInfo) { return testInfo.param.name; });

// Covers the ways a picture can lose its owner: an intermediate result inside an expression, an
// unused expression statement, an overwritten variable, a popped or re-exposed stack slot, and
// finally the end of the program itself.
TEST(Expressions, EvaluationFreesEveryPictureItMakes) {
    // The count is taken relative to this starting value, so pictures that are already alive
    // elsewhere do not disturb the test.
    const long before = Picture::liveCount();
    {
        // The stack steps leave a gap on purpose of the test: r = ps empties slot 1, ~ps = 2
        // counts that empty slot again, and ps = p then fills slot 2. The loop replaces p a
        // hundred times, each time by a Connect built from the p before it, so the final picture
        // is deeply nested and must be freed to its full depth.
        const std::unique_ptr<ScriptProgram> program = loadScriptProgramText(
            std::string(kPrelude) +
            "q = [[1,1]]; p = (q + [1, 1]) * [2, 2] @ 30 + [[0,0],[1,1]];"
            "[[0,0],[1,0],[0,1]] + q; ps = p; ps = q; r = ps; ~ps = 2; ps = p;"
            "while (x < 100) { p = p + q; x = x + 1; } }");
        // Shows that the program really holds pictures at this point; otherwise the check after
        // the block could pass without anything having been made.
        EXPECT_GT(Picture::liveCount(), before);
    }
    // Must stand outside the inner block, because the variables keep their pictures until the
    // program is destroyed at its closing brace. A higher count means a leak, a lower one a
    // picture counted out twice.
    EXPECT_EQ(Picture::liveCount(), before);
}

}  // namespace
}  // namespace zo3
