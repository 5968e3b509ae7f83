/*
 * Turns the manifest's TOML text into a ContentManifest and throws a DataError, naming the file
 * and where possible the line, at the first thing it cannot accept. parseContentManifest hands
 * each top-level table to a reader of its own. The scene, photo and map readers declare their keys
 * on a TableReader and then run it, and only that run fills the result; the music table is walked
 * by hand. Scenes and photos are gathered in slots by index and copied out in the order of
 * kSceneSets and kPhotoNames, so that a scene index stored in a photo or the map is also a place
 * in manifest.scenes, however the file is arranged.
 */
#include "content/manifest.h"

#include "bake/bake_limits.h"
#include "content/source_path.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "timeline/content_names.h"

#include <toml++/toml.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace zo3 {
namespace {

std::string where(const std::string& path, const toml::source_region& source) {
    // The line is the one where the given key or value begins, so a message opens like
    // "content.toml:12: ".
    return path + ":" + std::to_string(source.begin.line) + ": ";
}

// A relative path that stays inside the content folder.
bool insideContent(const std::string& path) {
    // The test is on the text alone and needs no file. Absolute paths and backslashes go first, so
    // that '/' is the only separator the loop has to know.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    // The end itself still counts as a start, so that a closing slash is caught: in "scenes/" the
    // second round begins at 7, the size, finds an empty part and refuses the path. "a/b" leaves
    // the loop with start at 4, past its size of 3.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return true;
}

bool endsWith(const std::string& text, const std::string& end) {
    // Strictly longer, so a bare ".gltf" with no name before it does not pass. The comparison
    // minds upper and lower case.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isFile(const std::string& path) {
    struct stat info;
    // stat follows links, so a link to a regular file counts as a file here; a path that cannot be
    // examined counts as none.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int sceneIndex(std::string_view name) {
    // The result is the scene's place in kSceneSets, which photos and the map store as their
    // scene; -1 means the show has no such scene, and callers must rule it out before indexing.
    for (int i = 0; i < kSceneSetCount; ++i) {
        if (name == kSceneSets[i].name) return i;
    }
    return -1;
}

std::string sceneNames() {
    std::string names;
    for (const StatePlan& set : kSceneSets) names += std::string(names.empty() ? "" : ", ") + set.name;
    return names;
}

// The keys of one table, each read by its own rule; a key the table does not
// know, or one it needs that is missing, is refused with the table's name.
class TableReader {
public:
    // The table is held by reference and must outlive the reader; the path, the name and the
    // header's place are kept as copies.
    TableReader(const toml::table& table, const toml::source_region& header, std::string path,
                std::string name)
        : table_(table), header_(header), path_(std::move(path)), name_(std::move(name)) {}

    // "FILE:LINE: [TABLE] KEY: " for the key's value.
    std::string at(const toml::node& value, const std::string& key) const {
        // The ending ": " is part of the contract: readMap cuts exactly two characters off this
        // text to keep a key's place without it.
        return where(path_, value.source()) + name_ + " " + key + ": ";
    }

    // Only notes the rule; nothing is read until read(). The callbacks capture the calling
    // function's variables by reference, so read() has to run while those are still alive. The
    // text in `what` completes the message for a missing key.
    void key(const std::string& key, const std::string& what, bool required,
             const std::function<void(const toml::node&)>& read) {
        keys_.push_back({key, what, required, read});
    }

    // Callbacks run in the order in which the table yields its keys, not that of the key() calls,
    // so none may count on what another has stored. A check that needs two keys belongs after
    // read(), as the light image's width does in readScene.
    void read() const {
        std::set<std::string> seen;
        for (auto&& [key, value] : table_) {
            const std::string name(key.str());
            const Key* known = nullptr;
            // The search does not stop at a match, so if two rules had one name the later would be
            // used.
            for (const Key& k : keys_) known = k.name == name ? &k : known;
            if (known == nullptr) {
                std::string list;
                for (const Key& k : keys_) list += (list.empty() ? "" : ", ") + k.name;
                throw DataError(where(path_, key.source()) + name_ + ": unknown key '" + name +
                                "' (the keys are " + list + ")");
            }
            known->read(value);
            seen.insert(name);
        }
        // Looked for only once every key present has been read, so an unknown key or a bad value
        // is reported before a missing one. A missing key has no line of its own; the message
        // gives the table's.
        for (const Key& k : keys_) {
            if (k.required && seen.count(k.name) == 0) {
                throw DataError(where(path_, header_) + name_ + ": no " + k.name + " (" + k.what + ")");
            }
        }
    }

