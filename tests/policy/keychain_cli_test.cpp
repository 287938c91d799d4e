// Key-chain commands and configuration text, run through a daemon's real
// command tree: command lines in, text out, and the text read back from the
// configuration file through the commands gives the same text. Times are
// Europe/Berlin local time.
#include "lib/policy/keychain_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/host.h"
#include "lib/cli/host_config.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/memory_types.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/policy/keychain.h"
#include "lib/policy/keychain_conf.h"
#include "pal/pal_memory.h"
#include "tests/support/capture.h"
#include "tests/support/sandbox.h"

namespace {

constexpr int kOmuModule = 18;
constexpr const char *kConfigPath = "/tmp/keychain.conf";

// One terminal's session: its context keeps the mode and the object pair
// from line to line, as the front ends keep them.
struct Session {
    cli_ctx ctx{};
    std::string out;
};

struct Outcome {
    int parse;
    int result;
    std::string out;
};

class KeychainCli : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        start(kOmuModule);
    }
    void TearDown() override {
        if (lg != nullptr) {
            lib_stop(lg);
        }
    }

    void start(int module_id) {
        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        lg->module_id = module_id;
        keychain_cli_init(lg);
        cli_sort(lg->cli_tree);
        pvr = kva_vr_get_privileged(lg);
    }

    void open(Session &s, kva_vr *vr) {
        s.ctx.out = capture;
        s.ctx.out_arg = &s.out;
        s.ctx.tree = lg->cli_tree;
        s.ctx.lg = lg;
        s.ctx.vr = vr;
        s.ctx.mode = CLI_MODE_CONFIG;
        s.ctx.privilege = CLI_PRIV_USER;
    }

    Outcome run(Session &s, const std::string &line) {
        s.out.clear();
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        cli_tree *tree = lg->cli_tree;
        Outcome r{cli_parse(tree, s.ctx.mode, s.ctx.privilege, buf.data(), 1), -1, ""};
        if (r.parse == CLI_PARSE_SUCCESS) {
            s.ctx.cmd = tree->leaf->cel;
            r.result = s.ctx.cmd->func(&s.ctx, tree->argc, tree->argv);
        }
        cli_free_arguments(tree);
        r.out = s.out;
        return r;
    }

    // Runs every line, each of which must be taken.
    void script(kva_vr *vr, const std::vector<std::string> &lines) {
        Session s;
        open(s, vr);
        for (const std::string &line : lines) {
            Outcome r = run(s, line);
            ASSERT_EQ(r.parse, CLI_PARSE_SUCCESS) << line;
            ASSERT_EQ(r.result, CLI_RESULT_OK) << line << ": " << r.out;
        }
    }

    // The writer's text for a virtual router, as "show running-config"
    // gets it.
    std::string text(kva_vr *vr) {
        Session s;
        open(s, vr);
        EXPECT_EQ(keychain_config_write(&s.ctx), 0);
        return s.out;
    }

    void set_config_file(kva_vr *vr, const char *path) {
        pal_mem_free(MTYPE_HOST_CONFIG_PATH, vr->host->config_file);
        vr->host->config_file = pal_strdup(MTYPE_HOST_CONFIG_PATH, path);
    }

    // Writes the router's configuration file, reads it into a fresh router
    // through the commands, and gives that router's text.
    std::string round_trip(kva_vr *vr) {
        set_config_file(vr, kConfigPath);
        Session s;
        open(s, vr);
        EXPECT_EQ(host_config_write_file(&s.ctx, vr), 0);
        kva_vr *fresh = kva_vr_get_by_id(lg, 7);
        set_config_file(fresh, kConfigPath);
        EXPECT_EQ(host_config_read_file(fresh), 0);
        return text(fresh);
    }

    lib_globals *lg = nullptr;
    kva_vr *pvr = nullptr;
};

struct GoldenCase {
    const char *name;
    std::vector<std::string> lines;
    const char *text;
};

