// Faces that lie in one plane, face the same way and overlap: the depth test
// cannot order them, so the show draws the shared part as a patchwork of
// both that changes as the camera moves. Modelling programs make them
// easily (a floor laid on the bottom of a room's box, a face duplicated in
// a mesh); the importer warns of them.
//
// Two faces overlap where their outlines cover each other and their planes
// lie within `distance` of each other; only faces whose normals point the
// same way within `angle` count. Faces back to back (a box standing on a
// floor, its bottom facing down onto the floor facing up) hide each other
// and are not counted.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zo3 {

struct OverlapTriangle {
    // World space, metres; the front side is the one the corners turn
    // counter-clockwise on.
    std::array<std::array<double, 3>, 3> corners{};
    int node = 0;      // the caller's numbers, for the report
    int material = 0;
};

struct FaceOverlapLimits {
    // Blender writes positions as floats: a plane 100 m from the origin is
    // placed to within about 10 µm, and a face snapped onto another lies
    // within a few of those, while a face a maker lifts off on purpose is
    // at least a millimetre away (and then the depth buffer orders them at
    // the show's distances).
    double distance = 0.001;  // metres
    // Normals of faces in one plane, each rounded to floats and bent by the
    // triangulation of a quad that is not quite flat, differ by far less.
    double angle = 0.5 * 3.14159265358979323846 / 180;  // radians
    // Reported above this area (m²), a 10 cm square: triangles that merely
    // touch along an edge overlap by rounding slivers of a few mm² at most,
    // while a visible flicker is larger than a hand.
    double area = 0.01;
};

// The overlap of the faces of one node and material (A) with those of
// another (B), or of the same one with itself (A == B: duplicated faces).
struct FaceOverlap {
    int nodeA = 0, materialA = 0;
    int nodeB = 0, materialB = 0;  // (nodeA, materialA) <= (nodeB, materialB)
    double area = 0;               // m²
};

// Every pair of node and material whose faces overlap over more than
// `limits.area`, the largest first (in steps of 0.01 m², then by node and
// material). Triangles with a corner that is not a number or lies beyond
// 1e12 m, and triangles under 1e-12 m², are left out.
std::vector<FaceOverlap> findFaceOverlaps(const std::vector<OverlapTriangle>& triangles,
                                          const FaceOverlapLimits& limits = {});

// The warning about one overlap: the materials are named when they differ,
// e.g. faces of "floor" (material "Floor") and "walls" (material "Wall")
// overlap in one plane over 36.0 m2: the show cannot order them and they
// flicker.
std::string faceOverlapMessage(const std::string& nodeA, const std::string& materialA,
                               const std::string& nodeB, const std::string& materialB,
                               double area);

}  // namespace zo3
