/*
 * Checks the kernel route functions against route entries built in memory the way the routing
 * daemon fills them, for both IPv4 and IPv6 prefixes. RtEntryBytes runs tables of cases on fake
 * netlink sockets. Each case builds a fresh Entry, queues the kernel answers and calls one
 * operation. It then compares the result, the exact request bytes sent and the installed flag left
 * on each nexthop. RtEntryLive sends entries to the real kernel over veth interfaces it creates,
 * and reads the routes back with `ip`. Both fixtures use `vrf0`, `blue` and the `netlink_listen`
 * sockets that `ktest::KernelContext` provides.
 */
#include "lib/kernel/kernel_rt_entry.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/core/table.h"
#include "lib/kernel/kernel_route.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/kernel/kernel_route_fixture.h"

namespace {

using ktest::Msg;
using kwrite::FakeSlot;
using kwrite::Sent;

// Short names for the nexthop flags, so the case tables stay readable; installed() reads only kI.
constexpr uint8_t kA = RAQ_NEXTHOP_FLAG_ACTIVE;
constexpr uint8_t kI = RAQ_NEXTHOP_FLAG_INSTALLED;
constexpr uint8_t kR = RAQ_NEXTHOP_FLAG_RECURSIVE;
// A result that is the next route sequence number.
constexpr int kSeq = -1000000;

// Picks the family from the text: a colon means IPv6 ("fe80::1"), otherwise IPv4. The address is
// parsed into a zeroed raq_addr, so nullptr gives an all-zero address. The return value of
// inet_pton is not checked.
raq_addr entry_addr(const char *text) {
    raq_addr a{};
    if (text != nullptr) {
        inet_pton(std::strchr(text, ':') != nullptr ? AF_INET6 : AF_INET, text, &a);
    }
    return a;
}

// A route entry and its nexthops as the routing daemon fills them.
struct Entry {
    // The entry points into rvrf and the nexthops point into hops, so these fields must not move
    // apart from the object.
    raq_route_vrf rvrf{};
    raq_route_entry e{};
    // A deque keeps references to existing elements valid when hop() appends, which the `next`
    // links and `e.nexthop` depend on.
    std::deque<raq_nexthop> hops;

    // Links the entry to its own raq_route_vrf. Copying is deleted because a copy's `e.vrf` would
    // still point at the source's rvrf.
    Entry(kva_vrf *vrf, uint8_t max_paths) {
        rvrf.max_paths = max_paths;
        rvrf.vrf = vrf;
        e.vrf = &rvrf;
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

    // Appends a nexthop and links it behind the previous one, or makes it the entry's first
    // nexthop. nexthop_num follows the deque size but saturates at 255 to fit uint8_t. Cases may
    // lower it afterwards to make the code see fewer paths than are linked.
    raq_nexthop &hop(uint8_t type, uint8_t flags, const char *gw, uint32_t ifindex) {
        raq_nexthop &nh = hops.emplace_back();
        nh.type = type;
        nh.flags = flags;
        nh.gateway = entry_addr(gw);
        nh.ifindex = ifindex;
        if (hops.size() > 1) {
            hops[hops.size() - 2].next = &nh;
        } else {
            e.nexthop = &nh;
        }
        e.nexthop_num = static_cast<uint8_t>(std::min<size_t>(hops.size(), 255));
        return nh;
    }
    // A recursive nexthop: through a resolving route, or (rn NULL) to what
    // it resolved to.
    raq_nexthop &recursive(uint8_t flags, route_node *rn, uint8_t rtype = 0,
                           const char *rgw = nullptr, uint32_t rifindex = 0) {
        raq_nexthop &nh = hop(RAQ_NEXTHOP_IPV4, flags | kR, "192.0.2.1", 0);
        nh.resolving_route = rn;
        nh.resolved_type = rtype;
        nh.resolved_gateway = entry_addr(rgw);
        nh.resolved_ifindex = rifindex;
        return nh;
    }
    // '1' per installed nexthop, '0' per other.
    std::string installed() const {
        // Gives one character per nexthop in list order, e.g. "101" for installed, not installed,
        // installed.
        std::string s;
        for (const raq_nexthop &nh : hops) {
            s += (nh.flags & kI) != 0 ? '1' : '0';
        }
        return s;
    }
};

// The value of RTA_VIA: the family (16 bits), then the address.
std::vector<uint8_t> via_value(const char *gw6) {
    // Gives 2 + 16 = 18 bytes, with the family copied in host byte order ahead of the IPv6
    // address.
    in6_addr a = kwrite::ip6(gw6);
    uint16_t family = AF_INET6;
    std::vector<uint8_t> d(2 + sizeof a);
    std::memcpy(d.data(), &family, 2);
    std::memcpy(d.data() + 2, &a, sizeof a);
    return d;
}

// An RTA_MULTIPATH value: rtnexthop entries, each with its gateway.
struct Mp {
    // Raw bytes of the attribute value; entries are appended with the padding that alignment
    // needs.
    std::vector<uint8_t> v;

