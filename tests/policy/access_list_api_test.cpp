#include "lib/policy/access_list_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/core/cfg_vect.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

class AccessListApi : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<policy_test::Session>();
        vr = session->vr();
    }
    std::string text(uint16_t afi, int selector = ACL_TYPE_ALL) {
        cfg_vect *lines = cfg_vect_init(nullptr);
        config_encode_access(vr, afi, lines, selector);
        std::string out;
        cfg_vect_out(lines, capture, &out);
        cfg_vect_del(lines);
        return out;
    }
    std::string show(const char *name, int selector, uint64_t *counters) {
        std::string out;
        session->ctx()->out_arg = &out;
        access_list_show_entries(session->ctx(), access_list_lookup(vr, AFI_IP, name), AFI_IP,
                                 selector, counters);
        return out;
    }
    void mac_entries() {
        ASSERT_EQ(
            mac_acl_extended_set(vr, "101", 1, "0011.2233.4455", "0000.0000.0000", "0000.0000.0000",
                                 "FFFF.FFFF.FFFF", 1, 1, ACL_TYPE_MAC, 0x800),
            0);
        ASSERT_EQ(
            mac_acl_extended_set(vr, "101", 0, "0000.0000.0000", "FFFF.FFFF.FFFF", "0000.0000.0000",
                                 "FFFF.FFFF.FFFF", 1, 1, ACL_TYPE_ETHERTYPE, 0x86dd),
            0);
        ASSERT_EQ(mac_acl_extended_set(vr, "101", 1, "0011.2233.4455", "00FF.FFFF.0000",
                                       "AABB.CCDD.EEFF", "0000.0000.0000", 1, 1, ACL_TYPE_MAC, 0),
                  0);
    }
    std::unique_ptr<policy_test::Session> session;
    kva_vr *vr = nullptr;
};

TEST_F(AccessListApi, MacAndEthertypeText) {
    mac_entries();
    EXPECT_EQ(text(AFI_IP),
              "access-list 101 permit mac host 0011.2233.4455 any ip4 \n"
              "access-list 101 deny ethertype 0x86dd\n"
              "access-list 101 permit mac 0011.2233.4455 00FF.FFFF.0000 host AABB.CCDD.EEFF\n");
    EXPECT_EQ(text(AFI_IP, ACL_TYPE_IP), "");
    EXPECT_EQ(
        mac_acl_extended_set(vr, "101", 1, "0000.0000.0000", "FFFF.FFFF.FFFF", "0000.0000.0000",
                             "FFFF.FFFF.FFFF", 1, 1, ACL_TYPE_ETHERTYPE, 65536),
        POLICY_ERR_INVALID_VALUE);
}

TEST_F(AccessListApi, ShowPrinter) {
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
    uint64_t counters[] = {5, 0, (1ull << 32) + 7};
    EXPECT_EQ(show("10", ACL_TYPE_IP, counters),
              "Standard IP access list 10\n    permit any [match=5]\n"
              "Standard IP access list 10\n    deny 10.0.0.0, wildcard bits 0.0.0.255\n"
              "Standard IP access list 10\n    permit 10.0.0.1 [match=7]\n");
    EXPECT_EQ(show("10", ACL_TYPE_MAC, nullptr), "");

    mac_entries();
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
    access_list_lookup(vr, AFI_IP, "100")->show_interrupt = 1;
    EXPECT_EQ(show("100", ACL_TYPE_ALL, nullptr), "");
}

TEST_F(AccessListApi, WritersOnlyInManagementModule) {
    ASSERT_EQ(access_list_standard_set(vr, "10", 1, "0.0.0.0", "255.255.255.255"), 0);
    ASSERT_EQ(access_list_korvi_set(vr, "V", 1, AFI_IP6, "::/0"), 0);
    std::string out;
    session->ctx()->out_arg = &out;
    config_write_access_ipv4(session->ctx());
    config_write_access_ipv6(session->ctx());
    config_write_access_arp(session->ctx());
    EXPECT_EQ(out, "access-list 10 permit any\n!\nipv6 access-list V permit any\n!\n");
    out.clear();
    session->lg()->module_id = 1;
    config_write_access_ipv4(session->ctx());
    config_write_access_ipv6(session->ctx());
    EXPECT_EQ(out, "");
}

TEST_F(AccessListApi, EmptyTextAndTypeNames) {
    EXPECT_EQ(session->config().find("access-list"), std::string::npos);
    ASSERT_EQ(access_list_korvi_exact_set(vr, "K", 1, AFI_IP, "10.0.0.0/8"), 0);
    access_list *acl = access_list_lookup(vr, AFI_IP, "K");
    EXPECT_STREQ(get_filter_type_str(acl->head), "Korvi");
    EXPECT_EQ(access_list_korvi_exact_unset(vr, "K", 1, AFI_IP, "10.0.0.0/8"), 0);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "K"), nullptr);
    filter f{};
    f.kind = FILTER_KORVI_EXTENDED;
    EXPECT_STREQ(get_filter_type_str(&f), "Korvi extended");
    f.kind = 7;
    EXPECT_STREQ(get_filter_type_str(&f), "");
}

}  // namespace
