/*
 * Wraps the C library's address conversions and reads the kernel's view of addresses and routes.
 * The IPv6 lookups scan /proc/net/if_inet6 through scan_if_inet6; each line's 32 hexadecimal
 * digits become an address through pal_put_delim_in_ipv6 and pal_inet_pton before any comparison.
 * The gateway list sends one RTM_GETROUTE dump request on a netlink route socket. gateway_dump
 * then pulls whole datagrams through a receive callback, read_messages walks the messages of each,
 * and take_route adds each usable default route to a Gateways array. The array reaches the caller
 * only when the dump ended without failure and holds at least one record.
 */
#include "pal/pal_inet.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pal/pal_inet_dump.h"
#include "pal/pal_memory.h"

namespace {

constexpr const char *kIfInet6Path = "/proc/net/if_inet6";
// Field widths match IfInet6Line: 39 characters plus terminator fill addr[40], and 16 plus
// terminator fill name[17], so sscanf cannot overrun either.
constexpr const char *kIfInet6Format = "%39s %08x %08x %04x %02x %16s\n";
constexpr size_t kLineMax = 1024;
constexpr int kHexDigits = 32;

constexpr unsigned kFlagDeprecated = 0x20;
constexpr unsigned kFlagTentative = 0x40;
constexpr unsigned kFlagPermanent = 0x80;

constexpr int kGatewayChunk = 10;        // records the array starts with and grows by
constexpr unsigned kLastRouteAttr = 16;  // attributes above this are not read
constexpr uint32_t kLifetimeV4 = 0xffff;
constexpr uint32_t kLifetimeV6 = 0xfff0;
constexpr size_t kRecvStart = 8192;  // grown to the largest datagram seen

struct IfInet6Line {
    char addr[40];
    unsigned ifindex;
    unsigned prefixlen;
    unsigned scope;
    unsigned flags;
    char name[17];
};

// Calls fn for every well-formed line of /proc/net/if_inet6 until it returns
// true. A line without all six fields ends the search. PAL_INET_FAIL when the
// file cannot be opened, else 0 when fn accepted a line, 1 when none did.
template <typename Fn>
int scan_if_inet6(Fn fn) {
    // "e" opens the file close-on-exec, so a program started meanwhile does not inherit it.
    FILE *f = std::fopen(kIfInet6Path, "re");
    if (f == nullptr) {
        return PAL_INET_FAIL;
    }
    char text[kLineMax];
    int rc = 1;
    while (std::fgets(text, sizeof text, f) != nullptr) {
        IfInet6Line l{};
        if (std::sscanf(text, kIfInet6Format, l.addr, &l.ifindex, &l.prefixlen, &l.scope, &l.flags,
                        l.name) != 6) {
            // A malformed line stops the scan instead of being skipped, so later lines are never
            // seen.
            break;
        }
        if (fn(l)) {
            rc = 0;
            break;
        }
    }
    std::fclose(f);
    return rc;
}

bool parse_hex_addr(const char *hex, struct in6_addr *addr) {
    // 32 digits, 7 colons and the terminator take exactly the 40 bytes.
    char text[PAL_INET6_DELIM_SIZE];
    pal_put_delim_in_ipv6(text, hex);
    return pal_inet_pton(AF_INET6, text, addr) == 1;
}

// The growing array of found gateways.
struct Gateways {
    struct pal_default_gateway *items = nullptr;
    int count = 0;
    int capacity = 0;

