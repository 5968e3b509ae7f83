/*
 * Tests packed entries: a blob that holds the unpacked size in four bytes, low byte first,
 * followed by a gzip stream. Content goes through packEntry into a scratch archive and comes back
 * through readPackedEntry, which gives no value for a missing entry and throws DataError for a
 * damaged one. The damage table alters one good blob, kPacked, in its size, stream or trailer and
 * checks the fault that is reported. Other entries are placed behind the damaged ones to show that
 * reading stops at the blob's end.
 */
#include "formats/archive_writer.h"
#include "formats/packed_entry_writer.h"
#include "resources/data_error.h"
#include "scene/packed_entry.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace zo3 {
namespace {

using test::bytesOf;
using test::ScratchFile;

// Mixes noise at indices divisible by 7 with a repeating count elsewhere: v[1] is 1, v[15] is 2.
// The data therefore compresses, but not to almost nothing, and a cut at half the blob falls
// inside real stream data. The fixed seed makes the bytes the same on each run.
std::vector<unsigned char> patterned(std::size_t n) {
    std::vector<unsigned char> v(n);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<unsigned char>(i % 7 == 0 ? x >> 16 : i % 13);
    }
    return v;
}

// Overwrites the stated size and leaves the stream alone, so the blob must have at least four
// bytes. 5001 is 0x1389 and is stored as 0x89, 0x13, 0, 0.
std::vector<unsigned char> withSize(std::uint32_t size, std::vector<unsigned char> packed) {
    for (int i = 0; i < 4; ++i) packed[i] = static_cast<unsigned char>(size >> (8 * i));
    return packed;
}

