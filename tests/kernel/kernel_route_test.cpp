/*
 * Checks the netlink write operations of kernel_route in two ways. KernelWriteBytes puts FakeSlot
 * sockets into the netlink_listen slots of fibs 0 and 3 or into netlink_cmd[0], queues the answer
 * codes, and compares each call's result and every request byte for byte. Meanwhile the other slot
 * must stay silent, and calls with unusable input must send nothing. KernelWriteLive and
 * KernelWriteLiveT0 make the same calls against the real kernel in the test's namespaces and read
 * the outcome back through ip -j. Both sets of tests also pin which calls return the kernel's
 * answer unchanged and which turn a refusal into -1.
 */
#include "lib/kernel/kernel_route.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/fib_rules.h>
#include <linux/neighbour.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/if/if.h"
#include "lib/if/if_addr.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/kernel/kernel_route_fixture.h"

namespace {

using ktest::Msg;
using kwrite::FakeSlot;
using kwrite::ip4;
using kwrite::ip6;
using kwrite::kNbrMac;
using kwrite::kNbrMacBytes;
using kwrite::neigh_request;
using kwrite::pfx;
using kwrite::route_request;

// An address record on the stack: the prefix text ("10.0.0.1/24"), the
// peer or broadcast address, the conf bits and the label.
struct AddrRecord {
    // The prefixes live inside the record so that ifc can point at them; ifc.destination stays
    // null unless a peer is given.
    prefix addr{};
    prefix dest{};
    connected_address ifc{};

    AddrRecord(const char *text, const char *peer = nullptr, uint8_t conf = 0,
               const char *label = nullptr) {
        str2prefix(text, &addr);
        ifc.family = addr.family;
        ifc.address = &addr;
        if (peer != nullptr) {
            str2prefix(peer, &dest);
            ifc.destination = &dest;
        }
        ifc.conf = conf;
        // The label is borrowed from the caller's string, so that string must outlive every use of
        // the record.
        ifc.label = const_cast<char *>(label);
    }
    // A copy re-aims ifc at its own addr and dest; a member-wise copy would leave it pointing into
    // the source record.
    AddrRecord(const AddrRecord &o) : addr(o.addr), dest(o.dest), ifc(o.ifc) {
        ifc.address = &addr;
        ifc.destination = o.ifc.destination != nullptr ? &dest : nullptr;
    }
    // Assignment is deleted because it would copy pointers into the other record.
    AddrRecord &operator=(const AddrRecord &) = delete;
};

// The interfaces the address and neighbour cases use: eth0 (broadcast),
// ppp0 (point-to-point), ppp1 and ppp2 (point-to-point, IPv4- and
// IPv6-unnumbered) in VR 0's default VRF on fib 0, eth3 in VRF blue on
// fib 3, and eth9 in no VRF.
class KernelWriteBytes : public ktest::KernelContext {
  protected:
    KernelWriteBytes() { net_ = false; }
    void SetUp() override {
        KernelContext::SetUp();
        // Stops before adding interfaces when the base fixture skipped or failed.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The ifindexes given here are the indexes the expected requests carry: eth0 2, ppp0 4,
        // ppp1 5, ppp2 7, eth3 6.
        eth0 = bound("eth0", 2, vr0, vrf0, IF_FLAG_BROADCAST, 0);
        ppp0 = bound("ppp0", 4, vr0, vrf0, IF_FLAG_POINTOPOINT, 0);
        ppp1 = bound("ppp1", 5, vr0, vrf0, IF_FLAG_POINTOPOINT, IF_STATUS_IPV4_UNNUMBERED);
        ppp2 = bound("ppp2", 7, vr0, vrf0, IF_FLAG_POINTOPOINT, IF_STATUS_IPV6_UNNUMBERED);
        eth3 = bound("eth3", 6, vr1, blue, IF_FLAG_BROADCAST, 0);
        // eth9 is added without any VR or VRF binding; address and neighbour calls on it must
        // fail, while its connected route goes to fib 0.
        eth9 = add_if("eth9", 9);
    }
    // Registers the interface, binds its ifindex to the VR and VRF maps and sets flags and status;
    // the EXPECT confirms the VRF binding reached the record.
    interface *bound(const char *name, int32_t ifindex, kva_vr *vr, kva_vrf *vrf, uint32_t flags,
                     uint32_t status) {
        interface *ifp = add_if(name, ifindex);
        if_vr_bind(&vr->ifm, ifindex);
        if_vrf_bind(&vrf->ifm, ifindex);
        ifp->flags = flags;
        ifp->status = status;
        EXPECT_EQ(ifp->vrf, vrf) << name;
        return ifp;
    }

