/*
 * Tests the pal_inet layer. Text conversions and IPv6 delimiting run anywhere. Address states,
 * interface lookup and default gateway lists run in the PalInetKernel fixture's private network
 * namespace, where links and routes are made with the ip tool. gateway_dump, the netlink dump loop
 * behind the gateway list, is driven by a receive function replaying a Script of datagrams built
 * by route_msg, control_msg and join, so exact or garbage answers can be fed to it and its receive
 * count checked.
 */
#include "pal/pal_inet.h"
#include "pal/pal_inet_dump.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pal/pal_memory.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"

namespace {

// Runs cmd through the shell and fails with the command text when it exits nonzero.
void sh(const std::string &cmd) {
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

using test_files::slurp;

TEST(PalInet, TextConversions) {
    char buf[INET6_ADDRSTRLEN];
    in6_addr a6;
    ASSERT_EQ(pal_inet_pton(AF_INET6, "2001:db8::1", &a6), 1);
    EXPECT_STREQ(pal_inet_ntop(AF_INET6, &a6, buf, sizeof buf), "2001:db8::1");
    in_addr a4;
    // 300 is no octet, so the text is refused with 0; an unknown family gives -1 instead.
    EXPECT_EQ(pal_inet_pton(AF_INET, "10.0.0.300", &a4), 0);
    EXPECT_EQ(pal_inet_pton(12345, "10.0.0.1", &a4), -1);
    // The address text needs 12 bytes with its terminator, so a 4-byte buffer gives null.
    EXPECT_EQ(pal_inet_ntop(AF_INET6, &a6, buf, 4), nullptr);  // does not fit

    ASSERT_NE(pal_inet_aton("192.168.1.200", &a4), 0);
    EXPECT_EQ(pal_inet_aton("192.168.1.x", &a4), 0);
    char text[16];
    inet_pton(AF_INET, "255.255.255.255", &a4);
    // ntoa returns 0 on success; 16 bytes hold the longest dotted form, 15 characters and the
    // terminator.
    EXPECT_EQ(pal_inet_ntoa(a4, text), 0);
    EXPECT_STREQ(text, "255.255.255.255");
}

TEST(PalInet, PutDelimiters) {
    struct {
        const char *hex;
        const char *want;
    } cases[] = {
        {"fe800000000000000000000000000001", "fe80:0000:0000:0000:0000:0000:0000:0001"},
        {"00000000000000000000000000000000", "0000:0000:0000:0000:0000:0000:0000:0000"},
        // Extra digits are not read; a short text stops at its end.
        {"20010db80000000000000000000000019999", "2001:0db8:0000:0000:0000:0000:0000:0001"},
        {"20010db8", "2001:0db8"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[PAL_INET6_DELIM_SIZE];
        // The 'Z' fill makes a missing terminator or a stray byte show in the compare.
        std::memset(out, 'Z', sizeof out);
        // Digits go out four at a time with ':' between groups, at most 32 of them, so 36 digits
        // give the same eight groups as their first 32.
        pal_put_delim_in_ipv6(out, c.hex);
        EXPECT_STREQ(out, c.want) << c.hex;
    }
}

TEST(PalInet, Ipv4AddressesArePreferred) {
    in_addr a{};
    int state = 0;
    // Outside any sandbox, a zeroed address gives success and state 1.
    EXPECT_EQ(pal_inet4_addr_state_get(&a, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(pal_inet4_addr_state_get(nullptr, &state), PAL_INET_FAIL);
    EXPECT_EQ(pal_inet4_addr_state_get(&a, nullptr), PAL_INET_FAIL);
}

class PalInetKernel : public testing::Test {
  protected:
    // Kernel tests need the sandbox; test_sandbox_net then gives the test a network namespace of
    // its own, so added links and routes stay there.
    void SetUp() override {
        if (!test_sandboxed()) {
            GTEST_SKIP() << "no sandbox here";
        }
        ASSERT_EQ(test_sandbox_net(), 0);
    }
};

TEST_F(PalInetKernel, InterfaceIndexByName) {
    sh("ip link add t0a type veth peer name t0b && ip link add t1a type veth peer name t1b");
    sh("ip -6 addr add 2001:db8::1/64 dev t1a nodad");
    pal_inet6_ifrec rec;
    // Filling with 0xff shows that the call sets ifindex and zeroes every reserved byte.
    std::memset(&rec, 0xff, sizeof rec);
    ASSERT_EQ(pal_inet6_ifindex_by_name("t1a", &rec), 0) << slurp("/proc/net/if_inet6");
    EXPECT_EQ(rec.ifindex, if_nametoindex("t1a"));
    for (uint8_t b : rec.reserved) {
        ASSERT_EQ(b, 0);
    }
    ASSERT_EQ(pal_inet6_ifindex_by_name("lo", &rec), 0);
    EXPECT_EQ(rec.ifindex, 1u);

    // t0a is down and has no IPv6 address listed; a prefix of a name is no match.
    std::memset(&rec, 0xff, sizeof rec);
    EXPECT_EQ(pal_inet6_ifindex_by_name("t0a", &rec), PAL_INET_FAIL);
    EXPECT_EQ(rec.ifindex, 0u);
    EXPECT_EQ(pal_inet6_ifindex_by_name("t1", &rec), PAL_INET_FAIL);
    EXPECT_EQ(pal_inet6_ifindex_by_name("t1a", nullptr), PAL_INET_FAIL);
}

TEST_F(PalInetKernel, AddressStates) {
    sh("ip link add t0a type veth peer name t0b");
    // DAD is off on t0a, so its addresses added without nodad still leave the tentative state.
    sh("sysctl -qw net.ipv6.conf.t0a.accept_dad=0");
    sh("ip link add t1a type veth peer name t1b");  // stays down: DAD never ends
    sh("ip -6 addr add 2001:db8::1/64 dev t1a");
    sh("ip -6 addr add 2001:db8:1::1/64 dev t0a nodad");
    sh("ip -6 addr add 2001:db8:1::2/64 dev t0a nodad preferred_lft 0");
    sh("ip -6 addr add 2001:db8:1::3/64 dev t0a valid_lft 500 preferred_lft 400");
    sh("ip -6 addr add 2001:db8:1::4/64 dev t0a nodad valid_lft 500 preferred_lft 400");
    struct {
        const char *addr;
        int state;  // flags as the kernel lists them
    } cases[] = {
        {"::1", 1},            // 0x80 permanent
        {"2001:db8::1", 6},    // 0xc0 tentative and permanent
        {"2001:db8:1::1", 1},  // 0x82 permanent, no DAD
        {"2001:db8:1::2", 2},  // 0xa2 deprecated
        {"2001:db8:1::3", 1},  // 0x00
        {"2001:db8:1::4", 5},  // 0x02 none of the known flags
    };
    std::string listing = slurp("/proc/net/if_inet6");
    // The listing is printed with any failure to show the flags the kernel gave.
    for (const auto &c : cases) {
        in6_addr a;
        inet_pton(AF_INET6, c.addr, &a);
        int state = -1;
        EXPECT_EQ(pal_inet6_addr_state_get(&a, &state), 0) << c.addr << "\n" << listing;
        EXPECT_EQ(state, c.state) << c.addr << "\n" << listing;
    }
    in6_addr missing;
    inet_pton(AF_INET6, "2001:db8:9::9", &missing);
    int state = -1;
    EXPECT_EQ(pal_inet6_addr_state_get(&missing, &state), PAL_INET_FAIL);
    // A missing address leaves state unwritten.
    EXPECT_EQ(state, -1);
    EXPECT_EQ(pal_inet6_addr_state_get(nullptr, &state), PAL_INET_FAIL);
}

TEST_F(PalInetKernel, NoDefaultRoute) {
    // array starts non-null, pointing at itself, and count starts at 5, so the test sees both
    // reset on failure.
    pal_default_gateway *array = reinterpret_cast<pal_default_gateway *>(&array);
    int count = 5;
    EXPECT_EQ(pal_default_gateway_list_get(AF_INET, &array, &count), PAL_INET_FAIL);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pal_default_gateway_list_get(AF_INET6, &array, &count), PAL_INET_FAIL);
    // An unsupported family and null out-pointers fail as well.
    EXPECT_EQ(pal_default_gateway_list_get(AF_UNIX, &array, &count), PAL_INET_FAIL);
    EXPECT_EQ(pal_default_gateway_list_get(AF_INET, nullptr, &count), PAL_INET_FAIL);
    EXPECT_EQ(pal_default_gateway_list_get(AF_INET, &array, nullptr), PAL_INET_FAIL);
}

TEST_F(PalInetKernel, DefaultGatewaysOfAllTables) {
    sh("ip link add t0a type veth peer name t0b && ip link set t0a up && ip link set t0b up");
    sh("ip addr add 10.0.0.1/16 dev t0a");
    sh("ip link add t1a type veth peer name t1b && ip link set t1a up && ip link set t1b up");
    sh("ip addr add 10.1.0.1/16 dev t1a");
    // 300 default routes (one per table) among other routes: a dump of many
    // datagrams, most larger than a 2068-byte buffer.
    std::set<std::pair<std::string, unsigned>> want;
    {
        std::ofstream batch("/tmp/routes");
        for (int table = 1; table <= 300; table++) {
            bool second = table % 3 == 0;
            std::string gw = (second ? "10.1." : "10.0.") + std::to_string(table / 250) + "." +
                             std::to_string(table % 250 + 2);
            const char *dev = second ? "t1a" : "t0a";
            batch << "route add default via " << gw << " dev " << dev << " table " << table << "\n";
            batch << "route add 172.16." << table % 256 << ".0/24 via " << gw << " dev " << dev
                  << " table " << table << "\n";
            // Each default route is expected once, as its gateway text paired with the index of
            // its device.
            want.insert({gw, if_nametoindex(dev)});
        }
        batch << "route add default dev t0a table 400\n";       // no gateway: not listed
        batch << "route add 0.0.0.0/1 via 10.0.0.9 dev t0a\n";  // not a default route
    }
    // One ip process adds all 602 routes from the file.
    sh("ip -batch /tmp/routes");
    sh("ip -6 route add default via fe80::2 dev t0a");  // another family

    pal_default_gateway *array = nullptr;
    int count = 0;
    ASSERT_EQ(pal_default_gateway_list_get(AF_INET, &array, &count), 0);
    ASSERT_EQ(count, 300);
    std::set<std::pair<std::string, unsigned>> got;
    for (int i = 0; i < count; i++) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &array[i].gateway.v4, text, sizeof text);
        got.insert({text, array[i].ifindex});
        // IPv4 entries carry lifetime 0xffff and reserved 0.
        EXPECT_EQ(array[i].lifetime, 0xffffu);
        EXPECT_EQ(array[i].reserved, 0u);
    }
    EXPECT_EQ(got, want);
    // The list is released with pal_mem_free.
    pal_mem_free(0, array);
}

TEST_F(PalInetKernel, Ipv6DefaultGatewaysAndExpiry) {
    sh("ip link add t0a type veth peer name t0b && ip link set t0a up && ip link set t0b up");
    sh("ip -6 route add default via fe80::2 dev t0a");
    // Only the route in table 9 expires; its lifetime is read a little later, so it falls between
    // 90 and 100.
    sh("ip -6 route add default via fe80::3 dev t0a table 9 expires 100");
    // onlink lets a global gateway be used without a route to it.
    sh("ip -6 route add default via 2001:db8::7 dev t0a table 10 onlink");
    sh("ip route add default via 10.0.0.2 dev t0a onlink");  // another family
    pal_default_gateway *array = nullptr;
    int count = 0;
    ASSERT_EQ(pal_default_gateway_list_get(AF_INET6, &array, &count), 0);
    ASSERT_EQ(count, 3);
    unsigned t0a = if_nametoindex("t0a");
    for (int i = 0; i < count; i++) {
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &array[i].gateway.v6, text, sizeof text);
        EXPECT_EQ(array[i].ifindex, t0a) << text;
        if (std::string(text) == "fe80::3") {
            EXPECT_GE(array[i].lifetime, 90u);
            EXPECT_LE(array[i].lifetime, 100u);
        } else {
            EXPECT_TRUE(std::string(text) == "fe80::2" || std::string(text) == "2001:db8::7")
                << text;
            // Routes without an expiry report 0xfff0.
            EXPECT_EQ(array[i].lifetime, 0xfff0u) << text;
        }
    }
    pal_mem_free(0, array);
}

// Scripted answers for the dump loop: what the kernel could send.
struct Script {
    std::deque<std::vector<uint8_t>> datagrams;  // an empty one stands for EINTR
    // Counts every call, so a test can check the loop stopped at the end of the answer.
    int receives = 0;
};

// Receive function for gateway_dump, with ctx as a Script. Each call pops one datagram into buf
// and returns its size, or returns -1 with EINTR for an empty one.
ssize_t scripted_recv(void *ctx, std::vector<uint8_t> &buf) {
    auto *s = static_cast<Script *>(ctx);
    s->receives++;
    if (s->datagrams.empty()) {
        errno = EBADF;  // the loop asked for more than the kernel would send
        ADD_FAILURE() << "receive after the end of the answer";
        return -1;
    }
    std::vector<uint8_t> d = std::move(s->datagrams.front());
    s->datagrams.pop_front();
    if (d.empty()) {
        errno = EINTR;
        return -1;
    }
    buf = d;
    return static_cast<ssize_t>(d.size());
}

// Appends one rtattr: the header with RTA_LENGTH(len), the data, then zeroed padding up to
// RTA_SPACE(len), so the next attribute starts aligned.
void put_attr(std::vector<uint8_t> &m, uint16_t type, const void *data, size_t len) {
    rtattr a{static_cast<uint16_t>(RTA_LENGTH(len)), type};
    size_t at = m.size();
    m.resize(at + RTA_SPACE(len));
    std::memcpy(m.data() + at, &a, sizeof a);
    std::memcpy(m.data() + at + RTA_LENGTH(0), data, len);
}

// Builds one RTM_NEWROUTE message flagged as part of a multipart dump, for AF_INET with a gateway
// and an output interface. dst_len 0 makes it a default route; any other value makes it a prefix
// route.
std::vector<uint8_t> route_msg(const char *gw, uint32_t ifindex, uint8_t dst_len = 0) {
    std::vector<uint8_t> m(NLMSG_SPACE(sizeof(rtmsg)));
    rtmsg rtm{};
    rtm.rtm_family = AF_INET;
    rtm.rtm_dst_len = dst_len;
    std::memcpy(m.data() + NLMSG_LENGTH(0), &rtm, sizeof rtm);
    in_addr a;
    inet_pton(AF_INET, gw, &a);
    put_attr(m, RTA_GATEWAY, &a, sizeof a);
    put_attr(m, RTA_OIF, &ifindex, sizeof ifindex);
    // The header goes in last, once m.size() gives the full length including the attributes.
    nlmsghdr h{static_cast<uint32_t>(m.size()), RTM_NEWROUTE, NLM_F_MULTI, 0, 0};
    std::memcpy(m.data(), &h, sizeof h);
    return m;
}

// Builds a control message of the given type carrying an nlmsgerr set to error; for NLMSG_ERROR,
// an error of 0 is an acknowledgement.
std::vector<uint8_t> control_msg(uint16_t type, int error) {
    std::vector<uint8_t> m(NLMSG_SPACE(sizeof(nlmsgerr)));
    nlmsghdr h{static_cast<uint32_t>(m.size()), type, 0, 0, 0};
    std::memcpy(m.data(), &h, sizeof h);
    nlmsgerr e{};
    e.error = error;
    std::memcpy(m.data() + NLMSG_LENGTH(0), &e, sizeof e);
    return m;
}

// Puts several messages back to back in one datagram.
std::vector<uint8_t> join(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(PalInetDump, AnswersEndTheDumpAsTheyShould) {
    std::vector<uint8_t> bad_header = route_msg("10.0.0.9", 9);
    uint32_t too_long = 4096;
    // The length field now claims 4096 bytes, more than the datagram holds.
    std::memcpy(bad_header.data(), &too_long, sizeof too_long);
    // result and count are what the dump should give; the route with dst_len 8 is no default
    // route, so the first case keeps 2 of its 3 routes.
    struct {
        const char *name;
        std::vector<std::vector<uint8_t>> datagrams;
        int result;
        int count;
    } cases[] = {
        {"routes then done",
         {join({route_msg("10.0.0.2", 3), route_msg("10.0.0.3", 4, 8)}),
          join({route_msg("10.0.0.4", 5), control_msg(NLMSG_DONE, 0)})},
         0,
         2},
        {"an error answer ends the dump as a failure",
         {route_msg("10.0.0.2", 3), control_msg(NLMSG_ERROR, -EINVAL)},
         PAL_INET_FAIL,
         0},
        {"an acknowledgement ends it too",
         {route_msg("10.0.0.2", 3), control_msg(NLMSG_ERROR, 0)},
         0,
         1},
        {"short, malformed and interrupted receives are retried",
         {{1, 2, 3}, bad_header, {}, route_msg("10.0.0.2", 3), control_msg(NLMSG_DONE, 0)},
         0,
         1},
        {"a no-op ends the dump", {control_msg(NLMSG_NOOP, 0)}, PAL_INET_FAIL, 0},
    };
    for (auto &c : cases) {
        Script s;
        s.datagrams.assign(c.datagrams.begin(), c.datagrams.end());
        // Each case must use every datagram and no more, so receives must equal the number sent.
        size_t sent = s.datagrams.size();
        pal_default_gateway *array = nullptr;
        int count = 0;
        EXPECT_EQ(pal_inet_internal::gateway_dump(AF_INET, scripted_recv, &s, &array, &count),
                  c.result)
            << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(static_cast<size_t>(s.receives), sent) << c.name;
        // An empty result leaves array null, while any record comes with an array.
        EXPECT_EQ(array == nullptr, c.count == 0) << c.name;
        pal_mem_free(0, array);
    }
}

// Truncated, oversized and garbage answers end without a crash or a hang.
TEST(PalInetDump, GarbageAnswers) {
    // A fixed seed makes every round repeatable.
    std::mt19937 rng(9);
    std::vector<uint8_t> good = join({route_msg("10.0.0.2", 3), route_msg("10.0.0.3", 4)});
    for (int round = 0; round < 2000; round++) {
        Script s;
        int n = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < n; d++) {
            std::vector<uint8_t> dg = good;
            // Each datagram is kept as is, cut, altered in four bytes or replaced by random bytes.
            switch (rng() % 4) {
                case 0:  // truncated anywhere
                    dg.resize(rng() % dg.size());
                    break;
                case 1:  // bytes flipped, lengths included
                    for (int k = 0; k < 4; k++) {
                        dg[rng() % dg.size()] = static_cast<uint8_t>(rng());
                    }
                    break;
                case 2:  // pure garbage, up to 64 KiB
                    dg.resize(rng() % 65536);
                    for (auto &b : dg) {
                        b = static_cast<uint8_t>(rng());
                    }
                    break;
                default:
                    break;
            }
            // An empty datagram would stand for EINTR in the script, so it is left out instead.
            if (!dg.empty()) {
                s.datagrams.push_back(dg);
            }
        }
        // A closing NLMSG_DONE gives the loop an end even if the garbage does not.
        s.datagrams.push_back(control_msg(NLMSG_DONE, 0));
        pal_default_gateway *array = nullptr;
        int count = 0;
        int rc = pal_inet_internal::gateway_dump(AF_INET, scripted_recv, &s, &array, &count);
        ASSERT_TRUE(rc == 0 || rc == PAL_INET_FAIL);
        // Success comes with at least one record and failure with none.
        ASSERT_EQ(rc == 0, count > 0);
        // The loop never reads past the closing message.
        ASSERT_LE(s.receives, n + 1);
        // Reading every ifindex lets a sanitizer catch an array shorter than count.
        volatile uint32_t sum = 0;  // every record readable
        for (int i = 0; i < count; i++) {
            sum = sum + array[i].ifindex;
        }
        pal_mem_free(0, array);
    }
}

TEST(PalInetDump, ArrayGrowsByTen) {
    Script s;
    std::vector<std::vector<uint8_t>> msgs;
    // 25 routes, with ifindex 100 + i and gateway 10.0.1.i, go into one datagram.
    for (int i = 0; i < 25; i++) {
        msgs.push_back(route_msg(("10.0.1." + std::to_string(i)).c_str(), 100 + i));
    }
    msgs.push_back(control_msg(NLMSG_DONE, 0));
    s.datagrams.push_back(join(msgs));
    pal_default_gateway *array = nullptr;
    int count = 0;
    ASSERT_EQ(pal_inet_internal::gateway_dump(AF_INET, scripted_recv, &s, &array, &count), 0);
    ASSERT_EQ(count, 25);
    // Records keep the order in which they arrived.
    for (int i = 0; i < 25; i++) {
        EXPECT_EQ(array[i].ifindex, 100u + i);
        EXPECT_EQ(ntohl(array[i].gateway.v4.s_addr) & 0xff, static_cast<uint32_t>(i));
    }
    pal_mem_free(0, array);
}

}  // namespace
