/*
 * Holds the rules for using variables: the base accessors reject a value of the wrong kind, and
 * scalars and stacks override those that fit them. Stacks take their slot numbers from a shared
 * push and pop, which check the count against zero and the capacity. Declarations are linked at
 * the front of an owning list, and lookups walk it from there.
 */
#include "script/variables.h"

#include "script/error.h"

namespace zo3 {

// Each node's next is taken out before the node is deleted, so its own destructor finds nothing
// left to unlink.
Table::~Table() {
    // Unlinks the list one by one, so a long list does not recurse deeply.
    std::unique_ptr<Table> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

float Table::getFloat() { scriptFailNamed("%s is not float", name); }
float Table::count() const { scriptFailNamed("%s is not stack", name); }
Vertex Table::getVertex() { scriptFailNamed("%s is not vertex", name); }
PicturePtr Table::getPicture() { scriptFailNamed("%s is not picture", name); }
void Table::setCount(std::int32_t) { scriptFailNamed("%s is not stack", name); }
void Table::setFloat(float) { scriptFailNamed("%s is not float", name); }
void Table::setVertex(Vertex) { scriptFailNamed("%s is not vertex", name); }
void Table::setPicture(PicturePtr) { scriptFailNamed("%s is not picture", name); }

// With capacity 4, counts 0 to 3 pass. Only the count changes: lowering it releases no elements,
// and raising it again brings them back.
void StackTable::setCount(std::int32_t n) {
    // A count equal to the capacity is rejected as well.
    // The show's own spelling of the message.
    if (n < 0 || n >= capacity) scriptFailNamed("stack assigment to %s is out of range", name);
    size = n;
}

std::int32_t StackTable::pushIndex() {
    if (size >= capacity) scriptFailNamed("stack %s is full", name);
    return size++;
}

std::int32_t StackTable::popIndex() {
    --size;
    if (size < 0) {
        // The count is restored before the failure is raised, so it does not stay at -1.
        size = 0;
        scriptFailNamed("stack %s is empty", name);
    }
    return size;
}

Table* declareVariable(std::unique_ptr<Table>* head, ValueType kind, const std::string& name,
                       std::int32_t capacity) {
    std::unique_ptr<Table> variable;
    if (capacity == 0) {
        if (kind == ValueType::Float) variable = std::make_unique<TFloat>(name);
        else if (kind == ValueType::Vertex) variable = std::make_unique<TVertex>(name);
        else variable = std::make_unique<TPicture>(name);
    } else {
        if (kind == ValueType::Float) variable = std::make_unique<SFloat>(name, capacity);
        else if (kind == ValueType::Vertex) variable = std::make_unique<SVertex>(name, capacity);
        else variable = std::make_unique<SPicture>(name, capacity);
    }
    // The old list must move into the new node before the head is overwritten, or it would be
    // destroyed. A repeated name hides the older variable, since findVariable meets the newest
    // first.
    variable->next = std::move(*head);
    *head = std::move(variable);
    return head->get();
}

Table* findVariable(Table* head, const std::string& name) {
    for (Table* t = head; t; t = t->next.get()) {
        if (t->name == name) return t;
    }
    return nullptr;
}

std::string describeVariable(const Table& variable) {
    if (auto* v = dynamic_cast<const TFloat*>(&variable)) return describeNumber(v->value);
    if (auto* v = dynamic_cast<const TVertex*>(&variable)) return describeVertex(v->value);
    if (auto* v = dynamic_cast<const TPicture*>(&variable)) return describePicture(v->value.get());
    std::string list;
    auto add = [&list](const std::string& element) {
        if (!list.empty()) list += ", ";
        list += element;
    };
    if (auto* s = dynamic_cast<const SFloat*>(&variable)) {
        for (std::int32_t i = 0; i < s->size; ++i) {
            // A raised count can cover slots that were never stored; they show as 0 and the
            // storage does not grow.
            const float* x = s->filled(i);
            add(describeNumber(x ? *x : 0.0f));
        }
    } else if (auto* vertices = dynamic_cast<const SVertex*>(&variable)) {
        for (std::int32_t i = 0; i < vertices->size; ++i) {
            const Vertex* v = vertices->filled(i);
            add(describeVertex(v ? *v : Vertex{}));
        }
    } else if (auto* pictures = dynamic_cast<const SPicture*>(&variable)) {
        for (std::int32_t i = 0; i < pictures->size; ++i) {
            const PicturePtr* p = pictures->filled(i);
            add(describePicture(p ? p->get() : nullptr));
        }
    }
    return "[" + list + "]";
}

std::int32_t truncateToInt(float x) {
    // As a float the lower bound rounds to -2147483648, so exactly that value fails the test and
    // still gets INT32_MIN, its correct result. Not-a-number fails both comparisons.
    if (x > -2147483649.0f && x < 2147483648.0f) return static_cast<std::int32_t>(x);
    return INT32_MIN;
}

}  // namespace zo3