TEST_F(KeychainCli, CommandsGiveTextThatReadsBack) {
    const GoldenCase cases[] = {
        {"empty chain", {"key chain empty"}, "key chain empty\n!\n"},
        {"keys in id order, strings, every lifetime form",
         {"key chain ospf", "key 10", "key-string s3cret with blanks", "key 2", "key-string two",
          "accept-lifetime 10:00:00 jan 1 2020 infinite",
          "send-lifetime 12:00:00 Mar 5 2020 duration 3600", "key 7",
          "accept-lifetime 10:00:00 1 January 2020 11:00:00 Feb 1 2020",
          "send-lifetime 00:00:00 jun 1 2020 00:00:00 1 jul 2020", "exit", "key chain rip", "key 1",
          "send-lifetime 08:00:00 5 mar 2020 duration 60"},
         "key chain ospf\n"
         " key 2\n"
         "  key-string two\n"
         "  accept-lifetime 10:00:00 Jan 01 2020 infinite\n"
         "  send-lifetime 12:00:00 Mar 05 2020 duration 3600\n"
         " key 7\n"
         "  accept-lifetime 10:00:00 Jan 01 2020 11:00:00 Feb 01 2020\n"
         "  send-lifetime 00:00:00 Jun 01 2020 00:00:00 Jul 01 2020\n"
         " key 10\n"
         "  key-string s3cret with blanks\n"
         "!\n"
         "key chain rip\n"
         " key 1\n"
         "  send-lifetime 08:00:00 Mar 05 2020 duration 60\n"
         "!\n"},
        {"start and end after a duration keep the duration form",
         {"key chain d", "key 1", "send-lifetime 12:00:00 Mar 5 2020 duration 3600",
          "send-lifetime 12:00:00 Mar 6 2020 14:00:00 Mar 6 2020"},
         "key chain d\n key 1\n  send-lifetime 12:00:00 Mar 06 2020 duration 7200\n!\n"},
        {"infinite whatever the duration flag",
         {"key chain i", "key 1", "accept-lifetime 12:00:00 Mar 5 2020 duration 3600",
          "accept-lifetime 12:00:00 Mar 5 2020 infinite"},
         "key chain i\n key 1\n  accept-lifetime 12:00:00 Mar 05 2020 infinite\n!\n"},
        {"removals",
         {"key chain r", "key 1", "key-string gone", "send-lifetime 12:00:00 Mar 5 2020 infinite",
          "accept-lifetime 12:00:00 Mar 5 2020 infinite", "no key-string", "no send-lifetime",
          "no accept-lifetime", "key 2", "no key 2", "exit", "key chain x", "no key chain x"},
         "key chain r\n key 1\n!\n"},
    };
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.name);
        kva_vr *vr = kva_vr_get_by_id(lg, 3);
        script(vr, c.lines);
        EXPECT_EQ(text(vr), c.text);
        EXPECT_EQ(round_trip(vr), c.text);
        kva_vr_delete(vr, 1);
        kva_vr_delete(kva_vr_get_by_id(lg, 7), 1);
    }
}

TEST_F(KeychainCli, LongNamesAndStringsStayOnTheirOwnLines) {
    // Longer than a piece of the line vector: a cut would drop the newline
    // and glue the next line on, or lose the rest of the name.
    const std::string name(700, 'n');
    const std::string secret(1500, 's');
    script(pvr, {"key chain " + name, "key 1", "key-string " + secret, "key 2"});
    const std::string expect =
        "key chain " + name + "\n key 1\n  key-string " + secret + "\n key 2\n!\n";
    EXPECT_EQ(text(pvr), expect);
    EXPECT_EQ(round_trip(pvr), expect);
}

struct ErrorCase {
    const char *line;
    const char *out;
};

