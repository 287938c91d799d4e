/*
 * Tests the logging commands. Each test builds a command tree with those commands installed and
 * opens a session in the privileged router whose output is captured into a string. It then runs
 * lines through the command executor, or calls handlers directly, and checks the printed text and
 * the log handle's fields. Configuration tests encode the handle's state back into command text
 * and replay it on a fresh context, expecting the same text and settings. Log-file tests first
 * move into a private root with an empty /log and skip where that fails. Recording callbacks
 * capture what the log-file command hands to the log daemon.
 */
#include "lib/cli/zlog_cli.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/cli_exec.h"
#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog.h"
#include "teskd/tesk.h"
#include "teskd/tesk_vr.h"
#include "tests/log/log_files.h"
#include "tests/support/capture.h"
#include "tests/support/sandbox.h"
#include "tests/teskd/tesk_fixture.h"

namespace {

using namespace logtest;

// Creates or truncates the file and writes text to it. ASSERT_NE in a void helper returns only
// from this helper, so a failure is recorded but the caller keeps running.
void write_file(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The log-file commands write under /log, a directory the host does not
// have. The test process takes a root of its own on the sandbox's tmpfs:
// the host's top-level entries bound in, and an empty /log of its own.
bool enter_root_with_log() {
    struct stat st {};
    // Where /log already exists, mounting a tmpfs over it gives an empty /log without a new root.
    // After the first call has chrooted, /log exists, so later tests in the process take this
    // branch and each gets a fresh, empty /log.
    if (stat("/log", &st) == 0) {
        return mount("tmpfs", "/log", "tmpfs", 0, nullptr) == 0;
    }
    // mkdir fails if the directory is already there, so building the new root succeeds at most
    // once per process; the branch above covers the later calls.
    const std::string root = "/tmp/zlog_cli_root";
    if (mkdir(root.c_str(), 0755) < 0 || mount("tmpfs", root.c_str(), "tmpfs", 0, nullptr) < 0) {
        return false;
    }
    DIR *d = opendir("/");
    if (d == nullptr) {
        return false;
    }
    // Each top-level entry of the host root is recreated in the new root: symlinks as links with
    // the same target, directories and files as mount points bound from the original.
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string src = "/" + name;
        std::string dst = root + "/" + name;
        if (lstat(src.c_str(), &st) < 0) {
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink does not add a terminator, so one byte is kept back for it. A link whose
            // target reads as empty or fails is skipped rather than failing the whole setup.
            ssize_t n = readlink(src.c_str(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                if (symlink(target, dst.c_str()) < 0) {
                    closedir(d);
                    return false;
                }
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            mkdir(dst.c_str(), 0755);
        } else {
            // A bind mount needs a target of the same kind, so a plain file gets an empty file to
            // be mounted over.
            write_file(dst, "");
        }
        // /tmp holds the new root itself: its own mounts stay out.
        unsigned long flags = name == "tmp" ? MS_BIND : MS_BIND | MS_REC;
        // The results of mkdir and mount are not checked here; an entry that cannot be bound is
        // simply left empty in the new root.
        mount(src.c_str(), dst.c_str(), nullptr, flags, nullptr);
    }
    closedir(d);
    // The new root's /log is a plain directory on the tmpfs, so it starts empty.
    if (mkdir((root + "/log").c_str(), 0755) < 0) {
        return false;
    }
    // chdir after chroot puts the working directory inside the new root; both must succeed.
    return chroot(root.c_str()) == 0 && chdir("/") == 0;
}

// Recording log-file callbacks: what "log file" hands to the log daemon.
struct Calls {
    // seen holds one text per callback in call order, such as "set 3 blue-log" or "unset 0".
    // result is what every callback returns, so setting it to -1 makes each command see a refusal.
    std::vector<std::string> seen;
    int result = 0;
};
// Global because the callbacks receive only lib_globals and the command's arguments. SetUp resets
// it for each test.
Calls g_calls;

// A null name is recorded as "(null)"; that is what "log file" without a name hands over.
int record_set(lib_globals *, uint32_t vr_id, char *name) {
    g_calls.seen.push_back("set " + std::to_string(vr_id) + " " + (name ? name : "(null)"));
    return g_calls.result;
}

// Records the router number only, since the no-form passes no name.
int record_unset(lib_globals *, uint32_t vr_id) {
    g_calls.seen.push_back("unset " + std::to_string(vr_id));
    return g_calls.result;
}

// code is the handler's return or, when no handler ran, -100 minus the parser's result. out is the
// captured output.
struct Result {
    int code;
    std::string out;
};

// A session of the privileged router whose output lands in `out`.
void session_init(cli_ctx *ctx, cli_tree *tree, std::string *out, lib_globals *lg) {
    // Output goes through capture with out as its argument, so every print of the session lands in
    // that string.
    ctx->out = capture;
    ctx->out_arg = out;
    ctx->tree = tree;
    ctx->lg = lg;
    // The library's current router is set to the session's router too, so both name the privileged
    // router.
    ctx->vr = kva_vr_get_privileged(lg);
    lg->vr_current = ctx->vr;
}

// Runs one command line through the command core, as a front end does.
Result run_line(cli_tree *tree, cli_ctx *ctx, std::string *out, const char *line, int mode,
                uint8_t privilege) {
    out->clear();
    // cli_execute takes a writable buffer, so the literal is copied first.
    std::string copy = line;
    ctx->tree = tree;
    // cli_execute overwrites outcome. Anything but CLI_EXEC_RAN means no handler ran, for example
    // when the parser found no match.
    int outcome = CLI_EXEC_RAN;
    int r = cli_execute(ctx, copy.data(), mode, privilege, nullptr, &outcome);
    if (outcome != CLI_EXEC_RAN) {
        // Folding the parser's result into -100 - r keeps it apart from handler codes. kNoMatch is
        // formed the same way. Output of a line that never ran is dropped.
        return {-100 - r, ""};
    }
    return {r, *out};
}

class ZlogCli : public ::testing::Test {
  protected:
    // The order matters: the sandbox check comes first, module bitmaps are initialised before
    // commands are added, the tree is sorted once all commands are in, and then a context is
    // started.
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        modbmap_init_all();
        tree = cli_tree_new();
        ASSERT_EQ(zlog_cli_init(tree), 0);
        cli_sort(tree);
        start("teskd");
        // Clears recorded calls and the callback result so nothing carries over from an earlier
        // test.
        g_calls = Calls{};
    }
    // A fresh library context of `program` with its handle at the start
    // values, the session in its privileged router.
    void start(const char *program) {
        // start may be called again within a test; the old context is stopped first so only one
        // context is live.
        if (lg != nullptr) {
            lib_stop(lg);
        }
        lg = lib_create(program);
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        // The module id and handle are set after lib_start. Attaching zl to lg is what lets
        // commands run through this session act on zl.
        lg->module_id = MODULE_ID_TESK;
        zl = openzlog(lg, 0, 30, 1);
        ASSERT_NE(zl, nullptr);
        lg->zlog = zl;
        session_init(&ctx, tree, &out, lg);
        // time_set lives outside the handle, so it is reset to seconds here. Otherwise a timestamp
        // command from an earlier row or test would carry over.
        time_set = ZLOG_TIME_SEC;
    }
    void TearDown() override {
        if (tree != nullptr) {
            cli_tree_free(tree);
        }
        if (lg != nullptr) {
            lib_stop(lg);
        }
    }

    Result run(const char *line, int mode = CLI_MODE_CONFIG, uint8_t privilege = 16) {
        return run_line(tree, &ctx, &out, line, mode, privilege);
    }
    // Bypasses the parser: the handler gets only the argument words, such as {"9"} for a level,
    // with no range check before it. const_cast is needed because handlers take char**.
    Result call(cli_handler_fn fn, std::vector<const char *> args) {
        out.clear();
        std::vector<char *> argv;
        for (const char *a : args) {
            argv.push_back(const_cast<char *>(a));
        }
        int code = fn(&ctx, static_cast<int>(argv.size()), argv.data());
        return {code, out};
    }
    // Encodes the handle's configuration into a new vector and prints its lines into a string.
    // count receives encode's return, which equals the number of lines in the tests below, for
    // example 4 in the log-file read-back test.
    std::string encode(int *count = nullptr) {
        cfg_vect *v = cfg_vect_init(nullptr);
        int n = zlog_config_encode(lg, v, nullptr);
        if (count != nullptr) {
            *count = n;
        }
        std::string text;
        cfg_vect_out(v, capture, &text);
        cfg_vect_del(v);
        return text;
    }
    void with_log_dir() {
        // GTEST_SKIP here returns only from this helper, so each caller checks IsSkipped and
        // returns itself.
        if (!enter_root_with_log()) {
            GTEST_SKIP() << "no private /log here";
        }
    }

    lib_globals *lg = nullptr;
    zlog_handle *zl = nullptr;
    cli_tree *tree = nullptr;
    std::string out;
    cli_ctx ctx{};
};

constexpr const char *kInvalid = "% invalid value/range \n";
constexpr const char *kNoLogFile = "No log file configured.\n";
constexpr const char *kSpecial = "Logfile name should not contain special characters\n";
// The code that run() returns for a line the parser rejected.
constexpr int kNoMatch = -100 - CLI_PARSE_NO_MATCH;

// Rows run in order on one handle, so each row builds on the rows above. "logging console 8" fails
// in the parser and leaves the 3 set by the row before it.
TEST_F(ZlogCli, ConsoleMonitorTimestampAndSyslogCommands) {
    struct Row {
        const char *line;
        int code;
        const char *out;
        std::function<void()> check;
    };
    const Row rows[] = {
        // Without a level the console takes 7, not its start value 2.
        {"logging console", 0, "", [&] { EXPECT_EQ(zl->console_level, 7u); }},
        {"no logging console", 0, "", [&] { EXPECT_FALSE(zl->flags & ZLOG_FLAG_CONSOLE); }},
        {"logging console 3", 0, "",
         [&] {
             EXPECT_EQ(zl->console_level, 3u);
             EXPECT_TRUE(zl->flags & ZLOG_FLAG_CONSOLE);
         }},
        {"logging console 8", kNoMatch, "", [&] { EXPECT_EQ(zl->console_level, 3u); }},
        {"no logging monitor 4", 0, "", [&] { EXPECT_EQ(zl->monitor_on, 0u); }},
        {"logging monitor 0", 0, "",
         [&] {
             EXPECT_EQ(zl->monitor_level, 0u);
             EXPECT_EQ(zl->monitor_on, 1u);
         }},
        {"logging monitor", 0, "", [&] { EXPECT_EQ(zl->monitor_level, 5u); }},
        {"logging timestamp milliseconds", 0, "", [&] { EXPECT_EQ(time_set, ZLOG_TIME_MSEC); }},
        {"logging timestamp micro", 0, "", [&] { EXPECT_EQ(time_set, ZLOG_TIME_USEC); }},
        // The no-form goes back to seconds whatever word it names.
        {"no logging timestamp microseconds", 0, "", [&] { EXPECT_EQ(time_set, ZLOG_TIME_SEC); }},
        {"no log syslog", 0, "", [&] { EXPECT_FALSE(zl->flags & ZLOG_FLAG_SYSLOG); }},
        {"log syslog", 0, "", [&] { EXPECT_TRUE(zl->flags & ZLOG_FLAG_SYSLOG); }},
    };
    // For each row: run the line, compare code and output, then run the row's own state check.
    for (const Row &r : rows) {
        Result res = run(r.line);
        EXPECT_EQ(res.code, r.code) << r.line;
        EXPECT_EQ(res.out, r.out) << r.line;
        r.check();
    }
    // These need the privileged administrator.
    EXPECT_EQ(run("logging console 1", CLI_MODE_CONFIG, 1).code, kNoMatch);
    // The refused line changed nothing: the level is still the 3 from the table.
    EXPECT_EQ(zl->console_level, 3u);
}

TEST_F(ZlogCli, LevelsOutsideTheRangeAreRefusedByTheHandlers) {
    // 4 differs from the console's start value, so an unchanged level can be told apart from a
    // reset.
    zl->console_level = 4;
    // Called directly, the handlers do their own range check: 9 gives code 1 and the invalid-value
    // text, and neither level moves.
    for (cli_handler_fn fn : {config_log_stdout, config_log_monitor}) {
        Result r = call(fn, {"9"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, kInvalid);
    }
    EXPECT_EQ(zl->console_level, 4u);
    EXPECT_EQ(zl->monitor_level, 5u);
    // An unknown word gives -1 and leaves the precision at seconds.
    EXPECT_EQ(logging_timestamp_set("hours"), -1);
    EXPECT_EQ(time_set, ZLOG_TIME_SEC);
}

// A handle at its start values encodes to no text and a count of 0.
TEST_F(ZlogCli, StartValuesWriteNoLines) {
    int count = -1;
    EXPECT_EQ(encode(&count), "");
    EXPECT_EQ(count, 0);
}

// Rows are cumulative. In the fourth row console 2 is its start value, so its line disappears and
// "logging monitor 6" replaces "no logging monitor". The fifth sets handle fields directly and
// expects a trap line and a record-priority line after it.
TEST_F(ZlogCli, ConfigurationTextOfConsoleMonitorTrapAndPriority) {
    struct Row {
        std::function<void()> set;
        const char *text;
        int count;
    };
    const Row rows[] = {
        {[&] { run("logging console 7"); }, "logging console 7\n", 1},
        {[&] { run("no logging console"); }, "no logging console\n", 1},
        {[&] { run("no logging monitor"); }, "no logging console\nno logging monitor\n", 2},
        {[&] {
             run("logging console 2");
             run("logging monitor 6");
         },
         "logging monitor 6\n", 1},
        {[&] {
             zl->max_priority = 4;
             zl->record_priority = 1;
         },
         "logging monitor 6\nlog trap warnings\nlog record-priority\n", 3},
    };
    // After each row's change, both the text and the line count must match.
    for (const Row &r : rows) {
        r.set();
        int count = -1;
        EXPECT_EQ(encode(&count), r.text);
        EXPECT_EQ(count, r.count) << r.text;
    }
}

// Timestamp precision, syslog output and this program's level have commands
// of their own: each is written when it differs from its start value, as the
// command that sets it, so a saved text read back gives the same settings.
TEST_F(ZlogCli, TimestampSyslogAndLevelLinesReadBack) {
    // Gathers the four values that must survive a read-back. The head of log_levels is this
    // program's own record, as the level test asserts.
    const auto settings = [&] {
        auto *own = static_cast<lib_log_level *>(lg->log_levels->head->data);
        return std::make_tuple(time_set, (zl->flags & ZLOG_FLAG_SYSLOG) != 0, own->level,
                               lg->log_level);
    };
    struct Row {
        const char *program;
        std::vector<const char *> lines;
        const char *text;
    };
    const Row rows[] = {
        {"teskd", {"logging timestamp microseconds"}, "logging timestamp microseconds\n"},
        {"teskd", {"logging timestamp milliseconds"}, "logging timestamp milliseconds\n"},
        {"teskd", {"logging timestamp seconds"}, ""},
        {"teskd", {"logging timestamp micro", "no logging timestamp micro"}, ""},
        {"teskd", {"no log syslog"}, "no log syslog\n"},
        {"teskd", {"no log syslog", "log syslog"}, ""},
        {"teskd", {"logging level tesk 3"}, "logging level tesk 3\n"},
        {"teskd", {"logging level all 0"}, "logging level tesk 0\n"},
        {"teskd", {"logging level tesk 6"}, ""},  // the default level
        {"teskd", {"logging level tesk 2", "no logging level tesk"}, ""},
        {"ospf6d", {"logging level ospf6 7"}, "logging level ospf6 7\n"},
        // A program the module group has no keyword of: only "all" reaches it.
        {"omud", {"logging level all 4"}, "logging level all 4\n"},
        {"teskd",
         {"logging level tesk 7", "no log syslog", "logging timestamp milliseconds",
          "logging monitor 3", "no logging console"},
         "no logging console\n"
         "logging monitor 3\n"
         "logging timestamp milliseconds\n"
         "no log syslog\n"
         "logging level tesk 7\n"},
    };
    // Each row starts a fresh context, runs its lines, and encodes. It then starts another fresh
    // context, replays the encoded text, and expects the same text and settings. An empty text
    // replays nothing, so such a row also checks that its settings equal the start values.
    for (const Row &r : rows) {
        // Labels failures with the program and the row's first line.
        const std::string what = std::string(r.program) + ": " + r.lines.front();
        start(r.program);
        // ASSERTs inside start return only from start, so the row stops here on a fatal failure.
        ASSERT_FALSE(HasFatalFailure());
        for (const char *line : r.lines) {
            ASSERT_EQ(run(line).code, 0) << line;
        }
        const std::string text = encode();
        EXPECT_EQ(text, r.text) << what;
        const auto set = settings();

        start(r.program);
        ASSERT_FALSE(HasFatalFailure());
        for (const std::string &line : lines_of(text)) {
            EXPECT_EQ(run(line.c_str()).code, 0) << line;
        }
        EXPECT_EQ(encode(), text) << what;
        EXPECT_EQ(settings(), set) << what;
    }
}

// zlog_config_write prints only when the module id is the management module's and the session's
// router is the privileged one. It returns 1 when it printed the one line and 0 otherwise.
TEST_F(ZlogCli, ConfigWriteOnlyInTheManagementModulesPrivilegedSession) {
    run("logging console 5");
    cfg_vect vect{};
    cfg_vect_init(&vect);
    ctx.cfg = &vect;
    // The stale line in the context's vector never shows up in the output.
    cfg_vect_add_cmd(&vect, "stale line\n");

    out.clear();
    EXPECT_EQ(zlog_config_write(&ctx), 0);  // module 30
    EXPECT_EQ(out, "");

    lg->module_id = MODULE_ID_OMU;
    out.clear();
    EXPECT_EQ(zlog_config_write(&ctx), 1);
    EXPECT_EQ(out, "logging console 5\n");

    // Router 3 is not the privileged router, so nothing is written even in the management module.
    ctx.vr = kva_vr_get_by_id(lg, 3);
    ASSERT_NE(ctx.vr, nullptr);
    out.clear();
    EXPECT_EQ(zlog_config_write(&ctx), 0);
    EXPECT_EQ(out, "");

    ctx.vr = kva_vr_get_privileged(lg);
    ctx.cfg = nullptr;  // a context without a vector of its own
    out.clear();
    EXPECT_EQ(zlog_config_write(&ctx), 1);
    EXPECT_EQ(out, "logging console 5\n");
    // The vector lives on the stack, so its lines are reset and freed here.
    cfg_vect_reset(&vect);
    vector_free(vect.lines);
}

TEST_F(ZlogCli, LogFileReachesTheLogDaemonWithTheRoutersNumber) {
    // Registers the recording callbacks as the log daemon's set and unset functions.
    lib_reg_tesk_cbs(lg, record_set, record_unset, nullptr);
    kva_vr *vr0 = kva_vr_get_privileged(lg);
    kva_vr *blue = kva_vr_get_by_id(lg, 3);
    ASSERT_NE(blue, nullptr);
    struct Row {
        kva_vr *vr;
        uint8_t privilege;
        const char *line;
        int code;
        const char *out;
        const char *call;  // nullptr: the daemon is not reached
    };
    // The name reaches the daemon as typed, and null without one. An absolute path in a
    // non-privileged router is refused before the daemon. The no-form ignores any word after it.
    // Each call carries the session router's number.
    const Row rows[] = {
        {vr0, 16, "log file /var/local/korvi/log/all", 0, "", "set 0 /var/local/korvi/log/all"},
        {vr0, 16, "log file", 0, "", "set 0 (null)"},
        {blue, 1, "log file blue-log", 0, "", "set 3 blue-log"},
        {blue, 1, "log file", 0, "", "set 3 (null)"},
        {blue, 1, "log file /etc/passwd", 1,
         "% Global path is not allowed in non-privileged VR context\n", nullptr},
        {blue, 1, "no log file", 0, "", "unset 3"},
        {vr0, 1, "no log file whatever", 0, "", "unset 0"},
    };
    // Clearing seen per row means want holds at most the one expected call.
    for (const Row &r : rows) {
        g_calls.seen.clear();
        ctx.vr = r.vr;
        Result res = run(r.line, CLI_MODE_CONFIG, r.privilege);
        EXPECT_EQ(res.code, r.code) << r.line;
        EXPECT_EQ(res.out, r.out) << r.line;
        std::vector<std::string> want;
        if (r.call != nullptr) {
            want.push_back(r.call);
        }
        EXPECT_EQ(g_calls.seen, want) << r.line;
    }

    // The daemon refuses: the command says so.
    ctx.vr = vr0;
    // With every callback returning -1, both forms report their error text.
    g_calls.result = -1;
    EXPECT_EQ(run("log file x").out, "% Error while setting logging to file\n");
    EXPECT_EQ(run("no log file").out, "% Error while canceling Logging to a file\n");
}

// No callbacks are registered in this fixture, so both forms fail with code 1 and the same texts
// as a refusal.
TEST_F(ZlogCli, LogFileWithoutTheLogDaemonsCallbacks) {
    Result set = run("log file x");
    EXPECT_EQ(set.code, 1);
    EXPECT_EQ(set.out, "% Error while setting logging to file\n");
    Result unset = run("no log file");
    EXPECT_EQ(unset.code, 1);
    EXPECT_EQ(unset.out, "% Error while canceling Logging to a file\n");
}

// The second record is added after the program's own, so own stays at the head.
TEST_F(ZlogCli, LoggingLevelOfThisProgramOrOfAll) {
    // A second record, as a program that also keeps a peer's level.
    auto *other =
        static_cast<lib_log_level *>(mfh_calloc(MTYPE_LIB_GLOBALS, sizeof(lib_log_level)));
    other->name = mfh_strdup(MTYPE_LIB_GLOBALS, "ospfd");
    other->default_level = 4;
    other->level = 4;
    listnode_add(lg->log_levels, other);
    auto *own = static_cast<lib_log_level *>(lg->log_levels->head->data);
    ASSERT_STREQ(own->name, "teskd");

    struct Row {
        const char *line;
        int own, other, global;
    };
    // Rows are cumulative. A keyword of another program changes nothing yet returns 0. "all" sets
    // every record and the global level. The no-form of "all" resets only this program's record to
    // its default 6, so the other record stays at 7.
    const Row rows[] = {
        {"logging level tesk 3", 3, 4, 3},
        {"logging level ospf 1", 3, 4, 3},  // another program's keyword
        {"logging level all 7", 7, 7, 7},
        {"no logging level ospf", 7, 7, 7},
        {"no logging level all", 6, 7, 6},  // only this program's records
        {"logging level all 0", 0, 0, 0},
        {"no logging level tesk", 6, 0, 6},
    };
    for (const Row &r : rows) {
        Result res = run(r.line);
        EXPECT_EQ(res.code, 0) << r.line;
        // Only at the first row: a direct call naming "TESKD" sets 2, then the line is run again
        // so the row's values of 3 hold.
        if (std::strcmp(r.line, "logging level tesk 3") == 0) {
            // The program name in full, in any case, names it too.
            EXPECT_EQ(call(config_logging_level, {"TESKD", "2"}).code, 0);
            EXPECT_EQ(own->level, 2);
            EXPECT_EQ(lg->log_level, 2);
            ASSERT_EQ(run(r.line).code, 0);
        }
        EXPECT_EQ(own->level, r.own) << r.line;
        EXPECT_EQ(other->level, r.other) << r.line;
        EXPECT_EQ(lg->log_level, r.global) << r.line;
    }
    // No command changed the default itself.
    EXPECT_EQ(own->default_level, 6);

    // Each row gives the name, the default level, then the current level: ospfd has default 4 and
    // level 0 after the last rows. The name filter ignores case, since "Tesk" matches teskd.
    // "ospfd" matches its record's name yet prints nothing.
    EXPECT_EQ(run("show logging level modules", CLI_MODE_EXEC).out,
              "teskd                   6                           6\n"
              "ospfd                   4                           0\n");
    EXPECT_EQ(run("show logging level modules Tesk", CLI_MODE_EXEC).out,
              "teskd                   6                           6\n");
    EXPECT_EQ(run("show logging level modules ospfd", CLI_MODE_EXEC).out, "");
}

TEST_F(ZlogCli, ModuleGroupHasAllAndTwentyThreeModules) {
    out.clear();
    ctx.privilege = 16;
    // Lists the candidates after "logging level " into out, one help line per candidate.
    cli_describe(&ctx, tree, CLI_MODE_CONFIG, 16, "logging level ", 0);
    size_t modules = 0;
    for (const std::string &l : lines_of(out)) {
        // Counts the lines of the form "Set logging level for ..."; with "all" among them, the
        // total must equal ZLOG_CLI_MODULE_COUNT.
        modules += l.find("Set logging level for ") != std::string::npos;
    }
    EXPECT_EQ(modules, static_cast<size_t>(ZLOG_CLI_MODULE_COUNT)) << out;
    EXPECT_NE(out.find("Set logging level for all messages"), std::string::npos) << out;
    EXPECT_NE(out.find("Set logging level for ospf6 messages"), std::string::npos) << out;
    // Keywords of other modules are accepted although the program is teskd.
    EXPECT_EQ(run("logging level ospf6 7").code, 0);
    EXPECT_EQ(run("logging level rip 7").code, 0);
}

TEST_F(ZlogCli, HelpOfTheNextWord) {
    const struct {
        const char *line;
        const char *word;
        const char *help;
    } rows[] = {
        {"logging console ", "<0-7>",
         "0-emerg;1-alert;2-crit;3-err;4-warn;5-notif;6-inform;7-debug"},
        {"no logging ", "console", "Cancel logging to stdout"},
        {"logging timestamp ", "microseconds", "Timestamp in micro-seconds"},
        {"logging timestamp ", "milliseconds", "Timestamp in milli-seconds"},
        {"logging timestamp ", "seconds", "Timestamp in seconds (Default)"},
        {"logging ", "monitor", "Set terminal line(monitor) logging level"},
        {"logging monitor ", "<0-7>",
         "0-emerg;1-alert;2-crit;3-err;4-warn;5-notif;6-inform;7-debug"},
        {"log ", "syslog", "Logging goes to syslog"},
        {"no log ", "syslog", "Cancel logging to syslog"},
        {"log file ", "FILENAME", "Logging filename"},
        {"debug ", "logfile", "log file name"},
        {"debug logfile ", "LOGFILE", "Enter the logfile name"},
        {"debug logfile x ", "size", "Set logfile size"},
        {"debug logfile x size ", "<4096-4194304>", "Enter the logfile size in bytes"},
        {"no debug ", "logfile", "Cancel logging to file"},
        {"logging logfile ", "LOGFILENAME", "Enter the logfile name"},
        {"logging logfile x 3 ", "size", "Set logfile size"},
        {"no logging ", "logfile", "Logging to file"},
        {"clear debug ", "logfile", "clear Logging file messages"},
        {"logging level ", "all", "Set logging level for all messages"},
        {"logging level rip ", "<0-7>",
         "0-emerg;1-alert;2-crit;3-err;4-warn;5-notif;6-inform;7-debug"},
    };
    // For each row, lists the next words after the line and requires one line whose word and help
    // match exactly.
    for (const auto &r : rows) {
        out.clear();
        cli_describe(&ctx, tree, CLI_MODE_CONFIG, 16, r.line, 0);
        // One line per candidate: the word, blanks to align, its help.
        bool found = false;
        for (const std::string &l : lines_of(out)) {
            // w is where the word starts, end is the blank after it, and h is where the help
            // starts. Each step passes npos on, so an empty or one-word line cannot match. For
            // example, "  <0-7>   0-emerg;..." gives the word "<0-7>".
            size_t w = l.find_first_not_of(' ');
            size_t end = w == std::string::npos ? w : l.find(' ', w);
            size_t h = end == std::string::npos ? end : l.find_first_not_of(' ', end);
            found |=
                h != std::string::npos && l.substr(w, end - w) == r.word && l.substr(h) == r.help;
        }
        EXPECT_TRUE(found) << r.line << "\n" << out;
    }
}

TEST_F(ZlogCli, DebugLogfileCommands) {
    with_log_dir();
    if (IsSkipped()) {
        return;
    }
    Result r = run("debug logfile dbg size 8192");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(zl->flags & ZLOG_FLAG_DEBUG_FILE);
    // The name given is placed under /log.
    EXPECT_STREQ(zl->debug_path, "/log/dbg");
    EXPECT_EQ(zl->debug_size, 8192);
    zlog_debug(lg, "link up");
    // The record lands in the file with its text after "  [] ".
    EXPECT_NE(slurp("/log/dbg").find("  [] link up\n"), std::string::npos) << slurp("/log/dbg");

    // 201 characters exceed the command's name limit. 200 pass that check but fail when the path
    // is set.
    const std::string long_name(201, 'a');
    const std::string edge_name(200, 'b');  // fits the command, not the path limit
    struct Row {
        std::string line;
        int code;
        std::string out;
    };
    const Row refusals[] = {
        {"debug logfile a-b size 4096", 1, kSpecial},
        {"debug logfile " + long_name + " size 4096", 1,
         "Failed, logfile name should not be longer than 200 chars\n"},
        {"debug logfile " + edge_name + " size 4096", 1,
         "Specified log file " + edge_name + " is not set.\n"},
    };
    for (const Row &row : refusals) {
        Result res = run(row.line.c_str());
        EXPECT_EQ(res.code, row.code) << row.line;
        EXPECT_EQ(res.out, row.out) << row.line;
    }
    // The failed set keeps its new size and leaves the file off.
    EXPECT_FALSE(zl->flags & ZLOG_FLAG_DEBUG_FILE);
    EXPECT_EQ(zl->debug_size, 4096);
    EXPECT_EQ(zl->debug_path, nullptr);
    // The code is not checked here; the second no-form below checks it.
    EXPECT_EQ(run("no debug logfile").out, kNoLogFile);

    ASSERT_EQ(run("debug logfile dbg2 size 4096").code, 0);
    // The show command is not in this tree, so its handler is called directly.
    EXPECT_EQ(run("show debug logfile info", CLI_MODE_EXEC).code, kNoMatch);  // not installed
    EXPECT_EQ(call(logfile_show_file_internal, {}).out,
              "Output forwarded to file /log/dbg2 (size: 4096 bytes)\n");
    r = run("no debug logfile");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(zl->flags & ZLOG_FLAG_DEBUG_FILE);
    EXPECT_EQ(zl->debug_path, nullptr);
    // The no-form clears the size as well as the path.
    EXPECT_EQ(zl->debug_size, 0);
    r = run("no debug logfile");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, kNoLogFile);
    // With no file set, the show handler prints nothing.
    EXPECT_EQ(call(logfile_show_file_internal, {}).out, "");
}

TEST_F(ZlogCli, LoggingLogfileCommands) {
    with_log_dir();
    if (IsSkipped()) {
        return;
    }
    // With no file set yet, the no-form reports that none is configured.
    EXPECT_EQ(run("no logging logfile").out, kNoLogFile);

    Result r = run("logging logfile sys 5");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(zl->logfile_on, 1u);
    EXPECT_EQ(zl->logfile_level, 5u);
    // Without a size the file takes 4096 bytes, and the file is created at once.
    EXPECT_EQ(zl->logfile_size, 4096);
    EXPECT_STREQ(zl->logfile_path, "/log/sys");
    EXPECT_TRUE(exists("/log/sys"));

    ASSERT_EQ(run("logging logfile sys 4 size 10000").code, 0);
    EXPECT_EQ(zl->logfile_size, 10000);
    EXPECT_EQ(zl->logfile_level, 4u);

    // A refused name still resets the size, as the command begins with it.
    r = run("logging logfile my-log 3");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, kSpecial);
    EXPECT_EQ(zl->logfile_size, 4096);
    EXPECT_EQ(zl->logfile_level, 4u);
    EXPECT_EQ(zl->logfile_on, 1u);

    // The handler gets the level past the parser; 8 is refused and the level stays.
    r = call(config_syslog_file, {"sys", "8"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, kInvalid);
    // Without a level the file takes 6.
    EXPECT_EQ(call(config_syslog_file, {"sys"}).code, 0);
    EXPECT_EQ(zl->logfile_level, 6u);

    r = run("no logging logfile");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(zl->logfile_on, 0u);
    EXPECT_EQ(zl->logfile_size, 0);
    EXPECT_EQ(zl->logfile_path, nullptr);
    EXPECT_EQ(run("no logging logfile").out, kNoLogFile);
}

TEST_F(ZlogCli, ConfigurationTextOfTheLogFilesReadsBack) {
    with_log_dir();
    if (IsSkipped()) {
        return;
    }
    // "logging timestamp seconds" sets the start value, so it adds no line to the encoded text.
    for (const char *line :
         {"no logging console", "logging monitor 3", "debug logfile dbg size 8192",
          "logging logfile sys 4 size 10000", "logging timestamp seconds"}) {
        ASSERT_EQ(run(line).code, 0) << line;
    }
    const std::string want =
        "no logging console\n"
        "logging monitor 3\n"
        "debug logfile dbg size 8192\n"
        "logging logfile sys 4 size 10000\n";
    int count = 0;
    EXPECT_EQ(encode(&count), want);
    EXPECT_EQ(count, 4);

    // The default size writes no size.
    ASSERT_EQ(run("logging logfile sys 4").code, 0);
    EXPECT_NE(encode().find("logging logfile sys 4\n"), std::string::npos);

    // Each line, run on a handle at its start values, gives the same text.
    ASSERT_EQ(run("logging logfile sys 4 size 10000").code, 0);
    // A second handle is swapped in, so the replay starts at start values without restarting lg.
    // The old handle is restored and the fresh one closed afterwards.
    zlog_handle *fresh = openzlog(lg, 0, 30, 1);
    ASSERT_NE(fresh, nullptr);
    zlog_handle *old = lg->zlog;
    lg->zlog = fresh;
    for (const std::string &line : lines_of(want)) {
        EXPECT_EQ(run(line.c_str()).code, 0) << line;
    }
    EXPECT_EQ(encode(), want);
    lg->zlog = old;
    closezlog(lg, fresh);
}

TEST_F(ZlogCli, ShowDebugLogfileLastOverTheFileAndItsBackups) {
    with_log_dir();
    if (IsSkipped()) {
        return;
    }
    // Before any debug file is set, the handler reports none configured.
    EXPECT_EQ(call(logfile_last_file, {"3"}).out, kNoLogFile);
    ASSERT_EQ(run("debug logfile last1 size 4096").code, 0);
    // Backups run from .2, the oldest, to .0, the newest, followed by the live file.
    write_file("/log/last1.2", "a1\na2\n");
    write_file("/log/last1.1", "b1\n\nb2\n");
    write_file("/log/last1.0", "c1\n");
    write_file("/log/last1", "d1\nd2");  // the live file may end mid-line
    struct Row {
        std::vector<const char *> args;
        std::string out;
    };
    // Counting back from the end: 1 gives d2. 4 gives b2 c1 d1 d2, so the blank line in the .1
    // backup is neither counted nor printed. The live file's missing final newline is added.
    const Row rows[] = {
        {{"1"}, "d2\n"},
        {{"4"}, "b2\nc1\nd1\nd2\n"},
        {{"9999"}, "a1\na2\nb1\nb2\nc1\nd1\nd2\n"},
        {{}, "a1\na2\nb1\nb2\nc1\nd1\nd2\n"},  // no count: the last ten
    };
    for (const Row &r : rows) {
        Result res = call(logfile_last_file, r.args);
        EXPECT_EQ(res.code, 0);
        EXPECT_EQ(res.out, r.out) << (r.args.empty() ? "none" : r.args[0]);
    }
    // No work file is left anywhere.
    EXPECT_FALSE(exists("/tmp/syslog_temp.txt"));

    // Twelve lines, no count: the newest ten.
    std::string twelve;
    std::string ten;
    // l1 to l12 are written; the newest ten are l3 to l12.
    for (int i = 1; i <= 12; i++) {
        twelve += "l" + std::to_string(i) + "\n";
        if (i > 2) {
            ten += "l" + std::to_string(i) + "\n";
        }
    }
    write_file("/log/last1", twelve);
    // Removing the backups leaves only the live file to count in.
    unlink("/log/last1.0");
    unlink("/log/last1.1");
    unlink("/log/last1.2");
    EXPECT_EQ(call(logfile_last_file, {}).out, ten);

    // A line longer than a piece comes out whole.
    const std::string long_line(600, 'x');
    write_file("/log/last1", "first\n" + long_line + "\n");
    out.clear();
    // Calls the reader with a path and count directly: the 600-character line is printed whole.
    EXPECT_EQ(show_logfile_last(&ctx, "/log/last1", 9999), 0);
    EXPECT_EQ(out, "first\n" + long_line + "\n");
}

TEST_F(ZlogCli, ShowDebugLogfileOverTheFileAndItsBackups) {
    with_log_dir();
    if (IsSkipped()) {
        return;
    }
    // With no debug file set, the handler prints nothing.
    EXPECT_EQ(call(logfile_show_file, {}).out, "");
    ASSERT_EQ(run("debug logfile show1 size 8192").code, 0);
    const std::string long_line(200, 'y');
    write_file("/log/show1.2", "two\n");
    write_file("/log/show1.0", "zero\n" + long_line + "\n");
    write_file("/log/show1", "live\n");
    // Expects a header line, then the backups oldest first (.2 then .0, skipping the missing .1),
    // then the live file. The 200-character line is printed whole.
    Result r = call(logfile_show_file, {});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              "File logging        : enabled  File Name   : /log/show1  Size   : 8192\n"
              "two\nzero\n" +
                  long_line + "\nlive\n");

    // Without the live file, code 1 and the output ends in the 29-character error text; any text
    // before it is not checked.
    unlink("/log/show1");
    r = call(logfile_show_file, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - 29), "Error while reading the file\n");
}

