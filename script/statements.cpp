#include "script/statements.h"

#include "script/error.h"

namespace zo3 {

namespace {

struct StepBudget {
    std::uint64_t limit = 0;
    std::uint64_t used = 0;
    std::string section;
};

StepBudget budget;

}  // namespace

void countStep() {
    if (budget.limit == 0 || ++budget.used <= budget.limit) return;
    scriptFailNamed(("section %s ran more than " + std::to_string(budget.limit) +
                     " steps\n").c_str(),
                    budget.section);
}

void setStepLimit(std::uint64_t limit) { budget.limit = limit; }

void startStepCount(const std::string& name) {
    budget.used = 0;
    budget.section = name;
}

std::int32_t ExprCommand::exec() {
    countStep();
    switch (expr->type()) {
        case ValueType::Float: expr->evalFloat(); break;
        case ValueType::Vertex: expr->evalVertex(); break;
        case ValueType::Picture:
            // An assignment's copy of the picture would be released at once:
            // skip making it, since a picture statement is usually one.
            if (auto* assignment = dynamic_cast<SetUp*>(expr.get())) {
                assignment->assignPictureOnly();
            } else {
                expr->evalPicture();  // released at once
            }
            break;
        default: scriptFail("expression with strange type\n");
    }
    return 0;
}

Block::~Block() {
    // A long block is a long chain: take it apart link by link, not recursively.
    CommandPtr link = std::move(rest);
    while (link) {
        auto* block = dynamic_cast<Block*>(link.get());
        if (!block) break;
        CommandPtr after = std::move(block->rest);
        link = std::move(after);
    }
}

std::int32_t Block::exec() {
    // The chain is walked in a loop; each link keeps the rule: stop at a
    // break, else run the rest.
    Block* block = this;
    for (;;) {
        const std::int32_t r = block->first->exec();
        if (!block->rest) return r;
        if (r != 0) return 1;
        auto* next = dynamic_cast<Block*>(block->rest.get());
        if (!next) return block->rest->exec() != 0 ? 1 : 0;
        block = next;
    }
}

std::int32_t Cycle::exec() {
    for (;;) {
        countStep();
        if (condition->evalFloat() == 0) return 0;
        if (body->exec() != 0) return 0;  // a break ends only this loop
    }
}

std::int32_t Condition::exec() {
    countStep();
    return condition->evalFloat() == 0 ? otherwise->exec() : then->exec();
}

}  // namespace zo3
