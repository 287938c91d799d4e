#include "pal/pal_io.h"

#include <unistd.h>

#include <cerrno>

#include "pal/pal_time.h"

namespace {

// A socket that is not ready yet, or a call cut short by a signal: try again.
bool retried(int err) {
    return err == EINTR || err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS;
}

}  // namespace

extern "C" {

int readn(int fd, void *buf, int n) {
    auto *p = static_cast<char *>(buf);
    int left = n;
    while (left > 0) {
        ssize_t r = read(fd, p, static_cast<size_t>(left));
        if (r < 0) {
            if (retried(errno)) {
                pal_delay(0);
                continue;
            }
            return -1;
        }
        if (r == 0) {
            break;
        }
        left -= static_cast<int>(r);
        p += r;
    }
    return n - left;
}

int writen(int fd, const void *buf, int n) {
    const auto *p = static_cast<const char *>(buf);
    int left = n;
    while (left > 0) {
        // A write of 0 bytes sets no error: do not read a stale one.
        errno = 0;
        ssize_t w = write(fd, p, static_cast<size_t>(left));
        if (w <= 0) {
            if (retried(errno)) {
                pal_delay(0);
                continue;
            }
            return static_cast<int>(w);
        }
        left -= static_cast<int>(w);
        p += w;
    }
    return n > 0 ? n : 0;
}

}  // extern "C"
