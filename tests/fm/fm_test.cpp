/*
 * Exercises the fault recording library through its command handlers and through direct calls:
 * registering fault groups, raising and clearing faults, notifying subscribers, the show and
 * delete commands, and the log and printer output. The Fm fixture builds a command tree and starts
 * fault recording on it. It also routes every command's output into a string. A test runs a
 * command line with run() and then inspects the record list or the notes that collect() appends.
 * The platform allocator is replaced here so that one test can make allocations fail at a chosen
 * step.
 */
#include "lib/fm/fm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"
#include "tests/support/capture.h"

// The platform allocator of this test program: it fails on demand, so the
// test can show what a failed allocation inside fault recording does.
namespace {
// Number of further allocations that may succeed. At 0 every allocation fails until a test sets
// the value back to -1.
int allocations_left = -1;  // -1: never fail

// Each success decrements the budget. Setting 2 lets two allocations through and fails the third
// and every one after it, since the count then rests at 0.
bool allocation_allowed() {
    if (allocations_left < 0) {
        return true;
    }
    if (allocations_left == 0) {
        return false;
    }
    allocations_left--;
    return true;
}
}  // namespace

// The memory type argument is ignored. Every allocating entry point asks allocation_allowed first
// and returns null once the budget is spent.
void *pal_mem_malloc(int, size_t size) {
    return allocation_allowed() ? std::malloc(size) : nullptr;
}
void *pal_mem_calloc(int, size_t size) {
    return allocation_allowed() ? std::calloc(1, size) : nullptr;
}
void *pal_mem_realloc(int, void *ptr, size_t size) {
    return allocation_allowed() ? std::realloc(ptr, size) : nullptr;
}
// Freeing never touches the budget.
void pal_mem_free(int, void *ptr) {
    std::free(ptr);
}
// A null string yields null without spending any budget.
char *pal_strdup(int, const char *str) {
    return str != nullptr && allocation_allowed() ? ::strdup(str) : nullptr;
}
// Memory type setup and teardown have nothing to do here and report success.
int pal_mem_type_init(int) {
    return 0;
}
int pal_mem_type_deinit(int) {
    return 0;
}
void *pal_calloc(size_t size) {
    return pal_mem_calloc(0, size);
}

