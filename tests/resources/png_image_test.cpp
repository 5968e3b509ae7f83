/*
 * Checks the way from PNG bytes to a grey ImageRecord and on to an OpenGL texture. The tests
 * encode pictures in memory, PngArchive packs them into a scratch archive and loads them by name,
 * and the pixels are compared byte for byte. Two parameterised suites cover the padding of heights
 * and the conversion to 8-bit grey. Further tests expect null for an absent entry, and a DataError
 * with its full text for damaged pictures and for headers that claim too many pixels.
 */
#include "formats/archive_writer.h"
#include "formats/png_writer.h"
#include "gl/offscreen.h"
#include "resources/data_error.h"
#include "resources/png_image.h"
#include "resources/texture.h"
#include "test_files.h"
#include "tests/support/png_chunks.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace zo3 {
namespace {

using test::ScratchFile;

// Setting the lowest bit makes each value odd and so non-zero, also after the cast wraps it to a
// byte: x = 1, y = 1 gives 10 | 1 = 11. A picture row can therefore not be mistaken for the black
// padding below it.
std::vector<unsigned char> gradient(std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> grey(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            grey[std::size_t(y) * width + x] = static_cast<unsigned char>((x * 7 + y * 3) | 1);
        }
    }
    return grey;
}

// Writes the pictures into one archive and loads them back.
class PngArchive {
public:
    explicit PngArchive(const std::vector<ArchiveBlob>& blobs)
        : file_("pictures.dat", buildArchive(blobs)) {
        EXPECT_TRUE(openArchive(archive_, file_.path()));
    }
    std::unique_ptr<ImageRecord> load(const std::string& name) {
        return loadPngImage(archive_, name);
    }
    const Archive& archive() const { return archive_; }

private:
    // Declared before archive_: members are destroyed in reverse order, so the archive object goes
    // first and the file it was opened from is removed afterwards.
    ScratchFile file_;
    Archive archive_;
};

TEST(PaddedHeight, PowersOfTwoUpTo512) {
    // Heights up to 512 round up to a power of two, so 257 gives 512, and 0 counts as 1. Above 512
    // the height is kept, as 513 and 600 show.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {192, 256}, {256, 256}, {257, 512},
        {512, 512}, {513, 513}, {600, 600}};
    for (const auto& [h, padded] : cases) EXPECT_EQ(paddedHeight(h), padded) << h;
}

