/*
 * Wraps socket options, fib namespaces, file ownership checks and peer identity behind C entry
 * points. Most setters and getters hand one integer straight to setsockopt or getsockopt and
 * return its result. Peer identity goes from pal_sock_check_peer or pal_sock_peer_uid through
 * far_end_owner, which takes both ends with tcp_ends and asks the kernel's socket diagnostics
 * through diag_ask, one netlink socket per question. Work in another fib keeps a strict order:
 * pal_sock_fib_enter, the work, then pal_sock_fib_return, as pal_create_sock_for_vrf does for
 * every fib but 0.
 */
#include "pal/pal_socket.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/if_packet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/nsfs.h>
#include <linux/sock_diag.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Returned by pal_sock_set_nonblocking when setting the flags fails; a failure to read them
// returns errno instead.
constexpr int kLibFailure = -1931;
// Where a process without a fib 0 handle finds the namespace it runs in.
constexpr const char *kSelfNetns = "/proc/self/ns/net";
// Interface names read back by the SO_BINDTODEVICE getter.
constexpr size_t kIfnameRead = 32;
// kIfnameRead bounds what the kernel may write back; kIfnameCopy bounds what reaches the caller's
// buffer.
constexpr size_t kIfnameCopy = 16;
// Starting room for getgrnam_r, doubled on ERANGE: 4096 reaches kGroupBufMax (1 MiB) after 8
// doublings, and that is the last size tried.
constexpr size_t kGroupBuf = 4096;
constexpr size_t kGroupBufMax = 1 << 20;

// Passes val as one int; the result is setsockopt's, 0 or -1 with errno.
int set_int(int fd, int level, int opt, int val) {
    return setsockopt(fd, level, opt, &val, sizeof val);
}

int get_int(int fd, int level, int opt, int *val) {
    socklen_t len = sizeof *val;
    return getsockopt(fd, level, opt, val, &len);
}

// Keeps the descriptor only when the kernel reports a network namespace behind it; anything else,
// or a failed open, gives -1.
int open_netns(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // A stray file at a handle path must not be taken for a namespace: the
    // way back is checked before the process leaves.
    if (ioctl(fd, NS_GET_NSTYPE) != CLONE_NEWNET) {
        close(fd);
        return -1;
    }
    return fd;
}

// Builds the request for IP_MULTICAST_IF and both membership options: a nonzero ifindex names the
// interface and leaves the address zero, else ifaddr chooses it.
ip_mreqn mreqn(in_addr group, in_addr ifaddr, int ifindex) {
    ip_mreqn m{};
    m.imr_multiaddr = group;
    if (ifindex != 0) {
        m.imr_ifindex = ifindex;
    } else {
        m.imr_address = ifaddr;
    }
    return m;
}

// Shared by IPv6 join and leave; ifindex goes in unchanged as the interface number.
int ipv6_mreq_set(int fd, int opt, in6_addr group, int ifindex) {
    ipv6_mreq m{};
    m.ipv6mr_multiaddr = group;
    m.ipv6mr_interface = static_cast<unsigned>(ifindex);
    return setsockopt(fd, IPPROTO_IPV6, opt, &m, sizeof m);
}

// Shared by packet-socket join and leave: mac is read for exactly ETH_ALEN (6) bytes and the
// membership is a multicast one on ifindex.
int packet_mreq_set(int fd, int opt, const uint8_t *mac, int ifindex) {
    packet_mreq m{};
    m.mr_ifindex = ifindex;
    m.mr_type = PACKET_MR_MULTICAST;
    m.mr_alen = ETH_ALEN;
    std::memcpy(m.mr_address, mac, ETH_ALEN);
    return setsockopt(fd, SOL_PACKET, opt, &m, sizeof m);
}

// Holds whatever getsockname or getpeername returns; the sockaddr_storage member makes it large
// enough for any family, and sa.sa_family tells which member is valid.
union SockEnd {
    sockaddr sa;
    sockaddr_in sin;
    sockaddr_in6 sin6;
    sockaddr_storage ss;
};

