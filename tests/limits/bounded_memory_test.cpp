// Every loader's worst cases under an address-space limit of 1.5 GB: each
// ends by itself with its message or a valid result. Address-space limits
// and AddressSanitizer's shadow memory do not mix, so these run only in the
// normal build.
#include "formats/archive_writer.h"
#include "formats/light_image_writer.h"
#include "mesh/lit_mesh.h"
#include "resources/data_error.h"
#include "resources/light_image.h"
#include "resources/png_image.h"
#include "scene/scene.h"
#include "script/error.h"
#include "script/program.h"
#include "script/statements.h"
#include "tests/resources/test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/png_chunks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Builds an extreme input, hands it to a loader, the script runner or the mesh builder in a child
// process with capped memory and time, and judges the outcome from what the child printed and, for
// programs, how it exited. runLimited is the common path: it sets the limits, runs the body and
// turns an escaping exception into text, so running out of memory appears as a wrong output and
// does not take the test program down. The last test sets its own limits, because it replaces the
// child with zo3-tool itself.
#define ZO3_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This check is nested and not joined to the one above with &&, because a preprocessor without
// __has_feature could not parse the call even in a condition already false.
#define ZO3_UNDER_ASAN 1
#endif
#endif

namespace zo3 {
namespace {

constexpr rlim_t kAddressSpace = rlim_t(1536) << 20;

// Runs body in a child limited to 1.5 GB of address space and a minute of
// time. What the child prints on standard output comes back; a DataError or
// std::bad_alloc escaping body is printed as "DataError: ..." or "bad_alloc",
// a ScriptError as the show prints it, ending the child with status 1.
test::ChildOutcome runLimited(const std::function<void()>& body) {
    return test::runInChild([&] {
        // The soft and the hard limit are equal, so the body cannot simply raise the limit again.
        const rlimit limit{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
        // SIGALRM ends the process by default, so a body that hangs is killed and the expected
        // output never appears.
        alarm(60);
        try {
            body();
        } catch (const DataError& e) {
            std::printf("DataError: %s", e.what());
        } catch (const ScriptError& e) {
            // As the show ends on a picture-language error.
            std::fwrite(e.bytes().data(), 1, e.bytes().size(), stdout);
            // _exit does not flush the C library's buffers, so without this the message would be
            // lost.
            std::fflush(stdout);
            _exit(1);
        } catch (const std::bad_alloc&) {
            std::printf("bad_alloc");
        }
    });
}

class BoundedMemory : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ZO3_UNDER_ASAN
        // Skipping in SetUp also keeps the test body from running, and the two parameterised
        // fixtures below inherit it.
        GTEST_SKIP() << "an address-space limit does not fit AddressSanitizer's shadow memory";
#endif
    }
};

// An 8-bit grey PNG of the size whose rows are all zero, compressed for real.
std::vector<unsigned char> zeroPng(std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    for (std::uint32_t v : {width, height}) {
        // PNG stores numbers with the highest byte first.
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back((v >> shift) & 0xff);
    }
    // Bit depth 8, colour type 0 for grey, the standard compression and filter methods, and no
    // interlacing.
    header.insert(header.end(), {8, 0, 0, 0, 0});
    test::appendPngChunk(png, "IHDR", header);
    // Each row begins with one filter byte, hence width + 1; zero there means no filter. The
    // largest picture makes 16385 * 16384 = 268,451,840 bytes, which deflate shrinks to a few
    // hundred kilobytes.
    const std::vector<unsigned char> raw(std::size_t(width + 1) * height, 0);
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    // packedSize goes in as the room available and comes back as the size used, which the resize
    // then cuts the buffer to.
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);
    test::appendPngChunk(png, "IDAT", packed);
    test::appendPngChunk(png, "IEND", {});
    return png;
}

TEST_F(BoundedMemory, LargestPictureDecodes) {
    const test::ScratchFile file(
        "pictures.dat",
        buildArchive({{"largest.png", zeroPng(kMaxPictureSide, kMaxPictureSide)}}));
    const test::ChildOutcome largest = runLimited([&] {
        Archive archive;
        openArchive(archive, file.path());
        const auto image = loadPngImage(archive, "largest.png");
        std::printf("%u x %u", image->width, image->height);
    });
    // At four bytes a pixel this picture would fill 1 GiB, so a second copy of that size would not
    // fit under the limit. Running out would print "bad_alloc" here instead of the size.
    EXPECT_EQ(largest.output, "16384 x 16384");
}

