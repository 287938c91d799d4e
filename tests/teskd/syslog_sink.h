// What the daemon says about itself, caught: its standard error in a file,
// and syslog in the test's own mount namespace (a fresh /dev with the few
// devices bound back, the console a file, and a datagram socket at /dev/log
// that keeps every message). The machine's own /dev and console are never
// touched.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"

namespace syslog_sink {

class Sink {
  public:
    // False when the private /dev or the socket could not be made.
    bool open() {
        if (test_sandbox_dev() != 0) {
            return false;
        }
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "/dev/log");
        return fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    ~Sink() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // Every message so far, one a line; waits up to `limit` for one that
    // holds `text`.
    const std::string &wait_for(const std::string &text,
                                child::Clock::duration limit = std::chrono::seconds(10)) {
        child::wait_until(
            [&] {
                take();
                return seen_.find(text) != std::string::npos;
            },
            limit);
        return seen_;
    }

  private:
    void take() {
        pollfd p{fd_, POLLIN, 0};
        char buf[2048];
        while (fd_ >= 0 && poll(&p, 1, 0) == 1) {
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            seen_.append(buf, static_cast<size_t>(n));
            seen_ += '\n';
        }
    }
    int fd_ = -1;
    std::string seen_;
};

// Standard error of this process goes to a file while it lives.
class Stderr {
  public:
    Stderr() {
        fflush(stderr);
        saved_ = dup(2);
        int fd = ::open(kPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~Stderr() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    std::string text() const {
        fflush(stderr);
        return test_files::slurp(kPath);
    }

  private:
    static constexpr const char *kPath = "/tmp/stderr.txt";
    int saved_ = -1;
};

}  // namespace syslog_sink
