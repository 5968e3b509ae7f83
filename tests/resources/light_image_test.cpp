/*
 * Checks that light images survive the trip from pixels through a scrambled JPEG blob in an
 * archive and back, and that bad blobs fail with a precise message. Most tests build blobs with
 * the writer, or damage a plain JPEG and scramble it, wrap them in a LightArchive and load them by
 * entry name. The reference is a separate decode of the unscrambled JPEG with libjpeg. Row order
 * is the thing to watch: LightImage pixels from the writer's input and from the loader run bottom
 * row first, while the reference decode runs top row first, so it is flipped before comparing.
 */
#include "formats/archive_writer.h"
#include "formats/light_image_writer.h"
#include "resources/data_error.h"
#include "resources/light_image.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace zo3 {
namespace {

using test::ScratchFile;

// The picture as libjpeg decodes the plain file on its own: top row first.
LightImage decodePlain(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorManager;
    // The error manager must be set before jpeg_create_decompress, which may already report
    // through it. The standard one prints warnings to standard error and ends the process on a
    // fatal error, so this helper is just for files libjpeg can decode.
    cinfo.err = jpeg_std_error(&errorManager);
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from this memory without a copy, so the vector has to outlive the
    // decode.
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    LightImage image;
    // The output size is taken after jpeg_start_decompress, which settles it. The factor 3 below
    // presumes a three-component picture.
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.pixels.resize(std::size_t(image.width) * image.height * 3);
    // output_scanline is advanced by jpeg_read_scanlines itself, so the row pointer is worked out
    // again from it on each turn. jpeg_finish_decompress needs all rows to have been read.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.data() + std::size_t(cinfo.output_scanline) * image.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// Row y lands at height - 1 - y: in a picture 60 rows high, row 0 becomes row 59. The order of
// pixels within a row stays as it is.
std::vector<std::uint8_t> flipRows(const LightImage& image) {
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    std::vector<std::uint8_t> flipped(image.pixels.size());
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(flipped.data() + std::size_t(image.height - 1 - y) * rowBytes,
                    image.pixels.data() + std::size_t(y) * rowBytes, rowBytes);
    }
    return flipped;
}

// Busy content so that the file is several 4096-byte source buffers long.
LightImage noisyImage(int width, int height) {
    LightImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 3);
    // A fixed seed makes two calls with the same size return the same picture, which the first
    // test relies on when it encodes the image twice.
    std::uint32_t x = 99;
    for (std::uint8_t& b : image.pixels) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after short periods
        // and would compress too well.
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return image;
}

// Keeps a scratch archive file and its opened Archive together for one test. The declaration order
// matters: file_ is written before archive_ is opened from it, and is destroyed after archive_.
class LightArchive {
public:
    explicit LightArchive(const std::vector<ArchiveBlob>& blobs)
        : file_("light.dat", buildArchive(blobs)) {
        EXPECT_TRUE(openArchive(archive_, file_.path()));
    }
    const Archive& archive() const { return archive_; }

private:
    ScratchFile file_;
    Archive archive_;
};

TEST(LightImage, ScrambledBlobDecodesLikeThePlainFile) {
    const std::vector<std::uint8_t> plain = encodeLightJpeg(noisyImage(160, 60), 95);
    // Makes sure the data spans more than three 4096-byte buffers, so the loader has to refill its
    // source with the pattern still in step.
    ASSERT_GT(plain.size(), 3 * 4096u);
    const std::vector<std::uint8_t> scrambled = writeLightImage(noisyImage(160, 60), 95);
    ASSERT_EQ(scrambled.size(), plain.size());
    // Byte i is XORed with the low eight bits of its index. Bytes 0 and 256 stay unchanged, byte
    // 255 is XORed with 255 and byte 257 with 1, so the chosen indices cover the wrap of the
    // pattern.
    for (std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(255), std::size_t(256),
                          std::size_t(257), plain.size() - 1}) {
        EXPECT_EQ(scrambled[i], plain[i] ^ (i & 255)) << "byte " << i;
    }
    // An odd blob before the first image and the same image twice: the
    // pattern starts again at every blob, whatever its offset in the file.
    LightArchive archive({{"pad.bin", std::vector<std::uint8_t>(37, 1)},
                          {"a.3dz", scrambled},
                          {"b.3dz", scrambled}});
    const LightImage expected = decodePlain(plain);
    for (const char* name : {"a.3dz", "b.3dz"}) {
        const LightImage image = loadLightImage(archive.archive(), name);
        EXPECT_EQ(image.width, 160);
        EXPECT_EQ(image.height, 60);
        EXPECT_EQ(image.pixels, flipRows(expected)) << name;
    }
}

