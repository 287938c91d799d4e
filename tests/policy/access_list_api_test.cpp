// The access-list configuration calls: what each hands its worker, and the
// refusals of their own.
#include "lib/policy/access_list_api.h"

#include <gtest/gtest.h>

#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "tests/policy/policy_session.h"

namespace access_api_test {
namespace {

using AccessListApi = policy_test::SessionTest;

// 65536 is one past the largest 16-bit value; it is refused with POLICY_ERR_INVALID_VALUE before
// any list is made, so "101" does not exist afterwards.
TEST_F(AccessListApi, EthertypeAboveSixteenBitsIsRefused) {
    EXPECT_EQ(
        mac_acl_extended_set(vr, "101", 1, "0000.0000.0000", "FFFF.FFFF.FFFF", "0000.0000.0000",
                             "FFFF.FFFF.FFFF", 1, 1, ACL_TYPE_ETHERTYPE, 65536),
        POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "101"), nullptr);
}

// The exact set puts exact 1 on the head entry; unsetting that one entry empties the list, and an
// empty list is removed, so the lookup returns null.
TEST_F(AccessListApi, ExactKorviEntriesComeAndGo) {
    ASSERT_EQ(access_list_korvi_exact_set(vr, "K", 1, AFI_IP, "10.0.0.0/8"), 0);
    access_list *acl = access_list_lookup(vr, AFI_IP, "K");
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(acl->head->u.kfilter.exact, 1);
    EXPECT_EQ(access_list_korvi_exact_unset(vr, "K", 1, AFI_IP, "10.0.0.0/8"), 0);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "K"), nullptr);
}

}  // namespace
}  // namespace access_api_test
