// Expression nodes. Types are worked out from the operands when a node is
// evaluated, never at parse time; an operand form a node does not accept ends
// the run with a message naming the forms it does accept.
#pragma once

#include "script/pictures.h"
#include "script/variables.h"

#include <memory>

namespace zo3 {

class Expr {
public:
    Expr() = default;
    virtual ~Expr() = default;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;

    // Worked out at the first evaluation and kept: variables never change
    // type, and asking a deep tree again at every level would be exponential.
    ValueType type() const {
        if (!typeKnown_) {
            cachedType_ = computeType();
            typeKnown_ = true;
        }
        return cachedType_;
    }
    virtual ValueType computeType() const = 0;
    virtual float evalFloat() = 0;
    virtual Vertex evalVertex() = 0;
    virtual PicturePtr evalPicture() = 0;  // the caller owns the result
    // False when the node is not something that can be assigned to.
    virtual bool assignFloat(float x) = 0;
    virtual bool assignVertex(Vertex v) = 0;
    virtual bool assignPicture(PicturePtr p) = 0;  // on success the variable owns p

private:
    mutable bool typeKnown_ = false;
    mutable ValueType cachedType_ = ValueType::Invalid;
};

using ExprPtr = std::unique_ptr<Expr>;

class Unary : public Expr {
public:
    explicit Unary(ExprPtr theOperand) : operand(std::move(theOperand)) {}
    ValueType computeType() const override { return operand->type(); }
    bool assignFloat(float) override { return false; }
    bool assignVertex(Vertex) override { return false; }
    bool assignPicture(PicturePtr) override { return false; }
    ExprPtr operand;
};

class Binary : public Expr {
public:
    Binary(ExprPtr theLeft, ExprPtr theRight)
        : left(std::move(theLeft)), right(std::move(theRight)) {}
    bool assignFloat(float) override { return false; }
    bool assignVertex(Vertex) override { return false; }
    bool assignPicture(PicturePtr) override { return false; }
    ExprPtr left, right;
};

class Const : public Expr {
public:
    explicit Const(float theValue) : value(theValue) {}
    ValueType computeType() const override { return ValueType::Float; }
    float evalFloat() override { return value; }
    Vertex evalVertex() override;
    PicturePtr evalPicture() override;
    bool assignFloat(float) override { return false; }
    bool assignVertex(Vertex) override { return false; }
    bool assignPicture(PicturePtr) override { return false; }
    float value;
};

// A variable by its plain name: reading a stack pops, assigning pushes.
class Ident : public Expr {
public:
    explicit Ident(Table* theVariable) : variable(theVariable) {}
    ValueType computeType() const override { return variable->type(); }
    float evalFloat() override { return variable->getFloat(); }
    Vertex evalVertex() override { return variable->getVertex(); }
    PicturePtr evalPicture() override { return variable->getPicture(); }
    bool assignFloat(float x) override;
    bool assignVertex(Vertex v) override;
    bool assignPicture(PicturePtr p) override;
    Table* variable;  // owned by the program's variable list
};

// "~name": a stack's element count, read and set as a float.
class Stack : public Expr {
public:
    explicit Stack(Table* theVariable) : variable(theVariable) {}
    ValueType computeType() const override { return ValueType::Float; }
    float evalFloat() override { return variable->count(); }
    Vertex evalVertex() override;
    PicturePtr evalPicture() override;
    bool assignFloat(float x) override;
    bool assignVertex(Vertex v) override;
    bool assignPicture(PicturePtr p) override;
    Table* variable;
};

class Triplet : public Expr {
public:
    Triplet(ExprPtr theA, ExprPtr theB, ExprPtr theC)
        : a(std::move(theA)), b(std::move(theB)), c(std::move(theC)) {}
    ValueType computeType() const override;
    float evalFloat() override;
    Vertex evalVertex() override;
    PicturePtr evalPicture() override;
    bool assignFloat(float) override { return false; }
    bool assignVertex(Vertex) override { return false; }
    bool assignPicture(PicturePtr) override { return false; }
    ExprPtr a, b, c;
};

class Absolute : public Expr {
public:
    explicit Absolute(ExprPtr theOperand) : operand(std::move(theOperand)) {}
    ValueType computeType() const override;
    float evalFloat() override;
    Vertex evalVertex() override;
    PicturePtr evalPicture() override;
    bool assignFloat(float) override { return false; }
    bool assignVertex(Vertex) override { return false; }
    bool assignPicture(PicturePtr) override { return false; }
    ExprPtr operand;
};

#define ZO3_EXPR_EVALUATIONS                 \
    float evalFloat() override;              \
    Vertex evalVertex() override;            \
    PicturePtr evalPicture() override

#define ZO3_UNARY(Name)                                   \
    class Name : public Unary {                           \
    public:                                               \
        using Unary::Unary;                               \
        ZO3_EXPR_EVALUATIONS;                             \
    }

ZO3_UNARY(Not);
ZO3_UNARY(UnMinus);
ZO3_UNARY(Sinus);
ZO3_UNARY(Cosinus);
ZO3_UNARY(Logarithm);

// "[v]": an ellipse with radii v.
class One : public Unary {
public:
    using Unary::Unary;
    ValueType computeType() const override;
    ZO3_EXPR_EVALUATIONS;
};

#define ZO3_BINARY(Name)                                  \
    class Name : public Binary {                          \
    public:                                               \
        using Binary::Binary;                             \
        ValueType computeType() const override;                  \
        ZO3_EXPR_EVALUATIONS;                             \
    }

ZO3_BINARY(Pair);
ZO3_BINARY(Or);
ZO3_BINARY(And);
ZO3_BINARY(Less);
ZO3_BINARY(High);
ZO3_BINARY(LEqual);
ZO3_BINARY(HEqual);
ZO3_BINARY(Equal);
ZO3_BINARY(Plus);
ZO3_BINARY(Minus);
ZO3_BINARY(Multiply);
ZO3_BINARY(Divide);
ZO3_BINARY(Modulo);
ZO3_BINARY(Power);
ZO3_BINARY(Rotation);

class SetUp : public Binary {
public:
    using Binary::Binary;
    ValueType computeType() const override;
    ZO3_EXPR_EVALUATIONS;
    // The picture assignment for a statement that drops its value: the same
    // checks and effects, without the copy that evalPicture hands back.
    void assignPictureOnly();

private:
    PicturePtr assignPictureFromRight(bool wantCopy);
};

#undef ZO3_BINARY
#undef ZO3_UNARY
#undef ZO3_EXPR_EVALUATIONS

// A vertex turned counter-clockwise by degrees.
Vertex rotateVertex(Vertex v, float degrees);

}  // namespace zo3