namespace {

using ::testing::HasSubstr;

// The date part of the ctime text of a wall-clock second, as the report
// prints it: "Tue Nov 14 22:13:20", without the year.
std::string date_of(time_t sec) {
    // 26 bytes is the size ctime_r needs: 24 characters of text, a newline and the terminator. The
    // first 19 characters stop before the year.
    char text[26];
    EXPECT_NE(ctime_r(&sec, text), nullptr);
    return std::string(text, 19);
}

// Year in UTC. The tests use it only to tell a wall-clock second from one counted near 1970.
int year_of(time_t sec) {
    struct tm tm {};
    gmtime_r(&sec, &tm);
    return tm.tm_year + 1900;
}

// True when a is the same instant as b or later, comparing seconds first and microseconds only on
// a tie. {5, 10} against {5, 9} gives true; {4, 999999} against {5, 0} gives false.
bool not_before(const pal_timeval &a, const pal_timeval &b) {
    return a.sec > b.sec || (a.sec == b.sec && a.usec >= b.usec);
}

// Formats through the library's own %p, so the expected text matches how the fault code prints
// pointers, a null one included.
std::string ptr_text(const void *p) {
    char buf[32];
    zsnprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// One notification as collect received it. The data bytes are copied so they can be compared after
// the callback has returned.
struct Note {
    void *user;
    uint16_t group;
    uint32_t id, event, severity, recovery, cause, sec, usec;
    std::string data;
    std::string file;
    uint32_t line;
};

// Every notification in arrival order. SetUp empties it, and tests may also clear it between
// steps.
std::vector<Note> notes;

// Subscriber callback with the fault library's signature. Null data or a zero length records an
// empty data string, so a pointer-keyed length-0 fault reports no bytes.
void collect(struct lib_globals *, void *user, uint16_t group, uint32_t id, uint32_t event,
             uint32_t severity, uint32_t recovery, uint32_t cause, uint32_t sec, uint32_t usec,
             uint32_t length, const void *data, const char *file, uint32_t line) {
    std::string bytes = data != nullptr && length > 0
                            ? std::string(static_cast<const char *>(data), length)
                            : std::string();
    notes.push_back(
        {user, group, id, event, severity, recovery, cause, sec, usec, bytes, file, line});
}

// SetUp must create the command tree before fmInitFaultRecording, which requires it. The cli_ctx
// filled in SetUp is what every command handler writes through.
class Fm : public ::testing::Test {
  protected:
    void SetUp() override {
        notes.clear();
        // The process name shows in the report header and in show proc-names. It is also what the
        // process-name arguments of show and delete are matched against.
        std::strcpy(lg.progname, "tesk");
        lg.cli_tree = cli_tree_new();
        ASSERT_EQ(fmInitFaultRecording(&lg), 0);
        // Tests reach the recorder's records, groups, subscriptions and counters directly through
        // this pointer.
        fm = lg.fm_ctx;
        ASSERT_NE(fm, nullptr);
        // capture appends handler output to out, which run() clears before each command.
        ctx.out = capture;
        ctx.out_arg = &out;
        ctx.tree = lg.cli_tree;
        ctx.lg = &lg;
        // Top privilege in exec mode is the only setting at which the fault commands parse.
        ctx.privilege = CLI_PRIV_PVR_ADMIN;
        ctx.mode = CLI_MODE_EXEC;
    }
    void TearDown() override {
        // Fault recording is torn down while the command tree it was set up on still exists; the
        // tree goes last.
        fmCleanFaultRecording(&lg);
        cli_tree_free(lg.cli_tree);
    }

    // Runs one line through the parser and the handler; the captured output.
    std::string run(const std::string &line) {
        out.clear();
        // cli_parse takes a writable, terminated buffer, so the line is copied rather than passing
        // the string's own storage.
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        cli_tree *tree = lg.cli_tree;
        int r = cli_parse(tree, CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, buf.data(), 1);
        EXPECT_EQ(r, CLI_PARSE_SUCCESS) << line;
        if (r == CLI_PARSE_SUCCESS) {
            // On success the tree's leaf holds the matched command element. Its handler gets the
            // parsed arguments and must report CLI_RESULT_OK, even for inputs it ignores.
            cli_element *cel = tree->leaf->cel;
            ctx.cmd = cel;
            EXPECT_EQ(cel->func(&ctx, tree->argc, tree->argv), CLI_RESULT_OK) << line;
        }
        // Arguments are freed after every parse, failed or not, so the next command starts from a
        // clean tree.
        cli_free_arguments(tree);
        return out;
    }

    // Walks the list from head to tail. The tests below expect a record that was just raised or
    // cleared to sit at the head.
    std::vector<fm_fault_rec *> records() const {
        std::vector<fm_fault_rec *> v;
        for (listnode *n = fm->records.head; n != nullptr; n = n->next) {
            v.push_back(static_cast<fm_fault_rec *>(n->data));
        }
        return v;
    }

    // Only the test's own subscriber: the printer writes to standard output.
    void subscribe_only_collector() {
        // Slot 0 holds the printer that init subscribes. Wiping that slot and the count leaves
        // collect, with the fixture as its user, as the only subscriber, so nothing is written to
        // standard output.
        fm->subs[0] = {};
        fm->sub_count = 0;
        ASSERT_EQ(fmSubscribe(&lg, FM_EVENT_ALL, 0, FM_GROUP_ALL, collect, this), 0);
    }

    lib_globals lg{};
    fm_ctx *fm = nullptr;
    cli_ctx ctx{};
    std::string out;
};

// Init registers the built-in test group under the name FREC with five faults whose ids equal
// their table positions. Registering the same group again is refused.
TEST_F(Fm, TestGroupHoldsItsTable) {
    const fm_group *g = fm->groups[FM_TEST_GROUP];
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->name, "FREC");
    ASSERT_EQ(g->count, 5);
    struct Want {
        uint8_t event, severity, recovery, cause;
        const char *name;
    };
    const Want want[] = {
        {0, 2, 0, 73, "FaultRecTest/Evt=COM/Sev=Unknown/Rec=None"},
        {0, 2, 0, 73, "FaultRecTest/Evt=COM/Sev=Warning/Rec=None"},
        {0, 2, 0, 73, "FaultRecTest/Evt=COM/Sev=Minor/Rec=None"},
        {0, 2, 0, 73, "FaultRecTest/Evt=COM/Sev=Major/Rec=None"},
        {2, 5, 1, 73, "FaultRecTest/Evt=PRO/Sev=CRIT/Rec=CompRst"},
    };
    for (int i = 0; i < 5; i++) {
        const fm_fault_def &d = g->defs[i];
        EXPECT_EQ(d.group, FM_TEST_GROUP);
        EXPECT_EQ(d.id, i);
        EXPECT_EQ(d.event, want[i].event);
        EXPECT_EQ(d.severity, want[i].severity);
        EXPECT_EQ(d.recovery, want[i].recovery);
        EXPECT_EQ(d.cause, want[i].cause);
        EXPECT_STREQ(d.name, want[i].name);
    }
    EXPECT_EQ(fmRegisterGroup(&lg, FM_TEST_GROUP, "FREC", tqmFmTestRegTab, 5), -1);
}

TEST_F(Fm, RegistrationRefusesBadGroupsAndTables) {
    auto entry = [](uint16_t id, uint32_t ev, uint32_t sev, uint32_t rec, uint32_t cause,
                    const char *name) {
        fm_reg_entry e{id, ev, sev, rec, cause, {}};
        std::strncpy(e.name, name, sizeof e.name - 1);
        return e;
    };
    // Its event 4, severity 5, recovery 7 and cause 74 are accepted, as the final registration
    // shows. Each case below goes one past one of those values or breaks another rule.
    const fm_reg_entry good = entry(0, 4, 5, 7, 74, "first");
    struct Case {
        uint16_t group;
        uint16_t count;
        fm_reg_entry second;
    };
    // Cases in order: groups 0, 12 and 13; an empty table; an id beyond the table; an empty name;
    // event 5; severity 6; recovery 8; cause 75; and an id repeated from the first entry.
    const Case cases[] = {
        {0, 2, entry(1, 0, 0, 0, 0, "ok")},  {12, 2, entry(1, 0, 0, 0, 0, "ok")},
        {13, 2, entry(1, 0, 0, 0, 0, "ok")}, {3, 0, entry(1, 0, 0, 0, 0, "ok")},
        {3, 2, entry(2, 0, 0, 0, 0, "ok")},  {3, 2, entry(1, 0, 0, 0, 0, "")},
        {3, 2, entry(1, 5, 0, 0, 0, "ok")},  {3, 2, entry(1, 0, 6, 0, 0, "ok")},
        {3, 2, entry(1, 0, 0, 8, 0, "ok")},  {3, 2, entry(1, 0, 0, 0, 75, "ok")},
        {3, 2, entry(0, 0, 0, 0, 0, "dup")},
    };
    for (const Case &c : cases) {
        fm_reg_entry table[2] = {good, c.second};
        EXPECT_EQ(fmRegisterGroup(&lg, c.group, "G", table, c.count), -1)
            << "group " << c.group << " count " << c.count << " id " << c.second.id;
        // A refused registration must leave the slot empty. Groups at or past FM_GROUP_SLOTS have
        // no slot to check.
        if (c.group < FM_GROUP_SLOTS) {
            EXPECT_EQ(fm->groups[c.group], nullptr);
        }
    }
    fm_reg_entry table[2] = {good, entry(1, 0, 0, 0, 0, "ok")};
    // The same pair is accepted under group 11, so the refusals above come from the bad entry or
    // the bad group alone.
    EXPECT_EQ(fmRegisterGroup(&lg, 11, "G", table, 2), 0);
}

TEST_F(Fm, RegistrationCutsNames) {
    fm_reg_entry table[1] = {{0, 0, 1, 0, 0, {}}};
    // Fills the whole name field, with no room left for a terminator, to check that the copy is
    // bounded.
    std::memset(table[0].name, 'n', sizeof table[0].name);  // no terminator
    ASSERT_EQ(fmRegisterGroup(&lg, 2, "a-group-name-longer-than-15", table, 1), 0);
    // Group names are cut to 15 characters.
    EXPECT_STREQ(fm->groups[2]->name, "a-group-name-lo");
    EXPECT_EQ(std::string(fm->groups[2]->defs[0].name), std::string(47, 'n'));
    // The caller's entry comes back terminated in its last name byte.
    EXPECT_EQ(table[0].name[47], '\0');
}

TEST_F(Fm, RaiseTwiceCountsAndClearNotifiesOnce) {
    subscribe_only_collector();
    // Both raises come from the command handler, whose file and line are what the notes carry.
    run("faults test raise 2");
    run("faults test raise 2");
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    // Raising an already active fault counts it again in the same record rather than adding a
    // record. seq is the recorder's running event number: 1 after the first raise, 2 after the
    // second.
    EXPECT_EQ(recs[0]->count, 2u);
    EXPECT_EQ(recs[0]->active, 1);
    EXPECT_EQ(recs[0]->seq, 2u);
    EXPECT_TRUE(not_before(recs[0]->last, recs[0]->first));
    EXPECT_EQ(fm->distinct, 1);
    ASSERT_EQ(notes.size(), 2u);
    for (const Note &n : notes) {
        EXPECT_EQ(n.user, this);
        EXPECT_EQ(n.group, 9);
        EXPECT_EQ(n.id, 2u);
        EXPECT_EQ(n.severity, 2u);
        EXPECT_EQ(n.cause, 73u);
        EXPECT_EQ(n.file, "fm/lib_fm_cli");
        EXPECT_EQ(n.line, 472u);
    }
    // Subscribers get the time of the raise.
    EXPECT_EQ(notes[0].sec, static_cast<uint32_t>(recs[0]->first.sec));
    EXPECT_EQ(notes[1].sec, static_cast<uint32_t>(recs[0]->last.sec));
    EXPECT_EQ(notes[1].usec, static_cast<uint32_t>(recs[0]->last.usec));

    // Clearing keeps the record and marks it inactive. It also takes the next sequence number, 3,
    // and tells subscribers with severity 0.
    run("faults test clear 2");
    // recs still points at the live record, since clearing does not remove it.
    EXPECT_EQ(recs[0]->active, 0);
    EXPECT_EQ(recs[0]->seq, 3u);
    EXPECT_TRUE(not_before(recs[0]->clear, recs[0]->last));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].severity, 0u);
    EXPECT_EQ(notes[2].sec, static_cast<uint32_t>(recs[0]->clear.sec));
    EXPECT_EQ(notes[2].usec, static_cast<uint32_t>(recs[0]->clear.usec));
    EXPECT_EQ(notes[2].file, "fm/lib_fm_cli");
    EXPECT_EQ(notes[2].line, 472u);

    // A second clear of an inactive fault neither notifies nor advances the sequence.
    run("faults test clear 2");
    EXPECT_EQ(notes.size(), 3u);
    EXPECT_EQ(fm->seq, 3u);
}

