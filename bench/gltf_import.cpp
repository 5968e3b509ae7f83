// Importing glTF scenes: a 1,000,000-triangle scene of 50 animated nodes
// (".gltf" with an external ".bin", written to a temporary folder), and the
// key placement alone for growing animation lengths, which must grow about
// linearly with the length.
#include "gltf/gltf_import.h"
#include "formats/scene_writer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Must stay a multiple of 5: writeScene makes each fifth node a root and names the four after it
// as its children.
constexpr int kNodes = 50;
// Vertex indices are written as 16-bit numbers, so (grid + 1)^2 has to fit; 100 gives 10,201
// vertices.
constexpr int kGrid = 100;  // 100 x 100 quads: 20,000 triangles per node

// Collects all binary data in one buffer, together with the JSON entries that describe it. Each
// block gets one view and one accessor with the same index.
struct Writer {
    std::vector<unsigned char> bin;
    std::string views, accessors;
    int count = 0;

    // Appends a block and returns its accessor index. The start is padded to a multiple of 4,
    // which glTF needs for float data: after 50 bytes, two zeros are added and the block begins at
    // 52. `size` is in bytes, while `elements` counts whole vectors or scalars.
    int add(const void* data, std::size_t size, std::size_t elements, int type, const char* kind) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        const std::size_t offset = bin.size();
        bin.resize(offset + size);
        std::memcpy(bin.data() + offset, data, size);
        // The comma goes before each entry but the first, so the finished text fits straight
        // between the brackets of a JSON array.
        views += std::string(count ? "," : "") +
                 "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                 ",\"byteLength\":" + std::to_string(size) + "}";
        accessors += std::string(count ? "," : "") + "{\"bufferView\":" + std::to_string(count) +
                     ",\"componentType\":" + std::to_string(type) +
                     ",\"count\":" + std::to_string(elements) + ",\"type\":\"" + kind + "\"}";
        return count++;
    }
};