struct SizeCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t padded;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PngSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Checks the layout of the whole buffer: height is the padded row count, visibleHeight the
// picture's own, and the picture's rows come first. For the 8 x 3 case the buffer has 8 * 4 = 32
// bytes, of which the first 24 are the gradient and the last 8 are zero.
TEST_P(PngSizeTest, PadsWithBlackRowsBelowThePicture) {
    const SizeCase& c = GetParam();
    const std::vector<unsigned char> grey = gradient(c.width, c.height);
    PngArchive archive({{"pic.png", encodeGreyPng(c.width, c.height, grey)}});
    std::unique_ptr<ImageRecord> image = archive.load("pic.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.padded);
    EXPECT_EQ(image->visibleHeight, static_cast<float>(c.height));
    ASSERT_EQ(image->pixels.size(), std::size_t(c.width) * c.padded);
    ASSERT_EQ(image->rows.size(), c.padded);
    for (std::uint32_t i = 0; i < c.padded; ++i) {
        ASSERT_EQ(image->rows[i], image->pixels.data() + std::size_t(i) * c.width);
    }
    const std::vector<unsigned char> visible(
        image->pixels.begin(), image->pixels.begin() + std::ptrdiff_t(grey.size()));
    EXPECT_EQ(visible, grey);
    for (std::size_t i = grey.size(); i < image->pixels.size(); ++i) {
        ASSERT_EQ(image->pixels[i], 0) << "padding byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PngSizeTest,
    ::testing::Values(SizeCase{"Padded192To256", 256, 192, 256},
                      SizeCase{"Exactly512", 256, 512, 512},
                      SizeCase{"TallerThan512KeepsItsHeight", 256, 600, 600},
                      SizeCase{"HeightOne", 64, 1, 1}, SizeCase{"HeightThree", 8, 3, 4}),
    [](const ::testing::TestParamInfo<SizeCase>& testInfo) { return testInfo.param.name; });

struct ConversionCase {
    const char* name;
    PngPicture picture;
    std::vector<unsigned char> expected;  // width × height grey bytes
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// rowBytes holds the rows as the PNG format packs them, not one byte per pixel: four pixels at 4
// bits take two bytes, 0x0f and 0x5a for the levels 0, 15, 5 and 10.
PngPicture picture(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                   std::vector<unsigned char> rowBytes) {
    PngPicture p;
    p.width = width;
    p.height = height;
    p.colourType = colourType;
    p.bitDepth = bitDepth;
    p.rowBytes = std::move(rowBytes);
    return p;
}

PngPicture withPalette(PngPicture p, std::vector<unsigned char> palette,
                       std::vector<unsigned char> transparency = {}) {
    p.palette = std::move(palette);
    p.transparency = std::move(transparency);
    return p;
}

PngPicture interlaced(PngPicture p) {
    p.interlaced = true;
    return p;
}

// PNG stores 16-bit samples high byte first. The value 0x12ff tells cutting from rounding: its
// high byte is 0x12, while scaling by 255 / 65535 would round to 0x13.
std::vector<unsigned char> sixteenBitGrey() {
    std::vector<unsigned char> bytes;
    for (unsigned v : {0x0000u, 0x12ffu, 0x8000u, 0xffffu}) {
        bytes.push_back(static_cast<unsigned char>(v >> 8));
        bytes.push_back(static_cast<unsigned char>(v));
    }
    return bytes;
}

// The 144 values are all different, since i * 5 modulo 256 does not repeat before i reaches 256. A
// pixel put in the wrong place by de-interlacing would show up.
std::vector<unsigned char> interlacedSource() {
    std::vector<unsigned char> v(16 * 9);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 5);
    return v;
}

class PngConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(PngConversionTest, GivesEightBitGrey) {
    const ConversionCase& c = GetParam();
    PngArchive archive({{"pic.png", encodePng(c.picture)}});
    std::unique_ptr<ImageRecord> image = archive.load("pic.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.picture.width);
    EXPECT_EQ(image->visibleHeight, static_cast<float>(c.picture.height));
    const std::vector<unsigned char> visible(
        image->pixels.begin(), image->pixels.begin() + std::ptrdiff_t(c.expected.size()));
    EXPECT_EQ(visible, c.expected);
}

// The 2-bit levels 0 to 3 are multiplied by 85 to fill the range. In the palette case 0b00011000
// holds the indexes 0, 1 and 2 and two unused bits. The primaries' results 54, 182 and 18 are 255
// times weights of about 0.21, 0.72 and 0.07, cut to whole numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, PngConversionTest,
    ::testing::Values(
        // Low-bit grey is scaled to 0..255, leftmost pixel in the high bits.
        ConversionCase{"OneBitGrey", picture(8, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10110001}),
                       {255, 0, 255, 255, 0, 0, 0, 255}},
        ConversionCase{"TwoBitGrey", picture(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0b00011011}),
                       {0, 85, 170, 255}},
        ConversionCase{"FourBitGrey", picture(4, 1, PNG_COLOR_TYPE_GRAY, 4, {0x0f, 0x5a}),
                       {0, 255, 85, 170}},
        ConversionCase{"SixteenBitGreyKeepsTheHighByte",
                       picture(4, 1, PNG_COLOR_TYPE_GRAY, 16, sixteenBitGrey()),
                       {0x00, 0x12, 0x80, 0xff}},
        // Equal channels keep their level; pure primaries weigh green most.
        ConversionCase{"ColourToGrey",
                       picture(5, 1, PNG_COLOR_TYPE_RGB, 8,
                               {0, 0, 0, 200, 200, 200, 255, 0, 0, 0, 255, 0, 0, 0, 255}),
                       {0, 200, 54, 182, 18}},
        ConversionCase{"PaletteToGrey",
                       withPalette(picture(3, 1, PNG_COLOR_TYPE_PALETTE, 2, {0b00011000}),
                                   {10, 10, 10, 90, 90, 90, 255, 255, 255}),
                       {10, 90, 255}},
        // The texture has no alpha: transparent parts go to black.
        ConversionCase{"GreyAlphaOverBlack",
                       picture(3, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 255, 200, 0, 100, 255}),
                       {200, 0, 100}},
        ConversionCase{"PaletteTransparencyOverBlack",
                       withPalette(picture(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}),
                                   {120, 120, 120, 60, 60, 60}, {0, 255}),
                       {0, 60}},
        ConversionCase{"InterlacedGrey",
                       interlaced(picture(16, 9, PNG_COLOR_TYPE_GRAY, 8, interlacedSource())),
                       interlacedSource()}),
    [](const ::testing::TestParamInfo<ConversionCase>& testInfo) { return testInfo.param.name; });

