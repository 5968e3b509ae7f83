// Which row is being heard now. The audio thread decodes ahead into device
// buffers; this clock keeps the frames where recent rows start and, for a
// moment in performance-counter units, works out the frame leaving the
// device: frames delivered, less what the device still holds, plus the time
// since the device last asked for audio. Pure arithmetic: the device and its
// clock are whatever calls it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "player/module_decoder.h"

namespace zo3 {

class HeardClock {
public:
    static constexpr int kRingSize = 256;

    HeardClock(int sampleRate, std::int64_t countsPerSecond);

    // Frames that a buffer spends in the device after it is handed over,
    // before it starts to be heard, plus its own length.
    void setLatencyFrames(int frames);
    int latencyFrames() const;

    // Forgets the rows (a new music starts); delivered frames go on counting.
    void clearRows();

    // Audio thread: the device asked at `callbackCount` for a buffer of
    // `frames`, now filled; `starts` are the rows starting in it, in device
    // frames (see framesDelivered), ascending.
    void publishBuffer(std::int64_t callbackCount, int frames, const RowStart* starts,
                       int startCount);

    // Device frames handed over so far.
    std::int64_t framesDelivered() const;

    // The device frame being heard at `nowCount`, negative before anything is.
    std::int64_t heardFrame(std::int64_t nowCount) const;

    // Order in the low 16 bits, row in the high 16 bits, of the row being
    // heard at `nowCount`; 0 before any row is heard.
    std::uint32_t positionWord(std::int64_t nowCount) const;

private:
    std::int64_t heardFrameLocked(std::int64_t nowCount) const;

    const int sampleRate_;
    const std::int64_t countsPerSecond_;

    mutable std::mutex mutex_;  // held for a few copies only, by either thread
    int latencyFrames_ = 0;
    std::int64_t delivered_ = 0;
    std::int64_t lastCallbackCount_ = 0;
    int lastBufferFrames_ = 0;
    bool anyBuffer_ = false;
    std::array<RowStart, kRingSize> rows_{};
    int rowCount_ = 0;  // valid records, newest at (rowNext_ - 1)
    int rowNext_ = 0;
    bool rowsDropped_ = false;
};

}  // namespace zo3
