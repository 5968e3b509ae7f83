// zo3-tool bzp, run as a program.
#include "formats/archive_writer.h"
#include "formats/packed_entry_writer.h"
#include "formats/scene_writer.h"
#include "tests/resources/test_files.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zo3 {
namespace {

using test::boxObject;
using test::ScratchFile;

using test::ToolRun;

// The subcommand goes in front of the arguments, so an empty list runs the tool with "bzp" alone.
ToolRun bzp(std::vector<std::string> args) {
    args.insert(args.begin(), "bzp");
    return test::runTool(args);
}

// Gives each test a fresh archive with two entries: good.bzp, whose printout is spelled out below,
// and broken.bzp, whose first face names a vertex that does not exist. The failure tests derive
// from this fixture and use the same archive.
class BzpToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        SceneFileSource scene = test::basicScene();
        // The first number of a key is its time. 0.5 and 120.25 are exact in binary, so the
        // printed first and last times carry no rounding.
        scene.cameras[0].eyeKeys = {{0.5f, 0, 0, 1}, {10, 0, 0, 2}, {120.25f, 0, 0, 3}};
        // Index order: a child before its parent, a grandchild, a second top
        // level object and one whose parent does not exist.
        scene.objects = {boxObject("Arm", 2, 1), boxObject("Root", 1, 65535),
                         boxObject("Hand", 3, 2), boxObject("Lamp", 4, 65535),
                         boxObject("Lost", 5, 77), boxObject("Leg", 6, 1)};
        // One more position key and vertex make Root's counts differ from those of the other
        // objects, which shows that the tool prints each object's own.
        scene.objects[1].positionKeys.push_back({10, 0, 0, 0});
        scene.objects[1].vertices.push_back({});
        SceneFileSource broken = test::basicScene();
        broken.objects[0].faces[0].a = 40;
        archive_ = std::make_unique<ScratchFile>(
            "scenes.dat", buildArchive({{"good.bzp", packSceneFile(scene, "good.bzp")},
                                        {"broken.bzp", packEntry(buildSceneFile(broken))}}));
    }
    std::unique_ptr<ScratchFile> archive_;
};

// Parents are matched by id, not by index: Hand has parent 2, which is Arm's id, while index 2 is
// Hand itself. Lost is in the object list but not in the hierarchy, since no object has id 77.
TEST_F(BzpToolTest, PrintsSummaryAndHierarchy) {
    const ToolRun run = bzp({archive_->path(), "good.bzp"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "material 0 \"Steel\"\n"
              "material 1 \"LIGHT01\"\n"
              "camera \"Cam\" target-keys=1 eye-keys=3 first-eye-time=0.5 last-eye-time=120.25\n"
              "object 0 \"Arm\" id=2 parent=1 vertices=3 faces=1 bsp-vertices=3 position-keys=1 "
              "rotation-keys=1\n"
              "object 1 \"Root\" id=1 parent=65535 vertices=4 faces=1 bsp-vertices=4 "
              "position-keys=2 rotation-keys=1\n"
              "object 2 \"Hand\" id=3 parent=2 vertices=3 faces=1 bsp-vertices=3 position-keys=1 "
              "rotation-keys=1\n"
              "object 3 \"Lamp\" id=4 parent=65535 vertices=3 faces=1 bsp-vertices=3 "
              "position-keys=1 rotation-keys=1\n"
              "object 4 \"Lost\" id=5 parent=77 vertices=3 faces=1 bsp-vertices=3 "
              "position-keys=1 rotation-keys=1\n"
              "object 5 \"Leg\" id=6 parent=1 vertices=3 faces=1 bsp-vertices=3 position-keys=1 "
              "rotation-keys=1\n"
              "hierarchy:\n"
              "Root\n"
              "  Arm\n"
              "    Hand\n"
              "  Leg\n"
              "Lamp\n");
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // "{archive}" stands for the fixture's path
    int status;
    std::string err;  // "{archive}" stands for the fixture's path
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
// WithParamInterface adds the parameter to a fixture that already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class BzpToolFailureTest : public BzpToolTest, public ::testing::WithParamInterface<FailureCase> {};

// The search goes on behind the inserted path, so text within the path is not replaced in turn. 9
// is the length of "{archive}"; "{archive}.none" becomes the path followed by ".none".
std::string withPath(std::string text, const std::string& path) {
    for (std::size_t at = text.find("{archive}"); at != std::string::npos;
         at = text.find("{archive}", at + path.size())) {
        text.replace(at, 9, path);
    }
    return text;
}

TEST_P(BzpToolFailureTest, ExitsWithOneLineOnStandardError) {
    const FailureCase& c = GetParam();
    std::vector<std::string> args;
    // The path is known only once SetUp has run, while the parameters are built before that, so
    // the placeholders are filled in here.
    for (const std::string& a : c.args) args.push_back(withPath(a, archive_->path()));
    const ToolRun run = bzp(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, withPath(c.err, archive_->path()));
}

// Status 1 goes with an archive or entry that cannot be used, status 2 with a wrong command line.
INSTANTIATE_TEST_SUITE_P(
    Table, BzpToolFailureTest,
    ::testing::Values(
        FailureCase{"MissingEntry", {"{archive}", "none.bzp"}, 1,
                    "zo3-tool bzp: {archive}: no entry named \"none.bzp\"\n"},
        FailureCase{"RefusedFile", {"{archive}", "broken.bzp"}, 1,
                    "zo3-tool bzp: {archive}: broken.bzp: object 0 \"Box\": face 0: vertex 40 is "
                    "outside the 3 vertices\n"},
        FailureCase{"MissingArchive", {"{archive}.none", "good.bzp"}, 1,
                    "zo3-tool bzp: {archive}.none: cannot be opened\n"},
        FailureCase{"NoArguments", {}, 2,
                    "zo3-tool bzp: usage: zo3-tool bzp ARCHIVE ENTRY [--pose T]\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
