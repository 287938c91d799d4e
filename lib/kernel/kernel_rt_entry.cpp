#include "lib/kernel/kernel_rt_entry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/core/table.h"
#include "lib/core/vr.h"
#include "lib/fmt/prefix_types.h"
#include "lib/kernel/kernel_route.h"
#include "lib/kernel/kernel_route_msg.h"
#include "lib/kernel/netlink.h"

namespace msg = kernel_route_msg;

namespace {

constexpr int kEntryRequest = 2076;
// The RTA_MULTIPATH value is built apart and appended within this room.
constexpr int kMultipathBuf = 4096;
constexpr int kMultipathRoom = 2048;
// A connected IPv6 entry is added with the kernel's metric for them.
constexpr uint32_t kConnectedMetric6 = 256;
constexpr uint32_t kLoopbackIfindex = 1;

bool has(uint8_t flags, uint8_t bit) {
    return (flags & bit) != 0;
}

bool all_zero(const raq_addr &a) {
    const auto *b = reinterpret_cast<const uint8_t *>(&a);
    return std::all_of(b, b + sizeof a, [](uint8_t c) { return c == 0; });
}

// The family of a nexthop type's gateway (0: none).
int gateway_family(uint8_t type) {
    switch (type) {
        case RAQ_NEXTHOP_IPV4:
        case RAQ_NEXTHOP_IPV4_IFINDEX:
        case RAQ_NEXTHOP_IPV4_IFNAME:
            return AF_INET;
        case RAQ_NEXTHOP_IPV6:
        case RAQ_NEXTHOP_IPV6_IFINDEX:
        case RAQ_NEXTHOP_IPV6_IFNAME:
            return AF_INET6;
        default:
            return 0;
    }
}

// What one nexthop puts into a request of a family: a gateway (of the
// family as RTA_GATEWAY, an IPv6 one of an IPv4 request as RTA_VIA) and an
// output interface. A gateway that cannot go (IPv6 switched off, an IPv4
// gateway for an IPv6 request) leaves the whole nexthop out: it would
// otherwise be another route.
struct Hop {
    int gw_family = 0;
    const raq_addr *gw = nullptr;
    uint32_t oif = 0;

    bool empty() const { return gw_family == 0 && oif == 0; }
};

// single: the single-path request's table, else the multipath entry's.
Hop hop_of(uint8_t type, const raq_addr &gw, uint32_t ifindex, int family, bool single) {
    Hop h;
    int gf = gateway_family(type);
    bool with_oif = type == RAQ_NEXTHOP_IFINDEX || type == RAQ_NEXTHOP_IFNAME ||
                    type == RAQ_NEXTHOP_IPV4_IFINDEX || type == RAQ_NEXTHOP_IPV6_IFINDEX ||
                    type == RAQ_NEXTHOP_IPV6_IFNAME || (single && type == RAQ_NEXTHOP_IPV4_IFNAME);
    if (!single && type == RAQ_NEXTHOP_IPV4_IFNAME) {
        // Goes into a single-path request only.
        return h;
    }
    if (gf == AF_INET6 && kern_cap_ipv6 == 0) {
        return h;
    }
    if (gf == AF_INET && family != AF_INET) {
        return h;
    }
    if (gf != 0) {
        h.gw_family = gf;
        h.gw = &gw;
    }
    if (with_oif) {
        h.oif = ifindex;
    }
    return h;
}

// The gateway attribute of a hop: RTA_GATEWAY of the request's family, or
// RTA_VIA (family, then the address) for an IPv6 gateway of IPv4.
struct GatewayAttr {
    int type = 0;
    uint8_t data[2 + sizeof(in6_addr)] = {};
    int len = 0;

