// The daemon's commands through the real command tree, as the management
// line runs them: codes, messages, subscriptions and byte-exact reports.
#include "teskd/tesk_cli.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/cli/line.h"
#include "lib/cli/omu_confses.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "teskd/pal_tesk.h"
#include "teskd/tesk_admin.h"
#include "teskd/tesk_server.h"
#include "teskd/tesk_term.h"
#include "teskd/tesk_vr.h"
#include "tests/teskd/pty_fixture.h"
#include "tests/teskd/tesk_fixture.h"

namespace {

using tesk_test::Pty;

// The line record's code and text after parsing: the handler's code, and its output or, when it
// printed nothing, the command line unchanged.
struct Reply {
    int code;
    std::string text;
};

// The daemon fixture with the command tree installed in lg; every test starts from that tree.
class Commands : public tesk_test::Daemon {
  protected:
    void SetUp() override {
        Daemon::SetUp();
        ASSERT_EQ(tesk_cli_init(lg), 0);
    }

    // One command line as a line record from the management module brings it.
    Reply line(uint32_t vr_id, const std::string &command, uint8_t privilege = 16) {
        // Value-initialised, so every field not set below is zero.
        line_record rec{};
        rec.lg = lg;
        rec.code = LINE_CODE_COMMAND;
        rec.mode = CLI_MODE_EXEC;
        rec.privilege = privilege;
        rec.vr_id = vr_id;
        // Passed in as looked up; null when no router has that id.
        rec.vr = kva_vr_lookup_by_id(lg, vr_id);
        rec.text = line_text_area(&rec);
        // The command is cut to LINE_TEXT_MAX by snprintf; the text lives in the record's own
        // area.
        snprintf(rec.text, LINE_TEXT_MAX, "%s", command.c_str());
        // A fresh session for each line, so nothing carries over between lines through it.
        omu_confses session{};
        line_parser(&rec, &session);
        // The parser rewrites code and text in the record.
        return {rec.code, rec.text};
    }
};

// Commands and their answers: the reply's code and text are the handler's
// (or the command line itself when the handler printed nothing).
TEST_F(Commands, CodesAndMessages) {
    // Router blue with id 3 exists first, so sessions of router 3 have a router.
    ASSERT_EQ(line(0, "vr-instance blue 3").code, LINE_CODE_SUCCESS);
    Pty pty;
    // An empty path means openpty failed.
    ASSERT_FALSE(pty.path.empty());
    const std::string term = "tesk terminal-vr " + pty.path;
    struct Case {
        uint32_t vr;
        std::string command;
        uint8_t privilege;
        int code;
        std::string text;  // empty: the command line itself
    };
    // The cases run in order and share state: red 7 made by the first is checked after the loop.
    // Ids 0 and 256 fall outside <1-255> and match no command; "a/b" matches WORD but the handler
    // refuses it. The show commands are not found at privilege 1 or 15, while Reports runs them
    // with the default 16.
    const Case cases[] = {
        {0, "vr-instance red 7", 1, LINE_CODE_SUCCESS, ""},
        {0, "vr-instance red 0", 1, LINE_CODE_COMMAND, "% No such command\n"},
        {0, "vr-instance red 256", 1, LINE_CODE_COMMAND, "% No such command\n"},
        {0, "vr-instance a/b 4", 1, LINE_CODE_ERROR, ""},
        {0, "no vr-instance nosuch 5", 1, LINE_CODE_SUCCESS, ""},
        {0, "reset log file", 1, LINE_CODE_ERROR, "$$ Log file is not configured\n"},
        {3, "reset log file", 1, LINE_CODE_ERROR, "$$ Log file is not configured\n"},
        {0, "show tesk terminals", 1, LINE_CODE_COMMAND, "% No such command\n"},
        {0, "show tesk all", 15, LINE_CODE_COMMAND, "% No such command\n"},
        // Only the privileged router's session names a target.
        {3, term + " all", 1, LINE_CODE_ERROR, ""},
        {3, term + " blue", 1, LINE_CODE_ERROR, ""},
        {0, term + " nosuch", 1, LINE_CODE_ERROR, ""},
        {0, "tesk terminal-vr /dev/null", 1, LINE_CODE_ERROR, ""},
        {0, "tesk terminal-vr /tmp/x", 1, LINE_CODE_ERROR, ""},
        {0, "no tesk terminal-vr /dev/pts/999", 1, LINE_CODE_SUCCESS, ""},
        {3, "no " + term + " all", 1, LINE_CODE_ERROR, ""},
    };
    for (const Case &c : cases) {
        Reply r = line(c.vr, c.command, c.privilege);
        EXPECT_EQ(r.code, c.code) << c.command;
        // An empty expected text stands for the command line itself.
        EXPECT_EQ(r.text, c.text.empty() ? c.command : c.text) << c.command;
    }
    // Router 7 came from the first case; 4 was never made because "a/b" was refused.
    EXPECT_NE(kva_vr_lookup_by_id(lg, 7), nullptr);
    EXPECT_EQ(kva_vr_lookup_by_id(lg, 4), nullptr);
    // Every terminal case failed, so the pty was never subscribed.
    EXPECT_EQ(tesk_terms_lookup(tesk_vgb->terms, pty.path.c_str(), nullptr), nullptr);
}

TEST_F(Commands, SubscriptionsFollowTheSessionsVirtualRouter) {
    ASSERT_EQ(line(0, "vr-instance blue 3").code, LINE_CODE_SUCCESS);
    Pty all, own, named;
    auto term = [&](const Pty &p) {
        return tesk_terms_lookup(tesk_vgb->terms, p.path.c_str(), nullptr);
    };
    ASSERT_EQ(line(0, "tesk terminal-vr " + all.path + " all").code, LINE_CODE_SUCCESS);
    ASSERT_EQ(line(3, "tesk terminal-vr " + own.path).code, LINE_CODE_SUCCESS);
    ASSERT_EQ(line(0, "tesk terminal-vr " + named.path + " blue").code, LINE_CODE_SUCCESS);
    ASSERT_NE(term(all), nullptr);
    // Subscribed with "all" from router 0's session: both existing routers, 0 and 3.
    EXPECT_EQ(term(all)->vr_count, 2);
    EXPECT_EQ(term(all)->all_vrs, 1u);
    EXPECT_EQ(term(own)->vr_count, 1);
    // Subscribed from router 3's own session without a target; the one named from router 0's
    // session shows pvr_session 1.
    EXPECT_EQ(term(own)->pvr_session, 0u);
    EXPECT_EQ(term(named)->vr_count, 1);
    EXPECT_EQ(term(named)->pvr_session, 1u);

    // A new virtual router takes the terminals of every router.
    ASSERT_EQ(line(0, "vr-instance red 7").code, LINE_CODE_SUCCESS);
    // Router 7 joins the terminal's count, now 3, and its table records one terminal from the
    // privileged router.
    EXPECT_EQ(term(all)->vr_count, 3);
    EXPECT_EQ(tesk_vrs_lookup_vr(7)->terms->pvr_terms, 1);

    // Records of router 3 reach its terminals; the session's own terminal
    // gets them without the name column.
    int fd = tesk_test::connect_collector();
    ASSERT_GE(fd, 0);
    // One data record for router 3 is sent over the collector connection.
    ASSERT_TRUE(tesk_test::send_all(fd, tesk_test::data(3, -1, "to blue")));
    // The loop turns until router 3's own terminal shows the text; drain reads without blocking.
    ASSERT_TRUE(run_until([&] { return own.drain().find("to blue") != std::string::npos; }));
    // The "all" terminal's line carries the "blue  : " name column.
    EXPECT_EQ(tesk_test::untime(all.drain()), "blue  : T BGP[ 4242]: to blue\r\n");
    close(fd);

    // Unsubscribing in router 3's session leaves router 3 only.
    ASSERT_EQ(line(3, "no tesk terminal-vr " + all.path).code, LINE_CODE_SUCCESS);
    // Only router 3's binding goes; routers 0 and 7 stay.
    EXPECT_EQ(term(all)->vr_count, 2);
    ASSERT_EQ(line(0, "no tesk terminal-vr " + named.path + " blue").code, LINE_CODE_SUCCESS);
    // The terminal bound to blue alone is gone once that binding is removed.
    EXPECT_EQ(term(named), nullptr);
    // Without a target, router 0's session unbinds it everywhere and closes it.
    ASSERT_EQ(line(0, "no tesk terminal-vr " + all.path).code, LINE_CODE_SUCCESS);
    EXPECT_EQ(term(all), nullptr);
    // Deleting a router drops the terminals bound to it alone.
    ASSERT_EQ(line(0, "no vr-instance blue 3").code, LINE_CODE_SUCCESS);
    EXPECT_EQ(kva_vr_lookup_by_id(lg, 3), nullptr);
    // The terminal subscribed in router 3's session was bound to 3 only, so it goes with the
    // router.
    EXPECT_EQ(term(own), nullptr);
}

TEST_F(Commands, ResetLogFileRotatesTheSessionsFile) {
    ASSERT_EQ(line(0, "vr-instance blue 3").code, LINE_CODE_SUCCESS);
    // Gives router 3 its log file, which lies at /var/local/korvi/log/blue/blue-log.
    ASSERT_EQ(tesk_set_log_file(3, nullptr), 0);
    int fd = tesk_test::connect_collector();
    ASSERT_TRUE(tesk_test::send_all(fd, tesk_test::data(3, 3, "before")));
    // Waits until the record has reached the file, so there is something to rotate.
    ASSERT_TRUE(run_until([] { return tesk_vrs_lookup_vr(3)->file->size > 0; }));
    // Privilege 1 is enough; the current content moves to ".1" and the live file starts empty.
    EXPECT_EQ(line(3, "reset log file", 1).code, LINE_CODE_SUCCESS);
    EXPECT_NE(tesk_test::slurp("/var/local/korvi/log/blue/blue-log.1").find("before"),
              std::string::npos);
    EXPECT_EQ(tesk_test::slurp("/var/local/korvi/log/blue/blue-log"), "");
    // Router 0 has no file of its own.
    EXPECT_EQ(line(0, "reset log file", 1).text, "$$ Log file is not configured\n");
    close(fd);
}

// Help texts, one per word, read from the installed nodes (hidden
// commands show none in the interactive help).
TEST_F(Commands, HelpStrings) {
    struct Word {
        int kind;
        const char *text;
        const char *help;
    };
    constexpr int kw = CLI_TOKEN_KEYWORD;
    const std::vector<std::vector<Word>> commands = {
        {{kw, "tesk", "TESK internal command"},
         {kw, "terminal-vr", "TESK terminal internal command"},
         {CLI_TOKEN_WORD, "WORD", "TTY name or encoded file descriptor"},
         {kw, "all", "All virtual routers"}},
        {{kw, "tesk", "TESK internal command"},
         {kw, "terminal-vr", "TESK terminal internal command"},
         {CLI_TOKEN_WORD, "WORD", "TTY name or encoded file descriptor"},
         {CLI_TOKEN_WORD, "WORD", "Name of non-privileged VR"}},
        {{kw, "no", "Negate a command or set its defaults"},
         {kw, "tesk", "TESK internal command"},
         {kw, "terminal-vr", "TESK terminal internal command"},
         {CLI_TOKEN_WORD, "WORD", "Terminal name"},
         {CLI_TOKEN_WORD, "WORD", ">all< or name of non-privileged VR"}},
        {{kw, "vr-instance", "VR instance name to id mapping command"},
         {CLI_TOKEN_WORD, "WORD", "VR name"},
         {CLI_TOKEN_RANGE, "<1-255>", "VR identifier"}},
        {{kw, "no", "Negate a command or set its defaults"},
         {kw, "vr-instance", "VR instance name to id mapping command"},
         {CLI_TOKEN_WORD, "WORD", "VR name"},
         {CLI_TOKEN_RANGE, "<1-255>", "VR identifier"}},
        {{kw, "show", "Show command"},
         {kw, "tesk", "Tesk show command"},
         {kw, "terminals", "Show tesk terminals command"}},
        {{kw, "show", "Show command"},
         {kw, "tesk", "Tesk show command"},
         {kw, "virtual-routers", "Show tesk virtual-routers"}},
        {{kw, "show", "Show command"},
         {kw, "tesk", "Tesk show command"},
         {kw, "clients", "Show tesk clients"}},
        {{kw, "show", "Show command"},
         {kw, "tesk", "Tesk show command"},
         {kw, "all", "Show tesk clients"}},
        {{kw, "reset", "Reset command"},
         {kw, "log", "Reset log related command"},
         {kw, "file", "Resetting the currently open log file"}},
    };
    for (const auto &words : commands) {
        // heads holds one node, starting at the EXEC mode's root; each word is looked up from it
        // and then takes its place.
        vector *heads = vector_init(1);
        vector_set(heads, vector_lookup_index(lg->cli_tree->roots, CLI_MODE_EXEC));
        std::string path;
        for (const Word &w : words) {
            // The words so far name the failing step in assertion messages.
            path += std::string(w.text) + " ";
            cli_node *node = cli_node_lookup(heads, w.kind, w.text);
            ASSERT_NE(node, nullptr) << path;
            EXPECT_STREQ(node->help, w.help) << path;
            vector_unset(heads, 0);
            vector_set_index(heads, 0, node);
        }
        vector_free(heads);
    }
}

// Report texts, byte for byte. Two terminals whose paths have the same
// length L and two-digit descriptors; the times are the records' own.
class Reports : public Commands {
  protected:
    // Four terminals so that two with paths of equal length can be found; the first such pair is
    // used.
    Pty ptys[4];
    const Pty *a = nullptr;
    const Pty *b = nullptr;
    int fd = -1;

