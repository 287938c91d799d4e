/*
 * Drives cli_execute through a table of lines, each run on a shared command tree against one of
 * three routers. Each case checks the return value, the outcome code, the context's mode
 * afterwards and what the handler saw. Handlers record into namespace-scope state that SetUp and
 * each case reset. Further tests cover handler results and arguments, the prepare hook, calls
 * without options or outcome, and cli_command_is_show.
 */
#include "lib/cli/cli_exec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/cli/cli_parse.h"
#include "lib/cli/host.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"

// A named namespace of its own: the helpers' names may be taken by another
// test file of the same unity batch.
namespace cli_exec_test {
namespace {

// What the handler saw when it ran, and what it answers.
struct Seen {
    std::string name;
    std::vector<std::string> argv;
    // A copy taken at call time, so later changes by cli_execute do not show in it.
    cli_ctx ctx{};
    kva_vr *current = nullptr;
    bool prepared = false;
};
// Every handler run since the last clear, in order.
std::vector<Seen> runs;
int answer = CLI_RESULT_OK;
bool prepared = false;

// Name is a template argument, so each constant yields a distinct handler function with its own
// recorded name.
template <const char *Name>
int handler(cli_ctx *ctx, int argc, char **argv) {
    Seen r;
    r.name = Name;
    r.argv.assign(argv, argv + argc);
    r.ctx = *ctx;
    r.current = ctx->lg->vr_current;
    r.prepared = prepared;
    runs.push_back(r);
    return answer;
}

void prepare(cli_ctx *) {
    prepared = true;
}

// Arrays at namespace scope, so each can serve as a template argument for handler.
constexpr char kShowThing[] = "show thing";
constexpr char kShowFive[] = "show five";
constexpr char kClear[] = "clear";
constexpr char kEnable[] = "enable";
constexpr char kWeb[] = "web";
constexpr char kHostname[] = "hostname";

const char *help[] = {"a", "b", "c", nullptr};
cli_element show_thing_cli = CLI_ELEMENT("show thing WORD", handler<kShowThing>, help);
cli_element show_five_cli = CLI_ELEMENT("show five", handler<kShowFive>, help);
cli_element clear_cli = CLI_ELEMENT("clear thing", handler<kClear>, help);
cli_element enable_cli = CLI_ELEMENT("enable", handler<kEnable>, help);
cli_element web_cli = CLI_ELEMENT("web page", handler<kWeb>, help);
cli_element hostname_cli = CLI_ELEMENT("hostname WORD", handler<kHostname>, help);
// Has no handler: its case expects CLI_EXEC_RAN and CLI_RESULT_OK with no run recorded.
cli_element bare_cli = CLI_ELEMENT("bare", nullptr, help);

// Built once and shared by every test. The exec-mode entries, the web-only flag on web_cli and the
// config-mode entries are what the table's cases rely on.
cli_tree *tree() {
    static cli_tree *t = [] {
        cli_tree *n = cli_tree_new();
        for (cli_element *e : {&show_thing_cli, &clear_cli, &enable_cli, &bare_cli}) {
            cli_install_gen(n, CLI_MODE_EXEC, 1, 0, e);
        }
        cli_install_gen(n, CLI_MODE_EXEC, 1, CLI_FLAG_WEB_ONLY, &web_cli);
        cli_install_gen(n, CLI_MODE_CONFIG, 1, 0, &show_five_cli);
        cli_install_gen(n, CLI_MODE_CONFIG, 1, 0, &hostname_cli);
        return n;
    }();
    return t;
}

enum Router { kPvr, kPvrEnable, kVr3 };

struct Case {
    const char *line;
    int mode;
    uint8_t privilege;
    uint32_t flags;
    int fallback;
    Router router;
    int outcome;
    int result;
    const char *ran;  // handler that ran, or nullptr
    int mode_after;   // the context's mode afterwards
};

constexpr int kNone = CLI_EXEC_NO_FALLBACK;

// A mode_after of 12 is the mode context() set, meaning cli_execute left the mode alone.
const Case kCases[] = {
    // Parse results come back as they are; the context keeps its mode.
    {"show thing a", 4, 1, 0, kNone, kPvr, CLI_EXEC_RAN, 0, kShowThing, 4},
    {"sh th b", 4, 7, 0, kNone, kPvr, CLI_EXEC_RAN, 0, kShowThing, 4},
    {"bogus", 4, 1, 0, kNone, kPvr, CLI_EXEC_PARSE, CLI_PARSE_NO_MATCH, nullptr, 12},
    {"show thing", 4, 1, 0, kNone, kPvr, CLI_EXEC_PARSE, CLI_PARSE_INCOMPLETE, nullptr, 12},
    {"  ", 4, 1, 0, kNone, kPvr, CLI_EXEC_PARSE, CLI_PARSE_EMPTY_LINE, nullptr, 12},
    {"!", 4, 1, 0, kNone, kPvr, CLI_EXEC_PARSE, CLI_PARSE_COMMENT, nullptr, 12},
    {"show thing a", 200, 1, 0, kNone, kPvr, CLI_EXEC_PARSE, CLI_PARSE_NO_MODE, nullptr, 12},
    {"bare", 4, 1, 0, kNone, kPvr, CLI_EXEC_RAN, CLI_RESULT_OK, nullptr, 4},
    // Show commands only.
    {"show thing a", 4, 1, CLI_EXEC_SHOW_ONLY, kNone, kPvr, CLI_EXEC_RAN, 0, kShowThing, 4},
    {"clear thing", 4, 1, CLI_EXEC_SHOW_ONLY, kNone, kPvr, CLI_EXEC_NOT_SHOW, 1, nullptr, 12},
    // The fallback mode: taken for no command and for a refused one, never
    // for an empty line or a comment; it becomes the context's mode.
    {"show five", 4, 1, 0, 5, kPvr, CLI_EXEC_RAN, 0, kShowFive, 5},
    {"hostname x", 12, 1, 0, 5, kPvr, CLI_EXEC_RAN, 0, kHostname, 5},
    {"show thing a", 4, 1, 0, 5, kPvr, CLI_EXEC_RAN, 0, kShowThing, 4},
    {"bogus", 4, 1, 0, 5, kPvr, CLI_EXEC_PARSE, CLI_PARSE_NO_MATCH, nullptr, 5},
    {"clear thing", 4, 1, CLI_EXEC_SHOW_ONLY, 5, kPvr, CLI_EXEC_PARSE, CLI_PARSE_NO_MATCH, nullptr,
     5},
    {"# note", 4, 1, 0, 5, kPvr, CLI_EXEC_PARSE, CLI_PARSE_EMPTY_LINE, nullptr, 12},
    {"!", 4, 1, 0, 5, kPvr, CLI_EXEC_PARSE, CLI_PARSE_COMMENT, nullptr, 12},
    // The enable rule: below the administrator's privilege, "enable" needs
    // an enable password.
    {"enable", 4, 1, 0, kNone, kPvr, CLI_EXEC_RAN, 0, kEnable, 4},
    {"enable", 4, 1, CLI_EXEC_ENABLE_RULE, kNone, kPvr, CLI_EXEC_NO_ENABLE, 1, nullptr, 12},
    {"enable", 4, 15, CLI_EXEC_ENABLE_RULE, kNone, kPvr, CLI_EXEC_NO_ENABLE, 1, nullptr, 12},
    {"enable", 4, 16, CLI_EXEC_ENABLE_RULE, kNone, kPvr, CLI_EXEC_RAN, 0, kEnable, 4},
    {"enable", 4, 1, CLI_EXEC_ENABLE_RULE, kNone, kPvrEnable, CLI_EXEC_RAN, 0, kEnable, 4},
    {"enable", 4, 15, CLI_EXEC_ENABLE_RULE, kNone, kVr3, CLI_EXEC_RAN, 0, kEnable, 4},
    {"enable", 4, 1, CLI_EXEC_ENABLE_RULE, kNone, kVr3, CLI_EXEC_NO_ENABLE, 1, nullptr, 12},
    // Commands of the web interface only.
    {"web page", 4, 1, 0, kNone, kPvr, CLI_EXEC_RAN, 0, kWeb, 4},
    {"web page", 4, 1, CLI_EXEC_NO_WEB, kNone, kPvr, CLI_EXEC_WEB_ONLY, 1, nullptr, 12},
};

class CliExecute : public ::testing::Test {
  protected:
    // The shared state is namespace-scope and outlives each fixture, so it is reset here. Only
    // pvr_enable's host gets an enable password.
    void SetUp() override {
        runs.clear();
        answer = CLI_RESULT_OK;
        prepared = false;
        pvr.id = 0;
        pvr.host = &plain;
        pvr_enable.id = 0;
        pvr_enable.host = &with_enable;
        with_enable.enable_encrypt = const_cast<char *>("$6$hash");
        vr3.id = 3;
        vr3.host = &plain;
    }

