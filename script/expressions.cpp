/*
 * Types and evaluates the nodes of a script expression. An operator's computeType derives the
 * result type from its operands' types, giving kInvalid for a combination it doesn't support, and
 * the eval method for that result does the work, while those for results it can't produce throw a
 * type error. The eval methods test operand types before running any operand, so a type error
 * leaves no side effects of its operands behind. Because assignments are expressions too, the
 * order in which operands are evaluated is part of the result and is fixed by separate statements.
 */
#include "script/expressions.h"

#include "script/error.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace zo3 {

namespace {

constexpr ValueType F = ValueType::Float;
constexpr ValueType V = ValueType::Vertex;
constexpr ValueType P = ValueType::Picture;
constexpr ValueType kInvalid = ValueType::Invalid;

// Type errors end with a line feed.
[[noreturn]] void typeFail(const char* message) { scriptFail(std::string(message) + "\n"); }

// Matches both types exactly and in order, with no conversion: a test for V, F does not accept a
// float on the left, so vertex * float has a type but float * vertex has none.
bool is(const Binary& node, ValueType left, ValueType right) {
    return node.left->type() == left && node.right->type() == right;
}

// Truth values are ordinary floats here, so the result of a comparison can go straight into
// arithmetic: 1 added to 3 > 2 gives 2.
float truth(bool value) { return value ? 1.0f : 0.0f; }

// Operands of the float-only operators, left first.
struct FloatOperands {
    float left, right;
};

// Checks both types before evaluating either side, then runs left before right in separate
// statements. Written as arguments of a single arithmetic expression, the two calls would have no
// guaranteed order.
FloatOperands floatOperands(const Binary& node, const char* message) {
    if (!is(node, F, F)) typeFail(message);
    const float left = node.left->evalFloat();
    const float right = node.right->evalFloat();
    return {left, right};
}

ValueType floatOnly(const Binary& node) { return is(node, F, F) ? F : kInvalid; }

// "*" and "/": f,f -> f; v,v and v,f -> v; p,v -> p.
ValueType multiplicativeType(const Binary& node) {
    if (is(node, F, F)) return F;
    if (is(node, V, V) || is(node, V, F)) return V;
    if (is(node, P, V)) return P;
    return kInvalid;
}

}  // namespace

// Turns v about the origin, from the positive x axis towards the positive y axis: (1, 0) by 90
// degrees gives about (0, 1). Products and sums are formed in double and narrowed once at the end,
// which keeps rounding small.
Vertex rotateVertex(Vertex v, float degrees) {
    const double theta = degrees * kDegreesToRadians;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {static_cast<float>(v.x * c - v.y * s), static_cast<float>(v.x * s + v.y * c)};
}

// Const

Vertex Const::evalVertex() { typeFail("float constant expected"); }
// typeFail never returns, which is why this body and the similar ones below need no return
// statement.
PicturePtr Const::evalPicture() { typeFail("float constant expected"); }

// Ident

bool Ident::assignFloat(float x) {
    variable->setFloat(x);
    return true;
}
bool Ident::assignVertex(Vertex v) {
    variable->setVertex(v);
    return true;
}
bool Ident::assignPicture(PicturePtr p) {
    // Hands the picture over by move, so this node keeps no hold on it afterwards.
    variable->setPicture(std::move(p));
    return true;
}

// Stack

Vertex Stack::evalVertex() { typeFail("~[float,vertex,picture] -> float"); }
PicturePtr Stack::evalPicture() { typeFail("~[float,vertex,picture] -> float"); }
bool Stack::assignFloat(float x) {
    // Assigning a number sets the count, with the fraction dropped: 2.9 sets 2.
    variable->setCount(truncateToInt(x));
    return true;
}
bool Stack::assignVertex(Vertex) { typeFail("~[float,vertex,picture] = float"); }
bool Stack::assignPicture(PicturePtr) { typeFail("~[float,vertex,picture] = float"); }

// Triplet

