// The korvi workers: adding and removing prefix entries and korvi-extended
// rules, and how the two kinds keep apart.
#include "lib/policy/access_list_korvi.h"

#include <gtest/gtest.h>

#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "tests/policy/access_entries.h"
#include "tests/policy/policy_session.h"

namespace access_korvi_test {
namespace {

using access_test::refused;

// Fixture with a list() helper that looks a list up by name in the session's router, IPv4 by
// default.
class Korvi : public policy_test::SessionTest {
  protected:
    access_list *list(const char *name, uint16_t afi = AFI_IP) {
        return access_list_lookup(vr, afi, name);
    }
};

// In a session made with Session(1), deleting from a list that does not exist returns 0. A deny
// that matches no stored rule also ends with code 0.
TEST(KorviModules, NotFoundIsSilentOutsideManagementModule) {
    TEST_REQUIRE_SANDBOX();
    policy_test::Session s(1);
    filter_korvi_ext_rule rule{};
    EXPECT_EQ(filter_korvi_ext_del(s.lg(), s.vr()->id, AFI_IP, "none", 1, &rule), 0);
    EXPECT_EQ(s.run("access-list korvi L permit ip any any").code, 0);
    EXPECT_EQ(s.run("no access-list korvi L deny ip any any").code, 0);
}

// No router has id 77, so add and delete both return POLICY_ERR_PROCESSING. The later lookup shows
// the add did not create the router. src and dst are first set to IPv4 forms.
TEST_F(Korvi, UnknownRouterIsNotCreated) {
    filter_korvi_ext_rule rule{};
    prefix_am4_init(&rule.src);
    prefix_am4_init(&rule.dst);
    EXPECT_EQ(filter_korvi_ext_add(session->lg(), 77, AFI_IP, "L", 1, &rule),
              POLICY_ERR_PROCESSING);
    EXPECT_EQ(kva_vr_lookup_by_id(session->lg(), 77), nullptr);
    EXPECT_EQ(filter_korvi_ext_del(session->lg(), 77, AFI_IP, "L", 1, &rule),
              POLICY_ERR_PROCESSING);
}

// A name holds one kind only. K, made by the extended command, refuses a prefix entry, and P, made
// by filter_set_korvi, refuses the extended command.
TEST_F(Korvi, KindsDoNotMix) {
    ASSERT_EQ(session->run("access-list korvi K permit ip any any").code, 0);
    EXPECT_EQ(filter_set_korvi(vr, "K", 1, AFI_IP, "10.0.0.0/8", 0, 1), POLICY_ERR_EXT_NAME_EXISTS);
    ASSERT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0.0/8", 0, 1), 0);
    EXPECT_EQ(session->run("access-list korvi P permit ip any any").out,
              refused(POLICY_ERR_STD_NAME_EXISTS));
    // Repeating the entry gives POLICY_ERR_EXISTS. The further calls show an absent name Q, a
    // malformed prefix and the ARP family each refused with its own code. The last call removes
    // P's only entry, and the list goes with it.
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0.0/8", 0, 1), POLICY_ERR_EXISTS);
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0.0/8", 1, 0), POLICY_ERR_INVALID_COMMAND);
    EXPECT_EQ(filter_set_korvi(vr, "Q", 1, AFI_IP, "10.0.0.0/8", 0, 0), POLICY_ERR_NOT_FOUND);
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0/33", 0, 1),
              POLICY_ERR_MALFORMED_ADDRESS);
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_ARP, "10.0.0.0/8", 0, 1), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0.0/8", 0, 0), 0);
    EXPECT_EQ(list("P"), nullptr);
}

}  // namespace
}  // namespace access_korvi_test
