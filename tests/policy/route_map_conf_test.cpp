// Route-map configuration text.
#include "lib/policy/route_map_conf.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/policy/policy_session.h"
#include "tests/policy/route_map_session.h"

namespace rmap_conf_test {
namespace {

using policy_test::Session;

class RouteMapConf : public policy_test::SessionTest {
  protected:
    std::string encoded() { return policy_test::route_map_text(vr); }
};

TEST_F(RouteMapConf, TextOfTwoEntries) {
    run_all({"route-map A permit 10", "match ip address 1", "set metric 5", "route-map A deny 20"});
    EXPECT_EQ(encoded(),
              "route-map A permit 10\n"
              " match ip address 1\n"
              " set metric 5\n"
              "!\n"
              "route-map A deny 20\n"
              "!\n");
}

// Additive communities carry their word; next-hop rules are written, so
// they survive a restart.
TEST_F(RouteMapConf, AdditiveAndNexthopRules) {
    run_all({"route-map A permit 10", "set community 100:200 additive", "set ip next-hop 10.0.0.1",
             "set ipv6 next-hop 2001:db8::1", "set ipv6 next-hop local fe80::1"});
    EXPECT_EQ(encoded(),
              "route-map A permit 10\n"
              " set community 100:200 additive\n"
              " set ip next-hop 10.0.0.1\n"
              " set ipv6 next-hop 2001:db8::1\n"
              " set ipv6 next-hop local fe80::1\n"
              "!\n");
}

// A rule text past the formatter's piece limit is written whole, and the
// line after it starts a line of its own.
TEST_F(RouteMapConf, LongTextIsNeitherCutNorGlued) {
    const std::string list(1500, 'p');
    const std::string name(63, 'm');
    run_all({"route-map A permit 10"});
    ASSERT_EQ(session->run("route-map " + name + " permit 10").code, 0);
    ASSERT_EQ(session->run("match as-path " + list).code, 0);
    run_all({"set tag 1"});
    EXPECT_EQ(encoded(), "route-map A permit 10\n!\nroute-map " + name +
                             " permit 10\n match as-path " + list + "\n set tag 1\n!\n");
}

TEST_F(RouteMapConf, WriterWritesInEveryModule) {
    Session daemon(30);
    ASSERT_EQ(daemon.run("route-map A permit 10").code, 0);
    ASSERT_EQ(daemon.run("set tag 3").code, 0);
    EXPECT_NE(daemon.config().find("route-map A permit 10\n set tag 3\n!\n"), std::string::npos);
}

}  // namespace
}  // namespace rmap_conf_test
