/*
 * Tests the socket layer of pal. It covers the checks on local socket paths and on the user behind
 * a connection's far end, non-blocking switching, integer socket options, multicast membership,
 * packet sockets, device binding, group and mode helpers, and making sockets inside per-fib
 * network namespaces. Most tests need the sandbox, and many need a private network namespace from
 * test_sandbox_net, because they bind fixed /tmp paths, mount over system paths, change users and
 * move the process between namespaces. Peers run in forked children that take on another user.
 * Pipes order the steps: one says the child is ready, and a hold pipe keeps the child alive until
 * the parent closes its end.
 */
#include "pal/pal_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/netns.h"
#include "tests/support/sandbox.h"

namespace {

// A user that is neither root nor kOwnUid; checks are expected to refuse its sockets and
// connections.
constexpr uid_t kOtherUid = 65534;
// Our own user, where a check runs with an effective user other than root.
constexpr uid_t kOwnUid = 1000;
// Fixed path for the AF_UNIX listeners of listen_on; it is unlinked before each bind so that a
// socket left by an earlier case cannot make bind fail.
constexpr const char *kPeerPath = "/tmp/.peer_srv";

// Owns one descriptor and closes it if it is non-negative; a -1 from a failed call is kept as it
// is so tests can assert on it.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// sa is zeroed and at most size minus one bytes are copied, so sun_path always ends in a
// terminator; a longer path is cut short.
sockaddr_un unix_addr(const char *path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path, sizeof sa.sun_path - 1);
    return sa;
}

// Any old socket file is removed first, and chmod after bind sets the mode regardless of umask;
// any failing step gives -1.
int unix_listen(const char *path, mode_t mode) {
    unlink(path);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa = unix_addr(path);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0 || listen(s, 5) < 0 ||
        chmod(path, mode) < 0) {
        return -1;
    }
    return s;
}

int unix_connect(const char *path) {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa = unix_addr(path);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        return -1;
    }
    return s;
}

TEST(PalSocket, SockCheckWantsOwnReadWriteSocket) {
    TEST_REQUIRE_SANDBOX();
    const char *sock = "/tmp/.check_sock";
    Fd lis(unix_listen(sock, 0600));
    ASSERT_GE(lis.fd, 0);
    ASSERT_EQ(symlink(sock, "/tmp/.check_link"), 0);
    Fd file(open("/tmp/.check_file", O_CREAT | O_WRONLY, 0600));
    ASSERT_GE(file.fd, 0);

    // Every case sets the mode and owner of the socket itself, even when another path is checked,
    // so the file, link and missing-path cases see a socket at 0600 owned by uid 0 and fail only
    // because of what their path is.
    struct {
        const char *path;
        mode_t mode;
        uid_t owner;
        int want;
    } cases[] = {
        {sock, 0600, 0, 0},
        {sock, 0777, 0, 0},
        {sock, 0700, 0, 0},
        {sock, 0400, 0, -1},
        {sock, 0200, 0, -1},
        {sock, 0600, kOtherUid, -1},
        {"/tmp/.check_file", 0600, 0, -1},
        {"/tmp/.check_link", 0600, 0, -1},
        {"/tmp/.check_none", 0600, 0, -1},
    };
    for (const auto &c : cases) {
        chmod(sock, c.mode);
        ASSERT_EQ(lchown(sock, c.owner, static_cast<gid_t>(-1)), 0);
        // The mode prints in octal, and the stream switches back to decimal for the owner.
        EXPECT_EQ(pal_sock_check(c.path), c.want)
            << c.path << " mode " << std::oct << c.mode << " owner " << std::dec << c.owner;
    }
}

TEST(PalSocket, SquatterOnFixedPathIsSeen) {
    TEST_REQUIRE_SANDBOX();
    // Another user binds the fixed path first, as any user may in /tmp.
    const char *path = "/tmp/.squat";
    // ready carries 'y' or 'n' so the parent checks only after the squatter listens; done keeps
    // the squatter's listener open until the parent has made both checks.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = child::as_user(kOtherUid, [&] {
        int s = unix_listen(path, 0777);
        char c = s >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1 || s < 0) {
            return 1;
        }
        int conn = accept(s, nullptr, nullptr);
        // The child exits with 0 only after it has accepted the parent's connection and read the
        // parent's byte on done.
        return conn >= 0 && read(done[0], &c, 1) == 1 ? 0 : 1;
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // The path is owned by kOtherUid with mode 0777, so the path check must refuse it, and so must
    // the peer check on a connection to it.
    EXPECT_EQ(pal_sock_check(path), -1);
    Fd s(unix_connect(path));
    ASSERT_GE(s.fd, 0);
    EXPECT_EQ(pal_sock_check_peer(s.fd), -1);
    ASSERT_EQ(write(done[1], "x", 1), 1);
    EXPECT_EQ(child::exit_code(pid), 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) {
        close(fd);
    }
}