    GatewayAttr(const Hop &h, int family) {
        if (h.gw_family == 0) {
            return;
        }
        if (h.gw_family == family) {
            type = RTA_GATEWAY;
            len = msg::addr_len(family);
            std::memcpy(data, h.gw, static_cast<size_t>(len));
            return;
        }
        type = RTA_VIA;
        auto fam = static_cast<uint16_t>(h.gw_family);
        std::memcpy(data, &fam, sizeof fam);
        std::memcpy(data + sizeof fam, &h.gw->ipv6, sizeof(in6_addr));
        len = static_cast<int>(sizeof fam + sizeof(in6_addr));
    }
};

// The RTA_MULTIPATH value: rtnexthop entries, each followed by its gateway
// attribute. An entry is opened only for a hop with a gateway or an
// interface; one that does not fit the request ends the list.
class Multipath {
  public:
    Multipath(int family, int room) : family_(family), room_(room) {
        rta_ = reinterpret_cast<rtattr *>(buf_);
        rta_->rta_type = RTA_MULTIPATH;
        rta_->rta_len = RTA_LENGTH(0);
    }

    // true when the hop got an entry.
    bool add(const Hop &h) {
        if (h.empty() || full_) {
            return false;
        }
        GatewayAttr ga(h, family_);
        size_t at = RTA_ALIGN(rta_->rta_len);
        size_t need = at + sizeof(rtnexthop) + (ga.type != 0 ? RTA_LENGTH(ga.len) : 0);
        if (need > static_cast<size_t>(room_)) {
            full_ = true;
            return false;
        }
        auto *nh = reinterpret_cast<rtnexthop *>(buf_ + at);
        nh->rtnh_len = sizeof(rtnexthop);
        nh->rtnh_flags = 0;
        nh->rtnh_hops = 0;
        nh->rtnh_ifindex = static_cast<int>(h.oif);
        rta_->rta_len = static_cast<unsigned short>(at + sizeof(rtnexthop));
        if (ga.type != 0) {
            rta_addattr_l(rta_, room_, ga.type, ga.data, ga.len);
            nh->rtnh_len = static_cast<unsigned short>(sizeof(rtnexthop) + RTA_LENGTH(ga.len));
        }
        count_++;
        return true;
    }

    int count() const { return count_; }
    bool full() const { return full_; }

    int append_to(nlmsghdr *n) const {
        return addattr_l(n, kMultipathRoom, RTA_MULTIPATH, RTA_DATA(rta_),
                         static_cast<int>(RTA_PAYLOAD(rta_)));
    }

  private:
    alignas(rtattr) uint8_t buf_[kMultipathBuf] = {};
    rtattr *rta_;
    int family_;
    int room_;
    int count_ = 0;
    bool full_ = false;
};

// The entry of a resolving route with the selected flag, or NULL.
raq_route_entry *selected(route_node *rn) {
    for (auto *e = static_cast<raq_route_entry *>(rn->info); e != nullptr; e = e->next) {
        if (has(e->flags, RAQ_ROUTE_FLAG_SELECTED)) {
            return e;
        }
    }
    return nullptr;
}

void set_installed(raq_nexthop *nh, bool on) {
    if (on) {
        nh->flags |= RAQ_NEXTHOP_FLAG_INSTALLED;
    } else {
        nh->flags &= static_cast<uint8_t>(~RAQ_NEXTHOP_FLAG_INSTALLED);
    }
}

void clear_all_installed(raq_route_entry *rib) {
    for (raq_nexthop *nh = rib->nexthop; nh != nullptr; nh = nh->next) {
        set_installed(nh, false);
    }
}

// A recursive first nexthop that cannot be resolved now: the request goes
// without nexthops.
bool unresolved_first(const raq_nexthop *nh) {
    if (!has(nh->flags, RAQ_NEXTHOP_FLAG_RECURSIVE)) {
        return false;
    }
    if (!has(nh->flags, RAQ_NEXTHOP_FLAG_ACTIVE)) {
        return true;
    }
    if (nh->resolving_route == nullptr) {
        return false;
    }
    raq_route_entry *sel = selected(nh->resolving_route);
    return sel == nullptr || sel->nexthop == nullptr;
}

struct Request {
    nlmsghdr *n;
    int cmd;
    int family;
    uint8_t max_paths;
};

void single_path(Request &r, raq_route_entry *rib) {
    raq_nexthop *nh = rib->nexthop;
    while (nh != nullptr && !has(nh->flags, RAQ_NEXTHOP_FLAG_ACTIVE)) {
        nh = nh->next;
    }
    if (nh == nullptr) {
        return;
    }
    bool rec = has(nh->flags, RAQ_NEXTHOP_FLAG_RECURSIVE);
    Hop h =
        rec ? hop_of(nh->resolved_type, nh->resolved_gateway, nh->resolved_ifindex, r.family, true)
            : hop_of(nh->type, nh->gateway, nh->ifindex, r.family, true);
    GatewayAttr ga(h, r.family);
    if (ga.type != 0) {
        addattr_l(r.n, kEntryRequest, ga.type, ga.data, ga.len);
    }
    if (h.oif != 0) {
        addattr32(r.n, kEntryRequest, RTA_OIF, h.oif);
    }
    set_installed(nh, r.cmd == RTM_NEWROUTE && !h.empty());
}

// The gateways of recursive nexthops one request has taken.
class UsedGateways {
  public:
    bool seen(const raq_addr &a) const {
        return std::any_of(used_, used_ + n_,
                           [&](const in_addr &u) { return u.s_addr == a.ipv4.s_addr; });
    }
    void add(const raq_addr &a) { used_[n_++] = a.ipv4; }
    bool full() const { return n_ == RAQ_MULTIPATH_GATEWAYS_MAX; }

