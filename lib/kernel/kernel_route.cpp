/*
 * Builds one rtnetlink request at a time for routes, interface addresses, policy rules and static
 * neighbour entries, and sends each with netlink_talk, which returns the kernel's answer. Each
 * request is filled in a zeroed stack buffer: a header and payload from start (or msg::request for
 * route-shaped ones), then attributes added within the buffer's size. Route, address and neighbour
 * requests go out on a fib's listen socket, taken from the fib number or from the interface's VRF,
 * while rules use netlink_cmd[0]. After the first answer, a route sent to a fib other than 0 is
 * sent once more to the main table through msg::copy_to_main. The nexthop wrappers all lead into
 * netlink_route.
 */
#include "lib/kernel/kernel_route.h"

#include <linux/fib_rules.h>
#include <linux/neighbour.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/core/wire.h"
#include "lib/if/if_addr.h"
#include "lib/if/if_util.h"
#include "lib/kernel/kernel_route_msg.h"
#include "lib/kernel/kernel_scope.h"
#include "lib/kernel/netlink.h"

namespace msg = kernel_route_msg;

namespace {

// Buffer sizes for route, address and neighbour requests; each size is also the room handed to
// addattr, so attributes stay inside the buffer.
constexpr int kRouteRequest = 1052;
constexpr int kAddrRequest = 1048;
constexpr int kNeighRequest = 284;
// Looked up by if_nametoindex for IPv6 blackholes; a result of 0 leaves the request without
// RTA_OIF.
constexpr const char *kLoopback = "lo";
// The device kernel's rule attributes: the fib's table and a rule name.
constexpr int kRuleAttrFib = 16;
constexpr int kRuleAttrName = 18;
constexpr uint8_t kRuleProtoBoot = RTPROT_BOOT;
// Neighbour additions: a new entry, and the replacement of one that exists.
constexpr uint16_t kNeighCreate = NLM_F_CREATE | NLM_F_EXCL;
constexpr uint16_t kNeighReplace = NLM_F_CREATE | NLM_F_REPLACE;
// Six link-layer bytes, built from the caller's three 16-bit words.
constexpr int kMacLen = 6;

// The rtmsg fields that depend on the command and the route kind.
struct RouteShape {
    uint8_t protocol;
    uint8_t scope;
    uint8_t type;
};

// Only additions and the deletion of a connected route get a shape; any other command or kind
// leaves protocol, scope and type at 0. Example: RTM_NEWROUTE with KERN_RT_KIND_LOCAL gives the
// kernel protocol, host scope and local type.
RouteShape shape_of(int cmd, int kind, bool blackhole) {
    if (cmd == RTM_NEWROUTE) {
        switch (kind) {
            case KERN_RT_KIND_OWN:
            case KERN_RT_KIND_CONNECTED:
                return {msg::kOwnProtocol, RT_SCOPE_UNIVERSE,
                        static_cast<uint8_t>(blackhole ? RTN_BLACKHOLE : RTN_UNICAST)};
            case KERN_RT_KIND_LOCAL:
                return {RTPROT_KERNEL, RT_SCOPE_HOST, RTN_LOCAL};
            case KERN_RT_KIND_BROADCAST:
                return {RTPROT_KERNEL, RT_SCOPE_LINK, RTN_BROADCAST};
            default:
                return {0, 0, 0};
        }
    }
    if (cmd == RTM_DELROUTE && kind == KERN_RT_KIND_CONNECTED) {
        return {RTPROT_KERNEL, RT_SCOPE_LINK, RTN_UNICAST};
    }
    return {0, 0, 0};
}

// Starts a request in a zeroed buffer: the header (NLM_F_REQUEST and the
// flags) and the payload that follows it.
template <typename Payload>
Payload *start(uint8_t *buf, int cmd, uint16_t flags) {
    // The length covers only the header and payload; each attribute added later grows nlmsg_len.
    // The zeroed buffer supplies every field not set here.
    auto *n = reinterpret_cast<nlmsghdr *>(buf);
    n->nlmsg_len = NLMSG_LENGTH(sizeof(Payload));
    n->nlmsg_type = static_cast<uint16_t>(cmd);
    n->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    return static_cast<Payload *>(NLMSG_DATA(n));
}

// The listen socket of the fib of the interface's VRF, or NULL.
netlink_sock *if_fib_socket(const interface *ifp) {
    // NULL when there is no interface or no VRF, or when fib_socket rejects the fib id.
    return ifp != nullptr && ifp->vrf != nullptr ? msg::fib_socket(ifp->vrf->fib_id) : nullptr;
}

uint8_t address_length(int family, const interface *ifp, const connected_address *ifc) {
    if (if_is_pointopoint(ifp) != 0) {
        if (family == AF_INET && if_is_ipv4_unnumbered(ifp) != 0) {
            return IPV4_MAX_BITLEN;
        }
        if (family == AF_INET6 && if_is_ipv6_unnumbered(ifp) != 0) {
            return IPV6_MAX_BITLEN;
        }
    }
    return ifc->address->prefixlen;
}

// A prefix whose address can be read as the family's.
bool prefix_of(const prefix *p, int family) {
    // Rejects other families and mismatched prefixes before any address bytes are read.
    return p != nullptr && (family == AF_INET || family == AF_INET6) && p->family == family;
}

int nexthop_route(int cmd, prefix *p, kernel_nexthop *nh, int family, int fib, bool nonzero_gw) {
    if (nh == nullptr || !prefix_of(p, family)) {
        return -1;
    }
    const uint8_t *gate = nh->gateway;
    // The zero test covers all 16 bytes, while netlink_route sends only 4 of them for IPv4.
    // Without nonzero_gw, an all-zero gateway is still sent as RTA_GATEWAY.
    if (nonzero_gw && std::all_of(std::begin(nh->gateway), std::end(nh->gateway),
                                  [](uint8_t b) { return b == 0; })) {
        gate = nullptr;
    }
    // Kind OWN and full_result 1, so the caller gets the kernel's errno. Metric 0 and flags2 0
    // mean that only the nexthop's first flag byte can make a blackhole.
    return netlink_route(cmd, family, &p->u.prefix, p->prefixlen, gate, nh->ifindex, nh->flags, 0,
                         fib, 0, KERN_RT_KIND_OWN, 1);
}

// A policy rule for the fib with an optional name attribute.
int rule_update(int cmd, int family, int fib, int name_attr, const char *name) {
    // Rules for every fib go on fib 0's command socket.
    netlink_sock *nl = netlink_cmd[0];
    if (nl == nullptr) {
        return -1;
    }
    alignas(nlmsghdr) uint8_t buf[kRouteRequest] = {};
    bool add = cmd == RTM_NEWRULE;
    // A rule header has the layout of an rtmsg: table 0, protocol boot,
    // scope 0, type (action) "to a table" for an addition.
    nlmsghdr *n = msg::request(buf, cmd, add ? NLM_F_CREATE | NLM_F_EXCL : 0, family, 0, 0);
    auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(n));
    rtm->rtm_protocol = kRuleProtoBoot;
    // A deletion leaves the type at 0.
    rtm->rtm_type = add ? FR_ACT_TO_TBL : 0;
    // bad collects the results of both additions by OR, so a failure of either stops the send.
    int bad = addattr32(n, kRouteRequest, kRuleAttrFib, static_cast<uint32_t>(fib));
    if (name != nullptr) {
        bad |=
            addattr_l(n, kRouteRequest, name_attr, name, static_cast<int>(std::strlen(name) + 1));
    }
    if (bad != 0) {
        return -1;
    }
    return netlink_talk(n, nl);
}