    // Before each entry, pads the bytes so far up to a multiple of 4. The entry is an 8-byte
    // rtnexthop header (length, flags 0, hops 0, ifindex). If there is a gateway, an attribute
    // with a 4-byte header follows. An IPv4 gateway gives 8 + 4 + 4 = 16 bytes. RTA_VIA gives 8 +
    // 4 + 18 = 30 bytes, which becomes 32 only if another entry follows.
    Mp &entry(uint32_t ifindex, uint16_t attr, const std::vector<uint8_t> &gw) {
        while (v.size() % 4 != 0) {
            v.push_back(0);
        }
        uint16_t len = static_cast<uint16_t>(8 + (gw.empty() ? 0 : 4 + gw.size()));
        // A Msg is used only for its put helpers; clearing b drops whatever the constructor wrote,
        // leaving just this entry's bytes.
        Msg m(0);
        m.b.clear();
        m.put16(len).put8(0).put8(0).put32(ifindex);
        if (!gw.empty()) {
            m.put16(static_cast<uint16_t>(4 + gw.size())).put16(attr).raw(gw.data(), gw.size());
        }
        v.insert(v.end(), m.b.begin(), m.b.end());
        return *this;
    }
    // An interface-only entry: 8 bytes, no gateway attribute.
    Mp &dev(uint32_t ifindex) { return entry(ifindex, 0, {}); }
    // Uses the four bytes of the in_addr, in network order, as the RTA_GATEWAY value.
    Mp &gw(uint32_t ifindex, const char *gw4) {
        in_addr a = kwrite::ip4(gw4);
        auto *p = reinterpret_cast<const uint8_t *>(&a);
        return entry(ifindex, RTA_GATEWAY, {p, p + 4});
    }
    // An IPv6 gateway inside an IPv4 multipath goes as RTA_VIA with the 18-byte value.
    Mp &via(uint32_t ifindex, const char *gw6) { return entry(ifindex, RTA_VIA, via_value(gw6)); }
};

// An IPv4 entry request for 10.9.0.0/16.
std::vector<uint8_t> v4_request(uint16_t type, uint16_t flags, uint8_t table, uint8_t proto,
                                uint8_t scope, uint8_t rtype,
                                const std::function<void(Msg &)> &attrs) {
    // RTA_DST always comes first and the case's attributes follow, so byte comparisons depend on
    // that order.
    return kwrite::route_request(type, flags, AF_INET, 16, table, proto, scope, rtype, [&](Msg &m) {
        m.attr_ip4(RTA_DST, "10.9.0.0");
        attrs(m);
    });
}

std::vector<uint8_t> v4_add(uint16_t flags, const std::function<void(Msg &)> &attrs) {
    // The form every plain IPv4 addition is expected to take: table 0, protocol 11, universe
    // scope, unicast.
    return v4_request(RTM_NEWROUTE, flags, 0, 11, RT_SCOPE_UNIVERSE, RTN_UNICAST, attrs);
}

Msg &multipath(Msg &m, const Mp &mp) {
    // The multipath value is written with attr_last, as the request's final attribute.
    return kwrite::attr_last(m, RTA_MULTIPATH, mp.v.data(), mp.v.size());
}

// A replacement is first expected with NLM_F_REPLACE alone. After ENOENT it is retried with kExcl,
// as a new route.
const uint16_t kReplace = NLM_F_CREATE | NLM_F_REPLACE;
const uint16_t kExcl = NLM_F_CREATE | NLM_F_EXCL;

// For requests that carry nothing beyond RTA_DST.
void none(Msg &) {}

// One row of a table. fill builds the entry, answers feed the fake socket in order, and result is
// the expected return. kSeq in result means one past the sequence number read before the call.
// sent lists the expected requests in order, and installed is the expected installed() pattern.
// no_ipv6 turns kern_cap_ipv6 off for this case only.
struct EntryCase {
    const char *name;
    std::function<void(Entry &)> fill;
    std::function<int(prefix *, raq_route_entry *)> op;
    std::vector<int32_t> answers;
    int result;
    Sent sent;
    std::string installed;
    bool no_ipv6 = false;
};

// The operations of the cases.
constexpr auto add = kernel_ipv4_route_add;
// These point at the functions under test, so each case picks its operation directly.
constexpr auto del = kernel_ipv4_route_delete;
constexpr auto add6 = pal_kernel_ipv6_add;
constexpr auto del6 = pal_kernel_ipv6_del;

// Fits the two-argument case signature by passing nullptr as the middle argument.
int replace(prefix *p, raq_route_entry *e) {
    return kernel_ipv4_route_replace(p, nullptr, e);
}

// Entries of VR 0's default VRF (fib 0) and of VRF blue (fib 3), their
// requests on fake sockets; resolving routes in a table of this test.
class RtEntryBytes : public ktest::KernelContext {
  protected:
    // Set in the constructor so that it is already in effect when KernelContext::SetUp runs.
    RtEntryBytes() { net_ = false; }
    // The route table is made only when the base setup went through; otherwise the test is skipped
    // or has already failed.
    void SetUp() override {
        KernelContext::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        table_ = route_table_init();
    }
    // info points at Entry objects the test owns, so it is cleared before each node is unlocked
    // and the table freed.
    void TearDown() override {
        for (route_node *rn : nodes_) {
            rn->info = nullptr;
            route_unlock_node(rn);
        }
        route_table_free(table_);
        KernelContext::TearDown();
    }

    // A resolving route whose entries are the given ones (the first in
    // info, the others through next).
    route_node *resolving(const char *text, std::initializer_list<Entry *> entries) {
        // Chains the entries through `next`: {&r2_old, &r2} gives info = r2_old.e, then
        // r2_old.e.next = r2.e. The node is kept so TearDown can unlock it.
        prefix p = kwrite::pfx(text);
        route_node *rn = route_node_get(table_, &p);
        raq_route_entry *prev = nullptr;
        for (Entry *en : entries) {
            if (prev == nullptr) {
                rn->info = &en->e;
            } else {
                prev->next = &en->e;
            }
            prev = &en->e;
        }
        nodes_.push_back(rn);
        return rn;
    }

    // Each case gets a fresh Entry, destroyed at the end of its iteration, so no flags carry over
    // between cases. After the loop kern_cap_ipv6 is set back to 1 for later tests.
    void run(FakeSlot &slot, kva_vrf *vrf, uint8_t max_paths, const char *dst,
             const std::vector<EntryCase> &cases) {
        for (const EntryCase &c : cases) {
            SCOPED_TRACE(c.name);
            Entry en(vrf, max_paths);
            c.fill(en);
            kern_cap_ipv6 = c.no_ipv6 ? 0 : 1;
            prefix p = kwrite::pfx(dst);
            slot.answer(c.answers);
            // The sequence number is read before the call, so a kSeq case expects base + 1, the
            // number the request used.
            int base = pal_get_seq_num();
            int rc = c.op(&p, &en.e);
            EXPECT_EQ(rc, c.result == kSeq ? base + 1 : c.result);
            EXPECT_EQ(slot.sent(), c.sent);
            EXPECT_EQ(en.installed(), c.installed);
        }
        kern_cap_ipv6 = 1;
    }

