// Prefix-list configuration text: what the management module writes and
// what the encoders count.
#include "lib/policy/prefix_list_conf.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/core/cfg_vect.h"
#include "lib/core/vr.h"
#include "lib/policy/prefix_list.h"
#include "tests/policy/policy_session.h"

namespace plist_conf_test {
namespace {

// A module-30 session accepts the entry but writes no configuration text. The management session's
// three lines encode to three lines, the description first and then the entries in the order
// shown.
TEST(PrefixListConfigText, OnlyTheManagementModuleWritesAndEncodersCount) {
    TEST_REQUIRE_SANDBOX();
    policy_test::Session daemon(30);
    ASSERT_EQ(daemon.run("ip prefix-list A permit 10.0.0.0/8").code, 0);
    EXPECT_EQ(daemon.config(), "");

    policy_test::Session omu;
    ASSERT_EQ(omu.run("ip prefix-list A description core").code, 0);
    ASSERT_EQ(omu.run("ip prefix-list A seq 5 permit 10.0.0.0/8 le 24").code, 0);
    ASSERT_EQ(omu.run("ip prefix-list A seq 10 deny any").code, 0);
    cfg_vect *v = cfg_vect_init(nullptr);
    EXPECT_EQ(config_encode_prefix_afi(omu.vr(), AFI_IP, v), 3);
    // An unknown afi encodes nothing and returns 0, so the output still holds only the three IPv4
    // lines.
    EXPECT_EQ(config_encode_prefix_afi(omu.vr(), 9, v), 0);
    std::string text;
    cfg_vect_out(v, capture, &text);
    EXPECT_EQ(text,
              "ip prefix-list A description core\n"
              "ip prefix-list A seq 5 permit 10.0.0.0/8 le 24\n"
              "ip prefix-list A seq 10 deny any\n");
    // The vector comes from cfg_vect_init and is released here.
    cfg_vect_del(v);
}

}  // namespace
}  // namespace plist_conf_test
