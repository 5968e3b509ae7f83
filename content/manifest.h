// The content manifest, content/content.toml: what the content build makes
// the show from. Settings are data here, not C++.
#pragma once

#include <string>
#include <string_view>

namespace zo3 {

constexpr const char* kManifestFileName = "content.toml";

// The show's music: the score generated in content/music/score.cpp, or a
// module saved by a tracker.
struct MusicSource {
    bool generated = true;
    std::string module;  // relative to the content folder, when not generated
};

struct ContentManifest {
    MusicSource music;
};

// Reads the manifest at `path`. Throws DataError naming the file, and the
// line and key of anything it refuses: a syntax error, an unknown table or
// key, a value of the wrong kind.
ContentManifest readContentManifest(const std::string& path);

// The same for manifest text; `path` names it in messages.
ContentManifest parseContentManifest(std::string_view text, const std::string& path);

}  // namespace zo3
