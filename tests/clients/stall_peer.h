// A service that stalls half-way through a message, as an attacker holding a
// client daemon up would: it sends the message one byte at a time with a
// pause between bytes. Beside it, the daemon's own work that must go on
// meanwhile: a timer that ticks and a signal pipe (a handler writes a byte,
// the loop reads it, as every daemon here turns SIGTERM into work).
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "lib/core/lib.h"
#include "lib/core/thread.h"

namespace stalltest {

class Trickler {
  public:
    // Sends bytes on fd one at a time, `period` apart; after the second byte
    // it writes one byte to poke_fd (when not -1), a signal arriving while
    // the client waits.
    Trickler(int fd, std::string bytes, std::chrono::milliseconds period, int poke_fd = -1)
        : fd_(fd), bytes_(std::move(bytes)), period_(period), poke_fd_(poke_fd) {
        thread_ = std::thread([this] { run(); });
    }
    ~Trickler() { stop(); }
    Trickler(const Trickler &) = delete;
    Trickler &operator=(const Trickler &) = delete;

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    size_t sent() const { return sent_.load(); }
    bool done() const { return sent_.load() == bytes_.size(); }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (size_t i = 0; i < bytes_.size(); i++) {
            if (i > 0 && cv_.wait_for(lock, period_, [this] { return stopping_; })) {
                return;
            }
            // No SIGPIPE once the client has hung up.
            if (send(fd_, &bytes_[i], 1, MSG_NOSIGNAL) != 1) {
                return;
            }
            sent_.store(i + 1);
            if (i == 1 && poke_fd_ >= 0) {
                (void)!write(poke_fd_, "T", 1);
            }
        }
    }

    int fd_;
    std::string bytes_;
    std::chrono::milliseconds period_;
    int poke_fd_;
    std::atomic<size_t> sent_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

// The daemon's own work: a 50 ms ticker and a signal pipe read by the loop.
class DaemonWork {
  public:
    explicit DaemonWork(lib_globals *lg) {
        if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) == 0) {
            t_signal_ = thread_add_read(lg, on_signal, this, pipe_[0]);
        }
        t_tick_ = thread_add_timer_timeval(lg, on_tick, this, 0, 50000);
    }
    ~DaemonWork() {
        if (t_signal_ != nullptr) {
            thread_cancel(t_signal_);
        }
        if (t_tick_ != nullptr) {
            thread_cancel(t_tick_);
        }
        close(pipe_[0]);
        close(pipe_[1]);
    }
    DaemonWork(const DaemonWork &) = delete;
    DaemonWork &operator=(const DaemonWork &) = delete;

    int signal_fd() const { return pipe_[1]; }
    int ticks = 0;
    int signals = 0;

  private:
    static int on_signal(thread *t) {
        auto *w = static_cast<DaemonWork *>(THREAD_ARG(t));
        w->t_signal_ = nullptr;
        char c;
        while (read(THREAD_FD(t), &c, 1) == 1) {
            w->signals++;
        }
        w->t_signal_ = thread_add_read(THREAD_LG(t), on_signal, w, THREAD_FD(t));
        return 0;
    }
    static int on_tick(thread *t) {
        auto *w = static_cast<DaemonWork *>(THREAD_ARG(t));
        w->ticks++;
        w->t_tick_ = thread_add_timer_timeval(THREAD_LG(t), on_tick, w, 0, 50000);
        return 0;
    }

    int pipe_[2] = {-1, -1};
    thread *t_signal_ = nullptr;
    thread *t_tick_ = nullptr;
};

}  // namespace stalltest
