// The growable face stack of mesh construction (faces around a vertex, for
// linking). Capacity starts at 8 and doubles when a push finds the stack full.
#pragma once

#include <cstring>
#include <memory>

namespace zo3 {

struct MeshFace;

class FaceList {
public:
    static constexpr int kInitialCapacity = 8;

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    bool empty() const { return count_ == 0; }
    // Oldest entry first.
    MeshFace* operator[](int i) const { return entries_[i]; }
    bool contains(const MeshFace* face) const {
        for (int i = 0; i < count_; ++i) {
            if (entries_[i] == face) return true;
        }
        return false;
    }

protected:
    void append(MeshFace* face) {
        if (!entries_) {
            entries_ = std::make_unique<MeshFace*[]>(capacity_);
        } else if (count_ == capacity_) {
            auto grown = std::make_unique<MeshFace*[]>(capacity_ * 2);
            std::memcpy(grown.get(), entries_.get(), sizeof(MeshFace*) * count_);
            entries_ = std::move(grown);
            capacity_ *= 2;
        }
        entries_[count_++] = face;
    }

    // Storage is taken at the first push, so empty lists cost nothing.
    std::unique_ptr<MeshFace*[]> entries_;
    int count_ = 0;
    int capacity_ = kInitialCapacity;
};

class FaceStack : public FaceList {
public:
    void push(MeshFace* face) { append(face); }
    // Removes and returns the newest entry; the stack must not be empty.
    MeshFace* pop() { return entries_[--count_]; }
};

}  // namespace zo3
