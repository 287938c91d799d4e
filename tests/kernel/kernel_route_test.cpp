#include "lib/kernel/kernel_route.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/if/if.h"
#include "lib/if/if_addr.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/kernel/kernel_route_fixture.h"

namespace {

using ktest::Msg;

constexpr uint32_t kFibPid = 55;

// The requests netlink_route sends, byte for byte, on a fake fib socket.
class KernelRouteBytes : public ktest::KernelContext {
  protected:
    KernelRouteBytes() { net_ = false; }
    void TearDown() override {
        for (auto &slot : netlink_listen) {
            if (slot == &fake_) {
                slot = nullptr;
            }
        }
        KernelContext::TearDown();
    }
    ktest::FakeKernel &on_fib(int fib) {
        fake_.sock = kernel_.fd();
        fake_.name = name_;
        fake_.snl.nl_pid = kFibPid;
        netlink_listen[fib] = &fake_;
        return kernel_;
    }
    ktest::FakeKernel kernel_;
    netlink_sock fake_{};
    char name_[8] = "fake";
};

std::vector<uint8_t> route_request(uint16_t type, uint32_t seq, uint8_t family, uint8_t len,
                                   uint8_t table, uint8_t proto, uint8_t scope, uint8_t rtype,
                                   const std::function<void(Msg &)> &attrs) {
    Msg m(type, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_ACK, seq);
    m.put8(family).put8(len).put8(0).put8(0).put8(table).put8(proto).put8(scope).put8(rtype);
    m.put32(0);
    attrs(m);
    return m.done();
}

TEST_F(KernelRouteBytes, RequestsByKindAndFib) {
    in_addr dst{}, gw{};
    inet_pton(AF_INET, "10.1.0.0", &dst);
    inet_pton(AF_INET, "10.0.0.2", &gw);
    in6_addr dst6{}, gw6{};
    inet_pton(AF_INET6, "2001:db8::", &dst6);
    inet_pton(AF_INET6, "fe80::1", &gw6);

    // Fib 3: its table, then the main table of its namespace; the answer
    // to the first is the result.
    ktest::FakeKernel &k = on_fib(3);
    k.queue(ktest::ack(1, kFibPid, -17));
    k.queue(ktest::ack(2, kFibPid, 0));
    EXPECT_EQ(
        netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, &gw, 4, 0, 0, 3, 20, KERN_RT_KIND_OWN, 1),
        -17);
    auto v4 = [&](Msg &m) {
        m.attr_ip4(RTA_DST, "10.1.0.0").attr32(RTA_OIF, 4).attr_ip4(RTA_GATEWAY, "10.0.0.2");
        m.attr32(RTA_PRIORITY, 20);
    };
    EXPECT_EQ(
        k.sent(),
        (std::vector<std::vector<uint8_t>>{
            route_request(RTM_NEWROUTE, 1, AF_INET, 16, 3, 11, 0, RTN_UNICAST, v4),
            route_request(RTM_NEWROUTE, 2, AF_INET, 16, RT_TABLE_MAIN, 11, 0, RTN_UNICAST, v4)}));
    netlink_listen[3] = nullptr;

    // Fib 0: once. An IPv6 blackhole goes out of "lo" without its gateway.
    on_fib(0);
    k.queue(ktest::ack(3, kFibPid, 0));
    EXPECT_EQ(netlink_route(RTM_NEWROUTE, AF_INET6, &dst6, 32, &gw6, 9, KERN_RT_FLAG_BLACKHOLE, 0,
                            0, 0, KERN_RT_KIND_OWN, 0),
              0);
    EXPECT_EQ(k.sent(), (std::vector<std::vector<uint8_t>>{route_request(
                            RTM_NEWROUTE, 3, AF_INET6, 32, 0, 11, 0, RTN_BLACKHOLE, [](Msg &m) {
                                m.attr_ip6(RTA_DST, "2001:db8::").attr32(RTA_OIF, 1);
                            })}));

    // A removal of kind 0 matches any route to the destination; one of
    // kind 1 (a connected route) the kernel's link-scope one. A refusal
    // is -1 in the short result.
    k.queue(ktest::ack(4, kFibPid, -3));
    k.queue(ktest::ack(5, kFibPid, 0));
    EXPECT_EQ(
        netlink_route(RTM_DELROUTE, AF_INET, &dst, 16, nullptr, 0, 0, 0, 0, 0, KERN_RT_KIND_OWN, 0),
        -1);
    EXPECT_EQ(netlink_route(RTM_DELROUTE, AF_INET, &dst, 16, nullptr, 4, 0, 0, 0, 0,
                            KERN_RT_KIND_CONNECTED, 1),
              0);
    auto dst_only = [](Msg &m) { m.attr_ip4(RTA_DST, "10.1.0.0"); };
    auto dst_oif = [](Msg &m) { m.attr_ip4(RTA_DST, "10.1.0.0").attr32(RTA_OIF, 4); };
    EXPECT_EQ(k.sent(), (std::vector<std::vector<uint8_t>>{
                            route_request(RTM_DELROUTE, 4, AF_INET, 16, 0, 0, 0, 0, dst_only),
                            route_request(RTM_DELROUTE, 5, AF_INET, 16, 0, RTPROT_KERNEL,
                                          RT_SCOPE_LINK, RTN_UNICAST, dst_oif)}));

