// The baker's input from a glTF 2.0 scene, as the importer reads it: the
// scene file it makes, the materials' base colours and emission, the
// vertices' colours and the KHR_lights_punctual point and spot lights, each
// bound to the object its node became. Failures throw DataError naming the
// file.
#pragma once

#include "bake/baker.h"
#include "gltf/gltf_import.h"

#include <string>

namespace zo3 {

// `import` sets the time scales of the objects' and the camera's tracks.
BakeScene readBakeScene(const std::string& path, const GltfImportOptions& import = {});

// The light a punctual light belongs to: the number its node's name ends
// in, or -1 when the name ends in no digit.
int punctualLightNumber(const std::string& nodeName);

}  // namespace zo3