    interface *eth0 = nullptr, *ppp0 = nullptr, *ppp1 = nullptr, *ppp2 = nullptr;
    interface *eth3 = nullptr, *eth9 = nullptr;
};

// An address request as it must leave: header (sequence 0), ifaddrmsg,
// attributes.
std::vector<uint8_t> addr_request(uint16_t type, uint8_t family, uint8_t len, uint8_t flags,
                                  uint32_t index, const std::function<void(Msg &)> &attrs) {
    // The ifaddrmsg body: family, prefix length, flags, scope 0, then the interface index;
    // sequence numbers are zeroed by FakeSlot::sent, so they are left 0 here.
    Msg m(type, NLM_F_REQUEST | NLM_F_ACK);
    m.put8(family).put8(len).put8(flags).put8(0).put32(index);
    attrs(m);
    return m.done();
}

// A gateway with a colon is parsed as IPv6, any other as IPv4; without one the gateway bytes stay
// zero.
kernel_nexthop route_nexthop(uint8_t flags, int32_t ifindex, const char *gate) {
    kernel_nexthop nh{};
    nh.flags = flags;
    nh.ifindex = ifindex;
    if (gate != nullptr) {
        inet_pton(std::strchr(gate, ':') != nullptr ? AF_INET6 : AF_INET, gate, nh.gateway);
    }
    return nh;
}

using AddrOp = int (*)(interface *, connected_address *);

TEST_F(KernelWriteBytes, AddressRequests) {
    // Two fake fibs so each case can also check that the fib it does not belong to received
    // nothing.
    kwrite::FakeSlot fib0(&netlink_listen[0]);
    kwrite::FakeSlot fib3(&netlink_listen[3]);
    struct Case {
        const char *name;
        AddrOp op;
        interface *ifp;
        AddrRecord rec;
        kwrite::FakeSlot *fib;
        int32_t answer;
        std::vector<uint8_t> msg;
    };
    const Case cases[] = {
        {"IPv4 addition on a broadcast interface: broadcast, secondary flag, label",
         kernel_address_add_ipv4, eth0,
         AddrRecord("10.0.0.1/24", "10.0.0.255", IFC_CONF_SECONDARY, "eth0:1"), &fib0, 0,
         addr_request(RTM_NEWADDR, AF_INET, 24, IFA_F_SECONDARY, 2,
                      [](Msg &m) {
                          // The local address comes first, then the broadcast taken from the
                          // record's destination on a broadcast interface.
                          m.attr_ip4(IFA_LOCAL, "10.0.0.1").attr_ip4(IFA_BROADCAST, "10.0.0.255");
                          // The label ends the request unpadded, so attr_str_last is used rather
                          // than a padded attribute.
                          kwrite::attr_str_last(m, IFA_LABEL, "eth0:1");
                      })},
        {"IPv4 addition on a point-to-point interface: the peer", kernel_address_add_ipv4, ppp0,
         AddrRecord("10.1.0.1/30", "10.1.0.2"), &fib0, -17,
         addr_request(
             RTM_NEWADDR, AF_INET, 30, 0, 4,
             [](Msg &m) { m.attr_ip4(IFA_LOCAL, "10.1.0.1").attr_ip4(IFA_ADDRESS, "10.1.0.2"); })},
        {"IPv4-unnumbered point-to-point: host length", kernel_address_add_ipv4, ppp1,
         AddrRecord("10.0.0.1/24"), &fib0, 0,
         addr_request(RTM_NEWADDR, AF_INET, 32, 0, 5,
                      [](Msg &m) { m.attr_ip4(IFA_LOCAL, "10.0.0.1"); })},
        {"IPv6 on the IPv4-unnumbered interface keeps its length; conf 0x02",
         kernel_address_add_ipv6, ppp1, AddrRecord("2001:db8::1/64", nullptr, IFC_CONF_KERNEL_02),
         &fib0, 0,
         addr_request(RTM_NEWADDR, AF_INET6, 64, IFA_F_NODAD, 5,
                      [](Msg &m) { m.attr_ip6(IFA_LOCAL, "2001:db8::1"); })},
        {"IPv6-unnumbered point-to-point: host length, label", kernel_address_add_ipv6, ppp2,
         AddrRecord("2001:db8::2/64", nullptr, 0, "ppp2"), &fib0, 0,
         addr_request(RTM_NEWADDR, AF_INET6, 128, 0, 7,
                      [](Msg &m) {
                          // On an IPv6-unnumbered interface the length is 128 although the record
                          // says /64; the label still follows.
                          m.attr_ip6(IFA_LOCAL, "2001:db8::2");
                          kwrite::attr_str_last(m, IFA_LABEL, "ppp2");
                      })},
        {"a deletion carries neither peer, flags nor label", kernel_address_delete_ipv4, eth0,
         AddrRecord("10.0.0.1/24", "10.0.0.255", IFC_CONF_SECONDARY, "eth0:1"), &fib0, -99,
         addr_request(RTM_DELADDR, AF_INET, 24, 0, 2,
                      [](Msg &m) { m.attr_ip4(IFA_LOCAL, "10.0.0.1"); })},
        {"IPv6 deletion", kernel_address_delete_ipv6, ppp0,
         AddrRecord("2001:db8::4/64", nullptr, IFC_CONF_KERNEL_02), &fib0, 0,
         addr_request(RTM_DELADDR, AF_INET6, 64, 0, 4,
                      [](Msg &m) { m.attr_ip6(IFA_LOCAL, "2001:db8::4"); })},
        {"an interface of fib 3 is written on fib 3's socket", kernel_address_add_ipv4, eth3,
         AddrRecord("10.3.0.1/24"), &fib3, 0,
         addr_request(RTM_NEWADDR, AF_INET, 24, 0, 6,
                      [](Msg &m) { m.attr_ip4(IFA_LOCAL, "10.3.0.1"); })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A mutable copy, since the op takes a non-const record and the table is const; the copy
        // constructor keeps ifc pointing into this copy.
        AddrRecord rec = c.rec;
        c.fib->answer({c.answer});
        // Every address case returns the queued answer unchanged, including -17 and -99.
        EXPECT_EQ(c.op(c.ifp, &rec.ifc), c.answer);
        EXPECT_EQ(c.fib->sent(), kwrite::Sent{c.msg});
        // Whichever fib the case does not use must have seen no request.
        kwrite::FakeSlot *other = c.fib == &fib0 ? &fib3 : &fib0;
        EXPECT_EQ(other->sent(), kwrite::Sent{});
    }
}

TEST_F(KernelWriteBytes, RouteRequests) {
    FakeSlot fib0(&netlink_listen[0]);
    FakeSlot fib3(&netlink_listen[3]);
    // The attribute order every IPv4 add with a gateway must keep: destination, output interface,
    // gateway, priority.
    auto v4 = [](Msg &m) {
        m.attr_ip4(RTA_DST, "10.1.0.0").attr32(RTA_OIF, 4).attr_ip4(RTA_GATEWAY, "10.0.0.2");
        m.attr32(RTA_PRIORITY, 20);
    };
    auto dst_only = [](Msg &m) { m.attr_ip4(RTA_DST, "10.1.0.0"); };
    auto dst_oif = [](Msg &m) { m.attr_ip4(RTA_DST, "10.1.0.0").attr32(RTA_OIF, 4); };
    in_addr dst = ip4("10.1.0.0"), gw = ip4("10.0.0.2");
    in6_addr dst6 = ip6("2001:db8::"), gw6 = ip6("fe80::1");
    prefix p4 = pfx("10.2.0.0/16"), p6 = pfx("2001:db8:1::/48");
    kernel_nexthop via = route_nexthop(0, 4, "10.0.0.2"), zero = route_nexthop(0, 4, nullptr);
    kernel_nexthop hole = route_nexthop(KERN_RT_FLAG_BLACKHOLE, 0, "10.0.0.2");
    in6_addr gw6b = ip6("fe80::2");
    AddrRecord a3("10.3.0.1/24"), a9("2001:db8:9::1/64");
    const kwrite::WriteCase fib3_cases[] = {
        {"fib 3: its table, then the main table of its namespace; the first answer counts",
         [&] {
             // Fib 3 sends to its own table 3 and then to the main table of its namespace; with
             // -17 and then 0 queued, the result is the first answer.
             return netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, &gw, 4, 0, 0, 3, 20,
                                  KERN_RT_KIND_OWN, 1);
         },
         {-17, 0},
         -17,
         {route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET, 16, 3, 11, 0, RTN_UNICAST, v4),
          route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET, 16, RT_TABLE_MAIN, 11, 0, RTN_UNICAST,
                        v4)}},
        {"an IPv6 removal by gateway; a refusal is -1",
         [&] { return kernel_ipv6_route_delete_by_gateway(&p6, &gw6b, 4, 0, 3); },
         {-3, 0},
         -1,
         {route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET6, 48, 3, 0, 0, 0,
                        [](Msg &m) {
                            // IPv6 removal by gateway carries protocol, scope and type 0, and the
                            // queued -3 comes back as -1 although the second request was answered
                            // 0.
                            m.attr_ip6(RTA_DST, "2001:db8:1::").attr32(RTA_OIF, 4);
                            m.attr_ip6(RTA_GATEWAY, "fe80::2");
                        }),
          route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET6, 48, RT_TABLE_MAIN, 0, 0, 0,
                        [](Msg &m) {
                            m.attr_ip6(RTA_DST, "2001:db8:1::").attr32(RTA_OIF, 4);
                            m.attr_ip6(RTA_GATEWAY, "fe80::2");
                        })}},
        {"a connected route: the masked prefix out of the interface, in its VRF's fib",
         [&] { return kernel_if_route_delete_ipv4(eth3, &a3.ifc); },
         {0, 0},
         0,
         {route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET, 24, 3, RTPROT_KERNEL, RT_SCOPE_LINK,
                        RTN_UNICAST,
                        [](Msg &m) { m.attr_ip4(RTA_DST, "10.3.0.0").attr32(RTA_OIF, 6); }),
          route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET, 24, RT_TABLE_MAIN, RTPROT_KERNEL,
                        RT_SCOPE_LINK, RTN_UNICAST,
                        [](Msg &m) { m.attr_ip4(RTA_DST, "10.3.0.0").attr32(RTA_OIF, 6); })}},
    };
    const kwrite::WriteCase fib0_cases[] = {
        {"fib 0: once; an IPv6 blackhole leaves from lo without its gateway",
         [&] {
             // For fib 0 one request goes out with table 0; the blackhole type replaces unicast
             // and the given gateway is dropped.
             return netlink_route(RTM_NEWROUTE, AF_INET6, &dst6, 32, &gw6, 9,
                                  KERN_RT_FLAG_BLACKHOLE, 0, 0, 0, KERN_RT_KIND_OWN, 0);
         },
         {0},
         0,
         {route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET6, 32, 0, 11, 0, RTN_BLACKHOLE,
                        [](Msg &m) { m.attr_ip6(RTA_DST, "2001:db8::").attr32(RTA_OIF, 1); })}},
        {"an IPv4 blackhole goes without the interface and the gateway given",
         [&] {
             // The priority 20 stays in the IPv4 blackhole request while the interface and gateway
             // are dropped.
             return netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, &gw, 4, KERN_RT_FLAG_BLACKHOLE,
                                  0, 0, 20, KERN_RT_KIND_OWN, 1);
         },
         {0},
         0,
         {route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET, 16, 0, 11, 0, RTN_BLACKHOLE,
                        [](Msg &m) { m.attr_ip4(RTA_DST, "10.1.0.0").attr32(RTA_PRIORITY, 20); })}},
        {"and so does its removal, a blackhole by the second flags",
         [&] {
             // A blackhole marked only in the second flags field also drops interface and gateway;
             // removals carry protocol and type 0.
             return netlink_route(RTM_DELROUTE, AF_INET, &dst, 16, &gw, 4, 0,
                                  KERN_RT_FLAG2_BLACKHOLE, 0, 0, KERN_RT_KIND_OWN, 1);
         },
         {0},
         0,
         {route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET, 16, 0, 0, 0, 0, dst_only)}},
        {"a removal of kind 0 matches any route to the destination; short result -1",
         [&] {
             // With -3 queued this call returns -1, while the first fib 3 case, whose last
             // argument is 1, returned -17 as it was.
             return netlink_route(RTM_DELROUTE, AF_INET, &dst, 16, nullptr, 0, 0, 0, 0, 0,
                                  KERN_RT_KIND_OWN, 0);
         },
         {-3},
         -1,
         {route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET, 16, 0, 0, 0, 0, dst_only)}},
        {"a removal of kind 1 names the kernel's link-scope route",
         [&] {
             // The connected kind fills in RTPROT_KERNEL, link scope and unicast so the request
             // matches the route the kernel made for an address.
             return netlink_route(RTM_DELROUTE, AF_INET, &dst, 16, nullptr, 4, 0, 0, 0, 0,
                                  KERN_RT_KIND_CONNECTED, 1);
         },
         {0},
         0,
         {route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET, 16, 0, RTPROT_KERNEL, RT_SCOPE_LINK,
                        RTN_UNICAST, dst_oif)}},
        {"a local route of the kernel",
         [&] {
             // The local kind uses host scope and RTN_LOCAL; the broadcast kind after it uses link
             // scope and RTN_BROADCAST.
             return netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, nullptr, 4, 0, 0, 0, 0,
                                  KERN_RT_KIND_LOCAL, 1);
         },
         {0},
         0,
         {route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET, 16, 0, RTPROT_KERNEL, RT_SCOPE_HOST,
                        RTN_LOCAL, dst_oif)}},
        {"a broadcast route of the kernel",
         [&] {
             return netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, nullptr, 4, 0, 0, 0, 0,
                                  KERN_RT_KIND_BROADCAST, 1);
         },
         {0},
         0,
         {route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET, 16, 0, RTPROT_KERNEL, RT_SCOPE_LINK,
                        RTN_BROADCAST, dst_oif)}},
        {"the nexthop record's interface and gateway; the full answer",
         [&] { return kernel_route_add(&p4, &via, AF_INET, 0); },
         {-22},
         -22,
         {route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET, 16, 0, 11, 0, RTN_UNICAST,
                        [](Msg &m) {
                            // kernel_route_add takes interface and gateway from the nexthop record
                            // and returns the queued -22 unchanged.
                            m.attr_ip4(RTA_DST, "10.2.0.0").attr32(RTA_OIF, 4);
                            m.attr_ip4(RTA_GATEWAY, "10.0.0.2");
                        })}},
        {"the plain form sends a zero gateway too",
         [&] { return kernel_route_delete(&p4, &zero, AF_INET, 0); },
         {0},
         0,
         {route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET, 16, 0, 0, 0, 0,
                        [](Msg &m) {
                            // The plain delete sends the all-zero gateway as an attribute.
                            m.attr_ip4(RTA_DST, "10.2.0.0").attr32(RTA_OIF, 4);
                            m.attr_ip4(RTA_GATEWAY, "0.0.0.0");
                        })}},
        {"the nonzero-gateway form leaves a zero gateway out",
         [&] { return kernel_route_add_nonzero_gw(&p4, &zero, AF_INET, 0); },
         {0},
         0,
         {route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET, 16, 0, 11, 0, RTN_UNICAST,
                        [](Msg &m) { m.attr_ip4(RTA_DST, "10.2.0.0").attr32(RTA_OIF, 4); })}},
        {"a blackhole nexthop's gateway never goes out",
         [&] { return kernel_route_add_nonzero_gw(&p4, &hole, AF_INET, 0); },
         {0},
         0,
         {route_request(RTM_NEWROUTE, NLM_F_CREATE, AF_INET, 16, 0, 11, 0, RTN_BLACKHOLE,
                        [](Msg &m) { m.attr_ip4(RTA_DST, "10.2.0.0"); })}},
        {"the nonzero-gateway removal keeps a gateway",
         [&] { return kernel_route_delete_nonzero_gw(&p4, &via, AF_INET, 0); },
         {0},
         0,
         {route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET, 16, 0, 0, 0, 0,
                        [](Msg &m) {
                            // A nonzero gateway is kept by the nonzero-gateway removal.
                            m.attr_ip4(RTA_DST, "10.2.0.0").attr32(RTA_OIF, 4);
                            m.attr_ip4(RTA_GATEWAY, "10.0.0.2");
                        })}},
        {"a connected route of an interface without a VRF is fib 0's",
         [&] { return kernel_if_route_delete_ipv6(eth9, &a9.ifc); },
         {0},
         0,
         {route_request(RTM_DELROUTE, NLM_F_CREATE, AF_INET6, 64, 0, RTPROT_KERNEL, RT_SCOPE_LINK,
                        RTN_UNICAST,
                        [](Msg &m) { m.attr_ip6(RTA_DST, "2001:db8:9::").attr32(RTA_OIF, 9); })}},
    };
    // Fib 3's cases run with fib 0 checked for silence, then the reverse.
    kwrite::run_cases(fib3, fib3_cases, &fib0);
    kwrite::run_cases(fib0, fib0_cases, &fib3);

    // Nothing goes out for a fib beyond the fibs or without a socket, a
    // prefix of the other family or a missing record.
    prefix p5 = pfx("10.5.0.0/16");
    // Fib 252 lies beyond the fibs; fib 5 below has no fake socket, since only fibs 0 and 3 were
    // given one.
    EXPECT_EQ(netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, &gw, 4, 0, 0, 252, 0, 0, 1), -1);
    EXPECT_EQ(kernel_route_add(&p5, &via, AF_INET, 5), -1);
    // An IPv6 prefix under AF_INET and, at 758, an IPv4 prefix for an IPv6 removal are refused
    // before any request is built.
    EXPECT_EQ(kernel_route_add(&p6, &via, AF_INET, 0), -1);
    EXPECT_EQ(kernel_route_add(&p4, nullptr, AF_INET, 0), -1);
    EXPECT_EQ(kernel_ipv6_route_delete_by_gateway(&p4, &gw6, 4, 0, 0), -1);
    EXPECT_EQ(kernel_if_route_delete(eth0, nullptr), -1);
    // None of the refused calls reached fib 0's socket.
    EXPECT_EQ(fib0.sent(), kwrite::Sent{});
}

