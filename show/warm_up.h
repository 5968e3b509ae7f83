// Drawing everything once before the music starts: the GL driver compiles
// its code for a combination of state the first time it meets it, which
// inside the show would stall a frame.
#pragma once

namespace zo3 {

// Draws, into the current back buffer, every loaded scene set (which also
// builds the light table and the scene's buffer objects), the overlays'
// state with each primitive they use, and every picture blended and not,
// after a scene and after an overlay; then clears the buffers. Touches no
// script program and no timeline value. Call after the content is loaded.
void warmUpDrawing();

}  // namespace zo3
