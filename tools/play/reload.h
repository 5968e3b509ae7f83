// Loading the show's content again while it plays.
#pragma once

#include <string>

namespace zo3::play {

// Loads zo3.dat and zo3.plg from `directory` again into the run on the current
// GL context, all or nothing: the archive, the five programs, the seven
// pictures and the five scene sets. Returns "" when the new content is in
// place (the old pictures' textures and scene sets freed), else one line
// naming the file and the fault, and the run keeps the content it had.
std::string reloadShowContent(const std::string& directory, float meshThreshold);

}  // namespace zo3::play