// One TCP socket as the kernel's socket diagnostics report it.
struct DiagSocket {
    // TCP state as the kernel numbers it, compared with TCP_LISTEN, TCP_ESTABLISHED and the like.
    uint8_t state;
    // Owner as the kernel reports it; it tells a user only when inode is nonzero.
    uint32_t uid;
    uint32_t inode;  // 0: no process holds the socket
    uint16_t sport;  // its own port, network order
    uint16_t dport;  // its far end's port; 0 for a listener
};

// While the far end's handshake is being completed the diagnostics are
// asked again, this often, a millisecond apart.
constexpr int kHandshakeTries = 20;

// Any family but AF_INET is read as AF_INET6, so only ends that tcp_ends accepted may be passed
// here or to addr_of.
uint16_t port_of(const SockEnd &e) {
    return e.sa.sa_family == AF_INET ? e.sin.sin_port : e.sin6.sin6_port;
}

const void *addr_of(const SockEnd &e) {
    return e.sa.sa_family == AF_INET ? static_cast<const void *>(&e.sin.sin_addr)
                                     : static_cast<const void *>(&e.sin6.sin6_addr);
}

// The two ends of the connected TCP socket fd; -1 with errno ESRCH when it
// is none.
int tcp_ends(int fd, SockEnd *local, SockEnd *peer) {
    // Checks stop at the first failure: an unconnected socket fails getpeername, a datagram socket
    // fails SO_TYPE, and mixed families or any family but IPv4 and IPv6 (UNIX among them) fail the
    // last tests; each becomes ESRCH.
    socklen_t llen = sizeof *local, plen = sizeof *peer;
    int type = 0;
    socklen_t tlen = sizeof type;
    if (getsockname(fd, &local->sa, &llen) < 0 || getpeername(fd, &peer->sa, &plen) < 0 ||
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) < 0 || type != SOCK_STREAM ||
        local->sa.sa_family != peer->sa.sa_family ||
        (peer->sa.sa_family != AF_INET && peer->sa.sa_family != AF_INET6)) {
        errno = ESRCH;
        return -1;
    }
    return 0;
}