// A scene of kNodes nodes (ten roots with four children each) whose meshes
// are `grid` x `grid` quad grids, every node turning and moving along a
// curve sampled at 24 frames a second for `seconds`, as modelling programs
// export animation. Returns the .gltf path.
std::string writeScene(const std::string& directory, int grid, double seconds) {
    // The JSON lists grow side by side in the node loop and are joined at the end, when the size
    // of the binary buffer is known.
    Writer w;
    std::string meshes, nodes, samplers, channels;
    std::vector<float> positions;
    std::vector<std::uint16_t> indices;
    for (int j = 0; j <= grid; ++j) {
        for (int i = 0; i <= grid; ++i) {
            positions.insert(positions.end(), {i * 0.01f, j * 0.01f,
                                               0.05f * std::sin(0.3f * i) * std::cos(0.2f * j)});
        }
    }
    for (int j = 0; j < grid; ++j) {
        for (int i = 0; i < grid; ++i) {
            // A row holds grid + 1 vertices: with grid = 100, at(2, 1) is 103.
            const auto at = [&](int x, int y) {
                return static_cast<std::uint16_t>(y * (grid + 1) + x);
            };
            indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j),
                                           at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    // The extra one counts both ends: 10 s gives 241 samples, from 0 to 10 s.
    const int frames = static_cast<int>(seconds * 24) + 1;
    std::vector<float> times;
    // Each time is divided out afresh, so rounding errors do not add up along the animation.
    for (int k = 0; k < frames; ++k) times.push_back(static_cast<float>(k / 24.0));
    // One set of times serves every sampler of every node.
    const int input = w.add(times.data(), times.size() * 4, times.size(), 5126, "SCALAR");
    for (int n = 0; n < kNodes; ++n) {
        // The same grid is stored again for each node, so each mesh has data of its own and the
        // file is as large as a scene of 50 different meshes.
        const int p =
            w.add(positions.data(), positions.size() * 4, positions.size() / 3, 5126, "VEC3");
        const int ix = w.add(indices.data(), indices.size() * 2, indices.size(), 5123, "SCALAR");
        meshes += std::string(n ? "," : "") +
                  "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
                  "},\"indices\":" + std::to_string(ix) + "}]}";
        // Nodes 0, 5, ... 45 are roots; node 5, for example, has the children 6 to 9.
        const bool root = n % 5 == 0;
        std::string children;
        if (root) {
            children = ",\"children\":[" + std::to_string(n + 1) + "," + std::to_string(n + 2) +
                       "," + std::to_string(n + 3) + "," + std::to_string(n + 4) + "]";
        }
        nodes += std::string(n ? "," : "") + "{\"name\":\"node" + std::to_string(n) +
                 "\",\"mesh\":" + std::to_string(n) + children + "}";
        std::vector<float> move, turn;
        for (int k = 0; k < frames; ++k) {
            const double t = times[static_cast<std::size_t>(k)];
            const double r = root ? 3.0 : 1.0;
            // Roots circle with a radius of 3 and children with a radius of 1, while both bob up
            // and down. Adding n shifts the phase, so no two nodes follow the same curve.
            move.insert(move.end(), {static_cast<float>(r * std::cos(0.5 * t + n)),
                                     static_cast<float>(0.2 * std::sin(1.3 * t)),
                                     static_cast<float>(r * std::sin(0.5 * t + n))});
            const double a = 0.7 * t + 0.3 * std::sin(2.0 * t + n);
            // A quaternion in glTF's order x, y, z, w for a turn by `a` about the y axis. The half
            // angle gives it unit length, as sin^2 + cos^2 = 1.
            turn.insert(turn.end(), {0, static_cast<float>(std::sin(a / 2)), 0,
                                     static_cast<float>(std::cos(a / 2))});
        }
        const int m = w.add(move.data(), move.size() * 4, move.size() / 3, 5126, "VEC3");
        const int q = w.add(turn.data(), turn.size() * 4, turn.size() / 4, 5126, "VEC4");
        // Each node adds two samplers, movement first and then turning, so node n owns the
        // samplers 2n and 2n + 1, which the channels below rely on: node 7 uses 14 and 15.
        samplers += std::string(n ? "," : "") + "{\"input\":" + std::to_string(input) +
                    ",\"output\":" + std::to_string(m) + "},{\"input\":" + std::to_string(input) +
                    ",\"output\":" + std::to_string(q) + "}";
        channels += std::string(n ? "," : "") + "{\"sampler\":" + std::to_string(2 * n) +
                    ",\"target\":{\"node\":" + std::to_string(n) + ",\"path\":\"translation\"}}," +
                    "{\"sampler\":" + std::to_string(2 * n + 1) +
                    ",\"target\":{\"node\":" + std::to_string(n) + ",\"path\":\"rotation\"}}";
    }
    std::string roots;
    // Only roots are listed in the scene; the children are reached through their parents.
    for (int n = 0; n < kNodes; n += 5) roots += std::string(n ? "," : "") + std::to_string(n);
    // Has to come after the last add(), since it writes the final buffer size. The uri is
    // relative, so both files must lie in the same folder.
    const std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" + roots +
        "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshes +
        "],\"animations\":[{\"samplers\":[" + samplers + "],\"channels\":[" + channels +
        "]}],\"buffers\":[{\"byteLength\":" + std::to_string(w.bin.size()) +
        ",\"uri\":\"scene.bin\"}],\"bufferViews\":[" + w.views + "],\"accessors\":[" + w.accessors +
        "]}";
    // Both streams are temporaries that close at the end of their statements, so the files are
    // complete when the path is returned.
    std::ofstream(directory + "/scene.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bin.data()),
               static_cast<std::streamsize>(w.bin.size()));
    std::ofstream(directory + "/scene.gltf") << json;
    return directory + "/scene.gltf";
}

struct TempDirectory {
    std::string path;
    TempDirectory() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zo3_gltf_bench_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDirectory() {
        // rmdir removes only an empty folder, so the files go first; the names must match those
        // writeScene uses.
        std::remove((path + "/scene.gltf").c_str());
        std::remove((path + "/scene.bin").c_str());
        rmdir(path.c_str());
    }
};

// Importing 1,000,000 triangles: reading, splitting into objects and key
// placement.
void BM_ImportMillionTriangles(benchmark::State& state) {
    TempDirectory directory;
    const std::string path = writeScene(directory.path, kGrid, 10.0);
    std::size_t keys = 0, faces = 0;
    for (auto _ : state) {
        const zo3::GltfImportResult result = zo3::importGltf(path);
        // Reset in each iteration, so the counters describe one import and not the sum of them: 50
        // nodes x 20,000 triangles are 1,000,000 faces.
        keys = faces = 0;
        for (const zo3::SceneFileObject& object : result.scene.objects) {
            keys += object.positionKeys.size() + object.rotationKeys.size();
            faces += object.faces.size();
        }
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["keys"] = static_cast<double>(keys);
}
// A fixed count keeps the library from repeating this long import to find a number of iterations
// by itself.
BENCHMARK(BM_ImportMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(2);

// What zo3-tool import does after that: the packed scene file, checked by
// the show's reader and compressed.
void BM_PackMillionTriangles(benchmark::State& state) {
    TempDirectory directory;
    // Writing and importing happen once, outside the loop, so only the packing is timed.
    const zo3::GltfImportResult result = zo3::importGltf(writeScene(directory.path, kGrid, 10.0));
    std::size_t size = 0;
    for (auto _ : state) {
        const std::vector<unsigned char> packed = zo3::packSceneFile(result.scene, "bench.bzp");
        size = packed.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PackMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(1);

// Key placement for 50 animated nodes of small meshes over 10 s to 160 s of
// animation.
void BM_KeyPlacementByLength(benchmark::State& state) {
    TempDirectory directory;
    // A grid of 2 gives just 8 triangles per node, so the time depends on the animation and hardly
    // on the meshes.
    const std::string path = writeScene(directory.path, 2, static_cast<double>(state.range(0)));
    std::size_t keys = 0;
    for (auto _ : state) {
        const zo3::GltfImportResult result = zo3::importGltf(path);
        keys = 0;
        for (const zo3::SceneFileObject& object : result.scene.objects) {
            keys += object.positionKeys.size() + object.rotationKeys.size();
        }
    }
    state.counters["keys"] = static_cast<double>(keys);
    // Counts 60 frames a second and both ends, 601 for 10 s; the file itself holds 24 samples a
    // second.
    state.counters["frames"] = static_cast<double>(state.range(0) * 60 + 1);
}
// Each length is four times the one before, so linear growth shows as about four times the time
// from step to step.
BENCHMARK(BM_KeyPlacementByLength)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace
