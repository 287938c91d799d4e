/* What the kernel interface's own units share: work inside a fib's network
 * namespace, private rtnetlink sockets, ioctls on a socket of their own,
 * and files under /proc opened and written the safe way.
 * C++ only: nothing here is part of the library's C interface. */
#ifndef KORVI_LIB_KERNEL_KERNEL_SCOPE_H
#define KORVI_LIB_KERNEL_KERNEL_SCOPE_H

#ifdef __cplusplus

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string_view>

#include "lib/kernel/netlink.h"

struct interface;

namespace kernel_scope {

/* Inside fib N's namespace for the life of the object (fib 0 stays where
 * the process is); back in fib 0 when it ends, on every path. ok() is
 * false when the fib could not be entered: the process has not moved, and
 * the caller must not do the fib's work in fib 0. */
class FibScope {
  public:
    explicit FibScope(int fib);
    ~FibScope();
    FibScope(const FibScope &) = delete;
    FibScope &operator=(const FibScope &) = delete;
    bool ok() const { return ok_; }

  private:
    int fib_;
    bool ok_;
};

/* The fib of the interface's VRF; 0 without one. */
int fib_of(const struct interface *ifp);

/* An rtnetlink socket of the current namespace (no groups) in a record of
 * its own, for requests outside the fibs' tables; closed when the object
 * goes. ok is false when none could be opened. */
struct PrivateSock {
    netlink_sock nl{};
    char name[32];
    bool ok;

    PrivateSock(const char *sock_name, bool non_block);
    ~PrivateSock();
    PrivateSock(const PrivateSock &) = delete;
    PrivateSock &operator=(const PrivateSock &) = delete;
};

/* One ioctl on a fresh AF_INET datagram socket of the current namespace,
 * closed again keeping errno: 0, or -1 with errno. When no socket opens,
 * no_socket (unless NULL) is printed with perror first. */
int inet_ioctl(unsigned long request, void *arg, const char *no_socket);

/* Results of write_file. */
enum class Write { Done, NoFile, Refused };

/* Writes text to an existing file with one write(2): never created,
 * truncated or reached through a symbolic link. Refused is the kernel's
 * no (or a short write); errno tells why. */
Write write_file(const char *path, std::string_view text);

/* Reads at most size - 1 bytes of a file (not through a symbolic link)
 * into buf and terminates them; the count, or -1. */
ssize_t read_file(const char *path, char *buf, size_t size);

}  // namespace kernel_scope

#endif

#endif
