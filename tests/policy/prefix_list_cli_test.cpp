/*
 * Checks the prefix-list command layer. Lines run through the test session must parse, and their
 * handlers return 1 with the result's message on failure, or 0 with no output, after which the
 * list is read back from the session's vr. A second group calls the entry-modify worker and the
 * range-error printer directly with null or unknown words. A third reads the static command
 * records' help arrays and syntax strings, and the codes the management-module installer assigns
 * to them. Output is gathered into a string through the capture writer set on a cli_ctx.
 */
#include "lib/policy/prefix_list_cli.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/prefix_list.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

using policy_test::Reply;

using PrefixListCli = policy_test::SessionTest;

// The text every refused range must print, shared by the rows below.
constexpr const char *kRange =
    "% Invalid prefix range -- make sure: len < ge-value <= le-value, len < eq-value\n";

TEST_F(PrefixListCli, HandlersPrintTheResultText) {
    struct Row {
        const char *line;
        int code;
        const char *out;
    };
    // The rows run in order against one session, so later rows see earlier state. The ge 9 entry
    // from the second row makes the seq 7 copy a duplicate, and the no ... ge 10 line finds
    // nothing because only ge 9 is stored.
    const Row rows[] = {
        {"ip prefix-list A permit 10.0.0.0/8 ge 8", 1, kRange},
        {"ip prefix-list A permit 10.0.0.0/8 ge 9", 0, ""},
        {"ip prefix-list A seq 7 permit 10.0.0.0/8 ge 9", 1,
         "% Duplicate policy -- Insertion failed\n"},
        {"ip prefix-list A permit 10.0.0.0/8 ge 24 le 16", 1, kRange},
        {"no ip prefix-list A permit 10.0.0.0/8 ge 10", 1, "% This object doesn't exist\n"},
        {"no ip prefix-list Z", 1, "% This object doesn't exist\n"},
        {"ip prefix-list A description core links", 0, ""},
        {"ip prefix-list sequence-number", 0, ""},
        {"no ip prefix-list A", 0, ""},
        {"ipv6 prefix-list V permit 2001:db8::/32 le 64 ge 40", 0, ""},
    };
    for (const Row &r : rows) {
        Reply reply = session->run(r.line);
        ASSERT_EQ(reply.parse, CLI_PARSE_SUCCESS) << r.line;
        EXPECT_EQ(reply.code, r.code) << r.line;
        EXPECT_EQ(reply.out, r.out) << r.line;
    }
    // The IPv6 form with le first takes le from the first number.
    prefix_list *six = prefix_list_lookup(vr, AFI_IP6, "V");
    ASSERT_NE(six, nullptr);
    // The IPv6 line gives le before ge, and the stored entry must still hold 64 as le and 40 as
    // ge.
    EXPECT_EQ(six->head->le, 64);
    EXPECT_EQ(six->head->ge, 40);
}

// With all arguments null the worker returns 1. An unknown action word such as reject, or a null
// action alongside a prefix, returns the bad-type code.
TEST_F(PrefixListCli, WorkerWithoutValues) {
    EXPECT_EQ(vty_prefix_list_entry_modify(session->ctx(), AFI_IP, "A", nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, 1),
              1);
    EXPECT_EQ(vty_prefix_list_entry_modify(session->ctx(), AFI_IP, "A", nullptr, "reject",
                                           "10.0.0.0/8", nullptr, nullptr, nullptr, 1),
              POLICY_ERR_BAD_TYPE);
    EXPECT_EQ(vty_prefix_list_entry_modify(session->ctx(), AFI_IP, "A", "5", nullptr, "10.0.0.0/8",
                                           nullptr, nullptr, nullptr, 1),
              POLICY_ERR_BAD_TYPE);
    std::string out;
    // A bare context carrying only an output sink is enough for the range printer, which puts the
    // list name in its message and returns 1.
    cli_ctx ctx{};
    ctx.out = capture;
    ctx.out_arg = &out;
    EXPECT_EQ(vty_invalid_prefix_range(&ctx, "A"), 1);
    EXPECT_EQ(out, "% Invalid prefix range for A, make sure: len < ge-value <= le-value\n");
}

// Copies a record's null-terminated help array into strings, and yields an empty vector when the
// record has no help array.
std::vector<std::string> helps(const cli_element &cel) {
    std::vector<std::string> v;
    for (const char **h = cel.help; h != nullptr && *h != nullptr; h++) {
        v.push_back(*h);
    }
    return v;
}

// Each expected array holds one help text per command word in word order, and the comparisons are
// exact, spacing included.
TEST(PrefixListCliRecords, HelpStringsPerWord) {
    EXPECT_EQ(helps(ip_prefix_list_cli),
              (std::vector<std::string>{"Internet Protocol (IP)", "Build a prefix list",
                                        "Name of a prefix list", "Specify packets to reject",
                                        "Specify packets to forward",
                                        "IP prefix <network>/<length>, e.g., 35.0.0.0/8",
                                        "Any prefix match. Same as \"0.0.0.0/0 le 32\""}));
    EXPECT_EQ(helps(no_ip_prefix_list_prefix_cli).back(),
              "Any prefix match.  Same as \"0.0.0.0/0 le 32\"");
    EXPECT_EQ(helps(ipv6_prefix_list_seq_cli).back(),
              "Any prefix match.  Same as \"::0/0 le 128\"");
    std::vector<std::string> le_ge = helps(ipv6_prefix_list_le_ge_cli);
    // In the IPv6 le-ge record, the help three from the end is the maximum and the last one is the
    // minimum, following the order in which le and ge appear in that command.
    EXPECT_EQ(le_ge[le_ge.size() - 3], "Maximum prefix length");
    EXPECT_EQ(le_ge.back(), "Minimum prefix length");
    EXPECT_EQ(helps(clear_ip_prefix_list_cli)[2], "Clear a prefix list");
    EXPECT_EQ(helps(clear_ipv6_prefix_list_cli)[2], "Build a prefix list");
    EXPECT_STREQ(ip_prefix_list_ge_le_cli.str,
                 "ip prefix-list WORD (deny|permit) A.B.C.D/M ge <0-32> le <0-32> ");
    EXPECT_STREQ(ipv6_prefix_list_ge_le_cli.str,
                 "ipv6 prefix-list WORD (deny|permit) X:X::X:X/M ge <0-128> le <0-128>");
}

// Starts a library instance for the management module and runs its installer. The seq le ge and no
// sequence-number records must get code 56 in config mode and the IPv6 description record code 61,
// while the two other records named must get different codes.
TEST(PrefixListCliRecords, ManagementModuleInstaller) {
    TEST_REQUIRE_SANDBOX();
    lib_globals *lg = lib_create("omu");
    ASSERT_NE(lg, nullptr);
    ASSERT_GE(lib_start(lg), 0);
    prefix_list_cli_init_omu(lg);
    EXPECT_EQ(ip_prefix_list_seq_le_ge_cli.omu_code, 56);
    EXPECT_EQ(ip_prefix_list_seq_le_ge_cli.omu_mode, CLI_MODE_CONFIG);
    EXPECT_EQ(no_ip_prefix_list_sequence_number_cli.omu_code, 56);
    EXPECT_EQ(ipv6_prefix_list_description_cli.omu_code, 61);
    EXPECT_NE(no_ip_prefix_list_cli.omu_code, 56);
    EXPECT_NE(no_ipv6_prefix_list_description_cli.omu_code, 61);
    // No writer of its own.
    EXPECT_EQ(vector_lookup_index(lg->cli_tree->writers, 56), nullptr);
    lib_stop(lg);
}

}  // namespace
