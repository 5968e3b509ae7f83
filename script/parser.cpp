/*
 * Builds the command and expression trees of a program from the current token. Each parse function
 * begins with the first token of its construct as the current one and leaves the token just past
 * it. parseStatement calls parseExpression, which runs down through logic, sums and products to
 * parsePrimary, and brackets there climb back up to parseExpression. The depth of a finished
 * expression travels beside the return value in lastDepth, so a caller has to read it before
 * parsing the next one. Errors leave as the exception from syntaxError, never as a null result.
 */
#include "script/parser.h"

#include "script/error.h"

#include <algorithm>
#include <cstdio>

namespace zo3 {

namespace {

Token& current() { return parseState.token; }
bool at(TokenKind kind) { return parseState.token.kind == kind; }

[[noreturn]] void syntaxErrorNamed(const char* format, const std::string& name) {
    std::string text = format;
    // The format must contain "%s": without it find returns npos and replace throws
    // std::out_of_range instead.
    text.replace(text.find("%s"), 2, name);
    syntaxError(text);
}

void expect(TokenKind kind, const char* message) {
    // Checked before moving on, so the error carries the place of the refused token.
    if (!at(kind)) syntaxError(message);
    nextToken();
}

// Bounds that keep parsing, running and freeing a program within the stack:
// real programs nest a few levels; a crafted text could nest a million.
constexpr int kMaxNesting = 1000;          // brackets and prefixes; blocks and branches
// Kept apart from the nesting limit because a flat chain such as 1 + 1 + 1 adds no recursion but
// does add one tree level per operator. With plain operands, which have depth 1, a chain of 999
// operators just fits.
constexpr int kMaxExpressionDepth = 1000;  // the depth of one expression tree

// Counted apart from statements, so an expression inside deeply nested blocks still has its own
// full allowance.
int expressionNesting = 0;
int statementNesting = 0;
// The depth of the expression tree the last parse function returned.
int lastDepth = 0;

// Counts one level of parse recursion while it lives.
class NestingLevel {
public:
    NestingLevel(int& counter, const char* message) : counter_(counter) {
        if (++counter_ > kMaxNesting) syntaxError(message);
    }
    ~NestingLevel() { --counter_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    int& counter_;
};

void setDepth(int depth) {
    if (depth > kMaxExpressionDepth) syntaxError("expression nested too deeply\n");
    lastDepth = depth;
}

template <typename Node>
ExprPtr makeBinary(ExprPtr left, ExprPtr right) {
    return std::make_unique<Node>(std::move(left), std::move(right));
}

// The operators of one level, all of equal precedence and left-associative.
struct BinaryOperator {
    TokenKind token;
    ExprPtr (*make)(ExprPtr, ExprPtr);
};

// Folds operators to the left in a loop. For 8 - 3 - 2, left starts as 8 with depth 1, becomes
// Minus(8, 3) with depth 2, then Minus(Minus(8, 3), 2) with depth 3. The depth of left is kept in
// a local because parsing the right operand overwrites lastDepth.
ExprPtr parseLevel(ExprPtr (*operand)(), const BinaryOperator* operators, int count) {
    ExprPtr left = operand();
    int depth = lastDepth;
    for (;;) {
        const BinaryOperator* found = nullptr;
        for (int i = 0; i < count; ++i) {
            if (at(operators[i].token)) found = &operators[i];
        }
        if (!found) {
            lastDepth = depth;
            return left;
        }
        nextToken();
        ExprPtr right = operand();
        left = found->make(std::move(left), std::move(right));
        setDepth(std::max(depth, lastDepth) + 1);
        depth = lastDepth;
    }
}

// Assignment sits among the comparisons as an ordinary operator, so a = b < c groups as (a = b) <
// c. Any left side is accepted here, even a number; whether it can be assigned to is found out
// when the node runs.
constexpr BinaryOperator kComparisons[] = {
    {TokenKind::Less, makeBinary<Less>},     {TokenKind::Greater, makeBinary<High>},
    {TokenKind::LessEqual, makeBinary<LEqual>}, {TokenKind::GreaterEqual, makeBinary<HEqual>},
    {TokenKind::Equal, makeBinary<Equal>},   {TokenKind::Assign, makeBinary<SetUp>},
};
// Logic binds tighter than comparison: a < b && c groups as a < (b && c), so comparisons joined by
// logic need parentheses.
constexpr BinaryOperator kLogic[] = {
    {TokenKind::Or, makeBinary<Or>},
    {TokenKind::And, makeBinary<And>},
};
constexpr BinaryOperator kSums[] = {
    {TokenKind::Plus, makeBinary<Plus>},
    {TokenKind::Minus, makeBinary<Minus>},
};
// Power has the same precedence as multiplication and also groups to the left: 2 * 3 ^ 2 is (2 *
// 3) ^ 2.
constexpr BinaryOperator kProducts[] = {
    {TokenKind::Star, makeBinary<Multiply>}, {TokenKind::Slash, makeBinary<Divide>},
    {TokenKind::Percent, makeBinary<Modulo>}, {TokenKind::Caret, makeBinary<Power>},
    {TokenKind::At, makeBinary<Rotation>},
};

// The operand is a single primary, so a prefix binds tighter than every binary operator: sin x + 1
// is (sin x) + 1, and -a ^ b is (-a) ^ b.
template <typename Node>
ExprPtr prefix() {
    nextToken();
    auto node = std::make_unique<Node>(parsePrimary());
    setDepth(lastDepth + 1);
    return node;
}

ExprPtr parseBrackets() {
    nextToken();
    ExprPtr first = parseExpression();
    // Each further parseExpression overwrites lastDepth, so the deepest element so far is carried
    // here. For [1, 2 + 3] the elements have depths 1 and 2, and the Pair gets 3.
    int depth = lastDepth;
    if (at(TokenKind::RightBracket)) {
        nextToken();
        setDepth(depth + 1);
        return std::make_unique<One>(std::move(first));
    }
    if (!at(TokenKind::Comma)) syntaxError("expecting: ','\n");
    nextToken();
    ExprPtr second = parseExpression();
    depth = std::max(depth, lastDepth);
    if (at(TokenKind::RightBracket)) {
        nextToken();
        setDepth(depth + 1);
        return std::make_unique<Pair>(std::move(first), std::move(second));
    }
    if (!at(TokenKind::Comma)) syntaxError("expecting: ']'\n");
    nextToken();
    ExprPtr third = parseExpression();
    depth = std::max(depth, lastDepth);
    expect(TokenKind::RightBracket, "expecting: ']'\n");
    setDepth(depth + 1);
    return std::make_unique<Triplet>(std::move(first), std::move(second), std::move(third));
}

Table* lookUp(const std::string& name) {
    return findVariable(parseState.currentVariables.get(), name);
}

}  // namespace

void syntaxError(const std::string& bytes) {
    throw ScriptError(bytes, current().line, current().column);
}

// The last argument in these calls is the table's entry count: too small and the last operators
// are not recognised, too large and the search reads past the table.
ExprPtr parseExpression() { return parseLevel(parseLogic, kComparisons, 6); }
ExprPtr parseLogic() { return parseLevel(parseSum, kLogic, 2); }
ExprPtr parseSum() { return parseLevel(parseProduct, kSums, 2); }
ExprPtr parseProduct() { return parseLevel(parsePrimary, kProducts, 5); }

ExprPtr parsePrimary() {
    const NestingLevel level(expressionNesting, "expression nested too deeply\n");
    switch (current().kind) {
        case TokenKind::Minus: return prefix<UnMinus>();
        case TokenKind::Not: return prefix<Not>();
        case TokenKind::Sin: return prefix<Sinus>();
        case TokenKind::Cos: return prefix<Cosinus>();
        case TokenKind::Log: return prefix<Logarithm>();
        case TokenKind::LeftBracket: return parseBrackets();
        case TokenKind::LeftParen: {
            nextToken();
            ExprPtr inner = parseExpression();
            expect(TokenKind::RightParen, "expecting: ')'\n");
            return inner;
        }
        case TokenKind::Number: {
            // The value is taken before nextToken, which resets it.
            auto node = std::make_unique<Const>(current().value);
            nextToken();
            setDepth(1);
            return node;
        }
        case TokenKind::Identifier: {
            Table* variable = lookUp(current().name);
            if (!variable) syntaxErrorNamed("undeclared variable %s", current().name);
            nextToken();
            setDepth(1);
            return std::make_unique<Ident>(variable);
        }
        case TokenKind::Bar: {
            nextToken();
            // The closing bar is no operator, so the inner expression stops there by itself. Two
            // bars in a row are read as Or, so nested absolute values need a space: |a + |b| |.
            ExprPtr inner = parseExpression();
            const int depth = lastDepth;
            expect(TokenKind::Bar, "expecting: '|'\n");
            setDepth(depth + 1);
            return std::make_unique<Absolute>(std::move(inner));
        }
        case TokenKind::Tilde: {
            nextToken();
            if (!at(TokenKind::Identifier)) syntaxError("expecting stack identifier\n");
            // Whether it is a stack is found out when it runs.
            Table* variable = lookUp(current().name);
            if (!variable) syntaxErrorNamed("undeclared stack variable %s", current().name);
            nextToken();
            setDepth(1);
            return std::make_unique<Stack>(variable);
        }
        default: syntaxError("strange syntax\n");
    }
}

void parseDeclaration(ValueType kind) {
    for (;;) {
        if (!at(TokenKind::Identifier)) syntaxError("invalid declaration\n");
        // Copied because the token is shared: in "float x y" the next nextToken call would replace
        // x with y before x is declared.
        const std::string name = current().name;
        nextToken();
        std::int32_t size = 0;
        if (at(TokenKind::LeftBracket)) {
            nextToken();
            if (!at(TokenKind::Number)) syntaxErrorNamed("invalid stack size of %s", name);
            const float value = current().value;
            if (!(value < static_cast<float>(kMaxStackSize) + 1.0f)) {
                syntaxErrorNamed("stack size of %s is too large", name);
            }
            size = truncateToInt(value);
            if (size <= 0) syntaxErrorNamed("stack size of %s is too small", name);
            nextToken();
            // The show's message has no line feed here.
            expect(TokenKind::RightBracket, "expecting: ']'");
        }
        // Declared as soon as its own part is read, so the name is known to everything parsed
        // after it. A declaration inside a branch takes effect even if that branch never runs, and
        // a closing brace does not end it.
        declareVariable(&parseState.currentVariables, kind, name, size);
        if (at(TokenKind::Comma)) {
            nextToken();
            continue;
        }
        expect(TokenKind::Semicolon, "expecting ',' or ';'\n");
        return;
    }
}

CommandPtr parseStatementList() {
    // Built front to back in a loop; the result is the same right-leaning
    // chain Block(s1, Block(s2, ...)) without recursion per statement.
    CommandPtr head;
    Block* last = nullptr;
    while (!at(TokenKind::RightBrace)) {
        auto link = std::make_unique<Block>(parseStatement(), nullptr);
        // Taken while link still owns the block, since the move below leaves link null. The
        // pointer stays good because moving a unique_ptr does not move the block.
        Block* added = link.get();
        if (last) {
            last->rest = std::move(link);
        } else {
            head = std::move(link);
        }
        last = added;
    }
    nextToken();
    return head;
}

namespace {

ExprPtr parseParenthesisedCondition() {
    expect(TokenKind::LeftParen, "expecting: '('\n");
    ExprPtr condition = parseExpression();
    expect(TokenKind::RightParen, "expecting: ')'\n");
    return condition;
}

}  // namespace

CommandPtr parseStatement() {
    // An else-if chain looks flat but costs one level per link, since each else parses its branch
    // as a nested statement.
    const NestingLevel level(statementNesting, "statements nested too deeply\n");
    switch (current().kind) {
        case TokenKind::LeftBrace: {
            nextToken();
            if (at(TokenKind::RightBrace)) {
                nextToken();
                return std::make_unique<Empty>();
            }
            // Parsed in a statement of its own because C++ does not fix the order in which
            // arguments are evaluated, and the tokens must be read in text order. "{ s1 s2 }"
            // becomes Block(s1, Block(s2, null)), and "{ s1 }" becomes Block(s1, null).
            CommandPtr first = parseStatement();
            return std::make_unique<Block>(std::move(first), parseStatementList());
        }
        case TokenKind::Semicolon:
            nextToken();
            return std::make_unique<Empty>();
        case TokenKind::If: {
            nextToken();
            ExprPtr condition = parseParenthesisedCondition();
            CommandPtr then = parseStatement();
            CommandPtr otherwise;
            // The innermost if still being parsed sees the else first, so in "if (a) if (b) x;
            // else y;" the else belongs to b.
            if (at(TokenKind::Else)) {
                nextToken();
                otherwise = parseStatement();
            } else {
                otherwise = std::make_unique<Empty>();
            }
            return std::make_unique<Condition>(std::move(condition), std::move(then),
                                               std::move(otherwise));
        }
        case TokenKind::While: {
            nextToken();
            ExprPtr condition = parseParenthesisedCondition();
            CommandPtr body = parseStatement();
            return std::make_unique<Cycle>(std::move(condition), std::move(body));
        }
        case TokenKind::Float:
        case TokenKind::Vertex:
        case TokenKind::Picture: {
            const ValueType kind = current().kind == TokenKind::Float    ? ValueType::Float
                                   : current().kind == TokenKind::Vertex ? ValueType::Vertex
                                                                         : ValueType::Picture;
            nextToken();
            parseDeclaration(kind);
            return std::make_unique<Empty>();
        }
        case TokenKind::Break:
            nextToken();
            return std::make_unique<Break>();
        default: {
            // Assignments come through here too. A token that can start no statement, such as a
            // stray else or the end of the text, is refused by parsePrimary.
            ExprPtr expr = parseExpression();
            expect(TokenKind::Semicolon, "expecting: ';'\n");
            return std::make_unique<ExprCommand>(std::move(expr));
        }
    }
}

}  // namespace zo3
