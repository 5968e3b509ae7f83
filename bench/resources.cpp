// Start-up loading costs of the resource readers: light-data images, packed
// entries and PNG pictures, each from an archive in a temporary file.
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "formats/light_image_writer.h"
#include "formats/packed_entry_writer.h"
#include "formats/png_writer.h"
#include "resources/archive.h"
#include "resources/light_image.h"
#include "resources/png_image.h"
#include "scene/packed_entry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The same n and seed give the same bytes on every run, so timings compare. The base i / 64 rises
// by one every 64 bytes and the top three bits of seed add 0 to 7: bytes 6400 to 6463 lie between
// 100 and 107. Both the seed arithmetic and the cast to a byte wrap by design of unsigned types.
std::vector<unsigned char> noise(std::size_t n, std::uint32_t seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = static_cast<unsigned char>((i / 64) + (seed >> 29));  // compressible, not trivial
    }
    return v;
}

// An archive like the show's: one light image, one packed stream, one picture.
class BenchArchive {
public:
    // The process id in the name keeps benchmark processes running side by side from overwriting
    // each other's file. The file has to be complete before openArchive reads it.
    BenchArchive() : path_("/tmp/zo3_bench_resources_" + std::to_string(getpid()) + ".dat") {
        zo3::LightImage light;
        light.width = 1024;  // lit vertices
        light.height = 96;   // frames × lights
        light.pixels = noise(std::size_t(light.width) * light.height * 3, 7);
        zo3::writeFileBytes(
            path_, zo3::buildArchive({{"scene.3dz", zo3::writeLightImage(light, 95)},
                                      {"scene.mez", zo3::packEntry(noise(1 << 20, 3))},
                                      {"foto1.png", zo3::encodeGreyPng(512, 384,
                                                                       noise(512 * 384, 5))}}));
        zo3::openArchive(archive_, path_);
    }
    // Runs before archive_ is destroyed; POSIX lets a file's name be removed even while the file
    // is open.
    ~BenchArchive() { std::remove(path_.c_str()); }
    const zo3::Archive& archive() const { return archive_; }

private:
    std::string path_;
    zo3::Archive archive_;
};

const BenchArchive& benchArchive() {
    // Built by whichever benchmark asks first, before its timed loop, then shared by the others.
    // Its destructor removes the file at normal program exit.
    static BenchArchive archive;
    return archive;
}

void BM_LoadLightImage(benchmark::State& state) {
    const zo3::Archive& archive = benchArchive().archive();
    for (auto _ : state) {
        // The image is destroyed at the end of each pass, so freeing it is part of the measured
        // time.
        zo3::LightImage image = zo3::loadLightImage(archive, "scene.3dz");
        benchmark::DoNotOptimize(image.pixels.data());
    }
    // Counts decoded bytes, 294,912 per load, not the compressed ones; the factors must follow the
    // size set in BenchArchive.
    state.SetBytesProcessed(state.iterations() * 1024 * 96 * 3);
}
BENCHMARK(BM_LoadLightImage)->Unit(benchmark::kMillisecond);

void BM_ReadPackedEntry(benchmark::State& state) {
    const zo3::Archive& archive = benchArchive().archive();
    for (auto _ : state) {
        auto content = zo3::readPackedEntry(archive, "scene.mez");
        benchmark::DoNotOptimize(content->data());
    }
    // The unpacked size, 1,048,576 bytes, which must match the noise length given to packEntry.
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ReadPackedEntry)->Unit(benchmark::kMillisecond);

void BM_LoadPngImage(benchmark::State& state) {
    const zo3::Archive& archive = benchArchive().archive();
    for (auto _ : state) {
        auto image = zo3::loadPngImage(archive, "foto1.png");
        benchmark::DoNotOptimize(image->pixels.data());
    }
    // One byte per grey pixel, 196,608 per picture, whatever layout the loader returns.
    state.SetBytesProcessed(state.iterations() * 512 * 384);
}
BENCHMARK(BM_LoadPngImage)->Unit(benchmark::kMillisecond);

}  // namespace