    void SetUp() override {
        Commands::SetUp();
        // The outer loop stops as soon as b is set; the break ends the inner one.
        for (size_t i = 0; i < 4 && b == nullptr; i++) {
            for (size_t j = 0; j < i; j++) {
                if (ptys[i].path.size() == ptys[j].path.size()) {
                    a = &ptys[j];
                    b = &ptys[i];
                    break;
                }
            }
        }
        ASSERT_NE(b, nullptr);
        // Descriptors of two digits whatever this process holds.
        while (dup(0) < 9) {
        }
        // After the dup loop descriptors 0 to 9 are all taken, so the descriptors the daemon opens
        // for the terminals subscribed below are 10 or more.
        ASSERT_EQ(line(0, "vr-instance blue 3").code, LINE_CODE_SUCCESS);
        // Router 0 gets its file, shown as pvr_log in the routers report.
        ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
        ASSERT_EQ(line(0, "tesk terminal-vr " + a->path + " all").code, LINE_CODE_SUCCESS);
        ASSERT_EQ(line(3, "tesk terminal-vr " + b->path).code, LINE_CODE_SUCCESS);
        fd = tesk_test::connect_collector();
        // A register record for client 44 and a data record for router 3 in one send; the clients
        // report counts these two messages.
        ASSERT_TRUE(
            tesk_test::send_all(fd, tesk_test::record(TESK_MSG_TYPE_REGISTER, 0, 44, 0, "") +
                                        tesk_test::data(3, -1, "hello")));
        // Waits until the record has reached router 0's file, so the sizes in the reports are
        // settled.
        ASSERT_TRUE(run_until([] { return tesk_vrs_lookup_vr(0)->file->size > 0; }));
    }