TEST_F(ZlogCli, ClearDebugLogfileEmptiesTheFileAndItsBackups) {
    with_log_dir();
    if (IsSkipped()) {
        return;
    }
    // With no file set, clearing reports none configured.
    EXPECT_EQ(run("clear debug logfile").out, kNoLogFile);
    zl->flags = 0;  // no syslog or console records from this test
    ASSERT_EQ(run("debug logfile clr size 8192").code, 0);
    write_file("/log/clr", "old\n");
    write_file("/log/clr.0", "older\n");
    write_file("/log/clr.1", "oldest\n");
    Result r = run("clear debug logfile");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    // Backups that exist are emptied, not removed.
    EXPECT_EQ(slurp("/log/clr.0"), "");
    EXPECT_EQ(slurp("/log/clr.1"), "");
    EXPECT_FALSE(exists("/log/clr.2"));  // only backups that exist
    // The clearing is itself logged as a debug record.
    std::vector<std::string> lines = lines_of(slurp("/log/clr"));
    ASSERT_EQ(lines.size(), 1u) << slurp("/log/clr");
    EXPECT_NE(lines[0].find(" %TESK  [] SYSLOG: Logging logfile (messages) cleared by user"),
              std::string::npos)
        << lines[0];
}

TEST_F(ZlogCli, ClearLoggingLogfile) {
    with_log_dir();
    if (IsSkipped()) {
        return;
    }
    // Called directly before a file is set: reports none configured.
    EXPECT_EQ(call(clear_config_syslog_file, {}).out, kNoLogFile);
    zl->flags = 0;
    ASSERT_EQ(run("logging logfile lf 3").code, 0);
    write_file("/log/lf", "old\n");
    write_file("/log/lf.2", "older\n");
    Result r = call(clear_config_syslog_file, {});
    EXPECT_EQ(r.code, 0);
    // The existing .2 backup is emptied, and a missing .0 is not created.
    EXPECT_EQ(slurp("/log/lf.2"), "");
    EXPECT_FALSE(exists("/log/lf.0"));
    // The old text is gone, and the file holds the clearing record in this file's record format.
    std::string text = slurp("/log/lf");
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_NE(text.find("TESK-1: SYSLOG: Logging logfile (messages) cleared by user\n"),
              std::string::npos)
        << text;

    // The file itself cannot be opened.
    ASSERT_EQ(unlink("/log/lf"), 0);
    // A directory at the file's path makes opening fail.
    ASSERT_EQ(mkdir("/log/lf", 0755), 0);
    r = call(clear_config_syslog_file, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Error while opening the file\n");
}

TEST_F(ZlogCli, ManagementInstallerSetsSetsCodesAndModes) {
    // The records are shared: start from them as a fresh process has them.
    cli_tree *omu = cli_tree_new();
    // Installs the management module's commands into their own tree.
    ASSERT_EQ(zlog_cli_init_omu(omu), 0);
    struct Row {
        cli_element *cel;
        uint16_t code;
        uint16_t mode;
        modbmap pm;
    };
    // Each row gives the expected code, mode and module set of one element; the codes and modes
    // are compared as given.
    const modbmap log = modbmap_or(PM_LOG, PM_OMU);
    const modbmap tesk = modbmap_or(PM_TESK, PM_OMU);
    const Row rows[] = {
        {&config_log_stdout_cli, 203, 5, log},
        {&no_logging_timestamp_cli, 203, 5, log},
        {&no_config_logging_level_cli, 203, 5, log},
        {&clear_config_syslog_file_cli, 203, 5, log},
        {&no_config_log_stdout_cli, 0x129, 0xff, log},
        {&no_config_syslog_file_cli, 0x129, 0xff, log},
        {&config_tesk_log_file_cli, 203, 5, tesk},
        {&no_config_tesk_log_file_cli, 0x129, 0xff, tesk},
        {&show_logging_level_cli, 0x129, 0xff, log},
        {&logfile_last_file_cli, 203, 4, log},
        {&logfile_show_file_internal_cli, 203, 4, log},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.cel->omu_code, r.code) << r.cel->str;
        EXPECT_EQ(r.cel->omu_mode, r.mode) << r.cel->str;
        // modbmap values are compared byte-wise with memcmp.
        EXPECT_EQ(std::memcmp(&r.cel->pm, &r.pm, sizeof r.pm), 0) << r.cel->str;
    }
    // The plain show and internal show elements are hidden, and the file show is not.
    EXPECT_TRUE(show_logging_level_cli.flags & CLI_FLAG_HIDDEN);
    EXPECT_TRUE(logfile_show_file_internal_cli.flags & CLI_FLAG_HIDDEN);
    EXPECT_FALSE(logfile_show_file_cli.flags & CLI_FLAG_HIDDEN);
    // Installed where the management module's users type them.
    char line[] = "show debug logfile last 5";
    // Parses at privilege 16 in exec mode; the log-file line below parses at privilege 1 in config
    // mode. Each parse's arguments are freed before the next.
    EXPECT_EQ(cli_parse(omu, CLI_MODE_EXEC, 16, line, 1), CLI_PARSE_SUCCESS);
    cli_free_arguments(omu);
    char file[] = "log file x";
    EXPECT_EQ(cli_parse(omu, CLI_MODE_CONFIG, 1, file, 1), CLI_PARSE_SUCCESS);
    cli_free_arguments(omu);
    cli_tree_free(omu);
}