    // Readers of the usual kinds of value.
    int wholeNumber(const toml::node& value, const std::string& key, std::int64_t low,
                    std::int64_t high, const std::string& range) const {
        // The type is tested first because value<std::int64_t>() also converts other kinds when
        // nothing is lost: without the test 4.0 would pass as 4.
        const std::optional<std::int64_t> number = value.is_integer() ? value.value<std::int64_t>() : std::nullopt;
        if (!number || *number < low || *number > high) {
            throw DataError(at(value, key) + "must be a whole number " + range);
        }
        // The range was checked in 64 bits, so with bounds that fit an int the cast cuts nothing
        // off.
        return static_cast<int>(*number);
    }

    double positive(const toml::node& value, const std::string& key, const std::string& unit) const {
        // Integers and floats are both taken, so 20 and 20.0 mean the same.
        const std::optional<double> number =
            value.is_number() ? value.value<double>() : std::nullopt;
        // TOML can write inf and nan as numbers. The comparison alone would let nan through, since
        // nan <= 0 is false, so isfinite is needed as well.
        if (!number || !std::isfinite(*number) || *number <= 0) {
            throw DataError(at(value, key) + "must be a number above 0" + unit);
        }
        return *number;
    }

    std::string sceneName(const toml::node& value, const std::string& key) const {
        // A value that is not a string gives an empty optional and ends in the same message as an
        // unknown name. A name returned from here has an index, so callers can pass it to
        // sceneIndex without meeting -1.
        const std::optional<std::string> name = value.value<std::string>();
        if (!name || sceneIndex(*name) < 0) {
            throw DataError(at(value, key) + "must be one of the show's scenes: " + sceneNames());
        }
        return *name;
    }

private:
    struct Key {
        std::string name;
        std::string what;
        bool required;
        std::function<void(const toml::node&)> read;
    };
    // A reference into the parsed document, which parseContentManifest keeps until every table is
    // read.
    const toml::table& table_;
    toml::source_region header_;
    std::string path_;
    std::string name_;
    std::vector<Key> keys_;
};

const toml::table& tableOf(const toml::node& value, const toml::key& key, const std::string& path,
                           const std::string& name) {
    // Returns the node itself, not a copy, so the reference holds only as long as the document
    // does. A value such as music = 3 is refused here, at its key's line.
    const toml::table* table = value.as_table();
    if (table == nullptr) throw DataError(where(path, key.source()) + name + " must be a table, [" + name + "]");
    return *table;
}

MusicSource readMusic(const toml::table& music, const toml::source_region& tableSource,
                      const std::string& path) {
    MusicSource source;
    // Both nodes are found before either is judged, so the outcome does not depend on which key
    // comes first in the table.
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
        // Nothing is set on this way out: it relies on a default MusicSource standing for the
        // generated score, which the branch for a module has to switch off.
        return source;
    }
    if (sourceNode != nullptr) {
        const std::optional<std::string> module = sourceNode->value<std::string>();
        // Only the path's form is checked at this point; the module is not looked for on disk.
        if (!module || !insideContent(*module)) {
            throw DataError(where(path, sourceNode->source()) +
                            "[music]: source must be a module's path inside the content folder, "
                            "such as \"music/NAME.it\"");
        }
        source.generated = false;
        source.module = *module;
        return source;
    }
    // Reached only when the table is empty: an unknown key, both keys together and either key
    // alone have all been dealt with above.
    throw DataError(where(path, tableSource) +
                    "[music]: give source = \"music/NAME.it\" or score = \"generated\"");
}