    route_table *table_ = nullptr;
    std::vector<route_node *> nodes_;
};

TEST_F(RtEntryBytes, Ipv4Requests) {
    // Requests of fib 0 go to the first listen socket, and this slot answers and records them.
    FakeSlot fib0(&netlink_listen[0]);
    auto two = [](Entry &en) {
        en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.1", 3);
        en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", 4);
    };
    // The request of `two`: one multipath of two 16-byte entries.
    auto two_req = [](uint16_t flags) {
        return v4_add(flags,
                      [](Msg &m) { multipath(m, Mp().gw(3, "10.0.0.1").gw(4, "10.0.0.2")); });
    };
    // One nexthop of each type, on ifindexes 11 to 18, with the fifth an IPv4 gateway named by
    // interface.
    auto every_type = [](Entry &en) {
        en.hop(RAQ_NEXTHOP_IFINDEX, kA, nullptr, 11);
        en.hop(RAQ_NEXTHOP_IFNAME, kA, nullptr, 12);
        en.hop(RAQ_NEXTHOP_IPV4, kA, "10.0.0.3", 13);
        en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.4", 14);
        en.hop(RAQ_NEXTHOP_IPV4_IFNAME, kA, "10.0.0.5", 15);
        en.hop(RAQ_NEXTHOP_IPV6, kA, "fe80::6", 16);
        en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::7", 17);
        en.hop(RAQ_NEXTHOP_IPV6_IFNAME, kA, "fe80::8", 18);
    };
    run(fib0, vrf0, 8, "10.9.0.0/16",
        {
            {"two gateways with interfaces: one multipath of two 16-byte entries",
             two,
             add,
             {0},
             kSeq,
             {two_req(kReplace)},
             "11"},
            {"every nexthop type in a multipath; the IPv6 gateways as RTA_VIA, type 5 left out",
             every_type,
             add,
             {0},
             kSeq,
             {v4_add(kReplace,
                     [](Msg &m) {
                         // Interface-only types become bare entries, and the gateway-only types
                         // get ifindex 0. The fifth nexthop has no entry and stays uninstalled,
                         // hence "11110111".
                         multipath(m, Mp().dev(11)
                                          .dev(12)
                                          .gw(0, "10.0.0.3")
                                          .gw(14, "10.0.0.4")
                                          .via(0, "fe80::6")
                                          .via(17, "fe80::7")
                                          .via(18, "fe80::8"));
                     })},
             "11110111"},
            {"without IPv6 the IPv6 gateways are left out and not installed",
             every_type,
             add,
             {0},
             kSeq,
             {v4_add(kReplace,
                     [](Msg &m) {
                         // With kern_cap_ipv6 at 0, the three IPv6 nexthops get no entries and are
                         // not installed.
                         multipath(m, Mp().dev(11).dev(12).gw(0, "10.0.0.3").gw(14, "10.0.0.4"));
                     })},
             "11110000",
             true},
            {"the kernel's refusal is the result; nothing counts as installed",
             two,
             add,
             {-101},
             -101,
             {two_req(kReplace)},
             "00"},
            {"a replacement refused with ENOENT is made again as a new route; one refused "
             "again is -1",
             two,
             replace,
             {-2, -22},
             -1,
             {two_req(NLM_F_REPLACE), two_req(kExcl)},
             "00"},
            {"a replacement taken the second time",
             two,
             replace,
             {-2, 0},
             kSeq,
             {two_req(NLM_F_REPLACE), two_req(kExcl)},
             "11"},
            {"a connected entry: the kernel's protocol, link scope, made only where none is; "
             "EEXIST is 0",
             [](Entry &en) {
                 // Expected with kExcl, RTPROT_KERNEL and link scope, carrying only RTA_OIF. The
                 // kernel's -17 (EEXIST) turns into a result of 0 and the nexthop counts as
                 // installed.
                 en.e.type = RAQ_ROUTE_TYPE_CONNECTED;
                 en.hop(RAQ_NEXTHOP_IFINDEX, kA, nullptr, 3);
             },
             add,
             {-17},
             0,
             {v4_request(RTM_NEWROUTE, kExcl, 0, RTPROT_KERNEL, RT_SCOPE_LINK, RTN_UNICAST,
                         [](Msg &m) { m.attr32(RTA_OIF, 3); })},
             "1"},
            {"a blackhole goes without nexthops; all of them count as installed",
             [](Entry &en) {
                 // The request is RTN_BLACKHOLE with no nexthop attributes. Both nexthops, the
                 // inactive one too, end up installed.
                 en.e.flags = RAQ_ROUTE_FLAG_BLACKHOLE;
                 en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.1", 3);
                 en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, 0, "10.0.0.2", 4);
             },
             add,
             {0},
             kSeq,
             {v4_request(RTM_NEWROUTE, kReplace, 0, 11, RT_SCOPE_UNIVERSE, RTN_BLACKHOLE, none)},
             "11"},
            {"a blackhole of the second flags needs no nexthop",
             [](Entry &en) { en.e.flags2 = RAQ_ROUTE_FLAG2_BLACKHOLE; },
             add,
             {0},
             kSeq,
             {v4_request(RTM_NEWROUTE, kReplace, 0, 11, RT_SCOPE_UNIVERSE, RTN_BLACKHOLE, none)},
             ""},
            {"a removal names the installed nexthops and clears them",
             [](Entry &en) {
                 // Only the nexthops with kI are named, whether active or not (the first and
                 // third). The kernel's -3 is returned, and every flag is cleared anyway.
                 en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA | kI, "10.0.0.1", 3);
                 en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", 4);
                 en.hop(RAQ_NEXTHOP_IPV4, kI, "10.0.0.3", 5);
             },
             del,
             {-3},
             -3,
             {v4_request(RTM_DELROUTE, 0, 0, 0, 0, 0,
                         [](Msg &m) { multipath(m, Mp().gw(3, "10.0.0.1").gw(0, "10.0.0.3")); })},
             "000"},
            {"a removal without nexthops names the destination",
             [](Entry &) {},
             del,
             {0},
             kSeq,
             {v4_request(RTM_DELROUTE, 0, 0, 0, 0, 0, none)},
             ""},
            {"a first nexthop that is recursive and inactive: no nexthop attributes",
             [](Entry &en) {
                 // An inactive recursive first nexthop suppresses all nexthop attributes, even
                 // though the second is active. The kernel's -19 is returned and nothing counts as
                 // installed.
                 en.recursive(0, nullptr, RAQ_NEXTHOP_IPV4, "10.0.0.1", 3);
                 en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", 4);
             },
             add,
             {-19},
             -19,
             {v4_add(kReplace, none)},
             "00"},
        });
}

