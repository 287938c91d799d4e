/*
 * Carries out the helpers in kernel_scope.h: a scoped move into a fib's namespace through
 * pal_set_ns, a private rtnetlink socket owned by an object, one ioctl on a throwaway AF_INET
 * socket, and whole-file reads and single-write writes that refuse a symbolic link. The ioctl and
 * file helpers close their own descriptor before returning and keep the errno of the call that
 * failed.
 */
#include "lib/kernel/kernel_scope.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/core/if_types.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"

namespace kernel_scope {

// The fib is masked to 0..255, so 257 becomes 1. ok_ reads fib_, which works because fib_ is
// declared before ok_ and so is set first. Fib 0 is never entered, so its scope is always ok.
FibScope::FibScope(int fib) : fib_(fib & 0xff), ok_(fib_ == 0 || pal_set_ns(fib_) == 0) {}

FibScope::~FibScope() {
    // Only a scope that actually moved goes back; a failed entry left the process in fib 0.
    if (fib_ != 0 && ok_) {
        pal_set_ns(0);
    }
}

int fib_of(const struct interface *ifp) {
    return ifp != nullptr && ifp->vrf != nullptr ? ifp->vrf->fib_id : 0;
}

PrivateSock::PrivateSock(const char *sock_name, bool non_block) {
    // The name is copied into the object's own buffer, so nl.name stays valid as long as the
    // socket does, bounded by the 32-byte array.
    zsnprintf(name, sizeof name, "%s", sock_name);
    // Set before opening because netlink_socket returns early without touching sock when socket()
    // fails; the destructor then closes nothing.
    nl.sock = -1;
    nl.name = name;
    ok = netlink_socket(&nl, 0, non_block ? 1 : 0) == 0;
}

PrivateSock::~PrivateSock() {
    netlink_sock_close(&nl);
}

int inet_ioctl(unsigned long request, void *arg, const char *no_socket) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        if (no_socket != nullptr) {
            std::perror(no_socket);
        }
        return -1;
    }
    int rc = ioctl(s, request, arg);
    // close may overwrite errno, so the ioctl's errno is saved and put back for the caller.
    int err = errno;
    close(s);
    errno = err;
    return rc < 0 ? -1 : 0;
}

Write write_file(const char *path, std::string_view text) {
    // Without O_CREAT or O_TRUNC the file must already exist; O_NOFOLLOW refuses a link at the
    // last path component.
    int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return Write::NoFile;
    }
    ssize_t n;
    // Only EINTR is retried. A partial write is not continued: 3 bytes written of 5 gives Refused
    // with errno EIO.
    do {
        n = write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    int err = errno;
    close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        errno = n < 0 ? err : EIO;
        return Write::Refused;
    }
    return Write::Done;
}

ssize_t read_file(const char *path, char *buf, size_t size) {
    if (size == 0) {
        return -1;
    }
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t got = 0;
    // One byte is kept for the terminator, so size 1 reads nothing and returns 0 with an empty
    // string.
    while (got < size - 1) {
        ssize_t n = read(fd, buf + got, size - 1 - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A read error after some bytes keeps what was read; a return of 0 is end of file.
            if (n < 0 && got == 0) {
                close(fd);
                return -1;
            }
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    buf[got] = '\0';
    return static_cast<ssize_t>(got);
}

}  // namespace kernel_scope
