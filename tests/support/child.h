// Programs that whole-process tests and benchmarks start: their standard
// streams on pipes, their reports read line by line, and conditions polled
// in short steps up to a bound instead of fixed sleeps.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace child {

using Clock = std::chrono::steady_clock;

// Polls a condition every 2 ms; false when it still fails after `limit`.
template <typename F>
bool wait_until(F done, Clock::duration limit) {
    auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        usleep(2000);
    }
    return true;
}

// Starts args[0] with args. Its standard input and output are pipes when
// in_fd / out_fd are given (the parent's ends are stored there); otherwise
// input is /dev/null and output goes where the error output goes: appended
// to `log` when given, else /dev/null. Returns the pid, or -1.
inline pid_t spawn(const std::vector<std::string> &args, int *in_fd, int *out_fd,
                   const char *log = nullptr) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((in_fd != nullptr && pipe2(in, O_CLOEXEC) != 0) ||
        (out_fd != nullptr && pipe2(out, O_CLOEXEC) != 0)) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        int err = log != nullptr ? open(log, O_WRONLY | O_CREAT | O_APPEND, 0600) : null;
        dup2(in_fd != nullptr ? in[0] : null, 0);
        dup2(out_fd != nullptr ? out[1] : err, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (in_fd != nullptr) {
        close(in[0]);
        *in_fd = in[1];
    }
    if (out_fd != nullptr) {
        close(out[1]);
        *out_fd = out[0];
    }
    return pid;
}

// The next line the child printed, without its "\n"; what has come when the
// pipe closes or `limit` passes.
inline std::string read_line(int fd, Clock::duration limit) {
    std::string line;
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        char c;
        if (read(fd, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return line;
}

// In a forked child: runs on as user `uid`, of the group of the same number
// (root stays root); false when it cannot.
inline bool become(uid_t uid) {
    return uid == 0 || (setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0);
}

// Runs fn in a child process as user `uid`: fn's result is the child's exit
// code, 100 when it cannot become that user.
template <typename F>
pid_t as_user(uid_t uid, F fn) {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(become(uid) ? fn() : 100);
    }
    return pid;
}

// The exit code of the child pid once it has ended, or -1 when it did not
// exit by itself.
inline int exit_code(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace child