TEST_F(KernelWriteBytes, RuleRequests) {
    // Rules go through the command socket of slot 0, not through a fib's listen socket.
    FakeSlot cmd0(&netlink_cmd[0]);
    // Rule additions are exclusive creations; removals below carry no extra flags and action 0.
    const uint16_t excl = NLM_F_CREATE | NLM_F_EXCL;
    const kwrite::WriteCase cases[] = {
        {"a named rule for fib 3",
         [] { return netlink_rule_update_by_name(RTM_NEWRULE, AF_INET, 3, 0, 0, "vrf-blue"); },
         {0},
         0,
         {route_request(RTM_NEWRULE, excl, AF_INET, 0, 0, RTPROT_BOOT, 0, FR_ACT_TO_TBL,
                        [](Msg &m) {
                            // The table number goes in attribute 16 and the name, last and
                            // unpadded, in attribute 18.
                            m.attr32(16, 3);
                            kwrite::attr_str_last(m, 18, "vrf-blue");
                        })}},
        {"its removal without a name; the answer as it is",
         [] { return netlink_rule_update_by_name(RTM_DELRULE, AF_INET6, 7, 0, 0, nullptr); },
         {-2},
         -2,
         {route_request(RTM_DELRULE, 0, AF_INET6, 0, 0, RTPROT_BOOT, 0, 0,
                        [](Msg &m) { m.attr32(16, 7); })}},
        {"a rule for an interface's packets",
         [this] { return netlink_rule_update_by_if(RTM_NEWRULE, AF_INET, 3, 0, eth0); },
         {-17},
         -17,
         {route_request(RTM_NEWRULE, excl, AF_INET, 0, 0, RTPROT_BOOT, 0, FR_ACT_TO_TBL,
                        [](Msg &m) {
                            m.attr32(16, 3);
                            kwrite::attr_str_last(m, FRA_IFNAME, "eth0");
                        })}},
        {"without an interface",
         [] { return netlink_rule_update_by_if(RTM_DELRULE, AF_INET, 251, 0, nullptr); },
         {0},
         0,
         {route_request(RTM_DELRULE, 0, AF_INET, 0, 0, RTPROT_BOOT, 0, 0,
                        [](Msg &m) { m.attr32(16, 251); })}},
    };
    kwrite::run_cases(cmd0, cases);
    // A 2000-character name cannot fit the request, so the call fails and sends nothing.
    std::string long_name(2000, 'r');
    EXPECT_EQ(netlink_rule_update_by_name(RTM_NEWRULE, AF_INET, 3, 0, 0, long_name.c_str()), -1);
    EXPECT_EQ(cmd0.sent(), kwrite::Sent{});
}