    void TearDown() override {
        close(fd);
        Commands::TearDown();
    }

    // The Name column is padded to the path length: "Type     Name" is 13 characters, plus l - 7
    // spaces makes l + 6, the width of "tty   " plus a path. For l = 10: 16 either way.
    std::string terminals() {
        size_t l = a->path.size();
        auto fd_of = [](const Pty *p) {
            // EXPECT, not ASSERT, so a descriptor out of range still yields a string and the
            // report comparison goes on.
            int d = tesk_terms_lookup(tesk_vgb->terms, p->path.c_str(), nullptr)->fd;
            EXPECT_TRUE(d >= 10 && d <= 99);
            return std::to_string(d);
        };
        return "\n\nType     Name" + std::string(l - 7, ' ') + "  FD  UserVR  AllVrs   VRCnt  \n" +
               "tty   " + a->path + "  " + fd_of(a) + "  <PVR>   all-vrs      2  \n" + "tty   " +
               b->path + "  " + fd_of(b) + "   blue     ---        1  \n";
    }

    // Blue has no file, so its LogFile and CurSize columns read n/a.
    static std::string vrs() {
        return "\n\nVR-Name  VR-Id  PVR-Terms  VR-Terms              LogFile               CurSize "
               " \n"
               "<PVR>        0          1         0  /var/local/korvi/log/pvr/pvr_log       45  \n"
               "blue         3          1         1                n/a                   n/a    \n";
    }