TEST_F(RtEntryBytes, Ipv4SinglePath) {
    FakeSlot fib0(&netlink_listen[0]);
    // An inactive first nexthop ahead of an active one, with nexthop_num lowered to 1. The
    // single-path form must take the active nexthop (ifindex 7), hence "01".
    auto one = [](uint8_t type, const char *gw) {
        return [type, gw](Entry &en) {
            en.hop(type, 0, "10.0.0.9", 9);
            en.hop(type, kA, gw, 7);
            en.e.nexthop_num = 1;
        };
    };
    // RTA_GATEWAY is expected before RTA_OIF.
    auto gw_oif = [](Msg &m) { m.attr_ip4(RTA_GATEWAY, "10.0.0.1").attr32(RTA_OIF, 7); };
    run(fib0, vrf0, 8, "10.9.0.0/16",
        {
            {"an interface: the first active nexthop's",
             one(RAQ_NEXTHOP_IFINDEX, nullptr),
             add,
             {0},
             kSeq,
             {v4_add(kReplace, [](Msg &m) { m.attr32(RTA_OIF, 7); })},
             "01"},
            {"a gateway alone",
             one(RAQ_NEXTHOP_IPV4, "10.0.0.1"),
             add,
             {0},
             kSeq,
             {v4_add(kReplace, [](Msg &m) { m.attr_ip4(RTA_GATEWAY, "10.0.0.1"); })},
             "01"},
            {"a gateway with an interface by index",
             one(RAQ_NEXTHOP_IPV4_IFINDEX, "10.0.0.1"),
             add,
             {0},
             kSeq,
             {v4_add(kReplace, gw_oif)},
             "01"},
            {"a gateway with an interface by name",
             one(RAQ_NEXTHOP_IPV4_IFNAME, "10.0.0.1"),
             add,
             {0},
             kSeq,
             {v4_add(kReplace, gw_oif)},
             "01"},
            {"an IPv6 gateway as RTA_VIA",
             one(RAQ_NEXTHOP_IPV6, "fe80::1"),
             add,
             {0},
             kSeq,
             {v4_add(kReplace,
                     [](Msg &m) {
                         // When RTA_VIA is the only attribute it is written with attr_last, like a
                         // multipath value.
                         std::vector<uint8_t> v = via_value("fe80::1");
                         kwrite::attr_last(m, RTA_VIA, v.data(), v.size());
                     })},
             "01"},
            {"an IPv6 gateway with an interface",
             one(RAQ_NEXTHOP_IPV6_IFINDEX, "fe80::1"),
             add,
             {0},
             kSeq,
             {v4_add(kReplace,
                     [](Msg &m) {
                         // Here RTA_OIF follows RTA_VIA, so the plain attr helper is used for it.
                         std::vector<uint8_t> v = via_value("fe80::1");
                         m.attr(RTA_VIA, v.data(), v.size()).attr32(RTA_OIF, 7);
                     })},
             "01"},
            {"without IPv6 the nexthop is left out: the kernel refuses, nothing is installed",
             one(RAQ_NEXTHOP_IPV6_IFINDEX, "fe80::1"),
             add,
             {-19},
             -19,
             {v4_add(kReplace, none)},
             "00",
             true},
            {"maximum paths 1: the first active nexthop alone",
             [](Entry &en) {
                 // Two active nexthops, but a maximum of 1 gives the single-path form of the
                 // first, and only it is installed.
                 en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.1", 7);
                 en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", 4);
                 en.rvrf.max_paths = 1;
             },
             add,
             {0},
             kSeq,
             {v4_add(kReplace, gw_oif)},
             "10"},
            {"a recursive nexthop: what it resolved to",
             [](Entry &en) {
                 // With no resolving route, the request uses the resolved type, gateway and
                 // ifindex, not the nexthop's own 192.0.2.1.
                 en.recursive(kA, nullptr, RAQ_NEXTHOP_IPV4_IFINDEX, "10.0.0.1", 7);
                 en.e.nexthop_num = 1;
             },
             add,
             {0},
             kSeq,
             {v4_add(kReplace, gw_oif)},
             "1"},
        });
}

