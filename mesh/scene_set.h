// Scene sets: the four archive entries of one 3D scene (".bzp" scene file,
// ".3dz" light image, ".mez" and ".orz" subdivision streams) loaded into one
// of eight slots, and the run's scene state that the frame functions read.
#pragma once

#include "scene/hierarchy.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zo3 {

struct Archive;
struct Scene;
struct LitMesh;
struct LitVertex;
struct PreparedDraw;

constexpr int kSceneSlotCount = 8;
constexpr int kMaxLights = 20;
constexpr float kInitialMeshThreshold = 255.0f;
// One weight per light at start: the first four lights full, the rest off.
constexpr float kInitialLightIntensities[kMaxLights] = {1, 1, 1, 1};

// The values that make a loaded scene set current: the six the light and the
// drawing read, and the lit meshes of its objects. A slot and the active
// scene hold the same record; the memory it points into belongs to a
// LoadedSceneSet of the run.
struct SceneSlot {
    Scene* scene = nullptr;
    int litVertexCount = 0;
    // RGB bytes, bottom image row first, litVertexCount pixels per row (the
    // loader refuses an image of another width).
    const std::uint8_t* lightImage = nullptr;
    int framesPerLight = 0;
    int lightCount = 0;
    LitVertex* const* litVertexTable = nullptr;  // litVertexCount entries, marking order
    const std::vector<std::unique_ptr<LitMesh>>* meshes = nullptr;  // one per object, in order
    // The set's triangles flattened at its load's meshThreshold; the light
    // evaluation writes their colours.
    PreparedDraw* prepared = nullptr;
};

// Everything one load allocated. Kept for the rest of the run even when its
// slot is loaded again, so that nothing reachable from a copied slot value
// ever dangles.
struct LoadedSceneSet {
    std::string name;
    std::unique_ptr<Scene> scene;
    std::vector<std::unique_ptr<LitMesh>> meshes;  // one per object, in object order
    std::vector<std::uint8_t> lightImage;
    int imageWidth = 0;
    int imageHeight = 0;
    std::vector<LitVertex*> litVertexTable;
    std::unique_ptr<PreparedDraw> prepared;
    // How far the walk read the two streams, for inspection by the tools.
    std::size_t refinementBytesRead = 0;
    std::size_t refinementBytes = 0;
    std::size_t decisionBytesRead = 0;
    std::size_t decisionBytes = 0;
    SceneSlot values;

    LoadedSceneSet();
    ~LoadedSceneSet();
};

// The show's scene state: one instance, written by the loader and read by the
// show's frame (renderSceneFrame). Tools and tests use the set that
// loadSceneSet returns instead.
struct SceneRun {
    SceneSlot slots[kSceneSlotCount];
    SceneSlot activeScene;
    // Level of detail of the drawing: a split patch whose midpoint level is at
    // least this is drawn whole.
    float meshThreshold = kInitialMeshThreshold;
    // One weight per light, in the log domain of the light data.
    float lightIntensities[kMaxLights] = {1, 1, 1, 1};
    std::vector<std::unique_ptr<LoadedSceneSet>> loadedSets;  // every load, in load order
    // The hierarchy walk's work list, reserved by the loader for its largest scene.
    std::vector<HierarchyStep> hierarchySteps;

    SceneRun();
    ~SceneRun();
};

SceneRun& sceneRun();

// Loads the scene set `name` (at most 11 characters) from the archive: its
// ".orz" and ".mez" streams, its ".3dz" light image and its ".bzp" scene file;
// builds every object's lit mesh, subdivides every face, and makes the set
// both the active scene and the content of `slot`. meshThreshold becomes the
// run's threshold. Returns the loaded set, which lives for the rest of the run.
//
// Throws DataError, changing nothing, for a set the show cannot draw: a slot
// outside 0..7, a light count outside 1..20, a missing entry, an image with
// fewer rows than lights or whose width differs from the number of records
// the subdivision marks, streams that end before the walk does; the message
// names the scene set. Damaged entries throw their readers' DataError.
const LoadedSceneSet& loadSceneSet(const Archive& archive, int slot, int lightCount,
                                   float meshThreshold, const std::string& name);
// The same on the run's archive (showArchive()).
const LoadedSceneSet& loadSceneSet(int slot, int lightCount, float meshThreshold,
                                   const std::string& name);

// One set of a batch: what loadSceneSet takes.
struct SceneSetRequest {
    int slot = 0;
    int lightCount = 1;
    std::string name;
};

// Loads a batch of scene sets with the result of calling loadSceneSet on each
// in turn, in less time: the sets are built on worker threads from the start
// (the caller may do other work meanwhile, as long as it leaves the scene run
// alone) and on the caller's thread in finish(), then made current in the
// batch's order. When a set fails, the sets before it are loaded, the ones
// after it are not, and its error is thrown from finish(), as the calls in
// turn would have done. A batch dropped without finish() loads nothing.
class SceneSetBatch {
public:
    // `threads` counts the caller's; 0 uses one per processor.
    SceneSetBatch(const Archive& archive, std::vector<SceneSetRequest> requests,
                  float meshThreshold, unsigned threads = 0);
    ~SceneSetBatch();
    SceneSetBatch(const SceneSetBatch&) = delete;
    SceneSetBatch& operator=(const SceneSetBatch&) = delete;

    void finish();

private:
    struct Work;
    std::unique_ptr<Work> work_;
};

// Back to the state at start (for tests and tools that load several times).
void resetSceneRun();

}  // namespace zo3