// One static neighbour request; the kernel's answer, or -1 before sending.
int neighbour(int cmd, uint16_t flags, int family, const void *addr, const uint16_t *mac,
              interface *ifp, uint16_t state) {
    // This NULL check also covers a NULL interface, and it must come before ifp->ifindex is read
    // below.
    netlink_sock *nl = if_fib_socket(ifp);
    if (nl == nullptr) {
        return -1;
    }
    alignas(nlmsghdr) uint8_t buf[kNeighRequest] = {};
    auto *n = reinterpret_cast<nlmsghdr *>(buf);
    auto *ndm = start<ndmsg>(buf, cmd, flags);
    ndm->ndm_family = static_cast<uint8_t>(family);
    ndm->ndm_ifindex = ifp->ifindex;
    ndm->ndm_state = state;
    addattr_l(n, kNeighRequest, NDA_DST, addr, msg::addr_len(family));
    if (mac != nullptr) {
        uint8_t ll[kMacLen];
        // The three words fill the six bytes in order, written with wire::Order::Big, as in the
        // header's bytes 1-2, 3-4, 5-6 layout.
        wire::Writer w(ll, sizeof ll, wire::Order::Big);
        for (int i = 0; i < 3; i++) {
            w.w(mac[i]);
        }
        addattr_l(n, kNeighRequest, NDA_LLADDR, ll, kMacLen);
    }
    return netlink_talk(n, nl);
}

}  // namespace

