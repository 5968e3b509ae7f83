// The slow part of the show's content: the five scene sets baked from their
// glTF scenes and the five photographs traced from them. Each item has a key,
// the SHA-256 of its sources' bytes, its settings and the version of the code
// that makes it; a baked copy whose key matches is used as it stands, from
// the committed cache (content/baked/) or from the build's own, and anything
// else is made again.
#pragma once

#include "content/manifest.h"
#include "content/music/show_fit.h"
#include "formats/archive_writer.h"

#include <functional>
#include <string>
#include <vector>

namespace zo3 {

// How one scene is baked. The camera's tracks are imported at its state's
// camera rate, the objects' at the scene time's 20 units a second.
struct SceneBake {
    std::string name;
    int lights;
    double cameraTimeScale;
    int frames;
    int samples;
    int bounces;
    float tolerance;  // byte steps
    float minEdge;  // millimetres
    float exposure;  // 0: chosen by the baker from the light
    // The glTF (.gltf with the files it names, or .glb), relative to the
    // content folder.
    std::string source;
    // The camera the show draws from; empty: the file's first.
    std::string camera = {};
};

// How one photograph is taken: the scene it shows, seen from its camera at
// the music position (order, row) where the photo appears, at the moment
// the music plays it, with the state's camera and scene rates.
struct PhotoShot {
    int picture;  // kPhoto1 ... kPhoto5, or kLogo for the logo's backdrop
    int scene;  // its place in the scene bakes
    int order;
    int row;
    float cameraRate;  // camera time per show second
    int width;
    int height;
    int samples;
    int bounces;
    double seconds = 0;  // show time when the music first plays (order, row)
};

// What the content bakes: the show's own list is showBakes().
struct ContentBakes {
    std::vector<SceneBake> scenes;
    std::vector<PhotoShot> photos;
};

// The show's bakes as the content manifest sets them, the prints' sizes from
// the pictures' table, each photograph at the moment `music` plays its
// position. Throws DataError naming the photograph when the music never
// plays it.
ContentBakes showBakes(const ContentManifest& manifest, const MusicMoments& music);

// The names of the items the show bakes: the five scene sets and the traced
// pictures (photoItem), whatever the manifest sets.
std::vector<std::string> showBakeItems();

// The traced hall behind the logo's title: a baked item the content build
// finishes into "logo.png", not an entry of the archive itself.
inline constexpr const char* kLogoBackdropEntry = "logo-backdrop.png";

// A traced picture's file: the photo's archive entry, or the logo's backdrop.
std::string photoEntry(const PhotoShot& shot);

// The name of a baked item: the scene set's, or the photo's file without
// ".png".
std::string photoItem(const PhotoShot& shot);

// Where the content's baked items are kept and what may be made.
struct BakeCache {
    std::string sources;  // the content/ folder; its baked/ holds the committed cache
    std::string build;  // the build's cache folder; empty: none
    bool update = false;  // write what is made into the committed cache
    std::vector<std::string> rebake;  // items to make even when a cache has them; "all"
    // A draft: scene sets baked at low cost (draftSceneBake) under keys of
    // their own, in the build's cache only (its "draft" folder), so that a
    // draft is never taken for a final bake. A photograph comes from a cache
    // that holds it for its final settings, otherwise from a quick trace
    // (draftPhotoShot), kept in the same folder.
    bool draft = false;
    // When not empty, the only items made: any other comes from a cache
    // whose key matches, or failing that as it was built before (from
    // `previous`, else from a cache under an older key), and is made only
    // when it never was.
    std::vector<std::string> only;
    std::string previous;  // the archive built before (OUTDIR/zo3.dat); empty: none
};

// The low-cost settings of a draft: few samples, no bounces, a coarse
// tolerance and a larger smallest edge; the lights, the camera rate, the
// frames and the exposure as the final bake's.
SceneBake draftSceneBake(const SceneBake& bake);
PhotoShot draftPhotoShot(const PhotoShot& shot);

// The build's folder of drafts, inside its cache.
std::string draftFolder(const std::string& buildCache);

// The keys, as 64 hexadecimal digits. Throw DataError when a source is missing.
std::string sceneBakeKey(const std::string& sources, const SceneBake& bake);
std::string photoKey(const std::string& sources, const PhotoShot& shot, const ContentBakes& bakes);
// A draft's key, never equal to a final key.
std::string draftSceneBakeKey(const std::string& sources, const SceneBake& bake);
std::string draftPhotoKey(const std::string& sources, const PhotoShot& shot,
                          const ContentBakes& bakes);

// The glTF file a scene set is baked from.
std::string sceneSource(const std::string& sources, const SceneBake& bake);

// The archive entries an item is stored as: a scene set's four, a photo's one.
std::vector<std::string> sceneSetEntries(const SceneBake& bake);

// The committed cache's key file of an item ("baked/NAME.key").
std::string cachedKeyPath(const std::string& sources, const std::string& item);

// The photos' and scene sets' archive entries, from a cache where the key
// matches, otherwise made (with progress) and stored in the build's cache, or
// in the committed one when updating. A scene set that is baked says its
// import's warnings; one taken as it was says those of its source's faces
// that overlap in one plane (overlappingFaceWarnings), which flicker however
// it was baked.
std::vector<ArchiveBlob> bakedContent(const BakeCache& cache,
                                      const std::function<void(const std::string&)>& progress,
                                      const ContentBakes& bakes);

}  // namespace zo3