    bool append(const struct pal_default_gateway &gw) {
        if (count == capacity) {
            // Grows by kGatewayChunk records at once: the 11th record reallocates to 20 records,
            // 560 bytes. On failure items keeps the old block, which the caller still frees.
            size_t size = sizeof(gw) * static_cast<size_t>(capacity + kGatewayChunk);
            void *grown = pal_mem_realloc(0, items, size);
            if (grown == nullptr) {
                return false;
            }
            items = static_cast<struct pal_default_gateway *>(grown);
            capacity += kGatewayChunk;
        }
        items[count++] = gw;
        return true;
    }
};

// A default route of the family with a gateway and an outgoing interface
// becomes a record. False only when the array cannot grow.
bool take_route(int family, const struct nlmsghdr *h, Gateways &out) {
    // A message too short for its rtmsg is passed over, not treated as a failure.
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(struct rtmsg))) {
        return true;
    }
    // The netlink macros cast through plain char *, so they take only
    // non-const records; nothing here writes through them.
    auto *rtm = static_cast<const struct rtmsg *>(NLMSG_DATA(const_cast<struct nlmsghdr *>(h)));
    // A destination length of 0 marks a default route; any route of another family or with a
    // prefix is skipped.
    if (rtm->rtm_family != family || rtm->rtm_dst_len != 0) {
        return true;
    }
    struct pal_default_gateway gw {};
    bool have_gateway = false;
    bool have_ifindex = false;
    uint32_t expires = 0;
    size_t addr_len = family == AF_INET ? sizeof(struct in_addr) : sizeof(struct in6_addr);
    int len = static_cast<int>(RTM_PAYLOAD(h));
    for (auto *rta = RTM_RTA(const_cast<struct rtmsg *>(rtm)); RTA_OK(rta, len);
         rta = RTA_NEXT(rta, len)) {
        // Attribute types above kLastRouteAttr are ignored, even when their payload would fit.
        if (rta->rta_type > kLastRouteAttr) {
            continue;
        }
        size_t payload = RTA_PAYLOAD(rta);
        if (rta->rta_type == RTA_OIF && payload >= sizeof(uint32_t)) {
            std::memcpy(&gw.ifindex, RTA_DATA(rta), sizeof(uint32_t));
            have_ifindex = true;
        } else if (rta->rta_type == RTA_GATEWAY && payload >= addr_len) {
            std::memcpy(&gw.gateway, RTA_DATA(rta), addr_len);
            have_gateway = true;
        } else if (rta->rta_type == RTA_CACHEINFO && family == AF_INET6 &&
                   payload >= sizeof(struct rta_cacheinfo)) {
            struct rta_cacheinfo ci;
            std::memcpy(&ci, RTA_DATA(rta), sizeof ci);
            expires = ci.rta_expires;
        }
    }
    // The fixed lifetime applies unless an IPv6 route carries a non-zero expiry. The expiry comes
    // in clock ticks: 30000 with 100 ticks per second gives 300 seconds.
    gw.lifetime = family == AF_INET ? kLifetimeV4 : kLifetimeV6;
    if (expires != 0) {
        gw.lifetime = expires / static_cast<uint32_t>(sysconf(_SC_CLK_TCK));
    }
    // A route lacking either the gateway or the outgoing interface is skipped silently.
    if (!have_gateway || !have_ifindex) {
        return true;
    }
    return out.append(gw);
}

enum class Step { more, done, failed };

// The messages of one datagram: routes are taken until the dump ends.
Step read_messages(const uint8_t *at, size_t left, int family, Gateways &found) {
    while (left >= sizeof(struct nlmsghdr)) {
        auto *h = reinterpret_cast<const struct nlmsghdr *>(at);
        // A length beyond the datagram ends this datagram only; the caller then waits for the next
        // one.
        if (h->nlmsg_len < sizeof *h || h->nlmsg_len > left) {
            break;
        }
        if (h->nlmsg_type == NLMSG_ERROR) {
            // The kernel sends no more after an error answer: waiting for
            // the end of the dump would block for good.
            // NLMSG_DATA takes a non-const record; the answer is only read.
            auto *err =
                static_cast<const struct nlmsgerr *>(NLMSG_DATA(const_cast<struct nlmsghdr *>(h)));
            bool ack = h->nlmsg_len >= NLMSG_LENGTH(sizeof *err) && err->error == 0;
            return ack ? Step::done : Step::failed;
        }
        // NLMSG_DONE (3) has these bits set, so it ends the dump here; any other type with either
        // low bit set also ends it.
        if ((h->nlmsg_type & 3) != 0) {
            return Step::done;
        }
        if (h->nlmsg_type == RTM_NEWROUTE && !take_route(family, h, found)) {
            return Step::failed;
        }
        // The last message may lack its padding, so the step is capped at what is left.
        size_t step = std::min<size_t>(NLMSG_ALIGN(h->nlmsg_len), left);
        at += step;
        left -= step;
    }
    return Step::more;
}

