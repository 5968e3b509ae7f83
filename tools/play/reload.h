// Loading the show's content again while it plays.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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

// What the content files hold, piece by piece, each with a digest of its
// bytes: the entries of zo3.dat and the program sections of zo3.plg.
struct ContentPieces {
    std::map<std::string, std::uint64_t> entries;
    std::map<std::string, std::uint64_t> sections;
};

// The pieces in `directory` now; a file or piece that cannot be read is
// left out, as if it were not there.
ContentPieces readContentPieces(const std::string& directory);

// What the content build recorded beside the content (kContentSourcesFile):
// each built file or archive entry with the source file it was made from.
// Empty when there is no record, or it cannot be read.
using ContentSources = std::map<std::string, std::string>;
ContentSources readContentSources(const std::string& directory);

// The line that reports a good load of zo3.dat and zo3.plg, naming what
// changed from `before` to `after`: "DIR/zo3.dat loaded again: jeskyne.3dz,
// jeskyne.mez changed", "DIR/zo3.plg loaded again: section qz4 changed",
// both files with "; " between, or "... loaded again: nothing changed".
// With the build's record of its sources the script is named by its source
// ("content/zo3.plg loaded again: ..."), and the entries that changed are
// followed by the sources they came from ("... changed (from
// content/scenes/jeskyne.gltf)").
std::string describeReload(const std::string& directory, const ContentPieces& before,
                           const ContentPieces& after, const ContentSources& sources = {});

// Loads the content again and says what changed since the load before; the
// content as it is when made counts as loaded.
class ContentReloader {
public:
    ContentReloader(std::string directory, float meshThreshold);
    // The line to show: the fault, naming the file (the run keeps the
    // content it had), or the files loaded again and what changed in them.
    std::string reload();

private:
    std::string directory_;
    float meshThreshold_;
    ContentPieces loaded_;
};

// One frame of the show. A program that fails while it runs (a run-time
// error, or more steps than the step limit allows) is reported through
// `report`, after the script file `scriptFile` it came from, and left out of
// the frames until the content is loaded again, so the show plays on.
int playFrame(FrameClock& clock, const std::string& scriptFile,
              const std::function<void(const std::string&)>& report);

}  // namespace zo3::play
