// The show's own content, made from the sources in content/: the music
// "zo3.it" from its score and the instruments of a SoundFont, the picture
// programs "zo3.plg", and the archive "zo3.dat" with the logo, the cave's
// map, the photographs traced from the scenes and the five baked scene sets
// (content/baked_content.h).
#pragma once

#include "content/music/loudness.h"
#include "content/baked_content.h"
#include "content/manifest.h"
#include "content/pictures/map.h"

#include <functional>
#include <string>
#include <vector>

namespace zo3 {

class SoundFont;

// The loudness the music is levelled to, and the highest true peak it may reach.
constexpr double kMusicLoudnessLufs = -16.0;
constexpr double kMusicPeakLimitDbtp = -1.0;

struct ShowContentInputs {
    std::string sources;    // the content/ folder
    std::string soundFont;  // a General MIDI SoundFont
    std::string titleFont;  // the logo's font
    std::string labelFont;  // the map's lettering
};

ShowContentInputs defaultShowContentInputs(const std::string& sources);

// How the map is drawn from the manifest's [map]: its objects, and the walk
// through the scene's state at the scene's camera rate, while `music` plays
// the state's orders. Throws DataError when it never plays them.
MapPlan mapPlan(const ContentManifest& manifest, const MusicMoments& music);

// The global volume (1..128) that brings a module measured at full volume to
// the target loudness, or to the peak limit if that comes first. Throws
// DataError when no volume in that range does.
int levelledGlobalVolume(const LoudnessFigures& atFullVolume);

// The module's bytes, its global volume set so that it plays at the target
// loudness without passing the peak limit; `figures` receives its
// measurement as the music library plays it.
std::vector<unsigned char> showModule(SoundFont& font, LoudnessFigures* figures);

// A module saved by a tracker (Impulse Tracker), its global volume set as
// showModule sets the score's, its mix volume raised first when it is mixed
// too quietly for the global volume alone; `label` names it in messages. Throws
// DataError when it is not such a module or no global volume levels it.
std::vector<unsigned char> levelledModule(std::vector<unsigned char> module,
                                          const std::string& label, LoudnessFigures* figures);

// Writes "zo3.it", "zo3.plg" and "zo3.dat" into `directory`, the music from
// the source the manifest "content.toml" names, with how it fits the show. Throws DataError
// naming the source or file that is missing or refused, before any of the
// three is written. The baked items come from `cache` (its `sources` is
// taken from `inputs`). Beside them goes kContentSourcesFile, the record of
// the sources each piece came from. The files replace the old ones all
// together or, on a failure or a signal, none of them. The folder's lock
// (that of its zo3.dat, see ArchiveLock) is held throughout: a second build
// into it waits, saying so on standard error, and builds on the first's.
void writeShowContent(const ShowContentInputs& inputs, const std::string& directory,
                      const std::function<void(const std::string&)>& progress = {},
                      const BakeCache& cache = {});

}  // namespace zo3
