// Drawing tests on an offscreen context: the exact primitives GL receives,
// captured in feedback mode, and the pixels.
#pragma once

#include "gl/offscreen.h"
#include "script/pictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zo3::test {

enum class PrimitiveKind { Polygon, Line, Point, Other };

struct Primitive {
    PrimitiveKind kind;
    std::vector<Vertex> vertices;  // window coordinates
};

// Runs draw with GL in feedback mode and returns what reached the window.
std::vector<Primitive> captureFeedback(const std::function<void()>& draw);

// One 800 x 600 context per suite; none exists between suites, so children
// forked by other tests never inherit a live GL context.
class ScriptGlTest : public ::testing::Test {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    static std::unique_ptr<OffscreenContext> context;
};

}  // namespace zo3::test
