/*
 * Exercises the show and clear workers in two kinds of session, chosen by the test parameter: a
 * daemon on module 30 and the management module. SetUp builds lists A and B by command and
 * installs record_hook as the context's hook. It then copies the session context into ctx with
 * output bound to the fixture's string, so list() and by_prefix() call the workers directly and
 * return what they printed. The management module prints headers and summaries and passes detail
 * and prefix views to the hook. The daemon prints bare entry lines, adding hit and reference
 * counts in the detail and prefix views.
 */
#include "lib/policy/prefix_list_show.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/prefix_list.h"
#include "lib/policy/prefix_list_orf.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

// Counts hook calls and appends each call's line followed by a semicolon, so a test can read both
// the number and the order of calls. SetUp resets both globals.
int g_hook_calls = 0;
std::string g_hook_lines;
int record_hook(cli_ctx *ctx) {
    g_hook_calls++;
    g_hook_lines += std::string(ctx->line != nullptr ? ctx->line : "(null)") + ";";
    return 0;
}

// A daemon that holds the lists (module 30), or the management module.
class PrefixListShow : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<policy_test::Session>(GetParam());
        g_hook_calls = 0;
        g_hook_lines.clear();
        session->ctx()->hook = reinterpret_cast<void *>(record_hook);
        // Runs after the hook is set, so ctx is a copy of the session's context, hook included,
        // with only its output redirected to the fixture's string.
        bind_output();
        for (const char *line :
             {"ip prefix-list A description core", "ip prefix-list A seq 5 permit 10.0.0.0/8",
              "ip prefix-list A seq 10 deny 10.1.0.0/16 le 24",
              "ip prefix-list A seq 15 permit 10.0.0.0/8 ge 12",
              "ip prefix-list B seq 5 deny any"}) {
            ASSERT_EQ(session->run(line).code, 0) << line;
        }
    }
    // Runs a full command line in exec mode and returns what it printed.
    std::string show(const std::string &line) { return session->run_in(CLI_MODE_EXEC, line).out; }
    // The workers directly: a daemon's installer puts only some views in.
    std::string list(const char *name, int view) {
        out.clear();
        // The null fourth argument asks for no particular sequence number.
        vty_show_prefix_list(&ctx, AFI_IP, name, nullptr, view);
        return out;
    }
    std::string by_prefix(const char *pfx, int view) {
        out.clear();
        vty_show_prefix_list_prefix(&ctx, AFI_IP, "A", pfx, view);
        return out;
    }
    void bind_output() {
        ctx = *session->ctx();
        ctx.out = capture;
        ctx.out_arg = &out;
    }
    cli_ctx ctx{};
    std::string out;
    bool omu() const { return GetParam() == policy_test::kOmuModule; }
    std::unique_ptr<policy_test::Session> session;
};

// Seq 5 was given without ge or le, so it prints as eq 8, the stored length. The management module
// adds a header with the count and description. Its summary names B as the list changed last and
// gives each list's count and sequence span, while the daemon's summary prints nothing.
TEST_P(PrefixListShow, PlainAndSummaryViews) {
    const std::string a_entries =
        "     seq 5 permit 10.0.0.0/8 eq 8\n"
        "     seq 10 deny 10.1.0.0/16 le 24\n"
        "     seq 15 permit 10.0.0.0/8 ge 12\n";
    if (omu()) {
        EXPECT_EQ(list("A", PREFIX_SHOW_NORMAL),
                  "ip prefix-list A: 3 entries\n   Description: core\n" + a_entries);
        EXPECT_EQ(list(nullptr, PREFIX_SHOW_SUMMARY),
                  "Prefix-list with the last deletion/insertion: B\n"
                  "ip prefix-list A:\n   Description: core\n"
                  "   count: 3, range entries: 0, sequences: 5 - 15\n"
                  "ip prefix-list B:\n"
                  "   count: 1, range entries: 0, sequences: 5 - 5\n");
    } else {
        EXPECT_EQ(list("A", PREFIX_SHOW_NORMAL), a_entries);
        EXPECT_EQ(list(nullptr, PREFIX_SHOW_SUMMARY), "");
    }
    // Both kinds of session report a missing name with the same message.
    EXPECT_EQ(list("Z", PREFIX_SHOW_NORMAL), "% Can't find specified prefix-list\n");
}

TEST_P(PrefixListShow, DetailHandsTheEntriesToTheHookInTheManagementModule) {
    // The hook must see this line with each list's name appended, once per list.
    ctx.line = const_cast<char *>("show ip prefix-list detail");
    std::string text = list(nullptr, PREFIX_SHOW_DETAIL);
    if (omu()) {
        EXPECT_EQ(g_hook_calls, 2);
        EXPECT_EQ(g_hook_lines, "show ip prefix-list detail A;show ip prefix-list detail B;");
        // The management module prints no counters itself.
        EXPECT_EQ(text.find("hit count"), std::string::npos);
    } else {
        EXPECT_EQ(g_hook_calls, 0);
        EXPECT_EQ(text,
                  "     seq 5 permit 10.0.0.0/8 eq 8 (hit count: 0, refcount: 0)\n"
                  "     seq 10 deny 10.1.0.0/16 le 24 (hit count: 0, refcount: 0)\n"
                  "     seq 15 permit 10.0.0.0/8 ge 12 (hit count: 0, refcount: 0)\n"
                  "     seq 5 deny any (hit count: 0, refcount: 0)\n");
    }
}

