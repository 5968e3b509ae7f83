// The content manifest, content/content.toml: what the content build makes
// the show from. Settings are data here, not C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zo3 {

constexpr const char* kManifestFileName = "content.toml";

// The show's music: the score generated in content/music/score.cpp, or a
// module saved by a tracker.
struct MusicSource {
    bool generated = true;
    std::string module;  // relative to the content folder, when not generated
};

// One of the show's five scenes: its glTF file and how its light is baked.
struct SceneSource {
    std::string name;  // the show's name of the scene set (kSceneSets)
    std::string source;  // a .gltf or .glb, relative to the content folder
    bool generated = false;  // written by content/scenes/make_scenes.py
    int lights = 1;
    double cameraRate = 10;  // camera track units per show second
    int frames = 1;
    std::optional<int> samples;  // left out: the baker's own first round
    int bounces = 0;
    float tolerance = 1;  // byte steps
    float minEdge = 1;  // millimetres
    float exposure = 0;  // 0: chosen by the baker from the light
    // The camera the show draws from, by its node's or its camera's name;
    // empty: the first camera of the file's scene.
    std::string camera;
};

// A traced picture: a photograph, or the hall behind the logo's title.
struct PhotoSource {
    int picture = 0;  // kPhoto1 ... kPhoto5, or kLogo for the logo's backdrop
    int scene = 0;  // the scene it shows, by its place in kSceneSets
    int order = 0;  // the music position the camera stands at
    int row = 0;
    int samples = 1;
    int bounces = 0;
};

// The cave's map: the scene it is drawn from and which of its objects.
struct MapSource {
    int scene = 4;  // by its place in kSceneSets
    bool allNodes = false;  // every object with faces (but the edges') is the plan
    std::vector<std::string> nodes;  // the objects drawn as the plan
    std::vector<std::string> edges;  // the objects drawn by their edges
    double contourStep = 1.0;  // metres between contour lines
    double outlineHeight = 2.5;  // metres: the contour drawn bold as the outline
    // "FILE:LINE: [map] nodes" and "... edges": where a missing object is named.
    std::string nodesKey;
    std::string edgesKey;
};

struct ContentManifest {
    MusicSource music;
    std::vector<SceneSource> scenes;  // in the show's order, kSceneSets
    std::vector<PhotoSource> photos;  // foto1 ... foto5, then the logo's backdrop
    MapSource map;
};

// Reads the manifest at `path`; the scenes' sources must exist in its folder.
// Throws DataError naming the file, and the line and key of anything it
// refuses: a syntax error, an unknown table or key, a missing one, a value
// of the wrong kind or out of range.
ContentManifest readContentManifest(const std::string& path);

// The same for manifest text; `path` names it in messages. The scenes'
// sources are looked for in `folder` unless it is empty.
ContentManifest parseContentManifest(std::string_view text, const std::string& path,
                                     const std::string& folder = "");

}  // namespace zo3
