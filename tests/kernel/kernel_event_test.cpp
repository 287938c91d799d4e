/*
 * Checks the kernel event path. Unit cases build route, address, link and neighbour messages with
 * the ktest builders and hand each one to netlink_information_fetch as if read on a socket of a
 * given fib. They compare its result and every line the Recorder captured of what reached the
 * daemon. The fixture adds eth0 (broadcast, index 2), ppp0 (point-to-point, index 4) and eth3
 * (index 6), which is bound to VRF blue with fib 3. The live fixture instead drives the real
 * kernel with ip commands after kernel_init. It follows events through the read task, the dumps,
 * the interface scan and the rescan after an overflow.
 */
#include "lib/kernel/kernel_event.h"

#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/if/if_addr.h"
#include "lib/kernel/kernel_nbr.h"
#include "lib/kernel/kernel_route.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/capture.h"

namespace {

using ktest::addr_msg;
using ktest::link_msg;
using ktest::Msg;
using ktest::neigh_msg;
using ktest::Recorder;
using ktest::route_msg;
using ktest::run;
using ktest::sh;

using Lines = std::vector<std::string>;

constexpr uint32_t kFib0 = 0;
constexpr uint32_t kFib3 = 3;
// For kPoll, check hands the dispatcher a null fib pointer instead of a fib number.
constexpr uint32_t kPoll = NETLINK_POLL_FIB;

// Every neighbour message carries this link-layer address, and it shows in the expected lines and
// in the neighbour table output.
const uint8_t kMac[6] = {0x02, 0, 0, 0, 0, 0x07};

// One message through the dispatcher of a socket of `fib`: its result and
// what reached the daemon.
struct EventCase {
    const char *name;
    std::vector<uint8_t> msg;
    uint32_t fib;
    // result is the dispatcher's return value. lines holds every Recorder line expected, in order,
    // and is empty when the message must reach nothing.
    int result;
    Lines lines;
};

class KernelEvent : public ktest::KernelContext {
  protected:
    KernelEvent() { net_ = false; }
    void SetUp() override {
        KernelContext::SetUp();
        // When the base SetUp skipped or failed, the fixture builds nothing more.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        eth0 = add_if("eth0", 2);
        eth0->flags = IF_FLAG_BROADCAST;
        ppp0 = add_if("ppp0", 4);
        ppp0->flags = IF_FLAG_POINTOPOINT;
        // eth3 belongs to VRF blue, fib 3.
        eth3 = add_if("eth3", 6);
        // Index 6 is bound both to router vr1 and to VRF blue, whose fib is 3.
        if_vr_bind(&vr1->ifm, 6);
        if_vrf_bind(&blue->ifm, 6);
    }

    // Each case gets a clean Recorder, its own copy of the message because the dispatcher takes a
    // mutable header, and a fib variable whose address can be passed.
    void check(const std::vector<EventCase> &cases) {
        for (const EventCase &c : cases) {
            SCOPED_TRACE(c.name);
            Recorder::lines().clear();
            std::vector<uint8_t> m = c.msg;
            uint32_t fib = c.fib;
            int rc = netlink_information_fetch(nullptr, reinterpret_cast<nlmsghdr *>(m.data()),
                                               fib == kPoll ? nullptr : &fib);
            EXPECT_EQ(rc, c.result);
            EXPECT_EQ(Recorder::lines(), c.lines);
        }
    }

