/*
 * Runs the routing daemon's rtnetlink sockets: per-fib command and listen sockets opened inside
 * each fib's namespace, the request senders, and one receive loop, parse_loop, that every reader
 * shares. A request stores its sequence number in the socket (arm_wait), and the loop reads
 * without blocking until the matching DONE or error message. Events that arrive on a listening
 * socket during a wait are copied into netlink_kept and handed to netlink_information_fetch later
 * from an event-loop task. A kernel buffer overrun schedules one full rescan instead. pal_set_ns
 * moves the process between fib namespaces and remembers a single way back to fib 0.
 */
#include "lib/kernel/netlink.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/wire.h"
#include "lib/fmt/zprintf.h"
#include "lib/kernel/kernel_event.h"
#include "lib/log/zlog.h"
#include "pal/pal_socket.h"

// Events a wait met on a listen socket, in arrival order.
struct netlink_kept {
    // Each event is copied whole; bytes sums their lengths so keep can cap the queue at kKeptMax.
    std::vector<std::vector<uint8_t>> msgs;
    size_t bytes = 0;
};

namespace {

constexpr const char *kCmdKind = "netlink-cmd";
constexpr const char *kListenKind = "netlink-listen";
// The netlink header: length 4, type 2, flags 2, sequence 4, port id 4 bytes.
constexpr size_t kNlHeader = 16;
// An error message: the header, the code and the request's header.
constexpr size_t kNlErrorCode = kNlHeader + 4;
// 36 bytes. An error message with a non-zero code that is shorter than this yields -1 instead of
// its code.
constexpr size_t kNlErrorFull = kNlHeader + 4 + kNlHeader;
// Kept events beyond this are dropped and the state read again instead.
constexpr size_t kKeptMax = 32u << 20;
// Detach-unmounting fib 0's handle is retried this often while busy.
constexpr int kUnmountBusyTries = 100;

ssize_t sys_recvmsg(int fd, struct msghdr *msg, int flags) {
    return ::recvmsg(fd, msg, flags);
}

ssize_t sys_sendmsg(int fd, const struct msghdr *msg, int flags) {
    return ::sendmsg(fd, msg, flags);
}

constexpr netlink_io kSystemIo = {sys_recvmsg, sys_sendmsg};
// Every send and receive goes through io, which holds the system calls unless netlink_io_set
// installed others.
const netlink_io *io = &kSystemIo;

char poll_name[] = "netlink-poll";

// One receive buffer per nesting level: a filter may wait on another socket
// while the loop that called it still walks its own datagram.
std::vector<std::unique_ptr<uint8_t[]>> recv_bufs;
// The number of RecvBuf objects alive. Buffers are allocated but never freed, so nested waits
// reuse them.
size_t recv_depth = 0;

struct RecvBuf {
    uint8_t *p;
    // At depth d the d-th buffer is used, allocated the first time that depth is reached. A filter
    // waiting on a second socket gets buffer 1 while the outer loop keeps buffer 0. The arrays
    // live on the heap, so p stays valid when the vector grows.
    RecvBuf() {
        if (recv_bufs.size() <= recv_depth) {
            recv_bufs.emplace_back(new uint8_t[NETLINK_RECV_SIZE]);
        }
        p = recv_bufs[recv_depth++].get();
    }
    ~RecvBuf() { recv_depth--; }
    RecvBuf(const RecvBuf &) = delete;
    RecvBuf &operator=(const RecvBuf &) = delete;
};

struct Busy {
    netlink_sock *nl;
    // busy is above 0 while a loop reads this socket; send_and_wait checks it so it never starts a
    // second wait on the same socket.
    explicit Busy(netlink_sock *s) : nl(s) { nl->busy++; }
    ~Busy() { nl->busy--; }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
};

// The way back of pal_set_ns while the process is in another fib.
int set_ns_back = -1;

// The counter behind pal_get_seq_num, separate from each socket's own seq.
int seq_counter = 0;

// rescan_wanted stays set from an overrun until the task runs. A non-null rescan_task means one is
// already scheduled, so repeated overruns add only one.
bool rescan_wanted = false;
thread *rescan_task = nullptr;

int rescan_run(thread *) {
    // Both are cleared before the scan, so an overrun during the scan schedules another.
    rescan_task = nullptr;
    rescan_wanted = false;
    pal_kernel_scan_all();
    return 0;
}

// The kernel dropped what this socket should have read: the state is read
// again by the dumps, once, from the event loop.
void overrun() {
    rescan_wanted = true;
    // With no event loop nothing is scheduled, but rescan_wanted stays set for
    // netlink_rescan_pending.
    if (rescan_task == nullptr && pal_qg != nullptr && pal_qg->master != nullptr) {
        rescan_task = thread_add_event(pal_qg, rescan_run, nullptr, 0);
    }
}

int kept_task(thread *t) {
    auto *nl = static_cast<netlink_sock *>(THREAD_ARG(t));
    // Cleared first so that dispatching can schedule the task again.
    nl->t_kept = nullptr;
    netlink_kept_dispatch(nl);
    return 0;
}

void kept_schedule(netlink_sock *nl) {
    // No task is added when nothing is kept, when one is already pending, or when there is no
    // loop; the events then wait for kernel_read to dispatch them.
    if (nl->kept == nullptr || nl->kept->msgs.empty() || nl->t_kept != nullptr ||
        pal_qg == nullptr || pal_qg->master == nullptr) {
        return;
    }
    nl->t_kept = thread_add_event(pal_qg, kept_task, nl, 0);
}

// An event met while waiting: kept when the socket listens for events.
void keep(netlink_sock *nl, const uint8_t *msg, size_t len) {
    // Command sockets have no groups, so their stray messages are dropped.
    if (nl->snl.nl_groups == 0) {
        return;
    }
    if (nl->kept == nullptr) {
        nl->kept = new netlink_kept;
    }
    // Once 32 MiB are kept, a further event is dropped and a rescan requested; the queued events
    // stay.
    if (nl->kept->bytes + len > kKeptMax) {
        overrun();
        return;
    }
    nl->kept->msgs.emplace_back(msg, msg + len);
    nl->kept->bytes += len;
}

// Events that share a datagram with the end of an answer.
void keep_rest(netlink_sock *nl, const uint8_t *p, size_t left) {
    // Only data messages are kept; the walk stops at the first message whose length is below the
    // header or past the datagram.
    while (left >= kNlHeader) {
        wire::Reader r(p, left, wire::Order::Host);
        uint32_t mlen = r.l();
        uint16_t type = r.w();
        if (mlen < kNlHeader || mlen > left) {
            return;
        }
        if (type >= NLMSG_MIN_TYPE) {
            keep(nl, p, mlen);
        }
        // The last message may lack its alignment padding, so the step is clamped to what remains.
        size_t step = std::min(static_cast<size_t>(NLMSG_ALIGN(mlen)), left);
        p += step;
        left -= step;
    }
}

uint32_t next_seq(netlink_sock *nl) {
    // 0 is the number of every event: never a request's.
    if (++nl->seq == 0) {
        ++nl->seq;
    }
    return nl->seq;
}

// Requests whose answer holds messages of their own beside the end: gets
// and dumps. The answer of any other request is its acknowledgement, and a
// message of its number is the kernel's notice of the change.
bool answer_has_parts(uint16_t type, uint16_t flags) {
    // rtnetlink types come in groups of four with GET third, so type & 3 == 2 picks gets:
    // RTM_GETROUTE 26 gives 2, RTM_NEWROUTE 24 gives 0.
    return (flags & NLM_F_DUMP) != 0 || (type >= NLMSG_MIN_TYPE && (type & 3) == 2);
}

void arm_wait(netlink_sock *nl, uint32_t seq, bool parts) {
    // With 2 the filter sees every message of the answer. With 1 only the end is awaited, and a
    // message of the request's number without NLM_F_MULTI is kept as a change notice.
    nl->waiting = parts ? 2 : 1;
    nl->wait_seq = seq;
}

ssize_t send_to_kernel(netlink_sock *nl, const void *buf, size_t len) {
    sockaddr_nl snl{};
    // Port id 0 is the kernel.
    snl.nl_family = AF_NETLINK;
    iovec iov{const_cast<void *>(buf), len};
    msghdr msg{};
    msg.msg_name = &snl;
    msg.msg_namelen = sizeof snl;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n;
    do {
        // Only EINTR is retried; a failed send goes back to the caller as it is.
        n = io->sendmsg(nl->sock, &msg, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

enum class Step { Next, End };

struct Loop {
    netlink_sock *nl;
    netlink_filter_fn filter;
    void *arg;
    // count_ref decides whether the filter call is counted in netlink_parse_info_filter_ref_cnt,
    // which stays non-zero while a counted filter runs.
    bool count_ref;
    sockaddr_nl *snl;
    // The latest negative filter result, or the result an error message ended the wait with.
    int status = 0;

    void call(nlmsghdr *h) {
        if (count_ref) {
            netlink_parse_info_filter_ref_cnt++;
        }
        int r = filter(snl, h, arg);
        if (count_ref) {
            netlink_parse_info_filter_ref_cnt--;
        }
        if (r < 0) {
            // A later success does not clear an earlier failure.
            status = r;
        }
    }

    // The result an error message ends the wait with.
    static int error_result(wire::Reader &r, uint32_t len, uint16_t flags, bool *end) {
        *end = true;
        // Too short to hold a code: the wait ends with -1.
        if (len < kNlErrorCode) {
            return -1;
        }
        auto code = static_cast<int32_t>(r.l());
        if (code == 0) {
            // An acknowledgement inside a multi-part answer ends nothing.
            *end = (flags & NLM_F_MULTI) == 0;
            return 0;
        }
        // A non-zero code is the kernel's negative errno, for example -EEXIST for an addition that
        // is already there.
        return len >= kNlErrorFull ? code : -1;
    }

    Step take(uint8_t *msg, uint32_t len) {
        wire::Reader r(msg, len, wire::Order::Host);
        // The length is skipped; the fields are read in host order, as netlink sends them.
        r.skip(4);
        uint16_t type = r.w();
        uint16_t flags = r.w();
        uint32_t seq = r.l();
        uint32_t pid = r.l();
        auto *h = reinterpret_cast<nlmsghdr *>(msg);
        // With no wait armed, every data message goes straight to the filter and control messages
        // are dropped.
        if (!nl->waiting) {
            // Answers nobody waits for any more are dropped.
            if (type >= NLMSG_MIN_TYPE) {
                call(h);
            }
            return Step::Next;
        }
        // Events carry another number or port id, so they never match a request's answer.
        bool ours = seq == nl->wait_seq && pid == nl->snl.nl_pid;
        if (!ours) {
            if (type >= NLMSG_MIN_TYPE) {
                keep(nl, msg, len);
            }
            return Step::Next;
        }
        if (type == NLMSG_DONE) {
            nl->waiting = 0;
            return Step::End;
        }
        if (type == NLMSG_ERROR) {
            bool end;
            int res = error_result(r, len, flags, &end);
            if (end) {
                nl->waiting = 0;
                status = res;
                return Step::End;
            }
            return Step::Next;
        }
        if (type < NLMSG_MIN_TYPE) {
            return Step::Next;
        }
        // A get's single reply may lack NLM_F_MULTI, so waiting == 2 also sends it to the filter.
        if (nl->waiting == 2 || (flags & NLM_F_MULTI) != 0) {
            call(h);
        } else {
            keep(nl, msg, len);
        }
        return Step::Next;
    }
};

int parse_loop(netlink_filter_fn filter, netlink_sock *nl, void *arg, bool count_ref) {
    // A socket marked dead is never read again.
    if (nl == nullptr || nl->sock < 0 || nl->dead) {
        return -1;
    }
    Busy busy(nl);
    RecvBuf buf;
    // What a wait kept goes to the dispatcher once the loop is done.
    struct Schedule {
        netlink_sock *nl;
        ~Schedule() { kept_schedule(nl); }
    } schedule{nl};
    sockaddr_nl snl{};
    Loop loop{nl, filter, arg, count_ref, &snl};
    auto fail = [nl]() {
        // Disarming keeps later reads from treating messages as part of the lost answer.
        nl->waiting = 0;
        return -1;
    };
    for (;;) {
        snl = sockaddr_nl{};
        iovec iov{buf.p, NETLINK_RECV_SIZE};
        msghdr msg{};
        msg.msg_name = &snl;
        msg.msg_namelen = sizeof snl;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // MSG_DONTWAIT keeps a blocking socket, such as a PrivateSock, from stalling the loop.
        ssize_t n = io->recvmsg(nl->sock, &msg, MSG_DONTWAIT);
        if (n < 0) {
            int err = errno;
            if (err == EINTR) {
                continue;
            }
            // With no wait armed, an empty socket ends a plain read with the filters' status.
            if (err == EAGAIN || err == EWOULDBLOCK) {
                // The kernel answers before the request's send returns:
                // with nothing left to read, the answer is lost.
                return nl->waiting ? fail() : loop.status;
            }
            // The kernel dropped messages: a rescan is scheduled and reading goes on.
            if (err == ENOBUFS) {
                overrun();
                continue;
            }
            // Any other error marks the socket dead, which stops kernel_read from registering
            // again.
            nl->dead = 1;
            return fail();
        }
        if (n == 0 || msg.msg_namelen != sizeof(sockaddr_nl)) {
            return fail();
        }
        // Only datagrams from the kernel (port 0) are read; those from other processes are
        // skipped.
        if (snl.nl_pid != 0) {
            continue;
        }
        bool trunc = (msg.msg_flags & MSG_TRUNC) != 0;
        // With MSG_TRUNC n is the full length, but only the buffer's size was received.
        size_t len = std::min(static_cast<size_t>(n), static_cast<size_t>(NETLINK_RECV_SIZE));
        size_t pos = 0;
        while (pos < len) {
            size_t left = len - pos;
            wire::Reader r(buf.p + pos, left, wire::Order::Host);
            uint32_t mlen = r.l();
            if (left < kNlHeader || mlen < kNlHeader || mlen > left) {
                // In a truncated datagram the cut-off message and the rest are dropped and counted
                // as an overrun; a bad length in a whole datagram fails the read.
                if (trunc) {
                    break;
                }
                return fail();
            }
            uint8_t *m = buf.p + pos;
            pos += std::min(static_cast<size_t>(NLMSG_ALIGN(mlen)), left);
            if (loop.take(m, mlen) == Step::End) {
                // Messages after the end of the answer in the same datagram are kept, not lost.
                keep_rest(nl, buf.p + pos, len - pos);
                return loop.status;
            }
        }
        if (trunc) {
            overrun();
        }
    }
}

netlink_sock *sock_new(const char *kind, uint32_t fib) {
    // calloc zeroes busy, waiting, kept and the task pointers.
    auto *nl = static_cast<netlink_sock *>(mfh_calloc(MTYPE_NETLINK_SOCK, sizeof(netlink_sock)));
    // Room for a dash, three digits and the terminator: "netlink-cmd-255" fills the 16 bytes
    // exactly.
    size_t size = std::strlen(kind) + 5;
    nl->name = static_cast<char *>(mfh_malloc(MTYPE_NETLINK_NAME, size));
    zsnprintf(nl->name, size, "%s-%d", kind, static_cast<int>(fib));
    nl->sock = -1;
    nl->fib = fib;
    return nl;
}

// Closes the socket and drops its tasks and kept events; the record stays.
void sock_close(netlink_sock *nl) {
    // Tasks are cancelled so none runs for this record once its socket is gone.
    if (nl->t_read != nullptr) {
        thread_cancel(nl->t_read);
        nl->t_read = nullptr;
    }
    if (nl->t_kept != nullptr) {
        thread_cancel(nl->t_kept);
        nl->t_kept = nullptr;
    }
    delete nl->kept;
    nl->kept = nullptr;
    if (nl->sock >= 0) {
        close(nl->sock);
        nl->sock = -1;
    }
    // The wait and dead flags are reset so the record can be opened again.
    nl->waiting = 0;
    nl->dead = 0;
}

void sock_free(netlink_sock *nl) {
    sock_close(nl);
    pal_mem_free(MTYPE_NETLINK_NAME, nl->name);
    pal_mem_free(MTYPE_NETLINK_SOCK, nl);
}

// Opens a socket of the fib inside its namespace; false when the fib
// cannot be entered or the socket not opened (nothing is left open).
bool open_in_fib(netlink_sock *nl, uint32_t fib, unsigned long groups) {
    // A non-zero fib is entered before the socket is made so the socket belongs to that namespace;
    // fib 0 is opened where the process is.
    if (fib != 0 && pal_set_ns(static_cast<int>(fib)) < 0) {
        return false;
    }
    bool ok = netlink_socket(nl, groups, 1) == 0;
    // Forcing the size needs privilege; on failure the ordinary setting is tried.
    if (ok && groups != 0 && pal_sock_set_rcvbufforce(nl->sock, NETLINK_LISTEN_RCVBUF) < 0) {
        // Without the privilege, as much as the system allows.
        pal_sock_set_recvbuf(nl->sock, NETLINK_LISTEN_RCVBUF);
    }
    if (ok) {
        pal_sock_set_bindtofib(nl->sock, static_cast<int>(fib));
    }
    // The process goes back to fib 0 whether or not the socket opened.
    if (fib != 0) {
        pal_set_ns(0);
    }
    return ok;
}

// Unmounts and removes a fib's namespace handle; -1 when it stays mounted.
int handle_remove(uint32_t fib) {
    char path[64];
    pal_sock_fib_handle(path, sizeof path, static_cast<int>(fib));
    if (!pal_file_exists(path)) {
        return 0;
    }
    int rc = umount2(path, MNT_DETACH);
    // Only fib 0's handle is retried on EBUSY, up to 100 more times with no pause.
    for (int i = 0; rc < 0 && errno == EBUSY && fib == 0 && i < kUnmountBusyTries; i++) {
        rc = umount2(path, MNT_DETACH);
    }
    if (rc < 0) {
        int err = errno;
        zlog_info(pal_qg, "Unmounting the namespace handle %s failed: %s", path, strerror(err));
        // Not a mount point: a stale file, removed below. Anything else
        // still holds the namespace: the handle stays.
        if (err != EINVAL) {
            return -1;
        }
    }
    unlink(path);
    return 0;
}

// Sends a whole request (its header as it stands) and waits for its
// answer. From inside a filter of a loop reading this socket, the loop
// would lose its place: the answer is left to it (it drops it) and the
// bytes sent are the result.
int send_and_wait(netlink_sock *nl, const void *buf, size_t len) {
    // The header is read from the caller's buffer, which must already hold its sequence number.
    wire::Reader r(static_cast<const uint8_t *>(buf), len, wire::Order::Host);
    r.skip(4);
    uint16_t type = r.w();
    uint16_t flags = r.w();
    uint32_t seq = r.l();
    ssize_t sent = send_to_kernel(nl, buf, len);
    if (sent < 0) {
        return -1;
    }
    if (nl->busy > 0) {
        return static_cast<int>(sent);
    }
    // The wait is armed after the send; the answer stays queued in the socket until parse_loop
    // reads it.
    arm_wait(nl, seq, answer_has_parts(type, flags));
    // netlink_talk_filter ignores messages, so the result is 0 or the kernel's error code.
    return parse_loop(netlink_talk_filter, nl, nullptr, true);
}

}  // namespace

extern "C" {

struct netlink_sock *netlink_cmd[NETLINK_FIB_MAX];
struct netlink_sock *netlink_listen[NETLINK_FIB_MAX];
struct netlink_sock netlink_poll = {-1, 0, {}, poll_name, nullptr, NETLINK_POLL_FIB,
                                    0,  0, 0,  0,         nullptr, nullptr};
// Non-zero while a counted filter runs.
int netlink_parse_info_filter_ref_cnt = 0;
// Chooses the listen groups: those with IPv6 while set.
int kern_cap_ipv6 = 1;

void netlink_io_set(const struct netlink_io *new_io) {
    // NULL restores the system calls.
    io = new_io != nullptr ? new_io : &kSystemIo;
}

int netlink_socket(struct netlink_sock *nl, unsigned long groups, uint8_t non_block) {
    int type = SOCK_RAW | SOCK_CLOEXEC | (non_block != 0 ? SOCK_NONBLOCK : 0);
    int s = socket(AF_NETLINK, type, NETLINK_ROUTE);
    if (s < 0) {
        return -1;
    }
    sockaddr_nl snl{};
    snl.nl_family = AF_NETLINK;
    // Binding with port id 0 lets the kernel pick one; getsockname reads it back into snl, where
    // answers are matched against it.
    snl.nl_groups = static_cast<uint32_t>(groups);
    socklen_t len = sizeof snl;
    if (bind(s, reinterpret_cast<sockaddr *>(&snl), sizeof snl) < 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&snl), &len) < 0 || len != sizeof snl) {
        close(s);
        nl->sock = -1;
        return -1;
    }
    nl->sock = s;
    nl->snl = snl;
    nl->dead = 0;
    return 0;
}

int netlink_request(int family, int type, struct netlink_sock *nl) {
    if (nl == nullptr || nl->sock < 0) {
        return -1;
    }
    // A netlink header and a four-byte body: the family byte and three bytes of padding.
    uint8_t req[20];
    wire::Writer w(req, sizeof req, wire::Order::Host);
    uint32_t seq = next_seq(nl);
    w.l(sizeof req);
    w.w(static_cast<uint16_t>(type));
    w.w(NETLINK_DUMP_FLAGS);
    w.l(seq);
    w.l(0);
    w.c(static_cast<uint8_t>(family));
    w.zero(3);
    if (send_to_kernel(nl, req, w.pos()) < 0) {
        return -1;
    }
    // The dump is read later by netlink_parse_info; waiting 2 sends each dumped message to the
    // filter.
    arm_wait(nl, seq, true);
    return 0;
}

int netlink_parse_info(netlink_filter_fn filter, struct netlink_sock *nl, void *arg) {
    return parse_loop(filter, nl, arg, true);
}

int netlink_parse_info_ext(netlink_filter_fn filter, struct netlink_sock *nl, void *arg) {
    // Same loop as netlink_parse_info, but the filter calls are not counted.
    return parse_loop(filter, nl, arg, false);
}

int netlink_talk_filter(struct sockaddr_nl *, struct nlmsghdr *, void *) {
    return 0;
}

int netlink_talk(struct nlmsghdr *n, struct netlink_sock *nl) {
    if (n == nullptr || nl == nullptr || nl->sock < 0 || n->nlmsg_len < kNlHeader) {
        return -1;
    }
    n->nlmsg_seq = next_seq(nl);
    // NLM_F_ACK makes the kernel answer success with a code-0 error message, which ends the wait.
    n->nlmsg_flags |= NLM_F_ACK;
    return send_and_wait(nl, n, n->nlmsg_len);
}

int netlink_send_and_wait(void *buf, struct netlink_sock *nl, int len) {
    if (buf == nullptr || nl == nullptr || nl->sock < 0 || len < static_cast<int>(kNlHeader)) {
        return -1;
    }
    // Unlike netlink_talk, the caller's sequence number and flags are sent as they are.
    return send_and_wait(nl, buf, static_cast<size_t>(len));
}

ssize_t netlink_send(struct netlink_sock *nl, const void *buf, size_t len) {
    if (nl == nullptr || nl->sock < 0 || buf == nullptr) {
        return -1;
    }
    // No wait is armed, so a later read with nothing waiting hands the answer to its filter.
    return send_to_kernel(nl, buf, len);
}

int netlink_request_msg(struct nlmsghdr *n, struct netlink_sock *nl) {
    if (n == nullptr || nl == nullptr || nl->sock < 0 || n->nlmsg_len < kNlHeader) {
        return -1;
    }
    // The answer is left for the caller to read with netlink_parse_info.
    n->nlmsg_seq = next_seq(nl);
    if (send_to_kernel(nl, n, n->nlmsg_len) < 0) {
        return -1;
    }
    arm_wait(nl, n->nlmsg_seq, answer_has_parts(n->nlmsg_type, n->nlmsg_flags));
    return 0;
}

int netlink_parse_rtattr(struct rtattr **tb, int max, struct rtattr *rta, int len) {
    auto *p = reinterpret_cast<uint8_t *>(rta);
    // Only types up to max are stored; slots of absent types keep whatever the caller put there.
    // The walk stops at an attribute shorter than its header or longer than what remains, and the
    // result is always 0.
    while (p != nullptr && len >= static_cast<int>(sizeof(struct rtattr))) {
        wire::Reader r(p, sizeof(struct rtattr), wire::Order::Host);
        uint16_t alen = r.w();
        uint16_t type = r.w();
        if (alen < sizeof(struct rtattr) || alen > len) {
            break;
        }
        if (type <= max) {
            tb[type] = reinterpret_cast<struct rtattr *>(p);
        }
        int step = static_cast<int>(RTA_ALIGN(alen));
        // The last attribute may lack its padding; a step that reaches len ends the walk.
        if (step >= len) {
            break;
        }
        p += step;
        len -= step;
    }
    return 0;
}

int addattr_l(struct nlmsghdr *n, int maxlen, int type, const void *data, int alen) {
    if (n == nullptr || alen < 0 || (alen > 0 && data == nullptr)) {
        return -1;
    }
    // The attribute starts at the aligned end of the message and the gap is zeroed: with nlmsg_len
    // 30 and alen 4, base is 32, bytes 30 and 31 are zeroed, end is 40, and nlmsg_len becomes 40.
    size_t base = NLMSG_ALIGN(n->nlmsg_len);
    size_t end = base + RTA_LENGTH(static_cast<size_t>(alen));
    if (maxlen < 0 || end > static_cast<size_t>(maxlen)) {
        return -1;
    }
    auto *msg = reinterpret_cast<uint8_t *>(n);
    std::memset(msg + n->nlmsg_len, 0, base - n->nlmsg_len);
    wire::Writer w(msg + base, end - base, wire::Order::Host);
    w.w(static_cast<uint16_t>(RTA_LENGTH(alen)));
    w.w(static_cast<uint16_t>(type));
    w.bytes(data, static_cast<size_t>(alen));
    n->nlmsg_len = static_cast<uint32_t>(end);
    return 0;
}

int addattr(struct nlmsghdr *n, int maxlen, int type, const void *data, int alen) {
    return addattr_l(n, maxlen, type, data, alen);
}

int addattr32(struct nlmsghdr *n, int maxlen, int type, uint32_t data) {
    return addattr_l(n, maxlen, type, &data, sizeof data);
}

int rta_addattr_l(struct rtattr *rta, int maxlen, int type, const void *data, int alen) {
    if (rta == nullptr || alen < 0 || (alen > 0 && data == nullptr)) {
        return -1;
    }
    size_t base = RTA_ALIGN(rta->rta_len);
    size_t end = base + RTA_LENGTH(static_cast<size_t>(alen));
    // rta_len is 16 bits, so a nest cannot grow past 0xffff.
    if (maxlen < 0 || end > static_cast<size_t>(maxlen) || end > 0xffff) {
        return -1;
    }
    auto *p = reinterpret_cast<uint8_t *>(rta);
    std::memset(p + rta->rta_len, 0, base - rta->rta_len);
    wire::Writer w(p + base, end - base, wire::Order::Host);
    w.w(static_cast<uint16_t>(RTA_LENGTH(alen)));
    w.w(static_cast<uint16_t>(type));
    w.bytes(data, static_cast<size_t>(alen));
    rta->rta_len = static_cast<unsigned short>(end);
    return 0;
}

int netlink_rtmsg_fib_get(struct rtmsg *rtm) {
    // Tables from main upwards belong to fib 0, and a lower table number is the fib itself: table
    // 254 gives 0, table 5 gives 5.
    return rtm->rtm_table >= RT_TABLE_MAIN ? 0 : rtm->rtm_table;
}

int netlink_rtmsg_fib_set(struct rtmsg *rtm, uint8_t fib) {
    rtm->rtm_table = fib;
    return 0;
}

int netlink_cmd_sock_init(uint32_t fib) {
    if (fib >= NETLINK_FIB_MAX) {
        return -1;
    }
    // A fib that already has a socket keeps it.
    if (netlink_cmd[fib] != nullptr) {
        return 0;
    }
    netlink_sock *nl = sock_new(kCmdKind, fib);
    if (!open_in_fib(nl, fib, 0)) {
        sock_free(nl);
        return -1;
    }
    netlink_cmd[fib] = nl;
    return 0;
}

int netlink_cmd_sock_uninit(uint32_t fib) {
    if (fib >= NETLINK_FIB_MAX || netlink_cmd[fib] == nullptr) {
        return -1;
    }
    sock_free(netlink_cmd[fib]);
    netlink_cmd[fib] = nullptr;
    return 0;
}

int netlink_listen_sock_init(uint32_t fib) {
    if (fib >= NETLINK_FIB_MAX) {
        return -1;
    }
    if (netlink_listen[fib] != nullptr) {
        return 0;
    }
    // A listen socket needs the event loop for its read task.
    if (pal_qg == nullptr || pal_qg->master == nullptr) {
        return -1;
    }
    netlink_sock *nl = sock_new(kListenKind, fib);
    unsigned long groups = kern_cap_ipv6 != 0 ? NETLINK_LISTEN_GROUPS_IPV6 : NETLINK_LISTEN_GROUPS;
    if (!open_in_fib(nl, fib, groups)) {
        sock_free(nl);
        return -1;
    }
    nl->t_read = thread_add_read(pal_qg, kernel_read, nl, nl->sock);
    netlink_listen[fib] = nl;
    return 0;
}

int netlink_listen_sock_uninit(uint32_t fib) {
    if (fib >= NETLINK_FIB_MAX || netlink_listen[fib] == nullptr) {
        return -1;
    }
    sock_free(netlink_listen[fib]);
    netlink_listen[fib] = nullptr;
    // Only the module with MODULE_ID_RAQ removes the namespace handle, and its result is
    // handle_remove's.
    if (pal_qg == nullptr || pal_qg->module_id != MODULE_ID_RAQ) {
        return 0;
    }
    return handle_remove(fib);
}

void netlink_sock_close(struct netlink_sock *nl) {
    if (nl != nullptr) {
        sock_close(nl);
    }
}

void netlink_close_all(void) {
    for (uint32_t fib = 0; fib < NETLINK_FIB_MAX; fib++) {
        if (netlink_cmd[fib] != nullptr) {
            sock_free(netlink_cmd[fib]);
            netlink_cmd[fib] = nullptr;
        }
        if (netlink_listen[fib] != nullptr) {
            sock_free(netlink_listen[fib]);
            netlink_listen[fib] = nullptr;
        }
    }
    // netlink_poll is a static record: it is closed, not freed.
    sock_close(&netlink_poll);
    if (rescan_task != nullptr) {
        thread_cancel(rescan_task);
        rescan_task = nullptr;
    }
    rescan_wanted = false;
}

int kernel_read(struct thread *t) {
    auto *nl = static_cast<netlink_sock *>(THREAD_ARG(t));
    // The read task has fired, so it is one-shot and no longer pending.
    nl->t_read = nullptr;
    // Events kept by earlier waits go first, ahead of newer ones still in the socket.
    netlink_kept_dispatch(nl);
    netlink_parse_info(netlink_information_fetch, nl, &nl->fib);
    if (nl->dead) {
        // Registering again would wake the loop for ever.
        zlog_err(pal_qg, "%s: the socket failed, no more kernel events", nl->name);
        return -1;
    }
    // The task is registered again only after reading.
    nl->t_read = thread_add_read(THREAD_LG(t), kernel_read, nl, nl->sock);
    return 0;
}

int netlink_kept_dispatch(struct netlink_sock *nl) {
    if (nl == nullptr || nl->kept == nullptr || nl->kept->msgs.empty()) {
        return 0;
    }
    std::vector<std::vector<uint8_t>> msgs;
    // Swapped out, so a filter that waits and keeps new events appends to a fresh queue, not to
    // the one being walked.
    msgs.swap(nl->kept->msgs);
    nl->kept->bytes = 0;
    sockaddr_nl snl{};
    snl.nl_family = AF_NETLINK;
    int status = 0;
    for (auto &m : msgs) {
        netlink_parse_info_filter_ref_cnt++;
        int r = netlink_information_fetch(&snl, reinterpret_cast<nlmsghdr *>(m.data()), &nl->fib);
        netlink_parse_info_filter_ref_cnt--;
        if (r < 0) {
            status = r;
        }
    }
    return status;
}

int netlink_rescan_pending(void) {
    return rescan_wanted ? 1 : 0;
}

int pal_get_seq_num(void) {
    // Cycles 1 to INT_MAX and back to 1, never reaching 0 or a negative number, so it stays apart
    // from the route functions' 0 and error results.
    seq_counter = seq_counter <= 0 || seq_counter == INT_MAX ? 1 : seq_counter + 1;
    return seq_counter;
}

int netlink_poll_bind_fib(int fib) {
    // Binding to the fib and then back to 0 tests the fib and leaves the socket bound to fib 0.
    int rc = pal_sock_set_bindtofib(netlink_poll.sock, fib);
    if (rc < 0) {
        return rc;
    }
    return pal_sock_set_bindtofib(netlink_poll.sock, 0);
}

void netlink_nop(void) {}

int pal_set_ns(int fib) {
    // Masked to 0..255: 256 becomes 0.
    fib &= 0xff;
    char path[64];
    pal_sock_fib_handle(path, sizeof path, fib);
    // Going back to fib 0 uses the way back saved when another fib was entered.
    if (fib == 0 && set_ns_back >= 0) {
        pal_sock_fib_return(set_ns_back);
        set_ns_back = -1;
        return 0;
    }
    // The handle is opened only to check that it exists.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        zlog_err(QG, "Could not open %s: %s\n", path, strerror(errno));
        return -1;
    }
    close(fd);
    if (fib == 0) {
        // Not taken anywhere by pal_set_ns: fib 0 is its handle.
        if (pal_sock_set_ns(0) < 0) {
            zlog_err(QG, "Could not set network namespace %s: %s\n", path, strerror(errno));
            return -1;
        }
        return 0;
    }
    // back is the descriptor that leads to the namespace the process was in.
    int back = pal_sock_fib_enter(fib);
    if (back < 0) {
        zlog_err(QG, "Could not set network namespace %s: %s\n", path, strerror(errno));
        return -1;
    }
    // Moving on from one fib to another keeps the first way back.
    if (set_ns_back >= 0) {
        close(back);
    } else {
        set_ns_back = back;
    }
    return 0;
}

int pal_file_exists(const char *path) {
    // A file that exists but cannot be opened for reading counts as absent.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    close(fd);
    return 1;
}

}  // extern "C"
