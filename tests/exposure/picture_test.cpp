// The show's own content looked at as a viewer sees it: the whole show
// played offscreen at 640 x 480 through its frame function, two frames a
// second, and what the eye would notice asserted on the frames.
#include "gl/offscreen.h"
#include "gltf/gltf_import.h"
#include "mesh/render_frame.h"
#include "mesh/scene_set.h"
#include "resources/archive.h"
#include "scene/scene.h"
#include "timeline/content_names.h"
#include "tools/exposure/show_exposure.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <string>

namespace zo3::exposure {
namespace {

const char* const kStateNames[] = {"mriz", "kyvadla", "sc02", "sc03", "jeskyne"};

TEST(ShowPicture, IsExposedForTheEyeThroughTheWholeShow) {
    MeasureOptions options;
    options.dir = ZO3_BIN_DIR;
    options.width = 640;
    options.height = 480;
    options.fps = 2;
    const std::vector<FrameExposure> frames = measureShow(options);
    const ShowSummary summary = summarise(frames);
    std::vector<std::string> warnings;
    const std::string text =
        report(frames, summary, {std::begin(kStateNames), std::end(kStateNames)}, &warnings);
    SCOPED_TRACE(text);

    ASSERT_EQ(summary.states.size(), 5u);
    // No stretch of the show washed out: lamps may flash, rooms do not stay white.
    EXPECT_LE(summary.worstWindowClipped, kMaxWindowClipped);
    EXPECT_LE(static_cast<double>(summary.halfClippedFrames) / summary.frames,
              kMaxHalfClippedFrames);
    // Nor sunk into darkness instead.
    for (const StateSummary& state : summary.states) {
        EXPECT_GE(state.mean.meanGrey, kMinStateGrey) << kStateNames[state.state];
        EXPECT_LE(state.mean.black, kMaxStateBlack) << kStateNames[state.state];
    }
    EXPECT_GE(summary.meanGrey, 0.2);
    EXPECT_TRUE(warnings.empty());
}

// Faces in one plane facing the same way flicker as the camera moves (the
// floors laid on their rooms' bottoms did): none in any of the show's scenes.
TEST(ShowPicture, NoScenesFacesOverlapInOnePlane) {
    for (const char* name : kStateNames) {
        const std::string path = std::string(ZO3_SOURCE_DIR) + "/content/scenes/" + name + ".gltf";
        EXPECT_EQ(overlappingFaceWarnings(path), std::vector<std::string>()) << path;
    }
}

// The hall of lamps with all four at full strength, as at the logo: every
// surface the camera sees has a lamp that reaches it, so no pixel is black.
// A slat, corner or face whose light was baked black (vertices inside
// another solid, a face whose probes all fell in shadow) shows as a black
// streak: two slats across the lattice were 0.2 % of the frame. The other
// rooms have corners no light reaches and silhouettes against the light.
TEST(ShowPicture, TheHallOfLampsHasNoBlackUnderAllItsLamps) {
    constexpr int kWidth = 512, kHeight = 384;
    auto context = OffscreenContext::create(kWidth, kHeight);
    ASSERT_NE(context, nullptr);
    Archive archive;
    ASSERT_TRUE(openArchive(archive, std::string(ZO3_BIN_DIR) + "/zo3.dat"));
    const StatePlan& hall = kSceneSets[0];
    const LoadedSceneSet& set = loadSceneSet(archive, hall.slot, hall.lightCount, 1024.0f, hall.name);
    const float full[kMaxLights] = {1, 1, 1, 1};
    std::vector<HierarchyStep> work;
    const Track& eye = set.values.scene->cameras[0].eyeTrack;
    const float cycle = eye.keys.empty() ? 0.0f : eye.keys.back().time;
    for (int k = 0; k < 8; ++k) {
        const float time = cycle * static_cast<float>(k) / 8;
        glViewport(0, 0, kWidth, kHeight);
        SceneFrameInputs inputs;
        inputs.set = &set.values;
        inputs.intensities = full;
        inputs.threshold = 1024.0f;
        inputs.work = &work;
        renderScene(inputs, 0, time, 0.0f, static_cast<float>(kWidth) / kHeight,
                    kSceneFieldOfView);
        const std::vector<std::uint8_t> pixels = context->readPixelsBottomUp();
        EXPECT_LT(measurePixels(pixels.data(), pixels.size() / 4, 4).black, 0.0002)
            << "camera time " << time;
    }
}

}  // namespace
}  // namespace zo3::exposure