TEST_F(KeychainCli, RefusedLinesSayWhyAndChangeNothing) {
    script(pvr, {"key chain e", "key 1", "send-lifetime 12:00:00 Mar 5 2020 duration 3600"});
    const std::string before = text(pvr);
    const ErrorCase cases[] = {
        {"send-lifetime 10:00:00 jan 1 2020 09:00:00 jan 1 2020",
         "Expire time is not later than start time\n"},
        {"send-lifetime 10:00:00 jan 1 2020 10:00:00 jan 1 2020",
         "Expire time is not later than start time\n"},
        {"send-lifetime 25:00:00 jan 1 2020 infinite", "Malformed time value\n"},
        {"send-lifetime 10:00:00 ju 1 2020 infinite", "Malformed time value\n"},
        {"accept-lifetime 10:00:00 1 jan 2020 10:00:00 31 foo 2020", "Malformed time value\n"},
        // A day the month does not have.
        {"send-lifetime 12:00:00 feb 30 2020 infinite", "Malformed time value\n"},
        {"accept-lifetime 10:00:00 1 jan 2020 10:00:00 31 apr 2020", "Malformed time value\n"},
        // From the last start the command admits, the longest duration
        // passes the largest 32-bit time.
        {"send-lifetime 23:59:59 dec 31 2035 duration 2147483646",
         "Duration ends past the largest time\n"},
        {"send-lifetime 00:00:00 jan 1 2020 duration 570000000",
         "Duration ends past the largest time\n"},
        {"no key 9", "Can't find key 9\n"},
    };
    Session s;
    open(s, pvr);
    for (const ErrorCase &c : cases) {
        run(s, "key chain e");
        run(s, "key 1");
        Outcome r = run(s, c.line);
        EXPECT_EQ(r.parse, CLI_PARSE_SUCCESS) << c.line;
        EXPECT_EQ(r.result, CLI_RESULT_ERROR) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(text(pvr), before) << c.line;
    }
    run(s, "exit");
    for (const char *line : {"no key 9", "no key chain nope"}) {
        Outcome r = run(s, line);
        EXPECT_EQ(r.result, CLI_RESULT_ERROR) << line;
        EXPECT_EQ(r.out, std::string(line) == "no key 9" ? "Can't find key 9\n"
                                                         : "Can't find keychain nope\n");
    }
    EXPECT_EQ(text(pvr), before);
}

TEST_F(KeychainCli, LongestDurationThatFitsIsTaken) {
    // 00:00:00 Jan 01 2020 is 1577833200; 2147483647 - 1577833200 = 569650447.
    script(pvr, {"key chain f", "key 1", "send-lifetime 00:00:00 jan 1 2020 duration 569650447"});
    keychain_key *key = keychain_key_lookup(keychain_lookup(pvr, "f"), 1);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->send.end, INT32_MAX);
    EXPECT_EQ(keychain_key_lookup_for_send_at(keychain_lookup(pvr, "f"), INT32_MAX), nullptr)
        << "no string yet";
}

// A lifetime in the hour that the end of daylight saving repeats keeps its
// instant through a save and a restart, whatever the commands before it.
TEST_F(KeychainCli, RepeatedHourKeepsItsInstantThroughARestart) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    script(pvr, {"key chain d", "key 1", "accept-lifetime 12:00:00 dec 1 2020 infinite", "key 2",
                 "send-lifetime 01:30:00 nov 1 2020 01:30:00 dec 1 2020", "key 3",
                 "accept-lifetime 12:00:00 jul 1 2020 infinite",
                 "send-lifetime 01:30:00 1 nov 2020 infinite"});
    keychain *kc = keychain_lookup(pvr, "d");
    // 01:30 EDT, the first of the two: `date -d '2020-11-01 01:30:00 EDT' +%s`.
    EXPECT_EQ(keychain_key_lookup(kc, 2)->send.start, 1604208600);
    EXPECT_EQ(keychain_key_lookup(kc, 3)->send.start, 1604208600);
    const std::string written = text(pvr);
    EXPECT_NE(written.find("  send-lifetime 01:30:00 Nov 01 2020 01:30:00 Dec 01 2020\n"),
              std::string::npos);
    EXPECT_EQ(round_trip(pvr), written);
    keychain *again = keychain_lookup(kva_vr_get_by_id(lg, 7), "d");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(keychain_key_lookup(again, 2)->send.start, 1604208600);
    EXPECT_EQ(keychain_key_lookup(again, 3)->send.start, 1604208600);
}

