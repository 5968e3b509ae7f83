#include "content/show_content.h"

#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "formats/module_writer.h"
#include "formats/png_writer.h"
#include "content/music/soundfont.h"
#include "content/baked_content.h"
#include "content/music/score.h"
#include "content/pictures/logo.h"
#include "content/pictures/map.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "timeline/content_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zo3 {
namespace {

std::string figureText(const LoudnessFigures& f) {
    char text[160];
    const int seconds = static_cast<int>(std::lround(f.seconds));
    std::snprintf(text, sizeof text, "%d:%02d, %.1f LUFS, true peak %.1f dBTP", seconds / 60,
                  seconds % 60, f.integratedLufs, f.truePeakDbtp);
    return text;
}

}  // namespace

ShowContentInputs defaultShowContentInputs(const std::string& sources) {
    return ShowContentInputs{sources, defaultSoundFontPath(), dejaVuSansBold(), dejaVuSans()};
}

int levelledGlobalVolume(const LoudnessFigures& full) {
    // The mix scales with the global volume: take the level that meets the
    // loudness, or the peak limit if that is lower, with a margin for the
    // rounding down to whole volume steps.
    const double loudnessGain = std::pow(10.0, (kMusicLoudnessLufs - full.integratedLufs) / 20.0);
    const double peakGain = std::pow(10.0, (kMusicPeakLimitDbtp - 0.3 - full.truePeakDbtp) / 20.0);
    const double volume = std::floor(128.0 * std::min(loudnessGain, peakGain));
    if (!(volume >= 1 && volume <= 128)) {
        throw DataError("music: no global volume meets the loudness (" + figureText(full) +
                        " at full volume)");
    }
    return static_cast<int>(volume);
}

std::vector<unsigned char> showModule(SoundFont& font, LoudnessFigures* figures) {
    ModuleScore score = showMusic(font);
    const std::string problem = checkScore(score);
    if (!problem.empty()) throw DataError("music: " + problem);
    score.globalVolume = levelledGlobalVolume(measureModuleLoudness(writeModule(score), "music"));
    std::vector<unsigned char> bytes = writeModule(score);
    if (figures != nullptr) *figures = measureModuleLoudness(bytes, "music");
    return bytes;
}

void writeShowContent(const ShowContentInputs& inputs, const std::string& directory,
                      const std::function<void(const std::string&)>& progress,
                      const BakeCache& bakeCache) {
    auto say = [&](const std::string& step) {
        if (progress) progress(step);
    };

    // The sources are read first, so a missing one is found before the
    // music's few seconds of work.
    const std::vector<unsigned char> programs = readFileBytes(inputs.sources + "/zo3.plg");
    BakeCache cache = bakeCache;
    cache.sources = inputs.sources;
    const GreyImage map = caveMap(inputs.sources + "/scenes/jeskyne.gltf", inputs.labelFont, inputs.titleFont);
    SoundFont font(inputs.soundFont, 44100);

    LoudnessFigures figures;
    writeFileBytes(directory + "/zo3.it", showModule(font, &figures));
    say("zo3.it: " + figureText(figures));

    writeFileBytes(directory + "/zo3.plg", programs);
    say("zo3.plg: the picture programs");

    // The pictures in the order the set-up loads them, then the scene sets;
    // the logo's traced backdrop is finished into the logo.
    std::vector<ArchiveBlob> baked = bakedContent(cache, say);
    std::vector<unsigned char> backdrop;
    const auto traced = std::find_if(baked.begin(), baked.end(),
                                     [](const ArchiveBlob& b) { return b.name == kLogoBackdropEntry; });
    if (traced != baked.end()) {
        backdrop = std::move(traced->bytes);
        baked.erase(traced);
    }
    const GreyImage logo = showLogo(backdrop, inputs.titleFont, inputs.labelFont);
    std::vector<ArchiveBlob> blobs;
    blobs.push_back({kPictureEntryNames[kLogo], encodeGreyPng(logo.width, logo.height, logo.pixels)});
    blobs.push_back({kPictureEntryNames[kMap], encodeGreyPng(map.width, map.height, map.pixels)});
    for (ArchiveBlob& blob : baked) blobs.push_back(std::move(blob));
    writeFileBytes(directory + "/zo3.dat", buildArchive(blobs));
    say("zo3.dat: the logo, the cave's map, the photographs and the five scene sets");
}

}  // namespace zo3