struct NetlinkSocket {
    int fd;
};

// The whole next datagram from the kernel: sized first, so that no route is
// lost to a short buffer; datagrams from any other sender are skipped.
ssize_t recv_datagram(void *ctx, std::vector<uint8_t> &buf) {
    int fd = static_cast<NetlinkSocket *>(ctx)->fd;
    for (;;) {
        // MSG_PEEK with MSG_TRUNC gives the full datagram length without consuming it, so the
        // buffer can be sized before the real read.
        ssize_t size = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (size < 0) {
            return -1;
        }
        // The buffer only grows: it keeps the larger of its size and this datagram's.
        buf.resize(static_cast<size_t>(size) > buf.size() ? static_cast<size_t>(size) : buf.size());
        struct sockaddr_nl from {};
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0,
                             reinterpret_cast<struct sockaddr *>(&from), &from_len);
        if (n < 0) {
            return -1;
        }
        // Only datagrams from port 0, the kernel, are returned; others are consumed and dropped,
        // and the loop reads again.
        if (from_len == sizeof from && from.nl_pid == 0) {
            return n;
        }
    }
}

}  // namespace

int pal_inet_internal::gateway_dump(int family, DumpRecv recv_fn, void *ctx,
                                    struct pal_default_gateway **array, int *count) {
    Gateways found;
    std::vector<uint8_t> buf(kRecvStart);
    bool failed = false;
    for (bool done = false; !done;) {
        ssize_t n = recv_fn(ctx, buf);
        if (n < 0) {
            // An interrupted or empty receive retries. Any other error ends the loop, and whatever
            // was already found is still returned.
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            break;
        }
        // A datagram too short for a header, or whose first header is inconsistent, is discarded
        // and the loop waits for the next.
        if (n < static_cast<ssize_t>(sizeof(struct nlmsghdr))) {
            continue;
        }
        auto *h = reinterpret_cast<const struct nlmsghdr *>(buf.data());
        if (h->nlmsg_len < sizeof(struct nlmsghdr) || h->nlmsg_len > static_cast<size_t>(n)) {
            continue;
        }
        Step step = read_messages(buf.data(), static_cast<size_t>(n), family, found);
        done = step != Step::more;
        failed = step == Step::failed;
    }
    // An error answer discards even records already collected.
    if (failed || found.count == 0) {
        pal_mem_free(0, found.items);
        return PAL_INET_FAIL;
    }
    *array = found.items;
    *count = found.count;
    return 0;
}

const char *pal_inet_ntop(int family, const void *src, char *dst, size_t size) {
    return inet_ntop(family, src, dst, static_cast<socklen_t>(size));
}

int pal_inet_pton(int family, const char *src, void *dst) {
    return inet_pton(family, src, dst);
}

int pal_inet_ntoa(struct in_addr addr, char *buf) {
    inet_ntop(AF_INET, &addr, buf, INET_ADDRSTRLEN);
    return 0;
}

int pal_inet_aton(const char *text, struct in_addr *addr) {
    return inet_aton(text, addr);
}

void pal_put_delim_in_ipv6(char *out, const char *hex) {
    int o = 0;
    for (int i = 0; i < kHexDigits && hex[i] != '\0'; i++) {
        // A colon goes before every fourth digit after the first: "fe800000…" becomes
        // "fe80:0000:…".
        if (i > 0 && i % 4 == 0) {
            out[o++] = ':';
        }
        out[o++] = hex[i];
    }
    out[o] = '\0';
}