  private:
    in_addr used_[RAQ_MULTIPATH_GATEWAYS_MAX] = {};
    int n_ = 0;
};

bool ipv4_gateway_type(uint8_t type) {
    return type == RAQ_NEXTHOP_IPV4 || type == RAQ_NEXTHOP_IPV4_IFINDEX;
}

// Expands a recursive nexthop into the gateways of its resolving route's
// selected entry. *got: the request carries at least one of them, added here
// or already by an earlier nexthop. true when the walk must end (the
// maximum paths reached).
bool expand(Request &r, Multipath &mp, UsedGateways &used, raq_nexthop *nh, bool *got) {
    raq_route_entry *sel = selected(nh->resolving_route);
    if (sel == nullptr) {
        return false;
    }
    for (raq_nexthop *rnh = sel->nexthop; rnh != nullptr; rnh = rnh->next) {
        bool v4 = ipv4_gateway_type(rnh->type);
        if (v4 && used.seen(rnh->gateway)) {
            // In the request already: this nexthop's traffic goes there too.
            *got = true;
            continue;
        }
        if (used.full()) {
            break;
        }
        if (!mp.add(hop_of(rnh->type, rnh->gateway, rnh->ifindex, r.family, false))) {
            if (mp.full()) {
                return true;
            }
            continue;
        }
        *got = true;
        if (v4) {
            used.add(rnh->gateway);
        }
        if (r.cmd == RTM_NEWROUTE && mp.count() == r.max_paths) {
            return true;
        }
    }
    return false;
}

void multi_path(Request &r, raq_route_entry *rib) {
    // The value is built behind an attribute header of its own, which the
    // request's room counts as it will count the appended attribute's.
    Multipath mp(r.family, kMultipathRoom - static_cast<int>(NLMSG_ALIGN(r.n->nlmsg_len)));
    UsedGateways used;
    bool add = r.cmd == RTM_NEWROUTE;
    for (raq_nexthop *nh = rib->nexthop; nh != nullptr; nh = nh->next) {
        if (!has(nh->flags, add ? RAQ_NEXTHOP_FLAG_ACTIVE : RAQ_NEXTHOP_FLAG_INSTALLED)) {
            continue;
        }
        bool got = false;
        bool stop = false;
        if (!has(nh->flags, RAQ_NEXTHOP_FLAG_RECURSIVE)) {
            got = mp.add(hop_of(nh->type, nh->gateway, nh->ifindex, r.family, false));
        } else if (nh->resolving_route == nullptr) {
            got = mp.add(hop_of(nh->resolved_type, nh->resolved_gateway, nh->resolved_ifindex,
                                r.family, false));
        } else {
            stop = expand(r, mp, used, nh, &got);
        }
        set_installed(nh, add && got);
        if (stop || mp.full() || (add && mp.count() == r.max_paths)) {
            break;
        }
    }
    if (mp.count() > 0) {
        mp.append_to(r.n);
    }
}

int entry_fib(const raq_route_entry *rib) {
    return rib->vrf != nullptr && rib->vrf->vrf != nullptr ? rib->vrf->vrf->fib_id : -1;
}

bool is_blackhole(const raq_route_entry *rib) {
    return msg::blackhole(rib->flags, rib->flags2);
}

}  // namespace

