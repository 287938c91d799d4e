// The subtree list, the scalar helper, the dumps, the debug commands, the
// community and the configuration text of the SNMP lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/snmp/smux.h"
#include "lib/snmp/snmp.h"
#include "tests/snmp/fixture.h"
#include "tests/support/capture.h"

namespace {

using Oid = std::vector<uint32_t>;

// The variable is {1,1}; its one instance is {1,1,0}. Non-exact {1,0,5} and {1,1} both come before
// it and are moved to it; non-exact {1,1,0} has nothing after it. Exact matches only {1,1,0}
// itself, and {1,2} is past it.
TEST(SnmpOidTest, ScalarHeaderMatch) {
    smux_mib_variable v{};
    v.namelen = 2;
    v.name[0] = 1;
    v.name[1] = 1;
    struct Case {
        Oid request;
        int exact;
        int result;
    };
    const Case cases[] = {
        {{1, 0, 5}, 0, 0}, {{1, 1}, 0, 0},        {{1, 1, 0}, 0, -1},
        {{1, 1, 0}, 1, 0}, {{1, 1, 0, 1}, 1, -1}, {{1, 2}, 0, -1},
    };
    for (const Case &c : cases) {
        // The buffer is SMUX_OID_MAX long so the call has room to append the instance 0.
        uint32_t oid[SMUX_OID_MAX] = {};
        std::copy(c.request.begin(), c.request.end(), oid);
        size_t count = c.request.size();
        size_t len = 0;
        // A non-null write method, so the test can see a match clear it.
        smux_write_method write = [](int, uint8_t *, uint8_t, size_t, uint8_t *, uint32_t *, size_t,
                                     smux_mib_variable *, void *) { return 0; };
        EXPECT_EQ(snmp_scalar_header_match(&v, oid, &count, c.exact, &len, &write), c.result);
        // On a match the OID is rewritten to the instance, the length is set and the write method
        // is cleared; on a miss the request is left as it was.
        if (c.result == 0) {
            EXPECT_EQ(Oid(oid, oid + count), (Oid{1, 1, 0}));
            EXPECT_EQ(len, 4u);
            EXPECT_EQ(write, nullptr);
        } else {
            EXPECT_EQ(Oid(oid, oid + count), c.request);
        }
    }
}

// Each test gets a freshly created and started library context, stopped again after the test.
class SnmpLibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
    }
    void TearDown() override { lib_stop(lg); }

    // Parses and runs one line; returns the handler's output.
    std::string run(const char *line, int mode, uint8_t privilege = CLI_PRIV_PVR_ADMIN) {
        std::string out;
        cli_ctx ctx{};
        ctx.out = capture;
        ctx.out_arg = &out;
        ctx.tree = lg->cli_tree;
        ctx.lg = lg;
        ctx.mode = mode;
        ctx.privilege = privilege;
        std::string text = line;
        EXPECT_EQ(cli_parse(lg->cli_tree, mode, privilege, text.data(), 1), CLI_PARSE_SUCCESS)
            << line;
        // The handler runs only when parsing reached a leaf; freeing the arguments afterwards lets
        // the next parse start clean.
        if (lg->cli_tree->leaf != nullptr) {
            ctx.cmd = lg->cli_tree->leaf->cel;
            EXPECT_EQ(ctx.cmd->func(&ctx, lg->cli_tree->argc, lg->cli_tree->argv), 0);
        }
        cli_free_arguments(lg->cli_tree);
        return out;
    }

    lib_globals *lg = nullptr;
};

