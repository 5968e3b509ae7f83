/*
 * Turns the frames given to the device and the time since it last asked for more into the row
 * being heard. publishBuffer records each filled buffer and the rows that start in it;
 * positionWord estimates the heard frame and searches those rows for the latest one already
 * reached. Both sides share their state under one mutex.
 */
#include "player/heard_clock.h"

#include <algorithm>

namespace zo3 {

// The count rate is a divisor later, so zero or less becomes 1.
HeardClock::HeardClock(int sampleRate, std::int64_t countsPerSecond)
    : sampleRate_(sampleRate), countsPerSecond_(countsPerSecond > 0 ? countsPerSecond : 1) {}

void HeardClock::setLatencyFrames(int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    latencyFrames_ = std::max(0, frames);
}

int HeardClock::latencyFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latencyFrames_;
}

void HeardClock::clearRows() {
    std::lock_guard<std::mutex> lock(mutex_);
    rowCount_ = 0;
    rowNext_ = 0;
    rowsDropped_ = false;
}

void HeardClock::publishBuffer(std::int64_t callbackCount, int frames, const RowStart* starts,
                               int startCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < startCount; ++i) {
        // rowNext_ is the next slot to write; once the ring is full, that slot holds the oldest
        // row, which is overwritten.
        rows_[static_cast<std::size_t>(rowNext_)] = starts[i];
        rowNext_ = (rowNext_ + 1) % kRingSize;
        if (rowCount_ < kRingSize) {
            ++rowCount_;
        } else {
            rowsDropped_ = true;
        }
    }
    delivered_ += std::max(0, frames);
    lastCallbackCount_ = callbackCount;
    lastBufferFrames_ = std::max(0, frames);
    anyBuffer_ = true;
}

std::int64_t HeardClock::framesDelivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

std::int64_t HeardClock::heardFrame(std::int64_t nowCount) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heardFrameLocked(nowCount);
}

// The caller must hold mutex_, which cannot be locked twice by one thread. At 44100 Hz with 4096
// frames delivered, a latency of 3072 and a last buffer of 1024, 10 ms after the callback gives
// 4096 - 3072 + 441 = 1465.
std::int64_t HeardClock::heardFrameLocked(std::int64_t nowCount) const {
    if (!anyBuffer_) return -1;
    // The device plays on between callbacks, but never further than the
    // buffer it was last given: a late callback holds the position, and a
    // counter read just before the callback's own is no time at all.
    std::int64_t elapsed = std::clamp<std::int64_t>(nowCount - lastCallbackCount_, 0,
                                                    countsPerSecond_);
    std::int64_t played = elapsed * sampleRate_ / countsPerSecond_;
    played = std::min<std::int64_t>(played, lastBufferFrames_);
    return delivered_ - latencyFrames_ + played;
}

std::uint32_t HeardClock::positionWord(std::int64_t nowCount) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rowCount_ == 0) return 0;
    const std::int64_t heard = heardFrameLocked(nowCount);
    // Newest first: the row heard is almost always among the last few.
    for (int i = 0; i < rowCount_; ++i) {
        // Adding kRingSize keeps the index from going negative: with rowNext_ at 0, the newest row
        // is in slot 255.
        const RowStart& r = rows_[static_cast<std::size_t>((rowNext_ - 1 - i + kRingSize) % kRingSize)];
        // Order 3, row 16 is packed as 0x00100003.
        if (r.frame <= heard) return static_cast<std::uint32_t>(r.order) |
                                     (static_cast<std::uint32_t>(r.row) << 16);
    }
    // When rows were overwritten, the heard one may be older than the ring reaches, so the oldest
    // kept is the nearest answer. With none lost, no row has been heard yet and the result is 0.
    if (rowsDropped_) {
        const RowStart& oldest =
            rows_[static_cast<std::size_t>((rowNext_ - rowCount_ + kRingSize) % kRingSize)];
        return static_cast<std::uint32_t>(oldest.order) |
               (static_cast<std::uint32_t>(oldest.row) << 16);
    }
    return 0;
}

}  // namespace zo3
