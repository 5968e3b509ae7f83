#include "content/baked_content.h"

#include "bake/baker.h"
#include "bake/bake_input.h"
#include "bake/photo_tracer.h"
#include "content/pictures/photo_print.h"
#include "content/pictures/picture_settings.h"
#include "content/source_path.h"
#include "formats/file_writer.h"
#include "formats/png_writer.h"
#include "gltf/gltf_import.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "timeline/content_names.h"

#include <nettle/sha2.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cstdint>
#include <optional>

namespace zo3 {

// The settings are the manifest's (content.toml says why each value was
// chosen); the prints' sizes are the pictures' table's, the logo's backdrop
// is traced at its own size; a photograph takes its scene's camera rate.
namespace {
constexpr PhotoPrintSettings kPrint = kPictureSettings.photo;
constexpr LogoSettings kLogoLook = kPictureSettings.logo;
}  // namespace

ContentBakes showBakes(const ContentManifest& manifest, const MusicMoments& music) {
    ContentBakes bakes;
    for (const SceneSource& s : manifest.scenes) {
        bakes.scenes.push_back({s.name, s.lights, s.cameraRate, s.frames,
                                s.samples.value_or(BakeOptions{}.samples), s.bounces,
                                s.tolerance, s.minEdge, s.exposure, s.source, s.camera});
    }
    for (const PhotoSource& p : manifest.photos) {
        const auto rate = static_cast<float>(manifest.scenes.at(static_cast<std::size_t>(p.scene)).cameraRate);
        const double seconds =
            music.at(p.order, p.row, std::string("[photos.") + kPictureShortNames[p.picture] + "]").seconds;
        if (p.picture == kLogo) {
            bakes.photos.push_back({kLogo, p.scene, p.order, p.row, rate,
                                    static_cast<int>(std::lround(1024 * kLogoLook.backdropScale)),
                                    static_cast<int>(std::lround(768 * kLogoLook.backdropScale)),
                                    p.samples, p.bounces, seconds});
        } else {
            bakes.photos.push_back({p.picture, p.scene, p.order, p.row, rate, kPrint.width, kPrint.height,
                                    p.samples, p.bounces, seconds});
        }
    }
    return bakes;
}

std::vector<std::string> showBakeItems() {
    std::vector<std::string> items;
    for (const StatePlan& set : kSceneSets) items.push_back(set.name);
    for (const int picture : {kPhoto1, kPhoto2, kPhoto3, kPhoto4, kPhoto5, kLogo}) {
        PhotoShot shot{};
        shot.picture = picture;
        items.push_back(photoItem(shot));
    }
    return items;
}

std::string photoEntry(const PhotoShot& shot) {
    return shot.picture == kLogo ? kLogoBackdropEntry : kPictureEntryNames[shot.picture];
}

std::string photoItem(const PhotoShot& shot) {
    const std::string name = photoEntry(shot);
    return name.substr(0, name.find('.'));
}

namespace {

// Bump when the way the content bakes or traces its items changes without
// a change to their settings, kBakerVersion or kImportVersion.
constexpr int kContentBakeVersion = 1;

// A draft's settings: a scene of some 20000 triangles bakes in a couple of
// seconds on two cores, its light in the right places but noisy and without
// the bounced light, its shadows' edges coarse.
constexpr int kDraftSamples = 4;
constexpr float kDraftTolerance = 16.0f;  // byte steps
constexpr float kDraftMinEdge = 250.0f;  // millimetres
constexpr int kDraftPhotoSamples = 8;

class Sha256 {
public:
    Sha256() { sha256_init(&context_); }
    void add(const std::string& text) {
        add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    void add(const std::vector<unsigned char>& bytes) {
        // The length first, so that no two sequences of parts hash alike.
        add(std::to_string(bytes.size()) + ":");
        add(bytes.data(), bytes.size());
    }
    std::string hex() {
        unsigned char digest[SHA256_DIGEST_SIZE];
        sha256_digest(&context_, sizeof digest, digest);
        std::string out;
        char two[3];
        for (unsigned char d : digest) {
            std::snprintf(two, sizeof two, "%02x", d);
            out += two;
        }
        return out;
    }

private:
    void add(const unsigned char* data, std::size_t size) { sha256_update(&context_, size, data); }
    sha256_ctx context_;
};

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The scene's source and the files it names: what its bake depends on.
void addSceneSources(Sha256& hash, const std::string& sources, const SceneBake& scene) {
    // The glTF first, then the files its loader reads, all of them inside
    // the content folder.
    for (const std::string& file : gltfFiles(contentSourcePath(sources, scene.source))) {
        refuseLinkOutOfSources(sources, file);
        hash.add(readFileBytes(file));
    }
}

// The camera a scene is drawn from, when the manifest names one (a scene
// drawn from the file's first camera keeps the key it always had).
std::string cameraText(const SceneBake& b) {
    return b.camera.empty() ? std::string() : " camera \"" + b.camera + "\"";
}

std::string settingsText(const SceneBake& b) {
    return std::string("scene set ") + b.name + " lights " + std::to_string(b.lights) +
           " camera rate " + number(b.cameraTimeScale) + " frames " + std::to_string(b.frames) +
           " samples " + std::to_string(b.samples) + " bounces " + std::to_string(b.bounces) +
           " tolerance " + number(b.tolerance) + " min-edge " + number(b.minEdge) + " exposure " +
           number(b.exposure) + cameraText(b) + " baker " + std::to_string(kBakerVersion) +
           " import " + std::to_string(kImportVersion) + " content " +
           std::to_string(kContentBakeVersion) + "\n";
}

// A photograph's print (not the logo's backdrop, which the logo finishes).
std::string printText(const PhotoShot& s) {
    if (s.picture == kLogo) return "";
    return " contrast " + number(kPrint.contrast) + " vignette " + number(kPrint.vignette) +
           " border " + std::to_string(kPrint.borderPixels) + " grey " + std::to_string(kPrint.borderGrey) +
           " gap " + std::to_string(kPrint.gapPixels);
}

std::string settingsText(const PhotoShot& s, const SceneBake& scene) {
    return std::string("photo ") + photoEntry(s) + " of " + scene.name + " at " +
           std::to_string(s.order) + ":" + std::to_string(s.row) + " (" + number(s.seconds) + " s) camera rate " +
           number(s.cameraRate) + " size " + std::to_string(s.width) + "x" +
           std::to_string(s.height) + " samples " + std::to_string(s.samples) + " bounces " +
           std::to_string(s.bounces) + printText(s) + cameraText(scene) + " tracer " +
           std::to_string(kPhotoTracerVersion) + " import " + std::to_string(kImportVersion) +
           " content " + std::to_string(kContentBakeVersion) + "\n";
}

const char* const kSetExtensions[4] = {".bzp", ".3dz", ".mez", ".orz"};

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        throw DataError(path + ": cannot create the folder (" + std::strerror(errno) + ")");
    }
}

std::string keyIn(const std::string& folder, const std::string& item) {
    const std::string path = folder + "/" + item + ".key";
    if (!fileExists(path)) return "";
    const std::vector<unsigned char> bytes = readFileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The item's files from a cache folder when its key matches (any key when
// `key` is empty) and they are all there; empty otherwise.
std::vector<ArchiveBlob> fromCache(const std::string& folder, const std::string& item,
                                   const std::vector<std::string>& entries, const std::string& key) {
    if (folder.empty() || (!key.empty() && keyIn(folder, item) != key)) return {};
    std::vector<ArchiveBlob> blobs;
    for (const std::string& entry : entries) {
        if (!fileExists(folder + "/" + entry)) return {};
        blobs.push_back({entry, readFileBytes(folder + "/" + entry)});
    }
    return blobs;
}

// The blobs first, the key last: an interrupted store leaves a stale key.
void store(const std::string& folder, const std::string& item, const std::vector<ArchiveBlob>& blobs,
           const std::string& key) {
    makeFolder(folder);
    std::remove((folder + "/" + item + ".key").c_str());
    for (const ArchiveBlob& blob : blobs) writeFileBytes(folder + "/" + blob.name, blob.bytes);
    const std::string line = key + "\n";
    writeFileBytes(folder + "/" + item + ".key", std::vector<unsigned char>(line.begin(), line.end()));
}

bool wanted(const std::vector<std::string>& rebake, const std::string& item) {
    return std::find(rebake.begin(), rebake.end(), item) != rebake.end() ||
           std::find(rebake.begin(), rebake.end(), "all") != rebake.end();
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

BakeScene readScene(const std::string& sources, const SceneBake& scene) {
    GltfImportOptions import;
    import.timeScale = kMovingSceneRate;
    import.cameraTimeScale = scene.cameraTimeScale;
    import.camera = scene.camera;
    return readBakeScene(sources + "/" + scene.source, import);
}

std::vector<ArchiveBlob> bakeScene(const std::string& sources, const SceneBake& b,
                                   const std::function<void(const std::string&)>& say) {
    const BakeScene scene = readScene(sources, b);
    for (const std::string& warning : scene.warnings) say(std::string(b.name) + ": " + warning);
    BakeOptions options;
    options.name = b.name;
    options.lights = b.lights;
    options.frames = b.frames;
    options.samples = b.samples;
    options.bounces = b.bounces;
    options.tolerance = b.tolerance;
    options.minEdge = b.minEdge;
    if (b.exposure > 0) options.exposure = b.exposure;
    std::string lastStage;
    int lastTenth = -1;
    BakeResult result = bakeSceneSet(scene, options, [&](const BakeProgress& p) {
        const int tenth = static_cast<int>(p.fraction * 10);
        if (p.stage == "done" || (p.stage == lastStage && tenth == lastTenth)) return;
        lastStage = p.stage;
        lastTenth = tenth;
        say(std::string("baking ") + b.name + ": " + std::to_string(static_cast<int>(p.fraction * 100)) +
            "% (" + p.stage + ")");
    });
    const BakeSummary& s = result.summary;
    say(std::string("baked ") + b.name + ": " + std::to_string(s.litVertices) + " lit vertices, " +
        std::to_string(s.triangles) + " triangles, exposure " + number(s.exposure) + ", " +
        seconds(s.seconds) +
        (s.hitVertexCap ? " (the lit-vertex cap was reached)" : ""));
    char samples[200];
    std::snprintf(samples, sizeof samples,
                  "samples per vertex and frame: direct light %.1f mean, %d most; hemisphere %.1f mean, "
                  "%d most; largest remaining error %.2f byte steps",
                  s.meanDirectSamples, s.maxDirectSamples, s.meanHemisphereSamples, s.maxHemisphereSamples,
                  s.largestError);
    say(std::string("baked ") + b.name + ": " + samples);
    return std::move(result.blobs);
}

// Scene time per show second as the show plays the scene's state: still in
// the first scene.
double sceneRateOf(const SceneBake& b) {
    for (const StatePlan& state : kSceneSets) {
        if (b.name == state.name) return state.sceneRate;
    }
    return kMovingSceneRate;
}

std::vector<ArchiveBlob> tracePhotoBlob(const std::string& sources, const PhotoShot& shot,
                                        const SceneBake& b,
                                        const std::function<void(const std::string&)>& say) {
    const BakeScene scene = readScene(sources, b);
    const double t = shot.seconds;
    PhotoOptions options;
    options.width = shot.width;
    options.height = shot.height;
    // Within the camera's path, in double precision: at a state's start the
    // show's single-precision time may still stand at the path's last key
    // for a frame, but the state opens on its first.
    // The key time is the path's length rounded to single precision, so a
    // remainder a hair short of it is the path's start.
    const double path = scene.scene.cameras.at(0).eyeKeys.back().time;
    double cameraTime = path > 0 ? std::fmod(shot.cameraRate * t, path) : 0.0;
    if (path - cameraTime < 1e-4 * path) cameraTime = 0;
    options.cameraTime = static_cast<float>(cameraTime);
    options.sceneTime = static_cast<float>(sceneRateOf(b) * t);
    options.samples = shot.samples;
    options.bounces = shot.bounces;
    options.contrast = kPrint.contrast;
    const std::string name = photoEntry(shot);
    int lastQuarter = 0;
    const auto started = std::chrono::steady_clock::now();
    const Photo photo = tracePhoto(scene, options, [&](double fraction) {
        const int quarter = static_cast<int>(fraction * 4);
        if (quarter == lastQuarter || quarter == 4) return;
        lastQuarter = quarter;
        say("tracing " + name + ": " + std::to_string(quarter * 25) + "%");
    });
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    say("traced " + name + " (" + b.name + "): " + std::to_string(photo.width) + " x " +
        std::to_string(photo.height) + ", exposure " + number(photo.exposure) + ", " + seconds(elapsed));
    const auto width = static_cast<std::uint32_t>(photo.width);
    const auto height = static_cast<std::uint32_t>(photo.height);
    if (shot.picture == kLogo) return {{name, encodeGreyPng(width, height, photo.grey)}};
    const GreyImage print = printPhoto(width, height, photo.grey, kPrint);
    return {{name, encodeGreyPng(width, height, print.pixels)}};
}

}  // namespace

std::string sceneBakeKey(const std::string& sources, const SceneBake& bake) {
    Sha256 hash;
    hash.add(settingsText(bake));
    addSceneSources(hash, sources, bake);
    return hash.hex();
}

std::string photoKey(const std::string& sources, const PhotoShot& shot, const ContentBakes& bakes) {
    const SceneBake& scene = bakes.scenes.at(static_cast<std::size_t>(shot.scene));
    Sha256 hash;
    // The scene is read at its bake's camera rate; nothing else of the bake
    // makes a difference to the photo.
    hash.add(settingsText(shot, scene) + " scene camera rate " + number(scene.cameraTimeScale) + "\n");
    addSceneSources(hash, sources, scene);
    return hash.hex();
}

SceneBake draftSceneBake(const SceneBake& bake) {
    SceneBake draft = bake;
    draft.samples = std::min(bake.samples, kDraftSamples);
    draft.bounces = 0;
    draft.tolerance = std::max(bake.tolerance, kDraftTolerance);
    draft.minEdge = std::max(bake.minEdge, kDraftMinEdge);
    return draft;
}

PhotoShot draftPhotoShot(const PhotoShot& shot) {
    PhotoShot draft = shot;
    draft.samples = std::min(shot.samples, kDraftPhotoSamples);
    draft.bounces = 0;
    return draft;
}

std::string draftFolder(const std::string& buildCache) { return buildCache + "/draft"; }

std::string draftSceneBakeKey(const std::string& sources, const SceneBake& bake) {
    Sha256 hash;
    hash.add("draft " + settingsText(draftSceneBake(bake)));
    addSceneSources(hash, sources, bake);
    return hash.hex();
}

std::string draftPhotoKey(const std::string& sources, const PhotoShot& shot,
                          const ContentBakes& bakes) {
    const SceneBake& scene = bakes.scenes.at(static_cast<std::size_t>(shot.scene));
    Sha256 hash;
    hash.add("draft " + settingsText(draftPhotoShot(shot), scene) + " scene camera rate " +
             number(scene.cameraTimeScale) + "\n");
    addSceneSources(hash, sources, scene);
    return hash.hex();
}

std::string sceneSource(const std::string& sources, const SceneBake& bake) {
    return sources + "/" + bake.source;
}

std::vector<std::string> sceneSetEntries(const SceneBake& bake) {
    std::vector<std::string> entries;
    for (const char* extension : kSetExtensions) entries.push_back(bake.name + std::string(extension));
    return entries;
}

std::string cachedKeyPath(const std::string& sources, const std::string& item) {
    return sources + "/baked/" + item + ".key";
}

std::vector<ArchiveBlob> bakedContent(const BakeCache& cache,
                                      const std::function<void(const std::string&)>& progress,
                                      const ContentBakes& bakes) {
    auto say = [&](const std::string& line) {
        if (progress) progress(line);
    };
    const std::string committed = cache.sources + "/baked";
    // Made first, so that a folder that cannot be made stops the build
    // before minutes of baking.
    if (cache.draft && (cache.update || cache.build.empty())) {
        throw DataError("a draft is baked into the build's own cache only, never into " + committed);
    }
    if (cache.update) {
        makeFolder(committed);
    } else if (!cache.build.empty()) {
        makeFolder(cache.build);
    }
    const std::string drafts = cache.draft ? draftFolder(cache.build) : "";
    if (cache.draft) makeFolder(drafts);
    // The archive built before, for items left as they were.
    Archive previous;
    bool hasPrevious = false;
    if (!cache.only.empty() && !cache.previous.empty()) {
        try {
            hasPrevious = openArchive(previous, cache.previous);
        } catch (const DataError& e) {
            say(std::string(e.what()) + "; nothing is taken from it");
        }
    }
    auto fromPrevious = [&](const std::vector<std::string>& entries) {
        std::vector<ArchiveBlob> blobs;
        if (!hasPrevious) return blobs;
        for (const std::string& entry : entries) {
            std::optional<std::vector<unsigned char>> bytes = readEntryBytes(previous, entry);
            if (!bytes) return std::vector<ArchiveBlob>{};
            blobs.push_back({entry, std::move(*bytes)});
        }
        return blobs;
    };

    std::vector<ArchiveBlob> out;
    // An item from a cache whose key matches (a draft's from the drafts'
    // folder under its own key), else as it was when --only leaves it out,
    // else made.
    auto provide = [&](const std::string& item, const std::vector<std::string>& entries,
                       const std::string& key, const std::string& draftKey,
                       const std::function<std::vector<ArchiveBlob>(bool)>& make) {
        const bool again = wanted(cache.rebake, item);
        const bool chosen = cache.only.empty() ||
                            std::find(cache.only.begin(), cache.only.end(), item) != cache.only.end();
        std::vector<ArchiveBlob> blobs;
        if (!again) blobs = fromCache(committed, item, entries, key);
        const bool committedHolds = !blobs.empty();
        if (blobs.empty() && !again) blobs = fromCache(cache.build, item, entries, key);
        // A draft is made only of what changed since the final bake.
        if (!blobs.empty() && cache.draft && chosen) {
            say(item + ": the final bake is up to date with its sources and is taken, not a draft");
        }
        if (blobs.empty() && !again && cache.draft) blobs = fromCache(drafts, item, entries, draftKey);
        if (blobs.empty() && !chosen) {
            // As it was built before; the logo's backdrop, which the archive
            // holds only finished into the logo, as a cache last held it.
            std::string where = cache.previous;
            blobs = fromPrevious(entries);
            for (const std::string& folder : {cache.build, committed}) {
                if (!blobs.empty()) break;
                blobs = fromCache(folder, item, entries, "");
                where = folder;
            }
            if (!blobs.empty()) {
                say(item + ": left as it was in " + where + " (not in --only)");
            } else {
                say(item + ": made although not in --only: never built before");
            }
        }
        if (blobs.empty()) {
            blobs = make(cache.draft);
            if (cache.draft) {
                store(drafts, item, blobs, draftKey);
            } else if (!cache.update && !cache.build.empty()) {
                store(cache.build, item, blobs, key);
            }
        }
        if (cache.update && !committedHolds) store(committed, item, blobs, key);
        for (ArchiveBlob& blob : blobs) out.push_back(std::move(blob));
    };

    for (const PhotoShot& shot : bakes.photos) {
        const SceneBake& scene = bakes.scenes.at(static_cast<std::size_t>(shot.scene));
        provide(photoItem(shot), {photoEntry(shot)}, photoKey(cache.sources, shot, bakes),
                cache.draft ? draftPhotoKey(cache.sources, shot, bakes) : "", [&](bool draft) {
                    if (draft) say("a quick trace of " + photoEntry(shot) + ": few samples, no bounces");
                    return tracePhotoBlob(cache.sources, draft ? draftPhotoShot(shot) : shot,
                                          scene, say);
                });
    }
    for (const SceneBake& bake : bakes.scenes) {
        bool made = false;
        provide(bake.name, sceneSetEntries(bake), sceneBakeKey(cache.sources, bake),
                cache.draft ? draftSceneBakeKey(cache.sources, bake) : "", [&](bool draft) {
                    made = true;
                    if (draft) say("a draft of " + std::string(bake.name) + ": few samples, no bounces");
                    return bakeScene(cache.sources, draft ? draftSceneBake(bake) : bake, say);
                });
        // A bake says the importer's warnings; a scene set taken as it was
        // still shows its source's overlapping faces, so they are looked for
        // in the source.
        if (!made) {
            const std::string source = sceneSource(cache.sources, bake);
            for (const std::string& warning : overlappingFaceWarnings(source)) {
                say(bake.name + ": " + warning);
            }
        }
    }
    return out;
}

}  // namespace zo3
