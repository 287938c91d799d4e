// What the kernel interface's tests share: a started library context that
// owns the kernel (module 1, VR 0's default VRF on fib 0, a VRF on fib 3),
// a kern_cb table that writes each call as a line, builders of netlink
// messages, a fake kernel on a socketpair for the wire-level cases the real
// one never produces, and the iproute2 commands that cross-check the real
// kernel inside the test's private namespaces.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/fmt/prefix_types.h"
#include "lib/if/if.h"
#include "lib/kernel/kernel_event.h"
#include "lib/kernel/kernel_fib.h"
#include "lib/kernel/netlink.h"
#include "tests/support/child.h"
#include "tests/support/loop_until.h"
#include "tests/support/netns.h"
#include "tests/support/sandbox.h"

namespace ktest {

// ---- commands -------------------------------------------------------------

// Runs a shell command (iproute2 on the path) and gives its standard output;
// *status gets its exit status.
inline std::string sh(const std::string &cmd, int *status = nullptr) {
    // The fixed PATH finds iproute2 under sbin. stderr is discarded, so only standard output is
    // returned.
    std::string full = "PATH=/usr/sbin:/sbin:/usr/bin:/bin; " + cmd + " 2>/dev/null";
    FILE *p = popen(full.c_str(), "r");
    std::string out;
    // If popen fails, the result is empty and *status is left as it was.
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    // pclose gives a wait status; a command killed by a signal maps to -1.
    int st = pclose(p);
    if (status != nullptr) {
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return out;
}

inline bool run(const std::string &cmd) {
    // st starts at -1, so a command that could not be started counts as failed.
    int st = -1;
    sh(cmd, &st);
    return st == 0;
}

using test_netns::handle;

inline ino_t ns_inode(const std::string &path) {
    return test_netns::inode(path);
}

inline ino_t sock_ns(int s) {
    return test_netns::of_socket(s);
}

inline ino_t self_ns() {
    return ns_inode("/proc/self/ns/net");
}

// A handle for a namespace of fib: a new one, or (fresh false) the current.
inline bool make_handle(int fib, bool fresh) {
    std::string path = handle(fib);
    // The current namespace is opened first so the thread can always return to it, whichever later
    // step fails.
    int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (self < 0) {
        return false;
    }
    bool ok = !fresh || unshare(CLONE_NEWNET) == 0;
    // The handle must exist as a file before the namespace can be bind-mounted on it; the mount
    // keeps the namespace alive with no process inside it.
    int f = ok ? open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0444) : -1;
    if (f >= 0) {
        close(f);
        ok = mount("/proc/self/ns/net", path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    } else {
        ok = false;
    }
    // setns is evaluated before ok, so it runs even after a failure and the caller never stays in
    // the new namespace.
    ok = setns(self, CLONE_NEWNET) == 0 && ok;
    close(self);
    return ok;
}

// ---- messages -------------------------------------------------------------

inline in_addr ip4(const char *text) {
    // If inet_pton cannot parse the text, the address stays all zero.
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

inline in6_addr ip6(const char *text) {
    in6_addr a{};
    inet_pton(AF_INET6, text, &a);
    return a;
}

// A netlink message built field by field in host order.
struct Msg {
    std::vector<uint8_t> b;

    Msg(uint16_t type, uint16_t flags = 0, uint32_t seq = 0, uint32_t pid = 0) {
        // The length is a placeholder until done; the fields follow in header order of type,
        // flags, seq and pid.
        put32(0);
        put16(type);
        put16(flags);
        put32(seq);
        put32(pid);
    }
    Msg &put8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Msg &put16(uint16_t v) { return raw(&v, 2); }
    Msg &put32(uint32_t v) { return raw(&v, 4); }
    Msg &raw(const void *p, size_t n) {
        auto *c = static_cast<const uint8_t *>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    Msg &zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Msg &align() {
        while (b.size() % 4 != 0) {
            b.push_back(0);
        }
        return *this;
    }
    // The length covers the 4-byte header plus the unpadded payload. For example, attr_str with
    // "eth0" gives n 5 and length 9, then 3 pad bytes reach 12.
    Msg &attr(uint16_t type, const void *p, size_t n) {
        align();
        put16(static_cast<uint16_t>(4 + n));
        put16(type);
        raw(p, n);
        return align();
    }
    Msg &attr32(uint16_t type, uint32_t v) { return attr(type, &v, 4); }
    Msg &attr_str(uint16_t type, const std::string &s) {
        return attr(type, s.c_str(), s.size() + 1);
    }
    Msg &attr_ip4(uint16_t type, const char *a) {
        in_addr v = ip4(a);
        return attr(type, &v, 4);
    }
    Msg &attr_ip6(uint16_t type, const char *a) {
        in6_addr v = ip6(a);
        return attr(type, &v, 16);
    }
    // Sets the length field: the bytes so far, or a given value.
    std::vector<uint8_t> done(int len = -1) {
        // An explicit len lets a test make the header claim more or fewer bytes than the message
        // holds.
        uint32_t l = len < 0 ? static_cast<uint32_t>(b.size()) : static_cast<uint32_t>(len);
        std::memcpy(b.data(), &l, 4);
        return b;
    }
};

// rtmsg, ifinfomsg, ifaddrmsg and ndmsg after the header.
inline Msg route_msg(uint16_t type, uint8_t family, uint8_t dst_len, uint8_t table, uint8_t proto,
                     uint8_t rtype, uint32_t flags = 0, uint8_t src_len = 0) {
    Msg m(type);
    // The order is family, dst_len, src_len, tos 0, table, protocol, scope 0, type, then the
    // 32-bit flags.
    m.put8(family).put8(dst_len).put8(src_len).put8(0).put8(table).put8(proto).put8(0).put8(rtype);
    m.put32(flags);
    return m;
}

inline Msg link_msg(uint16_t type, int32_t index, uint16_t arphrd, uint32_t flags = 0) {
    Msg m(type);
    // The order is family, pad, device type, index, flags, then a zero change mask.
    m.put8(AF_UNSPEC).put8(0).put16(arphrd).put32(static_cast<uint32_t>(index)).put32(flags);
    m.put32(0);
    return m;
}

inline Msg addr_msg(uint16_t type, uint8_t family, uint8_t prefixlen, int32_t index) {
    Msg m(type);
    // The order is family, prefix length, flags 0, scope 0, then the index.
    m.put8(family).put8(prefixlen).put8(0).put8(0).put32(static_cast<uint32_t>(index));
    return m;
}

inline Msg neigh_msg(uint16_t type, uint8_t family, int32_t index, uint16_t state) {
    Msg m(type);
    // The order is family, pads, index, state, then zero flags and type.
    m.put8(family).put8(0).put16(0).put32(static_cast<uint32_t>(index)).put16(state);
    m.put8(0).put8(0);
    return m;
}

inline std::vector<uint8_t> ack(uint32_t seq, uint32_t pid, int32_t code, uint16_t flags = 0,
                                int len = -1) {
    // An error code of 0 makes this an ack. It echoes a 16-byte RTM_NEWROUTE request header with
    // the same seq and pid, and len lets a test cut the message short.
    Msg m(NLMSG_ERROR, flags, seq, pid);
    m.put32(static_cast<uint32_t>(code));
    m.put32(16).put16(RTM_NEWROUTE).put16(NLM_F_REQUEST).put32(seq).put32(pid);
    return m.done(len);
}

inline std::vector<uint8_t> done_msg(uint32_t seq, uint32_t pid) {
    // This ends a multipart dump, with a 4-byte zero status as the payload.
    Msg m(NLMSG_DONE, NLM_F_MULTI, seq, pid);
    m.put32(0);
    return m.done();
}

inline std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
        // Each message is padded to 4 bytes, so the next one starts aligned inside the datagram.
        while (out.size() % 4 != 0) {
            out.push_back(0);
        }
    }
    return out;
}

// ---- the fake kernel ------------------------------------------------------

// One datagram as the fake kernel hands it out: the sender's port id, the
// length of its address, receive flags, or an error in place of it all.
struct Datagram {
    std::vector<uint8_t> bytes;
    uint32_t pid = 0;
    // The default is a well-formed sender address; a test can set another length to present a
    // malformed one.
    uint32_t namelen = sizeof(sockaddr_nl);
    int flags = 0;
    // When non-zero, recv_hook fails with this errno instead of returning the bytes.
    int err = 0;
};

// A socketpair plays a netlink socket: the transport reads the datagrams
// the test queued (through the netlink_io seam), and what it sends comes
// out at the test's end. Descriptors that are not the fake's go to the
// system as usual.
class FakeKernel {
  public:
    FakeKernel() {
        // SEQPACKET keeps each queued datagram whole. Non-blocking ends let sent() and recv_hook
        // stop when nothing is queued.
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        all().push_back(this);
        // The hook table is static, so the pointer handed to netlink_io_set stays valid for every
        // instance.
        static const netlink_io io = {recv_hook, send_hook};
        netlink_io_set(&io);
    }
    ~FakeKernel() {
        auto &v = all();
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        // The hooks come out only when the last fake goes, so overlapping fakes keep working.
        if (v.empty()) {
            netlink_io_set(nullptr);
        }
        close(fds_[0]);
        close(fds_[1]);
    }
    FakeKernel(const FakeKernel &) = delete;
    FakeKernel &operator=(const FakeKernel &) = delete;

    // The descriptor a netlink_sock record takes.
    int fd() const { return fds_[0]; }

    void queue(const Datagram &d) {
        // Each datagram is one frame, a Head followed by the payload, sent in a single call.
        std::vector<uint8_t> frame(sizeof(Head) + d.bytes.size());
        Head h{d.pid, d.namelen, d.flags, d.err};
        std::memcpy(frame.data(), &h, sizeof h);
        if (!d.bytes.empty()) {
            std::memcpy(frame.data() + sizeof h, d.bytes.data(), d.bytes.size());
        }
        send(fds_[1], frame.data(), frame.size(), 0);
    }
    void queue(const std::vector<uint8_t> &bytes) { queue(Datagram{bytes}); }

    // The requests the transport sent, oldest first.
    std::vector<std::vector<uint8_t>> sent() {
        std::vector<std::vector<uint8_t>> out;
        uint8_t buf[65536];
        ssize_t n;
        // Draining stops when recv fails, which the non-blocking end does once the queue is empty.
        while ((n = recv(fds_[1], buf, sizeof buf, 0)) >= 0) {
            out.emplace_back(buf, buf + n);
        }
        return out;
    }

  private:
    struct Head {
        uint32_t pid;
        uint32_t namelen;
        int32_t flags;
        int32_t err;
    };

    static std::vector<FakeKernel *> &all() {
        static std::vector<FakeKernel *> v;
        return v;
    }
    // A linear scan over the live fakes matches on the transport's end only.
    static FakeKernel *of(int fd) {
        for (FakeKernel *k : all()) {
            if (k->fds_[0] == fd) {
                return k;
            }
        }
        return nullptr;
    }

    static ssize_t recv_hook(int fd, struct msghdr *msg, int flags) {
        FakeKernel *k = of(fd);
        if (k == nullptr) {
            return recvmsg(fd, msg, flags);
        }
        uint8_t buf[sizeof(Head) + 65536];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // Less than a Head means nothing was queued, reported like an empty socket.
        if (n < static_cast<ssize_t>(sizeof(Head))) {
            errno = EAGAIN;
            return -1;
        }
        Head h;
        std::memcpy(&h, buf, sizeof h);
        if (h.err != 0) {
            errno = h.err;
            return -1;
        }
        size_t len = static_cast<size_t>(n) - sizeof h;
        // Only the first iovec is filled. For example, a 100-byte payload with 64 bytes of room
        // returns 64 and sets MSG_TRUNC.
        size_t room = msg->msg_iov[0].iov_len;
        size_t copy = std::min(len, room);
        std::memcpy(msg->msg_iov[0].iov_base, buf + sizeof h, copy);
        sockaddr_nl snl{};
        snl.nl_family = AF_NETLINK;
        snl.nl_pid = h.pid;
        // The copy is capped at the caller's buffer. msg_namelen then takes the queued value,
        // which may differ from what was copied.
        std::memcpy(msg->msg_name, &snl, std::min<size_t>(sizeof snl, msg->msg_namelen));
        msg->msg_namelen = h.namelen;
        msg->msg_flags = h.flags | (len > room ? MSG_TRUNC : 0);
        return static_cast<ssize_t>(copy);
    }

    static ssize_t send_hook(int fd, const struct msghdr *msg, int flags) {
        FakeKernel *k = of(fd);
        if (k == nullptr) {
            return sendmsg(fd, msg, flags);
        }
        // Only the first iovec goes out, as one datagram at the test's end.
        return send(fd, msg->msg_iov[0].iov_base, msg->msg_iov[0].iov_len, 0);
    }

    int fds_[2] = {-1, -1};
};

// ---- the daemon's side ----------------------------------------------------

inline std::string ip_text(const uint8_t *a, int family) {
    // A missing address prints as "-".
    if (a == nullptr) {
        return "-";
    }
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(family, a, buf, sizeof buf);
    return buf;
}

inline std::string prefix_text(const prefix *p) {
    return ip_text(&p->u.prefix, p->family) + "/" + std::to_string(p->prefixlen);
}

inline std::string hw_text(const uint8_t *a, size_t n) {
    if (a == nullptr) {
        return "-";
    }
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        // Bytes are printed as colon-separated lowercase hex, e.g. 00, 01, ab gives "00:01:ab".
        std::snprintf(b, sizeof b, i == 0 ? "%02x" : ":%02x", a[i]);
        s += b;
    }
    return s;
}

// kern_cb as lines, one per call.
struct Recorder {
    // The lines are static and outlive a test; KernelContext::SetUp clears them.
    static std::vector<std::string> &lines() {
        static std::vector<std::string> v;
        return v;
    }
    static int &gate_result() {
        // The default of 1 is put back by SetUp, so a test's change does not leak into the next
        // one.
        static int r = 1;
        return r;
    }
    static void add(const std::string &s) { lines().push_back(s); }