// Asks the kernel for the TCP socket bound to `own` whose far end is `far`
// (a NULL far asks for the listener on `own`). The kernel falls back to
// that listener when it knows no such connection: callers compare the
// ports. 0 with *out; -1 with errno ESRCH when it knows neither, else the
// error of the step that failed (a sandbox may forbid the diagnostics).
int diag_ask(const SockEnd &own, const SockEnd *far, DiagSocket *out) {
    // The request is one netlink header followed by an inet_diag_req_v2, sent as a single
    // datagram; nlmsg_seq 1 is what the answer is matched against.
    int family = own.sa.sa_family;
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } ask{};
    ask.nlh.nlmsg_len = sizeof ask;
    ask.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.nlh.nlmsg_flags = NLM_F_REQUEST;
    ask.nlh.nlmsg_seq = 1;
    ask.req.sdiag_family = static_cast<uint8_t>(family);
    ask.req.sdiag_protocol = IPPROTO_TCP;
    // Every state is asked for: the callers, not the kernel, decide which states count.
    ask.req.idiag_states = ~0u;
    inet_diag_sockid &id = ask.req.id;
    // For IPv4 only the first 4 bytes of each address array are filled; the rest stay zero from
    // ask{}.
    size_t alen = family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr);
    id.idiag_sport = port_of(own);
    std::memcpy(id.idiag_src, addr_of(own), alen);
    if (far != nullptr) {
        id.idiag_dport = port_of(*far);
        std::memcpy(id.idiag_dst, addr_of(*far), alen);
    }
    // No cookie: the kernel finds the socket by addresses and ports alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    // A fresh netlink socket per question, closed before returning, so nothing outlives the call.
    int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) {
        return -1;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // Only the first message of the answer is read; one longer than this buffer arrives cut short,
    // fails NLMSG_OK and becomes EPROTO.
    alignas(nlmsghdr) uint8_t answer[1024];
    ssize_t n = -1;
    // The kernel answers while it takes the request: the reply is queued
    // by the time sendto returns.
    if (sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        do {
            // MSG_DONTWAIT: since the reply is already queued, an empty queue fails at once with
            // EAGAIN instead of blocking.
            n = recv(nl, answer, sizeof answer, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
    }
    // Taken before close so the failing step's error survives; it is used only when n is negative.
    int err = errno;
    close(nl);
    const auto *h = reinterpret_cast<const nlmsghdr *>(answer);
    // A failed or short sendto leaves n at -1 and lands here too, with the send's errno.
    if (n < 0 || !NLMSG_OK(h, static_cast<size_t>(n)) || h->nlmsg_seq != ask.nlh.nlmsg_seq) {
        errno = n < 0 ? err : EPROTO;
        return -1;
    }
    // An error message carries a negative errno; ENOENT, no such socket, becomes ESRCH as the
    // callers expect.
    if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        int code = -static_cast<const nlmsgerr *>(NLMSG_DATA(h))->error;
        errno = code == ENOENT ? ESRCH : code;
        return -1;
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        errno = EPROTO;
        return -1;
    }
    // Ports stay in network order, as port_of returns them, so callers compare without conversion.
    const auto *msg = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
    *out = DiagSocket{msg->idiag_state, msg->idiag_uid, msg->idiag_inode, msg->id.idiag_sport,
                      msg->id.idiag_dport};
    return 0;
}

// The user owning the far end of the TCP connection fd on this machine: 0
// with *uid, or -1 with errno (ESRCH: no owner to tell). A socket no
// process holds (a closed end in time-wait or orphaned) reports owner 0 and
// no inode: it tells nothing of its user. With `queued`, a far end still
// waiting in its listener's accept queue (established, no inode yet) is
// the listener's, whose owner accepts it; and a handshake the far end is
// still completing is waited for, briefly.
int far_end_owner(int fd, bool queued, uint32_t *uid) {
    // Both ends are taken once; every question below reuses them.
    SockEnd local{}, peer{};
    if (tcp_ends(fd, &local, &peer) < 0) {
        return -1;
    }
    // tries counts the questions: at most kHandshakeTries (20), with a 1 ms pause after each of
    // the first 19, so a handshake gets about 19 ms.
    for (int tries = 1;; tries++) {
        DiagSocket d{};
        // Asked from the far side: the socket bound to peer whose own far end is local, that is,
        // fd's end.
        if (diag_ask(peer, &local, &d) < 0) {
            return -1;
        }
        // A listener fallback reports dport 0 and so never matches; neither does another
        // connection on the same port.
        bool exact = d.sport == port_of(peer) && d.dport == port_of(local);
        // Held by a process and not closing: its owner is the answer.
        if (exact && d.inode != 0 && d.state != TCP_TIME_WAIT) {
            *uid = d.uid;
            return 0;
        }
        // Established but not yet held by any process: it waits in the accept queue, so the
        // listener on the peer's port is asked instead.
        if (queued && exact && d.state == TCP_ESTABLISHED) {
            DiagSocket lis{};
            if (diag_ask(peer, nullptr, &lis) < 0) {
                return -1;
            }
            // The fallback must be a held listener on the same port; anything else leaves no owner
            // to tell.
            if (lis.state != TCP_LISTEN || lis.inode == 0 || lis.sport != port_of(peer)) {
                errno = ESRCH;
                return -1;
            }
            *uid = lis.uid;
            return 0;
        }
        // Not yet a connection: a request socket, or only the listener.
        bool handshake = exact ? d.state == TCP_SYN_RECV : d.state == TCP_LISTEN;
        // Without queued, time-wait, orphaned and half-open ends fail at once; with it, only a
        // handshake in progress is asked again.
        if (!queued || !handshake || tries >= kHandshakeTries) {
            errno = ESRCH;
            return -1;
        }
        usleep(1000);
    }
}

}  // namespace