// Raise and clear times are wall-clock times: the report shows today's date,
// not a day of 1970 counted from boot.
TEST_F(Fm, RaiseAndClearShowTodaysDate) {
    // Bracketing the commands by time() gives the range of seconds the records may hold.
    const time_t before = time(nullptr);
    run("faults test raise 2");
    run("faults test clear 2");
    const time_t after = time(nullptr);
    const fm_fault_rec *rec = records()[0];
    for (const pal_timeval *t : {&rec->first, &rec->last, &rec->clear}) {
        EXPECT_GE(t->sec, before);
        EXPECT_LE(t->sec, after);
    }
    EXPECT_EQ(year_of(rec->first.sec), year_of(before));
    EXPECT_GT(year_of(rec->first.sec), 1970);

    const std::string report = run("show faults all");
    bool shown = false;
    // The commands can span a second boundary, so any second in the bracket may be the one
    // printed.
    for (time_t t = before; t <= after; t++) {
        shown = shown || report.find("    First:" + date_of(t) + " ::") != std::string::npos;
    }
    EXPECT_TRUE(shown) << report;
}

TEST_F(Fm, DataTellsRecordsApart) {
    subscribe_only_collector();
    // abc and abd are different data for the same fault id, and no data is a third key, so each
    // raise gets its own record.
    run("faults test raise 1 abc");
    run("faults test raise 1 abd");
    run("faults test raise 1");
    auto recs = records();
    ASSERT_EQ(recs.size(), 3u);
    // recs[2] is the abc record, created first; recs[0] is the one without data, created last.
    EXPECT_EQ(std::string(static_cast<char *>(recs[2]->data), recs[2]->data_len), "abc");
    EXPECT_EQ(recs[2]->data_len, 3u);
    EXPECT_EQ(recs[0]->data_len, 0u);
    EXPECT_EQ(recs[0]->data, nullptr);
    EXPECT_EQ(notes[0].data, "abc");
    // Raises with data reach the handler at a different line than those without: 463 here against
    // 472.
    EXPECT_EQ(notes[0].line, 463u);

    // Clearing with abc clears only the abc record and moves it to the head.
    run("faults test clear 1 abc");
    recs = records();
    EXPECT_EQ(std::string(static_cast<char *>(recs[0]->data), recs[0]->data_len), "abc");
    EXPECT_EQ(recs[0]->active, 0);
    EXPECT_EQ(recs[1]->active, 1);
    EXPECT_EQ(recs[2]->active, 1);
    EXPECT_EQ(notes.back().data, "abc");
    EXPECT_EQ(notes.back().line, 463u);

    // Length-0 records are keyed by the raiser's pointer.
    static int key_a, key_b;
    // Two distinct pointers give two records. Repeating key_a counts its record again and moves it
    // back to the head, making five records in all.
    fmFaultRecordExt(&lg, 9, 0, 1, "f", 0, &key_a);
    fmFaultRecordExt(&lg, 9, 0, 1, "f", 0, &key_b);
    fmFaultRecordExt(&lg, 9, 0, 1, "f", 0, &key_a);
    EXPECT_EQ(records().size(), 5u);
    EXPECT_EQ(records()[0]->data, &key_a);
    EXPECT_EQ(records()[0]->count, 2u);
}