namespace kernel_route_msg {

// rtm_table is 8 bits wide, so callers check the fib against NETLINK_FIB_MAX before calling.
nlmsghdr *request(uint8_t *buf, int cmd, uint16_t flags, int family, int dst_len, int fib) {
    auto *rtm = start<rtmsg>(buf, cmd, flags);
    rtm->rtm_family = static_cast<uint8_t>(family);
    rtm->rtm_dst_len = static_cast<uint8_t>(dst_len);
    rtm->rtm_table = static_cast<uint8_t>(fib);
    return reinterpret_cast<nlmsghdr *>(buf);
}

netlink_sock *fib_socket(int fib) {
    // The bounds check comes before the index into netlink_listen.
    return fib >= 0 && fib < NETLINK_FIB_MAX ? netlink_listen[fib] : nullptr;
}

void copy_to_main(nlmsghdr *n, netlink_sock *nl, int fib) {
    if (fib == 0) {
        return;
    }
    // Only the table changes, so the same destination, gateway, flags and metric are sent again,
    // and the answer is dropped.
    static_cast<rtmsg *>(NLMSG_DATA(n))->rtm_table = RT_TABLE_MAIN;
    netlink_talk(n, nl);
}

}  // namespace kernel_route_msg

extern "C" {

int netlink_route(int cmd, int family, const void *dest, int length, const void *gate, int ifindex,
                  uint8_t flags, uint8_t flags2, int fib, uint32_t metric, int kind,
                  int full_result) {
    // Checked before anything is built, so the 8-bit table cast in msg::request always fits.
    if (fib < 0 || fib >= NETLINK_FIB_MAX) {
        return -1;
    }
    alignas(nlmsghdr) uint8_t buf[kRouteRequest] = {};
    // NLM_F_CREATE is set for deletions too.
    nlmsghdr *n = msg::request(buf, cmd, NLM_F_CREATE, family, length, fib);
    auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(n));

    bool blackhole = msg::blackhole(flags, flags2);
    if (blackhole && family == AF_INET6) {
        ifindex = static_cast<int>(if_nametoindex(kLoopback));
    }
    // An unknown kind, or a deletion that is not connected, sends protocol, scope and type as 0.
    RouteShape shape = shape_of(cmd, kind, blackhole);
    rtm->rtm_protocol = shape.protocol;
    rtm->rtm_scope = shape.scope;
    rtm->rtm_type = shape.type;

    // dest and gate are read as this many bytes: 4 for IPv4, otherwise 16.
    int alen = msg::addr_len(family);
    if (dest != nullptr) {
        addattr_l(n, kRouteRequest, RTA_DST, dest, alen);
    }
    // The kernel refuses an IPv4 blackhole with an output interface.
    if (ifindex > 0 && !(blackhole && family == AF_INET)) {
        addattr32(n, kRouteRequest, RTA_OIF, static_cast<uint32_t>(ifindex));
    }
    if (!blackhole && gate != nullptr) {
        addattr_l(n, kRouteRequest, RTA_GATEWAY, gate, alen);
    }
    if (metric > 0) {
        addattr32(n, kRouteRequest, RTA_PRIORITY, metric);
    }

    // When no socket exists for the fib, the request is dropped unsent and -1 is returned.
    netlink_sock *nl = msg::fib_socket(fib);
    if (nl == nullptr) {
        return -1;
    }
    // rc is the answer to the first request only. Example: -EEXIST (-17) comes back as -17 with
    // full_result, and as -1 without it.
    int rc = netlink_talk(n, nl);
    msg::copy_to_main(n, nl, fib);
    if (full_result) {
        return rc;
    }
    return rc < 0 ? -1 : 0;
}