TEST_F(RtEntryBytes, RecursiveExpansion) {
    // The resolving routes live in this fixture's table and are linked to the nexthops through
    // route_node pointers.
    FakeSlot fib0(&netlink_listen[0]);
    // R1 resolves through 10.0.0.1 and 10.0.0.2; R2 (its second entry is
    // the selected one) through 10.0.0.2 and 10.0.0.3; R3 has no selected
    // entry; R5 has five gateways; R6 and R7 share their only gateway; R64
    // has 64 gateways, the first of them R6's.
    Entry r1(vrf0, 8), r2_old(vrf0, 8), r2(vrf0, 8), r3(vrf0, 8), r5(vrf0, 8);
    Entry r6(vrf0, 8), r7(vrf0, 8), r64(vrf0, 8);
    r1.e.flags = RAQ_ROUTE_FLAG_SELECTED;
    r1.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.1", 3);
    r1.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", 4);
    r2_old.hop(RAQ_NEXTHOP_IPV4, kA, "10.9.9.9", 0);
    r2.e.flags = RAQ_ROUTE_FLAG_SELECTED;
    r2.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", 4);
    r2.hop(RAQ_NEXTHOP_IPV4, kA, "10.0.0.3", 0);
    // r3 is left unselected, so n3 offers nothing to expand.
    r3.hop(RAQ_NEXTHOP_IPV4, kA, "10.0.0.4", 0);
    r5.e.flags = RAQ_ROUTE_FLAG_SELECTED;
    for (int i = 1; i <= 5; i++) {
        r5.hop(RAQ_NEXTHOP_IPV4, kA, ("10.5.0." + std::to_string(i)).c_str(), 0);
    }
    r6.e.flags = r7.e.flags = r64.e.flags = RAQ_ROUTE_FLAG_SELECTED;
    r6.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.6", 6);
    r7.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.6", 6);
    Mp all64;
    for (int i = 0; i < RAQ_MULTIPATH_GATEWAYS_MAX; i++) {
        std::string gw = i == 0 ? "10.0.0.6" : "10.64.0." + std::to_string(i);
        r64.hop(RAQ_NEXTHOP_IPV4, kA, gw.c_str(), 0);
        all64.gw(0, gw.c_str());
    }
    route_node *n1 = resolving("192.0.2.0/24", {&r1});
    route_node *n2 = resolving("198.51.100.0/24", {&r2_old, &r2});
    route_node *n3 = resolving("203.0.113.0/24", {&r3});
    route_node *n5 = resolving("203.0.113.128/25", {&r5});
    route_node *n6 = resolving("203.0.113.6/32", {&r6});
    route_node *n7 = resolving("203.0.113.7/32", {&r7});
    route_node *n64 = resolving("203.0.113.64/32", {&r64});
    auto shared = [&](uint8_t flags) {
        return [&, flags](Entry &en) {
            en.recursive(flags, n6);
            en.recursive(flags, n7);
        };
    };

    run(fib0, vrf0, 8, "10.9.0.0/16",
        {
            {"two recursive nexthops whose routes share a gateway take it once",
             [&](Entry &en) {
                 en.recursive(kA, n1);
                 en.recursive(kA, n2);
             },
             add,
             {0},
             kSeq,
             {v4_add(kReplace,
                     [](Msg &m) {
                         multipath(m, Mp().gw(3, "10.0.0.1").gw(4, "10.0.0.2").gw(0, "10.0.0.3"));
                     })},
             "11"},
            {"a nexthop whose only gateway an earlier one brought is installed too",
             shared(kA),
             add,
             {0},
             kSeq,
             {v4_add(kReplace, [](Msg &m) { multipath(m, Mp().gw(6, "10.0.0.6")); })},
             "11"},
            {"and both are cleared by the removal",
             shared(kA | kI),
             del,
             {0},
             kSeq,
             {v4_request(RTM_DELROUTE, 0, 0, 0, 0, 0,
                         [](Msg &m) { multipath(m, Mp().gw(6, "10.0.0.6")); })},
             "00"},
            {"with 64 gateways taken, a nexthop of known ones is installed, one of new ones "
             "is not",
             [&](Entry &en) {
                 en.recursive(kA, n64);
                 en.recursive(kA, n6);
                 en.recursive(kA, n2);
                 en.rvrf.max_paths = 255;
             },
             add,
             {0},
             kSeq,
             {v4_add(kReplace, [&](Msg &m) { multipath(m, all64); })},
             "110"},
            {"no selected entry: nothing; no resolving route: what it resolved to",
             [&](Entry &en) {
                 en.recursive(kA, nullptr, RAQ_NEXTHOP_IPV4_IFINDEX, "10.0.0.7", 7);
                 en.recursive(kA, n3);
             },
             add,
             {0},
             kSeq,
             {v4_add(kReplace, [](Msg &m) { multipath(m, Mp().gw(7, "10.0.0.7")); })},
             "10"},
            {"the maximum paths end the expansion and the walk",
             [&](Entry &en) {
                 // n5's five gateways are cut at three. The plain nexthop after it is never
                 // reached and stays uninstalled, giving "10".
                 en.recursive(kA, n5);
                 en.hop(RAQ_NEXTHOP_IPV4, kA, "10.0.0.8", 0);
                 en.rvrf.max_paths = 3;
             },
             add,
             {0},
             kSeq,
             {v4_add(kReplace,
                     [](Msg &m) {
                         multipath(m, Mp().gw(0, "10.5.0.1").gw(0, "10.5.0.2").gw(0, "10.5.0.3"));
                     })},
             "10"},
            {"a first recursive nexthop whose route has no selected entry: no nexthops",
             [&](Entry &en) {
                 // Unlike a later one, a first recursive nexthop that resolves to nothing leaves
                 // the request without any nexthops, even with an active plain nexthop behind it.
                 en.recursive(kA, n3);
                 en.hop(RAQ_NEXTHOP_IPV4, kA, "10.0.0.8", 0);
             },
             add,
             {-19},
             -19,
             {v4_add(kReplace, none)},
             "00"},
        });
}

TEST_F(RtEntryBytes, RemovalTakesAtMost64ResolvedGateways) {
    FakeSlot fib0(&netlink_listen[0]);
    // The selected r70 gets 70 gateways, of which want keeps only the first
    // RAQ_MULTIPATH_GATEWAYS_MAX.
    Entry r70(vrf0, 8);
    r70.e.flags = RAQ_ROUTE_FLAG_SELECTED;
    Mp want;
    for (int i = 1; i <= 70; i++) {
        std::string gw = "10.70.0." + std::to_string(i);
        r70.hop(RAQ_NEXTHOP_IPV4, kA, gw.c_str(), 0);
        if (i <= RAQ_MULTIPATH_GATEWAYS_MAX) {
            want.gw(0, gw.c_str());
        }
    }
    route_node *rn = resolving("192.0.2.0/24", {&r70});
    run(fib0, vrf0, 8, "10.9.0.0/16",
        {{"64 of 70",
          [&](Entry &en) {
              // The one installed recursive nexthop must expand to the capped list and then be
              // cleared.
              en.recursive(kA | kI, rn);
              en.e.nexthop_num = 70;  // the paths the daemon counts
          },
          del,
          {0},
          kSeq,
          {v4_request(RTM_DELROUTE, 0, 0, 0, 0, 0, [&](Msg &m) { multipath(m, want); })},
          "0"}});
}

TEST_F(RtEntryBytes, MultipathEndsWhereTheRequestIsFull) {
    FakeSlot fib0(&netlink_listen[0]);
    Entry en(vrf0, 255);
    // Each RTA_VIA entry is 30 bytes, padded to 32 when another follows. With max_paths 255, only
    // the request size can end the multipath.
    for (int i = 0; i < 100; i++) {
        en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::1", static_cast<uint32_t>(i + 1));
    }
    prefix p = kwrite::pfx("10.9.0.0/16");
    fib0.answer({0});
    // A positive result is the request's sequence number.
    EXPECT_GT(kernel_ipv4_route_add(&p, &en.e), 0);
    Sent sent = fib0.sent();
    ASSERT_EQ(sent.size(), 1u);
    // Entries of 32 bytes (the last one 30) behind the destination, within
    // the 2048 bytes the request may have: 62 of them, and 62 installed.
    EXPECT_EQ(sent[0].size(), 28u + 8u + 4u + 62u * 32u - 2u);
    // 28 (header and rtmsg) + 8 (RTA_DST) + 4 (RTA_MULTIPATH header) + 62 × 32 − 2 gives 2022
    // bytes. A 63rd entry would reach 2054, so nexthops 63 to 100 stay uninstalled.
    EXPECT_EQ(en.installed(), std::string(62, '1') + std::string(38, '0'));
}

