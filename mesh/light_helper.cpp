/*
 * Runs one share at a time on its own thread: started_ passing finished_ wakes serve(), and
 * raising finished_ again releases the waiting caller.
 */
#include "mesh/light_helper.h"

#include <unistd.h>

namespace zo3 {

LightHelper::LightHelper() : owner_(getpid()), thread_([this] { serve(); }) {}

LightHelper::~LightHelper() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (!thread_.joinable()) return;
    // A forked child holds only the parent's record of the thread.
    if (runsInThisProcess()) {
        thread_.join();
    } else {
        // Destroying a still joinable std::thread would terminate the process.
        thread_.detach();
    }
}

void LightHelper::wait(std::uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    // For ticket 1, finished_ may already be 2 here, so equality would not do.
    done_.wait(lock, [this, ticket] { return finished_ >= ticket; });
}

bool LightHelper::runsInThisProcess() const { return getpid() == owner_; }

void LightHelper::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || started_ != finished_; });
        if (started_ == finished_) return;  // stopping, nothing left to do
        // Unlocked while the share runs, so tryStart can return 0 at once instead of blocking.
        lock.unlock();
        share_(shareData_);
        lock.lock();
        ++finished_;
        done_.notify_all();
    }
}

}  // namespace zo3