    static std::string clients(const tesk_server_client *c) {
        // Formats the client's own connect and read times the way the report does, so the expected
        // text needs no clock masking.
        auto when = [](time_t t) {
            struct tm tm {};
            localtime_r(&t, &tm);
            char text[32];
            strftime(text, sizeof text, "%a %b-%d %H:%M:%S", &tm);
            return std::string(text);
        };
        return "\n\nName  Id  MsgCnt        ConTime             ReadTime        \n"
               "BGP   44       2  " +
               when(c->connect_time) + "  " + when(c->read_time) + "  \n";
    }

    const tesk_server_client *bgp() {
        // The client sits in the clients vector at index 44, its own id.
        return static_cast<const tesk_server_client *>(
            vector_lookup_index(tesk_vgb->server->clients, 44));
    }
};

TEST_F(Reports, EachShowCommandPrintsItsReportWhole) {
    ASSERT_NE(bgp(), nullptr);
    const std::string all = terminals() + vrs() + clients(bgp());
    // The combined report must fit into one line text, or "show tesk all" would be cut.
    ASSERT_LT(all.size(), static_cast<size_t>(LINE_TEXT_MAX));
    struct Case {
        const char *command;
        std::string text;
    };
    const Case cases[] = {
        {"show tesk terminals", terminals()},
        {"show tesk virtual-routers", vrs()},
        {"show tesk clients", clients(bgp())},
        // The line keeps the last output only: all three come in one.
        {"show tesk all", all},
    };
    for (const Case &c : cases) {
        Reply r = line(0, c.command);
        EXPECT_EQ(r.code, LINE_CODE_SUCCESS) << c.command;
        EXPECT_EQ(r.text, c.text) << c.command;
        // Another router's session sees the same reports.
        EXPECT_EQ(line(3, c.command).text, c.text) << c.command;
    }
}

TEST_F(Reports, WithoutACollectorTheClientsReportIsItsHeader) {
    // Without a server the clients report has no rows, and its header columns are narrower than
    // with a client.
    tesk_server_finish(tesk_vgb->server);
    tesk_vgb->server = nullptr;
    Reply r = line(0, "show tesk clients");
    EXPECT_EQ(r.code, LINE_CODE_SUCCESS);
    EXPECT_EQ(r.text, "\n\nName  Id  MsgCnt  ConTime  ReadTime  \n");
}

TEST_F(Reports, ATerminalOfARouterWithoutARecordFailsTheReport) {
    // Renumbering moves blue's record to 5; the terminal still names 3.
    ASSERT_EQ(line(0, "vr-instance blue 5").code, LINE_CODE_SUCCESS);
    for (const char *command : {"show tesk terminals", "show tesk all"}) {
        Reply r = line(0, command);
        EXPECT_EQ(r.code, LINE_CODE_ERROR) << command;
        // The error replaces the whole report, while the routers report still succeeds.
        EXPECT_EQ(r.text, "$$ Failure to complete successfully\n") << command;
    }
    EXPECT_EQ(line(0, "show tesk virtual-routers").code, LINE_CODE_SUCCESS);
}

TEST_F(Reports, NamesWithPercentSignsArePrintedAsTheyAre) {
    ASSERT_EQ(line(0, "vr-instance 100%s%n 9").code, LINE_CODE_SUCCESS);
    // The name with % signs appears literally in the report, with its row padded like any other.
    EXPECT_NE(line(0, "show tesk virtual-routers")
                  .text.find("\n100%s%n      9          1         0                n/a      "),
              std::string::npos);
}

}  // namespace