int kernel_route_add(struct prefix *p, struct kernel_nexthop *nh, int family, int fib) {
    return nexthop_route(RTM_NEWROUTE, p, nh, family, fib, false);
}

int kernel_route_delete(struct prefix *p, struct kernel_nexthop *nh, int family, int fib) {
    return nexthop_route(RTM_DELROUTE, p, nh, family, fib, false);
}

int kernel_route_add_nonzero_gw(struct prefix *p, struct kernel_nexthop *nh, int family, int fib) {
    return nexthop_route(RTM_NEWROUTE, p, nh, family, fib, true);
}

int kernel_route_delete_nonzero_gw(struct prefix *p, struct kernel_nexthop *nh, int family,
                                   int fib) {
    return nexthop_route(RTM_DELROUTE, p, nh, family, fib, true);
}

int kernel_ipv6_route_delete_by_gateway(struct prefix *p, struct in6_addr *gate, int ifindex,
                                        uint8_t flags, int fib) {
    if (!prefix_of(p, AF_INET6)) {
        return -1;
    }
    // A NULL gate sends no RTA_GATEWAY. Full result 0 turns any negative answer into -1.
    return netlink_route(RTM_DELROUTE, AF_INET6, &p->u.prefix, p->prefixlen, gate, ifindex, flags,
                         0, fib, 0, KERN_RT_KIND_OWN, 0);
}

int kernel_if_route_delete(struct interface *ifp, struct connected_address *ifc) {
    if (ifp == nullptr || ifc == nullptr || ifc->address == nullptr ||
        (ifc->address->family != AF_INET && ifc->address->family != AF_INET6)) {
        return -1;
    }
    prefix p{};
    prefix_copy(&p, ifc->address);
    apply_mask(&p);
    return netlink_route(RTM_DELROUTE, p.family, &p.u.prefix, p.prefixlen, nullptr, ifp->ifindex, 0,
                         0, kernel_scope::fib_of(ifp), 0, KERN_RT_KIND_CONNECTED, 1);
}

int kernel_if_route_delete_ipv4(struct interface *ifp, struct connected_address *ifc) {
    return kernel_if_route_delete(ifp, ifc);
}

int kernel_if_route_delete_ipv6(struct interface *ifp, struct connected_address *ifc) {
    return kernel_if_route_delete(ifp, ifc);
}

int netlink_rule_update_by_name(int cmd, int family, int fib, int, int, const char *name) {
    return rule_update(cmd, family, fib, kRuleAttrName, name);
}

int netlink_rule_update_by_if(int cmd, int family, int fib, int, struct interface *ifp) {
    return rule_update(cmd, family, fib, FRA_IFNAME,
                       ifp != nullptr ? if_kernel_name(ifp) : nullptr);
}

int kernel_ipv4_nbr_add(struct in_addr *addr, uint16_t *mac, struct interface *ifp) {
    if (addr == nullptr || mac == nullptr) {
        return -1;
    }
    // An exclusive create comes first. Only -EEXIST leads to the replace retry; any other answer
    // is returned as it is.
    int rc = neighbour(RTM_NEWNEIGH, kNeighCreate, AF_INET, addr, mac, ifp, KERN_NUD_PERMANENT);
    if (rc == -EEXIST) {
        rc = neighbour(RTM_NEWNEIGH, kNeighReplace, AF_INET, addr, mac, ifp, KERN_NUD_PERMANENT);
    }
    return rc;
}

int kernel_ipv4_nbr_delete(struct in_addr *addr, struct interface *ifp) {
    if (addr == nullptr) {
        return -1;
    }
    // A deletion carries no MAC.
    return neighbour(RTM_DELNEIGH, 0, AF_INET, addr, nullptr, ifp, KERN_NUD_PERMANENT);
}

int kernel_ipv6_nbr_delete(struct in6_addr *addr, struct interface *ifp) {
    if (addr == nullptr) {
        return -1;
    }
    int rc = neighbour(RTM_DELNEIGH, 0, AF_INET6, addr, nullptr, ifp, KERN_NUD_PERMANENT);
    return rc < 0 ? -1 : 0;
}

