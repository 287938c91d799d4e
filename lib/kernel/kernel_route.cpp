#include "lib/kernel/kernel_route.h"

#include <net/if.h>

#include <cstring>

#include "lib/core/vr.h"
#include "lib/if/if_addr.h"
#include "lib/if/if_util.h"
#include "lib/kernel/netlink.h"

namespace {

constexpr int kRouteRequest = 1052;
constexpr int kAddrRequest = 1048;
constexpr const char *kLoopback = "lo";

struct RouteShape {
    uint8_t protocol;
    uint8_t scope;
    uint8_t type;
};

RouteShape shape_of(int cmd, int kind, bool blackhole) {
    if (cmd == RTM_NEWROUTE) {
        switch (kind) {
            case KERN_RT_KIND_OWN:
            case KERN_RT_KIND_CONNECTED:
                return {11, RT_SCOPE_UNIVERSE,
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

int addr_len(int family) {
    return family == AF_INET ? 4 : 16;
}

// The listen socket of the fib of the interface's VRF, or NULL.
netlink_sock *if_fib_socket(const interface *ifp) {
    if (ifp == nullptr || ifp->vrf == nullptr || ifp->vrf->fib_id >= NETLINK_FIB_MAX) {
        return nullptr;
    }
    return netlink_listen[ifp->vrf->fib_id];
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

}  // namespace

extern "C" {

int netlink_route(int cmd, int family, const void *dest, int length, const void *gate, int ifindex,
                  uint8_t flags, uint8_t flags2, int fib, uint32_t metric, int kind,
                  int full_result) {
    if (fib < 0 || fib >= NETLINK_FIB_MAX) {
        return -1;
    }
    alignas(nlmsghdr) uint8_t buf[kRouteRequest] = {};
    auto *n = reinterpret_cast<nlmsghdr *>(buf);
    n->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    n->nlmsg_type = static_cast<uint16_t>(cmd);
    n->nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE;
    auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(n));
    rtm->rtm_family = static_cast<uint8_t>(family);
    rtm->rtm_dst_len = static_cast<uint8_t>(length);
    rtm->rtm_table = static_cast<uint8_t>(fib);

    bool blackhole =
        (flags & KERN_RT_FLAG_BLACKHOLE) != 0 || (flags2 & KERN_RT_FLAG2_BLACKHOLE) != 0;
    if (blackhole && family == AF_INET6) {
        ifindex = static_cast<int>(if_nametoindex(kLoopback));
    }
    RouteShape shape = shape_of(cmd, kind, blackhole);
    rtm->rtm_protocol = shape.protocol;
    rtm->rtm_scope = shape.scope;
    rtm->rtm_type = shape.type;

    int alen = family == AF_INET ? 4 : 16;
    if (dest != nullptr) {
        addattr_l(n, kRouteRequest, RTA_DST, dest, alen);
    }
    if (ifindex > 0) {
        addattr32(n, kRouteRequest, RTA_OIF, static_cast<uint32_t>(ifindex));
    }
    if (!blackhole && gate != nullptr) {
        addattr_l(n, kRouteRequest, RTA_GATEWAY, gate, alen);
    }
    if (metric > 0) {
        addattr32(n, kRouteRequest, RTA_PRIORITY, metric);
    }

    netlink_sock *nl = netlink_listen[fib];
    if (nl == nullptr) {
        return -1;
    }
    int rc = netlink_talk(n, nl);
    // Fib 0's table is the main table already; another fib's route is in
    // the main table of its namespace too.
    if (fib != 0) {
        rtm->rtm_table = RT_TABLE_MAIN;
        n->nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE;
        netlink_talk(n, nl);
    }
    if (full_result) {
        return rc;
    }
    return rc < 0 ? -1 : 0;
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
    n->nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    n->nlmsg_type = static_cast<uint16_t>(cmd);
    n->nlmsg_flags = NLM_F_REQUEST;
    auto *ifa = static_cast<ifaddrmsg *>(NLMSG_DATA(n));
    ifa->ifa_family = static_cast<uint8_t>(family);
    ifa->ifa_prefixlen = address_length(family, ifp, ifc);
    ifa->ifa_index = static_cast<uint32_t>(ifp->ifindex);

    int alen = addr_len(family);
    // A request that lost an attribute would be another request: nothing
    // goes out then.
    int bad = addattr_l(n, kAddrRequest, IFA_LOCAL, &ifc->address->u.prefix, alen);
    if (cmd == RTM_NEWADDR) {
        const prefix *dest = ifc->destination;
        if (family == AF_INET && dest != nullptr && dest->family == AF_INET) {
            if (if_is_broadcast(ifp) != 0) {
                bad |= addattr_l(n, kAddrRequest, IFA_BROADCAST, &dest->u.prefix4, alen);
            } else if (if_is_pointopoint(ifp) != 0) {
                bad |= addattr_l(n, kAddrRequest, IFA_ADDRESS, &dest->u.prefix4, alen);
            }
        }
        if ((ifc->conf & IFC_CONF_SECONDARY) != 0) {
            ifa->ifa_flags |= IFA_F_SECONDARY;
        }
        if ((ifc->conf & IFC_CONF_KERNEL_02) != 0) {
            ifa->ifa_flags |= IFA_F_NODAD;
        }
        if (ifc->label != nullptr) {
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