    // Local and broadcast routes of the kernel.
    k.queue(ktest::ack(6, kFibPid, 0));
    netlink_route(RTM_NEWROUTE, AF_INET, &dst, 32, nullptr, 4, 0, 0, 0, 0, KERN_RT_KIND_LOCAL, 1);
    k.queue(ktest::ack(7, kFibPid, 0));
    netlink_route(RTM_NEWROUTE, AF_INET, &dst, 32, nullptr, 4, 0, 0, 0, 0, KERN_RT_KIND_BROADCAST,
                  1);
    auto sent = k.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin() + 20, sent[0].begin() + 24),
              (std::vector<uint8_t>{RT_TABLE_UNSPEC, RTPROT_KERNEL, RT_SCOPE_HOST, RTN_LOCAL}));
    EXPECT_EQ(std::vector<uint8_t>(sent[1].begin() + 20, sent[1].begin() + 24),
              (std::vector<uint8_t>{RT_TABLE_UNSPEC, RTPROT_KERNEL, RT_SCOPE_LINK, RTN_BROADCAST}));

    // A fib without a socket, or beyond the fibs.
    EXPECT_EQ(netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, &gw, 4, 0, 0, 5, 0, 0, 1), -1);
    EXPECT_EQ(netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, &gw, 4, 0, 0, 252, 0, 0, 1), -1);
}

class KernelRouteLive : public ktest::KernelContext {};

TEST_F(KernelRouteLive, FibRoutesLandInTheirNamespace) {
    ASSERT_EQ(kernel_init(), 0);
    ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    ASSERT_TRUE(
        ktest::run("ip -n korvifib3 link add t3 type veth peer name t3b && "
                   "ip -n korvifib3 link set t3 up && "
                   "ip -n korvifib3 addr add 10.3.0.1/24 dev t3"));
    int t3 = std::stoi(ktest::sh("ip -n korvifib3 -o link show t3 | cut -d: -f1"));
    in_addr dst{}, gw{};
    inet_pton(AF_INET, "10.33.0.0", &dst);
    inet_pton(AF_INET, "10.3.0.2", &gw);
    ASSERT_EQ(netlink_route(RTM_NEWROUTE, AF_INET, &dst, 16, &gw, t3, 0, 0, 3, 0, 0, 1), 0);
    for (const char *table : {"3", "main"}) {
        EXPECT_NE(ktest::sh(std::string("ip -n korvifib3 -N route show table ") + table)
                      .find("10.33.0.0/16 via 10.3.0.2 dev t3 proto 11"),
                  std::string::npos)
            << table;
    }
    EXPECT_EQ(ktest::sh("ip route show 10.33.0.0/16"), "");
    ASSERT_EQ(netlink_route(RTM_DELROUTE, AF_INET, &dst, 16, nullptr, 0, 0, 0, 3, 0, 0, 1), 0);
    EXPECT_EQ(ktest::sh("ip -n korvifib3 route show table 3"), "");
}

// An address record on the stack: the prefix text ("10.0.0.1/24"), the
// peer or broadcast address, the conf bits and the label.
struct AddrRecord {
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
        ifc.label = const_cast<char *>(label);
    }
    AddrRecord(const AddrRecord &o) : addr(o.addr), dest(o.dest), ifc(o.ifc) {
        ifc.address = &addr;
        ifc.destination = o.ifc.destination != nullptr ? &dest : nullptr;
    }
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
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        eth0 = bound("eth0", 2, vr0, vrf0, IF_FLAG_BROADCAST, 0);
        ppp0 = bound("ppp0", 4, vr0, vrf0, IF_FLAG_POINTOPOINT, 0);
        ppp1 = bound("ppp1", 5, vr0, vrf0, IF_FLAG_POINTOPOINT, IF_STATUS_IPV4_UNNUMBERED);
        ppp2 = bound("ppp2", 7, vr0, vrf0, IF_FLAG_POINTOPOINT, IF_STATUS_IPV6_UNNUMBERED);
        eth3 = bound("eth3", 6, vr1, blue, IF_FLAG_BROADCAST, 0);
        eth9 = add_if("eth9", 9);
    }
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
    Msg m(type, NLM_F_REQUEST | NLM_F_ACK);
    m.put8(family).put8(len).put8(flags).put8(0).put32(index);
    attrs(m);
    return m.done();
}

using AddrOp = int (*)(interface *, connected_address *);

