#include "tools/capture/png_frames.h"

#include "formats/file_writer.h"
#include "formats/png_writer.h"
#include "resources/data_error.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace zo3 {

PngFrameWriter::PngFrameWriter(std::string directory, std::uint32_t width, std::uint32_t height,
                               int threads, PngFrameSettings settings)
    : directory_(std::move(directory)), width_(width), height_(height), settings_(settings) {
    if (threads < 0) threads = 0;
    // One frame per worker in flight, one being encoded here or filled by
    // the caller: memory stays bounded whatever the speed of the disk.
    jobs_.resize(static_cast<std::size_t>(threads) + 1);
    for (Job& job : jobs_) {
        job.pixels.resize(static_cast<std::size_t>(width) * height * 3);
        free_.push_back(&job);
    }
    // Room first, so that only a thread's own start can fail; the workers
    // started by then are stopped, since a running thread must be joined
    // before its handle goes.
    workers_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        try {
            if (workerStartHook) workerStartHook(i);
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error& e) {
            stopWorkers();
            throw DataError("cannot start PNG encoding thread " + std::to_string(i + 1) + " of " +
                            std::to_string(threads) + " (" + e.what() + "); --threads 0 " +
                            "encodes on the rendering thread");
        }
    }
}

void (*PngFrameWriter::workerStartHook)(int worker) = nullptr;

PngFrameWriter::~PngFrameWriter() { stopWorkers(); }

std::string PngFrameWriter::fileName(std::int64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06lld.png", static_cast<long long>(n));
    return name;
}

void PngFrameWriter::encode(Job& job) {
    try {
        PngPicture picture;
        picture.width = width_;
        picture.height = height_;
        picture.colourType = PNG_COLOR_TYPE_RGB;
        picture.bottomUp = true;
        picture.compressionLevel = settings_.compressionLevel;
        picture.filters = settings_.filters;
        picture.strategy = settings_.strategy;
        picture.rowBytes.swap(job.pixels);
        try {
            encodePngInto(picture, job.png);
        } catch (...) {
            picture.rowBytes.swap(job.pixels);
            throw;
        }
        picture.rowBytes.swap(job.pixels);
        const std::string path = directory_ + "/" + fileName(job.frame);
        // Whole frames only: an interrupted capture leaves no half frame. Not
        // flushed to the disk one by one, which would slow the capture down;
        // the folder is not searched for leftovers at every frame.
        OutputFile file(path, "", false);
        file.write(job.png.data(), job.png.size());
        file.commit(false);
    } catch (const std::exception& e) {
        job.error = e.what();
    }
}

void PngFrameWriter::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        Job* job = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        encode(*job);
        lock.lock();
        job->done = true;
        changed_.notify_all();
    }
}

void PngFrameWriter::retireOldest(std::unique_lock<std::mutex>& lock) {
    Job* oldest = inFlight_.front();
    changed_.wait(lock, [oldest] { return oldest->done; });
    inFlight_.pop_front();
    free_.push_back(oldest);
    if (!oldest->error.empty()) {
        std::string error;
        error.swap(oldest->error);
        throw DataError(error);
    }
}

std::uint8_t* PngFrameWriter::nextBuffer() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (filling_ == nullptr) {
        while (free_.empty()) retireOldest(lock);
        filling_ = free_.back();
        free_.pop_back();
    }
    return filling_->pixels.data();
}

void PngFrameWriter::submit(std::int64_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    Job* job = filling_;
    if (job == nullptr) return;
    filling_ = nullptr;
    job->frame = n;
    job->done = false;
    inFlight_.push_back(job);
    if (workers_.empty()) {
        lock.unlock();
        encode(*job);
        lock.lock();
        job->done = true;
        retireOldest(lock);
        return;
    }
    waiting_.push_back(job);
    changed_.notify_all();
}

void PngFrameWriter::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!inFlight_.empty()) retireOldest(lock);
}

void PngFrameWriter::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

}  // namespace zo3