TEST(PackedEntry, RoundTripsThroughTheWriter) {
    const std::vector<unsigned char> big = patterned(300000);
    const std::vector<unsigned char> small = bytesOf("BSP\nscene");
    ScratchFile file("packed.dat", buildArchive({{"a.bzp", packEntry(small)},
                                                 {"empty.orz", packEntry({})},
                                                 {"b.mez", packEntry(big)}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    EXPECT_EQ(readPackedEntry(archive, "a.bzp"), small);
    // An empty entry yields an empty vector, which must be told apart from the missing entry
    // below, which yields no value.
    EXPECT_EQ(readPackedEntry(archive, "empty.orz"), std::vector<unsigned char>{});
    EXPECT_EQ(readPackedEntry(archive, "b.mez"), big);
    EXPECT_FALSE(readPackedEntry(archive, "c.bzp").has_value());
}

TEST(PackedEntry, WriterStoresSizeThenGzip) {
    const std::vector<unsigned char> packed = packEntry(bytesOf("hello"));
    // Four size bytes plus the least a gzip member needs: a 10-byte header and an 8-byte trailer.
    ASSERT_GE(packed.size(), 4u + 18u);
    // The low byte comes first: 5 for "hello", with zeros above it. The gzip magic 0x1f 0x8b
    // follows directly.
    EXPECT_EQ(packed[0], 5);
    EXPECT_EQ(packed[3], 0);
    EXPECT_EQ(packed[4], 0x1f);
    EXPECT_EQ(packed[5], 0x8b);
}

TEST(PackedEntry, ReadsConcatenatedGzipMembers) {
    std::vector<unsigned char> joined = packEntry(bytesOf("abc"));
    const std::vector<unsigned char> second = packEntry(bytesOf("defg"));
    // Skips the second blob's own size field, so two gzip members lie back to back. The stated
    // size must then cover both: 3 + 4 = 7.
    joined.insert(joined.end(), second.begin() + 4, second.end());
    ScratchFile file("members.dat", buildArchive({{"x.mez", withSize(7, joined)}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    EXPECT_EQ(readPackedEntry(archive, "x.mez"), bytesOf("abcdefg"));
}

struct BadPackCase {
    const char* name;
    std::vector<unsigned char> blob;
    // A part of the expected message, not the whole; the test checks the archive and entry prefix
    // separately.
    std::string fault;
};

void PrintTo(const BadPackCase& c, std::ostream* os) { *os << c.name; }

std::vector<unsigned char> cut(std::vector<unsigned char> v, std::size_t keep) {
    v.resize(keep);
    return v;
}

// XOR with 0xff inverts the whole byte, so the result differs from the original whatever its value
// was.
std::vector<unsigned char> flipped(std::vector<unsigned char> v, std::size_t at) {
    v[at] ^= 0xff;
    return v;
}

// Must stay above kPacked, which is built from it: globals in one source file are initialised in
// the order they are defined.
const std::vector<unsigned char> kContent = patterned(5000);
const std::vector<unsigned char> kPacked = packEntry(kContent);

class PackedEntryDamageTest : public ::testing::TestWithParam<BadPackCase> {};

TEST_P(PackedEntryDamageTest, RefusedWithMessageNamingTheEntry) {
    const BadPackCase& c = GetParam();
    // A valid gzip stream follows the damaged blob: a stream cut short must
    // not borrow the next entry's bytes.
    ScratchFile file("bad.dat", buildArchive({{"bad.mez", c.blob}, {"next.mez", kPacked}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    try {
        readPackedEntry(archive, "bad.mez");
        FAIL() << "accepted a damaged packed entry";
    } catch (const DataError& e) {
        const std::string message = e.what();
        // rfind with position 0 can match at the very start alone, so this tests for a prefix.
        EXPECT_EQ(message.rfind(file.path() + ": bad.mez: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
    }
    // The same Archive must still deliver the intact entry after the failed read.
    EXPECT_EQ(readPackedEntry(archive, "next.mez"), kContent);
}

// The gzip trailer is four checksum bytes, then four length bytes. Cutting 8 removes both,
// flipping the byte 6 from the end hits the checksum, and flipping the one 2 from the end hits the
// length. With stated size 4999 one byte too many comes out, with 5001 one is lacking.
INSTANTIATE_TEST_SUITE_P(
    Table, PackedEntryDamageTest,
    ::testing::Values(
        BadPackCase{"EmptyBlob", {}, "0 bytes, too short to hold a packed size"},
        BadPackCase{"SizeFieldCut", {5, 0, 0}, "3 bytes, too short to hold a packed size"},
        BadPackCase{"SizeWithoutStream", {5, 0, 0, 0}, "cut short at the end of the entry"},
        BadPackCase{"StreamCutShort", cut(kPacked, kPacked.size() / 2),
                    "cut short at the end of the entry"},
        BadPackCase{"TrailerMissing", cut(kPacked, kPacked.size() - 8),
                    "cut short at the end of the entry: all 5000 stated bytes came out, but its "
                    "end and checksum are missing"},
        BadPackCase{"StatedSizeTooLarge", withSize(5001, kPacked),
                    "holds 5000 of the stated 5001 bytes"},
        BadPackCase{"StatedSizeHuge", withSize(0xffffffffu, kPacked),
                    "holds 5000 of the stated 4294967295 bytes"},
        BadPackCase{"StatedSizeTooSmall", withSize(4999, kPacked),
                    "holds more than the stated 4999 bytes"},
        BadPackCase{"StatedSizeZero", withSize(0, kPacked), "holds more than the stated 0"},
        BadPackCase{"NotGzip", {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}, "damaged gzip stream"},
        BadPackCase{"CorruptChecksum", flipped(kPacked, kPacked.size() - 6),
                    "damaged gzip stream (incorrect data check)"},
        BadPackCase{"CorruptLength", flipped(kPacked, kPacked.size() - 2),
                    "damaged gzip stream (incorrect length check)"}),
    [](const ::testing::TestParamInfo<BadPackCase>& testInfo) { return testInfo.param.name; });

TEST(PackedEntry, StreamIsNotCompletedFromTheNextBlob) {
    // The rest of the stream lies right behind the blob in the file; it
    // belongs to another entry and must not be read.
    const std::size_t half = kPacked.size() / 2;
    // Here the bytes behind the blob are the exact continuation of its stream, so a reader that
    // ran on would succeed without notice. The damage table has a new stream there instead.
    ScratchFile file("split.dat",
                     buildArchive({{"head.mez", {kPacked.begin(), kPacked.begin() + half}},
                                   {"tail.bin", {kPacked.begin() + half, kPacked.end()}}}));
    Archive archive;
    ASSERT_TRUE(openArchive(archive, file.path()));
    EXPECT_THROW(readPackedEntry(archive, "head.mez"), DataError);
}

}  // namespace
}  // namespace zo3