TEST_F(KernelWriteBytes, AddressRequests) {
    ktest::FakeSlot fib0(&netlink_listen[0]);
    ktest::FakeSlot fib3(&netlink_listen[3]);
    struct Case {
        const char *name;
        AddrOp op;
        interface *ifp;
        AddrRecord rec;
        ktest::FakeSlot *fib;
        int32_t answer;
        std::vector<uint8_t> msg;
    };
    const Case cases[] = {
        {"IPv4 addition on a broadcast interface: broadcast, secondary flag, label",
         kernel_address_add_ipv4, eth0,
         AddrRecord("10.0.0.1/24", "10.0.0.255", IFC_CONF_SECONDARY, "eth0:1"), &fib0, 0,
         addr_request(RTM_NEWADDR, AF_INET, 24, IFA_F_SECONDARY, 2,
                      [](Msg &m) {
                          m.attr_ip4(IFA_LOCAL, "10.0.0.1").attr_ip4(IFA_BROADCAST, "10.0.0.255");
                          ktest::attr_str_last(m, IFA_LABEL, "eth0:1");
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
                          m.attr_ip6(IFA_LOCAL, "2001:db8::2");
                          ktest::attr_str_last(m, IFA_LABEL, "ppp2");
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
        AddrRecord rec = c.rec;
        c.fib->answer({c.answer});
        EXPECT_EQ(c.op(c.ifp, &rec.ifc), c.answer);
        EXPECT_EQ(c.fib->sent(), ktest::Sent{c.msg});
        ktest::FakeSlot *other = c.fib == &fib0 ? &fib3 : &fib0;
        EXPECT_EQ(other->sent(), ktest::Sent{});
    }
}

TEST_F(KernelWriteBytes, AddressRefusedBeforeSending) {
    ktest::FakeSlot fib0(&netlink_listen[0]);
    AddrRecord v4("10.0.0.1/24");
    AddrRecord v6("2001:db8::1/64");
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
    EXPECT_EQ(fib0.sent(), ktest::Sent{});
}

// The real kernel in the test's own namespaces: fib 0 and fib 3.
class KernelWriteLive : public ktest::KernelContext {
  protected:
    void SetUp() override {
        KernelContext::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(kernel_init(), 0);
    }
    // The record of a kernel link (looked up in fib 3's namespace with
    // ns "-n korvifib3 "), bound to the VRF.
    interface *link(const char *name, kva_vr *vr, kva_vrf *vrf, uint32_t flags,
                    const std::string &ns = "") {
        std::string idx = ktest::sh("ip " + ns + "-o link show " + name + " | cut -d: -f1");
        int32_t ifindex = idx.empty() ? 0 : std::stoi(idx);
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
    interface *t0a = link("t0a", vr0, vrf0, IF_FLAG_BROADCAST);
    interface *tn0 = link("tn0", vr0, vrf0, IF_FLAG_POINTOPOINT);
    AddrRecord a4("10.9.0.1/24", "10.9.0.255", 0, "t0a:9");
    AddrRecord a6("2001:db8:9::1/64", nullptr, IFC_CONF_KERNEL_02);
    AddrRecord peer("10.1.0.1/32", "10.1.0.2");
    EXPECT_EQ(kernel_address_add_ipv4(t0a, &a4.ifc), 0);
    EXPECT_EQ(kernel_address_add_ipv6(t0a, &a6.ifc), 0);
    EXPECT_EQ(kernel_address_add_ipv4(tn0, &peer.ifc), 0);
    const std::vector<std::string> keys = {"local",     "address", "prefixlen",
                                           "broadcast", "label",   "nodad"};
    EXPECT_EQ(ktest::ip_json("addr show dev t0a scope global", keys, "addr_info"),
              "local=10.9.0.1 prefixlen=24 broadcast=10.9.0.255 label=t0a:9\n"
              "local=2001:db8:9::1 prefixlen=64 nodad=true\n");
    EXPECT_EQ(ktest::ip_json("addr show dev tn0", keys, "addr_info"),
              "local=10.1.0.1 address=10.1.0.2 prefixlen=32 label=tn0\n");

    // The kernel's refusals come back as they are.
    EXPECT_EQ(kernel_address_add_ipv4(t0a, &a4.ifc), -EEXIST);
    EXPECT_EQ(kernel_address_delete_ipv4(t0a, &a4.ifc), 0);
    EXPECT_EQ(kernel_address_delete_ipv6(t0a, &a6.ifc), 0);
    EXPECT_EQ(kernel_address_delete_ipv4(t0a, &a4.ifc), -EADDRNOTAVAIL);
    EXPECT_EQ(ktest::ip_json("addr show dev t0a scope global", keys, "addr_info"), "");
}

TEST_F(KernelWriteLive, AddressOfAFibLandsInItsNamespace) {
    ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    ASSERT_TRUE(ktest::run("ip -n korvifib3 link add t3 type veth peer name t3b"));
    interface *t3 = link("t3", vr1, blue, IF_FLAG_BROADCAST, "-n korvifib3 ");
    AddrRecord b4("10.3.0.1/24");
    EXPECT_EQ(kernel_address_add_ipv4(t3, &b4.ifc), 0);
    const std::vector<std::string> keys = {"local", "prefixlen"};
    EXPECT_EQ(ktest::ip_json("-n korvifib3 addr show dev t3", keys, "addr_info"),
              "local=10.3.0.1 prefixlen=24\n");
    EXPECT_EQ(ktest::ip_json("addr show to 10.3.0.1", keys, "addr_info"), "");
}

}  // namespace
