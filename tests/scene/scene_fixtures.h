// Scene-file sources for the reader tests, written through the scene writer.
#pragma once

#include "formats/scene_writer.h"

#include <string>
#include <vector>

namespace zo3::test {

inline SceneFileObject boxObject(const std::string& name, int id, int parentId) {
    SceneFileObject object;
    object.name = name;
    object.id = id;
    object.parentId = parentId;
    object.positionKeys = {{0, 1, 2, 3}};
    object.rotationKeys = {{0, 0, {0, 0, 1}}};
    object.vertices = {{0, 0, 0, 7, 8}, {1, 0, 0}, {0, 1, 0}};
    object.faces = {{1, 0, 1, 2, {0.5f, 0.25f, 0, -1}}};
    return object;
}

// Two materials, one camera, one top-level object.
inline SceneFileSource basicScene() {
    SceneFileSource source;
    source.headerCount0 = 3;
    source.headerCount1 = 4;
    source.materials = {"Steel", "LIGHT01"};
    SceneFileCamera camera;
    camera.name = "Cam";
    camera.targetKeys = {{0, 0, 0, 0}};
    camera.eyeKeys = {{0, 0, 0, 100}, {50, 100, 0, 0}};
    source.cameras = {camera};
    source.objects = {boxObject("Box", 1, kSceneFileTopLevel)};
    return source;
}

}  // namespace zo3::test
