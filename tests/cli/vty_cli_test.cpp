/*
 * Tests the vty commands in two ways. LineSession parses single lines with cli_parse and calls the
 * matched handler directly on a "line vty" context whose output is captured. The Terminal
 * fixture's connect and talk drive real sessions over peers instead. The cases cover how the line
 * vty block is written and read back, how exec-timeout reaches the host and its sessions, the
 * access-class commands, per-session terminal settings, history, entering and leaving virtual
 * routers, and when the configuration writer produces output. Settings such as the time-out and
 * the access classes live on the virtual router's host, which all of its sessions share.
 */
#include "lib/cli/vty_cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/cli/cli_parse.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_api.h"
#include "tests/cli/vty_fixture.h"
#include "tests/support/capture.h"

namespace {

using vty_fixture::Peer;
using VtyCli = vty_fixture::Terminal;

// A "line vty" context of its own on a virtual router, as a terminal
// session's: its output collects in `out`.
struct LineSession {
    // Builds a vty on lg's server and tree for router vr, in line vty mode with privileged
    // administrator rights. All output is appended to out.
    LineSession(lib_globals *lg, kva_vr *vr) : v(vty_new(lg)) {
        v->server = lg->vty_server;
        v->ctx.tree = lg->cli_tree;
        v->ctx.vr = vr;
        v->ctx.mode = CLI_MODE_LINE_VTY;
        v->ctx.privilege = CLI_PRIV_PVR_ADMIN;
        v->ctx.out = capture;
        v->ctx.out_arg = &out;
    }
    // Copies are deleted so that each vty is closed exactly once.
    ~LineSession() { vty_close(v); }
    LineSession(const LineSession &) = delete;
    LineSession &operator=(const LineSession &) = delete;

    // Runs one line in the current mode; the handler's result, or -1 when
    // the line does not parse.
    int run(const std::string &line) {
        // Gives cli_parse a writable, NUL-terminated copy of the line.
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        cli_tree *tree = v->ctx.tree;
        int r = cli_parse(tree, v->ctx.mode, v->ctx.privilege, buf.data(), 1);
        int result = -1;
        if (r == CLI_PARSE_SUCCESS) {
            // On success, the matched leaf's handler runs with the arguments the parse left in the
            // tree. Comments and empty lines count as 0, and any other parse result gives -1.
            // cli_free_arguments runs in every case, before the next line is parsed.
            result = tree->leaf->cel->func(&v->ctx, tree->argc, tree->argv);
        } else if (r == CLI_PARSE_COMMENT || r == CLI_PARSE_EMPTY_LINE) {
            result = 0;
        }
        cli_free_arguments(tree);
        return result;
    }
    // Clears earlier output so that only the written configuration is returned.
    std::string text() {
        out.clear();
        vty_config_write(&v->ctx);
        return out;
    }

