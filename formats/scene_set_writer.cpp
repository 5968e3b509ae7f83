/*
 * Converts light levels to logarithmic bytes, bakes them into a light image, and packs that image
 * with a scene file and its two recorded streams into four archive blobs. writeSceneSet drives the
 * whole path: it records the streams on a scene that has been written and parsed back, then bakes
 * one column per marked record, then packs. Columns follow the order of recording.marked, so the
 * image and the streams have to come from the same recording.
 */
#include "formats/scene_set_writer.h"

#include "formats/light_image_writer.h"
#include "formats/packed_entry_writer.h"
#include "formats/stream_recorder.h"
#include "resources/data_error.h"
#include "scene/scene.h"
#include "scene/scene_file.h"

#include <algorithm>
#include <cmath>

namespace zo3 {

namespace {

// A level's place on the byte scale, unrounded (levels below 0 at 0).
double byteScale(float level) {
    // The negated comparison also sends a NaN level to 0.
    if (!(level > 0.0f)) return 0.0;
    return std::log1p(static_cast<double>(level)) * (256.0 / 15.0);
}

std::uint8_t clampedByte(double b) {
    // The bounds are tested before the cast because converting a double outside the byte's range
    // is undefined. The cast truncates, so callers round first.
    if (b <= 0.0) return 0;
    if (b >= 255.0) return 255;
    return static_cast<std::uint8_t>(b);
}

}  // namespace

float encodedLevel(float level) { return static_cast<float>(byteScale(level)); }

std::uint8_t encodeLightLevel(float level) {
    return clampedByte(std::round(byteScale(level)));
}

std::array<std::uint8_t, 3> encodeLightColour(const LightLevel& level) {
    const double x[3] = {byteScale(level.r), byteScale(level.g), byteScale(level.b)};
    int brightest = 0;
    for (int ch = 1; ch < 3; ++ch) {
        // The strict comparison keeps the first of equal channels, which does not matter to the
        // result: a tied channel has distance 0 and gets the same byte.
        if (x[ch] > x[brightest]) brightest = ch;
    }
    const double top = std::min(255.0, std::round(x[brightest]));
    std::array<std::uint8_t, 3> bytes{};
    for (int ch = 0; ch < 3; ++ch) {
        // The level (1, 0.5, 0) lies at 11.83, 6.92 and 0 on the byte scale. Its top is 12, green
        // gets 12 + round(-4.91) = 7 and blue 12 + round(-11.83) = 0.
        bytes[static_cast<std::size_t>(ch)] =
            clampedByte(ch == brightest ? top : top + std::round(x[ch] - x[brightest]));
    }
    return bytes;
}

LightImage bakeLightImage(int columns, int lightCount, int framesPerLight,
                          const std::function<LightLevel(int light, int frame, int column)>& level) {
    LightImage image;
    image.width = columns;
    image.height = lightCount * framesPerLight;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int l = 0; l < lightCount; ++l) {
        for (int f = 0; f < framesPerLight; ++f) {
            // Frames run backwards within each light's block of rows: with 3 frames per light,
            // light 1 has frame 0 in row 5 and frame 2 in row 3.
            const std::size_t row = static_cast<std::size_t>(l * framesPerLight + (framesPerLight - 1 - f));
            std::uint8_t* pixel = image.pixels.data() + row * columns * 3;
            for (int c = 0; c < columns; ++c, pixel += 3) {
                const std::array<std::uint8_t, 3> bytes = encodeLightColour(level(l, f, c));
                pixel[0] = bytes[0];
                pixel[1] = bytes[1];
                pixel[2] = bytes[2];
            }
        }
    }
    return image;
}

std::vector<ArchiveBlob> sceneSetBlobs(const std::string& name, const SceneFileSource& scene,
                                       const std::vector<std::uint8_t>& refinement,
                                       const std::vector<std::uint8_t>& decisions,
                                       const LightImage& image, int jpegQuality) {
    std::vector<ArchiveBlob> blobs;
    // Packing the scene comes first, so a scene the reader refuses throws before the image is
    // encoded.
    blobs.push_back({name + ".bzp", packSceneFile(scene, name + ".bzp")});
    const std::vector<std::uint8_t> light = writeLightImage(image, jpegQuality);
    blobs.push_back({name + ".3dz", std::vector<unsigned char>(light.begin(), light.end())});
    blobs.push_back({name + ".mez", packEntry({refinement.begin(), refinement.end()})});
    blobs.push_back({name + ".orz", packEntry({decisions.begin(), decisions.end()})});
    return blobs;
}

SceneSetOutput writeSceneSet(const SceneSetSource& source, SubdivisionPolicy& policy,
                             const LightFunction& light) {
    const std::string label = "scene set " + source.name;
    if (source.lightCount < 1 || source.framesPerLight < 1) {
        throw DataError(label + ": needs at least one light and one frame");
    }
    // The recorder walks the scene as the show will have read it.
    std::unique_ptr<Scene> scene =
        parseSceneFile(buildSceneFile(source.scene), source.name + ".bzp");
    StreamRecording recording;
    std::string error;
    if (!recordStreams(*scene, policy, recording, error)) throw DataError(label + ": " + error);
    if (recording.marked.empty()) {
        throw DataError(label + ": the subdivision marks no records, so the light image "
                                "would have no columns");
    }

    // The lambda borrows recording and light, which suffices because bakeLightImage calls it only
    // before returning.
    const LightImage image = bakeLightImage(
        static_cast<int>(recording.marked.size()), source.lightCount, source.framesPerLight,
        [&](int l, int f, int column) {
            const MarkedRecord& record = recording.marked[column];
            return light(l, f, record.position, record.normal);
        });
    SceneSetOutput output;
    output.blobs = sceneSetBlobs(source.name, source.scene, recording.refinement,
                                 recording.decisions, image, source.jpegQuality);
    output.markedRecords = static_cast<int>(recording.marked.size());
    return output;
}

}  // namespace zo3