int pal_set_ipv6_nbr_state(struct in6_addr *addr, uint16_t *mac, struct interface *ifp,
                           uint16_t state) {
    if (addr == nullptr || mac == nullptr) {
        return -1;
    }
    // The create is exclusive, so an existing entry is not replaced and the call returns -1.
    int rc = neighbour(RTM_NEWNEIGH, kNeighCreate, AF_INET6, addr, mac, ifp, state);
    return rc < 0 ? -1 : 0;
}

int pal_set_ipv6_nbr_static(struct in6_addr *addr, uint16_t *mac, struct interface *ifp) {
    return pal_set_ipv6_nbr_state(addr, mac, ifp, KERN_NUD_PERMANENT);
}

int netlink_address(int cmd, int family, struct interface *ifp, struct connected_address *ifc) {
    if (ifp == nullptr || ifc == nullptr || ifc->address == nullptr ||
        (family != AF_INET && family != AF_INET6) || ifc->address->family != family) {
        return -1;
    }
    netlink_sock *nl = if_fib_socket(ifp);
    if (nl == nullptr) {
        return -1;
    }
    alignas(nlmsghdr) uint8_t buf[kAddrRequest] = {};
    auto *n = reinterpret_cast<nlmsghdr *>(buf);
    auto *ifa = start<ifaddrmsg>(buf, cmd, 0);
    ifa->ifa_family = static_cast<uint8_t>(family);
    ifa->ifa_prefixlen = address_length(family, ifp, ifc);
    ifa->ifa_index = static_cast<uint32_t>(ifp->ifindex);

    int alen = msg::addr_len(family);
    // A request that lost an attribute would be another request: nothing
    // goes out then.
    int bad = addattr_l(n, kAddrRequest, IFA_LOCAL, &ifc->address->u.prefix, alen);
    if (cmd == RTM_NEWADDR) {
        const prefix *dest = ifc->destination;
        // Only an IPv4 destination is attached; when an interface is both broadcast and
        // point-to-point, the broadcast attribute wins.
        if (family == AF_INET && dest != nullptr && dest->family == AF_INET) {
            if (if_is_broadcast(ifp) != 0) {
                bad |= addattr_l(n, kAddrRequest, IFA_BROADCAST, &dest->u.prefix4, alen);
            } else if (if_is_pointopoint(ifp) != 0) {
                bad |= addattr_l(n, kAddrRequest, IFA_ADDRESS, &dest->u.prefix4, alen);
            }
        }
        // Conf bits map to kernel address flags: the secondary bit to IFA_F_SECONDARY, the other
        // bit to IFA_F_NODAD.
        if ((ifc->conf & IFC_CONF_SECONDARY) != 0) {
            ifa->ifa_flags |= IFA_F_SECONDARY;
        }
        if ((ifc->conf & IFC_CONF_KERNEL_02) != 0) {
            ifa->ifa_flags |= IFA_F_NODAD;
        }
        if (ifc->label != nullptr) {
            // The label's length counts its NUL.
            bad |= addattr_l(n, kAddrRequest, IFA_LABEL, ifc->label,
                             static_cast<int>(std::strlen(ifc->label) + 1));
        }
    }
    if (bad != 0) {
        return -1;
    }
    return netlink_talk(n, nl);
}

int kernel_address_add_ipv4(struct interface *ifp, struct connected_address *ifc) {
    return netlink_address(RTM_NEWADDR, AF_INET, ifp, ifc);
}

int kernel_address_delete_ipv4(struct interface *ifp, struct connected_address *ifc) {
    return netlink_address(RTM_DELADDR, AF_INET, ifp, ifc);
}

int kernel_address_add_ipv6(struct interface *ifp, struct connected_address *ifc) {
    return netlink_address(RTM_NEWADDR, AF_INET6, ifp, ifc);
}

int kernel_address_delete_ipv6(struct interface *ifp, struct connected_address *ifc) {
    return netlink_address(RTM_DELADDR, AF_INET6, ifp, ifc);
}

}  // extern "C"