TEST_F(RtEntryBytes, FibsAndRefusalsBeforeSending) {
    FakeSlot fib0(&netlink_listen[0]);
    // blue is on fib 3, whose requests go to the fourth listen socket.
    FakeSlot fib3(&netlink_listen[3]);
    auto one = [](Entry &en) { en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.3.0.2", 6); };
    auto attrs = [](Msg &m) { m.attr_ip4(RTA_GATEWAY, "10.3.0.2").attr32(RTA_OIF, 6); };
    // The same request as v4_add, except for the table number.
    auto in_table = [&](uint8_t table) {
        return v4_request(RTM_NEWROUTE, kReplace, table, 11, RT_SCOPE_UNIVERSE, RTN_UNICAST, attrs);
    };
    // For fib 3, one answer per table: first table 3, then RT_TABLE_MAIN. If table 3 refuses, the
    // main table is never tried.
    run(fib3, blue, 1, "10.9.0.0/16",
        {
            {"fib 3: its table, then the main table of its namespace",
             one,
             add,
             {0, 0},
             kSeq,
             {in_table(3), in_table(RT_TABLE_MAIN)},
             "1"},
            {"what fib 3 refused goes nowhere else", one, add, {-22}, -22, {in_table(3)}, "0"},
        });
    // An entry of fib 3 sends nothing on fib 0's socket.
    EXPECT_EQ(fib0.sent(), Sent{});

    // Nothing is sent for an addition without nexthops, a prefix of the
    // other family, an entry without a VRF or a fib without a socket.
    prefix p4 = kwrite::pfx("10.9.0.0/16"), p6 = kwrite::pfx("2001:db8::/32");
    Entry empty(vrf0, 8), plain(vrf0, 8), lost(nullptr, 8);
    plain.hop(RAQ_NEXTHOP_IPV4, kA, "10.0.0.1", 0);
    lost.hop(RAQ_NEXTHOP_IPV4, kA, "10.0.0.1", 0);
    // The constructor already left rvrf.vrf null; this also takes away the entry's raq_route_vrf.
    lost.e.vrf = nullptr;
    EXPECT_EQ(kernel_ipv4_route_add(&p4, &empty.e), -1);
    EXPECT_EQ(kernel_ipv4_route_add(&p6, &plain.e), -1);
    EXPECT_EQ(kernel_ipv4_route_add(&p4, &lost.e), -1);
    EXPECT_EQ(kernel_ipv4_route_add(&p4, nullptr), -1);
    // The IPv6 addition also refuses an entry without nexthops, before sending anything.
    EXPECT_EQ(pal_kernel_ipv6_add(&p6, &empty.e), -1);
    // blue is moved to fib 5, so in5 belongs to a fib with no socket.
    kva_vrf_set_fib_id(blue, 5);
    Entry in5(blue, 8);
    in5.hop(RAQ_NEXTHOP_IPV4, kA, "10.0.0.1", 0);
    EXPECT_EQ(kernel_ipv4_route_add(&p4, &in5.e), -1);
    EXPECT_EQ(fib0.sent(), Sent{});
    EXPECT_EQ(fib3.sent(), Sent{});
}

// An IPv6 request of netlink_route for 2001:db8:1::/48.
std::vector<uint8_t> v6_request(uint16_t type, uint8_t proto, uint8_t rtype,
                                const std::function<void(Msg &)> &attrs) {
    // Every IPv6 request is NLM_F_CREATE in table 0 with scope 0, and starts with RTA_DST.
    return kwrite::route_request(type, NLM_F_CREATE, AF_INET6, 48, 0, proto, 0, rtype, [&](Msg &m) {
        m.attr_ip6(RTA_DST, "2001:db8:1::");
        attrs(m);
    });
}

// RTA_OIF always comes before the optional RTA_GATEWAY, matching the bytes the code sends.
std::function<void(Msg &)> oif_gw(uint32_t oif, const char *gw) {
    return [oif, gw](Msg &m) {
        m.attr32(RTA_OIF, oif);
        if (gw != nullptr) {
            m.attr_ip6(RTA_GATEWAY, gw);
        }
    };
}

TEST_F(RtEntryBytes, Ipv6Requests) {
    FakeSlot fib0(&netlink_listen[0]);
    // Active but not installed; installed but not active; and recursive, active and installed,
    // which resolves to fe80::2 on ifindex 4.
    auto three = [](Entry &en) {
        en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::1", 3);
        en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kI, "fe80::9", 9);
        en.recursive(kA | kI, nullptr, RAQ_NEXTHOP_IPV6_IFINDEX, "fe80::2", 4);
    };
    // IPv6 additions send one request per nexthop and return 0 or the last answer, not a sequence
    // number. In the first case, the first nexthop is installed by 0 and the third keeps its flag
    // through -17. The inactive second one loses its flag, giving "101".
    run(fib0, vrf0, 8, "2001:db8:1::/48",
        {
            {"one request per active nexthop; EEXIST leaves the flag; the last answer",
             three,
             add6,
             {0, -17},
             -17,
             {v6_request(RTM_NEWROUTE, 11, RTN_UNICAST, oif_gw(3, "fe80::1")),
              v6_request(RTM_NEWROUTE, 11, RTN_UNICAST, oif_gw(4, "fe80::2"))},
             "101"},
            {"up to the maximum paths",
             [&](Entry &en) {
                 // Only the first active nexthop is sent. The third is untouched and keeps its
                 // flag.
                 three(en);
                 en.rvrf.max_paths = 1;
             },
             add6,
             {0},
             0,
             {v6_request(RTM_NEWROUTE, 11, RTN_UNICAST, oif_gw(3, "fe80::1"))},
             "101"},
            {"a connected entry: the kernel's metric for it",
             [](Entry &en) {
                 // RTA_PRIORITY 256 follows RTA_OIF.
                 en.e.type = RAQ_ROUTE_TYPE_CONNECTED;
                 en.hop(RAQ_NEXTHOP_IFINDEX, kA, nullptr, 3);
             },
             add6,
             {0},
             0,
             {v6_request(RTM_NEWROUTE, 11, RTN_UNICAST,
                         [](Msg &m) { m.attr32(RTA_OIF, 3).attr32(RTA_PRIORITY, 256); })},
             "1"},
            {"a connected entry on the loopback sends nothing",
             [](Entry &en) {
                 // ifindex 1 is the loopback here: no request, a result of 0, and the nexthop
                 // stays uninstalled.
                 en.e.type = RAQ_ROUTE_TYPE_CONNECTED;
                 en.hop(RAQ_NEXTHOP_IFINDEX, kA, nullptr, 1);
             },
             add6,
             {},
             0,
             {},
             "0"},
            {"a selected blackhole leaves from the loopback as a plain route",
             [](Entry &en) {
                 // The request carries RTA_OIF 1 with no gateway and a unicast type, and the
                 // nexthop counts as installed.
                 en.e.flags = RAQ_ROUTE_FLAG_BLACKHOLE | RAQ_ROUTE_FLAG_SELECTED;
                 en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::1", 3);
             },
             add6,
             {0},
             0,
             {v6_request(RTM_NEWROUTE, 11, RTN_UNICAST, [](Msg &m) { m.attr32(RTA_OIF, 1); })},
             "1"},
            {"a removal sends the installed ones: ESRCH leaves the flag, a refusal clears it",
             [](Entry &en) {
                 // The two installed nexthops are each removed. -3 (ESRCH) leaves the first one's
                 // flag, -22 clears the third's, and the result is the last answer.
                 en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA | kI, "fe80::1", 3);
                 en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::2", 4);
                 en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kI, "fe80::3", 5);
             },
             del6,
             {-3, -22},
             -22,
             {v6_request(RTM_DELROUTE, 0, 0, oif_gw(3, "fe80::1")),
              v6_request(RTM_DELROUTE, 0, 0, oif_gw(5, "fe80::3"))},
             "100"},
            {"a removal without nexthops names the destination",
             [](Entry &) {},
             del6,
             {0},
             kSeq,
             {kwrite::route_request(RTM_DELROUTE, 0, AF_INET6, 48, 0, 0, 0, 0,
                                    [](Msg &m) { m.attr_ip6(RTA_DST, "2001:db8:1::"); })},
             ""},
        });
}

