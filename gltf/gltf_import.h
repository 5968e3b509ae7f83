// Imports glTF 2.0 scenes (".gltf" with its buffers, or ".glb") as scene-file
// records for the scene writer (formats/scene_writer.h).
//
// Mapping: every node of the default scene becomes an object (a node without
// a mesh is an object without faces), parents follow the node tree; glTF
// metres become millimetres (the file's unit); static scales and rotations
// are applied to the vertices; node translation and rotation animation becomes
// position and rotation keys, placed so that the show's own track evaluation
// and hierarchy walk put every vertex within `tolerance` of where the glTF
// puts it at every frame sampled at 60 Hz. Camera 0 follows the chosen glTF
// camera node: its eye track is the node's world position, its target track
// a point one metre ahead along its view direction.
//
// Failures throw DataError with one line naming the file and the fault.
#pragma once

#include "formats/scene_writer.h"

#include <string>
#include <vector>

namespace zo3 {

struct GltfImportOptions {
    std::string camera;           // node or camera name; empty: the first camera node
    double timeScale = 20;        // track units per second of glTF time (objects)
    double cameraTimeScale = 10;  // the same for the cameras
    double tolerance = 0.5;       // millimetres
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
    int frames = 0;  // the number of 60 Hz frames checked
};

// Key placement samples the animation at this rate.
constexpr double kImportSampleRate = 60.0;

GltfImportResult importGltf(const std::string& path, const GltfImportOptions& options = {});

}  // namespace zo3