TEST_P(PrefixListShow, PrefixViewsAndClear) {
    prefix_list *a = prefix_list_lookup(session->vr(), AFI_IP, "A");
    prefix p{};
    str2prefix("10.1.2.0/24", &p);
    ASSERT_EQ(prefix_list_apply(a, &p), PREFIX_DENY);
    if (!omu()) {
        EXPECT_EQ(by_prefix("10.0.0.0/8", PREFIX_SHOW_NORMAL),
                  "     seq 5 permit 10.0.0.0/8 (hit count: 0, refcount: 1)\n"
                  "       seq 15 permit 10.0.0.0/8 ge 12 (hit count: 0, refcount: 0)\n");
        EXPECT_EQ(by_prefix("10.0.0.0/8", PREFIX_SHOW_FIRST_MATCH),
                  "     seq 5 permit 10.0.0.0/8 (hit count: 0, refcount: 1)\n");
        EXPECT_EQ(by_prefix("10.1.0.0/16", PREFIX_SHOW_LONGER),
                  "       seq 10 deny 10.1.0.0/16 le 24\n  ");
    } else {
        // The management module prints nothing and passes the prefix view to the hook once.
        EXPECT_EQ(by_prefix("10.0.0.0/8", PREFIX_SHOW_NORMAL), "");
        EXPECT_EQ(g_hook_calls, 1);
    }
    EXPECT_EQ(a->head->next->hitcnt, 1u);
    EXPECT_EQ(show("clear ip prefix-list A 10.0.0.0/8"), "");
    EXPECT_EQ(a->head->next->hitcnt, 1u);
    EXPECT_EQ(show("clear ip prefix-list"), "");
    EXPECT_EQ(a->head->next->hitcnt, 0u);
    EXPECT_EQ(a->head->next->refcnt, 1u);
    EXPECT_EQ(show("clear ip prefix-list Z"), "% Can't find specified prefix-list\n");
}

// Every test runs once per module, named Daemon for 30 and Omu for the management module.
INSTANTIATE_TEST_SUITE_P(Modules, PrefixListShow, ::testing::Values(30, policy_test::kOmuModule),
                         [](const ::testing::TestParamInfo<int> &param) {
                             return param.param == policy_test::kOmuModule ? std::string("Omu")
                                                                           : std::string("Daemon");
                         });

// With out_format 2 the detail view widens the sequence-number field. After automatic numbering is
// turned off, the seq view prints the entry without its number.
TEST(PrefixListShowEntries, WideSequenceNumbersAndNoSequenceNumbers) {
    TEST_REQUIRE_SANDBOX();
    policy_test::Session s(30);
    ASSERT_EQ(s.run("ip prefix-list A seq 5 permit 10.0.0.0/8 le 24").code, 0);
    s.ctx()->out_format = 2;
    EXPECT_EQ(s.run_in(CLI_MODE_EXEC, "show ip prefix-list detail A").out,
              "     seq      5 permit 10.0.0.0/8 le 24 (hit count: 0, refcount: 0)\n");
    s.ctx()->out_format = 0;
    ASSERT_EQ(s.run("no ip prefix-list sequence-number").code, 0);
    EXPECT_EQ(s.run_in(CLI_MODE_EXEC, "show ip prefix-list A seq 5").out,
              "  permit 10.0.0.0/8 le 24 (hit count: 0, refcount: 0)\n");
}

// Shows two peer entries through a bare context: a header with the count, then each entry with ge
// and le printed only when set. An unknown peer returns 0.
TEST(PrefixListShowOrf, ShowLines) {
    TEST_REQUIRE_SANDBOX();
    policy_test::Session s(30);
    orf_prefix first{};
    ASSERT_TRUE(str2prefix("10.0.0.0/8", &first.p));
    first.seq = 5;
    first.ge = 16;
    first.le = 24;
    ASSERT_EQ(prefix_list_orf_set(s.vr(), "peer", AFI_IP, &first, 1, 1), 0);
    orf_prefix second{};
    ASSERT_TRUE(str2prefix("192.168.0.0/16", &second.p));
    second.seq = 10;
    ASSERT_EQ(prefix_list_orf_set(s.vr(), "peer", AFI_IP, &second, 0, 1), 0);
    std::string out;
    cli_ctx ctx{};
    ctx.out = capture;
    ctx.out_arg = &out;
    EXPECT_EQ(prefix_list_orf_show(s.vr(), &ctx, AFI_IP, "peer"), 2);
    EXPECT_EQ(out,
              "ip prefix-list peer: 2 entries\n"
              "   seq 5 permit 10.0.0.0/8 ge 16 le 24\n"
              "   seq 10 deny 192.168.0.0/16\n");
    EXPECT_EQ(prefix_list_orf_show(s.vr(), &ctx, AFI_IP, "nobody"), 0);
}

}  // namespace
