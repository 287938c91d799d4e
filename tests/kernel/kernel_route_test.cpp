#include "lib/kernel/kernel_route.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kernel/kernel_fixture.h"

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

}  // namespace
