// Adaptive subdivision: the walk that grows every face's patch tree from the
// refinement and decision streams and lists the sampled colour records in
// marking order. The loader and the stream recorder (formats/) both run this
// one walk, so what the recorder writes is what the loader will read.
#pragma once

#include "mesh/byte_source.h"
#include "mesh/lit_mesh.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zo3 {

enum class SubdivisionFault {
    None,
    RefinementEnded,  // the refinement stream ends before the walk does
    DecisionsEnded,  // the decision stream ends before the walk does
    TooManyMarked,  // more marked records than the light image has columns
    TooDeep,  // a patch tree deeper than kMaxPatchDepth
    NestedTooDeeply,  // split propagation nests deeper than kMaxNesting calls
};

class SubdivisionError : public std::runtime_error {
public:
    SubdivisionError(SubdivisionFault theFault, const std::string& message)
        : std::runtime_error(message), fault(theFault) {}
    SubdivisionFault fault;
};

// A patch and the index of one of its sides.
struct PatchSide {
    Patch* patch = nullptr;
    int side = 0;
};

// Where a split at corner k (0..2) of the patch starts and along which two
// sides it runs: the children are (origin, a, a/2 + b/2) and
// (origin, a/2 + b/2, b). One arithmetic for the walk and for the tools that
// predict where a split puts its midpoint.
struct SplitFrame {
    Vec2 origin;
    Vec2 a;
    Vec2 b;
    Vec2 half() const { return dividedBy(plus(a, b), 2.0f); }
};
SplitFrame splitFrame(const Patch& p, int k);

class SubdivisionWalk {
public:
    // Each split halves a patch's area; deeper trees than this only come from
    // broken data, and would run the recursion off the stack.
    static constexpr int kMaxPatchDepth = 100;
    // Bound on nested walk calls (split propagation through neighbours).
    static constexpr int kMaxNesting = 10000;

    // `table` receives the marked records (at most `columnLimit` of them).
    SubdivisionWalk(ByteSource& refinement, ByteSource& decisions, std::vector<LitVertex*>& table,
                    std::size_t columnLimit);

    // Reads one face's share of the refinement stream. False once a fault has
    // stopped the walk; error() then says what went wrong. The mesh is left
    // partly subdivided and must not be used.
    bool refineFace(MeshFace& face);
    // refineFace of every face in mesh order.
    bool refineMesh(LitMesh& mesh);

    SubdivisionFault fault() const { return fault_; }
    const std::string& error() const { return error_; }
    std::size_t refinementBytesRead() const { return refinementRead_; }
    std::size_t decisionBytesRead() const { return decisionRead_; }
    // How often a child asked across its parent's split side before the
    // parent's own propagation had split the neighbour (see findNeighbour).
    std::size_t earlyNeighbourSplits() const { return earlyNeighbourSplits_; }

    // The steps of the walk. They throw SubdivisionError on a fault.
    void refinePatch(Patch& p);
    void splitPatch(Patch& p, LitVertex* shared);
    int chooseSplitCorner(Patch& p);
    std::optional<PatchSide> findNeighbour(Patch& p, int side);
    PatchSide descendToEdge(Patch& q, int side);

private:
    std::uint8_t readRefinement(const StreamRequest& request);
    void mark(LitVertex* record);

    ByteSource& refinement_;
    ByteSource& decisions_;
    std::vector<LitVertex*>& table_;
    std::size_t columnLimit_;
    std::size_t refinementRead_ = 0;
    std::size_t decisionRead_ = 0;
    std::size_t earlyNeighbourSplits_ = 0;
    int nesting_ = 0;
    SubdivisionFault fault_ = SubdivisionFault::None;
    std::string error_;
};

}  // namespace zo3
