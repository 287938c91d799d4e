// Saved commands: lines a handler keeps under a key and has run later in
// the mode, virtual router and object pair they came with.
#include "lib/cli/omu_savecmd.h"
#include "lib/core/modbmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/line.h"
#include "lib/cli/omu_client.h"
#include "lib/cli/omu_confses.h"
#include "lib/core/avl.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog.h"
#include "tests/support/sandbox.h"

namespace {

// Log file the fixture sends the library's log to; log() reads it back so tests can find the
// messages that replay and discard write when a key is missing or invalid.
constexpr const char *kLog = "/tmp/savecmd.log";

// What a run of "set WORD" saw.
struct Seen {
    // The word after "set", the only argument the handler receives.
    std::string word;
    // Mode of the context the line ran in.
    int mode;
    // The context's index pointer as a number, so it can be compared with the value given to
    // save().
    uintptr_t index;
    // Id of the context's virtual router, or 999 when the context has none.
    uint32_t vr;
    // Defaulted equality lets a whole vector of runs be checked with one EXPECT_EQ.
    bool operator==(const Seen &) const = default;
};

// Every run of "set WORD" in order; SetUp clears it.
std::vector<Seen> g_runs;
omu_cli_cmd_idx *g_save_key = nullptr;  // set: "set WORD" saves instead of running
// Result of the last omu_save_cmd_add; save() presets it to -99, so a line that never reached the
// handler shows as -99 rather than 0.
int g_save_result = 0;

// While g_save_key is set, stores the command under that key and returns 0 whatever the result,
// which is read from g_save_result instead; otherwise records what the context held.
int set_handler(cli_ctx *ctx, int, char **argv) {
    if (g_save_key != nullptr) {
        g_save_result = omu_save_cmd_add(g_save_key, ctx);
        return 0;
    }
    // argv holds only the variable token: "set one" records "one".
    g_runs.push_back({argv[0], ctx->mode, reinterpret_cast<uintptr_t>(ctx->index),
                      ctx->vr != nullptr ? ctx->vr->id : 999u});
    return 0;
}

// One help string per token of "set WORD", ended by nullptr.
const char *kHelp[] = {"Set", "Value", nullptr};
// SetUp installs it in CLI_MODE_CONFIG and in mode 16.
cli_element set_cli = CLI_ELEMENT("set WORD", set_handler, kHelp);

// A started library logging to kLog at level 7, the set command installed, virtual router 2
// created and a management client whose saved commands the tests work on.
class SavedCommands : public ::testing::Test {
  protected:
    lib_globals *lg = nullptr;
    omu_client *oc = nullptr;
    // Separate buffers: a test copies "alpha" into b, so two keys with different string pointers
    // but equal text can be checked to match.
    char a[8] = "alpha";
    char b[8] = "beta";

    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        g_runs.clear();
        g_save_key = nullptr;
        lg = lib_create("savetest");
        ASSERT_NE(lg, nullptr);
        lg->module_id = MODULE_ID_TESK;
        ASSERT_EQ(lib_start(lg), 0);
        lg->zlog = openzlog(lg, 0, 30, 1);
        lg->zlog->flags = 0;
        // Writes the log to kLog, where log() looks for the replay and discard messages.
        ASSERT_EQ(pal_syslog_set_file(lg->zlog, kLog, 4194304), 0);
        lg->zlog->logfile_on = 1;
        lg->zlog->logfile_level = 7;
        lg->log_level = 7;
        cli_install_gen(lg->cli_tree, CLI_MODE_CONFIG, 1, 0, &set_cli);
        cli_install_gen(lg->cli_tree, 16, 1, 0, &set_cli);
        // Creates virtual router 2 so save() can look it up and one test can delete it.
        kva_vr_get_by_id(lg, 2);
        // No management module here: the client only waits to reconnect.
        ASSERT_EQ(omu_client_create(lg, 1), 0);
        // The client's record and its save_cmds tree are used directly by the tests.
        oc = lg->omu_client;
    }
    void TearDown() override {
        // lg stays null when SetUp stopped before creating it.
        if (lg != nullptr) {
            lib_stop(lg);
        }
    }

    // Fills only the first values.size() pairs, each with the same string pointer, so count may
    // differ from the pairs given, as with count 0.
    omu_cli_cmd_idx key(int count, const std::vector<int> &values, char *str) {
        omu_cli_cmd_idx k{};
        k.count = count;
        for (size_t i = 0; i < values.size(); i++) {
            k.values[i] = values[i];
            k.strs[i] = str;
        }
        return k;
    }

