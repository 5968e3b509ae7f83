// Immediate-mode primitives as the page's renderer draws them: the triangles
// and lines each glBegin mode becomes, and the colour flat shading gives them.
#include "web/primitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zo3 {
namespace {

// Vertex i at (i, 0) with red i / 10: the output names its sources.
WebVertexList corners(int n) {
    WebVertexList v;
    for (int i = 0; i < n; ++i) {
        v.push_back(WebVertex{static_cast<float>(i), 0, 0, i / 10.0f, 0, 0, 1, 0, 0});
    }
    return v;
}

// "position:colour" of each output vertex, by source index.
std::string describe(const WebVertexList& out) {
    std::string text;
    for (const WebVertex& v : out) {
        if (!text.empty()) text += ' ';
        text += std::to_string(static_cast<int>(v.x)) + ":" +
                std::to_string(static_cast<int>(v.r * 10.0f + 0.5f));
    }
    return text;
}

struct Case {
    const char* name;
    std::uint32_t mode;
    int vertices;
    bool flat;
    Primitive drawn;
    const char* expected;
};

TEST(WebPrimitives, EachModeBecomesTrianglesOrLinesWithItsProvokingColour) {
    const Case cases[] = {
        {"triangles smooth", 0x0004, 6, false, Primitive::triangles, "0:0 1:1 2:2 3:3 4:4 5:5"},
        // The last vertex of each triangle gives its colour.
        {"triangles flat", 0x0004, 6, true, Primitive::triangles, "0:2 1:2 2:2 3:5 4:5 5:5"},
        {"a triangle cut short", 0x0004, 5, true, Primitive::triangles, "0:2 1:2 2:2"},
        {"lines flat", 0x0001, 4, true, Primitive::lines, "0:1 1:1 2:3 3:3"},
        {"a lone line end", 0x0001, 3, false, Primitive::lines, "0:0 1:1"},
        // Two triangles a quad, the fourth vertex its colour.
        {"quads flat", 0x0007, 4, true, Primitive::triangles, "0:3 1:3 2:3 0:3 2:3 3:3"},
        {"quads smooth", 0x0007, 4, false, Primitive::triangles, "0:0 1:1 2:2 0:0 2:2 3:3"},
        // A polygon is a fan about its first corner, which gives the colour.
        {"polygon flat", 0x0009, 5, true, Primitive::triangles, "0:0 1:0 2:0 0:0 2:0 3:0 0:0 3:0 4:0"},
        {"polygon smooth", 0x0009, 4, false, Primitive::triangles, "0:0 1:1 2:2 0:0 2:2 3:3"},
        {"a polygon of two corners", 0x0009, 2, false, Primitive::triangles, ""},
        // A fan's triangles take their last vertex's colour.
        {"fan flat", 0x0006, 4, true, Primitive::triangles, "0:2 1:2 2:2 0:3 2:3 3:3"},
        {"a mode the show never uses", 0x0005, 4, false, Primitive::triangles, ""},
    };
    for (const Case& c : cases) {
        WebVertexList out = corners(1);  // anything there before is replaced
        const Primitive drawn = expandPrimitive(c.mode, c.flat, corners(c.vertices), out);
        EXPECT_EQ(drawn, c.drawn) << c.name;
        EXPECT_EQ(describe(out), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zo3