TEST_F(Fm, FaultNumbersOutsideTheGroupDoNothing) {
    subscribe_only_collector();
    // The handler rejects ids past the five-entry table, negative ids, ids past 32 bits, ids with
    // trailing text and ids in hex, with or without data, yet still returns OK.
    for (const char *id : {"7", "5", "-1", "4294967298", "99999999999999999999", "1x", "0x1"}) {
        run(std::string("faults test raise ") + id);
        run(std::string("faults test raise ") + id + " data");
    }
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(notes.empty());
    // Nothing was raised, so the sequence never moved.
    EXPECT_EQ(fm->seq, 0u);
    // Groups 12 and 0 are outside the accepted range. Group 3 is valid but has no table.
    EXPECT_EQ(fmFaultRecord(&lg, 12, 0, 1, "f"), -1);
    EXPECT_EQ(fmFaultRecord(&lg, 0, 0, 1, "f"), -1);
    EXPECT_EQ(fmFaultRecord(&lg, 3, 0, 1, "f"), -1);  // not registered
    // Clearing a fault id the test group does not define fails too.
    EXPECT_EQ(fmFaultClearExt(&lg, 9, 9, 0, nullptr), -1);
    EXPECT_TRUE(records().empty());
}

TEST_F(Fm, SubscriptionsAreBoundedAndUnique) {
    // fmCliInit's printer holds one slot.
    EXPECT_EQ(fm->sub_count, 1);
    EXPECT_EQ(fmSubscribe(&lg, 5, 0, FM_GROUP_ALL, collect, fm), -1);  // same group and user
    // Group 12 is out of range, and a null callback or null globals are refused.
    EXPECT_EQ(fmSubscribe(&lg, 5, 0, 12, collect, nullptr), -1);
    EXPECT_EQ(fmSubscribe(&lg, 5, 0, 9, nullptr, nullptr), -1);
    EXPECT_EQ(fmSubscribe(nullptr, 5, 0, 9, collect, nullptr), -1);
    // Nineteen more subscriptions fill the table to 20 slots together with the printer. Distinct
    // users make them distinct subscriptions.
    static int users[20];
    for (int i = 0; i < 19; i++) {
        EXPECT_EQ(fmSubscribe(&lg, 9, 0, 9, collect, &users[i]), 0) << i;
    }
    // The twenty-first is refused for lack of room alone.
    EXPECT_EQ(fmSubscribe(&lg, 0, 0, 9, collect, &users[19]), -1);
    EXPECT_EQ(fm->sub_count, 20);
    // Event 9 was stored as FM_EVENT_ALL.
    EXPECT_EQ(fm->subs[1].event_filter, FM_EVENT_ALL);
}

