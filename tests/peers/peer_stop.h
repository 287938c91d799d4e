// The peers' run until a signal: the handler only writes a byte to a
// self-pipe, and a read task on the event loop ends the loop between tasks.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "lib/core/lib.h"
#include "lib/core/thread.h"

namespace peer_stop {

inline int stop_pipe[2] = {-1, -1};
inline bool stopping = false;

inline void on_signal(int) {
    char c = 0;
    ssize_t rc = write(stop_pipe[1], &c, 1);
    (void)rc;
}

inline int stop_read(struct thread *) {
    stopping = true;
    return 0;
}

// Each of signals will stop run(); false when the pipe cannot be made.
inline bool on(lib_globals *lg, std::initializer_list<int> signals) {
    if (pipe2(stop_pipe, O_CLOEXEC) < 0) {
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    for (int sig : signals) {
        sigaction(sig, &sa, nullptr);
    }
    thread_add_read(lg, stop_read, nullptr, stop_pipe[0]);
    return true;
}

// Runs lg's tasks until one of the signals came or none is left.
inline void run(lib_globals *lg) {
    struct thread t {};
    while (!stopping && thread_fetch(lg, &t) != nullptr) {
        thread_call(&t);
    }
    close(stop_pipe[0]);
    close(stop_pipe[1]);
}

}  // namespace peer_stop
