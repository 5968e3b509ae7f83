// Scene files (".bzp" entries): cameras, objects with their key tracks,
// vertices, faces and BSP sections, and the object hierarchy. Layout, all
// little-endian, no padding ("u16" widened to int, names are 12-byte fields
// holding at most 11 characters and a zero byte):
//   4 bytes magic ("BSP\n", not checked); u16 headerCount0, headerCount1
//   (unused), materialCount; materialCount names;
//   u16 cameraCount; per camera: name, u16 targetKeyCount, u16 eyeKeyCount,
//     the target keys then the eye keys (f32 time, x, y, z);
//   u16 objectCount; per object: name, 16 f32 matrix (unused), u16 id,
//     u16 parentId (65535 = top level), u16 + position keys (f32 time, x, y,
//     z), u16 + rotation keys (f32 time, angle, axis x, y, z), u16 + vertices
//     (f32 x, y, z, extra0, extra1), u16 + faces (u16 material, u16 a, b, c,
//     4 f32), u16 + BSP vertices (as vertices), then one BSP node:
//     polygons (u16 1-based BSP vertex numbers ended by 0, 4 f32 plane, u16
//     face index), ended by a u16 0; u16 hasFirst, u16 hasSecond, then the
//     first and second subtrees where present.
//
// Errors follow resources/data_error.h: a missing entry gives null, a file
// that is cut short or inconsistent throws DataError naming the entry and
// what is wrong. Nothing is ever read outside the decompressed bytes.
#pragma once

#include "resources/archive.h"
#include "scene/scene.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zo3 {

constexpr int kTopLevelParent = 65535;
constexpr int kSceneNameBytes = 12;

// Builds the scene from decompressed scene-file bytes; `label` starts every
// message ("zo3.dat: mriz.bzp", see entryLabel).
std::unique_ptr<Scene> parseSceneFile(const unsigned char* bytes, std::size_t size,
                                      const std::string& label);
std::unique_ptr<Scene> parseSceneFile(const std::vector<unsigned char>& bytes,
                                      const std::string& label);

// Reads the packed scene-file entry `name` (with its ".bzp"); null when the
// archive has no entry of that name.
std::unique_ptr<Scene> readSceneFile(const Archive& archive, const std::string& name);
// The same on the run's archive.
std::unique_ptr<Scene> readSceneFile(const std::string& name);

}  // namespace zo3