extern "C" {

// Start hooks return 1 and stop hooks 0 without touching anything; lg is not used.
int pal_sock_start(struct lib_globals *) {
    return 1;
}

int pal_sock_stop(struct lib_globals *) {
    return 0;
}

int pal_strstart(struct lib_globals *) {
    return 1;
}

int pal_strstop(struct lib_globals *) {
    return 0;
}

// The group's gid, or -1 when the lookup fails, the group is unknown or its entry needs more than
// 1 MiB.
int pal_get_gid_by_name(const char *name) {
    group gr{};
    group *found = nullptr;
    // A group with many members needs more room than most.
    std::vector<char> buf(kGroupBuf);
    int rc;
    // Only ERANGE is retried, each time with twice the room; once the buffer reaches kGroupBufMax
    // the loop ends even if ERANGE persists.
    while ((rc = getgrnam_r(name, &gr, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < kGroupBufMax) {
        buf.resize(buf.size() * 2);
    }
    if (rc != 0 || found == nullptr) {
        return -1;
    }
    return static_cast<int>(found->gr_gid);
}

// An unknown group leaves the file alone and returns 0; otherwise chown's result, with the owner
// kept (uid -1).
int pal_chown(const char *path, const char *group) {
    int gid = pal_get_gid_by_name(group);
    if (gid < 0) {
        return 0;
    }
    return chown(path, static_cast<uid_t>(-1), static_cast<gid_t>(gid));
}

// mode reaches chmod as given, with no masking.
int pal_chmod(const char *path, int mode) {
    return chmod(path, static_cast<mode_t>(mode));
}

// Group and other permission bits are not looked at; both owner read and owner write must be set.
int pal_sock_check(const char *path) {
    struct stat st {};
    // lstat: a link to somebody's socket is not our socket.
    if (lstat(path, &st) < 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        return -1;
    }
    return (st.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR) ? 0 : -1;
}

// The family of our own end picks the test: UNIX-domain sockets by the kernel's peer credentials,
// anything else by far_end_owner with queued set.
int pal_sock_check_peer(int fd) {
    SockEnd self{};
    socklen_t len = sizeof self;
    if (getsockname(fd, &self.sa, &len) < 0) {
        return -1;
    }
    uint32_t uid;
    if (self.sa.sa_family == AF_UNIX) {
        ucred cred{};
        socklen_t clen = sizeof cred;
        // A credential block of any other size is refused rather than read in part.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) < 0 || clen != sizeof cred) {
            return -1;
        }
        uid = cred.uid;
    } else if (far_end_owner(fd, true, &uid) != 0) {
        return -1;
    }
    // Root (uid 0) or our effective user passes; for anyone else -1 is returned without setting
    // errno.
    return uid == 0 || uid == geteuid() ? 0 : -1;
}

// Without queued: an end still in the accept queue or mid-handshake gives ESRCH at once.
int pal_sock_peer_uid(int fd, uint32_t *uid) {
    if (uid == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return far_end_owner(fd, false, uid);
}

// The flags are read, changed and written back so the other flags survive; any nonzero flag sets
// O_NONBLOCK, 0 clears it.
int pal_sock_set_nonblocking(int fd, int flag) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) {
        return errno;
    }
    fl = flag != 0 ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    if (fcntl(fd, F_SETFL, fl) < 0) {
        return kLibFailure;
    }
    return 0;
}

// *flag is written only when the flags could be read.
int pal_sock_get_nonblocking(int fd, int *flag) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) {
        return errno;
    }
    *flag = (fl & O_NONBLOCK) != 0 ? 1 : 0;
    return 0;
}

// Raw packet socket for IPv4 frames only; ETH_P_IP goes in network order, as a packet socket's
// protocol argument needs.
int pal_sock_packet_ip_create(void) {
    return socket(AF_PACKET, SOCK_RAW, htons(ETH_P_IP));
}

