// Statements. exec() returns the break flag: non-zero when a "break" ran and
// the enclosing statements must stop.
#pragma once

#include "script/expressions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zo3 {

// Bounds the steps of one run of a program: each statement, each turn of a
// loop and each picture element copied is a step; 0 is no bound. The show
// and the tools set one so that a program that never ends, or grows its
// pictures without end, stops with "section NAME ran more than N steps".
void setStepLimit(std::uint64_t limit);
// The bound of the show and of the tools unless told otherwise: far beyond
// any program that draws a frame, reached within seconds by an endless loop.
constexpr std::uint64_t kDefaultStepLimit = 100000000;
// Starts counting one run of the program of section `name`.
void startStepCount(const std::string& name);
// Counts one step of the current run; past the limit the run ends there.
void countStep();

class Command {
public:
    Command() = default;
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    virtual std::int32_t exec() = 0;
};

using CommandPtr = std::unique_ptr<Command>;

class ExprCommand : public Command {
public:
    explicit ExprCommand(ExprPtr theExpr) : expr(std::move(theExpr)) {}
    std::int32_t exec() override;
    ExprPtr expr;
};

// A block of n statements is a chain of n Blocks; the last one's rest is null.
class Block : public Command {
public:
    Block(CommandPtr theFirst, CommandPtr theRest)
        : first(std::move(theFirst)), rest(std::move(theRest)) {}
    ~Block() override;
    std::int32_t exec() override;
    CommandPtr first;
    CommandPtr rest;
};

class Cycle : public Command {
public:
    Cycle(ExprPtr theCondition, CommandPtr theBody)
        : condition(std::move(theCondition)), body(std::move(theBody)) {}
    std::int32_t exec() override;
    ExprPtr condition;
    CommandPtr body;
};

class Condition : public Command {
public:
    Condition(ExprPtr theCondition, CommandPtr theThen, CommandPtr theOtherwise)
        : condition(std::move(theCondition)), then(std::move(theThen)),
          otherwise(std::move(theOtherwise)) {}
    std::int32_t exec() override;
    ExprPtr condition;
    CommandPtr then;
    CommandPtr otherwise;  // an Empty when there is no "else"
};

class Break : public Command {
public:
    std::int32_t exec() override { return 1; }
};

class Empty : public Command {
public:
    std::int32_t exec() override { return 0; }
};

}  // namespace zo3