TEST_F(KernelWriteBytes, RuleWithoutCommandSocket) {
    // No fake is placed in netlink_cmd[0] in this test, and the rule call returns -1.
    EXPECT_EQ(netlink_rule_update_by_name(RTM_NEWRULE, AF_INET, 3, 0, 0, "x"), -1);
}

TEST_F(KernelWriteBytes, NeighbourRequests) {
    FakeSlot fib0(&netlink_listen[0]);
    FakeSlot fib3(&netlink_listen[3]);
    in_addr a4 = ip4("10.0.0.9");
    in6_addr a6 = ip6("2001:db8::9");
    const uint16_t excl = NLM_F_CREATE | NLM_F_EXCL;
    const uint16_t repl = NLM_F_CREATE | NLM_F_REPLACE;
    // The link-layer address ends the request as six unpadded bytes.
    auto dst_ll = [](Msg &m) {
        // Each 16-bit word of kNbrMac goes out high byte first: 0x001a becomes 00 1a, matching
        // kNbrMacBytes.
        kwrite::attr_last(m.attr_ip4(NDA_DST, "10.0.0.9"), NDA_LLADDR, kNbrMacBytes, 6);
    };
    auto dst6_ll = [](Msg &m) {
        kwrite::attr_last(m.attr_ip6(NDA_DST, "2001:db8::9"), NDA_LLADDR, kNbrMacBytes, 6);
    };
    // IPv4 additions first try an exclusive creation; on -17 they retry once with NLM_F_REPLACE,
    // and the retry's answer is the result.
    const kwrite::WriteCase fib0_cases[] = {
        {"a permanent ARP entry",
         [&] { return kernel_ipv4_nbr_add(&a4, kNbrMac, eth0); },
         {0},
         0,
         {neigh_request(RTM_NEWNEIGH, excl, AF_INET, 2, NUD_PERMANENT, dst_ll)}},
        {"an entry that exists is replaced",
         [&] { return kernel_ipv4_nbr_add(&a4, kNbrMac, eth0); },
         {-17, 0},
         0,
         {neigh_request(RTM_NEWNEIGH, excl, AF_INET, 2, NUD_PERMANENT, dst_ll),
          neigh_request(RTM_NEWNEIGH, repl, AF_INET, 2, NUD_PERMANENT, dst_ll)}},
        {"a refused replacement is the result",
         [&] { return kernel_ipv4_nbr_add(&a4, kNbrMac, eth0); },
         {-17, -22},
         -22,
         {neigh_request(RTM_NEWNEIGH, excl, AF_INET, 2, NUD_PERMANENT, dst_ll),
          neigh_request(RTM_NEWNEIGH, repl, AF_INET, 2, NUD_PERMANENT, dst_ll)}},
        {"an ARP removal names the address only; the answer as it is",
         [&] { return kernel_ipv4_nbr_delete(&a4, eth0); },
         {-2},
         -2,
         {neigh_request(RTM_DELNEIGH, 0, AF_INET, 2, NUD_PERMANENT,
                        [](Msg &m) { m.attr_ip4(NDA_DST, "10.0.0.9"); })}},
        {"an IPv6 entry in a given state is not retried; -1 for a refusal",
         [&] { return pal_set_ipv6_nbr_state(&a6, kNbrMac, ppp0, NUD_REACHABLE); },
         {-17},
         -1,
         {neigh_request(RTM_NEWNEIGH, excl, AF_INET6, 4, NUD_REACHABLE, dst6_ll)}},
        {"a static IPv6 entry",
         [&] { return pal_set_ipv6_nbr_static(&a6, kNbrMac, eth0); },
         {0},
         0,
         {neigh_request(RTM_NEWNEIGH, excl, AF_INET6, 2, NUD_PERMANENT, dst6_ll)}},
    };
    const kwrite::WriteCase fib3_cases[] = {
        {"an IPv6 removal on fib 3's socket; -1 for a refusal",
         [&] { return kernel_ipv6_nbr_delete(&a6, eth3); },
         {-2},
         -1,
         {neigh_request(RTM_DELNEIGH, 0, AF_INET6, 6, NUD_PERMANENT,
                        [](Msg &m) { m.attr_ip6(NDA_DST, "2001:db8::9"); })}},
    };
    kwrite::run_cases(fib0, fib0_cases, &fib3);
    kwrite::run_cases(fib3, fib3_cases, &fib0);

    // Nothing goes out without an address, a MAC, an interface, its VRF.
    EXPECT_EQ(kernel_ipv4_nbr_add(nullptr, kNbrMac, eth0), -1);
    // Each of these calls is refused before sending: no address, no MAC, no interface, or eth9
    // with no VRF.
    EXPECT_EQ(kernel_ipv4_nbr_add(&a4, nullptr, eth0), -1);
    EXPECT_EQ(kernel_ipv4_nbr_add(&a4, kNbrMac, nullptr), -1);
    EXPECT_EQ(kernel_ipv4_nbr_add(&a4, kNbrMac, eth9), -1);
    EXPECT_EQ(kernel_ipv4_nbr_delete(nullptr, eth0), -1);
    EXPECT_EQ(kernel_ipv6_nbr_delete(&a6, eth9), -1);
    // Only fib 0 is checked here; eth9 would not reach any fib since it has no VRF.
    EXPECT_EQ(pal_set_ipv6_nbr_static(&a6, nullptr, eth0), -1);
    EXPECT_EQ(fib0.sent(), kwrite::Sent{});
}