SceneSource readScene(const toml::table& table, const toml::source_region& header,
                      const std::string& name, const std::string& path, const std::string& folder) {
    // The callbacks below fill this object by reference during r.read(); until then it holds only
    // its name. The name must be one of kSceneSets, as the caller has checked, because it is used
    // further down to index that table.
    SceneSource scene;
    scene.name = name;
    TableReader r(table, header, path, "[scenes." + name + "]");
    r.key("source", "the scene's .gltf or .glb, relative to the content folder", true,
          [&](const toml::node& v) {
              const std::optional<std::string> source = v.value<std::string>();
              if (!source || !insideContent(*source) ||
                  !(endsWith(*source, ".gltf") || endsWith(*source, ".glb"))) {
                  throw DataError(r.at(v, "source") +
                                  "must be a .gltf or .glb file's path inside the content folder, "
                                  "such as \"scenes/" + name + ".gltf\"");
              }
              // An empty folder skips both checks on disk, so a manifest's text can be parsed
              // without its scenes at hand.
              if (!folder.empty() && !isFile(folder + "/" + *source)) {
                  throw DataError(r.at(v, "source") + *source + " is not there (in " + folder + ")");
              }
              if (!folder.empty()) {
                  // insideContent sees only the text of the path, so a link on the way is looked
                  // at separately. The error is thrown again to put the manifest's line and key
                  // before it.
                  try {
                      refuseLinkOutOfSources(folder, folder + "/" + *source);
                  } catch (const DataError& e) {
                      throw DataError(r.at(v, "source") + e.what());
                  }
              }
              scene.source = *source;
          });
    r.key("generated", "true when content/scenes/make_scenes.py writes the source, else false", true,
          [&](const toml::node& v) {
              if (!v.is_boolean()) throw DataError(r.at(v, "generated") + "must be true or false");
              scene.generated = *v.value<bool>();
          });
    // The show fades a fixed number of lights in each scene: a bake with
    // another count plays the wrong light frames or does not load.
    const int needed = kSceneSets[sceneIndex(name)].lightCount;
    // One wording serves the missing key and the wrong count alike; it reads "1 light" but "2
    // lights".
    const std::string fades = "the show fades " + std::to_string(needed) +
                              (needed == 1 ? " light" : " lights") + " in " + name;
    r.key("lights", "how many lights the bake keeps: " + fades, true, [&](const toml::node& v) {
        const std::optional<std::int64_t> count = v.is_integer() ? v.value<std::int64_t>() : std::nullopt;
        if (!count) throw DataError(r.at(v, "lights") + "must be a whole number: " + fades);
        if (*count != needed) throw DataError(r.at(v, "lights") + fades + ", not " + std::to_string(*count));
        scene.lights = needed;
    });
    r.key("camera-rate", "camera track units a show second", true,
          [&](const toml::node& v) { scene.cameraRate = r.positive(v, "camera-rate", ""); });
    // Kept for the check after r.read(), which needs lights and frames together. The key is
    // required, so the place is set whenever that check is reached.
    std::optional<toml::source_region> framesAt;
    r.key("frames", "light frames through the camera's cycle, 1 or more", true, [&](const toml::node& v) {
        scene.frames = r.wholeNumber(v, "frames", 1, kMaxLightImageSide, "from 1 to " + std::to_string(kMaxLightImageSide));
        framesAt = v.source();
    });
    r.key("samples", "the first round of light samples a vertex takes, 1 to 65536", false,
          [&](const toml::node& v) {
        // When the key is left out the field stays empty, and showBakes puts BakeOptions' own
        // number of samples in its place.
        scene.samples = r.wholeNumber(v, "samples", 1, kMostSamples, "from 1 to " + std::to_string(kMostSamples));
    });
    r.key("bounces", "bounces of the light, 0 to 100", true,
          [&](const toml::node& v) { scene.bounces = r.wholeNumber(v, "bounces", 0, kMostBounces, "from 0 to " + std::to_string(kMostBounces)); });
    r.key("tolerance", "byte steps of light error before an edge is split", true, [&](const toml::node& v) {
        scene.tolerance = static_cast<float>(r.positive(v, "tolerance", " (byte steps)"));
    });
    r.key("min-edge", "millimetres: the shortest edge the bake splits", true, [&](const toml::node& v) {
        scene.minEdge = static_cast<float>(r.positive(v, "min-edge", " (millimetres)"));
    });
    r.key("exposure", "a number, or \"auto\" for the baker's choice", true, [&](const toml::node& v) {
        // "auto" is kept as 0, which bakeScene treats as no exposure given: it passes on only a
        // value above 0 and otherwise leaves the baker's option alone.
        if (v.value<std::string>() == std::optional<std::string>("auto")) {
            scene.exposure = 0;
            return;
        }
        // The type test has to come first: for another string the optional would be empty, and
        // reading it is undefined.
        if (!v.is_number() || !exposureInRange(*v.value<double>())) {
            throw DataError(r.at(v, "exposure") + "must be a number " + kExposureRange +
                            " or \"auto\"");
        }
        scene.exposure = static_cast<float>(*v.value<double>());
    });
    r.key("camera", "the camera the show draws from, by name (default: the file's first)", false,
          [&](const toml::node& v) {
              const std::optional<std::string> camera = v.value<std::string>();
              // An empty name is refused because an empty string later on means the file's first
              // camera; leaving the key out is the way to ask for that.
              if (!camera || camera->empty()) {
                  throw DataError(r.at(v, "camera") + "must be a camera's name, such as \"Camera\"");
              }
              scene.camera = *camera;
          });
    r.read();
    // The light image holds every light's frames side by side.
    if (static_cast<long long>(scene.frames) * scene.lights > kMaxLightImageSide) {
        // Three lights of 400 frames need 1200 columns. The frames alone have already passed the
        // same limit, so only a scene with more than one light can fail here. The product is taken
        // in long long so that it cannot overflow an int.
        throw DataError(where(path, *framesAt) + "[scenes." + name + "] frames: " +
                        std::to_string(scene.lights) + " lights x " + std::to_string(scene.frames) +
                        " frames is more than the light image's " + std::to_string(kMaxLightImageSide) +
                        " columns");
    }
    return scene;
}