// Registration keeps the list in OID order: a prefix comes before its extensions, so {1,3,6,1,2,1}
// precedes {1,3,6,1,2,1,4}, and both precede {1,3,6,1,4,1,9}.
TEST_F(SnmpLibTest, SubtreesStaySorted) {
    const Oid first = {1, 3, 6, 1, 4, 1, 9};
    const Oid second = {1, 3, 6, 1, 2, 1};
    const Oid third = {1, 3, 6, 1, 2, 1, 4};
    EXPECT_EQ(lg->smux_sock, -1);
    for (const Oid *o : {&first, &second, &third}) {
        // No variables, only the subtree name; with no socket none is marked registered.
        EXPECT_EQ(smux_register_subtree(lg, nullptr, nullptr, sizeof(smux_mib_variable), 0,
                                        o->data(), o->size()),
                  0);
    }
    std::vector<Oid> order;
    for (listnode *n = lg->smux_subtrees->head; n != nullptr; n = n->next) {
        auto *t = static_cast<smux_subtree *>(n->data);
        order.emplace_back(t->name, t->name + t->name_len);
        EXPECT_EQ(t->registered, 0);
    }
    EXPECT_EQ(order, (std::vector<Oid>{second, third, first}));
    // One component over SMUX_OID_MAX is refused with -1.
    Oid too_long(SMUX_OID_MAX + 1, 1);
    EXPECT_EQ(smux_register_subtree(lg, nullptr, nullptr, 0, 0, too_long.data(), too_long.size()),
              -1);
}

TEST_F(SnmpLibTest, AgentInitAndDebugCommands) {
    const Oid id = {1, 3, 6, 1, 4, 1, 99999, 1};
    snmp_agent_init(lg, id.data(), id.size());
    EXPECT_STREQ(snmp_progname, "korvi-1.2.0");
    EXPECT_EQ(Oid(lg->smux_oid, lg->smux_oid + lg->smux_oid_len), id);
    EXPECT_STREQ(lg->smux_passwd, "");
    // The password is the default buffer itself, not a copy of it.
    EXPECT_EQ(lg->smux_passwd, lg->smux_default_passwd);

    const std::string off = "Snmp (SMUX) debugging status:\n  Snmp debugging is off\n";
    const std::string on = "Snmp (SMUX) debugging status:\n  Snmp debugging is on\n";
    EXPECT_EQ(run("show debugging snmp", CLI_MODE_EXEC), off);
    run("debug snmp", CLI_MODE_EXEC);
    // "debug snmp" sets bits 0 and 1.
    EXPECT_EQ(lg->snmp_debug, 3u);
    EXPECT_EQ(run("show debugging snmp", CLI_MODE_EXEC), on);
    snmp_debug_all_on(lg);
    EXPECT_EQ(run("show debugging snmp", CLI_MODE_EXEC), on);
    run("no debug snmp", CLI_MODE_EXEC);
    EXPECT_EQ(lg->snmp_debug, 0xc0u);  // only bits 0-5 go
    // With bit 0 alone the status line is left out and only the heading prints.
    lg->snmp_debug = 1;
    EXPECT_EQ(run("show debugging snmp", CLI_MODE_EXEC), "Snmp (SMUX) debugging status:\n");
    snmp_debug_all_off(lg);
    EXPECT_EQ(lg->snmp_debug, 0u);

    // Enabling schedules the connect at once; enabling again changes
    // nothing; the "no" form stops the sub-agent.
    smux_agent_probe_set([] { return 0; });
    // snmp_server_enabled is a global outliving any context, so it is reset before the first
    // enable.
    snmp_server_enabled = 0;
    run("snmp-server enable lib-snmp", CLI_MODE_CONFIG);
    EXPECT_EQ(snmp_server_enabled, 1);
    thread *connect = lg->smux_connect_task;
    ASSERT_NE(connect, nullptr);
    run("snmp-server enable lib-snmp", CLI_MODE_CONFIG);
    // Enabling again keeps the task already scheduled rather than adding another.
    EXPECT_EQ(lg->smux_connect_task, connect);
    run("no snmp-server enable lib-snmp", CLI_MODE_CONFIG);
    EXPECT_EQ(snmp_server_enabled, 0);
    EXPECT_EQ(lg->smux_connect_task, nullptr);
    // Clears the probe so later tests do not inherit this one.
    smux_agent_probe_set(nullptr);
}

