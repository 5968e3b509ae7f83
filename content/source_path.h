// The path of a file of the content folder, as the content build reads it.
// The build takes only what its folder holds, as the manifest's paths say:
// a file reached through a symbolic link that leads out of the folder
// (a link to the file itself, or to a folder on its way) is refused, so that
// a folder's sources, cache keys and recorded origins cover all it is made of.
#pragma once

#include <string>

namespace zo3 {

// `sources` + "/" + `relative`; throws DataError naming the path and where it
// leads when it leads outside `sources`. A file that does not exist is
// passed on as it is, for its reader to say so.
std::string contentSourcePath(const std::string& sources, const std::string& relative);

// Throws the same DataError when `path` (any file the build reads for the
// sources, such as the buffers a glTF names) leads outside `sources`.
void refuseLinkOutOfSources(const std::string& sources, const std::string& path);

}  // namespace zo3
