// No zo3-tool command writes its output over a file it reads: the same file
// named twice, through a symbolic link or a hard link, is refused and keeps
// its bytes.
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zo3 {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// One triangle in a buffer file of its own, seen by a camera.
const char* const kGltf =
    R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],)"
    R"("nodes":[{"mesh":0},{"camera":0,"translation":[0,1,5]}],)"
    R"("cameras":[{"type":"perspective","perspective":{"yfov":0.8,"znear":0.1}}],)"
    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
    R"("buffers":[{"byteLength":36,"uri":"s.bin"}],)"
    R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
    R"("min":[0,0,0],"max":[1,1,0]}]})";

// Nine floats of 4 bytes make the 36 bytes that kGltf gives as the byteLength of both its buffer
// and its view. The corners (0,0,0), (1,0,0) and (0,1,0) also match the accessor's min and max, so
// a change here needs the same change there.
std::vector<unsigned char> triangleBuffer() {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const auto* p = reinterpret_cast<const unsigned char*>(positions);
    return {p, p + sizeof positions};
}

struct SameFileCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the case's folder
    const char* kept;               // the input that must keep its bytes
    std::string message;            // the whole standard error, "@" replaced likewise
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

// Each case gets a fresh folder holding one small input of each kind the commands read, plus a
// symbolic and a hard link to two of them. The cases name these files through "@", so a file
// renamed in SetUp has to be renamed in the table as well.
class OutputOverInputTest : public ::testing::TestWithParam<SameFileCase> {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string test = info->name();
        // The name of a parameterised test has the form Test/Case; left in, the slash would turn
        // one folder name into two nested ones.
        for (char& c : test) {
            if (c == '/') c = '_';
        }
        // The process id keeps test processes running at the same time out of each other's
        // folders. There is no trailing slash, which is why the cases write "@/name".
        dir_ = ::testing::TempDir() + "zo3_" + std::to_string(getpid()) + "_" + test;
        // Clears what an earlier run with the same process id may have left, since a leftover link
        // would make create_symlink below throw.
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/show");
        fs::create_directories(dir_ + "/src");
        // The contents differ by name, so a show file overwritten with another's bytes would be
        // noticed too.
        for (const char* name : {"zo3.it", "zo3.dat", "zo3.plg"}) {
            writeFileBytes(dir_ + "/show/" + name, bytesOf(std::string("the show's ") + name));
        }
        writeFileBytes(dir_ + "/s.gltf", bytesOf(kGltf));
        writeFileBytes(dir_ + "/s.bin", triangleBuffer());
        writeFileBytes(dir_ + "/a.dat", buildArchive({{"a.png", bytesOf("aa")}}));
        writeFileBytes(dir_ + "/p.plg", bytesOf("[dot]\nx = 1\n"));
        writeFileBytes(dir_ + "/src/zo3.plg", bytesOf("[dot]\nx = 1\n"));
        // A relative target is resolved from the folder the link lies in, so "show/zo3.it" leads
        // to dir_/show/zo3.it whatever the working directory is.
        fs::create_symlink("show/zo3.it", dir_ + "/link");
        // Both names now share one inode and neither is a link to resolve, so comparing resolved
        // paths would not find them equal; only the file's identity does. a.dat must already exist
        // here.
        fs::create_hard_link(dir_ + "/a.dat", dir_ + "/hard.dat");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string expand(std::string s) const {
        // The search goes on after the inserted folder, so an '@' inside dir_ itself is not
        // expanded again and the loop ends. With dir_ = "/tmp/d", "@/a @/b" becomes "/tmp/d/a
        // /tmp/d/b": the first '@' is at 0 and the next search starts at 6.
        for (std::size_t at = 0; (at = s.find('@', at)) != std::string::npos; at += dir_.size()) {
            s.replace(at, 1, dir_);
        }
        return s;
    }

    std::string dir_;
};

TEST_P(OutputOverInputTest, IsRefusedAndTheInputKeepsItsBytes) {
    const SameFileCase& c = GetParam();
    const std::string kept = expand(c.kept);
    const std::string before = test::fileText(kept);
    // With nothing read here, the comparison at the end could pass without showing that any bytes
    // were kept.
    ASSERT_FALSE(before.empty());
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const test::ToolRun run = test::runTool(args);
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so an extra warning fails the case as well; the
    // final newline is added here and not in the table.
    EXPECT_EQ(run.err, expand(c.message) + "\n");
    EXPECT_EQ(test::fileText(kept), before);
}

// Each message gives the output as it was typed and then the input it collides with, so the two
// names differ when a link is involved: "@/link" is reported as the show's "@/show/zo3.it". Some
// inputs are not on the command line at all: s.bin is reached through the uri in s.gltf, and the
// content command is given two folders but refuses the file zo3.plg inside them.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputOverInputTest,
    ::testing::Values(
        SameFileCase{"SheetOverTheArchive", {"sheet", "@/show/zo3.dat", "--dir", "@/show"},
                     "@/show/zo3.dat",
                     "zo3-tool sheet: @/show/zo3.dat: is the show's @/show/zo3.dat; give "
                     "another output"},
        SameFileCase{"SheetThroughALink", {"sheet", "@/link", "--dir", "@/show"},
                     "@/show/zo3.it",
                     "zo3-tool sheet: @/link: is the show's @/show/zo3.it; give another output"},
        SameFileCase{"TimelinePlotOverTheMusic",
                     {"timeline", "--plot", "@/show/zo3.it", "--dir", "@/show"},
                     "@/show/zo3.it",
                     "zo3-tool timeline: @/show/zo3.it: is the show's @/show/zo3.it; give "
                     "another output"},
        SameFileCase{"ImportOverTheGltf", {"import", "@/s.gltf", "@/s.gltf"}, "@/s.gltf",
                     "zo3-tool import: @/s.gltf: is the glTF @/s.gltf; give another output"},
        SameFileCase{"ImportOverItsBuffer", {"import", "@/s.gltf", "@/s.bin"}, "@/s.bin",
                     "zo3-tool import: @/s.bin: is the glTF's file @/s.bin; give another "
                     "output"},
        SameFileCase{"BakeOverItsBuffer", {"bake", "@/s.gltf", "tri", "@/s.bin"}, "@/s.bin",
                     "zo3-tool bake: @/s.bin: is the glTF's file @/s.bin; give another "
                     "output"},
        SameFileCase{"RenderOverTheArchive",
                     {"render", "@/a.dat", "tri", "1", "--camera-time", "0", "--scene-time", "0",
                      "--png", "@/hard.dat"},
                     "@/a.dat",
                     "zo3-tool render: @/hard.dat: is the archive @/a.dat; give another output"},
        SameFileCase{"PlgPngOverTheScript", {"plg", "@/p.plg", "dot", "--png", "@/p.plg"},
                     "@/p.plg",
                     "zo3-tool plg: @/p.plg: is the script @/p.plg; give another output"},
        SameFileCase{"PackAmongItsFiles", {"archive", "pack", "@/a.dat", "@/s.bin", "@/hard.dat"},
                     "@/a.dat",
                     "zo3-tool archive: @/a.dat: is the input @/hard.dat; give another output"},
        SameFileCase{"ContentIntoItsSources", {"content", "@/src", "@/src"}, "@/src/zo3.plg",
                     "zo3-tool content: @/src/zo3.plg: is the source @/src/zo3.plg; give "
                     "another output"}),
    [](const ::testing::TestParamInfo<SameFileCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
