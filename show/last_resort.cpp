#include "show/last_resort.h"

#include "script/error.h"

#include <new>

namespace zo3 {

int playToTheEnd(const std::function<int()>& play, const std::function<void()>& shutDownShow,
                 std::FILE* out) {
    try {
        return play();
    } catch (const ScriptError& error) {
        // A program's run-time error during a frame.
        std::fwrite(error.bytes().data(), 1, error.bytes().size(), out);
    } catch (const std::bad_alloc&) {
        // Content too large for this machine: one line, not an abort.
        std::fputs("Error: out of memory\n", out);
    }
    std::fflush(out);
    shutDownShow();
    return 1;
}

}  // namespace zo3
