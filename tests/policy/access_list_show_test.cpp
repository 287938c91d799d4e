// The show printer of one access list and the names of the entry kinds.
#include "lib/policy/access_list_show.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/core/vr.h"
#include "lib/policy/access_list_api.h"
#include "tests/policy/access_entries.h"
#include "tests/policy/policy_session.h"

namespace access_show_test {
namespace {

class AccessListShow : public policy_test::SessionTest {
  protected:
    // Points the session's output at a local string, prints the IPv4 list of that name with the
    // given selector and counters, and returns the text.
    std::string show(const char *name, int selector, uint64_t *counters) {
        std::string out;
        session->ctx()->out_arg = &out;
        access_list_show_entries(session->ctx(), access_list_lookup(vr, AFI_IP, name), AFI_IP,
                                 selector, counters);
        return out;
    }
};

TEST_F(AccessListShow, ShowPrinter) {
    // Type 1 prints as permit and 0 as deny; each entry is printed under its own header line.
    ASSERT_EQ(access_list_standard_set(vr, "10", 1, "0.0.0.0", "255.255.255.255"), 0);
    ASSERT_EQ(access_list_standard_set(vr, "10", 0, "10.0.0.0", "0.0.0.255"), 0);
    ASSERT_EQ(access_list_standard_set(vr, "10", 1, "10.0.0.1", "0.0.0.0"), 0);
    const std::string plain =
        "Standard IP access list 10\n    permit any\n"
        "Standard IP access list 10\n    deny 10.0.0.0, wildcard bits "
        "0.0.0.255\n"
        "Standard IP access list 10\n    permit 10.0.0.1\n";
    EXPECT_EQ(show("10", ACL_TYPE_ALL, nullptr), plain);
    access_list_lookup(vr, AFI_IP, "10")->show_counters = 1;
    // A missing counter array reads as zeros.
    EXPECT_EQ(show("10", ACL_TYPE_ALL, nullptr), plain);
    // Counters follow entry order, and a zero prints nothing, as the deny line shows. 4294967296 +
    // 7 prints as [match=7], so only the low 32 bits appear.
    uint64_t counters[] = {5, 0, (1ull << 32) + 7};
    EXPECT_EQ(show("10", ACL_TYPE_IP, counters),
              "Standard IP access list 10\n    permit any [match=5]\n"
              "Standard IP access list 10\n    deny 10.0.0.0, wildcard bits 0.0.0.255\n"
              "Standard IP access list 10\n    permit 10.0.0.1 [match=7]\n");
    // An IP list shows nothing under the MAC selector.
    EXPECT_EQ(show("10", ACL_TYPE_MAC, nullptr), "");

    access_test::add_mac_entries(vr);
    // Port 80 is printed as www here, while the korvi rule body keeps the number.
    ASSERT_EQ(access_list_extended_set(vr, "100", 1, "0.0.0.0", "255.255.255.255", "0.0.0.0",
                                       "255.255.255.255", 6, 0, 0, 0, FILTER_OP_EQ, 80, 80),
              0);
    EXPECT_EQ(show("101", ACL_TYPE_MAC, nullptr),
              "Extended MAC access list 101\n    permit mac host 0011.2233.4455 any ip4 \n"
              "Extended MAC access list 101\n    deny ethertype 0x86dd\n"
              "Extended MAC access list 101\n    permit mac 0011.2233.4455 00FF.FFFF.0000 host "
              "AABB.CCDD.EEFF\n");
    EXPECT_EQ(show("100", ACL_TYPE_ALL, nullptr),
              "Extended IP access list 100\n    permit tcp any any eq www\n");
    // With show_interrupt set, the printer writes nothing at all.
    access_list_lookup(vr, AFI_IP, "100")->show_interrupt = 1;
    EXPECT_EQ(show("100", ACL_TYPE_ALL, nullptr), "");
}

// A korvi prefix entry is named "Korvi" and the extended kind "Korvi extended"; an unknown kind
// such as 7 gives an empty string.
TEST_F(AccessListShow, TypeNames) {
    ASSERT_EQ(access_list_korvi_exact_set(vr, "K", 1, AFI_IP, "10.0.0.0/8"), 0);
    access_list *acl = access_list_lookup(vr, AFI_IP, "K");
    EXPECT_STREQ(get_filter_type_str(acl->head), "Korvi");
    filter f{};
    f.kind = FILTER_KORVI_EXTENDED;
    EXPECT_STREQ(get_filter_type_str(&f), "Korvi extended");
    f.kind = 7;
    EXPECT_STREQ(get_filter_type_str(&f), "");
}

}  // namespace
}  // namespace access_show_test
