/*
 * Measures elapsed time as the distance between two counter readings, divided by the counter's
 * frequency.
 */
#include "shell/clock.h"

#include <SDL.h>

namespace zo3 {
namespace {

struct ClockState {
    std::uint64_t frequency = 1;
    std::uint64_t start = 0;
    double frequencyAsDouble = 1.0;
};
ClockState clockState;

}  // namespace

void startClock() {
    clockState.frequency = SDL_GetPerformanceFrequency();
    clockState.start = SDL_GetPerformanceCounter();
    clockState.frequencyAsDouble = static_cast<double>(clockState.frequency);
}

// Meaningful only after startClock(); until then the start is 0 and the frequency 1.
double elapsedSeconds() {
    return secondsBetween(clockState.start, SDL_GetPerformanceCounter(),
                          clockState.frequencyAsDouble);
}

}  // namespace zo3
