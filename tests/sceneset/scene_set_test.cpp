/*
 * Writes archives of a small two-face scene to temporary files, loads them as scene sets and
 * checks what is left in the state behind sceneRun(). A load fills a numbered slot, makes it the
 * active scene, sets the mesh threshold and appends the set to loadedSets, which owns what the
 * slot points at. A refused load must throw a DataError and change none of this. Batches must end
 * as single loads in request order would, whatever the thread count. Tests share that state, so
 * the fixture resets it before and after each one.
 */
#include "fixture.h"
#include "formats/file_writer.h"
#include "mesh/lit_mesh.h"
#include "resources/data_error.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zo3 {
namespace {

class SceneSetTest : public ::testing::Test {
protected:
    void SetUp() override { resetSceneRun(); }
    void TearDown() override { resetSceneRun(); }
};

// The subdivision of this scene marks five records, one per image column, so only a width of 5
// loads; 4 and 6 serve the refusal cases. The height is divided among the lights of the load.
std::vector<ArchiveBlob> squareBlobs(const std::string& name, int imageWidth = 5,
                                     int imageHeight = 1) {
    return sceneSetBlobs(name, test::unitSquareScene(), test::kSquareRefinement,
                         test::kSquareDecisions, test::flatImage(imageWidth, imageHeight, 40));
}

TEST_F(SceneSetTest, LoadsTheWorkedExampleIntoItsSlot) {
    test::TempFile file("square.dat");
    const Archive archive = test::writeArchive(file, squareBlobs("square", 5, 10));
    const LoadedSceneSet& loaded = loadSceneSet(archive, 5, 4, 77.0f, "square");

    const SceneRun& run = sceneRun();
    EXPECT_EQ(&loaded, run.loadedSets.back().get());
    const SceneSlot& slot = run.slots[5];
    ASSERT_NE(slot.scene, nullptr);
    EXPECT_EQ(slot.lightCount, 4);
    EXPECT_EQ(slot.framesPerLight, 2);  // 10 rows for 4 lights, truncated
    EXPECT_EQ(slot.litVertexCount, 5);
    EXPECT_EQ(run.meshThreshold, 77.0f);
    EXPECT_EQ(run.activeScene.scene, slot.scene);
    // The active scene repeats the slot's pointers, so both reach the same vertex table. The slot
    // in turn only points at the mesh list, which lives in the loaded set.
    EXPECT_EQ(run.activeScene.litVertexTable, slot.litVertexTable);

    ASSERT_EQ(slot.meshes, &loaded.meshes);
    ASSERT_EQ(loaded.meshes.size(), 1u);
    const LitMesh& mesh = *loaded.meshes[0];
    EXPECT_EQ(mesh.object, &slot.scene->objects[0]);
    // Mesh order is reversed file order: faces[0] is (V0, V2, V3).
    const MeshFace& fb = mesh.faces[0];
    const MeshFace& fa = mesh.faces[1];
    ASSERT_TRUE(fb.isSplit());
    ASSERT_TRUE(fa.isSplit());
    EXPECT_EQ(fb.midpoint, fa.midpoint);  // one record where the two halves meet
    // Columns follow the order in which records are marked: the three corners of fb, the shared
    // midpoint, then the one corner of fa not yet listed, 3 + 1 + 1 = 5. The light image is read
    // by column, so another order would give vertices each other's colours.
    const LitVertex* const expected[5] = {fb.cornerColours[0], fb.cornerColours[1],
                                          fb.cornerColours[2], fb.midpoint, fa.cornerColours[1]};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(slot.litVertexTable[i], expected[i]) << "column " << i;
    EXPECT_EQ(fb.midpoint->level, 3);
    EXPECT_EQ(fb.splitCode, 2);
    EXPECT_EQ(fa.splitCode, 4);

    const LoadedSceneSet& set = *run.loadedSets.back();
    EXPECT_EQ(set.refinementBytesRead, set.refinementBytes);
    EXPECT_EQ(set.refinementBytes, test::kSquareRefinement.size());
    EXPECT_EQ(set.decisionBytesRead, 2u);
    EXPECT_EQ(set.imageWidth, 5);
    EXPECT_EQ(set.imageHeight, 10);
    EXPECT_NEAR(slot.lightImage[0], 40, 1);
    // Three bytes per pixel make 5 * 10 * 3 = 150 bytes, so index 149 is the last one.
    EXPECT_NEAR(slot.lightImage[5 * 10 * 3 - 1], 40, 1);
}

TEST_F(SceneSetTest, ASecondLoadReplacesTheSlotAndKeepsTheFirstSet) {
    test::TempFile file("two.dat");
    std::vector<ArchiveBlob> blobs = squareBlobs("first");
    for (ArchiveBlob& blob : squareBlobs("second", 5, 3)) blobs.push_back(std::move(blob));
    const Archive archive = test::writeArchive(file, blobs);

    loadSceneSet(archive, 2, 1, 10.0f, "first");
    const Scene* first = sceneRun().slots[2].scene;
    // Loading the same name again builds a separate set, which is why three sets are expected at
    // the end and not two.
    loadSceneSet(archive, 6, 1, 20.0f, "first");
    loadSceneSet(archive, 2, 3, 30.0f, "second");

    const SceneRun& run = sceneRun();
    EXPECT_NE(run.slots[2].scene, first);
    EXPECT_EQ(run.slots[2].lightCount, 3);
    EXPECT_EQ(run.slots[2].framesPerLight, 1);
    EXPECT_NE(run.slots[6].scene, nullptr);
    EXPECT_EQ(run.slots[6].lightCount, 1);
    EXPECT_EQ(run.activeScene.scene, run.slots[2].scene);
    // The last load's threshold, whatever the slot.
    EXPECT_EQ(run.meshThreshold, 30.0f);
    // The replaced set stays in memory: nothing that was handed out dangles.
    ASSERT_EQ(run.loadedSets.size(), 3u);
    EXPECT_EQ(run.loadedSets[0]->scene.get(), first);
    EXPECT_EQ(run.loadedSets[0]->meshes[0]->faceCount, 2u);
}

// The worked example with its camera taken away.
std::vector<ArchiveBlob> withoutCameras() {
    SceneFileSource scene = test::unitSquareScene();
    scene.cameras.clear();
    return sceneSetBlobs("square", scene, test::kSquareRefinement, test::kSquareDecisions,
                         test::flatImage(5, 1, 40));
}

// One load that must throw. The fault is looked up as a substring, while the prefix with the file
// path and the set name is checked on its own.
struct RefusedCase {
    const char* name;
    std::vector<ArchiveBlob> blobs;
    int slot;
    int lights;
    const char* fault;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<ArchiveBlob> without(const std::string& entry) {
    std::vector<ArchiveBlob> blobs = squareBlobs("square");
    blobs.erase(std::remove_if(blobs.begin(), blobs.end(),
                               [&](const ArchiveBlob& b) { return b.name == entry; }),
                blobs.end());
    // Keep the archive non-empty and the lookups meaningful.
    blobs.push_back({"other.bin", {1, 2, 3}});
    return blobs;
}

// The scene and the image stay valid, so a stream cut short is the only fault. The decision case
// passes 1 byte where the full load reads 2.
std::vector<ArchiveBlob> withStreams(std::vector<std::uint8_t> refinement,
                                     std::vector<std::uint8_t> decisions) {
    return sceneSetBlobs("square", test::unitSquareScene(), refinement, decisions,
                         test::flatImage(5, 1, 40));
}

class Refused : public SceneSetTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, NamesTheSetAndTheFaultAndChangesNothing) {
    const RefusedCase& c = GetParam();
    test::TempFile file("refused.dat");
    const Archive archive = test::writeArchive(file, c.blobs);
    try {
        loadSceneSet(archive, c.slot, c.lights, 12.0f, "square");
        // FAIL returns from the test, so the state checks after the handler are reached only by a
        // refused load.
        FAIL() << "loaded";
    } catch (const DataError& e) {
        const std::string message = e.what();
        // A backward search from position 0 can match only there, which makes this a starts-with
        // check.
        EXPECT_EQ(message.rfind(file.path() + ": scene set square: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    const SceneRun& run = sceneRun();
    // The load asked for 12.0; a refusal must come before that threshold, a slot or a set is
    // stored.
    EXPECT_EQ(run.meshThreshold, kInitialMeshThreshold);
    EXPECT_EQ(run.activeScene.scene, nullptr);
    EXPECT_TRUE(run.loadedSets.empty());
    for (const SceneSlot& slot : run.slots) EXPECT_EQ(slot.scene, nullptr);
}

// Each case spoils one thing and keeps the rest loadable: 21 lights come with 21 image rows, so
// only the light limit is broken. With 4 columns the fifth record has no column, and with 6
// columns the five records leave one over.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedCase{"NoDecisionStream", without("square.orz"), 0, 1,
                    "the archive has no entry square.orz"},
        RefusedCase{"NoRefinementStream", without("square.mez"), 0, 1,
                    "the archive has no entry square.mez"},
        RefusedCase{"NoLightImage", without("square.3dz"), 0, 1,
                    "the archive has no entry square.3dz"},
        RefusedCase{"NoSceneFile", without("square.bzp"), 0, 1,
                    "the archive has no entry square.bzp"},
        RefusedCase{"NoLights", squareBlobs("square"), 0, 0, "light count 0 is outside 1..20"},
        RefusedCase{"TwentyOneLights", squareBlobs("square", 5, 21), 0, 21,
                    "light count 21 is outside 1..20"},
        RefusedCase{"SlotEight", squareBlobs("square"), 8, 1, "slot 8 is outside 0..7"},
        RefusedCase{"NegativeSlot", squareBlobs("square"), -1, 1, "slot -1 is outside 0..7"},
        RefusedCase{"FewerRowsThanLights", squareBlobs("square", 5, 3), 0, 4,
                    "the light image has 3 rows, fewer than its 4 lights"},
        RefusedCase{"ImageTooNarrow", squareBlobs("square", 4, 1), 0, 1,
                    "marks more records than the light image has columns (4)"},
        RefusedCase{"ImageTooWide", squareBlobs("square", 6, 1), 0, 1,
                    "the light image is 6 pixels wide but the subdivision marks 5 records"},
        RefusedCase{"RefinementCutShort", withStreams({10, 10, 10, 10, 3, 0}, {255, 255}), 0, 1,
                    "the refinement stream ends after 6 bytes"},
        RefusedCase{"DecisionsCutShort", withStreams(test::kSquareRefinement, {255}), 0, 1,
                    "the decision stream ends after 1 bytes"},
        RefusedCase{"NoCamera", withoutCameras(), 0, 1, "the scene file has no camera"}),
    [](const ::testing::TestParamInfo<RefusedCase>& testInfo) { return testInfo.param.name; });

// Four sets a, b, c, d of the worked example in one archive; `broken`
// names the ones whose light image is one column too wide.
Archive batchArchive(const test::TempFile& file, const std::string& broken) {
    std::vector<ArchiveBlob> blobs;
    for (const char* name : {"a", "b", "c", "d"}) {
        // The names are single letters, so the search works as a set lookup: a broken string of ad
        // widens a and d. The height of 2 gives each of b's two lights a row.
        const int width = broken.find(name) != std::string::npos ? 6 : 5;
        for (ArchiveBlob& blob : squareBlobs(name, width, 2)) blobs.push_back(std::move(blob));
    }
    return test::writeArchive(file, blobs);
}

// The order of the list is the order of loading; the slot numbers 6, 1, 3, 0 show that it does not
// follow them. No slot repeats, so each set can still be found in its slot after the last load.
std::vector<SceneSetRequest> batchOf(int badSlotOfC = 3) {
    return {{6, 1, "a"}, {1, 2, "b"}, {badSlotOfC, 1, "c"}, {0, 1, "d"}};
}

struct BatchCase {
    const char* name;
    std::string broken;  // sets with a damaged light image
    int slotOfC;
    int loaded;  // sets loaded before the first failure
    std::string fault;  // the error thrown, "" for none
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class Batch : public SceneSetTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(Batch, LoadsAsTheCallsInTurnWouldOnAnyNumberOfThreads) {
    const BatchCase& c = GetParam();
    test::TempFile file("batch.dat");
    const Archive archive = batchArchive(file, c.broken);
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        // The previous round leaves its sets in the shared run, which would upset the count below.
        resetSceneRun();
        std::string fault;
        try {
            // Construction and finish are both inside the try, so it does not matter which of them
            // throws. The batch is destroyed at the end of the block, before the run is checked.
            SceneSetBatch batch(archive, batchOf(c.slotOfC), 40.0f, threads);
            batch.finish();
        } catch (const DataError& e) {
            fault = e.what();
        }
        EXPECT_EQ(fault, c.fault.empty() ? "" : file.path() + ": scene set " + c.fault);
        const SceneRun& run = sceneRun();
        // A mismatch has to end the test here, since the loop indexes loadedSets up to this count.
        ASSERT_EQ(run.loadedSets.size(), static_cast<std::size_t>(c.loaded));
        const std::vector<SceneSetRequest> requests = batchOf(c.slotOfC);
        for (int i = 0; i < c.loaded; ++i) {
            EXPECT_EQ(run.loadedSets[i]->name, requests[i].name);
            EXPECT_EQ(run.slots[requests[i].slot].scene, run.loadedSets[i]->scene.get());
            EXPECT_EQ(run.slots[requests[i].slot].lightCount, requests[i].lightCount);
        }
        if (c.loaded > 0) {
            EXPECT_EQ(run.activeScene.scene, run.loadedSets.back()->scene.get());
            EXPECT_EQ(run.meshThreshold, 40.0f);
        } else {
            EXPECT_EQ(run.meshThreshold, kInitialMeshThreshold);
        }
    }
}

// The reported error belongs to the earliest failing request, however the threads finish. With c
// and d both damaged, a and b are loaded and c is named; with a damaged, nothing is loaded
// although b and c are good.
INSTANTIATE_TEST_SUITE_P(
    Cases, Batch,
    ::testing::Values(
        BatchCase{"AllGood", "", 3, 4, ""},
        BatchCase{"FirstFails", "ad", 3, 0,
                  "a: the light image is 6 pixels wide but the subdivision marks 5 records"},
        BatchCase{"ThirdFailsAndFourth", "cd", 3, 2,
                  "c: the light image is 6 pixels wide but the subdivision marks 5 records"},
        BatchCase{"ASlotOutsideTheRange", "d", 9, 2, "c: slot 9 is outside 0..7"},
        BatchCase{"LastFails", "d", 3, 3,
                  "d: the light image is 6 pixels wide but the subdivision marks 5 records"}),
    [](const ::testing::TestParamInfo<BatchCase>& testInfo) { return testInfo.param.name; });

// Leaving the inner block destroys the batch without a call to finish. The run must stay empty, so
// results may be stored there only by finish and not while the sets are being prepared.
TEST_F(SceneSetTest, ABatchDroppedUnfinishedLoadsNothing) {
    test::TempFile file("batch.dat");
    const Archive archive = batchArchive(file, "");
    { SceneSetBatch batch(archive, batchOf(), 40.0f, 3); }
    EXPECT_TRUE(sceneRun().loadedSets.empty());
    EXPECT_EQ(sceneRun().slots[6].scene, nullptr);
}

TEST_F(SceneSetTest, UsesTheShowArchive) {
    test::TempFile file("show.dat");
    writeFileBytes(file.path(), buildArchive(squareBlobs("mriz")));
    ASSERT_TRUE(openArchive(file.path()));
    // This overload takes no archive and reads the one that openArchive has just made current.
    EXPECT_EQ(loadSceneSet(0, 1, 1024.0f, "mriz").values.litVertexCount, 5);
    // The fixture calls only resetSceneRun, so the shared archive is emptied here, before the
    // temporary file object goes out of scope.
    showArchive() = Archive{};
}

}  // namespace
}  // namespace zo3
