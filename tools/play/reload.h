// Loading the show's content again while it plays.
#pragma once

#include <functional>
#include <string>

namespace zo3 {
class FrameClock;
}

namespace zo3::play {

// Loads zo3.dat and zo3.plg from `directory` again into the run on the current
// GL context, all or nothing: the archive, the five programs, the seven
// pictures and the five scene sets. Returns "" when the new content is in
// place (the old pictures' textures and scene sets freed), else one line
// naming the file and the fault, and the run keeps the content it had.
std::string reloadShowContent(const std::string& directory, float meshThreshold);

// One frame of the show. A program that fails while it runs (a run-time
// error, or more steps than the step limit allows) is reported through
// `report`, after the script file `scriptFile` it came from, and left out of
// the frames until the content is loaded again, so the show plays on.
int playFrame(FrameClock& clock, const std::string& scriptFile,
              const std::function<void(const std::string&)>& report);

}  // namespace zo3::play