TEST(LightImage, TwoByTwoGivesTheBottomRowFirst) {
    LightImage source;
    source.width = 2;
    source.height = 2;
    // Bottom row first: blue, white; then the top row: red, green.
    source.pixels = {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0};
    LightArchive archive({{"tiny.3dz", writeLightImage(source, 100)}});
    const LightImage image = loadLightImage(archive.archive(), "tiny.3dz");
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    ASSERT_EQ(image.pixels.size(), 12u);
    // In this top-first decode the bottom row is bytes 6 to 11, which must equal the first six
    // bytes of the loaded image exactly.
    const LightImage plain = decodePlain(encodeLightJpeg(source, 100));
    // The file's top row (red, green) is the last row of the block.
    EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.begin() + 6),
              std::vector<std::uint8_t>(plain.pixels.begin() + 6, plain.pixels.end()));
    // JPEG is lossy even at quality 100, so the source is matched within 8 per byte. The colours
    // differ by far more than that, so swapped rows or channels would fail.
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_NEAR(image.pixels[i], source.pixels[i], 8) << "byte " << i;
    }
}

// The plain file cut right after its start-of-scan header: no entropy data.
std::vector<std::uint8_t> cutAfterHeader(std::vector<std::uint8_t> jpeg) {
    // Starts behind the two-byte start-of-image marker and looks for 0xFF 0xDA. The big-endian
    // length after the marker counts its own two bytes but not the marker: for three components it
    // is 12, so i + 14 bytes are kept.
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            const std::size_t length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
            jpeg.resize(i + 2 + length);
            return jpeg;
        }
    }
    // ADD_FAILURE instead of FAIL, because FAIL returns without a value and this function has to
    // return one.
    ADD_FAILURE() << "no start of scan";
    return jpeg;
}

TEST(LightImage, CutBlobWarnsAndEndsWithTheInsertedMarker) {
    const std::vector<std::uint8_t> plainCut =
        cutAfterHeader(encodeLightJpeg(noisyImage(32, 16), 90));
    std::vector<std::uint8_t> cut = plainCut;
    // The cut is made on the plain bytes and scrambled afterwards; in scrambled data the marker
    // could not be found.
    scrambleLightData(cut);
    // A second entry follows the cut one, so a loader that ran past the end of the blob would meet
    // other bytes instead of the end of the data.
    LightArchive archive({{"cut.3dz", cut}, {"next.3dz", writeLightImage(noisyImage(8, 8), 90)}});
    ::testing::internal::CaptureStderr();
    const LightImage image = loadLightImage(archive.archive(), "cut.3dz");
    // libjpeg's standard manager prints the first warning only.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Premature end of JPEG file\n");
    // The size comes from the frame header, which the cut keeps, so the picture has its full
    // dimensions although no pixel data was stored.
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 16);
    // The library's own memory source also ends a short file with an
    // end-of-image marker: the filled-in picture is the same.
    ::testing::internal::CaptureStderr();
    const LightImage reference = decodePlain(plainCut);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Premature end of JPEG file\n");
    EXPECT_EQ(image.pixels, flipRows(reference));
}

// libjpeg's fatal errors: its message, naming the archive and entry; the
// decoder is left in a state that decodes the next entry.
TEST(LightImage, FatalLibraryErrorsAreDataErrors) {
    // Scrambled so that the loader gets 0x42 0x42 back. Stored as it is, the second byte would be
    // unscrambled to 0x43 and the message would differ.
    std::vector<std::uint8_t> notJpeg(100, 0x42);
    scrambleLightData(notJpeg);
    LightArchive archive({{"empty.3dz", {}},
                          {"bad.3dz", notJpeg},
                          {"next.3dz", writeLightImage(noisyImage(8, 8), 90)}});
    const struct {
        const char* entry;
        const char* message;
    } cases[] = {{"empty.3dz", "Empty input file"},
                 {"bad.3dz", "Not a JPEG file: starts with 0x42 0x42"}};
    for (const auto& c : cases) {
        try {
            loadLightImage(archive.archive(), c.entry);
            // ADD_FAILURE lets the loop go on to the other case, where FAIL would leave the test.
            ADD_FAILURE() << c.entry << " decoded";
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()),
                      archive.archive().path + ": " + c.entry + ": " + c.message);
        }
    }
    // Loads a good entry after both failures, which shows that an error leaves nothing behind that
    // spoils a later decode.
    EXPECT_EQ(loadLightImage(archive.archive(), "next.3dz").width, 8);
}

TEST(LightImage, MissingEntryIsAClearMessage) {
    LightArchive archive({{"mriz.3dz", writeLightImage(noisyImage(4, 4), 90)}});
    try {
        loadLightImage(archive.archive(), "sc02.3dz");
        // FAIL is a GoogleTest assertion and not a DataError, so the handler below does not
        // swallow it.
        FAIL() << "no error for a missing entry";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()),
                  archive.archive().path + ": sc02.3dz: no such light-data entry in the archive");
    }
}

