#include "content/manifest.h"

#include "resources/data_error.h"
#include "resources/file_bytes.h"

#include <toml++/toml.h>

#include <vector>

namespace zo3 {
namespace {

std::string where(const std::string& path, const toml::source_region& source) {
    return path + ":" + std::to_string(source.begin.line) + ": ";
}

// A relative path that stays inside the content folder.
bool insideContent(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return true;
}

MusicSource readMusic(const toml::table& music, const toml::source_region& tableSource,
                      const std::string& path) {
    MusicSource source;
    const toml::node* sourceNode = nullptr;
    const toml::node* scoreNode = nullptr;
    for (auto&& [key, value] : music) {
        if (key.str() == "source") {
            sourceNode = &value;
        } else if (key.str() == "score") {
            scoreNode = &value;
        } else {
            throw DataError(where(path, key.source()) + "[music]: unknown key '" +
                            std::string(key.str()) + "' (the keys are source and score)");
        }
    }
    if (sourceNode != nullptr && scoreNode != nullptr) {
        throw DataError(where(path, scoreNode->source()) +
                        "[music]: give source or score, not both");
    }
    if (scoreNode != nullptr) {
        const std::optional<std::string> score = scoreNode->value<std::string>();
        if (!score || *score != "generated") {
            throw DataError(where(path, scoreNode->source()) +
                            "[music]: score must be \"generated\" (the score of "
                            "content/music/score.cpp)");
        }
        return source;
    }
    if (sourceNode != nullptr) {
        const std::optional<std::string> module = sourceNode->value<std::string>();
        if (!module || !insideContent(*module)) {
            throw DataError(where(path, sourceNode->source()) +
                            "[music]: source must be a module's path inside the content folder, "
                            "such as \"music/NAME.it\"");
        }
        source.generated = false;
        source.module = *module;
        return source;
    }
    throw DataError(where(path, tableSource) +
                    "[music]: give source = \"music/NAME.it\" or score = \"generated\"");
}

}  // namespace

ContentManifest parseContentManifest(std::string_view text, const std::string& path) {
    toml::table document;
    try {
        document = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        throw DataError(path + ":" + std::to_string(e.source().begin.line) + ":" +
                        std::to_string(e.source().begin.column) + ": " +
                        std::string(e.description()));
    }
    ContentManifest manifest;
    bool haveMusic = false;
    for (auto&& [key, value] : document) {
        if (key.str() != "music") {
            throw DataError(where(path, key.source()) + "unknown table or key '" +
                            std::string(key.str()) + "' (the manifest has [music])");
        }
        const toml::table* music = value.as_table();
        if (music == nullptr) {
            throw DataError(where(path, key.source()) + "music must be a table, [music]");
        }
        manifest.music = readMusic(*music, key.source(), path);
        haveMusic = true;
    }
    if (!haveMusic) {
        throw DataError(path + ": no [music] table: give source = \"music/NAME.it\" or "
                               "score = \"generated\"");
    }
    return manifest;
}

ContentManifest readContentManifest(const std::string& path) {
    const std::vector<unsigned char> bytes = readFileBytes(path);
    return parseContentManifest(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

}  // namespace zo3