    // A line as the client runs it, from its own record, saved under key.
    int save(omu_cli_cmd_idx *k, const char *text, int mode, uint32_t vr, uintptr_t index) {
        // Builds a command in the client's own record, at privilege 15 with the given mode and
        // router, and parses it with a session carrying index; set_handler then saves it under k
        // instead of running it.
        line_record *rec = &oc->rec;
        rec->code = LINE_CODE_COMMAND;
        rec->mode = static_cast<uint8_t>(mode);
        rec->privilege = 15;
        rec->vr_id = vr;
        rec->vr = kva_vr_lookup_by_id(lg, vr);
        // The text goes into the record's own text area, where line_parser reads it.
        rec->text = line_text_area(rec);
        strcpy(rec->text, text);
        omu_confses session{};
        session.index = reinterpret_cast<void *>(index);
        g_save_key = k;
        g_save_result = -99;
        line_parser(rec, &session);
        // Cleared so later runs, such as those during replay, record instead of saving.
        g_save_key = nullptr;
        return g_save_result;
    }

    std::string log() {
        std::ifstream in(kLog);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// k1 gets "set one" and "set two", k2 gets "set other": two entries in the tree, one per key, not
// one per line.
TEST_F(SavedCommands, ReplayRunsTheKeysLinesOldestFirstAndForgetsThem) {
    omu_cli_cmd_idx k1 = key(2, {1, 7}, a);
    omu_cli_cmd_idx k2 = key(1, {1}, a);
    ASSERT_EQ(save(&k1, "set one", 16, 2, 0x41), 0);
    ASSERT_EQ(save(&k2, "set other", 5, 0, 0), 0);
    ASSERT_EQ(save(&k1, "set two", 5, 0, 0x42), 0);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(avl_count(oc->save_cmds), 2);

    // An equal key made elsewhere finds the same lines.
    omu_cli_cmd_idx same = key(2, {1, 7}, b);
    // After the copy, same equals k1 although its strings point at b.
    strcpy(b, "alpha");
    EXPECT_EQ(omu_save_cmd_replay(oc, &same), 0);
    // Each line runs with the mode, index and router it was saved with, oldest first.
    const std::vector<Seen> want = {{"one", 16, 0x41, 2}, {"two", 5, 0x42, 0}};
    EXPECT_EQ(g_runs, want);
    // Only k2's entry is left.
    EXPECT_EQ(avl_count(oc->save_cmds), 1);

    // Gone once replayed: a second replay runs nothing and is no error.
    g_runs.clear();
    EXPECT_EQ(omu_save_cmd_replay(oc, &k1), 0);
    EXPECT_TRUE(g_runs.empty());
    // The replay of a missing key returns 0 but logs this message.
    EXPECT_NE(log().find("REPLAY CMD : No OMU Save Command Context stored in DB"),
              std::string::npos);

    // Discarding drops the lines unrun.
    EXPECT_EQ(omu_save_cmd_discard(oc, &k2), 0);
    // After a discard, replay finds nothing to run.
    EXPECT_EQ(omu_save_cmd_replay(oc, &k2), 0);
    EXPECT_TRUE(g_runs.empty());
    // Discarding a missing key also returns 0, and logs.
    EXPECT_EQ(omu_save_cmd_discard(oc, &k2), 0);
    EXPECT_NE(log().find("REMOVE CMD : No OMU Save Command Context stored in DB"),
              std::string::npos);
    EXPECT_EQ(avl_count(oc->save_cmds), 0);
}

// A replayed line that saves itself again waits for the next replay.
TEST_F(SavedCommands, ReplayRunsOnlyWhatWasQueuedAtTheCall) {
    omu_cli_cmd_idx k = key(1, {3}, a);
    ASSERT_EQ(save(&k, "set again", 5, 2, 0x43), 0);
    // During this replay the handler saves "set again" under k again instead of running it.
    g_save_key = &k;
    EXPECT_EQ(omu_save_cmd_replay(oc, &k), 0);
    g_save_key = nullptr;
    EXPECT_EQ(g_save_result, 0);
    EXPECT_TRUE(g_runs.empty());
    // Nothing ran and k holds the newly saved line, so the replay took only the lines present when
    // it began.
    EXPECT_EQ(avl_count(oc->save_cmds), 1);
    EXPECT_EQ(omu_save_cmd_replay(oc, &k), 0);
    const std::vector<Seen> want = {{"again", 5, 0x43, 2}};
    EXPECT_EQ(g_runs, want);
    EXPECT_EQ(avl_count(oc->save_cmds), 0);
}

// A line of a virtual router that is gone runs nowhere.
TEST_F(SavedCommands, LinesOfADeletedVirtualRouterDoNotRun) {
    // A key with no pairs works as a key like any other.
    omu_cli_cmd_idx k = key(0, {}, nullptr);
    ASSERT_EQ(save(&k, "set lost", 5, 2, 0x44), 0);
    ASSERT_EQ(save(&k, "set kept", 5, 0, 0x45), 0);
    // Router 2 is deleted before the replay: its line is skipped while the router 0 line runs.
    kva_vr_delete(kva_vr_lookup_by_id(lg, 2), 1);
    EXPECT_EQ(omu_save_cmd_replay(oc, &k), 0);
    const std::vector<Seen> want = {{"kept", 5, 0x45, 0}};
    EXPECT_EQ(g_runs, want);
    // Lines still saved when the client goes are freed with it.
    ASSERT_EQ(save(&k, "set never", 5, 0, 0x46), 0);
}

TEST_F(SavedCommands, KeysOfMoreThanSevenPairsAreRefused) {
    // Count 8 is one past the seven pairs a key may hold; save, replay and discard each refuse it
    // with -1 and log a message.
    omu_cli_cmd_idx bad = key(8, {1, 2, 3, 4, 5, 6, 7, 8}, a);
    EXPECT_EQ(save(&bad, "set x", 5, 0, 0), -1);
    EXPECT_EQ(omu_save_cmd_replay(oc, &bad), -1);
    EXPECT_EQ(omu_save_cmd_discard(oc, &bad), -1);
    std::string text = log();
    for (const char *message : {": Invalid OMU CLI Command Index passed",
                                "REPLAY CMD : Invalid OMU CLI Command Index passed",
                                "REMOVE CMD : Invalid OMU CLI Command Index passed"}) {
        EXPECT_NE(text.find(message), std::string::npos) << message;
    }
    // The refused save stored nothing.
    EXPECT_EQ(avl_count(oc->save_cmds), 0);
}

TEST(SavedCommandKeys, CompareAndText) {
    char x[] = "x";
    char y[] = "y";
    auto k = [](int count, std::vector<int> values, std::vector<char *> strs) {
        omu_cli_cmd_idx key{};
        key.count = count;
        for (size_t i = 0; i < values.size(); i++) {
            key.values[i] = values[i];
            key.strs[i] = strs[i];
        }
        return key;
    };
    struct Case {
        omu_cli_cmd_idx a;
        omu_cli_cmd_idx b;
        int cmp;
    };
    // Count is compared first (2 pairs beat 1 whatever the values), then values as signed numbers
    // (-3 before 2), then string text (y after x); a key with count 8 compares as 1 on either
    // side.
    Case cases[] = {
        {k(1, {5}, {x}), k(1, {5}, {x}), 0}, {k(1, {4}, {y}), k(1, {5}, {x}), -1},
        {k(1, {5}, {y}), k(1, {5}, {x}), 1}, {k(2, {1, 1}, {x, x}), k(1, {9}, {y}), 1},
        {k(0, {}, {}), k(1, {0}, {x}), -1},  {k(8, {}, {}), k(1, {0}, {x}), 1},
        {k(1, {0}, {x}), k(8, {}, {}), 1},   {k(1, {-3}, {x}), k(1, {2}, {x}), -1},
    };
    for (Case &c : cases) {
        EXPECT_EQ(omu_cli_cmd_idx_cmp(&c.a, &c.b), c.cmp);
    }
    omu_cli_cmd_idx two = k(2, {4, -1}, {x, y});
    // Each pair prints as "idx N:(value,str) " with a trailing space; count 8 prints "invalid
    // index" and count 0 an empty string.
    EXPECT_STREQ(omu_cli_cmd_idx_str(&two), "idx 0:(4,x) idx 1:(-1,y) ");
    omu_cli_cmd_idx eight = k(8, {}, {});
    EXPECT_STREQ(omu_cli_cmd_idx_str(&eight), "invalid index");
    omu_cli_cmd_idx none = k(0, {}, {});
    EXPECT_STREQ(omu_cli_cmd_idx_str(&none), "");
}

}  // namespace