    // A front end's context, as it is before a line: a mode and status the
    // run must set, and its own fields.
    cli_ctx context(kva_vr *vr) {
        cli_ctx ctx{};
        ctx.tree = tree();
        ctx.lg = &lg;
        ctx.vr = vr;
        // Sentinel values: cases that do not run expect privilege 99 and status CLI_STATUS_MORE
        // unchanged.
        ctx.mode = 12;
        ctx.privilege = 99;
        ctx.status = CLI_STATUS_MORE;
        ctx.owner = this;
        return ctx;
    }

    kva_vr *router(Router r) { return r == kPvr ? &pvr : r == kPvrEnable ? &pvr_enable : &vr3; }

    lib_globals lg{};
    kva_vr pvr{}, pvr_enable{}, vr3{};
    host plain{}, with_enable{};
};

TEST_F(CliExecute, OneLineOfEachKind) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.line) + " @" + std::to_string(c.mode) + " flags " +
                     std::to_string(c.flags));
        runs.clear();
        // Cleared so a case that does not run proves cli_execute never set it.
        lg.vr_current = nullptr;
        kva_vr *vr = router(c.router);
        cli_ctx ctx = context(vr);
        std::string line = c.line;
        const cli_exec_opts opts = {c.flags, c.fallback, nullptr};
        // -1 matches no expected outcome, so an outcome left unset fails the check.
        int outcome = -1;
        EXPECT_EQ(cli_execute(&ctx, line.data(), c.mode, c.privilege, &opts, &outcome), c.result);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(ctx.mode, c.mode_after);
        // The arguments are gone in every case.
        EXPECT_EQ(tree()->argc, 0);
        if (c.outcome != CLI_EXEC_RAN) {
            EXPECT_TRUE(runs.empty());
            EXPECT_EQ(ctx.status, CLI_STATUS_MORE);
            EXPECT_EQ(ctx.privilege, 99);
            EXPECT_EQ(lg.vr_current, nullptr);
            continue;
        }
        // The agreed fields are set for the handler; the rest stays the
        // front end's.
        EXPECT_EQ(lg.vr_current, vr);
        EXPECT_EQ(ctx.privilege, c.privilege);
        EXPECT_EQ(ctx.status, CLI_STATUS_NORMAL);
        EXPECT_EQ(ctx.line, line.data());
        EXPECT_EQ(ctx.owner, this);
        if (c.ran == nullptr) {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        ASSERT_EQ(runs.size(), 1u);
        const Seen &r = runs[0];
        EXPECT_EQ(r.name, c.ran);
        EXPECT_EQ(r.ctx.mode, c.mode_after);
        EXPECT_EQ(r.ctx.privilege, c.privilege);
        EXPECT_EQ(r.ctx.status, CLI_STATUS_NORMAL);
        // The function the handler's copy held must equal the one the context points at after the
        // call.
        EXPECT_EQ(r.ctx.cmd->func, ctx.cmd->func);
        EXPECT_EQ(r.current, vr);
    }
}

