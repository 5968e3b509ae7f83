// Variables of the picture language: scalars and fixed-capacity stacks of the
// three value types, chained into one list per program, newest first. A stack
// is used through its plain name: reading pops, assigning pushes.
#pragma once

#include "script/pictures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zo3 {

enum class ValueType : std::int32_t { Float = 0, Vertex = 1, Picture = 2, Invalid = 3 };

class Table {
public:
    explicit Table(std::string theName) : name(std::move(theName)) {}
    virtual ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    virtual ValueType type() const = 0;
    virtual float getFloat();
    virtual float count() const;
    virtual Vertex getVertex();
    virtual PicturePtr getPicture();  // the caller owns what it gets
    virtual void setCount(std::int32_t n);
    virtual void setFloat(float x);
    virtual void setVertex(Vertex v);
    virtual void setPicture(PicturePtr p);  // the variable takes ownership

    std::string name;
    std::unique_ptr<Table> next;  // the older declarations; the list owns them
};

class TFloat : public Table {
public:
    using Table::Table;
    ValueType type() const override { return ValueType::Float; }
    float getFloat() override { return value; }
    void setFloat(float x) override { value = x; }
    float value = 0;
};

class TVertex : public Table {
public:
    using Table::Table;
    ValueType type() const override { return ValueType::Vertex; }
    Vertex getVertex() override { return value; }
    void setVertex(Vertex v) override { value = v; }
    Vertex value;
};

class TPicture : public Table {
public:
    using Table::Table;
    ValueType type() const override { return ValueType::Picture; }
    // A copy: the variable keeps its own.
    PicturePtr getPicture() override { return clonePicture(value.get()); }
    void setPicture(PicturePtr p) override { value = std::move(p); }
    PicturePtr value;
};

// Count, capacity and the full/empty/range rules shared by the three stacks.
class StackTable : public Table {
public:
    StackTable(std::string theName, std::int32_t theCapacity)
        : Table(std::move(theName)), capacity(theCapacity) {}
    float count() const override { return static_cast<float>(size); }
    void setCount(std::int32_t n) override;

    std::int32_t size = 0;  // elements on the stack; the top is data[size - 1]
    std::int32_t capacity;

protected:
    std::int32_t pushIndex();  // the slot to fill, or fails when full
    std::int32_t popIndex();   // the slot to take, or fails when empty
};

// Stack storage grows as elements are pushed: a declaration costs nothing
// however large its capacity, and slots never filled read as the type's zero.
template <typename T>
class StackSlots {
public:
    T& slot(std::int32_t i) {
        const auto at = static_cast<std::size_t>(i);
        if (at >= data.size()) data.resize(at + 1);
        return data[at];
    }
    // Only slots that were filled keep a value; the rest read as T{}.
    const T* filled(std::int32_t i) const {
        const auto at = static_cast<std::size_t>(i);
        return at < data.size() ? &data[at] : nullptr;
    }
    std::vector<T> data;
};

class SFloat : public StackTable, public StackSlots<float> {
public:
    SFloat(std::string theName, std::int32_t theCapacity)
        : StackTable(std::move(theName), theCapacity) {}
    ValueType type() const override { return ValueType::Float; }
    float getFloat() override {
        const float* x = filled(popIndex());
        return x ? *x : 0.0f;
    }
    void setFloat(float x) override { slot(pushIndex()) = x; }
};

class SVertex : public StackTable, public StackSlots<Vertex> {
public:
    SVertex(std::string theName, std::int32_t theCapacity)
        : StackTable(std::move(theName), theCapacity) {}
    ValueType type() const override { return ValueType::Vertex; }
    Vertex getVertex() override {
        const Vertex* v = filled(popIndex());
        return v ? *v : Vertex{};
    }
    void setVertex(Vertex v) override { slot(pushIndex()) = v; }
};

class SPicture : public StackTable, public StackSlots<PicturePtr> {
public:
    SPicture(std::string theName, std::int32_t theCapacity)
        : StackTable(std::move(theName), theCapacity) {}
    ValueType type() const override { return ValueType::Picture; }
    // The picture goes to the caller; its slot becomes empty.
    PicturePtr getPicture() override {
        const std::int32_t i = popIndex();
        return filled(i) ? std::move(slot(i)) : nullptr;
    }
    // Replaces (and so releases) whatever a lowered count left in the slot.
    void setPicture(PicturePtr p) override { slot(pushIndex()) = std::move(p); }
};

// Makes a variable of a declaration's kind (Float, Vertex or Picture), a
// scalar for capacity 0 or a stack otherwise, and links it in front of *head.
Table* declareVariable(std::unique_ptr<Table>* head, ValueType kind, const std::string& name,
                       std::int32_t capacity);

// The first variable of the list with this exact name, or null.
Table* findVariable(Table* head, const std::string& name);

// The value as authors read it, without popping: a float "%.9g", a vertex
// "(X, Y)", a picture its tree, a stack "[E0, E1, ...]" from the bottom up to
// its count.
std::string describeVariable(const Table& variable);

// Truncation toward zero to a 32-bit integer. Out of range and not-a-number
// give the smallest integer, as the x86 conversion does, instead of undefined
// behaviour.
std::int32_t truncateToInt(float x);

}  // namespace zo3
