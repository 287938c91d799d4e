// A FIFO standing in for /dev/console, bound over it inside the test's
// private mount namespace; the test holds the reading end.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

class FakeConsole {
  public:
    FakeConsole() {
        unlink(kFifo);
        if (mkfifo(kFifo, 0600) < 0) {
            return;
        }
        reader_ = open(kFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ok_ = reader_ >= 0 && mount(kFifo, "/dev/console", nullptr, MS_BIND, nullptr) == 0;
    }
    FakeConsole(const FakeConsole &) = delete;
    FakeConsole &operator=(const FakeConsole &) = delete;
    ~FakeConsole() {
        if (ok_) {
            umount2("/dev/console", MNT_DETACH);
        }
        if (reader_ >= 0) {
            close(reader_);
        }
        unlink(kFifo);
    }
    bool ok() const { return ok_; }
    // Everything written so far.
    std::string text() {
        char buf[4096];
        ssize_t n;
        while ((n = read(reader_, buf, sizeof buf)) > 0) {
            text_.append(buf, static_cast<size_t>(n));
        }
        return text_;
    }

  private:
    static constexpr const char *kFifo = "/tmp/.console";
    int reader_ = -1;
    bool ok_ = false;
    std::string text_;
};
