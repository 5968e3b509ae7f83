// zo3-tool import and bzp --pose, run as programs.
#include "formats/archive_writer.h"
#include "formats/scene_writer.h"
#include "resources/archive.h"
#include "resources/file_bytes.h"
#include "scene/scene_file.h"
#include "tests/import/gltf_fixture.h"
#include "tests/resources/test_files.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zo3 {
namespace {

using test::GltfScene;
using test::ScratchFile;
using test::ToolRun;

// Runs zo3-tool as a separate program and holds its exit status, standard output and standard
// error against fixed text. The import tests start from small scenes built in memory and written
// as glTF to a scratch file; many bad inputs come from damaging one value, either in the scene
// struct or in its JSON text. Two tables drive the failures: broken files must give status 1,
// wrong arguments status 2. The pose tests instead pack a keyed two-object scene into an archive
// and check the matrices printed for a given time.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One root node with one quad of 4 vertices and 6 indices. The table of bad inputs patches this
// scene's JSON by searching for exact text such as "count":4 or "mesh":0, and its messages quote
// the node name, so a change here can break rows far below.
GltfScene namedQuad() {
    GltfScene scene;
    scene.materials = {{"Glow", {1, 1, 1}}};
    scene.meshes = {{test::quad(0)}};
    scene.nodes = {{"A long node name", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0}};
    scene.roots = {0};
    return scene;
}

TEST(ImportTool, WritesThePackedSceneAndReportsEachObject) {
    ScratchFile in("scene.gltf", test::bytesOf(test::gltfJson(namedQuad())));
    ScratchFile out("scene.bzp");
    const ToolRun run = test::runTool({"import", in.path(), out.path(), "--tolerance", "0.25"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so the order counts too: renamed nodes, renamed materials, one
    // line for each object under its new name, then the deviation with the 0.25 given on the
    // command line.
    EXPECT_EQ(run.out,
              "A long node name -> A long node\n"
              "Glow -> GlowLIGHT\n"
              "A long node 4 2 2\n"
              "largest deviation 0.0000 mm (tolerance 0.25 mm, 1 frames at 60 Hz)\n");
    // Each warning repeats the input path. Because the full text of standard error is compared,
    // one additional warning, or the two in the other order, fails the test.
    const std::string warning = "zo3-tool import: warning: " + in.path() + ": ";
    EXPECT_EQ(run.err, warning +
                           "material \"Glow\" emits but its name marks no light (LIGHTn or "
                           "SVETLOn): it is taken as light 0 under the name \"GlowLIGHT\"\n" +
                           warning + "no camera; camera 0 looks at the scene from the front\n");
    // readSceneFile takes its scene from an archive, so the tool's output is wrapped in one before
    // it is read back. This shows that the file can be loaded and not merely that it was written.
    ScratchFile archiveFile("scene.dat", buildArchive({{"scene.bzp", readFileBytes(out.path())}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, archiveFile.path()));
    const std::unique_ptr<Scene> scene = readSceneFile(archive, "scene.bzp");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->objectCount, 1);
    EXPECT_EQ(scene->materialNames, std::vector<std::string>{"GlowLIGHT"});
}

// A floor laid on the bottom of a room's box: the warning names both.
TEST(ImportTool, WarnsOfFacesThatOverlapInOnePlane) {
    GltfScene scene;
    scene.materials = {{"Floor"}, {"Wall"}};
    scene.meshes = {{test::quad(0, 2)}, {test::box({4, 3, 4}, true, 1)}};
    // A quarter turn of -90 degrees about x carries the z axis onto +y, which lays the quad flat
    // as a floor.
    const auto up = test::turn(-3.14159265358979 / 2, 1, 0, 0);
    // The box is 3 high and its node is raised by 1.5, so its bottom comes to y = 0, the plane of
    // the floor. Both cover 4 by 4 there, which gives the 16.0 m2 in the warning.
    scene.nodes = {{"floor", {}, {0, 0, 0}, {up[0], up[1], up[2], up[3]}, {1, 1, 1}, 0},
                   {"walls", {}, {0, 1.5, 0}, {0, 0, 0, 1}, {1, 1, 1}, 1}};
    scene.roots = {0, 1};
    ScratchFile in("room.gltf", test::bytesOf(test::gltfJson(scene)));
    ScratchFile out("room.bzp");
    const ToolRun run = test::runTool({"import", in.path(), out.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Searched for rather than compared whole, since this scene has no camera either and so draws
    // that warning as well.
    EXPECT_NE(run.err.find("zo3-tool import: warning: " + in.path() +
                           ": faces of \"floor\" (material \"Floor\") and \"walls\" (material "
                           "\"Wall\") overlap in one plane over 16.0 m2: the show cannot order them "
                           "and they flicker\n"),
              std::string::npos)
        << run.err;
    // The overlap is only a warning: the status stays 0 and the scene is still written.
    EXPECT_TRUE(exists(out.path()));
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct BadInput {
    const char* name;
    // A function rather than finished bytes, so the input is built when its own test runs and not
    // while the table is being set up.
    std::function<std::vector<unsigned char>()> bytes;
    std::string message;  // after "zo3-tool import: PATH: "
};
// GoogleTest finds this by overload and prints the row's name on failure, in place of a dump of
// the struct's bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
class ImportToolBadInputTest : public ::testing::TestWithParam<BadInput> {};

// The message is compared with exactly one line feed after it, so a second line of complaint fails
// the test. The output path must hold no file afterwards, which means a failed import may leave no
// partial scene behind.
TEST_P(ImportToolBadInputTest, OneLineExitOneAndNoFile) {
    ScratchFile in("bad.gltf", GetParam().bytes());
    ScratchFile out("bad.bzp");
    const ToolRun run = test::runTool({"import", in.path(), out.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zo3-tool import: " + in.path() + ": " + GetParam().message + "\n");
    EXPECT_FALSE(exists(out.path()));
}

// The scene's JSON with each `from` replaced by the `to` after it.
std::vector<unsigned char> edited(const GltfScene& scene, const std::string& from,
                                  const std::string& to, const std::string& from2 = "",
                                  const std::string& to2 = "") {
    // Only the first match of each pattern is replaced, and the second search runs on the text
    // already changed by the first. If a pattern is absent, find gives npos and replace throws
    // std::out_of_range, so a row whose pattern no longer fits fails instead of testing an
    // undamaged file.
    std::string text = test::gltfJson(scene);
    text.replace(text.find(from), from.size(), to);
    if (!from2.empty()) text.replace(text.find(from2), from2.size(), to2);
    return test::bytesOf(text);
}

// A quad whose normals (the positions of a second quad, one of them `bad`)
// are read before anything else fails.
std::string withNormals(float bad) {
    GltfScene scene = namedQuad();
    scene.meshes[0].push_back(test::quad(0));
    // Three floats make a vertex, so element 7 is the y of vertex 2 (2 * 3 + 1), the vertex that
    // the expected message names.
    scene.meshes[0][1].positions[7] = bad;
    std::string text = test::gltfJson(scene);
    // The 12 characters of "POSITION":0 are replaced by themselves plus a NORMAL entry. Accessor 2
    // holds the second quad's positions, so the first primitive now takes those as its normals.
    text.replace(text.find("\"POSITION\":0"), 12, "\"POSITION\":0,\"NORMAL\":2");
    return text;
}

std::string withUri(const std::string& uri) {
    std::string text = test::gltfJson(namedQuad());
    // The 7 skips "uri":" itself, so from stands on the first character of the value. What is
    // replaced runs up to the closing quote, which stays.
    const std::size_t from = text.find("\"uri\":\"") + 7;
    return text.replace(from, text.find('"', from) - from, uri);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImportToolBadInputTest,
    ::testing::Values(
        BadInput{"NotGltf", [] { return test::bytesOf("PK\3\4 not a scene"); },
                 "not a glTF file (neither JSON nor GLB)"},
        BadInput{"TruncatedGlb",
                 [] {
                     std::vector<unsigned char> glb = test::glbBytes(namedQuad());
                     // The first 100 bytes still hold the complete 12-byte GLB header, so the
                     // length of 680 can be read and set against the real size.
                     glb.resize(100);
                     return glb;
                 },
                 "the GLB file is cut short: its header gives 680 bytes, the file has 100"},
        BadInput{"MissingBuffer", [] { return test::bytesOf(withUri("gone.bin")); },
                 "the file \"gone.bin\" that it refers to cannot be read"},
        BadInput{"AccessorOutsideItsBuffer",
                 [] {
                     std::string text = test::gltfJson(namedQuad());
                     // The first "count":4 belongs to accessor 0. Nine positions of 12 bytes need
                     // 108 bytes, but its view holds 4 * 12 = 48.
                     text.replace(text.find("\"count\":4"), 9, "\"count\":9");
                     return test::bytesOf(text);
                 },
                 "accessor 0 reaches outside its buffer view (9 "
                 "elements from byte 0 of 48)"},
        BadInput{"IndexOutsideTheVertices",
                 [] {
                     GltfScene scene = namedQuad();
                     // Valid indices for 4 vertices run from 0 to 3, so 4 is the first one
                     // outside. It sits in the last of the six places, which a check that stops
                     // early would miss.
                     scene.meshes[0][0].indices[5] = 4;
                     return test::bytesOf(test::gltfJson(scene));
                 },
                 "mesh 0 primitive 0: index 4 is outside the 4 vertices"},
        BadInput{"NodeCycle",
                 [] {
                     GltfScene scene = namedQuad();
                     // Node 0 becomes its own child, the shortest possible cycle. A walk of the
                     // tree without a check would never end.
                     scene.nodes[0].children = {0};
                     return test::bytesOf(test::gltfJson(scene));
                 },
                 "the node tree has a cycle: node \"A long node name\" is its own ancestor"},
        BadInput{"NoScene", [] { return test::bytesOf("{\"asset\":{\"version\":\"2.0\"}}"); },
                 "the file has no scene"},
        // Numbers the show cannot draw with.
        BadInput{"InfinitePosition",
                 [] {
                     GltfScene scene = namedQuad();
                     // Element 4 is the y of vertex 1 (1 * 3 + 1).
                     scene.meshes[0][0].positions[4] = std::numeric_limits<float>::infinity();
                     return test::bytesOf(test::gltfJson(scene));
                 },
                 "mesh 0 primitive 0: POSITION of vertex 1 is not a finite number"},
        BadInput{"NotANumberNormal",
                 [] { return test::bytesOf(withNormals(std::nanf(""))); },
                 "mesh 0 primitive 0: NORMAL of vertex 2 is not a finite number"},
        BadInput{"TranslationBeyondFloats",
                 [] {
                     // 1e39 is an ordinary number as a double but lies above the largest float,
                     // about 3.4e38, so the JSON is valid and the failure comes from the narrower
                     // type.
                     return edited(namedQuad(), "\"mesh\":0",
                                   "\"mesh\":0,\"translation\":[0,1e39,0]");
                 },
                 "node \"A long node name\": its position lies too far out for the scene file"},
        BadInput{"ScaleBeyondFloats",
                 [] {
                     // Unlike the translation above, 1e37 itself fits a float. The value goes out
                     // of range only once the scale has been applied to a vertex, which is why the
                     // message names the vertex.
                     return edited(namedQuad(), "\"mesh\":0",
                                   "\"mesh\":0,\"scale\":[1e37,1e37,1e37]");
                 },
                 "node \"A long node name\": POSITION of vertex 0 lies too far out for the scene "
                 "file"},
        BadInput{"InfiniteKeyTime",
                 [] {
                     GltfScene scene = namedQuad();
                     scene.channels = {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}}};
                     // Infinity is still greater than the first key's 0, so the times do increase
                     // and only the check for finite values can refuse them.
                     scene.channels[0].times[1] = std::numeric_limits<float>::infinity();
                     return test::bytesOf(test::gltfJson(scene));
                 },
                 "animation 0 sampler 0: key times must be finite, not negative and increasing"},
        // Nothing to draw.
        BadInput{"SceneWithoutNodes",
                 [] { return edited(namedQuad(), "\"nodes\":[0]", "\"nodes\":[]"); },
                 "nothing to draw: the scene has no nodes"},
        BadInput{"NodesWithoutMeshes",
                 [] { return edited(namedQuad(), "\"mesh\":0", "\"camera\":-1"); },
                 "nothing to draw: no node of the scene has a mesh"},
        BadInput{"PointsOnly", [] { return edited(namedQuad(), "\"mode\":4", "\"mode\":0"); },
                 "nothing to draw: the meshes of the scene hold no triangles"},
        BadInput{"PrimitivesNotAnArray",
                 [] {
                     std::string text = test::gltfJson(namedQuad());
                     // "primitives":[ has 14 characters, so adding 13 lands on the bracket itself.
                     const std::size_t from = text.find("\"primitives\":[") + 13;
                     text[from] = '{';
                     // The first }] after that point ends the last primitive and the list.
                     // Swapping brackets keeps the length; the key goes in afterwards, giving
                     // "primitives":{"only":{...}}. That is still valid JSON, so the importer
                     // meets an object where a list belongs and must treat the mesh as empty.
                     text[text.find("}]", from) + 1] = '}';
                     text.insert(from + 1, "\"only\":");
                     return test::bytesOf(text);
                 },
                 "nothing to draw: the meshes of the scene hold no triangles"},
        // Compressed geometry.
        BadInput{"DracoRequired",
                 [] {
                     // The first entry that used buffer view 0 is also pointed at view 9. The
                     // message must still be about the extension, so required extensions have to
                     // be checked before the geometry is read.
                     return edited(namedQuad(), "{\"bufferView\":0,",
                                   "{\"bufferView\":9,", "\"asset\":",
                                   "\"extensionsUsed\":[\"KHR_draco_mesh_compression\"],"
                                   "\"extensionsRequired\":[\"KHR_draco_mesh_compression\"],"
                                   "\"asset\":");
                 },
                 "the file requires the extension \"KHR_draco_mesh_compression\", which is not "
                 "supported"},
        BadInput{"MeshoptRequired",
                 [] {
                     // Two extensions are required, but only the second may be named.
                     // KHR_lights_punctual standing first shows that the check goes through the
                     // list and does not simply refuse its first entry.
                     return edited(namedQuad(), "\"asset\":",
                                   "\"extensionsRequired\":[\"KHR_lights_punctual\","
                                   "\"EXT_meshopt_compression\"],\"asset\":");
                 },
                 "the file requires the extension \"EXT_meshopt_compression\", which is not "
                 "supported"}),
    [](const ::testing::TestParamInfo<BadInput>& testInfo) { return testInfo.param.name; });

TEST(ImportTool, AMissingInputIsNamed) {
    ScratchFile out("none.bzp");
    // A folder in the input's place is refused alike, not read.
    for (const std::string input : {"/nonexistent/scene.gltf", "/"}) {
        const ToolRun run = test::runTool({"import", input, out.path()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zo3-tool import: " + input + ": cannot be opened\n");
        EXPECT_FALSE(exists(out.path()));
    }
}

struct UsageCase {
    const char* name;
    // The arguments after "import", which the test puts in front. The rows' files "a" and "b" need
    // not exist, because the arguments are refused before any input is looked at.
    std::vector<std::string> args;
    std::string problem;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
class ImportToolUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ImportToolUsageTest, ExitsWithTwoAndTheUsage) {
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin(), "import");
    const ToolRun run = test::runTool(args);
    // Status 2 sets a wrong command line apart from an input that cannot be imported, which ends
    // with 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zo3-tool import: " + GetParam().problem +
                           "\nusage: zo3-tool import SCENE.gltf|SCENE.glb OUT.bzp [--camera NAME] "
                           "[--time-scale K] [--camera-time-scale K] [--tolerance MM]\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImportToolUsageTest,
    ::testing::Values(
        UsageCase{"NoFiles", {}, "needs the glTF file and the output file"},
        UsageCase{"ThreeFiles", {"a", "b", "c"}, "needs the glTF file and the output file"},
        UsageCase{"ZeroTimeScale",
                  {"a", "b", "--time-scale", "0"},
                  "--time-scale needs a number above 0, not \"0\""},
        UsageCase{"WordForTolerance",
                  {"a", "b", "--tolerance", "fine"},
                  "--tolerance needs a number above 0, not \"fine\""},
        UsageCase{"CameraTimeScaleWithoutValue",
                  {"a", "b", "--camera-time-scale"},
                  "--camera-time-scale needs a value"},
        UsageCase{"UnknownOption", {"a", "b", "--fps", "30"}, "unknown option --fps"}),
    [](const ::testing::TestParamInfo<UsageCase>& testInfo) { return testInfo.param.name; });

// ---- bzp --pose ----

class PoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SceneFileSource scene = test::basicScene();
        // A key is a time followed by x, y and z: the eye moves from z 1000 at time 0 to z 3000 at
        // time 10.
        scene.cameras[0].eyeKeys = {{0, 0, 0, 1000}, {10, 0, 0, 3000}};
        scene.objects = {test::boxObject("Root", 1, kSceneFileTopLevel),
                         test::boxObject("Child", 2, 1)};
        // Root moves 1000 along x in the same ten units of time. Child, placed under it, has a
        // single key and so keeps its own offset of 1000 in y throughout.
        scene.objects[0].positionKeys = {{0, 0, 0, 0}, {10, 1000, 0, 0}};
        scene.objects[1].positionKeys = {{0, 0, 1000, 0}};
        archive_ = std::make_unique<ScratchFile>(
            "pose.dat", buildArchive({{"pose.bzp", packSceneFile(scene, "pose.bzp")}}));
    }
    // Held by the fixture so that the archive outlives SetUp and is still there when the test body
    // runs the tool.
    std::unique_ptr<ScratchFile> archive_;
};

TEST_F(PoseTest, PrintsWorldMatricesAndCameraZeroAtTheTime) {
    const ToolRun run = test::runTool({"bzp", archive_->path(), "pose.bzp", "--pose", "5"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Time 5 is half way between the keys, so Root stands at x 500, printed as 0.5: matrices come
    // out divided by 1000, the camera's eye does not. The translation is in the last four numbers.
    // Child adds its own y of 1 to Root's 0.5, which shows that its matrix is in world space.
    EXPECT_EQ(run.out,
              "Root 1 0 0 0 0 1 0 0 0 0 1 0 0.5 0 0 1\n"
              "Child 1 0 0 0 0 1 0 0 0 0 1 0 0.5 1 0 1\n"
              "camera Cam eye 0 0 2000 target 0 0 0\n");
}

TEST_F(PoseTest, ANegativeTimeIsTheStart) {
    // The -3 must be taken as the value of --pose and not as another option. Every track then
    // stands at its first key: Root at x 0, the eye at z 1000.
    const ToolRun run = test::runTool({"bzp", archive_->path(), "pose.bzp", "--pose", "-3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Root 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
              "Child 1 0 0 0 0 1 0 0 0 0 1 0 0 1 0 1\n"
              "camera Cam eye 0 0 1000 target 0 0 0\n");
}

TEST_F(PoseTest, ATimeThatIsNotANumberIsRefused) {
    const ToolRun run = test::runTool({"bzp", archive_->path(), "pose.bzp", "--pose", "soon"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Status 2 as for import's wrong arguments, but here the single line is all, with no usage
    // text after it.
    EXPECT_EQ(run.err, "zo3-tool bzp: --pose needs a time, not \"soon\"\n");
}

}  // namespace
}  // namespace zo3