// An absent entry is an ordinary result: both loaders return null and throw nothing.
TEST(PngImage, MissingEntryGivesNull) {
    PngArchive archive({{"logo.png", encodeGreyPng(1, 1, {7})}});
    EXPECT_EQ(archive.load("mapa.png"), nullptr);
    EXPECT_EQ(loadTexture(archive.archive(), "mapa.png"), nullptr);
}

// Covers two kinds of fault. The text and the three-byte prefix fail the signature check, while
// the halved file and the one with a wrong checksum start with a full signature and fail later, in
// libpng.
TEST(PngImage, DamagedPicturesAreRefusedNamingTheEntry) {
    std::vector<unsigned char> cut = encodeGreyPng(64, 64, gradient(64, 64));
    cut.resize(cut.size() / 2);
    std::vector<unsigned char> badCrc = encodeGreyPng(4, 4, gradient(4, 4));
    // Offset 29 lies past the 8 signature bytes, the chunk's 8 bytes of length and type and its 13
    // data bytes. Flipping all bits of a byte guarantees a mismatch.
    badCrc[8 + 8 + 13] ^= 0xff;  // the header chunk's checksum
    PngArchive archive({{"text.png", test::bytesOf("just some text")},
                        {"short.png", {0x89, 'P', 'N'}},
                        {"cut.png", cut},
                        {"crc.png", badCrc}});
    const std::pair<const char*, const char*> cases[] = {
        {"text.png", "not a PNG picture (no PNG signature)"},
        {"short.png", "not a PNG picture (no PNG signature)"},
        {"cut.png", "damaged PNG picture"},
        {"crc.png", "damaged PNG picture"}};
    for (const auto& [name, fault] : cases) {
        ::testing::internal::CaptureStderr();
        try {
            archive.load(name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()),
                      archive.archive().path + ": " + name + ": " + fault);
        }
        // Reached after either outcome, so the capture started above ends before the next round
        // begins one; gtest allows one capture of stderr at a time.
        const std::string printed = ::testing::internal::GetCapturedStderr();
        // libpng's default handler reports the cause itself.
        if (std::string(fault) == "damaged PNG picture") {
            EXPECT_EQ(printed.rfind("libpng error: ", 0), 0u) << name << ": " << printed;
        }
    }
}