TEST_F(BoundedMemory, LightImageClaimingTheLargestSize) {
    LightImage small;
    small.width = small.height = 8;
    small.pixels.assign(8 * 8 * 3, 99);
    std::vector<std::uint8_t> jpeg = encodeLightJpeg(small, 90);
    // Looks for the marker FF C0 that begins the baseline frame header, where a JPEG states its
    // size. The encoder has to write a baseline file for this to be found.
    std::size_t at = 0;
    while (!(jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0)) ++at;
    // After the two marker bytes come two of length and one of precision, so the height is at
    // offset 5 and the width at 7, high byte first. 65500 is written as 255 and 220 (255 * 256 +
    // 220). At three bytes a pixel the claimed image would need about 12.9 GB, while the real data
    // is still 8 x 8.
    for (int k : {5, 7}) {
        jpeg[at + k] = 65500 >> 8;
        jpeg[at + k + 1] = 65500 & 0xFF;
    }
    // Scrambling comes last, since the marker can only be found and the size changed in the plain
    // JPEG.
    scrambleLightData(jpeg);
    const test::ScratchFile file("light.dat", buildArchive({{"big.3dz", jpeg}}));
    const test::ChildOutcome outcome = runLimited([&] {
        Archive archive;
        openArchive(archive, file.path());
        loadLightImage(archive, "big.3dz");
    });
    EXPECT_NE(outcome.output.find("DataError: "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("light image of 65500 x 65500 pixels is more than"),
              std::string::npos)
        << outcome.output;
}

struct ProgramCase {
    const char* name;
    std::string text;
    int status;
    std::string output;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class BoundedPrograms : public BoundedMemory, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(BoundedPrograms, EndByThemselves) {
    const ProgramCase& c = GetParam();
    const test::ChildOutcome outcome = runLimited([&] {
        // DeepestPicture goes round its loop a million times and must finish, so each pass may use
        // at most ten steps. EndlessLoop is stopped by this limit long before the alarm.
        setStepLimit(10000000);
        const auto program = loadScriptProgramText(c.text, "qz0");
        runScriptProgram(*program, 640, 480, 1, 0);
        // Reached only if neither loading nor running threw. A ScriptError leaves through
        // runLimited with status 1 and its message alone.
        std::printf("done");
    });
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_EQ(outcome.output, c.output);
}

// nested(2) gives "{ float x; x = ((1)); }". The table tries 900, which must pass, and 1001, which
// must be refused with a message and not overflow the stack.
std::string nested(int depth) {
    return "{ float x; x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; }";
}

std::string sum(int terms) {
    std::string text = "{ out = [[0, 0], [1, 1]]";
    // Starts at 1 because the picture literal is the first term: sum(3) ends in "+ out + out".
    for (int i = 1; i < terms; ++i) text += " + out";
    return text + "; }";
}

std::string stacks(int count) {
    std::string text = "{ picture ";
    // Declares p0 up to p(count - 1), and since p1 is assigned below, count must be at least 2.
    // With 200 stacks of 16,000,000 the declared room is 3.2 billion entries, beyond the limit
    // even at one byte each, so declaring a stack must not claim its full size.
    for (int i = 0; i < count; ++i) text += (i ? ", p" : "p") + std::to_string(i) + "[16000000]";
    return text + "; p1 = [[0, 0], [1, 1]]; }";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundedPrograms,
    ::testing::Values(
        ProgramCase{"DeepestPicture",
                    "{ picture s[1]; float i; s = [[0, 0], [1, 1]]; while (i < 1000000) "
                    "{ s = s @ 1; i = i + 1; } out = s; }",
                    0, "done"},
        ProgramCase{"DeepBrackets", nested(900), 0, "done"},
        ProgramCase{"TooDeepBrackets", nested(1001), 1, "expression nested too deeply\n"},
        ProgramCase{"LongSum", sum(900), 0, "done"},
        ProgramCase{"ManyLargestStacks", stacks(200), 0, "done"},
        ProgramCase{"EndlessLoop", "{ while (1) ; }", 1,
                    "section qz0 ran more than 10000000 steps\n"}),
    [](const ::testing::TestParamInfo<ProgramCase>& testInfo) { return testInfo.param.name; });

struct CrowdCase {
    const char* name;
    float rimHeight;  // 0: one normal; otherwise a cone, every normal different
    const char* expected;
};

void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.name; }

class MostFacesAroundOneVertex : public BoundedMemory,
                                 public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(MostFacesAroundOneVertex, BuildsItsRecords) {
    const float rimHeight = GetParam().rimHeight;
    const test::ChildOutcome outcome = runLimited([rimHeight] {
        Scene scene;
        scene.materialNames = {"plain"};
        scene.materialCount = 1;
        scene.objects.resize(1);
        SceneObject& object = scene.objects[0];
        // Every face meets at vertex 0. Comparing each pair of them there would take about 4.3
        // billion steps, which has to stay within the child's minute.
        constexpr int kFaces = 65535;
        object.vertices.resize(kFaces + 1);
        for (int i = 1; i <= kFaces; ++i) {
            const double a = 6.283185307179586 * i / kFaces;
            object.vertices[i].position[0] = static_cast<float>(std::cos(a));
            object.vertices[i].position[1] = static_cast<float>(std::sin(a));
            object.vertices[i].position[2] = rimHeight;
        }
        object.faces.resize(kFaces);
        for (int i = 0; i < kFaces; ++i) {
            // Faces point into the vertex array, so it must have its final size before this loop.
            object.faces[i].a = &object.vertices[0];
            object.faces[i].b = &object.vertices[1 + i];
            // The remainder closes the ring: the last face, i = 65534, joins vertex 65535 back to
            // vertex 1.
            object.faces[i].c = &object.vertices[1 + (i + 1) % kFaces];
        }
        const auto mesh = buildLitMesh(scene, object);
        std::printf("%zu records", mesh->cornerVertices.size());
    });
    // With 65535 rim vertices at one record each, the flat disc adds 1 for its centre, 65536, and
    // the cone 31,108, 96643.
    EXPECT_EQ(outcome.output, GetParam().expected);
}

// The disc's centre has one record; the cone's has one per distinct similar
// set (31,108: rounded normals make neighbours alike), as the plain rule finds
// comparing every pair. Each rim vertex has one.
INSTANTIATE_TEST_SUITE_P(Table, MostFacesAroundOneVertex,
                         ::testing::Values(CrowdCase{"FlatDisc", 0.0f, "65536 records"},
                                           CrowdCase{"Cone", -0.7f, "96643 records"}),
                         [](const ::testing::TestParamInfo<CrowdCase>& testInfo) {
                             return testInfo.param.name;
                         });

TEST_F(BoundedMemory, ToolRunningOutOfMemoryEndsWithOneLine) {
    const test::ScratchFile script(
        "zo3.plg", test::bytesOf("qz0\n{ picture a[16000000], b[16000000]; while (1) "
                                 "{ a = [[0, 0], [1, 1]]; b = [[0, 0], [1, 1]]; } }\n};\n"));
    const std::string tool = std::string(ZO3_BIN_DIR) + "/zo3-tool";
    const test::ChildOutcome outcome = test::runInChild(
        [&] {
            // Set here and not through runLimited, since its handlers would vanish with the exec.
            // Resource limits and a pending alarm both carry over into the new program.
            const rlimit limit{rlim_t(1024) << 20, rlim_t(1024) << 20};
            setrlimit(RLIMIT_AS, &limit);
            alarm(120);
            // Sends standard error to where standard output goes, so the tool's message is
            // captured and anything else it prints on either stream would spoil the comparison.
            dup2(1, 2);
            execl(tool.c_str(), tool.c_str(), "plg", script.path().c_str(), "qz0", "--runs", "0",
                  static_cast<char*>(nullptr));
        },
        99);
    // The loop never ends by itself. Status 1 with this one line shows that the tool caught the
    // failure and was not killed by a signal or the alarm.
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.output, "zo3-tool plg: out of memory\n");
}

}  // namespace
}  // namespace zo3