    static int addr(const char *tag, int type, interface *ifp, prefix *p, uint8_t *dest) {
        add(std::string(tag) + (type == RTM_NEWADDR ? "+ " : "- ") + ifp->name + " " +
            prefix_text(p) + " dest=" + ip_text(dest, p->family));
        return 0;
    }
    static int addr4(int type, interface *ifp, prefix *p, uint8_t *dest) {
        return addr("addr4", type, ifp, p, dest);
    }
    static int addr6(int type, interface *ifp, prefix *p, uint8_t *dest) {
        return addr("addr6", type, ifp, p, dest);
    }
    static int route_add(const char *tag, prefix *p, uint32_t oif, uint8_t *gate, uint32_t flags,
                         uint32_t metric, uint32_t fib) {
        add(std::string(tag) + "+ " + prefix_text(p) + " oif=" + std::to_string(oif) +
            " gw=" + ip_text(gate, p->family) + " flags=" + std::to_string(flags) +
            " metric=" + std::to_string(metric) + " fib=" + std::to_string(fib));
        return 0;
    }
    static int route4_add(int, prefix *p, uint32_t oif, uint8_t *g, uint32_t f, uint32_t m,
                          uint32_t fib) {
        return route_add("route4", p, oif, g, f, m, fib);
    }
    static int route6_add(int, prefix *p, uint32_t oif, uint8_t *g, uint32_t f, uint32_t m,
                          uint32_t fib) {
        return route_add("route6", p, oif, g, f, m, fib);
    }
    static int route_del(const char *tag, prefix *p, uint32_t oif, uint8_t *gate, uint32_t fib) {
        add(std::string(tag) + "- " + prefix_text(p) + " oif=" + std::to_string(oif) +
            " gw=" + ip_text(gate, p->family) + " fib=" + std::to_string(fib));
        return 0;
    }
    static int route4_del(int, prefix *p, uint32_t oif, uint8_t *g, uint32_t fib) {
        return route_del("route4", p, oif, g, fib);
    }
    static int route6_del(int, prefix *p, uint32_t oif, uint8_t *g, uint32_t fib) {
        return route_del("route6", p, oif, g, fib);
    }
    static int nbr4_del(uint8_t *a, uint8_t *ll, interface *ifp, int perm) {
        add("nbr4- " + ip_text(a, AF_INET) + " ll=" + hw_text(ll, 6) + " " + ifp->name +
            " perm=" + std::to_string(perm));
        return 0;
    }
    static int nbr6_del(prefix *p, interface *ifp, uint8_t *ll, int perm) {
        add("nbr6- " + prefix_text(p) + " ll=" + hw_text(ll, 6) + " " + ifp->name +
            " perm=" + std::to_string(perm));
        return 0;
    }
    // The fib is recorded, and the return value comes from gate_result so a test can choose the
    // outcome.
    static int gate(sockaddr_nl *, nlmsghdr *, uint32_t fib) {
        add("gate fib=" + std::to_string(fib));
        return gate_result();
    }
    static int link_add(int, char *name, int32_t ifindex, uint16_t type, uint32_t hw_len,
                        uint8_t *hw, uint32_t mtu, int) {
        add(std::string("link+ ") + name + " idx=" + std::to_string(ifindex) +
            " type=" + std::to_string(type) + " hw=" + (hw_len == 0 ? "-" : hw_text(hw, hw_len)) +
            " mtu=" + std::to_string(mtu));
        return 0;
    }
    static int link_del(char *name) {
        add(std::string("link- ") + name);
        return 0;
    }

