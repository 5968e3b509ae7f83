// A helper thread that takes one share of work at a time from whichever
// caller hands it one, for the light evaluation to split a large set across
// two threads. Handing over a share allocates nothing.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zo3 {

class LightHelper {
public:
    // Starts the thread; throws std::system_error when it cannot.
    LightHelper();
    // Stops the thread once its share is done.
    ~LightHelper();
    LightHelper(const LightHelper&) = delete;
    LightHelper& operator=(const LightHelper&) = delete;

    // Runs `share` on the helper, the caller keeping it alive until
    // wait(ticket); returns the ticket, or 0 when the helper is busy with
    // another caller's share.
    template <typename Share>
    std::uint64_t tryStart(Share& share) {
        std::uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (started_ != finished_) return 0;
            share_ = [](void* s) { (*static_cast<Share*>(s))(); };
            shareData_ = &share;
            ticket = ++started_;
        }
        wake_.notify_one();
        return ticket;
    }

    // Returns once the share of `ticket` is done. Each caller waits for its
    // own ticket, and every finish wakes every waiter: a caller whose share
    // was done while another's started cannot sleep on.
    void wait(std::uint64_t ticket);

    // False in a child forked from the process that started the thread: the
    // child has no such thread, and a share handed to it would never be done.
    bool runsInThisProcess() const;

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;  // the helper waits for a share or the stop
    std::condition_variable done_;  // callers wait for their tickets
    void (*share_)(void*) = nullptr;
    void* shareData_ = nullptr;
    std::uint64_t started_ = 0;  // tickets handed out
    std::uint64_t finished_ = 0;  // shares done; busy while below started_
    bool stopping_ = false;
    pid_t owner_;
    std::thread thread_;  // last: started once the rest is ready
};

}  // namespace zo3
