// zo3: the show.
#include "shell/entry.h"
#include "shell/settings.h"

#include <GL/gl.h>

int main(int argc, char** argv) {
    zo3::ShowHooks hooks;
    // Until the timeline is wired in, every frame is a black screen.
    hooks.runFrame = [] {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return 1;
    };
    return zo3::runShow(zo3::joinArguments(argc, argv), hooks);
}
