/*
 * Checks opening, lookup and reading of archives against small files whose offsets can be worked
 * out by hand. The layout relied on is a 4-byte entry count, 20 bytes of directory per entry (a
 * 4-byte offset and a 16-byte name) and then the blobs, whose sizes follow from where the next
 * blob or the file ends. Well-formed files come from buildArchive and go through a table of
 * lookups and some single cases. Damaged ones are put together byte by byte and must be refused
 * with a DataError while the archive opened before stays usable. A missing file or entry is no
 * such error: it gives false, null, 0 or no value.
 */
#include "formats/archive_writer.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zo3 {
namespace {

using test::bytesOf;
using test::ScratchFile;

// Shrinks the text to what was really read, so a stream that ends early fails the comparison
// instead of being padded with zero bytes.
std::string readAll(std::FILE* file, std::size_t count) {
    std::string text(count, '\0');
    text.resize(std::fread(text.data(), 1, count, file));
    return text;
}

// One archive for the lookup table: an odd first blob so offsets are not
// aligned, an empty blob in the middle, a duplicate name and a last blob that
// runs to the end of the file.
class ArchiveLookupTest : public ::testing::Test {
protected:
    ArchiveLookupTest()
        : file_("lookup.dat", buildArchive({{"first.bin", bytesOf("abcde")},
                                            {"empty", {}},
                                            {"logo.png", bytesOf("LOGO-1")},
                                            {"logo.png", bytesOf("LOGO-TWO")},
                                            {"last.3dz", bytesOf("the end")}})) {
        // EXPECT and not ASSERT, because ASSERT returns from the function with a value and a
        // constructor does not allow that.
        EXPECT_TRUE(openArchive(archive_, file_.path()));
    }
    // Declared before archive_, so the file is there first and the archive is destroyed before it.
    ScratchFile file_;
    Archive archive_;
};

struct LookupCase {
    const char* name;
    std::string entry;
    // 0 is free to mean this because the blobs start after the count and the directory, never at
    // the start of the file.
    std::int32_t offset;  // 0: not found
    std::int64_t size;
    std::string firstBytes;
};

// Found by GoogleTest through the argument's namespace; a failing case is then shown by its name
// instead of a dump of its bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ArchiveLookupTable : public ArchiveLookupTest,
                           public ::testing::WithParamInterface<LookupCase> {};

// Where the first blob starts: 4 + 5 * 20 = 104. The blobs of 5, 0, 6 and 8 bytes put the last one
// at 104 + 19 = 123.
constexpr std::int32_t kBlobs = 4 + 5 * 20;

TEST_P(ArchiveLookupTable, FindsOffsetSizeAndStream) {
    const LookupCase& c = GetParam();
    EXPECT_EQ(entryOffset(archive_, c.entry), c.offset);
    EXPECT_EQ(entrySize(archive_, c.entry), c.size);
    FileHandle stream = openEntry(archive_, c.entry);
    // An empty entry also has size 0 but does have a stream, so the offset, not the size, tells a
    // missing entry apart.
    if (c.offset == 0) {
        EXPECT_EQ(stream, nullptr);
        return;
    }
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(stream.get(), c.firstBytes.size()), c.firstBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveLookupTable,
    ::testing::Values(
        LookupCase{"FirstEntryRunsToNextOffset", "first.bin", kBlobs, 5, "abcde"},
        LookupCase{"EmptyBlobInTheMiddle", "empty", kBlobs + 5, 0, ""},
        LookupCase{"DuplicateNameGivesTheFirst", "logo.png", kBlobs + 5, 6, "LOGO-1"},
        LookupCase{"LastEntryRunsToEndOfFile", "last.3dz", kBlobs + 19, 7, "the end"},
        LookupCase{"OtherCaseIsNotFound", "LOGO.PNG", 0, 0, ""},
        LookupCase{"PrefixIsNotFound", "logo", 0, 0, ""},
        LookupCase{"LongerNameIsNotFound", "logo.png2", 0, 0, ""},
        LookupCase{"EmptyNameIsNotFound", "", 0, 0, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& testInfo) { return testInfo.param.name; });

// The reads alternate, so a file position shared between the streams would make the third read
// return bytes from the wrong place.
TEST_F(ArchiveLookupTest, EveryStreamIsItsOwn) {
    FileHandle a = openEntry(archive_, "first.bin");
    FileHandle b = openEntry(archive_, "last.3dz");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(readAll(a.get(), 2), "ab");
    EXPECT_EQ(readAll(b.get(), 3), "the");
    EXPECT_EQ(readAll(a.get(), 3), "cde");
}

TEST_F(ArchiveLookupTest, ListsEntriesInDirectoryOrder) {
    const std::vector<ArchiveEntry> entries = archiveEntries(archive_);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[3].name, "logo.png");
    // The listing keeps both entries named logo.png, while a lookup gives the first. This is the
    // second: 104 + 5 + 0 + 6 = 115.
    EXPECT_EQ(entries[3].offset, kBlobs + 11);
    EXPECT_EQ(entries[3].size, 8);
    EXPECT_EQ(archivePath(archive_), file_.path());
    // The label is put together from path and name alone; no entry x.bzp exists here.
    EXPECT_EQ(entryLabel(archive_, "x.bzp"), file_.path() + ": x.bzp");
}

TEST(Archive, EmptyArchiveOpensAndFindsNothing) {
    ScratchFile file("empty.dat", buildArchive({}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    EXPECT_EQ(archive.entryCount, 0);
    EXPECT_EQ(openEntry(archive, "logo.png"), nullptr);
    EXPECT_EQ(entrySize(archive, "logo.png"), 0);
}

TEST(Archive, EmptyLastBlobEndsAtTheFileSize) {
    ScratchFile file("tail.dat", buildArchive({{"a", bytesOf("xy")}, {"b", {}}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    // Two entries put the blobs at 44 and "xy" ends at 46, so b starts exactly at the end of the
    // file. That offset has to be accepted, and reading gives an empty vector rather than no
    // value.
    EXPECT_EQ(entryOffset(archive, "b"), archive.fileSize);
    EXPECT_EQ(entrySize(archive, "b"), 0);
    EXPECT_EQ(readEntryBytes(archive, "b"), std::vector<unsigned char>{});
}

// Fifteen characters and the terminating zero fill the 16-byte name field, so this is the longest
// name that fits.
TEST(Archive, FifteenCharacterNameRoundTrips) {
    ScratchFile file("long.dat", buildArchive({{"abcdefghijk.mez", bytesOf("z")}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    EXPECT_EQ(readEntryBytes(archive, "abcdefghijk.mez"), bytesOf("z"));
}

TEST(Archive, UnopenedArchiveFindsNothing) {
    Archive archive;
    EXPECT_EQ(openEntry(archive, "logo.png"), nullptr);
    EXPECT_EQ(entryOffset(archive, "logo.png"), 0);
    EXPECT_EQ(entrySize(archive, "logo.png"), 0);
    EXPECT_FALSE(readEntryBytes(archive, "logo.png").has_value());
}

TEST(Archive, MissingFileIsFalseAndChangesNothing) {
    ScratchFile good("good.dat", buildArchive({{"a", bytesOf("1")}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, good.path()));
    EXPECT_FALSE(openArchive(archive, good.path() + ".missing"));
    EXPECT_EQ(archivePath(archive), good.path());
    EXPECT_EQ(entrySize(archive, "a"), 1);
}

TEST(Archive, RunArchiveServesTheNameOnlyOverloads) {
    ScratchFile file("run.dat", buildArchive({{"one", bytesOf("1")}, {"two", bytesOf("22")}}));
    ASSERT_TRUE(openArchive(file.path()));
    EXPECT_EQ(archivePath(), file.path());
    EXPECT_EQ(entrySize("two"), 2);
    // 44 bytes of count and directory, then the single byte of "one": 45.
    EXPECT_EQ(entryOffset("two"), 4 + 2 * 20 + 1);
    EXPECT_NE(openEntry("one"), nullptr);
    // The run's archive is shared by the whole process, so it is emptied for the tests that
    // follow.
    showArchive() = Archive{};
}

// Damaged directories: raw bytes, since the writer cannot make them.
std::vector<unsigned char> le32(std::int32_t v) {
    // Shifting the unsigned value gives the two's complement bytes of negative numbers as well: -4
    // becomes fc ff ff ff.
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
            static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
}

std::vector<unsigned char> rawEntry(std::int32_t offset, const std::string& name) {
    std::vector<unsigned char> e = le32(offset);
    // The field starts as zeros, so a shorter name is terminated by itself. A name of 16
    // characters fills it and leaves no terminator, which one of the cases needs.
    std::vector<unsigned char> field(16, 0);
    std::memcpy(field.data(), name.data(), std::min<std::size_t>(name.size(), 16));
    e.insert(e.end(), field.begin(), field.end());
    return e;
}

// The count is written as given and not taken from the entries, so a header can claim more than
// the file holds.
std::vector<unsigned char> rawArchive(std::int32_t count,
                                      const std::vector<std::vector<unsigned char>>& entries,
                                      std::size_t blobBytes) {
    std::vector<unsigned char> out = le32(count);
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    out.insert(out.end(), blobBytes, 'x');
    return out;
}

struct DamageCase {
    const char* name;
    std::vector<unsigned char> bytes;
    std::string fault;  // part of the message after the path
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ArchiveDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ArchiveDamageTest, RefusedAtOpenNamingFileAndFault) {
    const DamageCase& c = GetParam();
    ScratchFile file("damaged.dat", c.bytes);
    ScratchFile good("good.dat", buildArchive({{"keep", bytesOf("k")}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, good.path()));
    try {
        openArchive(archive, file.path());
        FAIL() << "opened a damaged archive";
    } catch (const DataError& e) {
        const std::string message = e.what();
        // The message must start with the path of the damaged file, not that of the archive still
        // open.
        EXPECT_EQ(message.rfind(file.path() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
    }
    // The archive that was open stays as it was.
    EXPECT_EQ(archivePath(archive), good.path());
    EXPECT_EQ(entrySize(archive, "keep"), 1);
}

// With one entry the blobs start at 4 + 20 = 24, and 3 blob bytes end the file at 27, so offset 28
// is the first one too far. Three claimed entries need 64 bytes where the file has 34. The huge
// count needs 42949672944 bytes, which does not fit in 32 bits, so the size must be worked out in
// a wider type. The offsets 50 and 45 both lie within 44..54, so only their order is at fault.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveDamageTest,
    ::testing::Values(
        DamageCase{"EmptyFile", {}, "too short to hold the entry count"},
        DamageCase{"ThreeBytes", {1, 0, 0}, "too short to hold the entry count"},
        DamageCase{"NegativeCount", rawArchive(-1, {}, 40), "negative entry count -1"},
        DamageCase{"CountLargerThanFile", rawArchive(3, {rawEntry(64, "a")}, 10),
                   "a directory of 3 entries needs 64 bytes, the file has"},
        DamageCase{"HugeCount", rawArchive(0x7fffffff, {}, 10), "entries needs"},
        DamageCase{"NameWithoutTerminator",
                   rawArchive(1, {rawEntry(24, "sixteen-chars-xx")}, 3),
                   "directory entry 0 has a name without its terminator"},
        DamageCase{"OffsetInsideDirectory", rawArchive(1, {rawEntry(10, "a")}, 3),
                   "directory entry 0 (\"a\") has offset 10, outside the blob area 24..27"},
        DamageCase{"OffsetZero", rawArchive(1, {rawEntry(0, "a")}, 3), "outside the blob area"},
        DamageCase{"OffsetPastEnd", rawArchive(1, {rawEntry(28, "a")}, 3),
                   "has offset 28, outside the blob area 24..27"},
        DamageCase{"NegativeOffset", rawArchive(1, {rawEntry(-4, "a")}, 3),
                   "has offset -4, outside"},
        DamageCase{"OffsetsOutOfOrder",
                   rawArchive(2, {rawEntry(50, "a"), rawEntry(45, "b")}, 10),
                   "directory entry 1 (\"b\") has offset 45, before the previous entry's "
                   "offset 50"}),
    [](const ::testing::TestParamInfo<DamageCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