    interface *eth0 = nullptr;
    interface *ppp0 = nullptr;
    interface *eth3 = nullptr;
};

std::vector<uint8_t> route4(uint16_t type, uint8_t table, uint8_t proto,
                            uint8_t rtype = RTN_UNICAST, uint32_t flags = 0, uint8_t src_len = 0,
                            bool gw = true, bool oif = true) {
    Msg m = route_msg(type, AF_INET, 16, table, proto, rtype, flags, src_len);
    m.attr_ip4(RTA_DST, "10.1.0.0");
    if (oif) {
        m.attr32(RTA_OIF, 2);
    }
    if (gw) {
        m.attr_ip4(RTA_GATEWAY, "10.0.0.2");
    }
    return m.done();
}

TEST_F(KernelEvent, Routes) {
    std::vector<uint8_t> v6 = route_msg(RTM_NEWROUTE, AF_INET6, 64, RT_TABLE_MAIN, 3, RTN_UNICAST)
                                  .attr_ip6(RTA_DST, "2001:db8::")
                                  .attr32(RTA_OIF, 2)
                                  .attr32(RTA_PRIORITY, 1024)
                                  .done();
    // The local table counts as fib 0. Protocol 11 additions are dropped, but their removals are
    // reported. Kernel, redirect, cloned, source-specific, non-unicast and next-hop-less routes
    // are dropped. Table 3 maps to fib 3 because a VRF has that fib, while table 7 is dropped. On
    // fib 3's socket the main table belongs to fib 3. RTA_PRIORITY appears as the metric.
    const std::vector<EventCase> cases = {
        {"a route of the local table is fib 0's",
         route4(RTM_NEWROUTE, RT_TABLE_LOCAL, 3),
         kFib0,
         0,
         {"route4+ 10.1.0.0/16 oif=2 gw=10.0.0.2 flags=0 metric=0 fib=0"}},
        {"the suite's own addition is not news",
         route4(RTM_NEWROUTE, RT_TABLE_MAIN, 11),
         kFib0,
         0,
         {}},
        {"but its removal is",
         route4(RTM_DELROUTE, RT_TABLE_MAIN, 11),
         kFib0,
         0,
         {"route4- 10.1.0.0/16 oif=2 gw=10.0.0.2 fib=0"}},
        {"the kernel's own route",
         route4(RTM_NEWROUTE, RT_TABLE_MAIN, RTPROT_KERNEL),
         kFib0,
         0,
         {}},
        {"a redirect", route4(RTM_DELROUTE, RT_TABLE_MAIN, RTPROT_REDIRECT), kFib0, 0, {}},
        {"a cloned route",
         route4(RTM_NEWROUTE, RT_TABLE_MAIN, 3, RTN_UNICAST, RTM_F_CLONED),
         kFib0,
         0,
         {}},
        {"a source route", route4(RTM_NEWROUTE, RT_TABLE_MAIN, 3, RTN_UNICAST, 0, 8), kFib0, 0, {}},
        {"not unicast", route4(RTM_NEWROUTE, RT_TABLE_MAIN, 3, RTN_BLACKHOLE), kFib0, 0, {}},
        {"neither gateway nor interface",
         route4(RTM_NEWROUTE, RT_TABLE_MAIN, 3, RTN_UNICAST, 0, 0, false, false),
         kFib0,
         0,
         {}},
        {"a table whose VRF exists names the fib",
         route4(RTM_NEWROUTE, 3, 3),
         kFib0,
         0,
         {"route4+ 10.1.0.0/16 oif=2 gw=10.0.0.2 flags=0 metric=0 fib=3"}},
        {"a table no VRF owns", route4(RTM_NEWROUTE, 7, 3), kFib0, 0, {}},
        {"fib 3's namespace: its main table is fib 3's",
         route4(RTM_NEWROUTE, RT_TABLE_MAIN, 3),
         kFib3,
         0,
         {"route4+ 10.1.0.0/16 oif=2 gw=10.0.0.2 flags=0 metric=0 fib=3"}},
        {"IPv6 with its metric",
         v6,
         kFib0,
         0,
         {"route6+ 2001:db8::/64 oif=2 gw=- flags=0 metric=1024 fib=0"}},
        {"too short", Msg(RTM_NEWROUTE).zeros(8).done(), kFib0, -1, {}},
    };
    check(cases);

    // With kern_cap_ipv6 cleared, the IPv6 route just reported reaches nothing.
    kern_cap_ipv6 = 0;
    check({{"IPv6 while it is off", v6, kFib0, 0, {}}});
}

TEST_F(KernelEvent, Addresses) {
    // The gate records each call as "gate fib=N" and returns 0, after which the cases expect the
    // address to be processed. It runs for every address message, even those dropped later.
    Recorder::gate_result() = 0;
    table_.addr_gate = Recorder::gate;
    auto v4 = [](int32_t index, const char *local, const char *address, const char *bcast) {
        Msg m = addr_msg(RTM_NEWADDR, AF_INET, 24, index);
        if (local != nullptr) {
            m.attr_ip4(IFA_LOCAL, local);
        }
        if (address != nullptr) {
            m.attr_ip4(IFA_ADDRESS, address);
        }
        if (bcast != nullptr) {
            m.attr_ip4(IFA_BROADCAST, bcast);
        }
        return m.done();
    };
    std::vector<uint8_t> del = v4(2, "10.0.0.1", "10.0.0.1", nullptr);
    // v4 always builds RTM_NEWADDR, so the removal is made by rewriting the header's type.
    reinterpret_cast<nlmsghdr *>(del.data())->nlmsg_type = RTM_DELADDR;
    // On a broadcast interface dest is the broadcast address. On a point-to-point interface it is
    // the peer from IFA_ADDRESS, or "-" when the peer equals the local address. Multicast without
    // a local address, an unknown interface and no address at all are dropped after the gate, with
    // result 0.
    const std::vector<EventCase> cases = {
        {"a broadcast interface's address",
         v4(2, "10.0.0.1", "10.0.0.1", "10.0.0.255"),
         kFib0,
         0,
         {"gate fib=0", "addr4+ eth0 10.0.0.1/24 dest=10.0.0.255"}},
        {"removed", del, kFib3, 0, {"gate fib=3", "addr4- eth0 10.0.0.1/24 dest=-"}},
        {"point-to-point: the local address and the peer",
         v4(4, "10.0.0.1", "10.0.0.2", nullptr),
         kFib0,
         0,
         {"gate fib=0", "addr4+ ppp0 10.0.0.1/24 dest=10.0.0.2"}},
        {"point-to-point, peer equal to local",
         v4(4, "10.0.0.1", "10.0.0.1", nullptr),
         kFib0,
         0,
         {"gate fib=0", "addr4+ ppp0 10.0.0.1/24 dest=-"}},
        {"multicast is no address", v4(2, nullptr, "224.0.0.1", nullptr), kFib0, 0, {"gate fib=0"}},
        {"an unknown interface", v4(77, "10.0.0.1", nullptr, nullptr), kFib0, 0, {"gate fib=0"}},
        {"no address at all", v4(2, nullptr, nullptr, "10.0.0.255"), kFib0, 0, {"gate fib=0"}},
        {"IPv6 multicast",
         addr_msg(RTM_NEWADDR, AF_INET6, 8, 2).attr_ip6(IFA_ADDRESS, "ff02::1").done(),
         kFib0,
         0,
         {"gate fib=0"}},
        {"IPv6",
         addr_msg(RTM_NEWADDR, AF_INET6, 64, 2).attr_ip6(IFA_ADDRESS, "2001:db8::1").done(),
         kFib0,
         0,
         {"gate fib=0", "addr6+ eth0 2001:db8::1/64 dest=-"}},
    };
    check(cases);
    // Every address event, reported or not, also marked its family for the poll, so both the IPv4
    // and IPv6 flags are set.
    EXPECT_EQ(netlink_poll_flags, static_cast<uint32_t>(NETLINK_POLL_IPV4 | NETLINK_POLL_IPV6));

    // Without the gate an address event only marks the family for the scan.
    table_.addr_gate = nullptr;
    // The flags are cleared so the no-gate case shows only what it sets.
    netlink_poll_flags = 0;
    check({{"no gate", v4(2, "10.0.0.1", "10.0.0.1", nullptr), kFib0, 0, {}}});
    EXPECT_EQ(netlink_poll_flags, static_cast<uint32_t>(NETLINK_POLL_IPV4));
    // Read straight, an address message is parsed by itself.
    std::vector<uint8_t> m = v4(77, "10.0.0.1", nullptr, nullptr);
    // Called directly, the parser refuses the unknown interface with -1, where the dispatcher
    // returned 0 for the same kind of message.
    EXPECT_EQ(netlink_addr_update(nullptr, reinterpret_cast<nlmsghdr *>(m.data()), nullptr), -1);
}

// Returns 1 for an interface without an owner and 0 for any owner. The filtered cases expect a 0
// to drop the message.
int drop_owned(void *owner) {
    return owner == nullptr ? 1 : 0;
}

TEST_F(KernelEvent, Links) {
    // Builds a link message with an optional name, hw address bytes of 0xab (none when hw is 0)
    // and an MTU of 1500.
    auto link = [](uint16_t type, const char *name, int32_t index, uint16_t arphrd, size_t hw) {
        Msg m = link_msg(type, index, arphrd);
        if (name != nullptr) {
            m.attr_str(IFLA_IFNAME, name);
        }
        std::vector<uint8_t> addr(hw, 0xab);
        if (hw > 0) {
            m.attr(IFLA_ADDRESS, addr.data(), hw);
        }
        m.attr32(IFLA_MTU, 1500);
        return m.done();
    };
    // type is the daemon's code for the ARPHRD value: the unknown 0xffff gives 0, and 21 address
    // bytes are too many, so hw shows "-". A link unknown to the daemon is still reported on the
    // kPoll socket. eth3 is dropped from fib 0 and reported from fib 3. A missing name or a short
    // message gives -1 for additions and removals alike. Removing an unknown name reaches nothing.
    const std::vector<EventCase> cases = {
        {"a new link",
         link(RTM_NEWLINK, "eth0", 2, ARPHRD_ETHER, 6),
         kFib0,
         0,
         {"link+ eth0 idx=2 type=2 hw=ab:ab:ab:ab:ab:ab mtu=1500"}},
        {"one the daemon does not know yet",
         link(RTM_NEWLINK, "t9", 12, ARPHRD_TUNNEL, 4),
         kPoll,
         0,
         {"link+ t9 idx=12 type=101 hw=ab:ab:ab:ab mtu=1500"}},
        {"a hardware address too long for the record",
         link(RTM_NEWLINK, "eth0", 2, 0xffff, 21),
         kFib0,
         0,
         {"link+ eth0 idx=2 type=0 hw=- mtu=1500"}},
        {"the loopback, while fib 0's VRF has no name",
         link(RTM_NEWLINK, "lo", 1, ARPHRD_LOOPBACK, 6),
         kFib0,
         0,
         {"link+ lo idx=1 type=1 hw=ab:ab:ab:ab:ab:ab mtu=1500"}},
        {"a link of fib 3's interface, seen in another namespace",
         link(RTM_NEWLINK, "eth3", 6, ARPHRD_ETHER, 0),
         kFib0,
         0,
         {}},
        {"the same from fib 3",
         link(RTM_NEWLINK, "eth3", 6, ARPHRD_ETHER, 0),
         kFib3,
         0,
         {"link+ eth3 idx=6 type=2 hw=- mtu=1500"}},
        {"without a name", link(RTM_NEWLINK, nullptr, 2, ARPHRD_ETHER, 0), kFib0, -1, {}},
        {"too short", Msg(RTM_NEWLINK).zeros(8).done(), kFib0, -1, {}},
        {"removed", link(RTM_DELLINK, "eth0", 2, ARPHRD_ETHER, 0), kFib0, 0, {"link- eth0"}},
        {"removed, unknown", link(RTM_DELLINK, "nope", 9, ARPHRD_ETHER, 0), kFib0, 0, {}},
        {"removed without a name", link(RTM_DELLINK, nullptr, 2, ARPHRD_ETHER, 0), kFib0, -1, {}},
    };
    check(cases);
    // The link filters drop messages of interfaces another owner holds.
    eth0->owner_info = this;
    table_.link_add_filter = drop_owned;
    table_.link_del_filter = drop_owned;
    check({{"filtered", link(RTM_NEWLINK, "eth0", 2, ARPHRD_ETHER, 0), kFib0, 0, {}},
           {"filtered removal", link(RTM_DELLINK, "eth0", 2, ARPHRD_ETHER, 0), kFib0, 0, {}}});
    // A named fib 0 VRF hides the loopback; no fib 0 VRF at all is an error.
    vrf0->name = const_cast<char *>("red");
    check({{"named", link(RTM_NEWLINK, "lo", 1, ARPHRD_LOOPBACK, 0), kFib0, 0, {}}});
    // The name is cleared first, so the last case fails only because the fib id is unset.
    vrf0->name = nullptr;
    kva_vrf_set_fib_id(vrf0, KVA_FIB_ID_UNSET);
    check({{"no fib 0", link(RTM_NEWLINK, "t1", 1, ARPHRD_ETHER, 0), kFib0, -1, {}}});
}

TEST_F(KernelEvent, Neighbours) {
    // IPv4 messages always carry NDA_DST. IPv6 messages carry it only when addr is given, which
    // the "without its address" case relies on.
    auto nbr = [](uint16_t type, uint8_t family, int32_t index, uint16_t state, const char *addr) {
        Msg m = neigh_msg(type, family, index, state);
        if (family == AF_INET) {
            m.attr_ip4(NDA_DST, addr);
        } else if (addr != nullptr) {
            m.attr_ip6(NDA_DST, addr);
        }
        m.attr(NDA_LLADDR, kMac, 6);
        return m.done();
    };
    // Only removals are reported, with perm=1 for a permanent entry. IPv6 addresses print with
    // /64, and a missing one prints as ::. NOARP entries, state 0x82 and new neighbours reach
    // nothing, with result 0. An unknown interface gives -1.
    const std::vector<EventCase> cases = {
        {"an ARP entry goes",
         nbr(RTM_DELNEIGH, AF_INET, 2, NUD_PERMANENT, "10.0.0.9"),
         kFib0,
         0,
         {"nbr4- 10.0.0.9 ll=02:00:00:00:00:07 eth0 perm=1"}},
        {"a neighbour goes",
         nbr(RTM_DELNEIGH, AF_INET6, 2, NUD_STALE, "fe80::9"),
         kFib0,
         0,
         {"nbr6- fe80::9/64 ll=02:00:00:00:00:07 eth0 perm=0"}},
        {"without its address",
         nbr(RTM_DELNEIGH, AF_INET6, 2, NUD_STALE, nullptr),
         kFib0,
         0,
         {"nbr6- ::/64 ll=02:00:00:00:00:07 eth0 perm=0"}},
        {"NOARP entries", nbr(RTM_DELNEIGH, AF_INET, 2, NUD_NOARP, "10.0.0.9"), kFib0, 0, {}},
        {"state 0x82", nbr(RTM_DELNEIGH, AF_INET, 2, 0x82, "10.0.0.9"), kFib0, 0, {}},
        {"an unknown interface",
         nbr(RTM_DELNEIGH, AF_INET, 99, NUD_STALE, "10.0.0.9"),
         kFib0,
         -1,
         {}},
        {"a new neighbour is no news",
         nbr(RTM_NEWNEIGH, AF_INET, 2, NUD_REACHABLE, "10.0.0.9"),
         kFib0,
         0,
         {}},
        {"too short", Msg(RTM_DELNEIGH).zeros(4).done(), kFib0, -1, {}},
    };
    check(cases);
}

TEST_F(KernelEvent, HardwareAddressAndTypes) {
    Msg m(0);
    uint8_t six[6] = {2, 0, 0, 0, 0, 1};
    m.attr(IFLA_ADDRESS, six, 6);
    std::vector<uint8_t> b = m.done();
    // The attribute starts right after the 16-byte netlink header.
    auto *rta = reinterpret_cast<rtattr *>(b.data() + 16);
    // The first update stores 6 bytes and reports 1. The same address again reports 0.
    EXPECT_EQ(netlink_link_hwaddr_update(eth0, rta), 1);
    EXPECT_EQ(eth0->hw_addr_len, 6u);
    EXPECT_EQ(netlink_link_hwaddr_update(eth0, rta), 0);
    uint8_t zero[6] = {};
    // The payload begins at byte 20, after the 4-byte attribute header. Zero bytes there clear the
    // stored length, though the call returns 0.
    std::memcpy(b.data() + 20, zero, 6);
    EXPECT_EQ(netlink_link_hwaddr_update(eth0, rta), 0);
    EXPECT_EQ(eth0->hw_addr_len, 0u);
    // An rta_len of 25 leaves 21 payload bytes, too many for the record, so the address is ignored
    // and the stored length stays 6.
    rta->rta_len = 25;
    eth0->hw_addr_len = 6;
    EXPECT_EQ(netlink_link_hwaddr_update(eth0, rta), 0);
    EXPECT_EQ(eth0->hw_addr_len, 6u);

    // Pairs each ARPHRD code with the type pal_if_type gives for it. ARPHRD_NONE gives 0, as
    // unknown codes do in the link cases.
    const std::vector<std::pair<uint16_t, uint16_t>> types = {
        {ARPHRD_ETHER, 2},   {ARPHRD_DLCI, 6},     {ARPHRD_ATM, 5},      {ARPHRD_PPP, 4},
        {ARPHRD_CISCO, 3},   {ARPHRD_TUNNEL, 101}, {ARPHRD_LOOPBACK, 1}, {ARPHRD_SIT, 103},
        {ARPHRD_IPGRE, 102}, {ARPHRD_NONE, 0}};
    for (auto [code, type] : types) {
        EXPECT_EQ(pal_if_type(code), type) << code;
    }
}

// The copy of a main-table route into the fib of its interface's VRF goes
// out on that fib's socket, to its table and to the main table there.
TEST_F(KernelEvent, VrfRouteReinstall) {
    // The fake kernel's socket is put in slot 3 of netlink_listen, fib 3's slot. nl_pid 55 matches
    // the two queued acks, one for each of the sequence numbers 1 and 2 that the two requests use.
    ktest::FakeKernel k;
    netlink_sock fake{};
    char name[] = "fake";
    fake.sock = k.fd();
    fake.name = name;
    fake.snl.nl_pid = 55;
    netlink_listen[3] = &fake;
    k.queue(ktest::ack(1, 55, 0));
    k.queue(ktest::ack(2, 55, 0));
    // A protocol 11 main-table route out of oif 6, which is eth3, whose VRF has fib 3.
    std::vector<uint8_t> m = route_msg(RTM_NEWROUTE, AF_INET, 16, RT_TABLE_MAIN, 11, RTN_UNICAST)
                                 .attr_ip4(RTA_DST, "10.1.0.0")
                                 .attr32(RTA_OIF, 6)
                                 .attr_ip4(RTA_GATEWAY, "10.0.0.2")
                                 .done();
    EXPECT_EQ(netlink_vrf_route_reinstall(nullptr, reinterpret_cast<nlmsghdr *>(m.data()), nullptr),
              0);
    auto sent = k.sent();
    // The slot is cleared before any ASSERT can return, so no later code finds the stack socket
    // there.
    netlink_listen[3] = nullptr;
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        // Each request must match byte for byte. The route header holds family, destination length
        // 16, source length, tos, table, protocol 11, scope, type and flags, followed by the same
        // attributes. Only the table differs, 3 first and main second, along with the sequence
        // number i + 1.
        std::vector<uint8_t> want =
            Msg(RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_ACK,
                static_cast<uint32_t>(i + 1))
                .put8(AF_INET)
                .put8(16)
                .put8(0)
                .put8(0)
                .put8(static_cast<uint8_t>(i == 0 ? 3u : static_cast<unsigned>(RT_TABLE_MAIN)))
                .put8(11)
                .put8(0)
                .put8(RTN_UNICAST)
                .put32(0)
                .attr_ip4(RTA_DST, "10.1.0.0")
                .attr32(RTA_OIF, 6)
                .attr_ip4(RTA_GATEWAY, "10.0.0.2")
                .done();
        EXPECT_EQ(sent[i], want) << i;
    }
    // An interface of router 0, or a table other than main and local.
    std::vector<uint8_t> r0 = route4(RTM_NEWROUTE, RT_TABLE_MAIN, 11);
    EXPECT_EQ(
        netlink_vrf_route_reinstall(nullptr, reinterpret_cast<nlmsghdr *>(r0.data()), nullptr), 0);
    EXPECT_TRUE(k.sent().empty());
}