TEST_F(KeychainCli, SettersReportBadNumbers) {
    Session s;
    open(s, pvr);
    run(s, "key chain n");
    char bad_id[] = "12x";
    char *argv[] = {bad_id};
    EXPECT_EQ(keychain_key_handler(&s.ctx, 1, argv), CLI_RESULT_ERROR);
    EXPECT_EQ(s.out, "Key identifier number error\n");

    // A malformed duration keeps the new start, and the old end and flag.
    keychain_key_range range{100, 200, 1};
    char t[] = "12:00:00", d[] = "5", m[] = "mar", y[] = "2020", secs[] = "60s";
    s.out.clear();
    EXPECT_EQ(keychain_key_lifetime_duration_set(&s.ctx, &range, t, d, m, y, secs),
              CLI_RESULT_ERROR);
    EXPECT_EQ(s.out, "Malformed duration\n");
    EXPECT_EQ(range.start, 1583406000);
    EXPECT_EQ(range.end, 200);
    EXPECT_EQ(range.duration, 1);
}

TEST_F(KeychainCli, SessionsRefindWhatAnotherSessionDeleted) {
    Session a;
    Session b;
    open(a, pvr);
    open(b, pvr);
    ASSERT_EQ(run(a, "key chain shared").result, 0);
    ASSERT_EQ(run(a, "key 1").result, 0);
    ASSERT_EQ(run(b, "key chain shared").result, 0);

    // b deletes the key a edits, then makes one of the same id: a's key is
    // gone all the same.
    ASSERT_EQ(run(b, "no key 1").result, 0);
    ASSERT_EQ(run(b, "key 1").result, 0);
    Outcome r = run(a, "key-string late");
    EXPECT_EQ(r.result, CLI_RESULT_ERROR);
    EXPECT_EQ(r.out, "Key no longer exists\n");

    // a moves to the new key; then b deletes the whole chain.
    ASSERT_EQ(run(a, "key 1").result, 0);
    ASSERT_EQ(run(b, "exit").parse, CLI_PARSE_SUCCESS);
    ASSERT_EQ(run(b, "no key chain shared").result, 0);
    for (const char *line :
         {"key-string late", "no key-string", "send-lifetime 12:00:00 Mar 5 2020 infinite",
          "no accept-lifetime", "key 2", "no key 1"}) {
        r = run(a, line);
        EXPECT_EQ(r.result, CLI_RESULT_ERROR) << line;
        EXPECT_EQ(r.out, "Key chain no longer exists\n") << line;
    }
    // A chain made again under the name is another chain.
    ASSERT_EQ(run(b, "key chain shared").result, 0);
    EXPECT_EQ(run(a, "key-string late").out, "Key chain no longer exists\n");
    EXPECT_EQ(text(pvr), "key chain shared\n!\n");
}

TEST_F(KeychainCli, ConfigurationFileIsOwnerOnly) {
    // Key strings stay in clear in the file (they sign packets): only the
    // owner may read it, whatever the mask and the mode it had before.
    std::ofstream(kConfigPath) << "old\n";
    ASSERT_EQ(chmod(kConfigPath, 0644), 0);
    mode_t old_mask = umask(0);
    script(pvr, {"key chain c", "key 1", "key-string topsecret"});
    set_config_file(pvr, kConfigPath);
    Session s;
    open(s, pvr);
    EXPECT_EQ(host_config_write_file(&s.ctx, pvr), 0);
    umask(old_mask);
    struct stat st {};
    ASSERT_EQ(stat(kConfigPath, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::stringstream file;
    file << std::ifstream(kConfigPath).rdbuf();
    EXPECT_NE(file.str().find("  key-string topsecret\n"), std::string::npos);
}

TEST_F(KeychainCli, ManagementCodesOfTheRecords) {
    EXPECT_EQ(keychain_key_chain_cli.omu_mode, CLI_MODE_KEYCHAIN);
    EXPECT_EQ(keychain_key_chain_cli.omu_code, 12);
    for (const cli_element *cel : {&keychain_key_cli, &keychain_key_string_cli,
                                   &keychain_accept_lifetime_day_month_day_month_cli,
                                   &keychain_send_lifetime_duration_month_day_cli}) {
        EXPECT_EQ(cel->omu_mode, CLI_MODE_KEYCHAIN_KEY) << cel->str;
        EXPECT_EQ(cel->omu_code, 12) << cel->str;
    }
    EXPECT_NE(no_keychain_send_lifetime_cli.omu_mode, CLI_MODE_KEYCHAIN_KEY);
}

}  // namespace
