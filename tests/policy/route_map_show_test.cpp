// Route-map show output, configuration text and installers.
#include "lib/policy/route_map_show.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/cli/cli_mode.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_cli.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

using policy_test::Reply;
using policy_test::Session;

class RouteMapShow : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        s = std::make_unique<Session>();
    }
    void run_all(std::initializer_list<const char *> lines) {
        for (const char *line : lines) {
            Reply r = s->run(line);
            ASSERT_EQ(r.code, 0) << line << "\n" << r.out;
        }
    }
    std::string encoded() {
        cfg_vect *lines = cfg_vect_init(nullptr);
        std::string out;
        route_map_config_encode(s->vr(), lines);
        cfg_vect_out(lines, capture, &out);
        cfg_vect_del(lines);
        return out;
    }
    std::unique_ptr<Session> s;
};

TEST_F(RouteMapShow, ShowAndTextOfTwoEntries) {
    run_all({"route-map A permit 10", "match ip address 1", "set metric 5", "route-map A deny 20"});
    Reply r = s->run_in(CLI_MODE_EXEC, "show route-map A");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              "route-map A, permit, sequence 10\n"
              "  Match clauses:\n"
              "    ip address: 1\n"
              "  Set clauses:\n"
              "    metric 5\n"
              "route-map A, deny, sequence 20\n"
              "  Match clauses:\n"
              "  Set clauses:\n");
    EXPECT_EQ(encoded(),
              "route-map A permit 10\n"
              " match ip address 1\n"
              " set metric 5\n"
              "!\n"
              "route-map A deny 20\n"
              "!\n");
}

TEST_F(RouteMapShow, ShowEveryMapOrUnknownName) {
    run_all({"route-map B permit 5", "route-map A permit 7"});
    Reply r = s->run_in(CLI_MODE_EXEC, "show route-map");
    EXPECT_EQ(r.out,
              "route-map B, permit, sequence 5\n  Match clauses:\n  Set clauses:\n"
              "route-map A, permit, sequence 7\n  Match clauses:\n  Set clauses:\n");
    r = s->run_in(CLI_MODE_EXEC, "show route-map C");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Can't find route-map name C\n");
}

// Additive communities carry their word; next-hop rules stay out of show
// but are written, so they survive a restart.
TEST_F(RouteMapShow, AdditiveAndNexthopRules) {
    run_all({"route-map A permit 10", "set community 100:200 additive", "set ip next-hop 10.0.0.1",
             "set ipv6 next-hop 2001:db8::1", "set ipv6 next-hop local fe80::1"});
    EXPECT_EQ(s->run_in(CLI_MODE_EXEC, "show route-map A").out,
              "route-map A, permit, sequence 10\n"
              "  Match clauses:\n"
              "  Set clauses:\n"
              "    community 100:200\n"
              "    ipv6 next-hop local fe80::1\n");
    EXPECT_EQ(encoded(),
              "route-map A permit 10\n"
              " set community 100:200 additive\n"
              " set ip next-hop 10.0.0.1\n"
              " set ipv6 next-hop 2001:db8::1\n"
              " set ipv6 next-hop local fe80::1\n"
              "!\n");
}

TEST_F(RouteMapShow, AfterMatchSettingsAreShown) {
    run_all({"route-map A permit 10", "call B", "on-match goto 20", "route-map A permit 20",
             "on-match next"});
    EXPECT_EQ(s->run_in(CLI_MODE_EXEC, "show route-map A").out,
              "route-map A, permit, sequence 10\n"
              "  Match clauses:\n"
              "  Set clauses:\n"
              "  Action:\n"
              "    call B\n"
              "    on-match goto 20\n"
              "route-map A, permit, sequence 20\n"
              "  Match clauses:\n"
              "  Set clauses:\n"
              "  Action:\n"
              "    on-match next\n");
}

// A rule text past the formatter's piece limit is written whole, and the
// line after it starts a line of its own.
TEST_F(RouteMapShow, LongTextIsNeitherCutNorGlued) {
    const std::string list(1500, 'p');
    const std::string name(63, 'm');
    run_all({"route-map A permit 10"});
    ASSERT_EQ(s->run("route-map " + name + " permit 10").code, 0);
    ASSERT_EQ(s->run("match as-path " + list).code, 0);
    run_all({"set tag 1"});
    EXPECT_EQ(encoded(), "route-map A permit 10\n!\nroute-map " + name +
                             " permit 10\n match as-path " + list + "\n set tag 1\n!\n");
}

