// The show clock: seconds since startClock() on the high-resolution counter.
#pragma once

#include <cstdint>

namespace zo3 {

void startClock();
double elapsedSeconds();

// The arithmetic of elapsedSeconds(), apart from the counter it reads.
inline double secondsBetween(std::uint64_t start, std::uint64_t now, double frequency) {
    return static_cast<double>(static_cast<std::int64_t>(now - start)) / frequency;
}

}  // namespace zo3
