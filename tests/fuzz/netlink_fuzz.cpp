// Feeds rtnetlink datagrams, as a kernel or an impostor might send them,
// through the receive loop and the event and dump parsers, for a daemon
// that knows a few interfaces and fibs 0 and 3. Every prefix that reaches
// the daemon must be one it can use.
//
// Input: a mode byte, then frames of [length: 2 bytes, little-endian]
// [how: 1 byte] [bytes]. The frames are datagrams to the receive loop
// (mode bit 0: a dump is outstanding, bit 1: a request waits for its
// acknowledgement, neither: events); `how` marks a datagram truncated
// (bit 0), from a foreign sender (bit 1), with an address of another size
// (bit 2), or replaces it by a receive error (bit 3 ENOBUFS, bit 4 EBADF).
// With mode bit 7 every whole message of every frame goes to each parser
// directly instead.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "tests/fuzz/fuzz_target.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/fmt/prefix_types.h"
#include "lib/fmt/zprintf.h"
#include "lib/if/if.h"
#include "lib/kernel/kernel_event.h"
#include "lib/kernel/kernel_nbr.h"
#include "lib/kernel/netlink.h"

namespace {

constexpr int kFakeFd = 1 << 20;
constexpr uint32_t kPid = 77;

struct Frame {
    std::vector<uint8_t> bytes;
    uint8_t how;
};

std::deque<Frame> frames;

ssize_t fake_recv(int, struct msghdr *msg, int) {
    if (frames.empty()) {
        errno = EAGAIN;
        return -1;
    }
    Frame f = frames.front();
    frames.pop_front();
    if ((f.how & 0x08) != 0) {
        errno = ENOBUFS;
        return -1;
    }
    if ((f.how & 0x10) != 0) {
        errno = EBADF;
        return -1;
    }
    size_t room = msg->msg_iov[0].iov_len;
    size_t n = f.bytes.size() < room ? f.bytes.size() : room;
    if (n > 0) {
        memcpy(msg->msg_iov[0].iov_base, f.bytes.data(), n);
    }
    sockaddr_nl snl{};
    snl.nl_family = AF_NETLINK;
    snl.nl_pid = (f.how & 0x02) != 0 ? 99 : 0;
    memcpy(msg->msg_name, &snl, sizeof snl);
    msg->msg_namelen = (f.how & 0x04) != 0 ? 6 : sizeof snl;
    msg->msg_flags = (f.how & 0x01) != 0 ? MSG_TRUNC : 0;
    return static_cast<ssize_t>(n);
}

ssize_t fake_send(int, const struct msghdr *msg, int) {
    return static_cast<ssize_t>(msg->msg_iov[0].iov_len);
}

constexpr netlink_io kFakeIo = {fake_recv, fake_send};

void check_prefix(const prefix *p) {
    if (p == nullptr) {
        return;
    }
    if (p->family == AF_INET ? p->prefixlen > 32 : p->family != AF_INET6 || p->prefixlen > 128) {
        abort();
    }
}

int on_addr(int, interface *ifp, prefix *p, uint8_t *) {
    if (ifp == nullptr) {
        abort();
    }
    check_prefix(p);
    return 0;
}
int on_route_add(int, prefix *p, uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t fib) {
    check_prefix(p);
    return fib > 255 ? (abort(), 0) : 0;
}
int on_route_del(int, prefix *p, uint32_t, uint8_t *, uint32_t fib) {
    check_prefix(p);
    return fib > 255 ? (abort(), 0) : 0;
}
int on_nbr4(uint8_t *, uint8_t *, interface *ifp, int) {
    return ifp == nullptr ? (abort(), 0) : 0;
}
int on_nbr6(prefix *p, interface *ifp, uint8_t *, int) {
    check_prefix(p);
    return ifp == nullptr ? (abort(), 0) : 0;
}
int on_gate(sockaddr_nl *, nlmsghdr *, uint32_t) {
    return 0;
}
int on_link(int, char *name, int32_t, uint16_t, uint32_t hw_len, uint8_t *, uint32_t, int) {
    if (strlen(name) > IF_NAME_MAX || hw_len > IF_HWADDR_MAX) {
        abort();
    }
    return 0;
}
int on_link_del(char *name) {
    return strlen(name) > IF_NAME_MAX ? (abort(), 0) : 0;
}
int out_sink(void *, const char *format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    int n = zvsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return n;
}

kern_cb_table table;
pal_nbr_output out{out_sink, nullptr};

// A daemon with interfaces eth0, ppp0, lo and eth3 (of VRF blue, fib 3).
void setup() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    lib_globals *lg = lib_create("netlinkfuzz");
    lib_start(lg);
    lg->module_id = 1;
    kva_vrf *vrf0 = kva_vrf_lookup_by_name(kva_vr_lookup_by_id(lg, 0), nullptr);
    kva_vrf_set_id(vrf0, 0);
    kva_vrf_set_fib_id(vrf0, 0);
    kva_vr *vr1 = kva_vr_get_by_id(lg, 1);
    kva_vrf *blue = kva_vrf_get_by_name(vr1, "blue");
    kva_vrf_set_id(blue, 5);
    kva_vrf_set_fib_id(blue, 3);
    const struct {
        const char *name;
        int32_t ifindex;
        uint32_t flags;
    } ifs[] = {{"lo", 1, IF_FLAG_LOOPBACK},
               {"eth0", 2, IF_FLAG_BROADCAST},
               {"ppp0", 4, IF_FLAG_POINTOPOINT},
               {"eth3", 6, 0}};
    for (const auto &i : ifs) {
        interface *ifp = ifg_get_by_name(&lg->ifg, i.name);
        ifp->flags = i.flags;
        if_set_ifindex(&lg->ifg, ifp, i.ifindex);
    }
    if_vr_bind(&vr1->ifm, 6);
    if_vrf_bind(&blue->ifm, 6);
    pal_qg = lg;
    QG = lg;
    table.ipv4_addr = on_addr;
    table.ipv6_addr = on_addr;
    table.ipv4_route_add = on_route_add;
    table.ipv6_route_add = on_route_add;
    table.ipv4_route_del = on_route_del;
    table.ipv6_route_del = on_route_del;
    table.ipv4_nbr_del = on_nbr4;
    table.ipv6_nbr_del = on_nbr6;
    table.addr_gate = on_gate;
    table.link_add = on_link;
    table.link_del = on_link_del;
    kern_cb = &table;
    netlink_io_set(&kFakeIo);
}

