// zo3: the show.
#include "shell/entry.h"
#include "shell/settings.h"
#include "timeline/demo.h"
#include "timeline/music.h"

int main(int argc, char** argv) {
    zo3::ShowHooks hooks;
    hooks.setUpDemo = [](int width, int height, float meshThreshold) {
        zo3::setUpDemo(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                       meshThreshold);
    };
    hooks.runFrame = [] {
        // One clock object serves every frame: being static, it keeps whatever state it holds from
        // call to call, where a plain local would start afresh.
        static zo3::LiveClock clock;
        return zo3::runFrame(clock);
    };
    hooks.shutDown = [] { zo3::shutDown(); };
    return zo3::runShow(zo3::joinArguments(argc, argv), hooks);
}
