// Imports glTF 2.0 scenes (".gltf" with its buffers, or ".glb") as scene-file
// records for the scene writer (formats/scene_writer.h).
//
// Mapping: every node of the default scene becomes an object (a node without
// a mesh is an object without faces), parents follow the node tree; glTF
// metres become millimetres (the file's unit); static scales and rotations
// are applied to the vertices; node translation and rotation animation becomes
// position and rotation keys, placed so that the show's own track evaluation
// and hierarchy walk put every vertex within `tolerance` of where the glTF
// puts it at every moment of the animation's cycle: checked at every key
// candidate (120 Hz, the glTF's own key times, and closer around corners)
// and halfway between. An animation that does not end where it starts goes
// back to its start pose over 1/60 s after its end, each node's translation
// and rotation eased (3s² - 2s³); a STEP key's jump is eased the same way over
// the 1/960 s before it. Camera 0 follows the chosen glTF camera node: its eye
// track is the node's world position, its target track a point one metre
// ahead along its view direction. Faces that lie in one plane, face the same
// way and overlap at time 0 are warned of: the show cannot order them.
//
// Failures throw DataError with one line naming the file and the fault.
#pragma once

#include "formats/scene_writer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

namespace zo3 {

// The version of the importer's output. Bump it whenever the scene files,
// colours or lights it gives for the same file and options change, so that
// caches of what is made from them (baked scene sets, photographs) are made
// again.
inline constexpr int kImportVersion = 3;

struct GltfImportOptions {
    std::string camera;           // node or camera name; empty: the first camera node
    double timeScale = 20;        // track units per second of glTF time (objects)
    double cameraTimeScale = 10;  // the same for the cameras
    double tolerance = 0.5;       // millimetres
    // Also decode the base colour textures and give every vertex its colour
    // (what the light baker needs).
    bool vertexColours = false;
};

struct GltfImportResult {
    SceneFileSource scene;
    // Names that had to change to fit the file, as "glTF name -> file name".
    std::vector<std::string> renames;
    // Things the file cannot hold, or holds differently, one line each.
    std::vector<std::string> warnings;
    // The largest distance (mm) between where the show and where the glTF put
    // a vertex at any sampled frame, bounded through each mesh's bounding box;
    // the camera's eye and target points count too.
    double largestDeviation = 0;
    int frames = 0;  // the number of 60 Hz frames in the animation
    // The file as read, for what scene files do not carry (materials'
    // colours, lights); its accessors have been checked where used.
    std::shared_ptr<const tinygltf::Model> model;
    // By glTF node: the object it became (the first, if its mesh was split),
    // or -1 for a node outside the scene.
    std::vector<int> nodeObjects;
    // By glTF node: its world transform at time 0 in metres (column-major,
    // as glTF writes matrices); the identity for a node outside the scene.
    std::vector<std::array<double, 16>> nodeWorlds;
    // With vertexColours: per object, per vertex, COLOR_0 (white without)
    // times the base colour texture (linear); empty for an object with
    // neither.
    std::vector<std::vector<std::array<float, 3>>> vertexColours;
    // The files read: the glTF and the buffers (and pictures) it names.
    std::vector<std::string> files;
};

// Key placement samples the animation at this rate.
constexpr double kImportSampleRate = 60.0;

GltfImportResult importGltf(const std::string& path, const GltfImportOptions& options = {});

// The files importGltf reads for `path`: the glTF itself, then the buffers
// and pictures it names, as its loader finds them (URI escapes undone,
// data: URIs read in place), without importing the scene: what a cache of
// what is made from the glTF depends on. Refuses a named file that cannot
// be read, naming it.
std::vector<std::string> gltfFiles(const std::string& path);

// The warnings importGltf gives about faces that lie in one plane, face the
// same way and overlap (gltf/face_overlap.h), in the scene's pose at time 0,
// without placing keys: for scenes whose import is kept from before.
std::vector<std::string> overlappingFaceWarnings(const std::string& path);

}  // namespace zo3