TEST_F(Fm, SubscriptionFiltersSelectFaults) {
    // The printer is removed so that only the five subscriptions below are counted.
    fm->subs[0] = {};
    fm->sub_count = 0;
    static int by_group, other_group, by_event, proc_event, by_severity;
    // Judging by which users are told below, group 13 passes every group and event 5 every event.
    // A severity of 3 passes severity 5 but not severity 2.
    ASSERT_EQ(fmSubscribe(&lg, 5, 0, 9, collect, &by_group), 0);
    ASSERT_EQ(fmSubscribe(&lg, 5, 0, 8, collect, &other_group), 0);
    ASSERT_EQ(fmSubscribe(&lg, 0, 0, 13, collect, &by_event), 0);
    ASSERT_EQ(fmSubscribe(&lg, 2, 0, 13, collect, &proc_event), 0);
    ASSERT_EQ(fmSubscribe(&lg, 5, 3, 13, collect, &by_severity), 0);
    // Returns the users told since the last call and empties notes. Notification order follows
    // subscription order.
    auto users_of = [&]() {
        std::vector<void *> v;
        for (const Note &n : notes) {
            v.push_back(n.user);
        }
        notes.clear();
        return v;
    };
    run("faults test raise 0");  // event 0, severity 2
    // other_group's group 8 and proc_event's event 2 exclude fault 0, and by_severity's threshold
    // is above severity 2.
    EXPECT_EQ(users_of(), (std::vector<void *>{&by_group, &by_event}));
    run("faults test raise 4");  // event 2, severity 5
    EXPECT_EQ(users_of(), (std::vector<void *>{&by_group, &proc_event, &by_severity}));
    // Clearing reports severity 0 but filters on the fault's own severity.
    run("faults test clear 4");
    EXPECT_EQ(users_of(), (std::vector<void *>{&by_group, &proc_event, &by_severity}));
}

