/*
 * Checks that PngFrameWriter turns bottom-up RGB buffers into numbered PNG files, whatever the
 * number of encoding threads. Frames filled with a computed pattern pass through nextBuffer,
 * submit and finish; the files made without worker threads serve as the reference, are compared
 * byte for byte with those of threaded runs and are then decoded with libpng and checked against
 * the pattern. The remaining tests make the folder or the start of a thread fail and compare the
 * message of the DataError. The start hook is static and so shared by all writers, which is why
 * the test that sets it also clears it.
 */
#include "tools/capture/png_frames.h"
#include "resources/data_error.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace zo3 {
namespace {

namespace fs = std::filesystem;

// Width and height differ, so swapping them is noticed. A row is 7 * 3 = 21 bytes, not a multiple
// of 4, so rows padded to 4 bytes would be noticed too.
constexpr std::uint32_t kWidth = 7;
constexpr std::uint32_t kHeight = 5;

// A file that cannot be opened gives an empty vector and no error, so callers have to check for
// emptiness where it matters.
std::vector<unsigned char> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// Frame n's pixels as GL reads them back, bottom row first.
std::uint8_t pixelOf(std::int64_t n, std::size_t i) {
    // Neighbouring bytes, rows and frames get different values, so a shifted, flipped or mixed-up
    // frame does not match. Frame 3 starts with 33, and its second stored row, at i = 21, with
    // (777 + 33) % 251 = 57.
    return static_cast<std::uint8_t>((i * 37 + static_cast<std::size_t>(n) * 11) % 251);
}

// Numbers the frames from 3, so 6 frames become 3 to 8; a writer that counted files itself instead
// of using the submitted number would give other names. The caller removes the returned folder.
fs::path writeFrames(const std::string& name, int threads, int frames) {
    const fs::path dir = fs::temp_directory_path() /
                         ("zo3-png-frames-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    PngFrameWriter writer(dir.string(), kWidth, kHeight, threads);
    for (int n = 0; n < frames; ++n) {
        // A buffer is asked for anew for each frame and filled completely before submit hands it
        // over.
        std::uint8_t* pixels = writer.nextBuffer();
        for (std::size_t i = 0; i < kWidth * kHeight * 3; ++i) pixels[i] = pixelOf(n + 3, i);
        writer.submit(n + 3);
    }
    // Worker threads may still be encoding after the last submit, so the files are read only once
    // this has returned.
    writer.finish();
    return dir;
}

TEST(PngFrames, TopRowFirstAndTheSameFilesForEveryThreadCount) {
    const fs::path reference = writeFrames("t0", 0, 6);
    for (int threads : {1, 3}) {
        const fs::path dir = writeFrames("t" + std::to_string(threads), threads, 6);
        for (int n = 3; n < 9; ++n) {
            const std::string name = PngFrameWriter::fileName(n);
            EXPECT_EQ(fileBytes(dir / name), fileBytes(reference / name)) << threads << " " << name;
        }
        fs::remove_all(dir);
    }
    for (int n = 3; n < 9; ++n) {
        const std::vector<unsigned char> file =
            fileBytes(reference / PngFrameWriter::fileName(n));
        // Two files that are both absent would have compared equal above, so this is the check
        // that the frames exist at all.
        ASSERT_FALSE(file.empty()) << n;
        png_image image;
        // libpng's simplified reader expects a zeroed structure with its version set before the
        // first call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        for (std::uint32_t row = 0; row < kHeight; ++row) {
            for (std::uint32_t x = 0; x < kWidth * 3; ++x) {
                // PNG stores the top row first and the buffer the bottom row first: picture row 0
                // is stored row 4, which starts at byte 4 * 21 = 84.
                const std::size_t stored = (kHeight - 1 - row) * kWidth * 3 + x;
                ASSERT_EQ(rgb[row * kWidth * 3 + x], pixelOf(n, stored)) << n << " " << row;
            }
        }
    }
    EXPECT_FALSE(fs::exists(reference / PngFrameWriter::fileName(9)));
    fs::remove_all(reference);
}

// All ten frames fail, and with two threads a later one may fail first, yet the message must be
// that of frame 0. The failure may come out of submit or only out of finish, so one try block
// spans them all.
TEST(PngFrames, FailuresComeInFrameOrder) {
    for (int threads : {0, 2}) {
        PngFrameWriter writer("/nonexistent-zo3-frames", kWidth, kHeight, threads);
        std::string message;
        try {
            for (int n = 0; n < 10; ++n) {
                std::memset(writer.nextBuffer(), 0, kWidth * kHeight * 3);
                writer.submit(n);
            }
            writer.finish();
        } catch (const DataError& e) {
            message = e.what();
        }
        EXPECT_EQ(message,
                  "/nonexistent-zo3-frames/frame000000.png: cannot be created: No such file or "
                  "directory")
            << threads;
    }
}

// A worker thread that cannot start (here the third of four) is a message,
// not std::terminate: the two already running are stopped and joined.
TEST(PngFrames, AThreadThatCannotStartIsReported) {
    // The hook gets the worker's index from 0, so index 2 is the "thread 3 of 4" of the message.
    PngFrameWriter::workerStartHook = [](int worker) {
        if (worker == 2) throw std::system_error(EAGAIN, std::generic_category(), "thread");
    };
    std::string message;
    try {
        PngFrameWriter writer(fs::temp_directory_path().string(), kWidth, kHeight, 4);
    } catch (const DataError& e) {
        message = e.what();
    }
    // The hook is static, so leaving it set would also stop writers made later in this process.
    PngFrameWriter::workerStartHook = nullptr;
    EXPECT_EQ(message,
              "cannot start PNG encoding thread 3 of 4 (thread: Resource temporarily "
              "unavailable); --threads 0 encodes on the rendering thread");
}

}  // namespace
}  // namespace zo3
