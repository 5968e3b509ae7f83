// A glTF scene as zo3-tool import and zo3-tool bake read it (one reader):
// JSON with embedded (data: URI) buffers or a side buffer "side.bin" beside
// it, or GLB; imported with its animation checked, then packed as a scene
// file and read back by the show's reader; and read as the baker's input,
// with its vertex colours, textures and lights.
#include "bake/bake_input.h"
#include "gltf/gltf_import.h"
#include "formats/scene_writer.h"
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Three corners of a triangle, little-endian floats: (0,0,0), (1,0,0), (0,1,0).
const float kSideBuffer[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

void writeFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

const std::string& folder() {
    static const std::string path = zo3::fuzz::scratchFolder("gltf");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const std::string path = folder() + (binary ? "/scene.glb" : "/scene.gltf");
    writeFile(path, data, size);
    writeFile(folder() + "/side.bin", kSideBuffer, sizeof kSideBuffer);
    zo3::fuzz::runInput([&] {
        const zo3::GltfImportResult result = zo3::importGltf(path);
        zo3::packSceneFile(result.scene, "fuzz.bzp");
    });
    zo3::fuzz::runInput([&] { zo3::readBakeScene(path); });
    unlink(path.c_str());
    return 0;
}