TEST_F(KernelWriteBytes, AddressRefusedBeforeSending) {
    kwrite::FakeSlot fib0(&netlink_listen[0]);
    AddrRecord v4("10.0.0.1/24");
    AddrRecord v6("2001:db8::1/64");
    // A 2000-character label cannot fit the request.
    std::string long_label(2000, 'x');
    AddrRecord labelled("10.0.0.1/24", nullptr, 0, long_label.c_str());
    // eth3's fib 3 has no socket here; eth9 is in no VRF; a record of the
    // other family; an attribute that does not fit the request.
    EXPECT_EQ(kernel_address_add_ipv4(eth3, &v4.ifc), -1);
    EXPECT_EQ(kernel_address_add_ipv4(eth9, &v4.ifc), -1);
    EXPECT_EQ(kernel_address_add_ipv6(eth0, &v4.ifc), -1);
    EXPECT_EQ(kernel_address_delete_ipv4(eth0, &v6.ifc), -1);
    EXPECT_EQ(kernel_address_add_ipv4(eth0, &labelled.ifc), -1);
    EXPECT_EQ(kernel_address_add_ipv4(nullptr, &v4.ifc), -1);
    EXPECT_EQ(kernel_address_add_ipv4(eth0, nullptr), -1);
    // None of the refused additions or deletions reached fib 0's socket.
    EXPECT_EQ(fib0.sent(), kwrite::Sent{});
}