TEST_F(RtEntryBytes, Ipv6UpdateRemovesThenAdds) {
    FakeSlot fib0(&netlink_listen[0]);
    Entry old_e(vrf0, 8), new_e(vrf0, 8);
    old_e.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA | kI, "fe80::1", 3);
    new_e.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::2", 4);
    prefix p = kwrite::pfx("2001:db8:1::/48");
    // -3 answers the removal of the old entry's installed nexthop, and -17 the addition of the new
    // entry's active one. The update returns the last answer.
    fib0.answer({-3, -17});
    EXPECT_EQ(pal_kernel_ipv6_update(&p, &old_e.e, &new_e.e), -17);
    EXPECT_EQ(fib0.sent(), (Sent{v6_request(RTM_DELROUTE, 0, 0, oif_gw(3, "fe80::1")),
                                 v6_request(RTM_NEWROUTE, 11, RTN_UNICAST, oif_gw(4, "fe80::2"))}));
}

// Entries on the real kernel: t0a (10.0.0.1/24) and t1a (10.1.0.1/24), up
// on veth pairs, in VR 0's default VRF on fib 0.
class RtEntryLive : public ktest::KernelContext {
  protected:
    // kernel_init runs before the interfaces are made, and their indexes are read only after they
    // exist.
    void SetUp() override {
        KernelContext::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(kernel_init(), 0);
        ASSERT_TRUE(ktest::run(
            "ip link add t0a type veth peer name t0b && ip link add t1a type veth peer name t1b && "
            "ip link set t0a up && ip link set t0b up && ip link set t1a up && "
            "ip link set t1b up && ip addr add 10.0.0.1/24 dev t0a && "
            "ip addr add 10.1.0.1/24 dev t1a"));
        t0a = static_cast<uint32_t>(kwrite::if_index("t0a"));
        t1a = static_cast<uint32_t>(kwrite::if_index("t1a"));
    }
    // Lists the routes as "key=value" lines holding only the named fields, so the expected strings
    // stay short.
    static std::string routes(const std::string &args) {
        return kwrite::ip_json("-N " + args,
                               {"type", "dst", "gateway", "via", "dev", "protocol", "nexthops"});
    }
    uint32_t t0a = 0, t1a = 0;
};

TEST_F(RtEntryLive, Ipv4EntriesReachTheKernel) {
    prefix p = kwrite::pfx("10.9.0.0/16");
    Entry two(vrf0, 8);
    // The gateways are the veth peers' side of the two connected /24 subnets.
    two.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", t0a);
    two.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.1.0.2", t1a);
    EXPECT_GT(kernel_ipv4_route_add(&p, &two.e), 0);
    EXPECT_EQ(two.installed(), "11");
    EXPECT_EQ(routes("route show 10.9.0.0/16"),
              "dst=10.9.0.0/16 protocol=11 "
              "nexthops=[{\"gateway\":\"10.0.0.2\",\"dev\":\"t0a\",\"weight\":1,\"flags\":[]},"
              "{\"gateway\":\"10.1.0.2\",\"dev\":\"t1a\",\"weight\":1,\"flags\":[]}]\n");

    // An IPv6 gateway replaces them as an IPv6 gateway, not as 4 of its bytes.
    Entry via6(vrf0, 8);
    // The addition uses kReplace, so this one-nexthop route takes the place of the two-nexthop
    // one.
    via6.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::1", t0a);
    EXPECT_GT(kernel_ipv4_route_add(&p, &via6.e), 0);
    EXPECT_EQ(routes("route show 10.9.0.0/16"),
              "dst=10.9.0.0/16 via={\"family\":\"inet6\",\"host\":\"fe80::1\"} dev=t0a "
              "protocol=11\n");
    // The removal names the installed nexthop, clears its flag and leaves no route behind.
    EXPECT_GT(kernel_ipv4_route_delete(&p, &via6.e), 0);
    EXPECT_EQ(via6.installed(), "0");
    EXPECT_EQ(routes("route show 10.9.0.0/16"), "");

    // A nexthop that would make an empty multipath entry is left out; the
    // kernel takes the others.
    Entry mixed(vrf0, 8);
    // The gateway-by-name nexthop is dropped and not installed. The interface-only one becomes a
    // dev-only entry.
    mixed.hop(RAQ_NEXTHOP_IPV4_IFNAME, kA, "10.0.0.3", t0a);
    mixed.hop(RAQ_NEXTHOP_IFINDEX, kA, nullptr, t0a);
    mixed.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.1.0.2", t1a);
    EXPECT_GT(kernel_ipv4_route_add(&p, &mixed.e), 0);
    EXPECT_EQ(mixed.installed(), "011");
    EXPECT_EQ(routes("route show 10.9.0.0/16"),
              "dst=10.9.0.0/16 protocol=11 "
              "nexthops=[{\"dev\":\"t0a\",\"weight\":1,\"flags\":[]},"
              "{\"gateway\":\"10.1.0.2\",\"dev\":\"t1a\",\"weight\":1,\"flags\":[]}]\n");
    // Removed so the next part starts with no route for the prefix.
    EXPECT_GT(kernel_ipv4_route_delete(&p, &mixed.e), 0);

    // The kernel's refusal comes back, and nothing is installed.
    Entry far(vrf0, 8);
    far.hop(RAQ_NEXTHOP_IPV4, kA, "10.99.0.1", 0);
    far.e.nexthop_num = 1;
    EXPECT_EQ(kernel_ipv4_route_add(&p, &far.e), -ENETUNREACH);
    EXPECT_EQ(far.installed(), "0");
    EXPECT_EQ(routes("route show 10.9.0.0/16"), "");
}

