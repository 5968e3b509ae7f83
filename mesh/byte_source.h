// Where the subdivision walk takes its bytes from. The loader reads them from
// the decoded ".mez" and ".orz" entries; the stream recorder answers each
// request from a policy. Every request says what the byte is for, which only
// the recorder looks at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zo3 {

struct MeshFace;
struct Patch;

enum class StreamUse : std::uint8_t {
    CornerCode,  // refinement stream, before a face's walk
    PatchCode,  // refinement stream, in the walk
    Level,  // refinement stream, after a sample code
    SplitCode,  // decision stream
};

struct StreamRequest {
    StreamUse use = StreamUse::PatchCode;
    Patch* patch = nullptr;  // the face for a corner code
    int corner = 0;  // corner codes only
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next byte, or nothing when the stream has ended.
    virtual std::optional<std::uint8_t> next(const StreamRequest& request) = 0;
};

// A stream held in memory, read front to back.
class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const std::uint8_t* bytes, std::size_t count) : bytes_(bytes), count_(count) {}

    std::optional<std::uint8_t> next(const StreamRequest&) override {
        if (position_ >= count_) return std::nullopt;
        return bytes_[position_++];
    }

    std::size_t position() const { return position_; }
    std::size_t size() const { return count_; }

private:
    const std::uint8_t* bytes_;
    std::size_t count_;
    std::size_t position_ = 0;
};

}  // namespace zo3
