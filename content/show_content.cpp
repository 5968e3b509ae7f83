#include "content/show_content.h"

#include "formats/archive_lock.h"
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "formats/module_writer.h"
#include "formats/png_writer.h"
#include "content/music/soundfont.h"
#include "content/baked_content.h"
#include "content/manifest.h"
#include "content/music/score.h"
#include "content/music/show_fit.h"
#include "content/pictures/logo.h"
#include "content/pictures/map.h"
#include "content/source_path.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "script/error.h"
#include "script/program.h"
#include "script/statements.h"
#include "timeline/content_names.h"
#include "timeline/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace zo3 {
namespace {

std::string figureText(const LoudnessFigures& f) {
    char text[160];
    const int seconds = static_cast<int>(std::lround(f.seconds));
    std::snprintf(text, sizeof text, "%d:%02d, %.1f LUFS, true peak %.1f dBTP", seconds / 60,
                  seconds % 60, f.integratedLufs, f.truePeakDbtp);
    return text;
}

// Each of the show's programs loads as the show loads it, or the build stops
// with the message zo3-tool plg gives for it.
void checkPrograms(const std::string& path) {
    // A load-time run that never ends is stopped, as the tools stop it.
    setStepLimit(kDefaultStepLimit);
    for (const char* name : kProgramNames) {
        const ScriptSection section = cutScriptSection(path, name);
        if (section.status != ScriptLoadStatus::Loaded) {
            throw DataError(scriptSectionFault(path, name, section.status));
        }
        try {
            loadScriptProgramText(section.text, name);
        } catch (const ScriptError& error) {
            throw error.inFile(path, name, section.firstLine);
        }
    }
}

// The content's sources, for the makers' player to name what changed; by
// absolute path, so the record holds wherever the player runs.
std::string sourcesRecord(const std::string& sources, const ContentManifest& manifest,
                          const ContentBakes& bakes) {
    std::string folder = sources;
    if (char* real = realpath(sources.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
    std::string text = std::string("zo3.plg\t") + folder + "/zo3.plg\n";
    if (!manifest.music.generated) text += "zo3.it\t" + folder + "/" + manifest.music.module + "\n";
    for (const SceneBake& bake : bakes.scenes) {
        for (const std::string& entry : sceneSetEntries(bake)) {
            text += entry + "\t" + sceneSource(folder, bake) + "\n";
        }
    }
    for (const PhotoShot& shot : bakes.photos) {
        if (shot.picture == kLogo) continue;  // finished into the logo with its lettering
        text += photoEntry(shot) + "\t" +
                sceneSource(folder, bakes.scenes.at(static_cast<std::size_t>(shot.scene))) + "\n";
    }
    return text;
}

// A file of the set, written to its temporary.
std::unique_ptr<OutputFile> written(const std::string& path, const void* bytes, std::size_t size) {
    auto file = std::make_unique<OutputFile>(path);
    file->write(bytes, size);
    return file;
}

}  // namespace

MapPlan mapPlan(const ContentManifest& manifest, const MusicMoments& music) {
    const MapSource& source = manifest.map;
    MapPlan plan;
    plan.allNodes = source.allNodes;
    plan.nodes = source.nodes;
    plan.edges = source.edges;
    plan.contourStep = static_cast<float>(source.contourStep * 1000);
    plan.outlineHeight = static_cast<float>(source.outlineHeight * 1000);
    plan.nodesKey = source.nodesKey;
    plan.edgesKey = source.edgesKey;
    // The walk is the camera's path while the show is in the scene's state:
    // from the music's first row in the state's orders to the next row that
    // leaves them (or ends the show).
    const StatePlan& state = kSceneSets[source.scene];
    auto inState = [&](const ShowMoment& m) { return m.order >= state.firstOrder && m.order <= state.lastOrder; };
    const auto first = std::find_if(music.rows.begin(), music.rows.end(), inState);
    if (first == music.rows.end()) {
        throw DataError(std::string("[map] scene: the music never plays ") + state.name + "'s orders " +
                        std::to_string(state.firstOrder) + " to " + std::to_string(state.lastOrder));
    }
    const auto after = std::find_if_not(first, music.rows.end(), inState);
    plan.walkFrom = first->seconds;
    plan.walkTo = after != music.rows.end() ? after->seconds : music.rows.back().seconds;
    plan.cameraRate = manifest.scenes.at(static_cast<std::size_t>(source.scene)).cameraRate;
    plan.camera = manifest.scenes.at(static_cast<std::size_t>(source.scene)).camera;
    return plan;
}

ShowContentInputs defaultShowContentInputs(const std::string& sources) {
    return ShowContentInputs{sources, defaultSoundFontPath(), dejaVuSansBold(), dejaVuSans()};
}

namespace {

// The gain that meets the loudness, or the peak limit if that is lower, with
// a margin for the rounding down to whole volume steps.
double levellingGain(const LoudnessFigures& full) {
    const double loudnessGain = std::pow(10.0, (kMusicLoudnessLufs - full.integratedLufs) / 20.0);
    const double peakGain = std::pow(10.0, (kMusicPeakLimitDbtp - 0.3 - full.truePeakDbtp) / 20.0);
    return std::min(loudnessGain, peakGain);
}

}  // namespace

int levelledGlobalVolume(const LoudnessFigures& full) {
    // The mix scales with the global volume.
    const double volume = std::floor(128.0 * levellingGain(full));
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

std::vector<unsigned char> levelledModule(std::vector<unsigned char> module,
                                          const std::string& label, LoudnessFigures* figures) {
    // The Impulse Tracker header: "IMPM", and the global and mix volumes
    // (0..128) at offsets 0x30 and 0x31 of its 192 bytes.
    constexpr std::size_t kHeaderSize = 0xC0, kGlobalVolume = 0x30, kMixVolume = 0x31;
    if (module.size() < kHeaderSize || module[0] != 'I' || module[1] != 'M' || module[2] != 'P' ||
        module[3] != 'M') {
        throw DataError(label + ": not an Impulse Tracker module (save it from the tracker as .it)");
    }
    module[kGlobalVolume] = 128;
    int volume = 0;
    try {
        LoudnessFigures full = measureModuleLoudness(module, label);
        // The global volume only brings the music down: a module mixed
        // quieter than the show's level is first brought up by its mix volume
        // (the tracker's mixing volume), as far as that goes.
        double gain = levellingGain(full);
        if (gain > 1 && module[kMixVolume] > 0 && module[kMixVolume] < 128) {
            module[kMixVolume] = static_cast<unsigned char>(
                std::min(128.0, std::ceil(module[kMixVolume] * gain)));
            full = measureModuleLoudness(module, label);
            gain = levellingGain(full);
        }
        // Within a decibel of the level at full volume is near enough: it
        // plays as loud as it goes.
        constexpr double kNearEnoughGain = 1.122;
        if (gain > kNearEnoughGain) {
            throw DataError("too quiet for the show: " + figureText(full) +
                            " at full global and mix volume, the show plays at -16 LUFS; raise "
                            "the samples' or instruments' volumes in the tracker");
        }
        volume = gain > 1 ? 128 : levelledGlobalVolume(full);
    } catch (const DataError& e) {
        // Named by the module rather than as "music".
        std::string message = e.what();
        if (message.rfind("music: ", 0) == 0) message.erase(0, 7);
        throw DataError(label + ": " + message);
    }
    module[kGlobalVolume] = static_cast<unsigned char>(volume);
    if (figures != nullptr) *figures = measureModuleLoudness(module, label);
    return module;
}

void writeShowContent(const ShowContentInputs& inputs, const std::string& directory,
                      const std::function<void(const std::string&)>& progress,
                      const BakeCache& bakeCache) {
    auto say = [&](const std::string& step) {
        if (progress) progress(step);
    };

    // One build into a folder at a time: another one waits until this one
    // has read the archive it keeps items of and written its files, and
    // then builds on them. A bake or pack into the folder's zo3.dat takes
    // turns with it too.
    const ArchiveLock lock(directory + "/zo3.dat", "content",
                           std::numeric_limits<double>::infinity());

    // The sources are read first, so a missing one is found before the
    // music's few seconds of work.
    const ContentManifest manifest =
        readContentManifest(contentSourcePath(inputs.sources, kManifestFileName));
    const std::string programFile = contentSourcePath(inputs.sources, "zo3.plg");
    const std::vector<unsigned char> programs = readFileBytes(programFile);
    checkPrograms(programFile);
    BakeCache cache = bakeCache;
    cache.sources = inputs.sources;
    if (!cache.only.empty() && cache.previous.empty()) cache.previous = directory + "/zo3.dat";

    // --only that leaves the music out keeps the zo3.it built before.
    const std::string musicFile = directory + "/zo3.it";
    struct stat info;
    const bool keepMusic = !cache.only.empty() &&
                           std::find(cache.only.begin(), cache.only.end(), "music") == cache.only.end() &&
                           stat(musicFile.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    std::vector<unsigned char> builtMusic;
    // The photographs and the map's walk are taken at the moments the music
    // plays them.
    MusicMoments moments;
    if (keepMusic) {
        say("zo3.it: left as it was (not in --only)");
        moments = measureShowFit(readFileBytes(musicFile), musicFile).moments;
    } else {
        LoudnessFigures figures;
        std::vector<unsigned char> music;
        std::string label;
        if (manifest.music.generated) {
            SoundFont font(inputs.soundFont, 44100);
            label = "the generated score";
            music = showModule(font, &figures);
        } else {
            label = contentSourcePath(inputs.sources, manifest.music.module);
            music = readFileBytes(label);
        }
        // A module the show cannot end with is refused before it is levelled.
        const ShowFit fit = measureShowFit(music, label);
        if (!fit.refusal.empty()) throw DataError(label + ": " + fit.refusal);
        if (!manifest.music.generated) music = levelledModule(std::move(music), label, &figures);
        builtMusic = std::move(music);
        moments = fit.moments;
        say("zo3.it: " + figureText(figures) + ", from " +
            (manifest.music.generated ? label : manifest.music.module));
        for (const std::string& line : showFitLines(fit)) say("zo3.it:   " + line);
    }

    say("zo3.plg: the picture programs");

    ContentBakes bakes;
    MapPlan walk;
    try {
        bakes = showBakes(manifest, moments);
        walk = mapPlan(manifest, moments);
    } catch (const DataError& e) {
        // A position the music never plays, named in the manifest.
        throw DataError(inputs.sources + "/" + kManifestFileName + ": " + e.what());
    }
    const SceneSource& mapScene = manifest.scenes.at(static_cast<std::size_t>(manifest.map.scene));
    const GreyImage map =
        caveMap(contentSourcePath(inputs.sources, mapScene.source), inputs.labelFont, inputs.titleFont, walk);

    // The pictures in the order the set-up loads them, then the scene sets;
    // the logo's traced backdrop is finished into the logo.
    std::vector<ArchiveBlob> baked = bakedContent(cache, say, bakes);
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
    // The files are written together once everything is made, so that a
    // player watching them loads them at once, and a failure leaves them all
    // as they were: each goes to its temporary, and they replace the old
    // ones only when all are whole.
    std::vector<std::unique_ptr<OutputFile>> files;
    if (!keepMusic) files.push_back(written(musicFile, builtMusic.data(), builtMusic.size()));
    files.push_back(written(directory + "/zo3.plg", programs.data(), programs.size()));
    const std::vector<unsigned char> archive = buildArchive(blobs);
    files.push_back(written(directory + "/zo3.dat", archive.data(), archive.size()));
    const std::string record = sourcesRecord(inputs.sources, manifest, bakes);
    files.push_back(written(directory + "/" + kContentSourcesFile, record.data(), record.size()));
    std::vector<OutputFile*> set;
    for (const auto& file : files) set.push_back(file.get());
    commitTogether(set);
    say("zo3.dat: the logo, the cave's map, the photographs and the five scene sets");
}

}  // namespace zo3
