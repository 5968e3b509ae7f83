/*
 * Loads scene sets from an archive and makes them current in the shared SceneRun. buildSceneSet
 * reads, subdivides and flattens a set without touching the run, and installSceneSet then
 * publishes it and takes ownership. loadSceneSet does both in turn; SceneSetBatch spreads the
 * builds over threads and installs the results in request order from finish(). A build reports
 * failure by throwing, so a set that fails is never installed.
 */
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
#include <atomic>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

namespace zo3 {

// Defined here because the unique_ptr members need Scene, LitMesh and PreparedDraw as complete
// types to destroy them.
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

// installSceneSet indexes run.slots without a check of its own, so this must run first; slot 8 is
// already refused.
void checkSlot(const Archive& archive, int slot, const std::string& name) {
    if (slot < 0 || slot >= kSceneSlotCount) {
        throw DataError(setLabel(archive, name) + ": slot " + std::to_string(slot) +
                        " is outside 0.." + std::to_string(kSceneSlotCount - 1));
    }
}

// Everything of a load but making the set current: touches nothing shared,
// so several sets can be built at once.
std::unique_ptr<LoadedSceneSet> buildSceneSet(const Archive& archive, int lightCount,
                                              float meshThreshold, const std::string& name) {
    const std::string label = setLabel(archive, name);
    if (lightCount < 1 || lightCount > kMaxLights) {
        throw DataError(label + ": light count " + std::to_string(lightCount) +
                        " is outside 1.." + std::to_string(kMaxLights));
    }
    const std::string lightName = name + ".3dz";
    const std::string refinementName = name + ".mez";
    const std::string decisionName = name + ".orz";
    const std::string sceneName = name + ".bzp";
    // All four are looked up before anything is unpacked, so a missing entry is reported by name.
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

    // Rounds down: 100 rows for 3 lights give 33 frames each, and 2 rows for 3 lights give 0,
    // which is refused. lightCount is at least 1 here, so the division is defined.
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
    // One walk with one pair of sources serves all meshes, so they must be refined in object
    // order.
    for (const std::unique_ptr<LitMesh>& mesh : set->meshes) {
        if (!walk.refineMesh(*mesh)) throw DataError(label + ": " + walk.error());
    }
    // Column v of the image lights record v of the table, so the two counts have to be equal.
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
    // Needs the trees fully split and the table complete, since it walks the first and numbers the
    // records of the second. It keeps the address of set->meshes, which stays put because the set
    // lives on the heap.
    set->prepared = prepareDraw(set->meshes, set->litVertexTable.data(),
                                static_cast<int>(set->litVertexTable.size()), meshThreshold);

    // Plain pointers into the set. Moving the unique_ptr that owns it does not move the set, so
    // they hold for as long as it lives.
    SceneSlot& values = set->values;
    values.scene = set->scene.get();
    values.litVertexCount = static_cast<int>(set->litVertexTable.size());
    values.lightImage = set->lightImage.data();
    values.framesPerLight = framesPerLight;
    values.lightCount = lightCount;
    values.litVertexTable = set->litVertexTable.data();
    values.meshes = &set->meshes;
    values.prepared = set->prepared.get();
    return set;
}

const LoadedSceneSet& installSceneSet(std::unique_ptr<LoadedSceneSet> set, int slot,
                                      float meshThreshold) {
    const SceneSlot& values = set->values;
    const Scene& scene = *set->scene;
    SceneRun& run = sceneRun();
    run.meshThreshold = meshThreshold;
    // One waiting chain per object at most: the hierarchy walk never grows it.
    if (run.hierarchySteps.capacity() < scene.objects.size() + 1) {
        run.hierarchySteps.reserve(scene.objects.size() + 1);
    }
    run.activeScene = values;
    run.slots[slot] = values;
    // Ownership passes to the run, and sets loaded earlier into the same slot stay in the list.
    // The references taken above remain valid, as only the pointer moves.
    run.loadedSets.push_back(std::move(set));
    return *run.loadedSets.back();
}

}  // namespace

const LoadedSceneSet& loadSceneSet(const Archive& archive, int slot, int lightCount,
                                   float meshThreshold, const std::string& name) {
    checkSlot(archive, slot, name);
    // Nothing of the run changes before the set is known to be good.
    return installSceneSet(buildSceneSet(archive, lightCount, meshThreshold, name), slot,
                           meshThreshold);
}

const LoadedSceneSet& loadSceneSet(int slot, int lightCount, float meshThreshold,
                                   const std::string& name) {
    return loadSceneSet(showArchive(), slot, lightCount, meshThreshold, name);
}

// State shared by the caller and the workers. The archive is held by reference and must outlive
// the batch.
struct SceneSetBatch::Work {
    const Archive& archive;
    std::vector<SceneSetRequest> requests;
    float meshThreshold = 0;
    // The order the threads take the sets in: the largest first, for balance.
    std::vector<std::size_t> takingOrder;
    // Each fetch_add hands out a different position in takingOrder, so no set is built twice.
    std::atomic<std::size_t> nextTaken{0};
    // The lowest request index that failed. The maximum means none, as no index is greater.
    std::atomic<std::size_t> firstFailure{std::numeric_limits<std::size_t>::max()};
    std::atomic<bool> dropped{false};
    // Each slot written by the one thread that took the set, read after the join.
    std::vector<std::unique_ptr<LoadedSceneSet>> built;
    std::vector<std::exception_ptr> errors;
    std::vector<std::thread> workers;

