#include "lib/kernel/kernel_route.h"

#include <net/if.h>

#include <cstring>

#include "lib/kernel/netlink.h"

namespace {

constexpr int kRouteRequest = 1052;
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

}  // extern "C"
