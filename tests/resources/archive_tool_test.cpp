// zo3-tool archive, run as a program.
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "resources/archive.h"
#include "test_files.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zo3 {
namespace {

using test::bytesOf;
using test::ScratchFile;

using test::ToolRun;

// Puts "archive" in front of the arguments, so callers pass just the verb and its operands:
// {"list", path} runs as "archive list path". The vector is taken by value because it is changed
// here.
ToolRun tool(std::vector<std::string> args) {
    args.insert(args.begin(), "archive");
    return test::runTool(args);
}

// F_OK asks for existence alone, not for read permission. The failure table uses it to see that a
// refused pack left nothing behind.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class ArchiveToolTest : public ::testing::Test {
protected:
    // Just a path until something writes it: the failure test relies on no file being there after
    // a refused pack.
    ScratchFile packed_{"out.dat"};
};

TEST_F(ArchiveToolTest, PacksInOrderUnderBaseNamesAndListsThem) {
    // The scratch names are long; pack copies under short names instead.
    ScratchFile dir("dir");
    // The scratch path is a bare name at this point, so it can become a directory; mkdir would
    // fail if a file were already there.
    ASSERT_EQ(mkdir(dir.path().c_str(), 0755), 0);
    const std::string a = dir.path() + "/logo.png", b = dir.path() + "/empty.orz",
                      c = dir.path() + "/mriz.bzp";
    writeFileBytes(a, bytesOf("PNG picture bytes"));
    // An empty input is legal and must become an entry of length 0, not an error or a skipped
    // file.
    writeFileBytes(b, {});
    writeFileBytes(c, bytesOf("scene"));

    const ToolRun packRun = tool({"pack", packed_.path(), a, b, c});
    EXPECT_EQ(packRun.status, 0) << packRun.err;
    EXPECT_EQ(packRun.err, "");
    const ToolRun listRun = tool({"list", packed_.path()});
    EXPECT_EQ(listRun.status, 0) << listRun.err;
    // Name, offset and size per line, in the order given to pack. The first blob starts at 64 and
    // its 17 bytes end at 81; the empty entry takes no room, so the third one starts at 81 too.
    EXPECT_EQ(listRun.out, "logo.png 64 17\nempty.orz 81 0\nmriz.bzp 81 5\n");

    // The reader sees the same archive.
    Archive archive;
    // Opens the packed file through the library instead of the tool, so that a mistake shared by
    // pack and list would still show.
    ASSERT_TRUE(openArchive(archive, packed_.path()));
    EXPECT_EQ(readEntryBytes(archive, "mriz.bzp"), bytesOf("scene"));

    // Without OUT the entry goes to standard output. The exact comparison also shows that no
    // newline or status text is added to the bytes.
    const ToolRun toStdout = tool({"extract", packed_.path(), "logo.png"});
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, "PNG picture bytes");
    ScratchFile extracted("extracted");
    // With OUT the bytes go to the file and standard output must stay empty.
    const ToolRun toFile = tool({"extract", packed_.path(), "mriz.bzp", extracted.path()});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(test::fileText(extracted.path()), "scene");
    const ToolRun emptyBlob = tool({"extract", packed_.path(), "empty.orz"});
    EXPECT_EQ(emptyBlob.status, 0);
    EXPECT_EQ(emptyBlob.out, "");

    // The inputs have to go first, because rmdir refuses a directory that still has entries.
    for (const std::string& f : {a, b, c}) std::remove(f.c_str());
    rmdir(dir.path().c_str());
}

TEST_F(ArchiveToolTest, PackWithoutFilesIsAUsageErrorAndKeepsTheArchive) {
    const std::vector<unsigned char> archive = buildArchive({{"a.png", bytesOf("aa")}});
    // A real archive already sits at the output path, so a pack that opened its output before
    // checking its arguments would be caught by the last comparison.
    writeFileBytes(packed_.path(), archive);
    const ToolRun run = tool({"pack", packed_.path()});
    EXPECT_EQ(run.status, 2);
    // This message names the missing operand and puts the usage on a second line, unlike the
    // one-line kUsageLine, so the case cannot be a row of the failure table.
    EXPECT_EQ(run.err, "zo3-tool archive: pack needs at least one FILE to put in " + packed_.path() +
                           "\nusage: zo3-tool archive list FILE | pack OUT FILE... | extract FILE "
                           "NAME [OUT]\n");
    EXPECT_EQ(test::fileText(packed_.path()), std::string(archive.begin(), archive.end()));
}

struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::vector<std::string> args;  // "@out" stands for the output path, "@N" for fixture N
    std::string message;            // the whole standard error; "@..." replaced likewise
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ArchiveToolFailureTest : public ArchiveToolTest,
                               public ::testing::WithParamInterface<FailureCase> {
protected:
    // Runs anew for each table row, since GoogleTest builds a fresh fixture per test. Checks here
    // are EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    ArchiveToolFailureTest() {
        writeFileBytes(good_.path(), buildArchive({{"a.png", bytesOf("aa")}}));
        // Four 0xff bytes read as a signed 32-bit count give -1, the number in the ListDamagedFile
        // message.
        writeFileBytes(damaged_.path(), {0xff, 0xff, 0xff, 0xff});
        EXPECT_EQ(mkdir(dir_.path().c_str(), 0755), 0);
        writeFileBytes(dir_.path() + "/logo.png", bytesOf("other"));
        // The name is 16 characters long, one more than an entry name may have.
        writeFileBytes(dir_.path() + "/a_name_of_16_chr", bytesOf("x"));
        EXPECT_EQ(mkdir((dir_.path() + "/sub").c_str(), 0755), 0);
        // Same base name as the file one level up: entries drop the directory part, so packing
        // both must clash. The directory itself is the input of PackDirectory.
        writeFileBytes(dir_.path() + "/sub/logo.png", bytesOf("same name"));
        // Nothing ever writes to this pipe, so a tool that simply opened it for reading would hang
        // instead of failing.
        EXPECT_EQ(mkfifo((dir_.path() + "/fifo").c_str(), 0600), 0);
    }
    // Empties the directories from the inside out, as rmdir needs. The members are destroyed after
    // this body, so their paths are still valid here.
    ~ArchiveToolFailureTest() override {
        std::remove((dir_.path() + "/logo.png").c_str());
        std::remove((dir_.path() + "/a_name_of_16_chr").c_str());
        std::remove((dir_.path() + "/sub/logo.png").c_str());
        std::remove((dir_.path() + "/fifo").c_str());
        rmdir((dir_.path() + "/sub").c_str());
        rmdir(dir_.path().c_str());
    }
    // Turns placeholders into this run's paths, for arguments and expected messages alike:
    // "@dir/logo.png" becomes the scratch directory's path plus "/logo.png". "@missing" maps to a
    // path that is not created.
    std::string expand(std::string s) const {
        const std::pair<std::string, std::string> names[] = {
            {"@out", packed_.path()},     {"@good", good_.path()},
            {"@damaged", damaged_.path()}, {"@dir", dir_.path()},
            {"@missing", good_.path() + ".missing"}};
        for (const auto& [key, value] : names) {
            // The search restarts at the beginning after each replacement, so repeated keys are
            // handled, but a path must not contain its own key or the loop would not end.
            for (std::size_t at; (at = s.find(key)) != std::string::npos;) {
                s.replace(at, key.size(), value);
            }
        }
        return s;
    }
    ScratchFile good_{"good.dat"};
    ScratchFile damaged_{"damaged.dat"};
    ScratchFile dir_{"d"};
};

// Doubles as the mark of a usage error: a row whose message equals this string is expected to exit
// with 2, other rows with 1.
const std::string kUsageLine =
    "zo3-tool archive: usage: zo3-tool archive list FILE | pack OUT FILE... | "
    "extract FILE NAME [OUT]";

TEST_P(ArchiveToolFailureTest, ExitsWithItsCodeAndOneLine) {
    const FailureCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const ToolRun run = tool(args);
    // Compares the message before expansion, which works because the usage line has no
    // placeholders.
    EXPECT_EQ(run.status, c.message == kUsageLine ? 2 : 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, expand(c.message) + "\n");
    // The size check leaves out the row with "pack" alone, which names no output.
    if (c.args.size() > 1 && c.args[0] == "pack") {
        EXPECT_FALSE(exists(packed_.path())) << "a refused pack left its output";
    }
}

// The generator at the end names tests after the rows, as in
// Table/ArchiveToolFailureTest.ExitsWithItsCodeAndOneLine/NoVerb, so one row can be picked with a
// filter. A new row needs its full standard error without the final newline, which the test adds.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveToolFailureTest,
    ::testing::Values(
        FailureCase{"NoVerb", {}, kUsageLine},
        FailureCase{"ExtractOverTheArchive", {"extract", "@good", "a.png", "@good"},
                    "zo3-tool archive: @good: is the archive @good; give another output"},
        FailureCase{"UnknownVerb", {"show", "@good"}, kUsageLine},
        FailureCase{"ListWithoutFile", {"list"}, kUsageLine},
        FailureCase{"ExtractWithoutName", {"extract", "@good"}, kUsageLine},
        FailureCase{"PackWithoutOutput", {"pack"}, kUsageLine},
        FailureCase{"ListMissingFile", {"list", "@missing"}, "zo3-tool archive: @missing: cannot be opened"},
        FailureCase{"ListDamagedFile", {"list", "@damaged"},
                    "zo3-tool archive: @damaged: negative entry count -1"},
        FailureCase{"ExtractUnknownName", {"extract", "@good", "b.png"},
                    "zo3-tool archive: @good: no entry named \"b.png\""},
        FailureCase{"ExtractOtherCase", {"extract", "@good", "A.PNG"},
                    "zo3-tool archive: @good: no entry named \"A.PNG\""},
        FailureCase{"PackNameTooLong", {"pack", "@out", "@dir/a_name_of_16_chr"},
                    "zo3-tool archive: @dir/a_name_of_16_chr: entry name \"a_name_of_16_chr\" is longer "
                    "than 15 characters"},
        FailureCase{"PackDuplicateName", {"pack", "@out", "@dir/logo.png", "@dir/sub/logo.png"},
                    "zo3-tool archive: @dir/sub/logo.png: entry name \"logo.png\" is already taken by "
                    "@dir/logo.png"},
        FailureCase{"PackMissingInput", {"pack", "@out", "@dir/none.png"},
                    "zo3-tool archive: @dir/none.png: cannot be opened: No such file or directory"},
        FailureCase{"PackDirectory", {"pack", "@out", "@dir/sub"},
                    "zo3-tool archive: @dir/sub: cannot be read"},
        // Without an end to read to, or a writer to wait for.
        FailureCase{"PackADevice", {"pack", "@out", "/dev/zero"},
                    "zo3-tool archive: /dev/zero: not a regular file (a device or a pipe has no "
                    "end to read to); give a regular file of at most 1073741824 bytes"},
        FailureCase{"PackAFifo", {"pack", "@out", "@dir/fifo"},
                    "zo3-tool archive: @dir/fifo: not a regular file (a device or a pipe has no "
                    "end to read to); give a regular file of at most 1073741824 bytes"}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