TEST_F(CliExecute, ArgumentsResultsAndThePreparedContext) {
    cli_ctx ctx = context(&pvr);
    const cli_exec_opts opts = {0, kNone, prepare};
    // Every handler result, -1 included, must come back unchanged.
    for (int result : {0, 1, 2, 3, -1}) {
        runs.clear();
        prepared = false;
        answer = result;
        std::string line = "sh thing blue";
        int outcome = -1;
        EXPECT_EQ(cli_execute(&ctx, line.data(), 4, 1, &opts, &outcome), result);
        EXPECT_EQ(outcome, CLI_EXEC_RAN);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].argv, std::vector<std::string>{"blue"});
        // The parsed command is the element's own address, reached through the abbreviation "sh".
        EXPECT_EQ(runs[0].ctx.cmd, &show_thing_cli);
        EXPECT_TRUE(runs[0].prepared);
    }
    // No options and no outcome wanted.
    runs.clear();
    answer = CLI_RESULT_OK;
    std::string line = "hostname r1";
    // Null options and outcome are allowed; mode 5 holds hostname.
    EXPECT_EQ(cli_execute(&ctx, line.data(), 5, 1, nullptr, nullptr), 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, std::vector<std::string>{"r1"});
    // A handler that changes the mode leaves it for the front end.
    EXPECT_EQ(ctx.mode, 5);
}

TEST(CliCommandIsShow, ByTheFirstWord) {
    struct {
        const char *str;
        int show;
    } cases[] = {{"show thing", 1}, {"  show", 1},     {"show", 1},
                 {"shows", 0},      {"clear show", 0}, {"sho w", 0}};
    for (const auto &c : cases) {
        cli_element e = CLI_ELEMENT(c.str, nullptr, nullptr);
        EXPECT_EQ(cli_command_is_show(&e), c.show) << c.str;
    }
    EXPECT_EQ(cli_command_is_show(nullptr), 0);
}

}  // namespace
}  // namespace cli_exec_test