// The photographs and the logo's backdrop, by their names in the manifest.
struct PhotoName {
    const char* name;
    int picture;
};
// The place in this table is the picture's slot in parseContentManifest and so its place in
// manifest.photos; changing the order here changes the order in which bakedContent provides the
// photos.
constexpr PhotoName kPhotoNames[] = {{"foto1", kPhoto1}, {"foto2", kPhoto2}, {"foto3", kPhoto3},
                                     {"foto4", kPhoto4}, {"foto5", kPhoto5}, {"logo", kLogo}};

PhotoSource readPhoto(const toml::table& table, const toml::source_region& header, const PhotoName& name,
                      const std::string& path) {
    PhotoSource photo;
    photo.picture = name.picture;
    TableReader r(table, header, path, std::string("[photos.") + name.name + "]");
    // The index is stored rather than the name; showBakes uses it to find the scene's camera rate
    // in manifest.scenes.
    r.key("scene", "the scene it shows", true,
          [&](const toml::node& v) { photo.scene = sceneIndex(r.sceneName(v, "scene")); });
    r.key("order", "the music order the camera stands at, 0 to " + std::to_string(kEndOrder - 1), true,
          [&](const toml::node& v) {
              photo.order = r.wholeNumber(v, "order", 0, kEndOrder - 1,
                                          "from 0 to " + std::to_string(kEndOrder - 1));
          });
    // Any row a pattern can have: the content build refuses one the music's
    // pattern at that order does not play.
    r.key("row", "the row of that order's pattern, 0 to 255", true,
          [&](const toml::node& v) { photo.row = r.wholeNumber(v, "row", 0, 255, "from 0 to 255"); });
    // Required here, unlike a scene's samples, so a photograph has no default to fall back on.
    r.key("samples", "samples a pixel, 1 to 65536", true, [&](const toml::node& v) {
        photo.samples = r.wholeNumber(v, "samples", 1, kMostSamples, "from 1 to " + std::to_string(kMostSamples));
    });
    r.key("bounces", "bounces of the light, 0 to 100", true,
          [&](const toml::node& v) { photo.bounces = r.wholeNumber(v, "bounces", 0, kMostBounces, "from 0 to " + std::to_string(kMostBounces)); });
    r.read();
    return photo;
}

