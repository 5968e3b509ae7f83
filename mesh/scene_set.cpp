#include "mesh/scene_set.h"

#include "mesh/byte_source.h"
#include "mesh/lit_mesh.h"
#include "mesh/prepared_draw.h"
#include "mesh/subdivision.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/light_image.h"
#include "scene/hierarchy.h"
#include "scene/packed_entry.h"
#include "scene/scene.h"
#include "scene/scene_file.h"

#include <algorithm>

namespace zo3 {

LoadedSceneSet::LoadedSceneSet() = default;
LoadedSceneSet::~LoadedSceneSet() = default;
SceneRun::SceneRun() = default;
SceneRun::~SceneRun() = default;

SceneRun& sceneRun() {
    static SceneRun run;
    return run;
}

namespace {

std::string setLabel(const Archive& archive, const std::string& name) {
    return archivePath(archive) + ": scene set " + name;
}

}  // namespace

const LoadedSceneSet& loadSceneSet(const Archive& archive, int slot, int lightCount,
                                   float meshThreshold, const std::string& name) {
    const std::string label = setLabel(archive, name);
    if (slot < 0 || slot >= kSceneSlotCount) {
        throw DataError(label + ": slot " + std::to_string(slot) + " is outside 0.." +
                        std::to_string(kSceneSlotCount - 1));
    }
    if (lightCount < 1 || lightCount > kMaxLights) {
        throw DataError(label + ": light count " + std::to_string(lightCount) +
                        " is outside 1.." + std::to_string(kMaxLights));
    }
    const std::string lightName = name + ".3dz";
    const std::string refinementName = name + ".mez";
    const std::string decisionName = name + ".orz";
    const std::string sceneName = name + ".bzp";
    for (const std::string* entry : {&decisionName, &refinementName, &lightName, &sceneName}) {
        // No blob can start at offset 0 (the entry count is there).
        if (entryOffset(archive, *entry) == 0) {
            throw DataError(label + ": the archive has no entry " + *entry);
        }
    }

    auto set = std::make_unique<LoadedSceneSet>();
    set->name = name;
    std::optional<std::vector<unsigned char>> decisions = readPackedEntry(archive, decisionName);
    std::optional<std::vector<unsigned char>> refinement =
        readPackedEntry(archive, refinementName);
    LightImage image = loadLightImage(archive, lightName);
    set->scene = readSceneFile(archive, sceneName);
    if (!decisions || !refinement || !set->scene) {
        throw DataError(label + ": an entry vanished while loading");
    }
    Scene& scene = *set->scene;
    // Every frame views the scene through its camera 0.
    if (scene.cameras.empty()) throw DataError(label + ": the scene file has no camera");
    for (const SceneObject& object : scene.objects) {
        set->meshes.push_back(buildLitMesh(scene, object));
    }

    const int framesPerLight = image.height / lightCount;
    if (framesPerLight == 0) {
        throw DataError(label + ": the light image has " + std::to_string(image.height) +
                        " rows, fewer than its " + std::to_string(lightCount) + " lights");
    }
    const std::size_t columns = static_cast<std::size_t>(image.width);
    set->litVertexTable.reserve(columns);
    MemoryByteSource refinementSource(refinement->data(), refinement->size());
    MemoryByteSource decisionSource(decisions->data(), decisions->size());
    SubdivisionWalk walk(refinementSource, decisionSource, set->litVertexTable, columns);
    for (const std::unique_ptr<LitMesh>& mesh : set->meshes) {
        if (!walk.refineMesh(*mesh)) throw DataError(label + ": " + walk.error());
    }
    if (set->litVertexTable.size() != columns) {
        throw DataError(label + ": the light image is " + std::to_string(image.width) +
                        " pixels wide but the subdivision marks " +
                        std::to_string(set->litVertexTable.size()) + " records");
    }
    set->refinementBytesRead = walk.refinementBytesRead();
    set->refinementBytes = refinement->size();
    set->decisionBytesRead = walk.decisionBytesRead();
    set->decisionBytes = decisions->size();
    set->imageWidth = image.width;
    set->imageHeight = image.height;
    set->lightImage = std::move(image.pixels);
    set->prepared = prepareDraw(set->meshes, set->litVertexTable.data(),
                                static_cast<int>(set->litVertexTable.size()), meshThreshold);

    SceneSlot& values = set->values;
    values.scene = set->scene.get();
    values.litVertexCount = static_cast<int>(set->litVertexTable.size());
    values.lightImage = set->lightImage.data();
    values.framesPerLight = framesPerLight;
    values.lightCount = lightCount;
    values.litVertexTable = set->litVertexTable.data();
    values.meshes = &set->meshes;
    values.prepared = set->prepared.get();

    // Nothing of the run changes before the set is known to be good.
    SceneRun& run = sceneRun();
    run.meshThreshold = meshThreshold;
    // One waiting chain per object at most: the hierarchy walk never grows it.
    if (run.hierarchySteps.capacity() < scene.objects.size() + 1) {
        run.hierarchySteps.reserve(scene.objects.size() + 1);
    }
    run.activeScene = values;
    run.slots[slot] = values;
    run.loadedSets.push_back(std::move(set));
    return *run.loadedSets.back();
}

const LoadedSceneSet& loadSceneSet(int slot, int lightCount, float meshThreshold,
                                   const std::string& name) {
    return loadSceneSet(showArchive(), slot, lightCount, meshThreshold, name);
}

void resetSceneRun() {
    SceneRun& run = sceneRun();
    const SceneRun fresh;
    std::fill(std::begin(run.slots), std::end(run.slots), SceneSlot{});
    run.activeScene = SceneSlot{};
    run.meshThreshold = fresh.meshThreshold;
    std::copy(std::begin(fresh.lightIntensities), std::end(fresh.lightIntensities),
              run.lightIntensities);
    run.loadedSets.clear();
}

}  // namespace zo3