// A new context starts with the sub-agent disabled, whatever the last one
// had.
TEST_F(SnmpLibTest, EnablingEndsWithTheContext) {
    snmp_debug_cli_init(lg);
    smux_agent_probe_set([] { return 0; });
    snmp_server_enabled = 0;
    run("snmp-server enable lib-snmp", CLI_MODE_CONFIG);
    ASSERT_EQ(snmp_server_enabled, 1);
    // Stopping the context clears the global; a new context is created so TearDown still has one
    // to stop.
    lib_stop(lg);
    EXPECT_EQ(snmp_server_enabled, 0);
    lg = lib_create("korvi");
    ASSERT_NE(lg, nullptr);
    ASSERT_EQ(lib_start(lg), 0);
    smux_agent_probe_set(nullptr);
}

// The SNMP lines go into the privileged router's configuration; the
// community only to its administrator, who alone may set it.
TEST_F(SnmpLibTest, ConfigurationText) {
    snmp_debug_cli_init(lg);
    snmp_community_cli_init(lg);
    smux_agent_probe_set([] { return 0; });
    snmp_server_enabled = 0;
    run("snmp-server enable lib-snmp", CLI_MODE_CONFIG);
    run("snmp community public", CLI_MODE_CONFIG);

    // A router other than the privileged one; its configuration gets no SNMP lines.
    kva_vr *other = kva_vr_get_by_id(lg, 3);
    ASSERT_NE(other, nullptr);
    struct Case {
        kva_vr *vr;
        uint8_t privilege;
        std::string text;
    };
    // A null router writes what the privileged router writes; a router administrator of the
    // privileged router loses the community line.
    const Case cases[] = {
        {nullptr, CLI_PRIV_PVR_ADMIN, "snmp-server enable lib-snmp\nsnmp community public\n"},
        {kva_vr_get_privileged(lg), CLI_PRIV_PVR_ADMIN,
         "snmp-server enable lib-snmp\nsnmp community public\n"},
        {kva_vr_get_privileged(lg), CLI_PRIV_VR_ADMIN, "snmp-server enable lib-snmp\n"},
        {other, CLI_PRIV_PVR_ADMIN, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        cli_ctx ctx{};
        ctx.out = capture;
        ctx.out_arg = &out;
        ctx.lg = lg;
        ctx.vr = c.vr;
        ctx.privilege = c.privilege;
        int lines = snmp_config_write(&ctx);
        EXPECT_EQ(out, c.text);
        // The returned count is positive exactly when some text was written.
        EXPECT_EQ(lines > 0, !c.text.empty());
    }

    std::string line = "snmp community other";
    // The community line does not parse at router-administrator privilege.
    EXPECT_NE(cli_parse(lg->cli_tree, CLI_MODE_CONFIG, CLI_PRIV_VR_ADMIN, line.data(), 1),
              CLI_PARSE_SUCCESS);
    cli_free_arguments(lg->cli_tree);
    run("no snmp community", CLI_MODE_CONFIG);
    EXPECT_EQ(kva_vr_get_privileged(lg)->snmp_community, nullptr);
    snmp_stop(lg);
    smux_agent_probe_set(nullptr);
}

TEST_F(SnmpLibTest, PeerIdentityAndPassword) {
    const Oid id = {1, 3, 6, 1, 4, 1, 99999, 1};
    snmp_agent_init(lg, id.data(), id.size());
    smux_agent_probe_set([] { return 0; });
    cli_ctx ctx{};
    ctx.lg = lg;
    // A component that is not a number is refused with 1 and the default identity kept.
    EXPECT_EQ(smux_peer_oid_set(&ctx, "1.3.x", "pw"), 1);
    EXPECT_EQ(lg->smux_oid, lg->smux_default_oid);
    // A leading dot is accepted, as the next call shows its absence is too.
    EXPECT_EQ(smux_peer_oid_set(&ctx, ".1.3.6.1.4.1.99999.7", "s3cret"), 0);
    EXPECT_EQ(Oid(lg->smux_oid, lg->smux_oid + lg->smux_oid_len),
              (Oid{1, 3, 6, 1, 4, 1, 99999, 7}));
    EXPECT_STREQ(lg->smux_passwd, "s3cret");
    // A null password puts back the default one.
    EXPECT_EQ(smux_peer_oid_set(&ctx, "1.3.6.1.4.1.99999.8", nullptr), 0);
    EXPECT_EQ(lg->smux_passwd, lg->smux_default_passwd);
    // smux_peer_default restores both the identity and the password.
    smux_peer_default(lg);
    EXPECT_EQ(lg->smux_oid, lg->smux_default_oid);
    EXPECT_EQ(lg->smux_passwd, lg->smux_default_passwd);
    snmp_stop(lg);
    smux_agent_probe_set(nullptr);
}

// A file-scope counter, since the callback is a capture-less lambda passed as a function pointer
// and cannot capture a local.
int community_changes;

TEST_F(SnmpLibTest, CommunityGoesToThePrivilegedRouter) {
    kva_vr *vr = kva_vr_get_privileged(lg);
    ASSERT_NE(vr, nullptr);
    snmp_community_init(vr);
    community_changes = 0;
    snmp_community_set_callback(vr, [](kva_vr *) {
        community_changes++;
        return 0;
    });
    cli_ctx ctx{};
    ctx.lg = lg;
    char word[] = "public";
    char *argv[] = {word};
    EXPECT_EQ(snmp_community_handler(&ctx, 1, argv), 0);
    // Changing the caller's buffer after the call leaves the stored community as it was.
    word[0] = 'X';  // the router keeps its own copy
    EXPECT_STREQ(vr->snmp_community, "public");
    EXPECT_EQ(community_changes, 1);
    EXPECT_EQ(no_snmp_community_handler(&ctx, 0, nullptr), 0);
    EXPECT_EQ(vr->snmp_community, nullptr);
    // Clearing the community calls the callback too, so each change counts once.
    EXPECT_EQ(community_changes, 2);
    EXPECT_EQ(snmp_community_stub_zero(), 0);
}

}  // namespace