std::vector<std::string> nodeNames(const TableReader& r, const toml::node& v, const std::string& key,
                                   bool allowAll, bool* all) {
    // `all` is only ever set to true, so the caller must hand it over as false. Without allowAll
    // the word "all" is no list and is refused below.
    if (allowAll && v.value<std::string>() == std::optional<std::string>("all")) {
        *all = true;
        return {};
    }
    const toml::array* list = v.as_array();
    const std::string want = allowAll ? "must be \"all\" or a list of object names, such as [\"cave\"]"
                                      : "must be a list of object names, such as [\"stalactites\"]";
    // An empty list is an error where "all" is possible, but is accepted for the edges, where it
    // means the same as naming none.
    if (list == nullptr || (allowAll && list->empty())) throw DataError(r.at(v, key) + want);
    std::vector<std::string> names;
    for (const toml::node& item : *list) {
        const std::optional<std::string> name = item.value<std::string>();
        // The error takes the item's own place, so in a list spread over several lines it points
        // at the bad entry.
        if (!name || name->empty()) throw DataError(r.at(item, key) + want);
        names.push_back(*name);
    }
    return names;
}

MapSource readMap(const toml::table& table, const toml::source_region& header, const std::string& path) {
    MapSource map;
    TableReader r(table, header, path, "[map]");
    r.key("scene", "the scene the map is drawn from", true,
          [&](const toml::node& v) { map.scene = sceneIndex(r.sceneName(v, "scene")); });
    r.key("nodes", "\"all\" or the objects drawn as the plan, such as [\"cave\"]", true,
          [&](const toml::node& v) {
              map.nodes = nodeNames(r, v, "nodes", true, &map.allNodes);
              // Keeps the key's place as text with the closing ": " cut off: "content.toml:40:
              // [map] nodes: " becomes "content.toml:40: [map] nodes". The edges below are treated
              // alike.
              map.nodesKey = r.at(v, "nodes");
              map.nodesKey.resize(map.nodesKey.size() - 2);
          });
    r.key("edges", "the objects drawn by their edges", false, [&](const toml::node& v) {
        // Needed only to satisfy the call; with allowAll false it stays false.
        bool all = false;
        map.edges = nodeNames(r, v, "edges", false, &all);
        map.edgesKey = r.at(v, "edges");
        map.edgesKey.resize(map.edgesKey.size() - 2);
    });
    // This key and the next may be missing, in which case the field keeps MapSource's default.
    r.key("contour-step", "metres between contour lines", false,
          [&](const toml::node& v) { map.contourStep = r.positive(v, "contour-step", " (metres)"); });
    r.key("outline-height", "metres: the height drawn as the outline", false,
          [&](const toml::node& v) { map.outlineHeight = r.positive(v, "outline-height", " (metres)"); });
    r.read();
    return map;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "content/content.toml" gives "content", "content.toml" gives "." and "/content.toml" gives
    // "/". The result is never empty, so a manifest read from a file always has its scenes'
    // sources checked on disk.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ContentManifest parseContentManifest(std::string_view text, const std::string& path,
                                     const std::string& folder) {
    toml::table document;
    try {
        // Syntax errors, among them a table defined twice, stop here and are turned into a
        // DataError, so callers have one type to catch. The message carries the column as well as
        // the line.
        document = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        throw DataError(path + ":" + std::to_string(e.source().begin.line) + ":" +
                        std::to_string(e.source().begin.column) + ": " +
                        std::string(e.description()));
    }
    ContentManifest manifest;
    bool haveMusic = false, haveMap = false;
    // One slot for each scene and picture the show needs; a slot still empty after the loop is a
    // missing table.
    std::vector<std::optional<SceneSource>> scenes(kSceneSetCount);
    std::vector<std::optional<PhotoSource>> photos(std::size(kPhotoNames));
    std::optional<toml::source_region> scenesAt, photosAt;
    for (auto&& [key, value] : document) {
        const std::string name(key.str());
        if (name == "music") {
            manifest.music = readMusic(tableOf(value, key, path, "music"), key.source(), path);
            haveMusic = true;
        } else if (name == "map") {
            manifest.map = readMap(tableOf(value, key, path, "map"), value.source(), path);
            haveMap = true;
        } else if (name == "scenes") {
            scenesAt = value.source();
            for (auto&& [sceneKey, sceneValue] : tableOf(value, key, path, "scenes")) {
                const std::string scene(sceneKey.str());
                const int index = sceneIndex(scene);
                if (index < 0) {
                    throw DataError(where(path, sceneKey.source()) + "[scenes." + scene +
                                    "]: the show has no scene called '" + scene +
                                    "' (its scenes are " + sceneNames() + ")");
                }
                // TOML allows a name only once in a table, so no slot is filled twice.
                scenes[static_cast<std::size_t>(index)] =
                    readScene(tableOf(sceneValue, sceneKey, path, "scenes." + scene),
                              sceneValue.source(), scene, path, folder);
            }
        } else if (name == "photos") {
            photosAt = value.source();
            for (auto&& [photoKey, photoValue] : tableOf(value, key, path, "photos")) {
                const std::string photo(photoKey.str());
                std::size_t index = 0;
                while (index < std::size(kPhotoNames) && photo != kPhotoNames[index].name) ++index;
                // An index equal to the table's size means that no name matched; it must not reach
                // the slots below.
                if (index == std::size(kPhotoNames)) {
                    throw DataError(where(path, photoKey.source()) + "[photos." + photo +
                                    "]: the show has no picture called '" + photo +
                                    "' (the traced ones are foto1 ... foto5 and logo)");
                }
                photos[index] = readPhoto(tableOf(photoValue, photoKey, path, "photos." + photo),
                                          photoValue.source(), kPhotoNames[index], path);
            }
        } else {
            throw DataError(where(path, key.source()) + "unknown table or key '" + name +
                            "' (the manifest has [music], [scenes.NAME], [photos.NAME] and [map])");
        }
    }
    if (!haveMusic) {
        throw DataError(path + ": no [music] table: give source = \"music/NAME.it\" or "
                               "score = \"generated\"");
    }
    // Each round either adds a scene or throws, so manifest.scenes[i] belongs to kSceneSets[i]. A
    // manifest that lists its scenes backwards gives the same result.
    for (int i = 0; i < kSceneSetCount; ++i) {
        if (scenes[static_cast<std::size_t>(i)]) {
            manifest.scenes.push_back(*scenes[static_cast<std::size_t>(i)]);
            continue;
        }
        // With no [scenes] table at all there is no line to give, and the message opens with the
        // path alone. The photos' message does the same.
        const std::string at = scenesAt ? where(path, *scenesAt) : path + ": ";
        throw DataError(at + "no [scenes." + kSceneSets[i].name + "] table: the show plays " +
                        sceneNames() + ", each needs one");
    }
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (photos[i]) {
            manifest.photos.push_back(*photos[i]);
            continue;
        }
        const std::string at = photosAt ? where(path, *photosAt) : path + ": ";
        // Reached for the first empty slot in the table's order: with foto2 and logo both missing,
        // the message names foto2.
        throw DataError(at + "no [photos." + kPhotoNames[i].name +
                        "] table: the show needs foto1 ... foto5 and logo");
    }
    if (!haveMap) throw DataError(path + ": no [map] table: give the scene and nodes the map is drawn from");
    return manifest;
}

ContentManifest readContentManifest(const std::string& path) {
    // The view passed on points into these bytes, so they have to stay alive until the parser
    // returns.
    const std::vector<unsigned char> bytes = readFileBytes(path);
    return parseContentManifest(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path,
        directoryOf(path));
}

}  // namespace zo3