TEST_F(Fm, RenotifyTellsOneSubscriberOfActiveFaults) {
    fm->subs[0] = {};
    fm->sub_count = 0;
    static int me, other;
    // Both of me's subscriptions match fault 4. other must not be told again.
    ASSERT_EQ(fmSubscribe(&lg, 2, 0, 13, collect, &me), 0);
    ASSERT_EQ(fmSubscribe(&lg, 5, 0, 9, collect, &me), 0);
    ASSERT_EQ(fmSubscribe(&lg, 5, 0, 13, collect, &other), 0);
    run("faults test raise 1 abc");
    run("faults test raise 4");
    run("faults test raise 2");
    // Fault 2 is cleared, so only faults 4 and 1 stay active.
    run("faults test clear 2");
    notes.clear();
    // Renotify walks the records from the head: fault 4 first, then fault 1 with its data. me is
    // told of each active fault once, even where both of its subscriptions match.
    EXPECT_EQ(fmRenotifySubscriber(&lg, &me), 0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].id, 4u);
    EXPECT_EQ(notes[0].severity, 5u);
    EXPECT_EQ(notes[1].id, 1u);
    EXPECT_EQ(notes[1].data, "abc");
    EXPECT_EQ(notes[1].line, 463u);
    for (const Note &n : notes) {
        EXPECT_EQ(n.user, &me);
    }
    // A null user or null globals fail.
    EXPECT_EQ(fmRenotifySubscriber(&lg, nullptr), -1);
    EXPECT_EQ(fmRenotifySubscriber(nullptr, &me), -1);
}

TEST_F(Fm, ShowFaultsReport) {
    // Dates are local time: the zone is fixed so the text is known.
    setenv("TZ", "UTC", 1);
    tzset();
    run("faults test raise 2");
    run("faults test raise 1 abc");
    run("faults test clear 2");
    // Known times in place of the wall clock's.
    fm_fault_rec *minor_rec = records()[0];
    fm_fault_rec *warning_rec = records()[1];
    // Replaces the wall-clock stamps with fixed seconds so the ctime text in the report is known.
    minor_rec->first = minor_rec->last = {1700000000, 0};
    minor_rec->clear = {1700000002, 500000};
    warning_rec->first = warning_rec->last = {1700000001, 500000};
    // Only the data pointer is still unknown, so it is formatted the same way the report formats
    // it.
    const std::string data_ptr = ptr_text(warning_rec->data);
    // The cleared Minor fault comes first because clearing put it at the head. (2) is its id, and
    // its definition's severity 2 prints as WARNING.
    const std::string minor =
        "\n    FREC:FaultRecTest/Evt=COM/Sev=Minor/Rec=None (2)\n"
        "    Event:COMM    Sev:WARNING  Rec:NONE       Cause:73\n"
        "    State:Cleared Count:1  SeqNum:3  Loc:fm/lib_fm_cli:472\n"
        "    First:Tue Nov 14 22:13:20 ::0 [us]\n"
        "    Last :Tue Nov 14 22:13:20 ::0 [us]\n"
        "    Clear:Tue Nov 14 22:13:22 ::500000 [us]\n"
        "    DataLen:0  DataPtr:" +
        ptr_text(nullptr) + "\n\n";
    // The dump lists abc's three bytes in hex after offset 00, indented to sit under the record.
    const std::string warning =
        "\n    FREC:FaultRecTest/Evt=COM/Sev=Warning/Rec=None (1)\n"
        "    Event:COMM    Sev:WARNING  Rec:NONE       Cause:73\n"
        "    State:Active  Count:1  SeqNum:2  Loc:fm/lib_fm_cli:463\n"
        "    First:Tue Nov 14 22:13:21 ::500000 [us]\n"
        "    Last :Tue Nov 14 22:13:21 ::500000 [us]\n"
        "    DataLen:3  DataPtr:" +
        data_ptr +
        "\n"
        "      00:  61 62 63\n"
        "\n";
    const std::string head = "\nFaults detected in process: tesk\n";
    EXPECT_EQ(run("show faults all"), head + minor + warning);
    // A process name equal to tesk selects the same records. A different name, as in the last
    // line, prints nothing at all, not even the header.
    EXPECT_EQ(run("show faults all tesk"), head + minor + warning);
    EXPECT_EQ(run("show faults active"), head + warning);
    EXPECT_EQ(run("show faults cleared"), head + minor);
    EXPECT_EQ(run("show faults all teskd"), "");
}