// A well-formed PNG whose header claims the size and whose data holds one
// compressed row of zeros.
std::vector<unsigned char> claimingPng(std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    for (std::uint32_t v : {width, height}) {
        // PNG integers are big-endian: 60000 is 0xea60 and is written as 00 00 ea 60.
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back((v >> shift) & 0xff);
    }
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, not interlaced
    test::appendPngChunk(png, "IHDR", header);
    test::appendPngChunk(png, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    test::appendPngChunk(png, "IEND", {});
    return png;
}

// The first two exceed the side limit, one in both directions and one in width alone. The third
// sits exactly on the limit of 16384 and passes it, so the comparison with the entry's size has to
// refuse its 268435456 pixels.
TEST(PngImage, HeadersClaimingMoreThanFitsAreRefusedBeforeAllocating) {
    const std::vector<unsigned char> huge = claimingPng(60000, 590000);
    const std::vector<unsigned char> wide = claimingPng(2000000, 1);
    const std::vector<unsigned char> empty = claimingPng(16384, 16384);
    PngArchive archive({{"huge.png", huge}, {"wide.png", wide}, {"empty.png", empty}});
    const std::pair<const char*, std::string> cases[] = {
        {"huge.png", "picture of 60000 x 590000 pixels is larger than 16384 x 16384"},
        {"wide.png", "picture of 2000000 x 1 pixels is larger than 16384 x 16384"},
        {"empty.png", "picture of 16384 x 16384 pixels is more than its " +
                          std::to_string(empty.size()) + " bytes can hold"}};
    for (const auto& [name, fault] : cases) {
        try {
            archive.load(name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()), archive.archive().path + ": " + name + ": " + fault);
        }
    }
    // Each chunk adds 12 bytes of length, type and checksum to its data of 13, 9 and 0 bytes, so
    // 66 bytes are enough for a file that claims billions of pixels.
    EXPECT_EQ(huge.size(), 8u + 25 + 21 + 12);
}

// The context is created first because loadTexture makes OpenGL calls; declared before the archive
// and the image, it also outlives both. The picture's 20 rows are padded to 32, which is the
// height the texture must report.
TEST(PngTexture, UploadReadsBackAsThePixels) {
    std::string error;
    std::unique_ptr<OffscreenContext> context = OffscreenContext::create(16, 16, &error);
    ASSERT_NE(context, nullptr) << error;
    PngArchive archive({{"foto1.png", encodeGreyPng(32, 20, gradient(32, 20))}});
    std::unique_ptr<ImageRecord> image = loadTexture(archive.archive(), "foto1.png");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->texture, 0u);
    EXPECT_EQ(image->height, 32u);

    GLint width = 0, height = 0, wrapS = 0, wrapT = 0, mag = 0, min = 0, env = 0;
    glBindTexture(GL_TEXTURE_2D, image->texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    // The environment mode belongs to the active texture unit, not to the bound texture like the
    // wrap and filter values above.
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(wrapS, GL_REPEAT);
    EXPECT_EQ(wrapT, GL_REPEAT);
    EXPECT_EQ(mag, GL_LINEAR);
    EXPECT_EQ(min, GL_LINEAR);
    EXPECT_EQ(env, GL_MODULATE);

    // 0xaa can occur neither in the gradient, whose bytes are odd, nor in the zero padding, so
    // texels that are not read back cannot pass for correct ones.
    std::vector<unsigned char> back(image->pixels.size(), 0xaa);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(back, image->pixels);
    const GLuint texture = image->texture;
    glDeleteTextures(1, &texture);
}

// In turn: 3 bytes where 2 x 2 pixels need 4, a fourth argument of 3, a width of zero, and RGB at
// 2 bits per sample, which PNG allows only at 8 or 16.
TEST(PngWriter, RefusesBadInput) {
    EXPECT_THROW(encodeGreyPng(2, 2, {1, 2, 3}), DataError);
    EXPECT_THROW(encodeGreyPng(1, 1, {1}, 3), DataError);
    EXPECT_THROW(encodePng(picture(0, 1, PNG_COLOR_TYPE_GRAY, 8, {})), DataError);
    EXPECT_THROW(encodePng(picture(2, 1, PNG_COLOR_TYPE_RGB, 2, {0, 0})), DataError);
}

}  // namespace
}  // namespace zo3