// The real kernel in the test's own namespaces: fib 0 and fib 3.
class KernelWriteLive : public ktest::KernelContext {
  protected:
    void SetUp() override {
        KernelContext::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // kernel_init must succeed before any call here talks to the real kernel.
        ASSERT_EQ(kernel_init(), 0);
    }
    // The record of a kernel link (looked up in fib 3's namespace with
    // ns "-n korvifib3 "), bound to the VRF.
    interface *link(const char *name, kva_vr *vr, kva_vrf *vrf, uint32_t flags,
                    const std::string &ns = "") {
        // The real ifindex is looked up, in fib 3's namespace when ns names it, so the requests
        // name the kernel's link.
        int32_t ifindex = kwrite::if_index(name, ns);
        EXPECT_GT(ifindex, 0) << name;
        interface *ifp = add_if(name, ifindex);
        if_vr_bind(&vr->ifm, ifindex);
        if_vrf_bind(&vrf->ifm, ifindex);
        ifp->flags = flags;
        return ifp;
    }
};

TEST_F(KernelWriteLive, AddressesReachTheKernel) {
    ASSERT_TRUE(
        ktest::run("ip link add t0a type veth peer name t0b && "
                   "ip tuntap add dev tn0 mode tun"));
    // The veth end acts as the broadcast interface and the tun device as the point-to-point one.
    interface *t0a = link("t0a", vr0, vrf0, IF_FLAG_BROADCAST);
    interface *tn0 = link("tn0", vr0, vrf0, IF_FLAG_POINTOPOINT);
    AddrRecord a4("10.9.0.1/24", "10.9.0.255", 0, "t0a:9");
    AddrRecord a6("2001:db8:9::1/64", nullptr, IFC_CONF_KERNEL_02);
    AddrRecord peer("10.1.0.1/32", "10.1.0.2");
    // IFC_CONF_KERNEL_02 on the IPv6 record is what makes nodad=true appear below, as IFA_F_NODAD
    // did in the byte tests.
    EXPECT_EQ(kernel_address_add_ipv4(t0a, &a4.ifc), 0);
    EXPECT_EQ(kernel_address_add_ipv6(t0a, &a6.ifc), 0);
    EXPECT_EQ(kernel_address_add_ipv4(tn0, &peer.ifc), 0);
    const std::vector<std::string> keys = {"local",     "address", "prefixlen",
                                           "broadcast", "label",   "nodad"};
    // Scope global leaves out the link-local address the kernel gives the veth.
    EXPECT_EQ(kwrite::ip_json("addr show dev t0a scope global", keys, "addr_info"),
              "local=10.9.0.1 prefixlen=24 broadcast=10.9.0.255 label=t0a:9\n"
              "local=2001:db8:9::1 prefixlen=64 nodad=true\n");
    EXPECT_EQ(kwrite::ip_json("addr show dev tn0", keys, "addr_info"),
              "local=10.1.0.1 address=10.1.0.2 prefixlen=32 label=tn0\n");

    // The kernel's refusals come back as they are.
    EXPECT_EQ(kernel_address_add_ipv4(t0a, &a4.ifc), -EEXIST);
    EXPECT_EQ(kernel_address_delete_ipv4(t0a, &a4.ifc), 0);
    EXPECT_EQ(kernel_address_delete_ipv6(t0a, &a6.ifc), 0);
    EXPECT_EQ(kernel_address_delete_ipv4(t0a, &a4.ifc), -EADDRNOTAVAIL);
    EXPECT_EQ(kwrite::ip_json("addr show dev t0a scope global", keys, "addr_info"), "");
}

