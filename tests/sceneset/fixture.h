// Shared pieces of the scene-set tests: scene sets written to temporary
// archives through the writers, and triangles captured with GL feedback mode.
#pragma once

#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "formats/scene_set_writer.h"
#include "formats/scene_writer.h"
#include "resources/archive.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace zo3::test {

// A file under the test's temporary directory, removed at the end of its scope.
class TempFile {
public:
    explicit TempFile(const std::string& stem) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string test = info ? std::string(info->test_suite_name()) + "_" + info->name() : "";
        for (char& c : test) {
            if (c == '/') c = '_';
        }
        path_ = ::testing::TempDir() + "zo3_sceneset_" + std::to_string(getpid()) + "_" + test +
                "_" + stem;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes the blobs as an archive file and opens it.
inline Archive writeArchive(const TempFile& file, const std::vector<ArchiveBlob>& blobs) {
    writeFileBytes(file.path(), buildArchive(blobs));
    Archive archive;
    EXPECT_TRUE(openArchive(archive, file.path()));
    return archive;
}

inline SceneFilePositionKey key(float time, float x, float y, float z) { return {time, x, y, z}; }

// One object that stays at the origin, unrotated, and a camera on the +z
// axis looking at the origin whose eye track lasts `eyeEnd`.
inline SceneFileSource oneObjectScene(std::vector<SceneFileVertex> vertices,
                                      std::vector<SceneFileFace> faces, float eyeEnd = 10.0f) {
    SceneFileSource source;
    source.materials = {"stone"};
    SceneFileCamera camera;
    camera.name = "cam";
    camera.targetKeys = {key(0, 0, 0, 0)};
    camera.eyeKeys = {key(0, 0, 0, 2000)};
    if (eyeEnd != 0.0f) camera.eyeKeys.push_back(key(eyeEnd, 0, 0, 2000));
    source.cameras = {camera};
    SceneFileObject object;
    object.name = "thing";
    object.id = 1;
    object.positionKeys = {key(0, 0, 0, 0)};
    object.rotationKeys = {SceneFileRotationKey{0, 0, {0, 0, 1}}};
    object.vertices = std::move(vertices);
    object.faces = std::move(faces);
    source.objects = {object};
    return source;
}

// The unit square of two faces, (V0, V1, V2) and (V0, V2, V3), in z = 0.
inline SceneFileSource unitSquareScene() {
    return oneObjectScene({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                          {{0, 0, 1, 2, {}}, {0, 0, 2, 3, {}}});
}

// Its streams: the diagonal split once at level 3, five records marked in
// the order L0, L2, L3, L4 (the midpoint), L1.
inline const std::vector<std::uint8_t> kSquareRefinement = {10, 10, 10, 10, 3, 0, 0,
                                                            0,  10, 0,  1, 0, 0};
inline const std::vector<std::uint8_t> kSquareDecisions = {255, 255};

inline LightImage flatImage(int width, int height, std::uint8_t value) {
    LightImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height * 3, value);
    return image;
}

struct FeedbackVertex {
    float x, y, z;  // window coordinates
    float r, g, b, a;
};
using Triangle = std::array<FeedbackVertex, 3>;

// Runs `draw` in feedback mode and returns the triangles it produced, in
// order, with their vertices in the order given.
inline std::vector<Triangle> captureTriangles(const std::function<void()>& draw) {
    std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<Triangle> triangles;
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    for (GLint i = 0; i < used;) {
        const GLint token = static_cast<GLint>(buffer[i++]);
        if (token == GL_PASS_THROUGH_TOKEN) {
            ++i;
            continue;
        }
        EXPECT_EQ(token, GL_POLYGON_TOKEN);
        const GLint count = static_cast<GLint>(buffer[i++]);
        EXPECT_EQ(count, 3);
        Triangle t{};
        for (GLint v = 0; v < count; ++v, i += 7) {
            if (v < 3) {
                t[v] = {buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3],
                        buffer[i + 4], buffer[i + 5], buffer[i + 6]};
            }
        }
        triangles.push_back(t);
    }
    return triangles;
}

}  // namespace zo3::test
