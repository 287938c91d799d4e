// Route-map show output.
#include "lib/policy/route_map_show.h"

#include <gtest/gtest.h>

#include "lib/cli/cli_mode.h"
#include "tests/policy/policy_session.h"

namespace rmap_show_test {
namespace {

using policy_test::Reply;

using RouteMapShow = policy_test::SessionTest;

// Every entry prints its header and both clause headings even when they are empty, as entry 20
// shows. A match rule prints its name, a colon and its text, while a set rule prints its name and
// text separated only by a space.
TEST_F(RouteMapShow, ShowOfTwoEntries) {
    run_all({"route-map A permit 10", "match ip address 1", "set metric 5", "route-map A deny 20"});
    Reply r = session->run_in(CLI_MODE_EXEC, "show route-map A");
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
}

// With no name, every map comes out in the order it was created, so B comes before A rather than
// in name order.
TEST_F(RouteMapShow, ShowEveryMapOrUnknownName) {
    run_all({"route-map B permit 5", "route-map A permit 7"});
    Reply r = session->run_in(CLI_MODE_EXEC, "show route-map");
    EXPECT_EQ(r.out,
              "route-map B, permit, sequence 5\n  Match clauses:\n  Set clauses:\n"
              "route-map A, permit, sequence 7\n  Match clauses:\n  Set clauses:\n");
    // An unknown name gives code 1 and an error line instead of empty output.
    r = session->run_in(CLI_MODE_EXEC, "show route-map C");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Can't find route-map name C\n");
}

// Next-hop rules stay out of show.
TEST_F(RouteMapShow, AdditiveAndNexthopRules) {
    // Of these rules only the community rule and the link-local IPv6 next hop are shown, and the
    // community line drops its additive keyword.
    run_all({"route-map A permit 10", "set community 100:200 additive", "set ip next-hop 10.0.0.1",
             "set ipv6 next-hop 2001:db8::1", "set ipv6 next-hop local fe80::1"});
    EXPECT_EQ(session->run_in(CLI_MODE_EXEC, "show route-map A").out,
              "route-map A, permit, sequence 10\n"
              "  Match clauses:\n"
              "  Set clauses:\n"
              "    community 100:200\n"
              "    ipv6 next-hop local fe80::1\n");
}

// An Action section appears only for entries that call another map or set on-match, and the call
// is listed before the on-match line.
TEST_F(RouteMapShow, AfterMatchSettingsAreShown) {
    run_all({"route-map A permit 10", "call B", "on-match goto 20", "route-map A permit 20",
             "on-match next"});
    EXPECT_EQ(session->run_in(CLI_MODE_EXEC, "show route-map A").out,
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

}  // namespace
}  // namespace rmap_show_test