ValueType Triplet::computeType() const {
    return a->type() == V && b->type() == V && c->type() == V ? P : kInvalid;
}
float Triplet::evalFloat() { typeFail("[vertex,vertex,vertex] -> picture"); }
Vertex Triplet::evalVertex() { typeFail("[vertex,vertex,vertex] -> picture"); }
PicturePtr Triplet::evalPicture() {
    if (type() != P) typeFail("[vertex,vertex,vertex]");
    // Named locals force left-to-right evaluation; calls placed directly in the make_unique
    // argument list could run in any order.
    const Vertex first = a->evalVertex();
    const Vertex second = b->evalVertex();
    const Vertex third = c->evalVertex();
    return std::make_unique<Face>(first, second, third);
}

// Absolute

ValueType Absolute::computeType() const {
    // Both accepted operand types give a float, so the node's own type doesn't tell them apart and
    // evalFloat has to ask the operand again.
    const ValueType t = operand->type();
    return t == F || t == V ? F : kInvalid;
}
float Absolute::evalFloat() {
    const ValueType t = operand->type();
    if (t == F) return std::fabs(operand->evalFloat());
    if (t == V) {
        const Vertex v = operand->evalVertex();
        // The vertex's length: (3, 4) gives 5.
        return std::sqrt(v.x * v.x + v.y * v.y);
    }
    typeFail("|float| OR |vertex|");
}
Vertex Absolute::evalVertex() { typeFail("|float| -> float OR |vertex| -> float"); }
PicturePtr Absolute::evalPicture() { typeFail("|float| -> float OR |vertex| -> float"); }

// Not

float Not::evalFloat() {
    if (operand->type() != F) typeFail("!float");
    // Truncates before testing, as the logic operators do: !0.5 and !-0.9 are 1, !1 is 0.
    return truth(truncateToInt(operand->evalFloat()) == 0);
}
Vertex Not::evalVertex() { typeFail("!float -> float"); }
PicturePtr Not::evalPicture() { typeFail("!float -> float"); }

// UnMinus

float UnMinus::evalFloat() {
    if (operand->type() != F) typeFail("-float");
    return -operand->evalFloat();
}
Vertex UnMinus::evalVertex() {
    if (operand->type() != V) typeFail("-vertex");
    const Vertex v = operand->evalVertex();
    return {-v.x, -v.y};
}
PicturePtr UnMinus::evalPicture() { typeFail("-float -> float | -vertex -> vertex"); }

// Sinus, Cosinus, Logarithm

float Sinus::evalFloat() {
    if (operand->type() != F) typeFail("sin(float)");
    // The argument is in radians, unlike the degrees that Rotation takes.
    return static_cast<float>(std::sin(static_cast<double>(operand->evalFloat())));
}
Vertex Sinus::evalVertex() { typeFail("sin(float) -> float"); }
PicturePtr Sinus::evalPicture() { typeFail("sin(float) -> float"); }

float Cosinus::evalFloat() {
    if (operand->type() != F) typeFail("cos(float)");
    return static_cast<float>(std::cos(static_cast<double>(operand->evalFloat())));
}
Vertex Cosinus::evalVertex() { typeFail("cos(float) -> float"); }
PicturePtr Cosinus::evalPicture() { typeFail("cos(float) -> float"); }

float Logarithm::evalFloat() {
    if (operand->type() != F) typeFail("log(float)");
    // Zero gives minus infinity and a negative number not-a-number; neither raises a script error.
    return static_cast<float>(std::log(static_cast<double>(operand->evalFloat())));
}
Vertex Logarithm::evalVertex() { typeFail("log(float) -> float"); }
PicturePtr Logarithm::evalPicture() { typeFail("log(float) -> float"); }

// One

ValueType One::computeType() const { return operand->type() == V ? P : kInvalid; }
float One::evalFloat() { typeFail("[vertex] -> picture"); }
Vertex One::evalVertex() { typeFail("[vertex] -> picture"); }
PicturePtr One::evalPicture() {
    if (operand->type() != V) typeFail("[vertex]");
    return std::make_unique<Elipse>(operand->evalVertex());
}

// Pair