namespace {

// The lines `body` logs.
template <typename Body>
std::vector<std::string> stderr_lines(Body body) {
    std::vector<std::string> lines;
    std::istringstream in(smux_test::stderr_of(body));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Logged lines begin with whatever the logger puts before the text, so the tests compare only
// their ends.
bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(SnmpDumpTest, HexDumpAndOidDump) {
    lib_globals lg{};
    uint8_t data[20];
    // i times 17 gives 0x00, 0x11 up to 0xff for the first 16 bytes; past that it wraps, so 16 and
    // 19 give 0x10 and 0x43.
    for (int i = 0; i < 20; i++) {
        data[i] = static_cast<uint8_t>(i * 17);
    }
    auto lines = stderr_lines([&] { snmp_xdump(&lg, "pkt", data, sizeof data); });
    // A heading line, then 16 bytes per line: 20 bytes make one full line and one of four.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(ends_with(lines[0], "pkt-XDUMP:")) << lines[0];
    EXPECT_TRUE(ends_with(lines[1], "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff "))
        << lines[1];
    EXPECT_TRUE(ends_with(lines[2], "10 21 32 43 ")) << lines[2];

    const uint32_t oid[] = {1, 3, 6, 4294967295u};
    lines = stderr_lines([&] { snmp_oid_dump(&lg, "Request OID", oid, 4); });
    ASSERT_EQ(lines.size(), 1u);
    // Components are padded to width two and joined by dots, and 4294967295 is printed in full.
    EXPECT_TRUE(ends_with(lines[0], "Request OID:  1. 3. 6.4294967295")) << lines[0];

    // The text stops at its bound.
    std::vector<uint32_t> long_oid(200, 4000000000u);
    lines = stderr_lines([&] { snmp_oid_dump(&lg, "x", long_oid.data(), long_oid.size()); });
    ASSERT_EQ(lines.size(), 1u);
    size_t text = lines[0].find("x: ");
    ASSERT_NE(text, std::string::npos);
    // The three characters subtracted are "x: "; the text after them is cut to exactly
    // SNMP_OID_DUMP_MAX characters.
    EXPECT_EQ(lines[0].size() - text - 3, static_cast<size_t>(SNMP_OID_DUMP_MAX));
}

}  // namespace
