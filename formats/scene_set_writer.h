// Writes scene sets: from a scene, a subdivision policy and a light function,
// the four archive entries that loadSceneSet (mesh/scene_set.h) reads: the
// packed ".bzp" scene file, the ".mez" and ".orz" streams recorded by the
// loader's own walk, and the ".3dz" light image with one column per marked
// record. Failures throw DataError (resources/data_error.h).
#pragma once

#include "formats/archive_writer.h"
#include "formats/scene_writer.h"
#include "mesh/vec.h"
#include "resources/light_image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zo3 {

class SubdivisionPolicy;

struct LightLevel {
    float r = 0;
    float g = 0;
    float b = 0;
};

// The light level of a lit vertex for one light at one frame of its
// animation. position and normal are in the object's own space.
using LightFunction = std::function<LightLevel(int light, int frame, const Vec3& position,
                                               const Vec3& normal)>;

// A sample byte b stands for the level exp(15 b / 256) - 1; this is the
// nearest byte for a level (levels below 0 give 0, huge ones 255).
std::uint8_t encodeLightLevel(float level);

// The continuous form of the byte a level is written as (levels below 0 at 0).
float encodedLevel(float level);

// The three bytes of one colour. The brightest channel takes its nearest
// byte; each other channel takes that byte less its own distance below the
// brightest on the log scale, rounded. Rounding each channel alone would
// give a colour a byte more or less of one channel wherever its brightness
// crosses a rounding boundary, and the show, which divides a colour brighter
// than white by its brightest channel, draws that as a tint (6 % of the
// channel per byte); here a colour keeps the same differences between its
// bytes at every brightness, also where the brightest is clipped at 255.
// Each byte stays within one step of its channel's own nearest byte.
std::array<std::uint8_t, 3> encodeLightColour(const LightLevel& level);

struct SceneSetSource {
    std::string name;  // at most 11 characters
    SceneFileSource scene;
    int lightCount = 1;
    int framesPerLight = 1;
    int jpegQuality = 100;
};

struct SceneSetOutput {
    std::vector<ArchiveBlob> blobs;  // name.bzp, name.3dz, name.mez, name.orz
    int markedRecords = 0;  // the light image's width
};

// The light image (rows bottom first, as loaded): light l at frame f of
// column c in buffer row l * F + (F - 1 - f).
LightImage bakeLightImage(int columns, int lightCount, int framesPerLight,
                          const std::function<LightLevel(int light, int frame, int column)>& level);

// The four entries from ready-made streams and image, written as given (for
// tests that need particular bytes).
std::vector<ArchiveBlob> sceneSetBlobs(const std::string& name, const SceneFileSource& scene,
                                       const std::vector<std::uint8_t>& refinement,
                                       const std::vector<std::uint8_t>& decisions,
                                       const LightImage& image, int jpegQuality = 100);

// Records the streams of `source.scene` under `policy` and bakes its light
// image with `light`.
SceneSetOutput writeSceneSet(const SceneSetSource& source, SubdivisionPolicy& policy,
                             const LightFunction& light);

}  // namespace zo3