ValueType Pair::computeType() const {
    // The operand types decide what the brackets mean: two floats make a vertex, two vertices a
    // line, and a mixed pair has no type.
    if (is(*this, F, F)) return V;
    if (is(*this, V, V)) return P;
    return kInvalid;
}
float Pair::evalFloat() { typeFail("[vertex,vertex] -> picture | [float,float] -> vertex"); }
Vertex Pair::evalVertex() {
    if (!is(*this, F, F)) typeFail("[float,float]");
    const float x = left->evalFloat();
    const float y = right->evalFloat();
    return {x, y};
}
PicturePtr Pair::evalPicture() {
    if (!is(*this, V, V)) typeFail("[vertex,vertex]");
    const Vertex a = left->evalVertex();
    const Vertex b = right->evalVertex();
    return std::make_unique<Line>(a, b);
}

// Logic: operands truncated toward zero, so 0.5 is false; the right operand is
// evaluated only when the left one does not decide.

ValueType Or::computeType() const { return floatOnly(*this); }
float Or::evalFloat() {
    // Both types are checked even if the left side will decide, so a vertex on the right fails
    // although it would never be evaluated.
    if (!is(*this, F, F)) typeFail("float || float");
    if (truncateToInt(left->evalFloat()) != 0) return 1;
    // The result is 1 or 0, not the operand's value: 0 || 5 gives 1.
    return truth(truncateToInt(right->evalFloat()) != 0);
}
Vertex Or::evalVertex() { typeFail("float || float -> float"); }
PicturePtr Or::evalPicture() { typeFail("float || float -> float"); }

ValueType And::computeType() const { return floatOnly(*this); }
float And::evalFloat() {
    if (!is(*this, F, F)) typeFail("float && float");
    // A left side such as 0.9 truncates to 0 and ends the evaluation here, so assignments on the
    // right don't happen.
    if (truncateToInt(left->evalFloat()) == 0) return 0;
    return truth(truncateToInt(right->evalFloat()) != 0);
}
Vertex And::evalVertex() { typeFail("float && float -> float"); }
PicturePtr And::evalPicture() { typeFail("float && float -> float"); }

// Comparisons

#define ZO3_COMPARISON(Name, op, spelling)                                  \
    ValueType Name::computeType() const { return floatOnly(*this); }               \
    float Name::evalFloat() {                                               \
        const FloatOperands o = floatOperands(*this, "float " spelling " float"); \
        return truth(o.left op o.right);                                    \
    }                                                                       \
    Vertex Name::evalVertex() { typeFail("float " spelling " float -> float"); } \
    PicturePtr Name::evalPicture() { typeFail("float " spelling " float -> float"); }

// Unlike the logic operators, the comparisons use the untruncated floats and evaluate both sides:
// 0.5 > 0 is 1. Equal is exact, with no tolerance.
ZO3_COMPARISON(High, >, ">")
ZO3_COMPARISON(Less, <, "<")
ZO3_COMPARISON(Equal, ==, "==")
ZO3_COMPARISON(HEqual, >=, ">=")
ZO3_COMPARISON(LEqual, <=, "<=")

#undef ZO3_COMPARISON

// Plus

ValueType Plus::computeType() const {
    if (is(*this, F, F)) return F;
    if (is(*this, V, V)) return V;
    // A picture may be moved by a vertex on its right only; vertex + picture has no type.
    if (is(*this, P, P) || is(*this, P, V)) return P;
    return kInvalid;
}
float Plus::evalFloat() {
    const FloatOperands o = floatOperands(*this, "float + float");
    return o.left + o.right;
}
Vertex Plus::evalVertex() {
    if (!is(*this, V, V)) typeFail("vertex + vertex");
    const Vertex a = left->evalVertex();
    const Vertex b = right->evalVertex();
    return {a.x + b.x, a.y + b.y};
}
PicturePtr Plus::evalPicture() {
    if (is(*this, P, V)) {
        // The picture is evaluated before the vertex, the reverse of Minus. Swapping the two would
        // change scripts whose operands assign variables the other one reads.
        PicturePtr picture = left->evalPicture();
        const Vertex by = right->evalVertex();
        return std::make_unique<Translate>(std::move(picture), by.x, by.y);
    }
    if (is(*this, P, P)) {
        PicturePtr first = left->evalPicture();
        PicturePtr second = right->evalPicture();
        return std::make_unique<Connect>(std::move(first), std::move(second));
    }
    typeFail("picture + picture | picture + vertex");
}

