/*
 * Turns kernel netlink messages about links, addresses, routes and neighbours into calls through
 * the callback table kern_cb, which starts out pointing at a table whose callbacks are all null,
 * so nothing is reported until it is replaced. Live events enter through
 * netlink_information_fetch, which dispatches on the message type. Scans go through dump, which
 * sends a request and hands each reply to a filter function. Three pieces of state are shared.
 * netlink_poll_flags is set by address events and decides whether a scan dumps a family's
 * addresses or only marks the ones already held. leftovers gathers the routes the route dump finds
 * for deletion, and they are sent only after that dump ends.
 */
#include "lib/kernel/kernel_event.h"

#include <linux/neighbour.h>
#include <net/if_arp.h>

#include <array>
#include <cstring>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/core/wire.h"
#include "lib/fmt/prefix_types.h"
#include "lib/if/if.h"
#include "lib/if/if_addr.h"
#include "lib/kernel/kernel_nbr.h"
#include "lib/kernel/kernel_route.h"
#include "lib/kernel/kernel_scope.h"
#include "lib/log/zlog.h"

namespace {

// Highest attribute types the parsers take.
constexpr int kLinkAttrMax = 29;
// Each parser sizes its tb array as Max + 1, so attribute types 0 through Max index it directly.
constexpr int kAddrAttrMax = 7;
constexpr int kRouteAttrMax = 16;
constexpr int kNeighAttrMax = 4;

// The netlink header is 16 bytes, but head reads only the first 8: a 4-byte length, a 2-byte type
// and 2-byte flags.
constexpr size_t kHeader = 16;
// Fixed parts after the header. rtm_of reads the 12 bytes as eight single bytes followed by 4-byte
// flags; ifi_of reads the type and index from the 16; nd_of reads family, ifindex and state from
// the 12.
constexpr size_t kRtmsg = 12;
constexpr size_t kIfinfomsg = 16;
constexpr size_t kIfaddrmsg = 8;
constexpr size_t kNdmsg = 12;

// A hardware-address attribute longer than this (header included) is not
// an address the interface record can hold.
constexpr uint16_t kHwAttrMax = 24;
// Neighbour states that no removal is reported for.
constexpr uint16_t kNudIgnoredExact = 0x82;
constexpr uint16_t kNudNoarp = 0x40;
// An IPv6 neighbour removal is reported as its address with a /64 length.
constexpr uint8_t kIpv6NbrPrefixlen = 64;

// No uint32_t is below this, so route_event's src_fib range test fails and the route's table
// chooses the fib.
constexpr uint32_t kFibUnset = 0xffffffff;

// Value-initialised, so every callback pointer is null and each kern_cb check below skips the
// call.
kern_cb_table empty_table{};

// Routes of the suite in a table no VRF owns, removed after the dump.
std::vector<std::vector<uint8_t>> leftovers;

struct Head {
    uint32_t len;
    uint16_t type;
    uint16_t flags;
};

Head head(const nlmsghdr *h) {
    wire::Reader r(reinterpret_cast<const uint8_t *>(h), kHeader, wire::Order::Host);
    Head hd{};
    hd.len = r.l();
    hd.type = r.w();
    hd.flags = r.w();
    return hd;
}

// A reader over the fixed part that follows the header.
wire::Reader body(const nlmsghdr *h, size_t fixed) {
    return wire::Reader(reinterpret_cast<const uint8_t *>(h) + kHeader, fixed, wire::Order::Host);
}

// The attributes after a fixed part of `fixed` bytes, into tb (cleared).
template <size_t N>
void attrs(nlmsghdr *h, size_t fixed, std::array<rtattr *, N> &tb) {
    // Cleared first so that an absent attribute reads as null, even when the message has no
    // attributes at all.
    tb.fill(nullptr);
    uint32_t len = head(h).len;
    // NLMSG_SPACE is the aligned header plus the fixed part; a message no longer than that carries
    // no attributes.
    size_t start = NLMSG_SPACE(fixed);
    if (len <= start) {
        return;
    }
    // N - 1 is passed as the highest type, which matches the Max + 1 array sizes.
    netlink_parse_rtattr(tb.data(), static_cast<int>(N - 1),
                         reinterpret_cast<rtattr *>(reinterpret_cast<uint8_t *>(h) + start),
                         static_cast<int>(len - start));
}

size_t payload_len(const rtattr *a) {
    wire::Reader r(reinterpret_cast<const uint8_t *>(a), sizeof(rtattr), wire::Order::Host);
    // rta_len counts the 4-byte attribute header, which is taken off here.
    return r.w() - sizeof(rtattr);
}

uint8_t *payload(rtattr *a) {
    return reinterpret_cast<uint8_t *>(a) + sizeof(rtattr);
}

// The attribute's address bytes, NULL when absent or shorter than alen.
uint8_t *addr_of(rtattr *a, size_t alen) {
    return a != nullptr && payload_len(a) >= alen ? payload(a) : nullptr;
}

uint32_t u32_of(rtattr *a) {
    // An absent or short attribute reads as 0, so callers cannot tell it from a real 0; a route
    // with no RTA_OIF, for instance, gets oif 0.
    if (a == nullptr || payload_len(a) < 4) {
        return 0;
    }
    wire::Reader r(payload(a), 4, wire::Order::Host);
    return r.l();
}

// The name attribute, at most 20 characters; false when absent or empty.
bool name_of(rtattr *a, char (&name)[IF_NAME_SIZE]) {
    if (a == nullptr) {
        return false;
    }
    // Copying stops at the first NUL or at the limit. A payload "eth0\0" of 5 bytes gives n = 4
    // and the name "eth0".
    size_t n = strnlen(reinterpret_cast<const char *>(payload(a)),
                       std::min(payload_len(a), static_cast<size_t>(IF_NAME_MAX)));
    std::memcpy(name, payload(a), n);
    name[n] = '\0';
    return n > 0;
}

size_t addr_len(uint8_t family) {
    // Every family other than AF_INET gets the IPv6 length.
    return family == AF_INET ? IPV4_MAX_BYTELEN : IPV6_MAX_BYTELEN;
}

bool family_taken(uint8_t family) {
    // IPv6 messages are dropped unless the kernel has reported IPv6 capability.
    return family == AF_INET || (family == AF_INET6 && kern_cap_ipv6 != 0);
}

prefix make_prefix(uint8_t family, uint8_t len, const uint8_t *addr) {
    prefix p{};
    p.family = family;
    p.prefixlen = len;
    if (addr != nullptr) {
        std::memcpy(&p.u.prefix, addr, addr_len(family));
    }
    return p;
}

interface *if_by_index(int32_t ifindex) {
    return pal_qg != nullptr ? ifg_lookup_by_index(&pal_qg->ifg, ifindex) : nullptr;
}

bool vrf_bound(uint32_t fib) {
    // The lookup takes a single byte, so no fib above 0xff is bound. A negative result from
    // fib_of_table, once cast to uint32_t, lands above 0xff and fails here.
    return pal_qg != nullptr && fib <= 0xff &&
           kva_vrf_lookup_by_fib_id(pal_qg, static_cast<uint8_t>(fib)) != nullptr;
}

struct Rtm {
    uint8_t family, dst_len, src_len, tos, table, protocol, scope, type;
    uint32_t flags;
};

Rtm rtm_of(const nlmsghdr *h) {
    wire::Reader r = body(h, kRtmsg);
    Rtm m{};
    m.family = r.c();
    m.dst_len = r.c();
    m.src_len = r.c();
    m.tos = r.c();
    m.table = r.c();
    m.protocol = r.c();
    m.scope = r.c();
    m.type = r.c();
    m.flags = r.l();
    return m;
}

// Only the table field is set, and netlink_rtmsg_fib_get maps it to a fib number.
int fib_of_table(uint8_t table) {
    rtmsg rtm{};
    rtm.rtm_table = table;
    return netlink_rtmsg_fib_get(&rtm);
}

// A route message the parsers take, with its attributes read.
struct Route {
    Rtm m;
    std::array<rtattr *, kRouteAttrMax + 1> tb;
    uint8_t *dst;
    uint8_t *gate;
    uint32_t oif;
    uint32_t metric;
    prefix p;
};

// False for a message that is short (-1 in *rc) or of a family or length
// the parsers do not take.
bool route_read(nlmsghdr *h, Route *rt, int *rc) {
    *rc = 0;
    // A message shorter than the header plus the rtmsg is an error; a family or length that is not
    // taken returns false with rc 0.
    if (head(h).len < NLMSG_LENGTH(kRtmsg)) {
        *rc = -1;
        return false;
    }
    rt->m = rtm_of(h);
    // A destination length longer than the address is refused, for example 33 for IPv4 or 129 for
    // IPv6.
    if (!family_taken(rt->m.family) || rt->m.dst_len > addr_len(rt->m.family) * 8) {
        return false;
    }
    attrs(h, kRtmsg, rt->tb);
    size_t alen = addr_len(rt->m.family);
    rt->dst = addr_of(rt->tb[RTA_DST], alen);
    rt->gate = addr_of(rt->tb[RTA_GATEWAY], alen);
    rt->oif = u32_of(rt->tb[RTA_OIF]);
    rt->metric = u32_of(rt->tb[RTA_PRIORITY]);
    rt->p = make_prefix(rt->m.family, rt->m.dst_len, rt->dst);
    return true;
}

bool cloned_or_sourced(const Rtm &m) {
    // Cloned routes and routes with a source prefix are never reported.
    return (m.flags & RTM_F_CLONED) != 0 || m.src_len != 0;
}

// A route event. Events of a fib's own namespace are that fib's; on fib 0's
// socket and the poll socket the table names the fib.
int route_event(nlmsghdr *h, bool add, uint32_t src_fib) {
    Route rt{};
    int rc;
    if (!route_read(h, &rt, &rc)) {
        return rc;
    }
    if (rt.m.type != RTN_UNICAST) {
        return 0;
    }
    uint32_t fib = src_fib >= 1 && src_fib < NETLINK_FIB_MAX
                       ? src_fib
                       : static_cast<uint32_t>(fib_of_table(rt.m.table));
    // Redirect and kernel-protocol routes are dropped. Additions of our own protocol are dropped
    // too, but their removals still reach the callback.
    if (!vrf_bound(fib) || cloned_or_sourced(rt.m) || rt.m.protocol == RTPROT_REDIRECT ||
        rt.m.protocol == RTPROT_KERNEL || (add && rt.m.protocol == KERN_RTPROT_OWN)) {
        return 0;
    }
    // A route needs a gateway or an output interface before it can be reported.
    if (rt.gate == nullptr && rt.oif == 0) {
        return 0;
    }
    bool v4 = rt.m.family == AF_INET;
    if (add) {
        kern_cb_route_add_fn fn = v4 ? kern_cb->ipv4_route_add : kern_cb->ipv6_route_add;
        if (fn != nullptr) {
            // The flags argument is 0 here, whereas the route dump passes KERN_ROUTE_FLAG_OWN for
            // routes of our own protocol.
            fn(1, &rt.p, rt.oif, rt.gate, 0, rt.metric, fib);
        }
    } else {
        kern_cb_route_del_fn fn = v4 ? kern_cb->ipv4_route_del : kern_cb->ipv6_route_del;
        if (fn != nullptr) {
            fn(1, &rt.p, rt.oif, rt.gate, fib);
        }
    }
    return 0;
}

struct Ifi {
    uint16_t type;
    int32_t index;
};

Ifi ifi_of(const nlmsghdr *h) {
    wire::Reader r = body(h, kIfinfomsg);
    // Skips the family byte and the pad byte to reach the 2-byte device type, followed by the
    // 4-byte index.
    r.skip(2);
    Ifi i{};
    i.type = r.w();
    i.index = static_cast<int32_t>(r.l());
    return i;
}

// A link message with its attributes, its name and our interface of that
// name (NULL when we have none).
struct Link {
    std::array<rtattr *, kLinkAttrMax + 1> tb;
    char name[IF_NAME_SIZE];
    Ifi ifi;
    interface *ifp;
};

// False for a message too short or without a name.
bool link_read(nlmsghdr *h, Link *l) {
    // Without pal_qg there are no interfaces to look a name up in, so the message is refused.
    if (head(h).len < NLMSG_LENGTH(kIfinfomsg) || pal_qg == nullptr) {
        return false;
    }
    attrs(h, kIfinfomsg, l->tb);
    if (!name_of(l->tb[IFLA_IFNAME], l->name)) {
        return false;
    }
    l->ifi = ifi_of(h);
    // The interface is matched by name, not by the index the message carries.
    l->ifp = ifg_lookup_by_name(&pal_qg->ifg, l->name);
    return true;
}

struct Nd {
    uint8_t family;
    int32_t ifindex;
    uint16_t state;
};

Nd nd_of(const nlmsghdr *h) {
    wire::Reader r = body(h, kNdmsg);
    Nd n{};
    n.family = r.c();
    // Skips the three pad bytes between the family byte and the 4-byte ifindex.
    r.skip(3);
    n.ifindex = static_cast<int32_t>(r.l());
    n.state = r.w();
    return n;
}

// Sends the leftovers the route dump collected, on the socket of the
// namespace it read, once the dump is over.
int leftovers_remove() {
    int status = 0;
    // The list is swapped out before the sends. Anything added while they run goes into a fresh
    // vector rather than the one being walked, and the global list is left empty.
    std::vector<std::vector<uint8_t>> todo;
    todo.swap(leftovers);
    for (auto &m : todo) {
        int rc = netlink_talk(reinterpret_cast<nlmsghdr *>(m.data()), netlink_cmd[0]);
        // The first failure is kept, but the remaining removals are still sent.
        if (rc < 0 && status == 0) {
            status = rc;
        }
    }
    return status;
}

int dump(int family, int type, netlink_sock *nl, netlink_filter_fn filter, void *arg) {
    if (nl == nullptr) {
        return -1;
    }
    int rc = netlink_request(family, type, nl);
    if (rc < 0) {
        return rc;
    }
    // Each reply is parsed by the filter, with arg passed through to it.
    return netlink_parse_info(filter, nl, arg);
}

// An address family's dump, or, when nothing changed, the mark on every
// address that it is as the kernel has it.
int address_scan(uint32_t bit, int family) {
    // A set bit means an address event of this family arrived since the last scan. The bit is
    // cleared only after a successful dump, so a failed dump is tried again on the next scan.
    if ((netlink_poll_flags & bit) != 0) {
        int rc = dump(family, RTM_GETADDR, &netlink_poll, netlink_addr_update, nullptr);
        if (rc < 0) {
            return rc;
        }
        netlink_poll_flags &= ~bit;
        return 0;
    }
    if (pal_qg == nullptr) {
        return 0;
    }
    // With no pending event, every connected address of the family is marked
    // IFC_STATE_KERNEL_SCAN. The lambda captures nothing, so it converts to a plain function
    // pointer, and the family rides in the void pointer.
    if_table_walk(
        &pal_qg->ifg,
        [](interface *ifp, void *arg) {
            auto fam = static_cast<int>(reinterpret_cast<intptr_t>(arg));
            for (connected_address *c = fam == AF_INET ? ifp->ifc_ipv4 : ifp->ifc_ipv6;
                 c != nullptr; c = c->next) {
                c->state |= IFC_STATE_KERNEL_SCAN;
            }
            return 0;
        },
        reinterpret_cast<void *>(static_cast<intptr_t>(family)));
    return 0;
}

}  // namespace