int pal_sock_packet_legacy_create(void) {
    return socket(AF_PACKET, SOCK_PACKET, 0);
}

// Example: fib 257 keeps its low 8 bits, 1, giving "/var/run/netns/korvifib1"; snprintf cuts the
// path to size.
void pal_sock_fib_handle(char *buf, size_t size, int fib) {
    std::snprintf(buf, size, PAL_FIB_HANDLE_FMT, PAL_NETNS_DIR, fib & 0xff);
}

// Returns 0 and leaves the socket as it is, whatever fib is given.
int pal_sock_set_bindtofib(int, int) {
    return 0;
}

// Moves the calling thread into the fib's namespace and keeps no way back; errno from setns
// survives the close.
int pal_sock_set_ns(int fib) {
    // 64 bytes hold the handle for any fib: after the low-8-bit mask at most three digits follow
    // the prefix.
    char path[64];
    pal_sock_fib_handle(path, sizeof path, fib);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int rc = setns(fd, CLONE_NEWNET);
    int err = errno;
    close(fd);
    errno = err;
    return rc;
}

// The way back is opened first, so a failure to enter leaves the process where it was, with the
// entering step's errno.
int pal_sock_fib_enter(int fib) {
    char path[64];
    pal_sock_fib_handle(path, sizeof path, 0);
    int back = open_netns(path);
    if (back < 0) {
        back = open_netns(kSelfNetns);
    }
    if (back < 0) {
        return -1;
    }
    if (pal_sock_set_ns(fib) < 0) {
        int err = errno;
        close(back);
        errno = err;
        return -1;
    }
    return back;
}

// errno is kept across the switch so the caller's work still reports its own error; a negative
// back aborts as EBADF.
void pal_sock_fib_return(int back) {
    int err = errno;
    if (back < 0 || setns(back, CLONE_NEWNET) < 0) {
        std::fprintf(stderr, "cannot return to fib 0: %s\n",
                     std::strerror(back < 0 ? EBADF : errno));
        std::abort();
    }
    close(back);
    errno = err;
}

// Only the low 8 bits of fib count: fib 256 is fib 0, and its socket is made where the caller
// runs, without moving.
int pal_create_sock_for_vrf(struct lib_globals *, int family, int type, int protocol, int fib) {
    fib &= 0xff;
    if (fib == 0) {
        int s = socket(family, type, protocol);
        if (s >= 0) {
            pal_sock_set_bindtofib(s, fib);
        }
        return s;
    }
    // A socket made elsewhere than asked would be worse than none.
    int back = pal_sock_fib_enter(fib);
    if (back < 0) {
        return -1;
    }
    int s = socket(family, type, protocol);
    // socket's errno is taken before the trip back so the caller sees why socket failed.
    int err = errno;
    pal_sock_fib_return(back);
    if (s >= 0) {
        pal_sock_set_bindtofib(s, fib);
    }
    errno = err;
    return s;
}

// A raw IGMP socket made inside the fib's namespace.
int pal_sock_igmp_create_for_vrf(struct lib_globals *lg, int fib) {
    return pal_create_sock_for_vrf(lg, AF_INET, SOCK_RAW, IPPROTO_IGMP, fib);
}

int pal_sock_set_ipv4_tos(int fd, int val) {
    return set_int(fd, IPPROTO_IP, IP_TOS, val);
}

int pal_sock_get_ipv4_tos(int fd, int *val) {
    return get_int(fd, IPPROTO_IP, IP_TOS, val);
}

int pal_sock_set_ipv4_ttl(int fd, int val) {
    return set_int(fd, IPPROTO_IP, IP_TTL, val);
}

int pal_sock_get_ipv4_ttl(int fd, int *val) {
    return get_int(fd, IPPROTO_IP, IP_TTL, val);
}

int pal_sock_set_ipv4_hdrincl(int fd, int val) {
    return set_int(fd, IPPROTO_IP, IP_HDRINCL, val);
}