TEST_F(RouteMapShow, WriterWritesInEveryModule) {
    Session daemon(30);
    ASSERT_EQ(daemon.run("route-map A permit 10").code, 0);
    ASSERT_EQ(daemon.run("set tag 3").code, 0);
    EXPECT_NE(daemon.config().find("route-map A permit 10\n set tag 3\n!\n"), std::string::npos);
}

std::vector<std::string> help_of(const cli_element &cel) {
    std::vector<std::string> v;
    for (const char **h = cel.help; h != nullptr && *h != nullptr; h++) {
        v.push_back(*h);
    }
    return v;
}

TEST(RouteMapRecords, HelpStrings) {
    struct Case {
        const cli_element *cel;
        std::vector<std::string> help;
    };
    const std::string set = "Set values in destination routing protocol";
    const std::string no = "Negate a command or set its defaults";
    const Case cases[] = {
        {&route_map_cmd,
         {"Create route-map or enter route-map command mode", "Route map tag",
          "Route map denies set operations", "Route map permits set operations",
          "Sequence to insert to/delete from existing route-map entry"}},
        {&match_ipv6_peer_cmd,
         {"Match values from routing table", "Internet Protocol (IP)",
          "Match peer address of route", "IPv6 access-list number",
          "IP access-list number (expanded range)", "IP Access-list name"}},
        {&no_set_interface_cmd, {no, set, "Configure interface", "Forward to no interface"}},
        {&no_set_community_cmd,
         {no, set, "BGP communty attribute", "community number in aa:nn format",
          "Internet (well-known community)", "Do not send outside local AS (well-known community)",
          "Do not advertise to any peer (well-known community)",
          "Do not export to next AS (well-known community)",
          "Do not add to the existing community"}},
        {&set_community_delete_cmd,
         {set, "set BGP community list (for deletion)", "Community-list number (standard)",
          "Communitly-list number (expanded)", "Community-list name",
          "Delete matching communities"}},
        {&no_set_aggregator_as_cmd,
         {no, set, "BGP aggregator attribute", "AS number of aggregator", "AS number",
          "IP address of aggregator"}},
        {&set_dampening2_cmd,
         {set, "Enable route-flap dampening",
          "Reachability Half-life time for the penalty(minutes)"}},
        {&show_route_map_cmd,
         {"Show running system information", "Route-map information",
          "Route-map name (Max Size 63)"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(help_of(*c.cel), c.help) << c.cel->str;
    }
}

// In the management module the mode-63 commands are forwarded (marked) and
// show is installed; a routing daemon installs them for itself.
TEST(RouteMapInstallers, ManagementModuleAndDaemon) {
    TEST_REQUIRE_SANDBOX();
    Session omu;
    EXPECT_EQ(route_map_cmd.omu_code, 63);
    EXPECT_EQ(route_map_cmd.omu_mode, CLI_MODE_ROUTE_MAP);
    EXPECT_EQ(match_interface_cmd.omu_code, 63);
    EXPECT_EQ(set_community_additive_cmd.flags & CLI_FLAG_HIDDEN, CLI_FLAG_HIDDEN);
    EXPECT_EQ(set_ipv6_nexthop_global_cmd.flags & CLI_FLAG_HIDDEN, CLI_FLAG_HIDDEN);
    EXPECT_EQ(set_ipv6_nexthop_cmd.flags & CLI_FLAG_HIDDEN, 0);
    EXPECT_NE(vector_lookup_index(omu.lg()->cli_tree->writers, CLI_MODE_ROUTE_MAP), nullptr);
    EXPECT_EQ(omu.run_in(CLI_MODE_EXEC, "show route-map").parse, CLI_PARSE_SUCCESS);

    Session daemon(30);
    EXPECT_NE(daemon.run_in(CLI_MODE_EXEC, "show route-map").parse, CLI_PARSE_SUCCESS);
    ASSERT_EQ(daemon.run("route-map A deny 5").code, 0);
    Reply r = daemon.run("set metric-type 2");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(daemon.run("set level level-1-2").code, 0);
    EXPECT_EQ(daemon.run("set dampening").code, 0);
}

}  // namespace