extern "C" {

int netlink_route_multipath(int cmd, int flags, struct prefix *p, struct raq_route_entry *rib,
                            int family) {
    if (p == nullptr || rib == nullptr || (family != AF_INET && family != AF_INET6) ||
        p->family != family) {
        return -1;
    }
    int fib = entry_fib(rib);
    if (fib < 0 || fib >= NETLINK_FIB_MAX) {
        return -1;
    }
    bool add = cmd == RTM_NEWROUTE;
    bool blackhole = is_blackhole(rib);
    // An addition needs somewhere to send the packets.
    if (add && !blackhole && rib->nexthop == nullptr) {
        return -1;
    }
    netlink_sock *nl = msg::fib_socket(fib);
    if (nl == nullptr) {
        return -1;
    }
    alignas(nlmsghdr) uint8_t buf[kEntryRequest] = {};
    nlmsghdr *n = msg::request(buf, cmd, static_cast<uint16_t>(flags), family, p->prefixlen, fib);
    auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(n));
    if (add) {
        rtm->rtm_protocol = msg::kOwnProtocol;
        rtm->rtm_scope = RT_SCOPE_UNIVERSE;
        rtm->rtm_type = blackhole ? RTN_BLACKHOLE : RTN_UNICAST;
        clear_all_installed(rib);
    }
    if (rib->type == RAQ_ROUTE_TYPE_CONNECTED) {
        rtm->rtm_protocol = RTPROT_KERNEL;
        rtm->rtm_scope = RT_SCOPE_LINK;
    }
    addattr_l(n, kEntryRequest, RTA_DST, &p->u.prefix, msg::addr_len(family));

    Request r{n, cmd, family, rib->vrf->max_paths};
    if (blackhole) {
        if (add) {
            for (raq_nexthop *nh = rib->nexthop; nh != nullptr; nh = nh->next) {
                set_installed(nh, true);
            }
        }
    } else if (rib->nexthop != nullptr && !unresolved_first(rib->nexthop)) {
        if (rib->nexthop_num == 1 || r.max_paths == 1) {
            single_path(r, rib);
        } else {
            multi_path(r, rib);
        }
    }

    int rc = netlink_talk(n, nl);
    if (rc == -ENOENT && add) {
        n->nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL;
        rc = netlink_talk(n, nl);
    }
    // Only what the kernel took goes to the main table too, and only that
    // counts as installed.
    bool accepted = rc >= 0 || rc == -EEXIST;
    if (accepted || !add) {
        msg::copy_to_main(n, nl, fib);
    }
    if (add && !accepted) {
        clear_all_installed(rib);
    }
    if (rc == -EEXIST) {
        return 0;
    }
    return rc < 0 ? rc : pal_get_seq_num();
}

int kernel_ipv4_route_add(struct prefix *p, struct raq_route_entry *rib) {
    int flags = rib != nullptr && rib->type == RAQ_ROUTE_TYPE_CONNECTED
                    ? NLM_F_CREATE | NLM_F_EXCL
                    : NLM_F_CREATE | NLM_F_REPLACE;
    return netlink_route_multipath(RTM_NEWROUTE, flags, p, rib, AF_INET);
}

int kernel_ipv4_route_delete(struct prefix *p, struct raq_route_entry *rib) {
    return netlink_route_multipath(RTM_DELROUTE, 0, p, rib, AF_INET);
}

