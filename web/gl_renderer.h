// The renderer behind the show's OpenGL 1.x calls in the web build.
#pragma once

namespace zo3 {

// Compiles the renderer's shader program on the current WebGL context;
// false when it does not link.
bool startWebRenderer();

}  // namespace zo3