int pal_sock_get_ipv4_hdrincl(int fd, int *val) {
    return get_int(fd, IPPROTO_IP, IP_HDRINCL, val);
}

int pal_sock_set_ipv4_pktinfo(int fd, int val) {
    return set_int(fd, IPPROTO_IP, IP_PKTINFO, val);
}

int pal_sock_get_ipv4_pktinfo(int fd, int *val) {
    return get_int(fd, IPPROTO_IP, IP_PKTINFO, val);
}

// The same option as pal_sock_set_ipv4_pktinfo; the getter below matches it likewise.
int pal_sock_set_ipv4_pktinfo2(int fd, int val) {
    return pal_sock_set_ipv4_pktinfo(fd, val);
}

int pal_sock_get_ipv4_pktinfo2(int fd, int *val) {
    return pal_sock_get_ipv4_pktinfo(fd, val);
}

int pal_sock_set_ipv4_recvttl(int fd, int val) {
    return set_int(fd, IPPROTO_IP, IP_RECVTTL, val);
}

int pal_sock_set_ipv4_router_alert(int fd, int val) {
    return set_int(fd, IPPROTO_IP, IP_ROUTER_ALERT, val);
}

int pal_sock_set_ipv4_multicast_ttl(int fd, int val) {
    return set_int(fd, IPPROTO_IP, IP_MULTICAST_TTL, val);
}

int pal_sock_get_ipv4_multicast_ttl(int fd, int *val) {
    return get_int(fd, IPPROTO_IP, IP_MULTICAST_TTL, val);
}

int pal_sock_set_ipv4_multicast_loop(int fd, int val) {
    return set_int(fd, IPPROTO_IP, IP_MULTICAST_LOOP, val);
}

int pal_sock_get_ipv4_multicast_loop(int fd, int *val) {
    return get_int(fd, IPPROTO_IP, IP_MULTICAST_LOOP, val);
}

int pal_sock_set_ipv4_multicast_if(int fd, struct in_addr ifaddr, int ifindex) {
    ip_mreqn m = mreqn(in_addr{}, ifaddr, ifindex);
    return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m);
}

int pal_sock_set_ipv4_multicast_join(int fd, struct in_addr group, struct in_addr ifaddr,
                                     int ifindex) {
    ip_mreqn m = mreqn(group, ifaddr, ifindex);
    int rc = setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    // Already a member: the caller's wish holds.
    if (rc < 0 && errno == EADDRINUSE) {
        return 0;
    }
    return rc;
}

int pal_sock_set_ipv4_multicast_leave(int fd, struct in_addr group, struct in_addr ifaddr,
                                      int ifindex) {
    ip_mreqn m = mreqn(group, ifaddr, ifindex);
    return setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m);
}

// The numbered options go to setsockopt at level IPPROTO_IP unchanged; the integer ones through
// set_int.
int pal_sock_set_ip_opt200(int fd, int val) {
    return set_int(fd, IPPROTO_IP, 200, val);
}

int pal_sock_set_ip_opt201(int fd, int val) {
    return set_int(fd, IPPROTO_IP, 201, val);
}

// len is passed as given, and the kernel reads that many bytes of buf.
int pal_sock_set_ip_opt202(int fd, const void *buf, int len) {
    return setsockopt(fd, IPPROTO_IP, 202, buf, static_cast<socklen_t>(len));
}

int pal_sock_set_ip_opt203(int fd, const void *buf, int len) {
    return setsockopt(fd, IPPROTO_IP, 203, buf, static_cast<socklen_t>(len));
}

int pal_sock_set_ip_opt204(int fd, const void *buf, int len) {
    return setsockopt(fd, IPPROTO_IP, 204, buf, static_cast<socklen_t>(len));
}

int pal_sock_set_ip_opt205(int fd, const void *buf, int len) {
    return setsockopt(fd, IPPROTO_IP, 205, buf, static_cast<socklen_t>(len));
}