TEST_F(KernelWriteLive, AddressOfAFibLandsInItsNamespace) {
    // The fib 3 namespace used below as korvifib3 must be created before links are added to it.
    ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    ASSERT_TRUE(ktest::run("ip -n korvifib3 link add t3 type veth peer name t3b"));
    interface *t3 = link("t3", vr1, blue, IF_FLAG_BROADCAST, "-n korvifib3 ");
    AddrRecord b4("10.3.0.1/24");
    EXPECT_EQ(kernel_address_add_ipv4(t3, &b4.ifc), 0);
    const std::vector<std::string> keys = {"local", "prefixlen"};
    EXPECT_EQ(kwrite::ip_json("-n korvifib3 addr show dev t3", keys, "addr_info"),
              "local=10.3.0.1 prefixlen=24\n");
    // The address lands only in fib 3's namespace, not in the test's own.
    EXPECT_EQ(kwrite::ip_json("addr show to 10.3.0.1", keys, "addr_info"), "");
}

// t0a (10.0.0.1/24, 2001:db8:5::1/64) up on a veth pair, in VR 0's
// default VRF on fib 0.
class KernelWriteLiveT0 : public KernelWriteLive {
  protected:
    void SetUp() override {
        KernelWriteLive::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // nodad makes the IPv6 address usable at once, without duplicate address detection.
        ASSERT_TRUE(
            ktest::run("ip link add t0a type veth peer name t0b && ip link set t0a up && "
                       "ip link set t0b up && ip addr add 10.0.0.1/24 dev t0a && "
                       "ip addr add 2001:db8:5::1/64 dev t0a nodad"));
        t0a = link("t0a", vr0, vrf0, IF_FLAG_BROADCAST | IF_FLAG_UP);
    }
    interface *t0a = nullptr;
};

// With -N, ip prints protocol and type as numbers.
const std::vector<std::string> kRouteKeys = {"type", "dst",      "gateway",
                                             "dev",  "protocol", "nexthops"};

TEST_F(KernelWriteLiveT0, RoutesOfNexthopRecords) {
    prefix p = pfx("10.20.0.0/16");
    kernel_nexthop via = route_nexthop(0, t0a->ifindex, "10.0.0.2");
    kernel_nexthop dev = route_nexthop(0, t0a->ifindex, nullptr);
    EXPECT_EQ(kernel_route_add(&p, &via, AF_INET, 0), 0);
    EXPECT_EQ(kwrite::ip_json("-N route show 10.20.0.0/16", kRouteKeys),
              "dst=10.20.0.0/16 gateway=10.0.0.2 dev=t0a protocol=11\n");
    // Adding the same route twice is refused with -EEXIST, returned as it is.
    EXPECT_EQ(kernel_route_add(&p, &via, AF_INET, 0), -EEXIST);
    EXPECT_EQ(kernel_route_delete_nonzero_gw(&p, &via, AF_INET, 0), 0);
    // A zero gateway through the nonzero-gateway form makes a route out of the device only.
    EXPECT_EQ(kernel_route_add_nonzero_gw(&p, &dev, AF_INET, 0), 0);
    EXPECT_EQ(kwrite::ip_json("-N route show 10.20.0.0/16", kRouteKeys),
              "dst=10.20.0.0/16 dev=t0a protocol=11\n");
    EXPECT_EQ(kernel_route_delete(&p, &dev, AF_INET, 0), 0);
    // The plain delete, with its zero gateway, removes the device route; a second removal gives
    // -ESRCH.
    EXPECT_EQ(kernel_route_delete(&p, &dev, AF_INET, 0), -ESRCH);
    EXPECT_EQ(kwrite::ip_json("-N route show 10.20.0.0/16", kRouteKeys), "");

    kernel_nexthop hole = route_nexthop(KERN_RT_FLAG_BLACKHOLE, 0, "10.0.0.2");
    EXPECT_EQ(kernel_route_add(&p, &hole, AF_INET, 0), 0);
    EXPECT_EQ(kwrite::ip_json("-N route show 10.20.0.0/16", kRouteKeys),
              "type=6 dst=10.20.0.0/16 protocol=11\n");

    // Two IPv6 gateways make one route; one of them is taken away.
    prefix p6 = pfx("2001:db8:1::/48");
    kernel_nexthop gw1 = route_nexthop(0, t0a->ifindex, "fe80::1");
    kernel_nexthop gw2 = route_nexthop(0, t0a->ifindex, "fe80::2");
    EXPECT_EQ(kernel_route_add(&p6, &gw1, AF_INET6, 0), 0);
    EXPECT_EQ(kernel_route_add(&p6, &gw2, AF_INET6, 0), 0);
    in6_addr g1 = ip6("fe80::1"), g9 = ip6("fe80::9");
    // Removing by gateway fe80::1 leaves the route through fe80::2 in place.
    EXPECT_EQ(kernel_ipv6_route_delete_by_gateway(&p6, &g1, t0a->ifindex, 0, 0), 0);
    EXPECT_EQ(kwrite::ip_json("-N -6 route show 2001:db8:1::/48", kRouteKeys),
              "dst=2001:db8:1::/48 gateway=fe80::2 dev=t0a protocol=11\n");
    // An absent gateway gives -1, not the kernel's errno.
    EXPECT_EQ(kernel_ipv6_route_delete_by_gateway(&p6, &g9, t0a->ifindex, 0, 0), -1);
}

