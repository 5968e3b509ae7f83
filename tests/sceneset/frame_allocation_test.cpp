// Drawing a frame allocates nothing: every operator new of this test program
// is counted while frames are drawn. The replacements serve the whole program.
#include "formats/stream_recorder.h"
#include "fixture.h"
#include "gl/offscreen.h"
#include "mesh/prepared_draw.h"
#include "mesh/render_frame.h"
#include "mesh/scene_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too, so that every new of the program pairs with these deletes.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zo3 {
namespace {

LightLevel gradient(int light, int frame, const Vec3& position, const Vec3&) {
    return {position.x * 0.1f + static_cast<float>(frame), static_cast<float>(light) * 30.0f,
            position.y * 0.05f};
}

TEST(FrameAllocation, DrawingAFrameAllocatesNothing) {
    resetSceneRun();
    SceneSetSource source;
    source.name = "grid";
    source.scene = test::oneObjectScene(
        {{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}},
        {{0, 0, 1, 2, {}}, {0, 0, 2, 3, {}}});
    source.lightCount = 2;
    source.framesPerLight = 3;
    LongestSidePolicy policy(200.0f);
    test::TempFile file("grid.dat");
    const Archive archive =
        test::writeArchive(file, writeSceneSet(source, policy, gradient).blobs);
    loadSceneSet(archive, 0, 2, 1024.0f, "grid");

    std::string error;
    auto context = OffscreenContext::create(64, 64, &error);
    ASSERT_NE(context, nullptr) << error;
    const float levels[2] = {1.0f, 0.5f};
    // Every way of drawing: the prepared arrays from client memory and from
    // buffer objects, and the walk.
    auto drawFrames = [&] {
        for (DrawPath path : {DrawPath::PreparedArrays, DrawPath::Immediate}) {
            for (bool buffers : {false, true}) {
                drawSettings().path = path;
                drawSettings().bufferObjects = buffers;
                for (int frame = 0; frame < 5; ++frame) {
                    renderSceneFrame(0, 0, 0.5f * frame, 1.7f * frame, 1.0f, 75.0f, levels);
                    glFinish();
                }
            }
        }
    };
    // The first frames build the light table, make the buffer objects and let
    // the GL driver compile and cache its code for this state (the driver's
    // own allocations).
    drawFrames();

    const long before = allocations.load();
    drawFrames();
    EXPECT_EQ(allocations.load() - before, 0);
    // The counter does count: loading a set allocates.
    loadSceneSet(archive, 1, 2, 1024.0f, "grid");
    EXPECT_GT(allocations.load() - before, 0);
    drawSettings() = DrawSettings{};
    resetSceneRun();
}

}  // namespace
}  // namespace zo3