int pal_sock_set_ip_opt207(int fd, int val) {
    return set_int(fd, IPPROTO_IP, 207, val);
}

int pal_sock_set_ip_opt208(int fd, int val) {
    return set_int(fd, IPPROTO_IP, 208, val);
}

int pal_sock_set_tcp_nodelay(int fd, int val) {
    return set_int(fd, IPPROTO_TCP, TCP_NODELAY, val);
}

int pal_sock_get_tcp_nodelay(int fd, int *val) {
    return get_int(fd, IPPROTO_TCP, TCP_NODELAY, val);
}

// The length counts the terminating NUL, so ifname must be NUL-terminated.
int pal_sock_set_bindtodevice(int fd, const char *ifname) {
    return setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, ifname,
                      static_cast<socklen_t>(std::strlen(ifname) + 1));
}

// Reads up to 32 bytes and copies at most 16: a name of 16 or more characters fills ifname with no
// terminator, a shorter one ends with a NUL. ifname is untouched when getsockopt fails.
int pal_sock_get_bindtodevice(int fd, char *ifname) {
    std::array<char, kIfnameRead> buf{};
    socklen_t len = buf.size();
    int rc = getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, buf.data(), &len);
    if (rc == 0) {
        size_t n = strnlen(buf.data(), kIfnameCopy);
        std::memcpy(ifname, buf.data(), n);
        if (n < kIfnameCopy) {
            ifname[n] = '\0';
        }
    }
    return rc;
}

int pal_sock_set_broadcast(int fd, int val) {
    return set_int(fd, SOL_SOCKET, SO_BROADCAST, val);
}

int pal_sock_get_broadcast(int fd, int *val) {
    return get_int(fd, SOL_SOCKET, SO_BROADCAST, val);
}

int pal_sock_set_recvbuf(int fd, int val) {
    return set_int(fd, SOL_SOCKET, SO_RCVBUF, val);
}

// The same option as pal_sock_set_recvbuf; pal_sock_set_sendbuf2 mirrors pal_sock_set_sendbuf.
int pal_sock_set_recvbuf2(int fd, int val) {
    return pal_sock_set_recvbuf(fd, val);
}

int pal_sock_get_recvbuf(int fd, int *val) {
    return get_int(fd, SOL_SOCKET, SO_RCVBUF, val);
}

int pal_sock_set_sendbuf(int fd, int val) {
    return set_int(fd, SOL_SOCKET, SO_SNDBUF, val);
}

int pal_sock_set_sendbuf2(int fd, int val) {
    return pal_sock_set_sendbuf(fd, val);
}

int pal_sock_get_sendbuf(int fd, int *val) {
    return get_int(fd, SOL_SOCKET, SO_SNDBUF, val);
}

// Unlike SO_RCVBUF, SO_RCVBUFFORCE may exceed the system maximum, and needs CAP_NET_ADMIN.
int pal_sock_set_rcvbufforce(int fd, int val) {
    return set_int(fd, SOL_SOCKET, SO_RCVBUFFORCE, val);
}

int pal_sock_set_reuseaddr(int fd, int val) {
    return set_int(fd, SOL_SOCKET, SO_REUSEADDR, val);
}

int pal_sock_get_reuseaddr(int fd, int *val) {
    return get_int(fd, SOL_SOCKET, SO_REUSEADDR, val);
}

// Every call returns -1 with EINVAL and ignores its arguments; so does the getter.
int pal_sock_set_reuseport(int, int) {
    errno = EINVAL;
    return -1;
}

int pal_sock_get_reuseport(int, int *) {
    errno = EINVAL;
    return -1;
}

// Reading SO_ERROR also clears the socket's pending error.
int pal_sock_get_error(int fd, int *val) {
    return get_int(fd, SOL_SOCKET, SO_ERROR, val);
}

int pal_sock_set_timestamp(int fd, int val) {
    return set_int(fd, SOL_SOCKET, SO_TIMESTAMP, val);
}

