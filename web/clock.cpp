// The show clock in the page: the music heard, as the audio context's output
// clock tells it. The music starts with the clock, so the clock needs no
// start of its own.
#include "shell/clock.h"

#include "web/web_music.h"

namespace zo3 {

void startClock() {}

double elapsedSeconds() { return webMusicHeardSeconds(); }

}  // namespace zo3