// Every whole message of a datagram, each in a block of its own length.
void each_message(const std::vector<uint8_t> &d) {
    size_t pos = 0;
    while (d.size() - pos >= 16) {
        uint32_t len;
        memcpy(&len, d.data() + pos, 4);
        if (len < 16 || len > d.size() - pos) {
            return;
        }
        std::vector<uint8_t> copy(d.begin() + static_cast<long>(pos),
                                  d.begin() + static_cast<long>(pos + len));
        auto *h = reinterpret_cast<nlmsghdr *>(copy.data());
        for (uint32_t fib : {0u, 3u, 9u}) {
            netlink_information_fetch(nullptr, h, &fib);
        }
        netlink_information_fetch(nullptr, h, nullptr);
        netlink_new_route(nullptr, h);
        netlink_del_route(nullptr, h);
        netlink_routing_table(nullptr, h, nullptr);
        netlink_link_update(nullptr, h, nullptr);
        netlink_addr_update(nullptr, h, nullptr);
        netlink_del_neigh(nullptr, h, nullptr);
        netlink_neigh_table(nullptr, h, &out);
        netlink_vrf_route_reinstall(nullptr, h, nullptr);
        pos = std::min(d.size(), pos + ((len + 3) & ~3u));
    }
}

int count_filter(sockaddr_nl *, nlmsghdr *h, void *arg) {
    netlink_information_fetch(nullptr, h, arg);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setup();
    if (size == 0) {
        return 0;
    }
    uint8_t mode = data[0];
    frames.clear();
    size_t pos = 1;
    while (size - pos >= 3) {
        size_t len = static_cast<size_t>(data[pos]) | (static_cast<size_t>(data[pos + 1]) << 8);
        uint8_t how = data[pos + 2];
        pos += 3;
        len = len < size - pos ? len : size - pos;
        frames.push_back({std::vector<uint8_t>(data + pos, data + pos + len), how});
        pos += len;
    }
    if ((mode & 0x80) != 0) {
        for (const Frame &f : frames) {
            each_message(f.bytes);
        }
        return 0;
    }
    netlink_sock nl{};
    char name[] = "fuzz";
    nl.sock = kFakeFd;
    nl.name = name;
    nl.fib = 0;
    nl.snl.nl_family = AF_NETLINK;
    nl.snl.nl_pid = kPid;
    nl.snl.nl_groups = NETLINK_LISTEN_GROUPS_IPV6;
    nl.seq = 0;
    if ((mode & 0x01) != 0) {
        netlink_request(AF_INET, RTM_GETROUTE, &nl);
        netlink_parse_info(netlink_routing_table, &nl, nullptr);
    } else if ((mode & 0x02) != 0) {
        alignas(nlmsghdr) uint8_t req[32] = {};
        auto *n = reinterpret_cast<nlmsghdr *>(req);
        n->nlmsg_len = 28;
        n->nlmsg_type = RTM_NEWROUTE;
        netlink_talk(n, &nl);
    } else {
        netlink_parse_info(count_filter, &nl, &nl.fib);
    }
    netlink_kept_dispatch(&nl);
    nl.sock = -1;
    netlink_sock_close(&nl);
    // What a dump left for removal is sent (and answered by nobody).
    netlink_route_read();
    return 0;
}