int pal_inet6_ifindex_by_name(const char *name, struct pal_inet6_ifrec *rec) {
    if (rec == nullptr || name == nullptr) {
        return PAL_INET_FAIL;
    }
    std::memset(rec, 0, sizeof *rec);
    int rc = scan_if_inet6([&](const IfInet6Line &l) {
        struct in6_addr addr;
        // Lines whose address does not parse never match, even with the right name; the first
        // matching line wins.
        if (std::strcmp(l.name, name) != 0 || !parse_hex_addr(l.addr, &addr)) {
            return false;
        }
        rec->ifindex = l.ifindex;
        return true;
    });
    return rc == 0 ? 0 : PAL_INET_FAIL;
}

int pal_inet6_addr_state_get(const struct in6_addr *addr, int *state) {
    if (addr == nullptr || state == nullptr) {
        return PAL_INET_FAIL;
    }
    int rc = scan_if_inet6([&](const IfInet6Line &l) {
        struct in6_addr listed;
        if (!parse_hex_addr(l.addr, &listed) || std::memcmp(&listed, addr, sizeof listed) != 0) {
            return false;
        }
        // The checks go in order, so tentative outranks deprecated. Flags 0xc0 give tentative,
        // 0xa0 give deprecated, and 0x80 alone gives preferred.
        if (l.flags == 0) {
            *state = PAL_INET_ADDR_PREFERRED;
        } else if (l.flags & kFlagTentative) {
            *state = PAL_INET_ADDR_TENTATIVE;
        } else if (l.flags & kFlagDeprecated) {
            *state = PAL_INET_ADDR_DEPRECATED;
        } else if (l.flags & kFlagPermanent) {
            *state = PAL_INET_ADDR_PREFERRED;
        } else {
            *state = PAL_INET_ADDR_UNKNOWN;
        }
        return true;
    });
    return rc == 0 ? 0 : PAL_INET_FAIL;
}

int pal_inet4_addr_state_get(const struct in_addr *addr, int *state) {
    if (addr == nullptr || state == nullptr) {
        return PAL_INET_FAIL;
    }
    *state = PAL_INET_ADDR_PREFERRED;
    return 0;
}

int pal_default_gateway_list_get(int family, struct pal_default_gateway **array, int *count) {
    if ((family != AF_INET && family != AF_INET6) || array == nullptr || count == nullptr) {
        return PAL_INET_FAIL;
    }
    *array = nullptr;
    *count = 0;
    NetlinkSocket sock{socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
    if (sock.fd < 0) {
        return PAL_INET_FAIL;
    }
    // The dump request: a header and one family byte.
    struct {
        struct nlmsghdr h;
        uint8_t family;
    } __attribute__((packed)) req{};
    // The packed layout keeps the request to the 16-byte header plus the family byte, with no
    // trailing padding.
    static_assert(sizeof req == 17);
    req.h.nlmsg_len = sizeof req;
    req.h.nlmsg_type = RTM_GETROUTE;
    // NLM_F_ROOT with NLM_F_MATCH asks for a dump of the whole table rather than a single route.
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_ROOT | NLM_F_MATCH;
    req.h.nlmsg_seq = 0;
    req.h.nlmsg_pid = static_cast<uint32_t>(getpid());
    req.family = static_cast<uint8_t>(family);
    // A zeroed sockaddr_nl addresses the kernel (port 0), the sender recv_datagram accepts.
    struct sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    int rc = PAL_INET_FAIL;
    // A short or failed send leaves rc at PAL_INET_FAIL. The socket is closed on every path once
    // it exists.
    if (sendto(sock.fd, &req, sizeof req, 0, reinterpret_cast<struct sockaddr *>(&kernel),
               sizeof kernel) == static_cast<ssize_t>(sizeof req)) {
        rc = pal_inet_internal::gateway_dump(family, recv_datagram, &sock, array, count);
    }
    close(sock.fd);
    return rc;
}