// The real kernel: events through the read task, the dumps, the rescan.
class KernelEventLive : public ktest::KernelContext {
  protected:
    // A veth pair, both ends up. The daemon's records use the indexes the kernel gave them.
    void SetUp() override {
        KernelContext::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(
            run("ip link add t0a type veth peer name t0b && ip link set t0a up && "
                "ip link set t0b up"));
        ifindex = static_cast<int32_t>(if_nametoindex("t0a"));
        t0a = add_if("t0a", ifindex);
        // The daemon knows every interface (an address of one it does not
        // know fails the address scan).
        add_if("lo", 1);
        add_if("t0b", static_cast<int32_t>(if_nametoindex("t0b")));
        ASSERT_EQ(kernel_init(), 0);
    }
    // Waits, through until, for a Recorder line matched by head.
    bool seen(const std::string &head) {
        return until([&] { return Recorder::has(head); });
    }
    int32_t ifindex = 0;
    interface *t0a = nullptr;
};

TEST_F(KernelEventLive, EventsReachTheDaemon) {
    std::string idx = std::to_string(ifindex);
    ASSERT_TRUE(run("ip link set t0a mtu 1300"));
    // Earlier link lines for t0a with the old MTU may be recorded too, so the wait looks for one
    // that starts with "link+ t0a" and ends with the new MTU.
    EXPECT_TRUE(until([] {
        for (const auto &l : Recorder::lines()) {
            if (l.rfind("link+ t0a", 0) == 0 && l.ends_with(" mtu=1300")) {
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(run("ip addr add 10.9.0.1/24 brd + dev t0a"));
    ASSERT_TRUE(run("ip route add 10.5.0.0/16 via 10.9.0.2 dev t0a proto static metric 7"));
    // The static route reports its metric of 7. Its removal line carries no flags or metric.
    EXPECT_TRUE(seen("route4+ 10.5.0.0/16 oif=" + idx + " gw=10.9.0.2 flags=0 metric=7 fib=0"));
    ASSERT_TRUE(run("ip route del 10.5.0.0/16"));
    EXPECT_TRUE(seen("route4- 10.5.0.0/16 oif=" + idx + " gw=10.9.0.2 fib=0"));
    // The address waits for the scan, which also marks the link as seen.
    EXPECT_NE(netlink_poll_flags & NETLINK_POLL_IPV4, 0u);
    EXPECT_FALSE(Recorder::has("addr4+"));
    // The scan reports the address with the broadcast that "brd +" set, marks t0a as seen and
    // clears every poll flag.
    EXPECT_EQ(pal_kernel_if_scan(), 0);
    EXPECT_TRUE(Recorder::has("addr4+ t0a 10.9.0.1/24 dest=10.9.0.255"));
    EXPECT_NE(t0a->status & IF_STATUS_SEEN, 0u);
    EXPECT_EQ(netlink_poll_flags, 0u);
    // Deleting the veth end arrives as a link removal.
    ASSERT_TRUE(run("ip link del t0a"));
    EXPECT_TRUE(seen("link- t0a"));
}

// An IPv4 address on an interface the daemon keeps no record of fails the
// IPv4 address dump; the IPv6 addresses are read all the same, and only the
// failed family stays marked to be read again.
TEST_F(KernelEventLive, Ipv6AddressesDespiteAFailedIpv4Dump) {
    ASSERT_TRUE(
        run("ip link add t1a type veth peer name t1b && ip addr add 10.8.0.1/24 dev t1a && "
            "ip addr add 2001:db8:9::1/64 dev t0a nodad"));
    // The scan still returns 0, and the full update afterwards returns a negative value.
    EXPECT_EQ(pal_kernel_if_scan(), 0);
    EXPECT_TRUE(Recorder::has("addr6+ t0a 2001:db8:9::1/64 dest=-"));
    EXPECT_FALSE(Recorder::has("addr4+ t1a"));
    EXPECT_EQ(netlink_poll_flags, static_cast<uint32_t>(NETLINK_POLL_IPV4));
    EXPECT_LT(pal_kernel_if_update_all(), 0);
}

TEST_F(KernelEventLive, RouteDumpReportsAndClearsLeftovers) {
    ASSERT_TRUE(run("ip addr add 10.9.0.1/24 dev t0a"));
    // Many leftovers: the dump spans many datagrams, and no removal may
    // get in between its parts.
    std::string batch;
    for (int i = 0; i < 3000; i++) {
        batch += "route add 20." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
                 ".0/24 via 10.9.0.2 table 7 proto 11\n";
    }
    // Three more routes: protocol 4 in table 7, protocol 11 in main, and a blackhole in main with
    // protocol 4.
    batch += "route add 10.6.0.0/16 via 10.9.0.2 table 7 proto 4\n";
    batch += "route add 10.7.0.0/16 via 10.9.0.2 proto 11\n";
    batch += "route add blackhole 10.8.0.0/16 proto 4\n";
    std::ofstream("/tmp/batch") << batch;
    ASSERT_TRUE(run("ip -batch /tmp/batch"));
    std::string idx = std::to_string(ifindex);
    // Unlike the event path, the dump reports the protocol 11 main route, with flags=2, and the
    // blackhole with oif 0 and no gateway. No 20.x route is reported, and all of them are gone
    // from table 7, while its protocol 4 route and main's 10.7 route remain.
    ASSERT_EQ(netlink_route_read(), 0);
    EXPECT_TRUE(
        Recorder::has("route4+ 10.7.0.0/16 oif=" + idx + " gw=10.9.0.2 flags=2 metric=0 fib=0"));
    EXPECT_TRUE(Recorder::has("route4+ 10.8.0.0/16 oif=0 gw=- flags=0 metric=0 fib=0"));
    EXPECT_FALSE(Recorder::has("route4+ 20."));
    std::string left = sh("ip route show table 7");
    EXPECT_NE(left.find("10.6.0.0/16 via 10.9.0.2"), std::string::npos);
    EXPECT_EQ(left.find("20."), std::string::npos);
    EXPECT_EQ(sh("ip route show 10.7.0.0/16").empty(), false);
}

TEST_F(KernelEventLive, NeighbourDumps) {
    // A permanent IPv6 neighbour on t0a.
    ASSERT_TRUE(run("ip -6 neigh add fe80::7 lladdr 02:00:00:00:00:07 dev t0a nud permanent"));
    std::string out;
    pal_nbr_output o{capture, &out};
    // show prints one fixed-width row per neighbour: the address, the link-layer address in dotted
    // groups, the interface, and "static" for a permanent entry.
    EXPECT_EQ(kernel_ipv6_nbr_show(&o), 0);
    EXPECT_NE(
        out.find(
            "fe80::7                                  0200.0000.0007   t0a        static   \n"),
        std::string::npos)
        << out;
    // The flush removes the neighbour, and its removal reports perm=1.
    EXPECT_EQ(kernel_ipv6_nbr_flush(), 0);
    EXPECT_TRUE(Recorder::has("nbr6- fe80::7/64 ll=02:00:00:00:00:07 t0a perm=1"));
    // With IPv6 off, the neighbour read still returns 0.
    kern_cap_ipv6 = 0;
    EXPECT_EQ(netlink_neigh_read(&o), 0);
}

// Events the kernel could not deliver are made good by reading it all again.
TEST_F(KernelEventLive, DroppedEventsBringARescan) {
    ASSERT_TRUE(run("ip addr add 10.9.0.1/24 dev t0a"));
    // fib 0's listening socket.
    netlink_sock *l0 = netlink_listen[0];
    ASSERT_NE(l0, nullptr);
    int small = 0;
    // A zero receive buffer leaves the smallest size the kernel allows, so 200 route events
    // overflow it.
    ASSERT_EQ(setsockopt(l0->sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    std::string batch;
    for (int i = 0; i < 200; i++) {
        batch += "route add 30.0." + std::to_string(i) + ".0/24 via 10.9.0.2 proto 4\n";
    }
    std::ofstream("/tmp/batch") << batch;
    ASSERT_TRUE(run("ip -batch /tmp/batch"));
    // The overflow schedules a rescan; once it has run, its dump has told
    // the link, the address and the last route again, whatever of their
    // events the overflow lost (a link event may also come live, before).
    EXPECT_TRUE(until([] {
        return netlink_rescan_pending() == 0 && Recorder::has("addr4+ t0a 10.9.0.1/24") &&
               Recorder::has("route4+ 30.0.199.0/24");
    }));
    EXPECT_TRUE(Recorder::has("link+ t0a"));
    EXPECT_EQ(netlink_rescan_pending(), 0);
}

}  // namespace