// Set at level SOL_RAW, so it applies to raw IPv6 sockets.
int pal_sock_set_ipv6_checksum(int fd, int val) {
    return set_int(fd, SOL_RAW, IPV6_CHECKSUM, val);
}

int pal_sock_get_ipv6_checksum(int fd, int *val) {
    return get_int(fd, SOL_RAW, IPV6_CHECKSUM, val);
}

int pal_sock_set_ipv6_pktinfo(int fd, int val) {
    return set_int(fd, IPPROTO_IPV6, IPV6_PKTINFO, val);
}

int pal_sock_set_ipv6_recvpktinfo(int fd, int val) {
    return set_int(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, val);
}

int pal_sock_get_ipv6_recvpktinfo(int fd, int *val) {
    return get_int(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, val);
}

int pal_sock_set_ipv6_hopopts(int fd, int val) {
    return set_int(fd, IPPROTO_IPV6, IPV6_HOPOPTS, val);
}

int pal_sock_get_ipv6_hopopts(int fd, int *val) {
    return get_int(fd, IPPROTO_IPV6, IPV6_HOPOPTS, val);
}

int pal_sock_set_ipv6_multicast_hops(int fd, int val) {
    return set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, val);
}

int pal_sock_get_ipv6_multicast_hops(int fd, int *val) {
    return get_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, val);
}

int pal_sock_set_ipv6_unicast_hops(int fd, int val) {
    return set_int(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, val);
}

int pal_sock_get_ipv6_unicast_hops(int fd, int *val) {
    return get_int(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, val);
}

int pal_sock_set_ipv6_recvhoplimit(int fd, int val) {
    return set_int(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, val);
}

int pal_sock_get_ipv6_recvhoplimit(int fd, int *val) {
    return get_int(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, val);
}

int pal_sock_set_ipv6_multicast_loop(int fd, int val) {
    return set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, val);
}

int pal_sock_get_ipv6_multicast_loop(int fd, int *val) {
    return get_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, val);
}

// ifindex is passed as an int interface number.
int pal_sock_set_ipv6_multicast_if(int fd, int ifindex) {
    return set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, ifindex);
}

int pal_sock_set_ipv6_multicast_join(int fd, struct in6_addr group, int ifindex) {
    return ipv6_mreq_set(fd, IPV6_JOIN_GROUP, group, ifindex);
}

int pal_sock_set_ipv6_multicast_leave(int fd, struct in6_addr group, int ifindex) {
    return ipv6_mreq_set(fd, IPV6_LEAVE_GROUP, group, ifindex);
}

int pal_sock_set_ipv6_router_alert(int fd, int val) {
    return set_int(fd, IPPROTO_IPV6, IPV6_ROUTER_ALERT, val);
}

// nexthop is read for exactly one in6_addr.
int pal_sock_set_ipv6_nexthop(int fd, const struct in6_addr *nexthop) {
    return setsockopt(fd, IPPROTO_IPV6, IPV6_NEXTHOP, nexthop, sizeof *nexthop);
}

// A null value of length 0 removes the next hop set before.
int pal_sock_unset_ipv6_nexthop(int fd) {
    return setsockopt(fd, IPPROTO_IPV6, IPV6_NEXTHOP, nullptr, 0);
}

// filter is read for one whole icmp6_filter.
int pal_sock_set_icmpv6_filter(int fd, const struct icmp6_filter *filter) {
    return setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, filter, sizeof *filter);
}

// mac is read for 6 bytes by packet_mreq_set; leave takes the same arguments.
int pal_sock_set_packet_multicast_join(int fd, const uint8_t *mac, int ifindex) {
    return packet_mreq_set(fd, PACKET_ADD_MEMBERSHIP, mac, ifindex);
}

int pal_sock_set_packet_multicast_leave(int fd, const uint8_t *mac, int ifindex) {
    return packet_mreq_set(fd, PACKET_DROP_MEMBERSHIP, mac, ifindex);
}

}  // extern "C"