// In the log daemon the command opens the daemon's own file of the router.
class ZlogCliInTeskd : public tesk_test::Daemon {};

TEST_F(ZlogCliInTeskd, LogFileOpensTheDaemonsFile) {
    if (IsSkipped()) {
        return;
    }
    // Sets up the daemon's library side before the commands are installed.
    ASSERT_EQ(tesk_lib_init(lg), 0);
    cli_tree *tree = cli_tree_new();
    ASSERT_EQ(zlog_cli_init(tree), 0);
    std::string out;
    cli_ctx ctx{};
    session_init(&ctx, tree, &out, lg);
    // Every line uses the same mode and privilege 16 through the shared run_line.
    auto run = [&](const char *line) { return run_line(tree, &ctx, &out, line, 5, 16); };

    // Without a name, each router gets a default file in its own directory: pvr_log in the
    // privileged router, and blue-log in blue below.
    Result r = run("log file");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(exists("/var/local/korvi/log/pvr/pvr_log"));
    EXPECT_EQ(run("log file mine").code, 0);
    EXPECT_TRUE(exists("/var/local/korvi/log/pvr/mine"));
    EXPECT_EQ(run("no log file").code, 0);

    // A non-privileged router: its own directory, and nothing above it.
    tesk_vr *blue = tesk_vr_new("blue", 3);
    ASSERT_NE(blue, nullptr);
    ctx.vr = blue->vr;
    EXPECT_EQ(run("log file").code, 0);
    EXPECT_TRUE(exists("/var/local/korvi/log/blue/blue-log"));
    // A relative path climbing out of the router's directory fails in the daemon. An absolute path
    // fails earlier, with the global-path text.
    r = run("log file ../pvr/pvr_log");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Error while setting logging to file\n");
    r = run("log file /var/local/korvi/log/pvr/pvr_log");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Global path is not allowed in non-privileged VR context\n");
    EXPECT_EQ(run("no log file").code, 0);
    // This tree belongs to the test, not the fixture, so it is freed here.
    cli_tree_free(tree);
}

TEST(ZlogCliLookup, KeyAndIndexTables) {
    // The pairs end at the {0, nullptr} entry. A missing key such as 5, and key 0 whose text is
    // null, both give "".
    const zlog_key_text pairs[] = {{3, "three"}, {7, "seven"}, {-1, "minus"}, {0, nullptr}};
    struct {
        int32_t key;
        const char *text;
    } keys[] = {{3, "three"}, {7, "seven"}, {-1, "minus"}, {5, ""}, {0, ""}};
    for (const auto &k : keys) {
        EXPECT_STREQ(zlog_key_lookup(pairs, k.key), k.text) << k.key;
    }
    struct {
        int32_t index;
        const char *text;
    } indexes[] = {{0, "three"}, {2, "minus"}, {3, "invalid"}, {-1, "invalid"}};
    for (const auto &i : indexes) {
        // With a count of 3, indexes 0 to 2 are valid, and 3 or -1 give "invalid".
        EXPECT_STREQ(zlog_index_lookup(pairs, 3, i.index), i.text) << i.index;
    }
}

}  // namespace