int kernel_ipv4_route_replace(struct prefix *p, struct raq_route_entry *,
                              struct raq_route_entry *rib) {
    int rc = netlink_route_multipath(RTM_NEWROUTE, NLM_F_REPLACE, p, rib, AF_INET);
    return rc < 0 ? -1 : rc;
}

int netlink_route_multipath_ipv6(int cmd, struct prefix *p, struct raq_route_entry *rib) {
    if (p == nullptr || rib == nullptr || p->family != AF_INET6) {
        return -1;
    }
    int fib = entry_fib(rib);
    if (fib < 0) {
        return -1;
    }
    bool add = cmd == RTM_NEWROUTE;
    if (add && !is_blackhole(rib) && rib->nexthop == nullptr) {
        return -1;
    }
    bool connected = rib->type == RAQ_ROUTE_TYPE_CONNECTED;
    int installed = 0;
    uint32_t metric = 0;
    int rc = 0;
    for (raq_nexthop *nh = rib->nexthop; nh != nullptr; nh = nh->next) {
        bool active = has(nh->flags, RAQ_NEXTHOP_FLAG_ACTIVE);
        bool inst = has(nh->flags, RAQ_NEXTHOP_FLAG_INSTALLED);
        if (add ? !active : !inst) {
            // A removal passes over an active nexthop not yet installed.
            if (add || !active) {
                set_installed(nh, false);
            }
            continue;
        }
        if (installed >= rib->vrf->max_paths) {
            continue;
        }
        if (connected) {
            if (nh->ifindex == kLoopbackIfindex) {
                return 0;
            }
            if (add) {
                metric = kConnectedMetric6;
            }
        }
        const raq_addr *gw;
        uint32_t ifindex;
        uint8_t flags = rib->flags;
        if (has(nh->flags, RAQ_NEXTHOP_FLAG_RECURSIVE)) {
            gw = &nh->resolved_gateway;
            ifindex = nh->resolved_ifindex;
        } else if (has(rib->flags, RAQ_ROUTE_FLAG_BLACKHOLE)) {
            // A blackhole goes as a route out of the interface (the loopback
            // for a selected entry), not as the kernel's blackhole type.
            flags &= static_cast<uint8_t>(~RAQ_ROUTE_FLAG_BLACKHOLE);
            if (has(rib->flags, RAQ_ROUTE_FLAG_SELECTED)) {
                nh->ifindex = kLoopbackIfindex;
            }
            gw = nullptr;
            ifindex = nh->ifindex;
        } else {
            gw = &nh->gateway;
            ifindex = nh->ifindex;
        }
        if (gw != nullptr && all_zero(*gw)) {
            gw = nullptr;
        }
        rc = netlink_route(cmd, AF_INET6, &p->u.prefix, p->prefixlen, gw, static_cast<int>(ifindex),
                           flags, rib->flags2, fib, metric, KERN_RT_KIND_OWN, 1);
        if (rc == 0) {
            set_installed(nh, add);
            installed += add ? 1 : 0;
        } else if (rc != (add ? -EEXIST : -ESRCH)) {
            set_installed(nh, false);
        }
    }
    return rc;
}

int pal_kernel_ipv6_add(struct prefix *p, struct raq_route_entry *rib) {
    return netlink_route_multipath_ipv6(RTM_NEWROUTE, p, rib);
}

int pal_kernel_ipv6_del(struct prefix *p, struct raq_route_entry *rib) {
    if (rib != nullptr && rib->nexthop == nullptr) {
        return netlink_route_multipath(RTM_DELROUTE, 0, p, rib, AF_INET6);
    }
    return netlink_route_multipath_ipv6(RTM_DELROUTE, p, rib);
}

int pal_kernel_ipv6_update(struct prefix *p, struct raq_route_entry *old,
                           struct raq_route_entry *rib) {
    pal_kernel_ipv6_del(p, old);
    return pal_kernel_ipv6_add(p, rib);
}

}  // extern "C"
