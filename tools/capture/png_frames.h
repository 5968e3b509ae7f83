// Numbered PNG frames written by worker threads while the caller renders the
// next frame. Every frame's file depends only on its pixels, so the files are
// the same whatever the number of threads; failures are reported in frame
// order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zo3 {

// The capture's PNG settings: zlib level 1 with the Up filter and run-length
// matching. About five times faster than libpng's defaults (level 6, every
// filter) on the show's frames, for files about a fifth larger.
struct PngFrameSettings {
    int compressionLevel = 1;
    int filters = 0x20;  // PNG_FILTER_UP
    int strategy = 3;  // Z_RLE
};

class PngFrameWriter {
public:
    // Frames of width x height RGB pixels, rows bottom first (as GL reads them
    // back), into directory/frameNNNNNN.png. threads 0 encodes on the caller's
    // thread. Throws DataError when a thread cannot start.
    PngFrameWriter(std::string directory, std::uint32_t width, std::uint32_t height, int threads,
                   PngFrameSettings settings = {});
    // Waits for the frames in flight (their failures are dropped: call
    // finish() to hear of them).
    ~PngFrameWriter();
    PngFrameWriter(const PngFrameWriter&) = delete;
    PngFrameWriter& operator=(const PngFrameWriter&) = delete;

    // A buffer of width * height * 3 bytes for the next frame's pixels. May
    // wait for an earlier frame to be written; throws DataError when one
    // failed (the earliest failure first).
    std::uint8_t* nextBuffer();
    // Hands the pixels written into the last nextBuffer() over as frame n.
    void submit(std::int64_t n);
    // Waits for every frame; throws DataError for the earliest failure.
    void finish();

    static std::string fileName(std::int64_t n);

    // For tests: called before worker `worker` (from 0) starts; a
    // std::system_error it throws stands for a thread that cannot start.
    static void (*workerStartHook)(int worker);

private:
    struct Job {
        std::int64_t frame = 0;
        std::vector<std::uint8_t> pixels;
        std::vector<unsigned char> png;
        std::string error;
        bool done = false;
    };

    void encode(Job& job);
    void work();
    void retireOldest(std::unique_lock<std::mutex>& lock);
    void stopWorkers();

    std::string directory_;
    std::uint32_t width_;
    std::uint32_t height_;
    PngFrameSettings settings_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job*> inFlight_;  // frame order
    std::deque<Job*> waiting_;  // submitted, not yet taken by a worker
    std::vector<Job*> free_;
    std::vector<Job> jobs_;
    Job* filling_ = nullptr;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace zo3
