/*
 * Exercises the access-list commands in two ways: by calling a command record's handler directly
 * with prepared words, and by running whole lines through the session. Each test checks the return
 * code, the printed text and what the lists in the virtual router hold afterwards. The fixture's
 * call points the context's out_arg at a string, so a handler's output lands there.
 * _acl_decode_prefix4 is tested on its own for how many words it consumes and the address and
 * wildcard it yields. The last test builds its own library context instead of the session to check
 * the forwarding codes that access_list_init_omu sets.
 */
#include "lib/policy/access_list_cli.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/core/vr.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_korvi_cli.h"
#include "lib/policy/policy_result.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

class AccessListCli : public policy_test::SessionTest {
  protected:
    // Calls a record's handler on words, as the engine hands them over.
    int call(cli_element &cel, std::vector<const char *> words, std::string *out) {
        // The words are not copied; the vector's data is cast because handlers take a mutable
        // argv.
        session->ctx()->out_arg = out;
        return cel.func(session->ctx(), static_cast<int>(words.size()),
                        const_cast<char **>(words.data()));
    }
};

// 0 lies below the range 1-4294967294, so the handler returns 1 and prints the range. The top
// value is stored as given, and the "no" form restores ACCESS_LIST_MAX_UNLIMITED.
TEST_F(AccessListCli, MaximumRangeMessage) {
    std::string out;
    EXPECT_EQ(call(maximum_access_list_cli, {"0"}, &out), 1);
    EXPECT_EQ(out, "% Invalid max access-list limit value. Supported range is 1-4294967294\n");
    out.clear();
    EXPECT_EQ(call(maximum_access_list_cli, {"4294967294"}, &out), 0);
    EXPECT_EQ(vr->access_ipv4.max, 4294967294u);
    EXPECT_EQ(session->run("no maximum-access-list").code, 0);
    EXPECT_EQ(vr->access_ipv4.max, ACCESS_LIST_MAX_UNLIMITED);
}

// Start 20 above end 10 is checked on the source port first and then on the destination port;
// neither line creates list 100.
TEST_F(AccessListCli, PortRangeMessages) {
    auto r = session->run("access-list 100 permit tcp any range 20 10 any");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Wrong Src port: Init range value greater than end range value\n");
    r = session->run("access-list 100 permit udp any any range 20 10");
    EXPECT_EQ(r.out, "% Wrong Dst port: Init range value greater than end range value\n");
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "100"), nullptr);
}

// A type word that is neither permit nor deny returns POLICY_ERR_INVALID_VALUE and prints nothing.
TEST_F(AccessListCli, TypeWordOtherThanPermitOrDeny) {
    std::string out;
    EXPECT_EQ(call(access_list_standard_any_cli, {"10", "maybe"}, &out), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(out, "");
}

// The entry is added with colon notation and removed with dotted notation, so both notations must
// name the same address. "ip4" is stored as ethertype 0x800, and "ip6" matches the entry added as
// 0x86dd. Once both entries are gone, the list itself is gone.
TEST_F(AccessListCli, MacAndEthertypeCommands) {
    std::string out;
    EXPECT_EQ(call(access_list_mac_cli,
                   {"101", "permit", "host", "00:11:22:33:44:55", "any", "ip4"}, &out),
              0)
        << out;
    EXPECT_EQ(call(access_list_ethertype_cli, {"101", "deny", "0x86dd"}, &out), 0) << out;
    access_list *acl = access_list_lookup(vr, AFI_IP, "101");
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(acl->count, 2u);
    EXPECT_EQ(acl->head->u.mfilter.ethertype, 0x800u);
    EXPECT_EQ(call(no_access_list_mac_cli,
                   {"101", "permit", "host", "0011.2233.4455", "any", "ip4"}, &out),
              0);
    EXPECT_EQ(call(no_access_list_ethertype_cli, {"101", "deny", "ip6"}, &out), 0);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "101"), nullptr);
    // A MAC word in no known notation is refused by the worker.
    EXPECT_EQ(call(access_list_mac_cli, {"101", "permit", "host", "0011223344", "any"}, &out), 1);
    EXPECT_EQ(out,
              std::string("% ") + policy_filter_result_str(POLICY_ERR_MALFORMED_ADDRESS) + "\n");
}

// Each case gives the words consumed and the results: "any" and "/0" give an all-ones wildcard,
// "host" takes two words with a zero wildcard, "/264" is expected to decode like "/8", and an
// address with a wildcard takes two words.
TEST_F(AccessListCli, PrefixFourWords) {
    struct Case {
        std::vector<const char *> words;
        int used;
        const char *addr, *wild;
    } cases[] = {
        {{"any"}, 1, "0.0.0.0", "255.255.255.255"},
        {{"host", "10.0.0.1"}, 2, "10.0.0.1", "0.0.0.0"},
        {{"10.0.0.0/8"}, 1, "10.0.0.0", "0.255.255.255"},
        {{"10.0.0.0/0"}, 1, "10.0.0.0", "255.255.255.255"},
        {{"10.0.0.0/264"}, 1, "10.0.0.0", "0.255.255.255"},
        {{"10.0.0.0", "0.0.255.255"}, 2, "10.0.0.0", "0.0.255.255"},
    };
    for (const Case &c : cases) {
        char addr[INET_ADDRSTRLEN + 1], wild[INET_ADDRSTRLEN + 1];
        EXPECT_EQ(_acl_decode_prefix4(static_cast<int>(c.words.size()),
                                      const_cast<char **>(c.words.data()), addr, wild),
                  c.used);
        EXPECT_STREQ(addr, c.addr);
        EXPECT_STREQ(wild, c.wild);
    }
}

// Runs outside the session fixture with its own context. Plain and remark records forward with
// code 57 and IPv6 extended records with 60; "no maximum-access-list" is forwarded in config mode.
TEST(AccessListCliOmu, ForwardedRecordsCarryTheirCodes) {
    TEST_REQUIRE_SANDBOX();
    lib_globals *lg = lib_create("omu");
    ASSERT_NE(lg, nullptr);
    ASSERT_GE(lib_start(lg), 0);
    access_list_init_omu(lg);
    EXPECT_EQ(access_list_cli.omu_code, 57);
    EXPECT_EQ(access_list_remark_cli.omu_code, 57);
    EXPECT_EQ(ipv6_access_list_extended_cli.omu_code, 60);
    EXPECT_EQ(no_maximum_access_list_cli.omu_mode, CLI_MODE_CONFIG);
    lib_stop(lg);
}

}  // namespace