// Minus

ValueType Minus::computeType() const {
    if (is(*this, F, F)) return F;
    if (is(*this, V, V)) return V;
    if (is(*this, P, V)) return P;
    return kInvalid;
}
float Minus::evalFloat() {
    const FloatOperands o = floatOperands(*this, "float - float");
    return o.left - o.right;
}
Vertex Minus::evalVertex() {
    if (!is(*this, V, V)) typeFail("vertex - vertex");
    const Vertex a = left->evalVertex();
    const Vertex b = right->evalVertex();
    return {a.x - b.x, a.y - b.y};
}
PicturePtr Minus::evalPicture() {
    if (!is(*this, P, V)) typeFail("picture - vertex");
    // An assignment inside the vertex is therefore already visible when the picture on the left is
    // evaluated.
    const Vertex by = right->evalVertex();  // the vertex first
    PicturePtr picture = left->evalPicture();
    // Subtraction is a move by the negated vertex: taking away (2, 3) shifts by (-2, -3).
    return std::make_unique<Translate>(std::move(picture), -by.x, -by.y);
}

// Multiply

ValueType Multiply::computeType() const { return multiplicativeType(*this); }
float Multiply::evalFloat() {
    const FloatOperands o = floatOperands(*this, "float * float");
    return o.left * o.right;
}
Vertex Multiply::evalVertex() {
    if (is(*this, V, V)) {
        const Vertex a = left->evalVertex();
        const Vertex b = right->evalVertex();
        // Component by component, not a dot product: (2, 3) * (4, 5) is (8, 15).
        return {a.x * b.x, a.y * b.y};
    }
    if (is(*this, V, F)) {
        const float by = right->evalFloat();  // the float first
        const Vertex a = left->evalVertex();
        return {a.x * by, a.y * by};
    }
    typeFail("vertex * vertex | vertex * float");
}
PicturePtr Multiply::evalPicture() {
    if (!is(*this, P, V)) typeFail("picture * vertex");
    // Picture first here, while Divide evaluates its vertex first.
    PicturePtr picture = left->evalPicture();
    const Vertex by = right->evalVertex();
    return std::make_unique<Scale>(std::move(picture), by.x, by.y);
}

// Divide

ValueType Divide::computeType() const { return multiplicativeType(*this); }
float Divide::evalFloat() {
    const FloatOperands o = floatOperands(*this, "float / float");
    // Division by zero is not a script error; the float result is infinite or not-a-number.
    return o.left / o.right;
}
Vertex Divide::evalVertex() {
    if (is(*this, V, V)) {
        const Vertex a = left->evalVertex();
        const Vertex b = right->evalVertex();
        return {a.x / b.x, a.y / b.y};
    }
    if (is(*this, V, F)) {
        const float by = right->evalFloat();  // the float first
        const Vertex a = left->evalVertex();
        return {a.x / by, a.y / by};
    }
    typeFail("vertex / vertex | vertex / float");
}
PicturePtr Divide::evalPicture() {
    if (!is(*this, P, V)) typeFail("picture / vertex");
    const Vertex by = right->evalVertex();  // the vertex first
    PicturePtr picture = left->evalPicture();
    // Dividing is scaling by the reciprocals: by (2, 4) the factors are 0.5 and 0.25. A zero
    // component yields an infinite factor.
    return std::make_unique<Scale>(std::move(picture), 1.0f / by.x, 1.0f / by.y);
}

// Modulo: an integer remainder with the dividend's sign. A divisor that
// truncates to 0, and the smallest integer by -1, have no remainder: 0.