extern "C" {

struct kern_cb_table *kern_cb = &empty_table;
// Holds the NETLINK_POLL_IPV4 and NETLINK_POLL_IPV6 bits that address_scan reads and clears.
uint32_t netlink_poll_flags = 0;

int netlink_information_fetch(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg) {
    // Only the low byte of the socket's value is used, so 0x105 gives fib 5. A null arg marks the
    // poll socket.
    uint32_t fib = arg != nullptr ? (*static_cast<uint32_t *>(arg) & 0xff) : NETLINK_POLL_FIB;
    switch (head(h).type) {
        case RTM_NEWLINK:
            return netlink_new_link(snl, h, fib);
        case RTM_DELLINK:
            return netlink_del_link(snl, h, fib);
        case RTM_NEWADDR:
        case RTM_DELADDR:
            return netlink_newdel_addr(snl, h, fib);
        case RTM_NEWROUTE:
            return route_event(h, true, fib);
        case RTM_DELROUTE:
            return route_event(h, false, fib);
        case RTM_NEWNEIGH:
            return netlink_new_neigh(snl, h);
        case RTM_DELNEIGH:
            // A neighbour deletion is passed on with no extra argument, whatever the socket.
            return netlink_del_neigh(snl, h, nullptr);
        default:
            return 0;
    }
}

int netlink_new_link(struct sockaddr_nl *, struct nlmsghdr *h, uint32_t fib) {
    Link l;
    if (!link_read(h, &l)) {
        return -1;
    }
    interface *ifp = l.ifp;
    // A link of another namespace that bears the name of one of ours.
    if (fib != NETLINK_POLL_FIB && ifp != nullptr && ifp->vrf != nullptr &&
        ifp->vrf->fib_id != fib) {
        return 0;
    }
    // A filter that returns 0 keeps the link from being reported.
    if (ifp != nullptr && kern_cb->link_add_filter != nullptr &&
        kern_cb->link_add_filter(ifp->owner_info) == 0) {
        return 0;
    }
    uint8_t hw[IF_HWADDR_MAX] = {};
    uint32_t hw_len = 0;
    rtattr *a = l.tb[IFLA_ADDRESS];
    // The hardware address is taken only when the whole attribute fits in 24 bytes, which means a
    // payload of at most 20. A longer one is reported with hw_len 0.
    if (a != nullptr && payload_len(a) + sizeof(rtattr) <= kHwAttrMax) {
        hw_len = static_cast<uint32_t>(payload_len(a));
        std::memcpy(hw, payload(a), hw_len);
    }
    uint32_t mtu = u32_of(l.tb[IFLA_MTU]);
    // Without the fib 0 VRF, no link is reported.
    kva_vrf *vrf0 = kva_vrf_lookup_by_fib_id(pal_qg, 0);
    if (vrf0 == nullptr) {
        return -1;
    }
    uint16_t type = pal_if_type(l.ifi.type);
    // Loopback links are not reported once the fib 0 VRF has a name.
    if (type == IF_TYPE_LOOPBACK && vrf0->name != nullptr) {
        return 0;
    }
    if (kern_cb->link_add != nullptr) {
        kern_cb->link_add(0, l.name, l.ifi.index, type, hw_len, hw, mtu, 1);
    }
    return 0;
}

int netlink_link_update(struct sockaddr_nl *snl, struct nlmsghdr *h, void *) {
    if (head(h).type != RTM_NEWLINK) {
        return 0;
    }
    int rc = netlink_new_link(snl, h, NETLINK_POLL_FIB);
    if (rc >= 0) {
        // The interface is looked up by index after link_add has run, so an interface that call
        // created is marked as seen as well.
        interface *ifp = if_by_index(ifi_of(h).index);
        if (ifp != nullptr) {
            ifp->status |= IF_STATUS_SEEN;
        }
    }
    return rc;
}

int netlink_del_link(struct sockaddr_nl *, struct nlmsghdr *h, uint32_t) {
    Link l;
    if (!link_read(h, &l)) {
        return -1;
    }
    interface *ifp = l.ifp;
    // Links we hold no interface for are ignored.
    if (ifp == nullptr) {
        return 0;
    }
    if (kern_cb->link_del_filter != nullptr && kern_cb->link_del_filter(ifp->owner_info) == 0) {
        return 0;
    }
    if (kern_cb->link_del != nullptr) {
        kern_cb->link_del(l.name);
    }
    return 0;
}

int netlink_newdel_addr(struct sockaddr_nl *snl, struct nlmsghdr *h, uint32_t fib) {
    if (head(h).len < NLMSG_LENGTH(kIfaddrmsg)) {
        return 0;
    }
    uint8_t family = body(h, kIfaddrmsg).c();
    // The family's poll bit is set, so the next address_scan does a full dump of that family
    // whether or not the address is reported now.
    if (family == AF_INET) {
        netlink_update_ipv4_address_set();
    } else if (family == AF_INET6 && kern_cap_ipv6 != 0) {
        netlink_update_ipv6_address_set();
    }
    // Reported now only when an addr_gate callback exists and returns 0; otherwise the event waits
    // for the next scan.
    if (kern_cb->addr_gate != nullptr && kern_cb->addr_gate(snl, h, fib) == 0) {
        netlink_addr_update(snl, h, nullptr);
    }
    return 0;
}

int netlink_addr_update(struct sockaddr_nl *, struct nlmsghdr *h, void *) {
    Head hd = head(h);
    if (hd.type != RTM_NEWADDR && hd.type != RTM_DELADDR) {
        return 0;
    }
    if (hd.len < NLMSG_LENGTH(kIfaddrmsg)) {
        return -1;
    }
    wire::Reader r = body(h, kIfaddrmsg);
    uint8_t family = r.c();
    uint8_t prefixlen = r.c();
    r.skip(2);
    auto ifindex = static_cast<int32_t>(r.l());
    if (!family_taken(family)) {
        return 0;
    }
    size_t alen = addr_len(family);
    // A prefix length longer than the address, such as 33 for IPv4, is an error.
    if (prefixlen > alen * 8) {
        return -1;
    }
    std::array<rtattr *, kAddrAttrMax + 1> tb;
    attrs(h, kIfaddrmsg, tb);
    interface *ifp = if_by_index(ifindex);
    if (ifp == nullptr) {
        return -1;
    }
    uint8_t *local = addr_of(tb[IFA_LOCAL], alen);
    uint8_t *address = addr_of(tb[IFA_ADDRESS], alen);
    bool p2p = (ifp->flags & IF_FLAG_POINTOPOINT) != 0;
    // On point-to-point links IFA_LOCAL is preferred. Elsewhere IFA_ADDRESS is preferred and
    // IFA_LOCAL is the fallback, so a broadcast link with both uses IFA_ADDRESS.
    uint8_t *addr = p2p && local != nullptr ? local : (address != nullptr ? address : local);
    if (addr == nullptr) {
        return 0;
    }
    uint8_t *dest = nullptr;
    if (p2p) {
        // The peer is passed only when it differs from the local address.
        if (address != nullptr && local != nullptr && std::memcmp(address, local, alen) != 0) {
            dest = address;
        }
    } else {
        dest = addr_of(tb[IFA_BROADCAST], alen);
    }
    prefix p = make_prefix(family, prefixlen, addr);
    if (family == AF_INET) {
        // 224.0.0.0/4: multicast, not an address of the interface.
        if ((addr[0] & 0xf0) == 0xe0 || kern_cb->ipv4_addr == nullptr) {
            return 0;
        }
        kern_cb->ipv4_addr(hd.type, ifp, &p, dest);
    } else {
        // ff00::/8 is IPv6 multicast, not an address of the interface.
        if (addr[0] == 0xff || kern_cb->ipv6_addr == nullptr) {
            return 0;
        }
        kern_cb->ipv6_addr(hd.type, ifp, &p, dest);
    }
    return 0;
}

int netlink_update_ipv4_address_set(void) {
    netlink_poll_flags |= NETLINK_POLL_IPV4;
    return 0;
}

int netlink_update_ipv6_address_set(void) {
    netlink_poll_flags |= NETLINK_POLL_IPV6;
    return 0;
}

int netlink_new_route(struct sockaddr_nl *, struct nlmsghdr *h) {
    // A fib outside the socket range, so the route's table chooses the fib.
    return route_event(h, true, kFibUnset);
}

int netlink_del_route(struct sockaddr_nl *, struct nlmsghdr *h) {
    return route_event(h, false, kFibUnset);
}

// Filter for the route dump. Unlike the live events it also takes blackhole routes, and it marks
// our own protocol's routes with KERN_ROUTE_FLAG_OWN instead of dropping them.
int netlink_routing_table(struct sockaddr_nl *, struct nlmsghdr *h, void *) {
    Head hd = head(h);
    if (hd.type != RTM_NEWROUTE) {
        return 0;
    }
    Route rt{};
    int rc;
    if (!route_read(h, &rt, &rc)) {
        return rc;
    }
    bool blackhole = rt.m.type == RTN_BLACKHOLE;
    if ((rt.m.type != RTN_UNICAST && !blackhole) || cloned_or_sourced(rt.m) ||
        rt.m.protocol == RTPROT_REDIRECT || rt.m.protocol == RTPROT_KERNEL) {
        return 0;
    }
    if (rt.gate == nullptr && rt.oif == 0 && !blackhole) {
        return 0;
    }
    auto fib = static_cast<uint32_t>(fib_of_table(rt.m.table));
    if (vrf_bound(fib)) {
        uint32_t flags = rt.m.protocol == KERN_RTPROT_OWN ? KERN_ROUTE_FLAG_OWN : 0;
        kern_cb_route_add_fn fn =
            rt.m.family == AF_INET ? kern_cb->ipv4_route_add : kern_cb->ipv6_route_add;
        if (fn != nullptr) {
            fn(1, &rt.p, rt.oif, rt.gate, flags, rt.metric, fib);
        }
        return 0;
    }
    // In a table no VRF owns, only routes of our own protocol are dealt with, by queueing their
    // removal; routes of other protocols there are left alone.
    if (rt.m.protocol == KERN_RTPROT_OWN) {
        // A request sent from inside the dump would get in the way of its
        // parts: the removal waits until the dump is over.
        auto *m = reinterpret_cast<uint8_t *>(h);
        // The whole message is copied, attributes included, so the removal names the same route.
        // Only the type and flags are rewritten, which turns it into a plain delete request.
        std::vector<uint8_t> del(m, m + hd.len);
        auto *dh = reinterpret_cast<nlmsghdr *>(del.data());
        dh->nlmsg_type = RTM_DELROUTE;
        dh->nlmsg_flags = NLM_F_REQUEST;
        leftovers.push_back(std::move(del));
    }
    return 0;
}

// Filter for a dump of the main and local tables. Each route whose output interface belongs to a
// virtual router other than 0 is re-added to that interface's fib. Unlike the other filters, it
// does not skip kernel-protocol routes.
int netlink_vrf_route_reinstall(struct sockaddr_nl *, struct nlmsghdr *h, void *) {
    if (head(h).type != RTM_NEWROUTE) {
        return 0;
    }
    Route rt{};
    int rc;
    if (!route_read(h, &rt, &rc)) {
        return rc;
    }
    uint8_t type = rt.m.type;
    bool blackhole = type == RTN_BLACKHOLE;
    bool kind_ok = type == RTN_UNICAST || type == RTN_LOCAL || type == RTN_BROADCAST || blackhole;
    if ((rt.m.table != RT_TABLE_MAIN && rt.m.table != RT_TABLE_LOCAL) || !kind_ok ||
        cloned_or_sourced(rt.m) || rt.m.protocol == RTPROT_REDIRECT) {
        return 0;
    }
    if (rt.gate == nullptr && rt.oif == 0 && !blackhole) {
        return 0;
    }
    interface *ifp = if_by_index(static_cast<int32_t>(rt.oif));
    // Routes with no output interface, or whose interface has no virtual router or belongs to
    // virtual router 0, are left where they are.
    if (ifp == nullptr || ifp->vr == nullptr || ifp->vr->id == 0) {
        return 0;
    }
    uint8_t flags = rt.m.protocol == KERN_RTPROT_OWN ? KERN_ROUTE_FLAG_OWN : 0;
    return netlink_route(RTM_NEWROUTE, rt.m.family, &rt.p.u.prefix, rt.m.dst_len, rt.gate,
                         static_cast<int>(rt.oif), flags, 0, kernel_scope::fib_of(ifp), rt.metric,
                         type, 0);
}

int netlink_new_neigh(struct sockaddr_nl *, struct nlmsghdr *h) {
    // Nothing is reported for a new neighbour: only a short message fails.
    return head(h).len < NLMSG_LENGTH(kNdmsg) ? -1 : 0;
}

// Also serves as the dump filter in netlink_neigh_delete, where each dumped neighbour is reported
// as removed whatever its message type.
int netlink_del_neigh(struct sockaddr_nl *, struct nlmsghdr *h, void *) {
    if (head(h).len < NLMSG_LENGTH(kNdmsg)) {
        return -1;
    }
    Nd nd = nd_of(h);
    if (!family_taken(nd.family)) {
        return 0;
    }
    if (nd.state == kNudIgnoredExact || (nd.state & kNudNoarp) != 0) {
        return 0;
    }
    interface *ifp = if_by_index(nd.ifindex);
    if (ifp == nullptr) {
        return -1;
    }
    std::array<rtattr *, kNeighAttrMax + 1> tb;
    attrs(h, kNdmsg, tb);
    uint8_t *dst = addr_of(tb[NDA_DST], addr_len(nd.family));
    // Any non-empty link-layer payload is passed on, whatever its length.
    uint8_t *lladdr = tb[NDA_LLADDR] != nullptr && payload_len(tb[NDA_LLADDR]) > 0
                          ? payload(tb[NDA_LLADDR])
                          : nullptr;
    int permanent = (nd.state & PAL_NUD_PERMANENT) != 0 ? 1 : 0;
    if (nd.family == AF_INET6) {
        prefix p = make_prefix(AF_INET6, kIpv6NbrPrefixlen, dst);
        if (kern_cb->ipv6_nbr_del != nullptr) {
            kern_cb->ipv6_nbr_del(&p, ifp, lladdr, permanent);
        }
    } else if (kern_cb->ipv4_nbr_del != nullptr) {
        kern_cb->ipv4_nbr_del(dst, lladdr, ifp, permanent);
    }
    return 0;
}

int netlink_neigh_table(struct sockaddr_nl *, struct nlmsghdr *h, void *arg) {
    Head hd = head(h);
    if (hd.type != RTM_NEWNEIGH && hd.type != RTM_DELNEIGH) {
        zlog_err(pal_qg, "Not RTM_NEWNEIGH: %08x %08x %08x\n", hd.len, hd.type, hd.flags);
        return 0;
    }
    // Removals seen during the table dump are skipped silently.
    if (hd.type == RTM_DELNEIGH) {
        return 0;
    }
    if (hd.len < NLMSG_LENGTH(kNdmsg)) {
        return -1;
    }
    Nd nd = nd_of(h);
    interface *ifp = if_by_index(nd.ifindex);
    if (ifp == nullptr) {
        return -1;
    }
    // Only IPv6 neighbours are listed, and the interface named "lo" is skipped.
    if (nd.family != AF_INET6 || std::strcmp(ifp->name, "lo") == 0) {
        return 0;
    }
    std::array<rtattr *, kNeighAttrMax + 1> tb;
    attrs(h, kNdmsg, tb);
    pal_nbr_entry e{};
    if (uint8_t *dst = addr_of(tb[NDA_DST], IPV6_MAX_BYTELEN)) {
        std::memcpy(&e.addr, dst, IPV6_MAX_BYTELEN);
    }
    // The 6-byte link-layer address is read as big-endian 16-bit words into the entry's mac array.
    if (uint8_t *ll = addr_of(tb[NDA_LLADDR], 6)) {
        wire::Reader r(ll, 6, wire::Order::Big);
        for (uint16_t &word : e.mac) {
            word = r.w();
        }
    }
    e.ifp = ifp;
    e.state = nd.state;
    // The entry is filled into the caller's output passed as arg.
    return pal_raq_nbr_entry(&e, static_cast<pal_nbr_output *>(arg));
}

int netlink_update_interface_all(void) {
    // Links are dumped first; if that dump fails, no address scan runs.
    int rc = dump(AF_PACKET, RTM_GETLINK, &netlink_poll, netlink_link_update, nullptr);
    if (rc < 0) {
        return rc;
    }
    // One family's failure (an address on an interface we keep no record
    // of) must not keep the other's addresses from the daemon.
    int status = address_scan(NETLINK_POLL_IPV4, AF_INET);
    if (kern_cap_ipv6 != 0) {
        rc = address_scan(NETLINK_POLL_IPV6, AF_INET6);
        if (status == 0) {
            status = rc;
        }
    }
    return status;
}

int pal_kernel_if_scan(void) {
    // Both bits are set so that both families get a full address dump; the scan's result is
    // ignored.
    netlink_update_ipv4_address_set();
    netlink_update_ipv6_address_set();
    netlink_update_interface_all();
    return 0;
}

int pal_kernel_if_update_all(void) {
    return netlink_update_interface_all();
}

int netlink_route_read(void) {
    int status = 0;
    // The break skips IPv6 when the kernel lacks it.
    for (int family : {AF_INET, AF_INET6}) {
        if (family == AF_INET6 && kern_cap_ipv6 == 0) {
            break;
        }
        int rc = dump(family, RTM_GETROUTE, netlink_cmd[0], netlink_routing_table, nullptr);
        // Leftovers are removed after each family's dump, even a failed one, so no stale messages
        // carry over.
        int removed = leftovers_remove();
        if (status == 0) {
            // Only the first error is kept. A failed dump outranks a failed removal in the same
            // round.
            status = rc < 0 ? rc : (removed < 0 ? removed : 0);
        }
    }
    return status;
}

int pal_kernel_route_scan(void *) {
    netlink_route_read();
    return 0;
}

int pal_kernel_scan_all(void) {
    pal_kernel_if_scan();
    pal_kernel_route_scan(nullptr);
    return 0;
}

int netlink_neigh_read(struct pal_nbr_output *out) {
    if (kern_cap_ipv6 == 0) {
        return 0;
    }
    return dump(AF_INET6, RTM_GETNEIGH, netlink_cmd[0], netlink_neigh_table, out);
}

int netlink_neigh_delete(void) {
    if (kern_cap_ipv6 == 0) {
        return 0;
    }
    return dump(AF_INET6, RTM_GETNEIGH, netlink_cmd[0], netlink_del_neigh, nullptr);
}

int kernel_ipv6_nbr_show(struct pal_nbr_output *out) {
    int rc = netlink_neigh_read(out);
    // Positive results from the dump are reported as 0.
    return rc > 0 ? 0 : rc;
}

int kernel_ipv6_nbr_flush(void) {
    int rc = netlink_neigh_delete();
    return rc > 0 ? 0 : rc;
}

int netlink_link_hwaddr_update(struct interface *ifp, struct rtattr *rta) {
    if (ifp == nullptr || rta == nullptr) {
        return 0;
    }
    size_t len = payload_len(rta);
    // An attribute too long for the record is ignored and the stored address is left unchanged.
    if (len + sizeof(rtattr) > kHwAttrMax) {
        return 0;
    }
    const uint8_t *bytes = payload(rta);
    // Only the new payload's length of bytes is compared, so a change in length alone is not seen
    // as a change.
    bool changed = std::memcmp(ifp->hw_addr, bytes, len) != 0;
    std::memcpy(ifp->hw_addr, bytes, len);
    bool zero = true;
    for (size_t i = 0; i < len; i++) {
        zero = zero && bytes[i] == 0;
    }
    // An all-zero address is still copied in, but its length is set to 0 and 0 is returned.
    // Otherwise 1 means the bytes changed.
    if (zero) {
        ifp->hw_addr_len = 0;
        return 0;
    }
    ifp->hw_addr_len = static_cast<uint32_t>(len);
    return changed ? 1 : 0;
}

// Maps an ARPHRD device type to the interface type. Any type not listed becomes PAL_IF_TYPE_OTHER.
uint16_t pal_if_type(uint16_t arphrd) {
    switch (arphrd) {
        case ARPHRD_ETHER:
            return IF_TYPE_ETHERNET;
        case ARPHRD_DLCI:
            return IF_TYPE_FRAME_RELAY;
        case ARPHRD_ATM:
            return IF_TYPE_ATM;
        case ARPHRD_PPP:
            return IF_TYPE_PPP;
        case ARPHRD_CISCO:
            return IF_TYPE_HDLC;
        case ARPHRD_TUNNEL:
            return IF_TYPE_IPIP;
        case ARPHRD_LOOPBACK:
            return IF_TYPE_LOOPBACK;
        case ARPHRD_SIT:
            return IF_TYPE_IPV6_IN_IPV4;
        case ARPHRD_IPGRE:
            return IF_TYPE_GRE;
        default:
            return PAL_IF_TYPE_OTHER;
    }
}

}  // extern "C"