TEST(LightImage, HeaderClaimingMoreThanTheDataCanFillIsRefused) {
    // A small picture whose frame header is made to claim 14,000 x 61,000.
    std::vector<std::uint8_t> jpeg = encodeLightJpeg(noisyImage(8, 8), 90);
    // Looks for the baseline frame header, 0xFF 0xC0. There is no end check, so the encoder must
    // have written one.
    std::size_t at = 0;
    while (!(jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0)) ++at;
    // Behind the marker come two length bytes and one precision byte, then height and width, high
    // byte first. 61000 is stored as 238, 72 and 14000 as 54, 176. Both are within libjpeg's own
    // limit on dimensions, so the refusal has to come from comparing the claim with the blob's
    // size.
    jpeg[at + 5] = 61000 >> 8;
    jpeg[at + 6] = 61000 & 0xFF;
    jpeg[at + 7] = 14000 >> 8;
    jpeg[at + 8] = 14000 & 0xFF;
    const std::size_t size = jpeg.size();
    scrambleLightData(jpeg);
    LightArchive archive({{"big.3dz", jpeg}});
    try {
        loadLightImage(archive.archive(), "big.3dz");
        FAIL() << "a header claiming 854 million pixels was decoded";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()), archive.archive().path +
                                             ": big.3dz: light image of 14000 x 61000 pixels is "
                                             "more than its " +
                                             std::to_string(size) + " bytes can hold");
    }
}

// A four-component (CMYK) JPEG, made directly with libjpeg.
std::vector<std::uint8_t> cmykJpeg() {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errorManager;
    cinfo.err = jpeg_std_error(&errorManager);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory itself and the caller has to
    // free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 4;
    cinfo.image_height = 2;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Must follow the colour space and component count, since the defaults are chosen from them:
    // CMYK input stays CMYK in the file, with four components.
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // One row of 4 pixels with 4 bytes each; the same row is written twice.
    std::vector<std::uint8_t> row(16, 77);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffer and size are final once jpeg_finish_compress has run. The bytes are copied out before
    // the buffer is freed.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

TEST(LightImage, FourComponentPictureIsRefused) {
    std::vector<std::uint8_t> blob = cmykJpeg();
    scrambleLightData(blob);
    LightArchive archive({{"cmyk.3dz", blob}});
    try {
        loadLightImage(archive.archive(), "cmyk.3dz");
        FAIL() << "decoded four components into three-byte pixels";
    } catch (const DataError& e) {
        // Looks for a part of the message, so the wording after the component count is free to
        // change.
        EXPECT_NE(std::string(e.what()).find("cmyk.3dz: light image has 4 colour components"),
                  std::string::npos)
            << e.what();
    }
}

TEST(LightImageWriter, RefusesBadInput) {
    LightImage wrongSize = noisyImage(4, 4);
    // 47 bytes where 4 x 4 pixels need 48. The other calls try a quality just below and just above
    // the range 1 to 100, and an image without pixels.
    wrongSize.pixels.pop_back();
    EXPECT_THROW(encodeLightJpeg(wrongSize, 90), DataError);
    EXPECT_THROW(encodeLightJpeg(noisyImage(4, 4), 0), DataError);
    EXPECT_THROW(encodeLightJpeg(noisyImage(4, 4), 101), DataError);
    EXPECT_THROW(encodeLightJpeg(LightImage{}, 90), DataError);
}

TEST(LightImageWriter, KeepsFullChromaResolution) {
    // Alternating red and blue columns survive only without subsampling.
    LightImage stripes;
    stripes.width = 16;
    stripes.height = 8;
    for (int y = 0; y < 8; ++y) {
        // With chroma halved across, each red and blue pair would share one averaged colour and
        // miss the source by about 100 in some channels, well above the tolerance of 24.
        for (int x = 0; x < 16; ++x) {
            const bool red = x % 2 == 0;
            stripes.pixels.insert(stripes.pixels.end(),
                                  {std::uint8_t(red ? 255 : 0), 0, std::uint8_t(red ? 0 : 255)});
        }
    }
    LightArchive archive({{"s.3dz", writeLightImage(stripes, 100)}});
    const LightImage image = loadLightImage(archive.archive(), "s.3dz");
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        ASSERT_NEAR(image.pixels[i], stripes.pixels[i], 24) << "byte " << i;
    }
}

TEST(LightImageWriter, KeepsBrightTintedLightWithinAByteAtTheBestQuality) {
    // Light as the baker writes it: one channel near the top, the others
    // some way below, each changing smoothly across the columns.
    LightImage light;
    light.width = 64;
    light.height = 16;
    for (int y = 0; y < light.height; ++y) {
        for (int x = 0; x < light.width; ++x) {
            // The largest values are 255, 223 and 151, at most, so no channel wraps in its byte.
            // The range up to 255 also tests values right at the clipping limit.
            light.pixels.insert(light.pixels.end(),
                                {std::uint8_t(240 + (x + y) % 16), std::uint8_t(160 + x),
                                 std::uint8_t(90 + 2 * y + x / 2)});
        }
    }
    LightArchive archive({{"t.3dz", writeLightImage(light, 100)}});
    const LightImage image = loadLightImage(archive.archive(), "t.3dz");
    // Stops here on a size mismatch, since the loop indexes both vectors by the loaded size.
    ASSERT_EQ(image.pixels.size(), light.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        ASSERT_NEAR(image.pixels[i], light.pixels[i], 1) << "byte " << i;
    }
}

}  // namespace
}  // namespace zo3