// The kernel refuses an IPv4 blackhole with an output interface: the one
// the nexthop record names stays out of the addition and the removal.
TEST_F(KernelWriteLiveT0, Ipv4BlackholeOfARecordWithAnInterface) {
    prefix p = pfx("10.21.0.0/16");
    kernel_nexthop hole = route_nexthop(KERN_RT_FLAG_BLACKHOLE, t0a->ifindex, "10.0.0.2");
    // The addition succeeds although the record names t0a, because the interface stays out of the
    // request.
    EXPECT_EQ(kernel_route_add(&p, &hole, AF_INET, 0), 0);
    EXPECT_EQ(kwrite::ip_json("-N route show 10.21.0.0/16", kRouteKeys),
              "type=6 dst=10.21.0.0/16 protocol=11\n");
    EXPECT_EQ(kernel_route_delete(&p, &hole, AF_INET, 0), 0);
    EXPECT_EQ(kwrite::ip_json("-N route show 10.21.0.0/16", kRouteKeys), "");
}

TEST_F(KernelWriteLiveT0, ConnectedRoutesGo) {
    AddrRecord a4("10.0.0.1/24"), a6("2001:db8:5::1/64");
    // The connected route the kernel made for t0a's address, before the removal.
    EXPECT_EQ(kwrite::ip_json("-N route show 10.0.0.0/24", {"dst", "protocol"}),
              "dst=10.0.0.0/24 protocol=2\n");
    EXPECT_EQ(kernel_if_route_delete_ipv4(t0a, &a4.ifc), 0);
    EXPECT_EQ(kernel_if_route_delete_ipv6(t0a, &a6.ifc), 0);
    EXPECT_EQ(kwrite::ip_json("-N route show 10.0.0.0/24", {"dst"}), "");
    EXPECT_EQ(kwrite::ip_json("-N -6 route show 2001:db8:5::/64", {"dst"}), "");
    // A second removal returns the kernel's -ESRCH.
    EXPECT_EQ(kernel_if_route_delete_ipv4(t0a, &a4.ifc), -ESRCH);
}

TEST_F(KernelWriteLiveT0, StaticNeighbours) {
    const std::vector<std::string> keys = {"dst", "lladdr", "state"};
    in_addr a4 = ip4("10.0.0.9");
    // These words go out as 02:00:00:00:00:07, each high byte first.
    uint16_t other[3] = {0x0200, 0x0000, 0x0007};
    EXPECT_EQ(kernel_ipv4_nbr_add(&a4, kNbrMac, t0a), 0);
    EXPECT_EQ(kwrite::ip_json("neigh show dev t0a", keys),
              "dst=10.0.0.9 lladdr=00:1a:2b:3c:4d:5e state=[\"PERMANENT\"]\n");
    // An entry that exists is replaced.
    EXPECT_EQ(kernel_ipv4_nbr_add(&a4, other, t0a), 0);
    EXPECT_EQ(kwrite::ip_json("neigh show dev t0a", keys),
              "dst=10.0.0.9 lladdr=02:00:00:00:00:07 state=[\"PERMANENT\"]\n");
    EXPECT_EQ(kernel_ipv4_nbr_delete(&a4, t0a), 0);
    // The IPv4 removal returns the kernel's errno unchanged.
    EXPECT_EQ(kernel_ipv4_nbr_delete(&a4, t0a), -ENOENT);

    in6_addr s6 = ip6("2001:db8:5::9"), d6 = ip6("2001:db8:5::a");
    EXPECT_EQ(pal_set_ipv6_nbr_static(&s6, kNbrMac, t0a), 0);
    EXPECT_EQ(pal_set_ipv6_nbr_state(&d6, other, t0a, NUD_STALE), 0);
    // A second state write to an existing IPv6 entry is not retried and gives -1.
    EXPECT_EQ(pal_set_ipv6_nbr_state(&d6, other, t0a, NUD_STALE), -1);
    // The kernel lists these entries in hash order, so the lines are sorted before comparing.
    EXPECT_EQ(kwrite::sorted_lines(kwrite::ip_json("-6 neigh show dev t0a", keys)),
              "dst=2001:db8:5::9 lladdr=00:1a:2b:3c:4d:5e state=[\"PERMANENT\"]\n"
              "dst=2001:db8:5::a lladdr=02:00:00:00:00:07 state=[\"STALE\"]\n");
    EXPECT_EQ(kernel_ipv6_nbr_delete(&s6, t0a), 0);
    EXPECT_EQ(kernel_ipv6_nbr_delete(&d6, t0a), 0);
    // IPv6 removals report a refusal as -1, unlike the IPv4 removal above.
    EXPECT_EQ(kernel_ipv6_nbr_delete(&d6, t0a), -1);
    EXPECT_EQ(kwrite::ip_json("neigh show dev t0a", keys), "");
}

TEST_F(KernelWriteLive, FibRoutesLandInTheirNamespace) {
    ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    ASSERT_TRUE(
        ktest::run("ip -n korvifib3 link add t3 type veth peer name t3b && "
                   "ip -n korvifib3 link set t3 up && "
                   "ip -n korvifib3 addr add 10.3.0.1/24 dev t3"));
    int t3 = kwrite::if_index("t3", "-n korvifib3 ");
    ASSERT_GT(t3, 0);
    in_addr dst = ip4("10.33.0.0"), gw = ip4("10.3.0.2");
    // A fib 3 route with a gateway and t3's index in that namespace.
    ASSERT_EQ(netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, &gw, t3, 0, 0, 3, 0, 0, 1), 0);
    for (const char *table : {"3", "main"}) {
        // The route must be in both table 3 and the main table of fib 3's namespace.
        EXPECT_NE(ktest::sh(std::string("ip -n korvifib3 -N route show table ") + table)
                      .find("10.33.0.0/16 via 10.3.0.2 dev t3 proto 11"),
                  std::string::npos)
            << table;
    }
    // Nothing appears in the test's own namespace.
    EXPECT_EQ(ktest::sh("ip route show 10.33.0.0/16"), "");
    // Removal with no gateway and no interface clears table 3.
    ASSERT_EQ(netlink_route(RTM_DELROUTE, AF_INET, &dst, 16, nullptr, 0, 0, 0, 3, 0, 0, 1), 0);
    EXPECT_EQ(ktest::sh("ip -n korvifib3 route show table 3"), "");
}

}  // namespace