    Work(const Archive& a, std::vector<SceneSetRequest> r, float threshold)
        : archive(a), requests(std::move(r)), meshThreshold(threshold) {}

    // Run by each worker and by the caller in finish(), until the sets run out or the batch is
    // dropped. A drop is noticed between sets, so a build under way is completed first.
    void takeSets() {
        while (!dropped.load()) {
            const std::size_t taken = nextTaken.fetch_add(1);
            if (taken >= takingOrder.size()) return;
            const std::size_t i = takingOrder[taken];
            // A set after one that failed would never be loaded.
            if (i > firstFailure.load()) continue;
            const SceneSetRequest& request = requests[i];
            // An exception leaving a thread's function would end the program, so each is stored
            // for finish() to rethrow.
            try {
                checkSlot(archive, request.slot, request.name);
                built[i] = buildSceneSet(archive, request.lightCount, meshThreshold, request.name);
            } catch (...) {
                errors[i] = std::current_exception();
                // Lowers firstFailure to i unless it is already smaller. A failed exchange reloads
                // `failure` and the test repeats: with 5 stored, a failure of set 2 replaces it,
                // and a later one of set 4 changes nothing.
                std::size_t failure = firstFailure.load();
                while (i < failure && !firstFailure.compare_exchange_weak(failure, i)) {
                }
            }
        }
    }

    // Clearing the list makes a second call harmless, as when the destructor follows finish().
    void join() {
        for (std::thread& worker : workers) worker.join();
        workers.clear();
    }
};

SceneSetBatch::SceneSetBatch(const Archive& archive, std::vector<SceneSetRequest> requests,
                             float meshThreshold, unsigned threads)
    : work_(std::make_unique<Work>(archive, std::move(requests), meshThreshold)) {
    Work& work = *work_;
    const std::size_t count = work.requests.size();
    // Sized before any thread starts, so the vectors never move while threads write their own
    // elements.
    work.built.resize(count);
    work.errors.resize(count);
    // The summed entry sizes serve as an estimate of each set's build time.
    std::vector<std::int64_t> sizes(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        for (const char* suffix : {".bzp", ".mez", ".orz", ".3dz"}) {
            sizes[i] += entrySize(archive, work.requests[i].name + suffix);
        }
        work.takingOrder.push_back(i);
    }
    // Stable, so equal sizes keep request order: sizes 10, 30, 30 are taken as 1, 2, 0.
    std::stable_sort(work.takingOrder.begin(), work.takingOrder.end(),
                     [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    // hardware_concurrency() may return 0 when the number is unknown; the caller's thread still
    // counts as one.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // The caller is one of the threads: 8 threads for 3 sets start 2 workers, and 1 thread starts
    // none, leaving all building to finish(). The test on count keeps an empty batch from going
    // below zero.
    const std::size_t workers = std::min<std::size_t>(threads, count) - (count > 0 ? 1 : 0);
    // Room first: once a thread runs, nothing here may throw but its own start.
    work.workers.reserve(workers);
    try {
        for (std::size_t w = 0; w < workers; ++w) {
            work.workers.emplace_back([&work] { work.takeSets(); });
        }
    } catch (const std::system_error&) {
        // No more threads: the caller's builds what is left.
    }
}

// The join cannot be left out: the workers use *work_, and destroying a joinable std::thread ends
// the program.
SceneSetBatch::~SceneSetBatch() {
    work_->dropped = true;
    work_->join();
}

void SceneSetBatch::finish() {
    Work& work = *work_;
    work.takeSets();
    // Must come before the loop, which reads what the workers wrote.
    work.join();
    for (std::size_t i = 0; i < work.requests.size(); ++i) {
        // Skipped sets have neither a result nor an error, but they always lie after a failed one,
        // so this throws before the loop reaches them.
        if (work.errors[i]) std::rethrow_exception(work.errors[i]);
        installSceneSet(std::move(work.built[i]), work.requests[i].slot, work.meshThreshold);
    }
    // With no requests left, calling finish() again installs nothing.
    work.requests.clear();
}

void resetSceneRun() {
    SceneRun& run = sceneRun();
    // Supplies the starting threshold and weights from the member initialisers, so they are not
    // repeated here.
    const SceneRun fresh;
    std::fill(std::begin(run.slots), std::end(run.slots), SceneSlot{});
    run.activeScene = SceneSlot{};
    run.meshThreshold = fresh.meshThreshold;
    std::copy(std::begin(fresh.lightIntensities), std::end(fresh.lightIntensities),
              run.lightIntensities);
    // Freed last, after the slots and the active scene stopped pointing into the sets. References
    // returned by earlier loads end here.
    run.loadedSets.clear();
}

}  // namespace zo3