TEST_F(RtEntryLive, RecursiveNexthopsTakeTheirRoutesGateways) {
    // A table private to this test. Its nodes' info is cleared before unlocking, as in
    // RtEntryBytes::TearDown.
    route_table *table = route_table_init();
    Entry r1(vrf0, 8), r2(vrf0, 8);
    r1.e.flags = r2.e.flags = RAQ_ROUTE_FLAG_SELECTED;
    r1.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", t0a);
    r2.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.0.0.2", t0a);
    r2.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.1.0.2", t1a);
    prefix q1 = kwrite::pfx("192.0.2.0/24"), q2 = kwrite::pfx("198.51.100.0/24");
    route_node *n1 = route_node_get(table, &q1);
    route_node *n2 = route_node_get(table, &q2);
    n1->info = &r1.e;
    n2->info = &r2.e;
    Entry en(vrf0, 8);
    en.recursive(kA, n1);
    en.recursive(kA, n2);
    prefix p = kwrite::pfx("10.9.0.0/16");
    EXPECT_GT(kernel_ipv4_route_add(&p, &en.e), 0);
    EXPECT_EQ(routes("route show 10.9.0.0/16"),
              "dst=10.9.0.0/16 protocol=11 "
              "nexthops=[{\"gateway\":\"10.0.0.2\",\"dev\":\"t0a\",\"weight\":1,\"flags\":[]},"
              "{\"gateway\":\"10.1.0.2\",\"dev\":\"t1a\",\"weight\":1,\"flags\":[]}]\n");
    n1->info = n2->info = nullptr;
    route_unlock_node(n1);
    route_unlock_node(n2);
    route_table_free(table);
}

TEST_F(RtEntryLive, EntryOfAFibLandsInBothItsTables) {
    // Creates fib 3; the commands below work in the korvifib3 namespace.
    ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    ASSERT_TRUE(
        ktest::run("ip -n korvifib3 link add t3 type veth peer name t3b && "
                   "ip -n korvifib3 link set t3 up && ip -n korvifib3 link set t3b up && "
                   "ip -n korvifib3 addr add 10.3.0.1/24 dev t3"));
    Entry en(blue, 8);
    // The interface index is read inside the namespace, where t3 lives.
    en.hop(RAQ_NEXTHOP_IPV4_IFINDEX, kA, "10.3.0.2",
           static_cast<uint32_t>(kwrite::if_index("t3", "-n korvifib3 ")));
    en.e.nexthop_num = 1;
    prefix p = kwrite::pfx("10.9.0.0/16");
    EXPECT_GT(kernel_ipv4_route_add(&p, &en.e), 0);
    const std::string want = "dst=10.9.0.0/16 gateway=10.3.0.2 dev=t3 protocol=11\n";
    // Both table 3 and the main table of the namespace hold the route, and no table of the test's
    // own namespace does.
    EXPECT_EQ(routes("-n korvifib3 route show table 3 10.9.0.0/16"), want);
    EXPECT_EQ(routes("-n korvifib3 route show table main 10.9.0.0/16"), want);
    EXPECT_EQ(routes("route show table all 10.9.0.0/16"), "");
    EXPECT_GT(kernel_ipv4_route_delete(&p, &en.e), 0);
    // The removal must clear it from every table in the namespace.
    EXPECT_EQ(routes("-n korvifib3 route show table all 10.9.0.0/16"), "");
}

TEST_F(RtEntryLive, Ipv6EntriesReachTheKernel) {
    prefix p = kwrite::pfx("2001:db8:1::/48");
    Entry en(vrf0, 8);
    en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::1", t0a);
    en.hop(RAQ_NEXTHOP_IPV6_IFINDEX, kA, "fe80::2", t1a);
    // The two one-nexthop requests end up in the kernel as one route with two nexthops.
    EXPECT_EQ(pal_kernel_ipv6_add(&p, &en.e), 0);
    EXPECT_EQ(en.installed(), "11");
    EXPECT_EQ(routes("-6 route show 2001:db8:1::/48"),
              "dst=2001:db8:1::/48 protocol=11 "
              "nexthops=[{\"gateway\":\"fe80::1\",\"dev\":\"t0a\",\"weight\":1,\"flags\":[]},"
              "{\"gateway\":\"fe80::2\",\"dev\":\"t1a\",\"weight\":1,\"flags\":[]}]\n");
    EXPECT_EQ(pal_kernel_ipv6_del(&p, &en.e), 0);
    EXPECT_EQ(en.installed(), "00");
    EXPECT_EQ(routes("-6 route show 2001:db8:1::/48"), "");
}

}  // namespace
