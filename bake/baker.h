// The light baker: poses a scene at every frame of its light animation
// exactly as the show will, computes the light leaving every lit vertex
// (emission, direct light with soft shadows, bounced light), lets the error
// of that light decide where the mesh is subdivided, and writes the four
// entries of a scene set. Same inputs give the same bytes for any number of
// threads. Failures throw DataError (resources/data_error.h).
#pragma once

#include "formats/scene_set_writer.h"
#include "formats/scene_writer.h"
#include "mesh/vec.h"
#include "scene/light_material.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zo3 {

// The version of the baked output. Bump it whenever the bytes the baker
// writes for the same scene and options change, so that caches of baked
// scene sets keyed by it are rebuilt.
inline constexpr int kBakerVersion = 9;

struct BakeColour {
    float r = 0;
    float g = 0;
    float b = 0;
};

// What a material adds to the light: its diffuse colour, and the radiance
// its faces send out when its name makes them a light's emitters
// ("LIGHT<l>", "SVETLO<l>"; the marker alone is light 0).
struct BakeMaterial {
    BakeColour baseColour{0.8f, 0.8f, 0.8f};
    BakeColour emission;
};

enum class PunctualKind { Point, Spot };

// A point or spot light. It moves with `object` (position and direction in
// that object's file units and axes), or stays in the world when object is -1.
struct BakePunctualLight {
    std::string name;
    int light = 0;  // the scene set's light it belongs to
    int object = -1;
    PunctualKind kind = PunctualKind::Point;
    float position[3] = {0, 0, 0};
    float direction[3] = {0, -1, 0};  // spot lights
    BakeColour intensity{1, 1, 1};  // per channel, per steradian
    float innerConeAngle = 0;  // radians
    float outerConeAngle = 0.7853982f;
    // The radius of the glowing sphere it stands for, in file units (0: a
    // point, whose shadows are hard); the bake's lightRadius when absent.
    std::optional<float> radius;
};

// The baker's input: the scene as the show will read it, plus what the
// scene file does not carry.
struct BakeScene {
    SceneFileSource scene;
    std::vector<BakeMaterial> materials;  // by material index; missing ones are grey
    std::vector<BakePunctualLight> lights;
    // Per object, per vertex colour factors; an empty list is white.
    std::vector<std::vector<BakeColour>> vertexColours;
    // What the reader could not carry over, one line each.
    std::vector<std::string> warnings;
    // The files read: the glTF and the buffers (and pictures) it names.
    std::vector<std::string> files;
};

struct BakeOptions {
    std::string name;  // the scene set's name, at most 11 characters
    int lights = 0;  // 0: as many as the scene gives (its highest light number + 1)
    int frames = 8;
    int bounces = 2;
    // Area-light and hemisphere samples per vertex and frame: the first
    // round. A vertex whose light is still noisier than a fraction of the
    // tolerance samples on, doubling its count, up to maxSamples (0: 16 x
    // samples).
    int samples = 32;
    int maxSamples = 0;
    float tolerance = 3;  // encoded byte steps
    float minEdge = 50;  // file units
    // Point and spot lights are spheres of this radius (file units) unless
    // the scene gives their own: a shadow's penumbra then widens with the
    // distance from the occluder, so the vertex grid can carry it.
    float lightRadius = 50;
    int maxVertices = 65500;  // the light image's width limit
    std::optional<float> exposure;  // chosen from the light when absent
    int threads = 0;  // 0: every core
};

struct BakeProgress {
    std::string stage;  // "subdivide" (with "bounce" within), "light", "write", "done"
    int step = 0;  // frame or round within the stage
    int steps = 0;
    double fraction = 0;  // of the whole bake
};
using BakeProgressFunction = std::function<void(const BakeProgress&)>;

struct BakeSummary {
    int litVertices = 0;
    int triangles = 0;  // drawn at the full threshold
    std::uint64_t rays = 0;
    double seconds = 0;
    double castSeconds = 0;  // of them, in the loops that cast rays
    double raysPerSecond = 0;  // rays / castSeconds
    float largestError = 0;  // byte steps left where the subdivision stopped
    // The samples the lit vertices took per frame: for their direct light
    // and over their hemisphere (bounced light), mean and most.
    double meanDirectSamples = 0;
    int maxDirectSamples = 0;
    double meanHemisphereSamples = 0;
    int maxHemisphereSamples = 0;
    bool hitVertexCap = false;
    float exposure = 1;
    float duration = 0;  // D, the last key time of camera 0's eye track
    int jpegQuality = 100;
    float jpegError = 0;  // largest byte change through the JPEG
};

// One lit vertex as baked: a light image column.
struct BakedVertex {
    int object = 0;
    bool corner = false;  // a face corner; otherwise a patch midpoint
    Vec3 position;  // object space, file units
    Vec3 normal;
    std::uint8_t level = 0;  // refinement level (midpoints)
};

struct BakeResult {
    std::vector<ArchiveBlob> blobs;  // name.bzp, name.3dz, name.mez, name.orz
    BakeSummary summary;
    // The levels as written, before the JPEG: [light][frame][column] RGB.
    std::vector<std::uint8_t> levels;
    int columns = 0;
    std::vector<BakedVertex> vertices;  // by column
    // By column: the most samples one frame took, for the direct light and
    // over the hemisphere.
    std::vector<int> directSamples;
    std::vector<int> hemisphereSamples;
};

BakeResult bakeSceneSet(const BakeScene& scene, const BakeOptions& options,
                        const BakeProgressFunction& progress = {});

}  // namespace zo3