// A listening socket of the calling process on the loopback address of
// `family`, or at kPeerPath (open to every user) for AF_UNIX; its address
// in *ss. -1 when it cannot be had.
int listen_on(int family, sockaddr_storage *ss, socklen_t *len) {
    *ss = sockaddr_storage{};
    // Port 0 lets the kernel pick a free port, which getsockname then writes back into *ss.
    if (family == AF_INET) {
        auto &sin = reinterpret_cast<sockaddr_in &>(*ss);
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        *len = sizeof sin;
    } else if (family == AF_INET6) {
        auto &sin6 = reinterpret_cast<sockaddr_in6 &>(*ss);
        sin6.sin6_family = AF_INET6;
        sin6.sin6_addr = in6addr_loopback;
        *len = sizeof sin6;
    } else {
        reinterpret_cast<sockaddr_un &>(*ss) = unix_addr(kPeerPath);
        *len = sizeof(sockaddr_un);
        // Removes a socket left at the fixed path by an earlier case.
        unlink(kPeerPath);
    }
    int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto *sa = reinterpret_cast<sockaddr *>(ss);
    // getsockname writes the bound address, including the chosen port, over *ss so it can be
    // handed to a connecting child; chmod lets a child of another user connect to the path.
    if (s < 0 || bind(s, sa, *len) < 0 || listen(s, 1) < 0 || getsockname(s, sa, len) < 0 ||
        (family == AF_UNIX && chmod(kPeerPath, 0777) < 0)) {
        if (s >= 0) {
            close(s);
        }
        return -1;
    }
    return s;
}

// Our end of a connection to a process of `who`'s, which holds the other
// end until `hold` is closed, then exits.
struct Link {
    // fd stays -1 when no connection was made; closing hold makes the peer's blocking read return
    // 0, and it then exits.
    int fd = -1;
    pid_t peer = -1;
    int hold = -1;
};