TEST_F(Fm, DeleteRemovesTheChosenRecords) {
    run("faults test raise 2");
    run("faults test raise 1 abc");
    run("faults test clear 2");
    // A process name other than tesk deletes nothing.
    run("faults delete cleared other");
    EXPECT_EQ(records().size(), 2u);
    run("faults delete cleared");
    ASSERT_EQ(records().size(), 1u);
    // Only fault 1 survives, the one still active.
    EXPECT_EQ(records()[0]->def->id, 1);
    run("faults delete active tesk");
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(run("show faults all"), "\nFaults detected in process: tesk\n");
    // A deleted fault raised again is new.
    run("faults test raise 2");
    EXPECT_EQ(records()[0]->count, 1u);
    run("faults test raise 3");
    run("faults delete all");
    EXPECT_TRUE(records().empty());
}

TEST_F(Fm, ShowProcNames) {
    EXPECT_EQ(run("show proc-names"), "tesk\n");
}

TEST_F(Fm, CommandsAreExecOnlyAtTopPrivilege) {
    for (const char *line :
         {"show faults all", "faults delete all", "show proc-names", "faults test raise 1"}) {
        // At the lower privilege each command fails to parse at all.
        std::vector<char> buf(line, line + std::strlen(line) + 1);
        EXPECT_EQ(cli_parse(lg.cli_tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, buf.data(), 1),
                  CLI_PARSE_NO_MATCH)
            << line;
        // Arguments are freed after each parse so the second parse of the same line starts clean.
        cli_free_arguments(lg.cli_tree);
        std::vector<char> again(line, line + std::strlen(line) + 1);
        ASSERT_EQ(cli_parse(lg.cli_tree, CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, again.data(), 1),
                  CLI_PARSE_SUCCESS);
        EXPECT_EQ(lg.cli_tree->leaf->cel->flags & 0x0800, 0x0800);
        cli_free_arguments(lg.cli_tree);
    }
}

TEST_F(Fm, DumpDataSixteenPerLine) {
    uint8_t bytes[80];
    for (int i = 0; i < 80; i++) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    out.clear();
    // Twenty bytes with an indent of 2 give one full line of sixteen and a short last line, each
    // line led by its hex offset.
    _DumpData(&ctx, bytes, 20, 2);
    EXPECT_EQ(out,
              "  00:  01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n"
              "  10:  11 12 13 14\n");
    out.clear();
    // 80 bytes are asked for but only four lines of sixteen are printed, so the 65th byte, value
    // 0x41, must not appear.
    _DumpData(&ctx, bytes, 80, 0);  // at most 64 bytes
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
    EXPECT_THAT(out, HasSubstr("30:  31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f 40\n"));
    EXPECT_EQ(out.find(" 41"), std::string::npos);
}

TEST_F(Fm, LogLines) {
    // The raise and clear log lines go to standard error.
    testing::internal::CaptureStderr();
    run("faults test raise 1 abc");
    run("faults test clear 1 abc");
    std::string err = testing::internal::GetCapturedStderr();
    const std::string ptr = ptr_text(records()[0]->data);
    // Both lines carry the same fields, the pointer to the copied data among them; only RAISED and
    // CLEARED differ.
    EXPECT_THAT(err, HasSubstr("Fault:\"FaultRecTest/Evt=COM/Sev=Warning/Rec=None\" RAISED "
                               "Gr:FREC Id:1 Len:3 Ptr:" +
                               ptr +
                               " Sev:WARNING Rec:NONE      File:fm/lib_fm_cli Line:463 "
                               "Cnt:1\n"));
    EXPECT_THAT(err, HasSubstr("Fault:\"FaultRecTest/Evt=COM/Sev=Warning/Rec=None\" CLEARED "
                               "Gr:FREC Id:1 Len:3 Ptr:" +
                               ptr +
                               " Sev:WARNING Rec:NONE      File:fm/lib_fm_cli Line:463 "
                               "Cnt:1\n"));
}

