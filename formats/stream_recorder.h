// Records the two subdivision streams of a scene (the ".mez" refinement bytes
// and the ".orz" decision bytes) by running the loader's own walk with byte
// sources that answer from a policy and write down every byte asked for.
// The policy only says which patches to split, with what code and level;
// the recorder makes sure the result is valid data: every corner of every
// face and the midpoint of every split patch is marked exactly once and has
// its level, and the streams end exactly where the walk does.
#pragma once

#include "mesh/lit_mesh.h"
#include "mesh/vec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zo3 {

struct Scene;

struct SplitAnswer {
    bool split = false;
    // The level the patch's midpoint gets whenever this patch marks it, also
    // when the patch was split through a neighbour and `split` is false.
    std::uint8_t level = 0;
};

class SubdivisionPolicy {
public:
    virtual ~SubdivisionPolicy() = default;
    // Asked when the walk reaches a patch without a midpoint (split it or
    // not), and when it reaches one split through a neighbour whose midpoint
    // is not marked yet (only the level counts). At most once per patch.
    virtual SplitAnswer split(const Patch& patch) = 0;
    // The decision code of a patch: 0 to 127 give the split corner (code mod 3)
    // and the child order (code >= 3); a negative code leaves both to the
    // longest-side rule. At most once per patch.
    virtual std::int8_t splitCode(const Patch& patch) = 0;
};

// Splits every patch whose longest side (in its face's frame, which keeps
// lengths) is longer than `maxSide`, always along its longest side; a
// midpoint's level is the depth of the patch it splits.
class LongestSidePolicy final : public SubdivisionPolicy {
public:
    explicit LongestSidePolicy(float maxSide) : maxSide_(maxSide) {}
    SplitAnswer split(const Patch& patch) override;
    std::int8_t splitCode(const Patch&) override { return -1; }

private:
    float maxSide_;
};

// The normal a face's light is computed with, at any point of it: the
// normals of its corners' records (each the mean of the faces that share the
// record, weighted by their areas) interpolated across the face. Faces that meet at less than the
// lit mesh's crease angle share their corners' records and so their light;
// lit with its flat normal, a point inside such a face would light
// differently from its corners and draw a band or a star where the
// subdivision puts one.
class ShadingNormals {
public:
    explicit ShadingNormals(const std::vector<std::unique_ptr<LitMesh>>& meshes);
    // p in the face's 2D frame. The face's own normal where the normals of
    // faces facing opposite ways cancel out.
    Vec3 at(const MeshFace& face, Vec2 p) const;

private:
    Vec3 corner(const MeshFace& face, int c) const;
    // The area-weighted mean of the faces sharing a record, unit; zero
    // where they cancel out.
    std::unordered_map<const LitVertex*, Vec3> normals_;
};

// One marked record, in marking order: a light-data image column.
struct MarkedRecord {
    const LitVertex* vertex = nullptr;
    int object = 0;  // index of its scene object
    bool corner = false;  // a face corner; otherwise a patch midpoint
    Vec3 position;  // object space
    Vec3 normal;  // ShadingNormals at its place
    std::vector<Vec3> faceNormals;  // of the distinct faces that use the record
    std::uint8_t level = 0;
};

struct StreamRecording {
    std::vector<std::uint8_t> refinement;  // ".mez" content
    std::vector<std::uint8_t> decisions;  // ".orz" content
    std::vector<MarkedRecord> marked;
    // The subdivided meshes of the final pass, one per object, with the table
    // in marking order: what the loader will build from these streams.
    std::vector<std::unique_ptr<LitMesh>> meshes;
    std::vector<LitVertex*> table;
    int passes = 0;
};

// Records the streams for every object of `scene` in scene order. False with `error` set when the
// walk stops (for instance a policy that splits deeper than the walk allows).
bool recordStreams(const Scene& scene, SubdivisionPolicy& policy, StreamRecording& out,
                   std::string& error);

}  // namespace zo3
