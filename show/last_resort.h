// The show's outermost handler: the errors that may escape a frame end the
// show with one message on standard output and exit code 1, after the show
// has been shut down.
#pragma once

#include <cstdio>
#include <functional>

namespace zo3 {

// Returns what `play` returns; a picture program's run-time error prints its
// own message, running out of memory prints "Error: out of memory". Either
// way `shutDownShow` runs and the result is 1. `out` is standard output in the
// show.
int playToTheEnd(const std::function<int()>& play, const std::function<void()>& shutDownShow,
                 std::FILE* out = stdout);

}  // namespace zo3