    static kern_cb_table table() {
        // The table is zero-initialised, so any callback not set here stays null.
        kern_cb_table t{};
        t.ipv4_addr = addr4;
        t.ipv4_route_add = route4_add;
        t.ipv4_route_del = route4_del;
        t.ipv4_nbr_del = nbr4_del;
        t.ipv6_addr = addr6;
        t.ipv6_route_add = route6_add;
        t.ipv6_route_del = route6_del;
        t.ipv6_nbr_del = nbr6_del;
        t.link_add = link_add;
        t.link_del = link_del;
        return t;
    }

    // True when a recorded line starts with `head`.
    static bool has(const std::string &head) {
        for (const auto &l : lines()) {
            // rfind from position 0 is a prefix test.
            if (l.rfind(head, 0) == 0) {
                return true;
            }
        }
        return false;
    }
};

// A started context owning the kernel: module 1, VR 0's default VRF on
// fib 0, VR 1's VRF "blue" on fib 3, kern_cb recording. With net, in a
// private network namespace of its own.
class KernelContext : public ::testing::Test {
  protected:
    void SetUp() override {
        // The recorder, the IPv6 flag and the poll flags are static and are reset here, because an
        // earlier test may have changed them.
        TEST_REQUIRE_SANDBOX();
        if (net_) {
            ASSERT_EQ(test_sandbox_net(), 0);
        }
        // The old kern_cb is saved for TearDown before the recorder is installed.
        saved_cb_ = kern_cb;
        Recorder::lines().clear();
        Recorder::gate_result() = 1;
        kern_cap_ipv6 = 1;
        netlink_poll_flags = 0;
        table_ = Recorder::table();
        kern_cb = &table_;
        lg = lib_create("kerneltest");
        ASSERT_NE(lg, nullptr);
        lib_start(lg);
        // This is the module the tests treat as owning the kernel; some tests change it to see the
        // non-owner paths.
        lg->module_id = KERNEL_MODULE_NSM;
        vr0 = kva_vr_lookup_by_id(lg, 0);
        vrf0 = kva_vrf_lookup_by_name(vr0, nullptr);
        // VR 0's default VRF gets id 0 on fib 0, and VR 1's "blue" gets id 5 on fib 3, matching
        // the namespace the tests create for fib 3.
        ASSERT_EQ(kva_vrf_set_id(vrf0, 0), 0);
        ASSERT_EQ(kva_vrf_set_fib_id(vrf0, 0), 0);
        vr1 = kva_vr_get_by_id(lg, 1);
        blue = kva_vrf_get_by_name(vr1, "blue");
        ASSERT_EQ(kva_vrf_set_id(blue, 5), 0);
        ASSERT_EQ(kva_vrf_set_fib_id(blue, 3), 0);
        // Both globals point at this context; kernel_init needs pal_qg.
        pal_qg = lg;
        QG = lg;
    }
    void TearDown() override {
        // The sockets' tasks go before the event loop does.
        netlink_close_all();
        // lg stays null if SetUp stopped before lib_create, so only a created context is stopped.
        if (lg != nullptr) {
            lib_stop(lg);
        }
        pal_qg = nullptr;
        QG = nullptr;
        kern_cb = saved_cb_;
        kern_cap_ipv6 = 1;
    }

    // An interface of the global table with the kernel's ifindex.
    interface *add_if(const char *name, int32_t ifindex) {
        // The interface is found or created by name, then given the kernel's ifindex.
        interface *ifp = ifg_get_by_name(&lg->ifg, name);
        if_set_ifindex(&lg->ifg, ifp, ifindex);
        return ifp;
    }

    // Turns the event loop until cond holds (at most 5 seconds).
    bool until(const std::function<bool()> &cond) { return loop_until(lg, cond, 5); }

    // When true, SetUp first moves the test into a private network namespace.
    bool net_ = true;
    lib_globals *lg = nullptr;
    kva_vr *vr0 = nullptr;
    kva_vr *vr1 = nullptr;
    kva_vrf *vrf0 = nullptr;
    kva_vrf *blue = nullptr;
    // The table is a member, so the kern_cb pointer stays valid for the whole test.
    kern_cb_table table_{};
    kern_cb_table *saved_cb_ = nullptr;
};

}  // namespace ktest