// A connection to a listener of ours (TCP on the loopback address, or a
// UNIX-domain path) from `who`'s process: the accepted end, the client kept
// open (or closed first when `closed`).
Link accept_from(int family, uid_t who, bool closed) {
    // On an early failure the returned Link keeps fd and peer at -1, and the listener is closed by
    // Fd.
    Link a;
    sockaddr_storage ss;
    socklen_t len;
    Fd lis(listen_on(family, &ss, &len));
    int sync[2], hold[2];
    if (lis.fd < 0 || pipe(sync) < 0 || pipe(hold) < 0) {
        return a;
    }
    // The fork comes after listen_on, so the child inherits the bound address with its real port.
    a.peer = fork();
    if (a.peer == 0) {
        // The child drops its copy of hold's write end; otherwise its own copy would keep its read
        // from ever seeing end of file.
        close(hold[1]);
        if (!child::become(who)) {
            // Exit code 100 sets a failed change of user apart from a failed connect.
            _exit(100);
        }
        int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // connect completes against the listen backlog before the parent accepts.
        if (connect(s, reinterpret_cast<sockaddr *>(&ss), len) < 0) {
            _exit(1);
        }
        // When closed, the client end is closed before the child signals on sync, so its FIN is on
        // its way before the parent accepts.
        if (closed) {
            close(s);
        }
        char c = 'x';
        // The read on hold blocks until the parent closes hold[1]; it then returns 0, which counts
        // as a normal end and gives exit code 0.
        _exit(write(sync[1], &c, 1) == 1 && read(hold[0], &c, 1) >= 0 ? 0 : 1);
    }
    // The parent closes its copies of the child's ends, so a child that dies makes read on sync
    // return 0 instead of blocking.
    close(sync[1]);
    close(hold[0]);
    char c;
    // The parent accepts only after the child reports a connection; without one, fd stays -1.
    if (read(sync[0], &c, 1) == 1) {
        a.fd = accept4(lis.fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    close(sync[0]);
    // The caller must close hold and then reap peer, or the child stays blocked.
    a.hold = hold[1];
    return a;
}

// The owner of a connection's far end on this machine is the user whose
// process holds it; an end that is closed tells no owner, never root.
TEST(PalSocket, PeerUidNamesTheUserHoldingTheFarEnd) {
    // The cases fork children that take on other users and bind loopback ports, so they need the
    // sandbox and its network namespace.
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    struct {
        const char *name;
        int family;
        uid_t who;
        bool closed;
        int want;
    } cases[] = {
        {"root over 127.0.0.1", AF_INET, 0, false, 0},
        {"another user over 127.0.0.1", AF_INET, kOtherUid, false, 0},
        {"another user over ::1", AF_INET6, kOtherUid, false, 0},
        {"a client that closed first", AF_INET, kOtherUid, true, -1},
        {"root that closed first", AF_INET, 0, true, -1},
    };
    for (const auto &c : cases) {
        Link a = accept_from(c.family, c.who, c.closed);
        Fd conn(a.fd);
        ASSERT_GE(conn.fd, 0) << c.name;
        if (c.closed) {
            // the client's FIN has come: its end is gone from the process
            char b;
            pollfd p{conn.fd, POLLIN, 0};
            // Waits up to 5 s for the client's FIN; the 0-byte read confirms the end is closed.
            ASSERT_EQ(poll(&p, 1, 5000), 1) << c.name;
            ASSERT_EQ(read(conn.fd, &b, 1), 0) << c.name;
        }
        // 12345 is a sentinel: a failed call must leave uid as it was.
        uint32_t uid = 12345;
        EXPECT_EQ(pal_sock_peer_uid(conn.fd, &uid), c.want) << c.name;
        if (c.want == 0) {
            EXPECT_EQ(uid, c.who) << c.name;
        } else {
            EXPECT_EQ(uid, 12345u) << c.name;
        }
        // Closing hold lets the peer exit, and exit code 0 shows it connected and waited as
        // planned.
        close(a.hold);
        EXPECT_EQ(child::exit_code(a.peer), 0) << c.name;
    }
    // No TCP connection, no owner.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Fd a(sv[0]), b(sv[1]);
    uint32_t uid = 0;
    // A socketpair is no TCP connection, so it has no owner; a bad descriptor fails too.
    EXPECT_EQ(pal_sock_peer_uid(a.fd, &uid), -1);
    EXPECT_EQ(pal_sock_peer_uid(-1, &uid), -1);
}

// A client's connection to a listener of `who` on 127.0.0.1 that has not
// accepted it (yet): the client's end, and the listener's process.
Link queued_at(uid_t who) {
    Link q;
    int addr[2], hold[2];
    if (pipe(addr) < 0 || pipe(hold) < 0) {
        return q;
    }
    q.peer = fork();
    if (q.peer == 0) {
        close(hold[1]);
        sockaddr_storage ss;
        socklen_t len;
        if (!child::become(who) || listen_on(AF_INET, &ss, &len) < 0) {
            _exit(1);
        }
        char c;
        // For AF_INET, len is sizeof sockaddr_in, which is exactly the size the parent reads.
        _exit(write(addr[1], &ss, len) == static_cast<ssize_t>(len) && read(hold[0], &c, 1) >= 0
                  ? 0
                  : 1);
    }
    // Closing the parent's write end of addr means a child that fails gives end of file here
    // instead of blocking.
    close(addr[1]);
    close(hold[0]);
    sockaddr_in sin{};
    if (read(addr[0], &sin, sizeof sin) == sizeof sin) {
        q.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A failed connect leaves fd at -1 so the caller's assertion catches it.
        if (connect(q.fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) < 0) {
            close(q.fd);
            q.fd = -1;
        }
    }
    close(addr[0]);
    q.hold = hold[1];
    return q;
}

// The check both ends of a local channel make: the other end runs as root
// or as our own user, over a UNIX-domain path or TCP on this machine; an
// end whose user cannot be told is refused. It runs here as our own user
// kOwnUid. A TCP server end still waiting in its listener's accept queue
// is that listener's owner's.
TEST(PalSocket, PeerCheckAcceptsOwnAndRootOnly) {
    // The cases need root to fork peers as other users, while the check itself runs with kOwnUid
    // as the effective user.
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    struct {
        const char *name;
        int family;  // AF_UNIX, AF_INET or AF_INET6
        uid_t who;
        bool closed;  // the peer closed its end first
        bool queued;  // our end is the client; the peer has not accepted
        int want;
    } cases[] = {
        {"UNIX, root", AF_UNIX, 0, false, false, 0},
        {"UNIX, our own user", AF_UNIX, kOwnUid, false, false, 0},
        {"UNIX, another user", AF_UNIX, kOtherUid, false, false, -1},
        {"TCP, root", AF_INET, 0, false, false, 0},
        {"TCP over ::1, our own user", AF_INET6, kOwnUid, false, false, 0},
        {"TCP, another user", AF_INET, kOtherUid, false, false, -1},
        {"TCP, root's end closed: cannot be told", AF_INET, 0, true, false, -1},
        {"TCP, root's listener not accepting yet", AF_INET, 0, false, true, 0},
        {"TCP, our own user's listener not accepting yet", AF_INET, kOwnUid, false, true, 0},
        {"TCP, another user's listener not accepting", AF_INET, kOtherUid, false, true, -1},
    };
    for (const auto &c : cases) {
        // Queued cases give the client end of an unaccepted connection; the others give the server
        // end of an accepted one.
        Link l = c.queued ? queued_at(c.who) : accept_from(c.family, c.who, c.closed);
        Fd conn(l.fd);
        ASSERT_GE(conn.fd, 0) << c.name;
        if (c.closed) {
            char b;
            pollfd p{conn.fd, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 5000), 1) << c.name;
            ASSERT_EQ(read(conn.fd, &b, 1), 0) << c.name;
        }
        // The effective user changes only around the call, because creating the next peer needs
        // root again.
        ASSERT_EQ(seteuid(kOwnUid), 0);
        int got = pal_sock_check_peer(conn.fd);
        ASSERT_EQ(seteuid(0), 0);
        EXPECT_EQ(got, c.want) << c.name;
        close(l.hold);
        EXPECT_EQ(child::exit_code(l.peer), 0) << c.name;
    }
    // Not a connection.
    Fd tcp(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // An unconnected TCP socket has no peer and is refused, as is a bad descriptor.
    EXPECT_EQ(pal_sock_check_peer(tcp.fd), -1);
    EXPECT_EQ(pal_sock_check_peer(-1), -1);
}

// A regular file is enough here: only the O_NONBLOCK bit should change, and O_APPEND must survive
// both switches.
TEST(PalSocket, NonblockingSwitchKeepsOtherFlags) {
    TEST_REQUIRE_SANDBOX();
    Fd f(open("/tmp/.nb", O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600));
    ASSERT_GE(f.fd, 0);
    int flag = -1;
    EXPECT_EQ(pal_sock_get_nonblocking(f.fd, &flag), 0);
    EXPECT_EQ(flag, 0);
    // Any non-zero value turns the flag on, and the getter then reports 1.
    EXPECT_EQ(pal_sock_set_nonblocking(f.fd, 7), 0);
    EXPECT_EQ(fcntl(f.fd, F_GETFL) & (O_APPEND | O_NONBLOCK), O_APPEND | O_NONBLOCK);
    EXPECT_EQ(pal_sock_get_nonblocking(f.fd, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(pal_sock_set_nonblocking(f.fd, 0), 0);
    EXPECT_EQ(fcntl(f.fd, F_GETFL) & (O_APPEND | O_NONBLOCK), O_APPEND);

    flag = 42;
    // These calls return the errno value itself rather than -1, and the getter leaves flag alone
    // on failure.
    EXPECT_EQ(pal_sock_set_nonblocking(-1, 1), EBADF);
    EXPECT_EQ(pal_sock_get_nonblocking(-1, &flag), EBADF);
    EXPECT_EQ(flag, 42);
}

enum Kind { kUdp4, kTcp4, kRaw4, kUdp6, kRaw6 };

// Raw sockets require privilege, which is part of why the option tests need the sandbox; the final
// return covers values outside the enum.
int make_socket(Kind k) {
    switch (k) {
        case kUdp4:
            return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        case kTcp4:
            return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        case kRaw4:
            return socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
        case kUdp6:
            return socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        case kRaw6:
            return socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    }
    return -1;
}

TEST(PalSocket, IntegerOptionsReachTheKernel) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    using Set = int (*)(int, int);
    using Get = int (*)(int, int *);
    // Each setter's value is read back by the kernel's getsockopt and, where
    // the layer has one, by its getter. Buffer sizes come back doubled.
    struct {
        // level and opt name the option for the direct getsockopt, value goes to the setter, and
        // readback is what both reads must give.
        const char *name;
        Kind kind;
        Set set;
        Get get;
        int level, opt, value, readback;
    } cases[] = {
        {"tos", kUdp4, pal_sock_set_ipv4_tos, pal_sock_get_ipv4_tos, IPPROTO_IP, IP_TOS, 0x10,
         0x10},
        {"ttl", kUdp4, pal_sock_set_ipv4_ttl, pal_sock_get_ipv4_ttl, IPPROTO_IP, IP_TTL, 33, 33},
        {"hdrincl", kRaw4, pal_sock_set_ipv4_hdrincl, pal_sock_get_ipv4_hdrincl, IPPROTO_IP,
         IP_HDRINCL, 1, 1},
        {"pktinfo", kUdp4, pal_sock_set_ipv4_pktinfo, pal_sock_get_ipv4_pktinfo, IPPROTO_IP,
         IP_PKTINFO, 1, 1},
        {"pktinfo2", kUdp4, pal_sock_set_ipv4_pktinfo2, pal_sock_get_ipv4_pktinfo2, IPPROTO_IP,
         IP_PKTINFO, 1, 1},
        {"recvttl", kUdp4, pal_sock_set_ipv4_recvttl, nullptr, IPPROTO_IP, IP_RECVTTL, 1, 1},
        {"router alert", kRaw4, pal_sock_set_ipv4_router_alert, nullptr, IPPROTO_IP,
         IP_ROUTER_ALERT, 1, 1},
        {"mcast ttl", kUdp4, pal_sock_set_ipv4_multicast_ttl, pal_sock_get_ipv4_multicast_ttl,
         IPPROTO_IP, IP_MULTICAST_TTL, 5, 5},
        {"mcast loop", kUdp4, pal_sock_set_ipv4_multicast_loop, pal_sock_get_ipv4_multicast_loop,
         IPPROTO_IP, IP_MULTICAST_LOOP, 0, 0},
        {"nodelay", kTcp4, pal_sock_set_tcp_nodelay, pal_sock_get_tcp_nodelay, IPPROTO_TCP,
         TCP_NODELAY, 1, 1},
        {"broadcast", kUdp4, pal_sock_set_broadcast, pal_sock_get_broadcast, SOL_SOCKET,
         SO_BROADCAST, 1, 1},
        {"rcvbuf", kUdp4, pal_sock_set_recvbuf, pal_sock_get_recvbuf, SOL_SOCKET, SO_RCVBUF, 4096,
         8192},
        {"rcvbuf2", kUdp4, pal_sock_set_recvbuf2, pal_sock_get_recvbuf, SOL_SOCKET, SO_RCVBUF, 6000,
         12000},
        {"sndbuf", kUdp4, pal_sock_set_sendbuf, pal_sock_get_sendbuf, SOL_SOCKET, SO_SNDBUF, 8192,
         16384},
        {"sndbuf2", kUdp4, pal_sock_set_sendbuf2, pal_sock_get_sendbuf, SOL_SOCKET, SO_SNDBUF, 9000,
         18000},
        {"rcvbufforce", kUdp4, pal_sock_set_rcvbufforce, pal_sock_get_recvbuf, SOL_SOCKET,
         SO_RCVBUF, 1 << 24, 1 << 25},
        {"reuseaddr", kTcp4, pal_sock_set_reuseaddr, pal_sock_get_reuseaddr, SOL_SOCKET,
         SO_REUSEADDR, 1, 1},
        {"timestamp", kUdp4, pal_sock_set_timestamp, nullptr, SOL_SOCKET, SO_TIMESTAMP, 1, 1},
        {"v6 checksum", kRaw6, pal_sock_set_ipv6_checksum, pal_sock_get_ipv6_checksum, SOL_RAW,
         IPV6_CHECKSUM, 6, 6},
        {"v6 recvpktinfo", kUdp6, pal_sock_set_ipv6_recvpktinfo, pal_sock_get_ipv6_recvpktinfo,
         IPPROTO_IPV6, IPV6_RECVPKTINFO, 1, 1},
        {"v6 mcast hops", kUdp6, pal_sock_set_ipv6_multicast_hops, pal_sock_get_ipv6_multicast_hops,
         IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 7, 7},
        {"v6 unicast hops", kUdp6, pal_sock_set_ipv6_unicast_hops, pal_sock_get_ipv6_unicast_hops,
         IPPROTO_IPV6, IPV6_UNICAST_HOPS, 9, 9},
        {"v6 recvhoplimit", kUdp6, pal_sock_set_ipv6_recvhoplimit, pal_sock_get_ipv6_recvhoplimit,
         IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1, 1},
        {"v6 mcast loop", kUdp6, pal_sock_set_ipv6_multicast_loop, pal_sock_get_ipv6_multicast_loop,
         IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 0, 0},
        {"v6 mcast if", kUdp6, pal_sock_set_ipv6_multicast_if, nullptr, IPPROTO_IPV6,
         IPV6_MULTICAST_IF, 1, 1},
    };
    for (const auto &c : cases) {
        Fd s(make_socket(c.kind));
        ASSERT_GE(s.fd, 0) << c.name;
        // On failure the message includes strerror, so a refused option is named.
        ASSERT_EQ(c.set(s.fd, c.value), 0) << c.name << ": " << std::strerror(errno);
        int v = -1;
        socklen_t len = sizeof v;
        ASSERT_EQ(getsockopt(s.fd, c.level, c.opt, &v, &len), 0) << c.name;
        EXPECT_EQ(v, c.readback) << c.name;
        // Options without a getter are checked only through getsockopt.
        if (c.get != nullptr) {
            v = -1;
            EXPECT_EQ(c.get(s.fd, &v), 0) << c.name;
            EXPECT_EQ(v, c.readback) << c.name;
        }
    }
    // Errors pass through unchanged.
    int v = 0;
    // A bad descriptor gives -1 with the kernel's EBADF.
    EXPECT_EQ(pal_sock_get_error(-1, &v), -1);
    EXPECT_EQ(errno, EBADF);
    Fd udp(make_socket(kUdp4));
    // A fresh socket has no pending error, so the value read is 0.
    EXPECT_EQ(pal_sock_get_error(udp.fd, &v), 0);
    EXPECT_EQ(v, 0);
    // Router alert was accepted on the raw socket above but must fail here on a UDP one.
    EXPECT_EQ(pal_sock_set_ipv4_router_alert(udp.fd, 1), -1);
}

// The setter and getter must both fail with EINVAL, leave v as 5 and leave the socket's own
// SO_REUSEPORT at 0, so neither call reached the kernel option.
TEST(PalSocket, ReuseportIsRefusedWithoutTouchingTheSocket) {
    Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int v = 5;
    errno = 0;
    EXPECT_EQ(pal_sock_set_reuseport(s.fd, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(pal_sock_get_reuseport(s.fd, &v), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(v, 5);
    socklen_t len = sizeof v;
    ASSERT_EQ(getsockopt(s.fd, SOL_SOCKET, SO_REUSEPORT, &v, &len), 0);
    EXPECT_EQ(v, 0);
}

// For each of these setters, the kernel's ENOPROTOOPT on an ordinary UDP socket must come back
// unchanged as -1 and errno.
TEST(PalSocket, DeviceKernelOptionsPassTheKernelError) {
    Fd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    char buf[8] = {};
    int (*ints[])(int, int) = {pal_sock_set_ip_opt200, pal_sock_set_ip_opt201,
                               pal_sock_set_ip_opt207, pal_sock_set_ip_opt208};
    int (*bufs[])(int, const void *, int) = {pal_sock_set_ip_opt202, pal_sock_set_ip_opt203,
                                             pal_sock_set_ip_opt204, pal_sock_set_ip_opt205};
    for (auto f : ints) {
        errno = 0;
        EXPECT_EQ(f(s.fd, 1), -1);
        EXPECT_EQ(errno, ENOPROTOOPT);
    }
    for (auto f : bufs) {
        errno = 0;
        EXPECT_EQ(f(s.fd, buf, sizeof buf), -1);
        EXPECT_EQ(errno, ENOPROTOOPT);
    }
}

TEST(PalSocket, MulticastMembership) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    // The namespace from test_sandbox_net must have a loopback interface; its index picks the
    // interface below.
    int lo = static_cast<int>(if_nametoindex("lo"));
    ASSERT_GT(lo, 0);

    Fd u4(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // any stays zeroed, so the joins choose the interface by index alone.
    in_addr group{}, any{}, loaddr{};
    inet_pton(AF_INET, "239.1.2.3", &group);
    inet_pton(AF_INET, "127.0.0.1", &loaddr);
    // By index, then the same group again: already a member counts as done.
    EXPECT_EQ(pal_sock_set_ipv4_multicast_join(u4.fd, group, any, lo), 0);
    EXPECT_EQ(pal_sock_set_ipv4_multicast_join(u4.fd, group, any, lo), 0);
    EXPECT_EQ(pal_sock_set_ipv4_multicast_leave(u4.fd, group, any, lo), 0);
    // A second leave finds no membership, and the kernel's EADDRNOTAVAIL comes back.
    EXPECT_EQ(pal_sock_set_ipv4_multicast_leave(u4.fd, group, any, lo), -1);
    EXPECT_EQ(errno, EADDRNOTAVAIL);
    // By interface address.
    EXPECT_EQ(pal_sock_set_ipv4_multicast_join(u4.fd, group, loaddr, 0), 0);
    EXPECT_EQ(pal_sock_set_ipv4_multicast_leave(u4.fd, group, loaddr, 0), 0);
    EXPECT_EQ(pal_sock_set_ipv4_multicast_if(u4.fd, loaddr, 0), 0);
    in_addr got{};
    socklen_t len = sizeof got;
    // The kernel reports the interface address chosen for outgoing multicast.
    ASSERT_EQ(getsockopt(u4.fd, IPPROTO_IP, IP_MULTICAST_IF, &got, &len), 0);
    EXPECT_EQ(got.s_addr, loaddr.s_addr);
    EXPECT_EQ(pal_sock_set_ipv4_multicast_if(u4.fd, any, lo), 0);

    Fd u6(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    in6_addr g6{};
    inet_pton(AF_INET6, "ff02::1:3", &g6);
    EXPECT_EQ(pal_sock_set_ipv6_multicast_join(u6.fd, g6, lo), 0);
    EXPECT_EQ(pal_sock_set_ipv6_multicast_leave(u6.fd, g6, lo), 0);
    // As with IPv4, leaving a group that is no longer joined fails.
    EXPECT_EQ(pal_sock_set_ipv6_multicast_leave(u6.fd, g6, lo), -1);

    Fd pk(pal_sock_packet_ip_create());
    ASSERT_GE(pk.fd, 0);
    const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
    EXPECT_EQ(pal_sock_set_packet_multicast_join(pk.fd, mac, lo), 0);
    EXPECT_EQ(pal_sock_set_packet_multicast_leave(pk.fd, mac, lo), 0);
    const uint8_t bad[6] = {};
    // Interface index 999 does not exist in the namespace, so the join fails with ENODEV.
    EXPECT_EQ(pal_sock_set_packet_multicast_join(pk.fd, bad, 999), -1);
    EXPECT_EQ(errno, ENODEV);
}

TEST(PalSocket, PacketSocketsAndDeviceBinding) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    struct {
        int fd;
        int type;
        int proto;
    } socks[] = {{pal_sock_packet_ip_create(), SOCK_RAW, htons(ETH_P_IP)},
                 {pal_sock_packet_legacy_create(), SOCK_PACKET, 0}};
    // Each creator's socket is checked for AF_PACKET, its type, and its bound protocol: ETH_P_IP
    // for the packet socket and 0 for the legacy one.
    for (const auto &p : socks) {
        ASSERT_GE(p.fd, 0) << std::strerror(errno);
        int v = 0;
        // len stays sizeof int for both getsockopt calls, because SO_DOMAIN and SO_TYPE each
        // return an int.
        socklen_t len = sizeof v;
        ASSERT_EQ(getsockopt(p.fd, SOL_SOCKET, SO_DOMAIN, &v, &len), 0);
        EXPECT_EQ(v, AF_PACKET);
        ASSERT_EQ(getsockopt(p.fd, SOL_SOCKET, SO_TYPE, &v, &len), 0);
        EXPECT_EQ(v, p.type);
        sockaddr_ll ll{};
        len = sizeof ll;
        ASSERT_EQ(getsockname(p.fd, reinterpret_cast<sockaddr *>(&ll), &len), 0);
        // sll_protocol is in network byte order, so the expected value uses htons.
        EXPECT_EQ(ll.sll_protocol, p.proto);
        // These descriptors are not wrapped in Fd, so each is closed here.
        close(p.fd);
    }

    Fd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    char name[17];
    // name is filled with 'x' and has no terminator, so EXPECT_STREQ passes only if the getter
    // writes a terminated name.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(pal_sock_set_bindtodevice(s.fd, "lo"), 0);
    EXPECT_EQ(pal_sock_get_bindtodevice(s.fd, name), 0);
    EXPECT_STREQ(name, "lo");
    // An interface that does not exist gives ENODEV.
    EXPECT_EQ(pal_sock_set_bindtodevice(s.fd, "nosuch0"), -1);
    EXPECT_EQ(errno, ENODEV);
}

TEST(PalSocket, Icmpv6FilterAndNexthop) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    Fd s(socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6));
    ASSERT_GE(s.fd, 0);
    icmp6_filter f;
    ICMP6_FILTER_SETBLOCKALL(&f);
    ICMP6_FILTER_SETPASS(ND_ROUTER_ADVERT, &f);
    EXPECT_EQ(pal_sock_set_icmpv6_filter(s.fd, &f), 0);
    icmp6_filter got{};
    socklen_t len = sizeof got;
    ASSERT_EQ(getsockopt(s.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &got, &len), 0);
    // The filter must come back byte for byte as set.
    EXPECT_EQ(std::memcmp(&got, &f, sizeof f), 0);

    // The kernel's answer to a bare address comes back as it is.
    in6_addr nh{};
    inet_pton(AF_INET6, "::1", &nh);
    // The direct call runs first on the same socket, and the helper must return whatever the
    // kernel gave, success or failure.
    int direct = setsockopt(s.fd, IPPROTO_IPV6, IPV6_NEXTHOP, &nh, sizeof nh);
    EXPECT_EQ(pal_sock_set_ipv6_nexthop(s.fd, &nh), direct);
    // Unsetting must return what setsockopt with a null value of length 0 returns.
    EXPECT_EQ(pal_sock_unset_ipv6_nexthop(s.fd),
              setsockopt(s.fd, IPPROTO_IPV6, IPV6_NEXTHOP, nullptr, 0));
}

TEST(PalSocket, GroupAndModeHelpers) {
    TEST_REQUIRE_SANDBOX();
    // The sandbox's group database must include a staff group.
    const group *staff = getgrnam("staff");
    ASSERT_NE(staff, nullptr);
    gid_t staff_gid = staff->gr_gid;
    EXPECT_EQ(pal_get_gid_by_name("root"), 0);
    EXPECT_EQ(pal_get_gid_by_name("staff"), static_cast<int>(staff_gid));
    EXPECT_EQ(pal_get_gid_by_name("no-such-group"), -1);

    const char *path = "/tmp/.grp";
    Fd f(open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_GE(f.fd, 0);
    // Owner 1234 is set first, so the checks can show that pal_chown changes the group and keeps
    // the owner.
    ASSERT_EQ(chown(path, 1234, 0), 0);
    EXPECT_EQ(pal_chown(path, "staff"), 0);
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, staff_gid);
    // An unknown group returns 0 and leaves the group as it was.
    EXPECT_EQ(pal_chown(path, "no-such-group"), 0);
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_gid, staff_gid);
    EXPECT_EQ(pal_chown("/tmp/.none", "staff"), -1);

    EXPECT_EQ(pal_chmod(path, 0640), 0);
    ASSERT_EQ(stat(path, &st), 0);
    // The mask drops the file type bits, keeping permission and special bits only.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(pal_chmod("/tmp/.none", 0600), -1);
}

TEST(PalSocket, GroupWithManyMembersIsFound) {
    TEST_REQUIRE_SANDBOX();
    // A private group database, bound over the system's.
    std::string line = "big:x:4242:";
    // Member names of 7 to 10 characters plus commas make a line of about 20900 bytes, and the
    // lookup must still find gid 4242.
    for (int i = 0; i < 2000; i++) {
        line += (i ? "," : "") + std::string("member") + std::to_string(i);
    }
    const char *db = "/tmp/.group";
    {
        std::ofstream out(db);
        out << "root:x:0:\n" << line << "\n";
    }
    // The bind mount puts the private file over /etc/group for this test only; the detach at the
    // end removes it.
    ASSERT_EQ(mount(db, "/etc/group", nullptr, MS_BIND, nullptr), 0);
    EXPECT_EQ(pal_get_gid_by_name("big"), 4242);
    // staff is not in the private database, so the lookup fails.
    EXPECT_EQ(pal_get_gid_by_name("staff"), -1);
    umount2("/etc/group", MNT_DETACH);
}

TEST(PalSocket, ModuleHooks) {
    // With a null argument, both start hooks return 1 and both stop hooks return 0.
    EXPECT_EQ(pal_sock_start(nullptr), 1);
    EXPECT_EQ(pal_sock_stop(nullptr), 0);
    EXPECT_EQ(pal_strstart(nullptr), 1);
    EXPECT_EQ(pal_strstop(nullptr), 0);
    EXPECT_EQ(pal_sock_set_bindtofib(0, 3), 0);
}

// Fib namespaces: handles under /var/run/netns made as the kernel interface
// makes them, a bind mount of a namespace's /proc/self/ns/net.
class PalSocketFib : public testing::Test {
  protected:
    // start_ records the inode of the namespace the test began in; every check that the process
    // came back compares against it.
    void SetUp() override {
        if (!test_sandboxed()) {
            GTEST_SKIP() << "no sandbox here";
        }
        ASSERT_EQ(test_sandbox_net(), 0);
        start_ = ns_inode("/proc/self/ns/net");
    }

    // Every handle is detached and removed, so fib paths do not carry over into the next test.
    void TearDown() override {
        for (const auto &p : handles_) {
            umount2(p.c_str(), MNT_DETACH);
            unlink(p.c_str());
        }
    }

    static std::string handle(int fib) { return test_netns::handle(fib); }
    static ino_t ns_inode(const std::string &path) { return test_netns::inode(path); }
    static ino_t sock_ns(int s) { return test_netns::of_socket(s); }

    // Makes fib's handle for a new namespace, or for the current one.
    void make_handle(int fib, bool fresh) {
        std::string path = handle(fib);
        // The current namespace is opened first, so the process can return to it after unshare.
        int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(self, 0);
        if (fresh) {
            // After unshare, /proc/self/ns/net names the new namespace, which the bind mount below
            // captures.
            ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        }
        // A bind mount needs an existing target, so an empty file is made first.
        int f = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0444);
        ASSERT_GE(f, 0);
        close(f);
        ASSERT_EQ(mount("/proc/self/ns/net", path.c_str(), nullptr, MS_BIND, nullptr), 0);
        // The path is recorded before setns, so TearDown still removes it if the return fails.
        handles_.push_back(path);
        ASSERT_EQ(setns(self, CLONE_NEWNET), 0);
        close(self);
    }

    // A handle that is a regular file and not a namespace, so entering that fib must fail.
    void make_plain_file(int fib) {
        std::string path = handle(fib);
        int f = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0444);
        ASSERT_GE(f, 0);
        close(f);
        handles_.push_back(path);
    }

    ino_t start_ = 0;
    std::vector<std::string> handles_;
};

TEST_F(PalSocketFib, FibZeroAndItsAliasesStayHere) {
    // Fib 3 gets its own namespace, so a socket made there shows an inode other than start_.
    make_handle(3, true);
    // 256 and 512 name fib 0 just as 0 does, so each socket stays in the starting namespace.
    for (int fib : {0, 256, 512}) {
        Fd s(pal_create_sock_for_vrf(nullptr, AF_INET, SOCK_DGRAM, 0, fib));
        ASSERT_GE(s.fd, 0) << fib;
        EXPECT_EQ(sock_ns(s.fd), start_) << fib;
    }
    // 259 is fib 3.
    Fd s(pal_create_sock_for_vrf(nullptr, AF_INET, SOCK_DGRAM, 0, 259));
    // 259 = 3 + 256, so the socket lands in fib 3's namespace.
    EXPECT_EQ(sock_ns(s.fd), ns_inode(handle(3)));
}

TEST_F(PalSocketFib, SocketIsMadeInTheFibAndTheProcessComesBack) {
    make_handle(3, true);
    // The check is meaningful only if fib 3 is a different namespace from the start.
    ASSERT_NE(ns_inode(handle(3)), start_);
    // Without fib 0's handle the way back is the namespace of the caller;
    // with one, it is that handle.
    for (bool with_fib0 : {false, true}) {
        if (with_fib0) {
            // fib 0's handle is made for the current namespace, so either way back must lead to
            // start_.
            make_handle(0, false);
        }
        Fd s(pal_create_sock_for_vrf(nullptr, AF_INET6, SOCK_STREAM, 0, 3));
        ASSERT_GE(s.fd, 0);
        EXPECT_EQ(sock_ns(s.fd), ns_inode(handle(3)));
        // The socket is in fib 3, but the process itself must be back where it started.
        EXPECT_EQ(ns_inode("/proc/self/ns/net"), start_);

        Fd igmp(pal_sock_igmp_create_for_vrf(nullptr, 3));
        ASSERT_GE(igmp.fd, 0);
        EXPECT_EQ(sock_ns(igmp.fd), ns_inode(handle(3)));
        int v = 0;
        socklen_t len = sizeof v;
        // The IGMP creator must give a socket whose protocol is IPPROTO_IGMP.
        ASSERT_EQ(getsockopt(igmp.fd, SOL_SOCKET, SO_PROTOCOL, &v, &len), 0);
        EXPECT_EQ(v, IPPROTO_IGMP);
        EXPECT_EQ(ns_inode("/proc/self/ns/net"), start_);
    }
}

TEST_F(PalSocketFib, FibThatCannotBeEnteredGivesNoSocket) {
    // Fib 9 has a plain file as its handle, and fib 7 has no handle at all.
    make_plain_file(9);
    make_handle(0, false);
    for (int fib : {7, 9}) {
        errno = 0;
        // Both fail with -1, and the process must not be left in another namespace.
        EXPECT_EQ(pal_create_sock_for_vrf(nullptr, AF_INET, SOCK_DGRAM, 0, fib), -1) << fib;
        EXPECT_EQ(ns_inode("/proc/self/ns/net"), start_);
        // Entering by number fails the same way.
        EXPECT_EQ(pal_sock_set_ns(fib), -1) << fib;
    }
}

TEST_F(PalSocketFib, StrayFileAtFibZeroHandleIsNotTheWayBack) {
    make_handle(3, true);
    make_plain_file(0);
    // A regular file at fib 0's handle must not stop the socket from being made, and the process
    // must still return to start_.
    Fd s(pal_create_sock_for_vrf(nullptr, AF_INET, SOCK_DGRAM, 0, 3));
    ASSERT_GE(s.fd, 0);
    EXPECT_EQ(sock_ns(s.fd), ns_inode(handle(3)));
    EXPECT_EQ(ns_inode("/proc/self/ns/net"), start_);
}

TEST_F(PalSocketFib, SetNsEntersByFibNumber) {
    make_handle(3, true);
    make_handle(0, false);
    // Unlike socket creation, pal_sock_set_ns leaves the process in fib 3's namespace.
    EXPECT_EQ(pal_sock_set_ns(3 + 256), 0);
    EXPECT_EQ(ns_inode("/proc/self/ns/net"), ns_inode(handle(3)));
    // Fib 0 leads back through its handle to the starting namespace.
    EXPECT_EQ(pal_sock_set_ns(0), 0);
    EXPECT_EQ(ns_inode("/proc/self/ns/net"), start_);
}

TEST_F(PalSocketFib, EnterAFibAndReturn) {
    make_handle(3, true);
    make_plain_file(9);
    // Without fib 0's handle the way back is the caller's namespace.
    for (bool with_fib0 : {false, true}) {
        if (with_fib0) {
            make_handle(0, false);
        }
        // The returned descriptor is the way back and is passed to pal_sock_fib_return.
        int back = pal_sock_fib_enter(3);
        ASSERT_GE(back, 0);
        EXPECT_EQ(ns_inode("/proc/self/ns/net"), ns_inode(handle(3)));
        pal_sock_fib_return(back);
        EXPECT_EQ(ns_inode("/proc/self/ns/net"), start_);
        // pal_sock_fib_return must close the descriptor it was given.
        EXPECT_EQ(fcntl(back, F_GETFD), -1);
    }
    // A fib without a namespace: refused, and the process has not moved.
    for (int fib : {7, 9}) {
        // Neither a missing handle nor a plain file can be entered, so the process stays put.
        EXPECT_EQ(pal_sock_fib_enter(fib), -1) << fib;
        EXPECT_EQ(ns_inode("/proc/self/ns/net"), start_);
    }
}

TEST(PalSocketFibHandle, PathOfTheFibNumber) {
    char path[64];
    // 3 + 256 must give the same path as fib 3.
    pal_sock_fib_handle(path, sizeof path, 3 + 256);
    EXPECT_STREQ(path, "/var/run/netns/korvifib3");
}

TEST_F(PalSocketFib, NoWayBackStopsTheProcess) {
    // EXPECT_DEATH runs the call in a child process, which must end with this message when there
    // is no way back.
    EXPECT_DEATH(pal_sock_fib_return(-1), "cannot return to fib 0");
}

}  // namespace
