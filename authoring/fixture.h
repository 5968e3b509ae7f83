// The fixture content set: a small but complete show made entirely by the
// authoring writers ("zo3.dat" with the seven pictures and the five scene
// sets, "zo3.plg" with the five programs, "zo3.it" with the music). It is the
// test content, and the content the build puts beside the show.
#pragma once

#include "authoring/archive_writer.h"

#include <functional>
#include <string>
#include <vector>

namespace zo3 {

// Reports one step of the work ("mriz: 1234 records").
using FixtureProgress = std::function<void(const std::string& step)>;

// Writes the three files into `directory` (which must exist). Throws
// DataError when a file cannot be written.
void writeFixtureContent(const std::string& directory, const FixtureProgress& progress = {});

// The entries of the fixture's "zo3.dat": the seven pictures, then the four
// entries of each of the five scene sets.
std::vector<ArchiveBlob> fixtureArchiveBlobs(const FixtureProgress& progress = {});

// The picture-language source of the five programs, as written to "zo3.plg".
const char* fixtureScriptSource();

struct SceneSetSource;

// The five scene sets as the fixture writes them, before their light.
std::vector<SceneSetSource> fixtureSceneSets();

}  // namespace zo3