TEST_F(Fm, LongRaiseLineIsCutToItsBuffer) {
    // A 47-character name, a 15-character group and a 31-character file, together with the widest
    // line number, make the raise line longer than 159 characters.
    fm_reg_entry table[1] = {{0, 0, 2, 0, 0, {}}};
    std::memset(table[0].name, 'n', 47);
    ASSERT_EQ(fmRegisterGroup(&lg, 2, "ggggggggggggggg", table, 1), 0);
    const std::string file(31, 'f');
    testing::internal::CaptureStderr();
    // 4294967295 is the largest 32-bit value, the widest number the line field can print.
    fmFaultRecord(&lg, 2, 0, 4294967295u, file.c_str());
    fmFaultClearExt(&lg, 2, 0, 0, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    std::string raised = "Fault:\"" + std::string(47, 'n') + "\" RAISED Gr:ggggggggggggggg Id:0 " +
                         "Len:0 Ptr:" + ptr_text(nullptr) +
                         " Sev:WARNING Rec:NONE      File:" + file + " Line:4294967295 Cnt:1";
    std::string cleared = raised;
    cleared.replace(cleared.find("RAISED"), 6, "CLEARED");
    // The raise line is cut to its first 159 characters. The clear line, one character longer, is
    // checked whole.
    EXPECT_THAT(err, HasSubstr(raised.substr(0, 159) + "\n"));
    EXPECT_GT(raised.size(), 159u);
    EXPECT_THAT(err, HasSubstr(cleared + "\n"));
}

TEST_F(Fm, PrinterWritesNotification) {
    // The printer that init subscribes writes to standard output.
    testing::internal::CaptureStdout();
    run("faults test raise 4 x");
    std::string text = testing::internal::GetCapturedStdout();
    const std::string ptr = ptr_text(nullptr);
    EXPECT_THAT(text, HasSubstr("\nFault notification >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n"
                                "RAISED \"FaultRecTest/Evt=PRO/Sev=CRIT/Rec=CompRst\" Gr:FREC "
                                "Id:4 Len:1 Ptr:"));
    EXPECT_THAT(text,
                HasSubstr(" Evt:PROC   Sev:CRITIC  Rec:COMP_RST  File:fm/lib_fm_cli "
                          "Line:463 Cause:73\n"
                          "\n<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n"));
    testing::internal::CaptureStdout();
    run("faults test clear 4 x");
    text = testing::internal::GetCapturedStdout();
    EXPECT_THAT(text, HasSubstr("CLEARED \"FaultRecTest/Evt=PRO/Sev=CRIT/Rec=CompRst\""));
    // A clear prints severity CLEAR rather than the fault's own severity.
    EXPECT_THAT(text, HasSubstr(" Sev:CLEAR   Rec:COMP_RST "));
}

TEST_F(Fm, FailedAllocationDropsTheRaiseWithoutAMemoryFault) {
    // The memory fault of this module goes to group 3.
    lg.module_id = 1;
    // memory_set_lg points memory failure reporting at these globals; the end of the test undoes
    // it.
    memory_set_lg(&lg);
    // Group 3 is registered so that a memory fault would have somewhere to land. The empty records
    // and notes show that none is raised.
    fm_reg_entry mem[1] = {{0, 3, 4, 0, 0, "MemoryFailure"}};
    ASSERT_EQ(fmRegisterGroup(&lg, 3, "MEM", mem, 1), 0);
    subscribe_only_collector();
    char abc[] = "abc";
    // Each budget lets that many of the raise's allocations succeed and fails the next one. Every
    // failure must drop the whole raise, leaving no record, no note and no memory fault.
    for (int left = 0; left < 3; left++) {
        allocations_left = left;  // record, data copy, list node
        EXPECT_EQ(fmFaultRecordExt(&lg, 9, 1, 1, "f", 3, abc), -1);
        // The budget is restored before the checks, so the checks themselves never run short.
        allocations_left = -1;
        EXPECT_TRUE(records().empty()) << left;
        EXPECT_TRUE(notes.empty()) << left;
    }
    // A raise without data fails at its first allocation in the same way.
    allocations_left = 0;
    EXPECT_EQ(fmFaultRecord(&lg, 9, 2, 1, "f"), -1);
    allocations_left = -1;
    EXPECT_TRUE(records().empty());
    // The raise works once memory is back.
    run("faults test raise 1 abc");
    EXPECT_EQ(records().size(), 1u);
    // A real memory fault lands in the module's group.
    RecordMemFailureFault(&lg);
    ASSERT_EQ(records().size(), 2u);
    EXPECT_EQ(records()[0]->def->group, 3);
    EXPECT_STREQ(records()[0]->file, "memory");
    memory_unset_lg(&lg);
}

// Without a command tree, init aborts with a message matching the assertion text. EXPECT_DEATH
// runs it in a child, so here lg stays uninitialised and every later call returns -1.
TEST(FmInit, MissingCommandTreeIsAProgrammingError) {
    lib_globals lg{};
    EXPECT_DEATH(fmInitFaultRecording(&lg), "ctree!=0");
    EXPECT_EQ(fmRegisterGroup(&lg, 9, "FREC", tqmFmTestRegTab, 5), -1);
    EXPECT_EQ(fmFaultRecord(&lg, 9, 0, 1, "f"), -1);
    EXPECT_EQ(fmSubscribe(&lg, 5, 0, 13, collect, nullptr), -1);
}

}  // namespace