ValueType Modulo::computeType() const { return floatOnly(*this); }
float Modulo::evalFloat() {
    const FloatOperands o = floatOperands(*this, "float % float");
    // Both sides are truncated first, so 7.9 % 3.9 is 7 % 3, which is 1, and -7 % 3 is -1.
    const std::int32_t a = truncateToInt(o.left);
    const std::int32_t b = truncateToInt(o.right);
    // Both cases are undefined for C++ integer %, so they must be caught before the operator runs.
    if (b == 0 || (a == INT32_MIN && b == -1)) return 0;
    return static_cast<float>(a % b);
}
Vertex Modulo::evalVertex() { typeFail("float % float -> float"); }
PicturePtr Modulo::evalPicture() { typeFail("float % float -> float"); }

// Power: e^(right * ln left), so a negative base gives not-a-number.

ValueType Power::computeType() const { return floatOnly(*this); }
float Power::evalFloat() {
    if (!is(*this, F, F)) typeFail("float ^ float");
    // Going through the logarithm differs from std::pow at the edges: 0 ^ 0 multiplies 0 by minus
    // infinity and gives not-a-number, not 1, and -2 ^ 2 with base -2 is not-a-number, not 4. The
    // left operand is evaluated before the right.
    const double lnLeft = std::log(static_cast<double>(left->evalFloat()));
    const double exponent = right->evalFloat();
    return static_cast<float>(std::exp(exponent * lnLeft));
}
Vertex Power::evalVertex() { typeFail("float ^ float -> float"); }
PicturePtr Power::evalPicture() { typeFail("float ^ float -> float"); }

// Rotation, in degrees

ValueType Rotation::computeType() const {
    if (is(*this, P, F)) return P;
    if (is(*this, V, F)) return V;
    return kInvalid;
}
float Rotation::evalFloat() { typeFail("picture @ float -> picture, vertex @ float -> vertex"); }
Vertex Rotation::evalVertex() {
    if (!is(*this, V, F)) typeFail("vertex @ float");
    const Vertex v = left->evalVertex();
    const float degrees = right->evalFloat();
    // A vertex is turned at once, whereas evalPicture wraps its picture in a Rotate node that
    // holds the angle.
    return rotateVertex(v, degrees);
}
PicturePtr Rotation::evalPicture() {
    if (!is(*this, P, F)) typeFail("picture @ float");
    PicturePtr picture = left->evalPicture();
    const float degrees = right->evalFloat();
    return std::make_unique<Rotate>(std::move(picture), degrees);
}

// SetUp: assignment, also a push onto a stack and the setting of its count.

ValueType SetUp::computeType() const { return left->type(); }
float SetUp::evalFloat() {
    // computeType reports the left side's type without looking at the right, so a mismatched
    // assignment is only caught here, when it is evaluated.
    if (!is(*this, F, F)) typeFail("variable = float -> float");
    // The right side is evaluated before the target changes, so x = x + 1 reads the old x.
    const float x = right->evalFloat();
    // A target that returns false cannot be assigned to. By then the right side has run, and its
    // side effects remain.
    if (!left->assignFloat(x)) typeFail("variable = float -> float");
    // Yields the value assigned, not what the target stored: setting a stack's count to 2.9 stores
    // 2 but the expression is 2.9.
    return x;
}
Vertex SetUp::evalVertex() {
    if (!is(*this, V, V)) typeFail("variable = vertex -> vertex");
    const Vertex v = right->evalVertex();
    if (!left->assignVertex(v)) typeFail("variable = vertex -> vertex");
    return v;
}
PicturePtr SetUp::evalPicture() { return assignPictureFromRight(true); }

// For an assignment whose value nobody uses: it has the same effect on the variable but skips
// cloning the picture.
void SetUp::assignPictureOnly() { assignPictureFromRight(false); }

PicturePtr SetUp::assignPictureFromRight(bool wantCopy) {
    if (!is(*this, P, P)) typeFail("variable = picture -> picture");
    PicturePtr picture = right->evalPicture();
    // The variable keeps the evaluated picture; the caller gets its own copy.
    PicturePtr copy = wantCopy ? clonePicture(picture.get()) : nullptr;
    // The copy must be made before this move, which gives the picture away and leaves nothing to
    // clone.
    if (!left->assignPicture(std::move(picture))) typeFail("variable = picture -> picture");
    // Null when no copy was asked for.
    return copy;
}

}  // namespace zo3