    vty *v;
    std::string out;
};

// Configuration text: commands in, text out, the text read back gives the
// same text.
TEST_F(VtyCli, LineVtyBlockReadsBackToTheSameText) {
    // Each case feeds its lines to one router, reads the written text back into a second router
    // starting in configuration mode, and expects the same text. Seconds are folded into minutes,
    // so "0 90" is written as "1 30". A zero time-out, or one removed with "no exec-timeout", is
    // written as "0 0". Lines appear as time-out, then access classes, then login.
    struct {
        std::vector<std::string> lines;
        std::string text;
    } cases[] = {
        {{}, "line vty\n no login\n!\n"},
        {{"login"}, "line vty\n login\n!\n"},
        {{"login", "login local"}, "line vty\n login local\n!\n"},
        {{"login local", "no login"}, "line vty\n no login\n!\n"},
        {{"exec-timeout 1 30"}, "line vty\n exec-timeout 1 30\n no login\n!\n"},
        {{"exec-timeout 0 90"}, "line vty\n exec-timeout 1 30\n no login\n!\n"},
        {{"exec-timeout 0"}, "line vty\n exec-timeout 0 0\n no login\n!\n"},
        {{"exec-timeout 7", "no exec-timeout"}, "line vty\n exec-timeout 0 0\n no login\n!\n"},
        // ten minutes is where a host starts: nothing to write
        {{"exec-timeout 3", "exec-timeout 10"}, "line vty\n no login\n!\n"},
        {{"access-class guard", "ipv6 access-class guard6", "login"},
         "line vty\n access-class guard\n ipv6 access-class guard6\n login\n!\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Each case asks for routers under names of its own, so no host setting carries over from
        // one case to the next.
        kva_vr *in = kva_vr_get_by_name(lg, ("in" + std::to_string(n)).c_str());
        kva_vr *back = kva_vr_get_by_name(lg, ("back" + std::to_string(n)).c_str());
        n++;
        ASSERT_NE(in, nullptr);
        ASSERT_NE(back, nullptr);
        LineSession first(lg, in);
        for (const std::string &line : c.lines) {
            EXPECT_EQ(first.run(line), 0) << line;
        }
        std::string text = first.text();
        EXPECT_EQ(text, c.text);

        LineSession second(lg, back);
        second.v->ctx.mode = CLI_MODE_CONFIG;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(second.run(line), 0) << line;
        }
        // Reading "line vty" entered line vty mode, and the closing "!" left the mode unchanged.
        EXPECT_EQ(second.v->ctx.mode, CLI_MODE_LINE_VTY);
        EXPECT_EQ(second.text(), text);
    }
}

// "exec-timeout 1 30" sets 90 seconds on both the host and the current session and starts the
// session's timer. "no exec-timeout" clears the session's time-out and its timer. A session
// connected after "exec-timeout 2" starts with the host's 120 seconds.
TEST_F(VtyCli, ExecTimeoutReachesTheHostAndTheSession) {
    Peer &p = connect();
    talk(p, "configure terminal\r\nline vty\r\nexec-timeout 1 30\r\n");
    EXPECT_EQ(pvr->host->timeout, 90);
    EXPECT_EQ(session(p)->idle_timeout, 90);
    EXPECT_NE(session(p)->timeout_thread, nullptr);
    talk(p, "no exec-timeout\r\n");
    EXPECT_EQ(session(p)->idle_timeout, 0);
    EXPECT_EQ(session(p)->timeout_thread, nullptr);
    // a new session starts with the host's time-out
    talk(p, "exec-timeout 2\r\n");
    Peer &q = connect();
    talk(q, "");
    EXPECT_EQ(session(q)->idle_timeout, 120);
}

// Setting a class warns when no list has the name; removing one names what
// is wrong.
TEST_F(VtyCli, AccessClassCommandsNameWhatIsWrong) {
    LineSession s(lg, pvr);
    host *h = pvr->host;
    ASSERT_EQ(access_list_korvi_set(pvr, "guard", FILTER_PERMIT, AFI_IP, "127.0.0.0/8"), 0);
    const std::string refused =
        " does not exist: connections from other hosts are refused until it does\n";
    // Each step gives the handler's result, the text it writes, and the host's IPv4 and IPv6 class
    // names afterwards. Refusals return 1 and leave both names as they were. A missing list is
    // still stored, but with a warning.
    struct {
        const char *line;
        int result;
        std::string out;
        const char *v4;
        const char *v6;
    } steps[] = {
        {"no access-class", 1, "% Access-class is not currently applied to VTY\n", nullptr,
         nullptr},
        {"no ipv6 access-class", 1, "% IPv6 Access-class is not currently applied to VTY\n",
         nullptr, nullptr},
        {"access-class gaurd", 0, "% Warning: access-list gaurd" + refused, "gaurd", nullptr},
        {"access-class guard", 0, "", "guard", nullptr},
        {"ipv6 access-class guard6", 0, "% Warning: IPv6 access-list guard6" + refused, "guard",
         "guard6"},
        {"no access-class other", 1, "% access-list other is not applied to VTY\n", "guard",
         "guard6"},
        {"no ipv6 access-class other", 1, "% IPv6 access-list other is not applied to VTY\n",
         "guard", "guard6"},
        {"no access-class guard", 0, "", nullptr, "guard6"},
        // the name is optional in both families
        {"no ipv6 access-class", 0, "", nullptr, nullptr},
    };
    for (const auto &step : steps) {
        s.out.clear();
        EXPECT_EQ(s.run(step.line), step.result) << step.line;
        EXPECT_EQ(s.out, step.out) << step.line;
        EXPECT_STREQ(h->aclass_ipv4, step.v4) << step.line;
        EXPECT_STREQ(h->aclass_ipv6, step.v6) << step.line;
    }
}

TEST_F(VtyCli, TerminalCommandsActOnTheirOwnSession) {
    Peer &p = connect();
    Peer &other = connect();
    talk(other, "");
    talk(p, "");
    // Each step gives the session's expected line count and monitor flag after the command.
    // "terminal length 513" leaves the earlier 0 in place, and "terminal no length" sets -1.
    struct {
        const char *line;
        int32_t lines;
        uint32_t monitor;
    } steps[] = {
        {"terminal length 24", 24, 0},
        {"terminal length 0", 0, 0},
        {"terminal length 513", 0, 0},
        {"terminal no length", -1, 0},
        {"terminal monitor", -1, VTY_MONITOR_ON},
        {"terminal no monitor", -1, 0},
    };
    for (const auto &step : steps) {
        talk(p, std::string(step.line) + "\r\n");
        EXPECT_EQ(session(p)->lines, step.lines) << step.line;
        EXPECT_EQ(session(p)->monitor, step.monitor) << step.line;
    }
    // The other session keeps -1, so these commands change only the session that sends them.
    EXPECT_EQ(session(other)->lines, -1);

    // who lists the sessions in the order they connected, each under its server number, followed
    // by the prompt.
    std::string who = talk(p, "who\r\n");
    EXPECT_EQ(who, "who\r\n vty[" + std::to_string(p.server) +
                       "] connected from 127.0.0.1\r\n vty[" + std::to_string(other.server) +
                       "] connected from 127.0.0.1\r\nrouter#");
    EXPECT_EQ(talk(p, "show privilege\r\n"),
              "show privilege\r\nCurrent privilege level is 16\r\nrouter#");
}

// Twenty-three commands fill a ring of 20 slots. The slot to be written next is not shown, so 19
// lines remain: the first four commands (privileges 0 to 3) are gone, then privileges 4 to 21 and
// "show history" itself.
TEST_F(VtyCli, ShowHistoryListsOldestFirstWithoutTheNewestSlot) {
    Peer &p = connect();
    talk(p, "");
    for (int i = 0; i < 22; i++) {
        talk(p, "show privilege " + std::to_string(i) + "\r\n");
    }
    std::string out = talk(p, "show history\r\n");
    // 20 slots, the one to be written next not shown: 19 lines, each CR LF
    std::string expect = "show history\r\n";
    for (int i = 4; i < 22; i++) {
        expect += "  show privilege " + std::to_string(i) + "\r\n";
    }
    expect += "  show history\r\nrouter#";
    EXPECT_EQ(out, expect);
}

// An unknown router name prints "% No such VR" and leaves the router and privilege unchanged.
// Entering "blue" lowers the privilege to virtual-router administrator. Inside, both "login
// virtual-router" and "exit virtual-router" are rejected as invalid input, and a plain "exit"
// restores the privileged router and its privilege.
TEST_F(VtyCli, EnteringAVirtualRouterIsForThePrivilegedAdministrator) {
    kva_vr *blue = kva_vr_get_by_name(lg, "blue");
    ASSERT_NE(blue, nullptr);
    Peer &p = connect();
    talk(p, "");
    EXPECT_EQ(talk(p, "login virtual-router nowhere\r\n"),
              "login virtual-router nowhere\r\n% No such VR\r\nrouter#");
    EXPECT_EQ(session(p)->ctx.vr, pvr);
    EXPECT_EQ(session(p)->ctx.privilege, CLI_PRIV_PVR_ADMIN);

    talk(p, "configure virtual-router blue\r\n");
    EXPECT_EQ(session(p)->ctx.vr, blue);
    EXPECT_EQ(session(p)->ctx.privilege, CLI_PRIV_VR_ADMIN);
    // inside, the way on to other routers is closed
    std::string out = talk(p, "login virtual-router blue\r\n");
    EXPECT_NE(out.find("Invalid input"), std::string::npos) << out;
    // the way out is "exit" (its own record is the privileged router's)
    out = talk(p, "exit virtual-router\r\n");
    EXPECT_NE(out.find("Invalid input"), std::string::npos) << out;
    talk(p, "exit\r\n");
    EXPECT_EQ(session(p)->ctx.vr, pvr);
    EXPECT_EQ(session(p)->ctx.privilege, CLI_PRIV_PVR_ADMIN);

    // a session of the router itself cannot enter another
    Peer &tenant = connect("127.0.0.1", blue);
    talk(tenant, "");
    out = talk(tenant, "configure virtual-router blue\r\n");
    EXPECT_NE(out.find("Invalid input"), std::string::npos) << out;
    EXPECT_EQ(session(tenant)->ctx.flags & CLI_CTX_FLAG_VR_ENTERED, 0);
}

// Leaving restores the privilege the session entered with, never more.
TEST_F(VtyCli, LeavingAVirtualRouterNeverRaisesThePrivilege) {
    kva_vr *blue = kva_vr_get_by_name(lg, "blue");
    Peer &p = connect();
    talk(p, "login virtual-router blue\r\n");
    EXPECT_EQ(session(p)->ctx.vr, blue);
    // as if it had entered from a lower privilege
    session(p)->vr_privilege = CLI_PRIV_USER;
    EXPECT_EQ(talk(p, "exit\r\n"), "exit\r\nrouter>");
    EXPECT_EQ(session(p)->ctx.vr, pvr);
    EXPECT_EQ(session(p)->ctx.privilege, CLI_PRIV_USER);
    EXPECT_EQ(session(p)->ctx.flags & CLI_CTX_FLAG_VR_ENTERED, 0);
}

// A context that is not a terminal session gets no block and a result of 0 before any server is
// started. Once vty_server_start listens on port 2601, the same context gets the default block.
TEST_F(VtyCli, TheWriterSpeaksOnlyForADaemonWithTerminals) {
    std::string out;
    cli_ctx plain{};
    plain.out = capture;
    plain.out_arg = &out;
    plain.lg = lg;
    plain.vr = pvr;
    EXPECT_EQ(vty_config_write(&plain), 0);
    EXPECT_EQ(out, "");
    // once the daemon listens, every reader of its configuration gets the
    // block (the management line and the show socket included)
    ASSERT_EQ(test_sandbox_net(), 0);
    ASSERT_EQ(vty_server_start(lg, 2601), 0);
    EXPECT_EQ(vty_config_write(&plain), 0);
    EXPECT_EQ(out, "line vty\n no login\n!\n");
}

}  // namespace
