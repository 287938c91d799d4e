/*
 * Records faults of registered groups, logs them and tells subscribers. fmInitFaultRecording makes
 * the context, installs the fault commands and the test group, subscribes the stdout printer and
 * hooks memory failures, so the command tree must exist first. Groups register tables of
 * definitions indexed by fault id. fmFaultRecordExt finds or makes a record for a definition and
 * its data, moves it to the head of the record list, logs it and notifies subscribers;
 * fmFaultClearExt marks a record cleared the same way. The list therefore stays most-recent first,
 * the order the show command prints. fmCleanFaultRecording frees records, groups and the context.
 */
#include "lib/fm/fm.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "lib/cli/cli.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_assert.h"
#include "pal/pal_memory.h"

namespace {

constexpr const char *kUnit = "fm";

// Command flag of the fault commands.
constexpr uint16_t kFmCliFlag = 0x0800;

// The raise line is built in a buffer of this size and cut to it: 152 bytes
// where pointers print in 8 digits, grown by the extra digits of ours so
// the library's own faults still fit.
constexpr size_t kRaiseLineSize = 152 + 2 * (sizeof(void *) - 4);
// Room for the longest clear line (names, group and file at their limits).
constexpr size_t kClearLineSize = 512;
// Room for the notification line, which adds the event and cause to the fields of a clear line.
constexpr size_t kNotifyLineSize = 512;

// The file and lines the test command reports as the raiser: one line for raises with data, one
// for raises without.
constexpr const char *kTestFile = "fm/lib_fm_cli";
constexpr uint32_t kTestRaiseDataLine = 463;
constexpr uint32_t kTestRaiseLine = 472;

// Names are padded to a common width so log and show lines align; each table's last entry is what
// name_of prints for an out-of-range number.
constexpr const char *kSeverityNames[] = {"CLEAR  ", "UNKNOWN", "WARNING", "MINOR  ",
                                          "MAJOR  ", "CRITIC ", "MAX "};
constexpr const char *kRecoveryNames[] = {"NONE     ", "COMP_RST ", "COMP_F/O ",
                                          "NODE_S/O ", "NODE_F/O ", "NODE_F/F ",
                                          "APPL_RST ", "CLUS_RES ", "MAX      "};
constexpr const char *kEventNames[] = {"COMM  ", "QOS   ", "PROC  ", "EQUIP ",
                                       "ENVIR ", "ALL   ", "MAX   "};

// Out-of-range numbers read as the table's last entry ("MAX").
template <size_t N>
const char *name_of(const char *const (&table)[N], uint32_t value) {
    // With kSeverityNames and its 7 entries, severity 3 prints "MINOR  " and 9 prints "MAX ".
    return table[value < N ? value : N - 1];
}

// Copies at most size - 1 bytes and terminates.
void copy_cut(char *dst, size_t size, const char *src) {
    // A null source copies as an empty string; size must be at least 1 to leave room for the
    // terminator.
    if (src == nullptr) {
        src = "";
    }
    // strnlen stops at size - 1, so at most that much of the source is read: size 8 and
    // "FaultRecTest" give "FaultRe".
    size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The record list is changed in place: fault recording must not allocate
// through the failure-handling allocators, whose failure raises a fault.
void move_head(struct list *list, struct listnode *node) {
    // A record already at the head is left alone; otherwise it moves there, which keeps the list
    // most-recent first.
    if (list->head != node) {
        listnode_unlink(list, node);
        listnode_link_head(list, node);
    }
}

void record_free(struct fm_fault_rec *rec) {
    // Data of length 0 is the raiser's pointer, kept only as a key and not owned, so only copied
    // bytes are freed.
    if (rec->data_len > 0) {
        pal_mem_free(MTYPE_FM, rec->data);
    }
    pal_mem_free(MTYPE_FM, rec);
}

void group_free(struct fm_group *g) {
    pal_mem_free(MTYPE_FM, g->defs);
    pal_mem_free(MTYPE_FM, g);
}

struct fm_group *group_of(struct fm_ctx *fm, uint32_t group) {
    // Group 0 never names a group; valid numbers run from 1 to FM_GROUP_LAST.
    if (fm == nullptr || group == 0 || group > FM_GROUP_LAST) {
        return nullptr;
    }
    return fm->groups[group];
}

struct fm_fault_def *def_of(struct fm_ctx *fm, uint32_t group, uint32_t id) {
    struct fm_group *g = group_of(fm, group);
    // Ids index the definitions directly, so an id at or past count is unknown.
    if (g == nullptr || id >= g->count) {
        return nullptr;
    }
    return &g->defs[id];
}

struct fm_ctx *ctx_of(struct lib_globals *lg) {
    return lg == nullptr ? nullptr : lg->fm_ctx;
}

// A record matches on its definition, its data length and either the data
// bytes or, for length 0, the raiser's pointer.
struct listnode *find_record(struct fm_ctx *fm, const struct fm_fault_def *def, uint32_t length,
                             const void *data) {
    for (struct listnode *n = fm->records.head; n != nullptr; n = n->next) {
        auto *rec = static_cast<struct fm_fault_rec *>(n->data);
        // The same fault with different data is a separate record: raising one id with data "a"
        // and then with "b" keeps two records.
        if (rec->def != def || rec->data_len != length) {
            continue;
        }
        // A raise without data (null pointer, length 0) matches the single record kept under the
        // null key for that definition.
        if (length == 0 ? rec->data == data
                        : (data != nullptr && std::memcmp(rec->data, data, length) == 0)) {
            return n;
        }
    }
    return nullptr;
}

struct listnode *new_record(struct fm_ctx *fm, struct fm_fault_def *def, uint32_t length,
                            void *data) {
    // Each allocation failure undoes what was already built and returns null.
    auto *rec =
        static_cast<struct fm_fault_rec *>(pal_mem_calloc(MTYPE_FM, sizeof(struct fm_fault_rec)));
    if (rec == nullptr) {
        return nullptr;
    }
    rec->def = def;
    rec->data_len = length;
    rec->data = data;
    // Only bytes are copied; for length 0 the caller's pointer is stored as it is.
    if (length > 0) {
        rec->data = pal_mem_malloc(MTYPE_FM, length);
        if (rec->data == nullptr) {
            pal_mem_free(MTYPE_FM, rec);
            return nullptr;
        }
        std::memcpy(rec->data, data, length);
    }
    auto *node =
        static_cast<struct listnode *>(pal_mem_calloc(MTYPE_LISTNODE, sizeof(struct listnode)));
    if (node == nullptr) {
        record_free(rec);
        return nullptr;
    }
    node->data = rec;
    listnode_link_head(&fm->records, node);
    return node;
}

// Raise and clear times are shown as calendar dates, so they come from the
// wall clock; the boot-relative clock would print them as days of 1970.
void now(struct pal_timeval *tv) {
    *tv = {};
    struct timeval wall {};
    // When the clock fails, the time stays zero, which show_record treats as no clear time.
    if (pal_time_get_tod(&wall) == 0) {
        tv->sec = static_cast<int32_t>(wall.tv_sec);
        tv->usec = static_cast<int32_t>(wall.tv_usec);
    }
}

void notify(struct lib_globals *lg, struct fm_ctx *fm, const struct fm_fault_def *def,
            uint32_t severity, const struct pal_timeval &when, uint32_t length, const void *data,
            const char *file, uint32_t line) {
    // A clear passes severity 0, but the min_severity test looks at the definition's severity, so
    // a clear reaches the same subscribers its raise did.
    for (const struct fm_subscription &s : fm->subs) {
        if (s.callback == nullptr) {
            continue;
        }
        // FM_GROUP_ALL subscribes to every group and FM_EVENT_ALL to every event.
        if (s.group != def->group && s.group != FM_GROUP_ALL) {
            continue;
        }
        if (s.event_filter != FM_EVENT_ALL && s.event_filter != def->event) {
            continue;
        }
        if (def->severity < s.min_severity) {
            continue;
        }
        s.callback(lg, s.user, def->group, def->id, def->event, severity, def->recovery, def->cause,
                   static_cast<uint32_t>(when.sec), static_cast<uint32_t>(when.usec), length, data,
                   file, line);
    }
}

void fault_line(char *buf, size_t size, const char *verb, struct fm_ctx *fm,
                const struct fm_fault_rec *rec) {
    const struct fm_fault_def *def = rec->def;
    // zsnprintf cuts the output at size; with 8-byte pointers the raise buffer is 152 + 2 * 4 =
    // 160 bytes.
    zsnprintf(buf, size,
              "Fault:\"%s\" %s Gr:%s Id:%d Len:%d Ptr:%p Sev:%s Rec:%s File:%s Line:%u Cnt:%u",
              def->name, verb, fm->groups[def->group]->name, def->id, rec->data_len, rec->data,
              name_of(kSeverityNames, def->severity), name_of(kRecoveryNames, def->recovery),
              rec->file, rec->line, rec->count);
}

void log_raise(struct lib_globals *lg, struct fm_ctx *fm, const struct fm_fault_rec *rec) {
    char text[kRaiseLineSize];
    fault_line(text, sizeof text, "RAISED", fm, rec);
    // The definition's severity picks the log level: 1 (UNKNOWN) logs as info, 5 (CRITIC) as an
    // error, 0 and 2 to 4 as warnings, and anything above 5 is not logged.
    switch (rec->def->severity) {
        case 1:
            zlog_info(lg, "%s", text);
            break;
        case 5:
            zlog_err(lg, "%s", text);
            break;
        case 0:
        case 2:
        case 3:
        case 4:
            zlog_warn(lg, "%s", text);
            break;
        default:
            break;
    }
}

// "Thu Jan  1 00:16:40" of the ctime text, without the year and newline.
void calendar(const struct pal_timeval &tv, char (&out)[26]) {
    if (pal_time_calendar(tv.sec, out) != 0) {
        // A failed conversion leaves an empty string rather than the buffer's old contents.
        out[0] = '\0';
        return;
    }
    size_t n = std::strlen(out);
    // Drops the last 6 bytes, the space, four-digit year and newline: 25 bytes of ctime text are
    // cut at 19. A string shorter than 6 bytes comes out empty.
    out[n >= 6 ? n - 6 : 0] = '\0';
}

enum class Which { All, Active, Cleared };

Which which_of(const char *word) {
    // Any word other than "active" or "cleared" selects all records.
    if (std::strcmp(word, "active") == 0) {
        return Which::Active;
    }
    if (std::strcmp(word, "cleared") == 0) {
        return Which::Cleared;
    }
    return Which::All;
}

bool selected(Which which, const struct fm_fault_rec *rec) {
    switch (which) {
        case Which::Active:
            return rec->active != 0;
        case Which::Cleared:
            return rec->active == 0;
        default:
            return true;
    }
}

// A WORD after the filter names the process the command is meant for.
bool for_us(struct lib_globals *lg, int argc, char **argv) {
    // With no WORD every process answers; with one, only the process whose progname matches.
    return argc < 2 || std::strcmp(argv[1], lg->progname) == 0;
}

void show_record(struct cli_ctx *ctx, struct fm_ctx *fm, const struct fm_fault_rec *rec) {
    const struct fm_fault_def *def = rec->def;
    char when[26];
    cli_out(ctx, "\n    %s:%s (%d)\n", fm->groups[def->group]->name, def->name, def->id);
    cli_out(ctx, "    Event:%s  Sev:%s  Rec:%s  Cause:%d\n", name_of(kEventNames, def->event),
            name_of(kSeverityNames, def->severity), name_of(kRecoveryNames, def->recovery),
            def->cause);
    cli_out(ctx, "    State:%s Count:%d  SeqNum:%d  Loc:%s:%d\n",
            rec->active ? "Active " : "Cleared", rec->count, rec->seq, rec->file, rec->line);
    calendar(rec->first, when);
    cli_out(ctx, "    First:%s ::%lu [us]\n", when, static_cast<unsigned long>(rec->first.usec));
    calendar(rec->last, when);
    cli_out(ctx, "    Last :%s ::%lu [us]\n", when, static_cast<unsigned long>(rec->last.usec));
    // A record never cleared has a zero clear time and gets no Clear line.
    if (rec->clear.sec != 0 || rec->clear.usec != 0) {
        calendar(rec->clear, when);
        cli_out(ctx, "    Clear:%s ::%lu [us]\n", when,
                static_cast<unsigned long>(rec->clear.usec));
    }
    cli_out(ctx, "    DataLen:%d  DataPtr:%p\n", rec->data_len, rec->data);
    // Only copied data has bytes to dump; a length-0 record shows just its key pointer.
    if (rec->data_len > 0) {
        _DumpData(ctx, rec->data, rec->data_len, 6);
    }
    cli_out(ctx, "\n");
}

int show_faults(struct cli_ctx *ctx, int argc, char **argv) {
    struct lib_globals *lg = ctx->lg;
    struct fm_ctx *fm = ctx_of(lg);
    // Without the fault context, a filter word, or a WORD naming this process, the command prints
    // nothing and still reports success.
    if (fm == nullptr || argc < 1 || !for_us(lg, argc, argv)) {
        return CLI_RESULT_OK;
    }
    Which which = which_of(argv[0]);
    cli_out(ctx, "\nFaults detected in process: %s\n", lg->progname);
    for (struct listnode *n = fm->records.head; n != nullptr; n = n->next) {
        auto *rec = static_cast<const struct fm_fault_rec *>(n->data);
        if (selected(which, rec)) {
            show_record(ctx, fm, rec);
        }
    }
    return CLI_RESULT_OK;
}

int faults_delete(struct cli_ctx *ctx, int argc, char **argv) {
    struct lib_globals *lg = ctx->lg;
    struct fm_ctx *fm = ctx_of(lg);
    if (fm == nullptr || argc < 1 || !for_us(lg, argc, argv)) {
        return CLI_RESULT_OK;
    }
    Which which = which_of(argv[0]);
    struct listnode *next;
    for (struct listnode *n = fm->records.head; n != nullptr; n = next) {
        // next is read before the node is unlinked and freed.
        next = n->next;
        auto *rec = static_cast<struct fm_fault_rec *>(n->data);
        if (selected(which, rec)) {
            listnode_unlink(&fm->records, n);
            record_free(rec);
            listnode_free(n);
        }
    }
    return CLI_RESULT_OK;
}

int show_proc_names(struct cli_ctx *ctx, int, char **) {
    cli_out(ctx, "%s\n", ctx->lg->progname);
    return CLI_RESULT_OK;
}

// Fault ids come from the command line: plain unsigned decimal, whole word.
bool parse_id(const char *text, uint32_t *id) {
    // Accepts only a whole decimal number: "12" gives 12, while "12x", "", "-1" and "4294967296"
    // (past uint32_t) are refused.
    const char *end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, *id, 10);
    return ec == std::errc() && p == end && p != text;
}

int faults_test(struct cli_ctx *ctx, int argc, char **argv) {
    struct lib_globals *lg = ctx->lg;
    uint32_t id;
    if (argc < 2 || !parse_id(argv[1], &id)) {
        return CLI_RESULT_OK;
    }
    // The optional third word is the fault data, and its length excludes the terminator. A clear
    // must give the same text to find the record that a raise with data made.
    char *data = argc > 2 ? argv[2] : nullptr;
    uint32_t length = data != nullptr ? static_cast<uint32_t>(std::strlen(data)) : 0;
    if (std::strcmp(argv[0], "raise") == 0) {
        if (data != nullptr) {
            fmFaultRecordExt(lg, FM_TEST_GROUP, id, kTestRaiseDataLine, kTestFile, length, data);
        } else {
            fmFaultRecord(lg, FM_TEST_GROUP, id, kTestRaiseLine, kTestFile);
        }
    } else {
        // Any first word other than "raise" clears.
        fmFaultClearExt(lg, FM_TEST_GROUP, id, length, data);
    }
    return CLI_RESULT_OK;
}

const char *kShowHelp[] = {"Show command", nullptr};
const char *kFaultsHelp[] = {"Fault management command", nullptr};

struct cli_element show_faults_cli =
    CLI_ELEMENT("show faults (all|active|cleared) (WORD|)", show_faults, kShowHelp);
struct cli_element faults_delete_cli =
    CLI_ELEMENT("faults delete (all|active|cleared) (WORD|)", faults_delete, kFaultsHelp);
struct cli_element show_proc_names_cli = CLI_ELEMENT("show proc-names", show_proc_names, kShowHelp);
struct cli_element faults_test_cli =
    CLI_ELEMENT("faults test (raise|clear) WORD (WORD|)", faults_test, kFaultsHelp);

// The memory module's failure fault: memory lies below fault recording, so
// it records through this hook.
void memory_failure_record(lib_globals *lg, uint16_t group, uint32_t line, const char *unit) {
    // The failure is recorded as fault 0 of the group the memory module passes, with its unit as
    // the file.
    fmFaultRecord(lg, group, 0, line, unit);
}

}  // namespace

// The test group's definitions, registered in fmCliInit as FM_TEST_GROUP under the name "FREC".
// fmRegisterGroup writes a terminator into each entry's name, so the table cannot be const.
struct fm_reg_entry tqmFmTestRegTab[FM_TEST_FAULTS] = {
    {0, 0, 2, 0, 73, "FaultRecTest/Evt=COM/Sev=Unknown/Rec=None"},
    {1, 0, 2, 0, 73, "FaultRecTest/Evt=COM/Sev=Warning/Rec=None"},
    {2, 0, 2, 0, 73, "FaultRecTest/Evt=COM/Sev=Minor/Rec=None"},
    {3, 0, 2, 0, 73, "FaultRecTest/Evt=COM/Sev=Major/Rec=None"},
    {4, 2, 5, 1, 73, "FaultRecTest/Evt=PRO/Sev=CRIT/Rec=CompRst"},
};

int fmInitFaultRecording(struct lib_globals *lg) {
    // lg->fm_ctx is set before fmCliInit, which registers the test group and the printer
    // subscription through it.
    auto *fm = static_cast<struct fm_ctx *>(pal_mem_calloc(MTYPE_FM, sizeof(struct fm_ctx)));
    if (fm == nullptr) {
        return -1;
    }
    link_list_init(&fm->records, nullptr, nullptr);
    lg->fm_ctx = fm;
    fmCliInit(lg);
    // The memory hook is set last, once recording can take the fault it reports.
    memory_failure_hook_set(memory_failure_record);
    return 0;
}

void fmCleanFaultRecording(struct lib_globals *lg) {
    struct fm_ctx *fm = ctx_of(lg);
    if (fm == nullptr) {
        return;
    }
    struct listnode *next;
    // Records and their nodes are freed directly; the subscription slots live inside the context
    // and go with it.
    for (struct listnode *n = fm->records.head; n != nullptr; n = next) {
        next = n->next;
        record_free(static_cast<struct fm_fault_rec *>(n->data));
        listnode_free(n);
    }
    // Every group slot is checked, including 0, which registration never fills.
    for (struct fm_group *g : fm->groups) {
        if (g != nullptr) {
            group_free(g);
        }
    }
    pal_mem_free(MTYPE_FM, fm);
    lg->fm_ctx = nullptr;
}

int fmCliInit(struct lib_globals *lg) {
    struct cli_tree *ctree = lg->cli_tree;
    if (ctree == nullptr) {
        // The commands need the command tree; a missing tree is an assertion failure.
        pal_assert_fail("ctree!=0", kUnit, __LINE__, __func__);
    }
    for (struct cli_element *cel :
         {&show_faults_cli, &faults_delete_cli, &show_proc_names_cli, &faults_test_cli}) {
        cli_install_gen(ctree, CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, kFmCliFlag, cel);
    }
    fmRegisterGroup(lg, FM_TEST_GROUP, "FREC", tqmFmTestRegTab, FM_TEST_FAULTS);
    // The printer subscribes to all events of all groups from severity 0. Its user is the context,
    // which fmPrintNotification reads back.
    fmSubscribe(lg, FM_EVENT_ALL, 0, FM_GROUP_ALL, fmPrintNotification, lg->fm_ctx);
    return 0;
}

int fmRegisterGroup(struct lib_globals *lg, uint16_t group, const char *name,
                    struct fm_reg_entry *table, uint16_t count) {
    struct fm_ctx *fm = ctx_of(lg);
    // A group number can be registered only once. Every entry is checked before any allocation, so
    // a bad table leaves nothing registered.
    if (fm == nullptr || group == 0 || group > FM_GROUP_LAST || count == 0 || table == nullptr ||
        fm->groups[group] != nullptr) {
        return -1;
    }
    for (uint16_t i = 0; i < count; i++) {
        const struct fm_reg_entry &e = table[i];
        if (e.id >= count || e.name[0] == '\0' || e.event > FM_EVENT_MAX ||
            e.severity > FM_SEVERITY_MAX || e.recovery > FM_RECOVERY_MAX ||
            e.cause > FM_CAUSE_MAX) {
            return -1;
        }
    }
    auto *g = static_cast<struct fm_group *>(pal_mem_calloc(MTYPE_FM, sizeof(struct fm_group)));
    if (g == nullptr) {
        return -1;
    }
    g->defs = static_cast<struct fm_fault_def *>(
        pal_mem_calloc(MTYPE_FM, sizeof(struct fm_fault_def) * count));
    if (g->defs == nullptr) {
        pal_mem_free(MTYPE_FM, g);
        return -1;
    }
    g->count = count;
    copy_cut(g->name, sizeof g->name, name);
    // Each entry lands at defs[e.id], so entries may come in any order. With every id below count,
    // a duplicate id finds an already named slot, and the whole group is dropped.
    for (uint16_t i = 0; i < count; i++) {
        struct fm_reg_entry &e = table[i];
        struct fm_fault_def &d = g->defs[e.id];
        // Names are never empty, so a filled definition has one.
        if (d.name[0] != '\0') {
            group_free(g);
            return -1;
        }
        e.name[sizeof e.name - 1] = '\0';
        d.group = group;
        d.id = e.id;
        d.event = static_cast<uint8_t>(e.event);
        d.severity = static_cast<uint8_t>(e.severity);
        d.recovery = static_cast<uint8_t>(e.recovery);
        d.cause = static_cast<uint8_t>(e.cause);
        copy_cut(d.name, sizeof d.name, e.name);
    }
    fm->groups[group] = g;
    return 0;
}

int fmFaultRecordExt(struct lib_globals *lg, uint16_t group, uint32_t id, uint32_t line,
                     const char *file, uint32_t length, void *data) {
    struct fm_ctx *fm = ctx_of(lg);
    struct fm_fault_def *def = def_of(fm, group, id);
    if (def == nullptr) {
        return -1;
    }
    // Data without bytes to copy can only serve as a key.
    if (data == nullptr) {
        length = 0;
    }
    // The sequence number advances even when the record cannot be allocated.
    fm->seq++;
    struct listnode *node = find_record(fm, def, length, data);
    if (node != nullptr) {
        move_head(&fm->records, node);
    } else {
        node = new_record(fm, def, length, data);
        if (node == nullptr) {
            return -1;
        }
    }
    auto *rec = static_cast<struct fm_fault_rec *>(node->data);
    rec->active = 1;
    // count counts the raises of a record and a clear never resets it; a count of 1 marks the
    // first raise, which sets first and adds to distinct.
    rec->count++;
    rec->seq = fm->seq;
    copy_cut(rec->file, sizeof rec->file, file);
    rec->line = line;
    now(&rec->last);
    if (rec->count == 1) {
        rec->first = rec->last;
        fm->distinct++;
    }
    log_raise(lg, fm, rec);
    // Subscribers get the caller's data, file and line, not the stored copy.
    notify(lg, fm, def, def->severity, rec->last, length, data, file, line);
    return 0;
}

int fmFaultRecord(struct lib_globals *lg, uint16_t group, uint32_t id, uint32_t line,
                  const char *file) {
    return fmFaultRecordExt(lg, group, id, line, file, 0, nullptr);
}

int fmFaultClearExt(struct lib_globals *lg, uint16_t group, uint32_t id, uint32_t length,
                    void *data) {
    struct fm_ctx *fm = ctx_of(lg);
    struct fm_fault_def *def = def_of(fm, group, id);
    if (def == nullptr) {
        return -1;
    }
    if (data == nullptr) {
        length = 0;
    }
    struct listnode *node = find_record(fm, def, length, data);
    if (node == nullptr) {
        return -1;
    }
    auto *rec = static_cast<struct fm_fault_rec *>(node->data);
    // Clearing a record that is not active returns -1 without logging or notifying, as does
    // clearing one that was never raised.
    if (!rec->active) {
        return -1;
    }
    fm->seq++;
    move_head(&fm->records, node);
    now(&rec->clear);
    rec->active = 0;
    rec->seq = fm->seq;
    char text[kClearLineSize];
    fault_line(text, sizeof text, "CLEARED", fm, rec);
    zlog_warn(lg, "%s", text);
    // Severity 0 marks a clear for subscribers; the file and line are those of the last raise.
    notify(lg, fm, def, 0, rec->clear, length, data, rec->file, rec->line);
    return 0;
}

int fmSubscribe(struct lib_globals *lg, uint32_t event_filter, uint32_t min_severity,
                uint16_t group, fm_notify_fn callback, void *user) {
    struct fm_ctx *fm = ctx_of(lg);
    // FM_GROUP_ALL is the one number above FM_GROUP_LAST a subscription may name.
    if (fm == nullptr || callback == nullptr || (group > FM_GROUP_LAST && group != FM_GROUP_ALL) ||
        fm->sub_count >= FM_SUBSCRIPTION_MAX) {
        return -1;
    }
    struct fm_subscription *free_slot = nullptr;
    // The first empty slot is kept while the scan goes on. A second subscription with the same
    // group and user is refused.
    for (struct fm_subscription &s : fm->subs) {
        if (s.callback == nullptr) {
            if (free_slot == nullptr) {
                free_slot = &s;
            }
        } else if (s.group == group && s.user == user) {
            return -1;
        }
    }
    if (free_slot == nullptr) {
        return -1;
    }
    // An event filter above FM_EVENT_ALL becomes FM_EVENT_ALL and so matches every event.
    free_slot->event_filter = event_filter > FM_EVENT_ALL ? FM_EVENT_ALL : event_filter;
    free_slot->min_severity = min_severity;
    free_slot->group = group;
    free_slot->callback = callback;
    free_slot->user = user;
    fm->sub_count++;
    return 0;
}

int fmRenotifySubscriber(struct lib_globals *lg, void *user) {
    struct fm_ctx *fm = ctx_of(lg);
    if (fm == nullptr || user == nullptr) {
        return -1;
    }
    // Replays each active record to this user's subscriptions, with the definition's severity and
    // the last raise time.
    for (struct listnode *n = fm->records.head; n != nullptr; n = n->next) {
        auto *rec = static_cast<const struct fm_fault_rec *>(n->data);
        const struct fm_fault_def *def = rec->def;
        if (!rec->active) {
            continue;
        }
        for (const struct fm_subscription &s : fm->subs) {
            if (s.callback == nullptr || s.user != user) {
                continue;
            }
            if ((s.group != def->group && s.group != FM_GROUP_ALL) ||
                (s.event_filter != FM_EVENT_ALL && s.event_filter != def->event) ||
                def->severity < s.min_severity) {
                continue;
            }
            s.callback(lg, s.user, def->group, def->id, def->event, def->severity, def->recovery,
                       def->cause, static_cast<uint32_t>(rec->last.sec),
                       static_cast<uint32_t>(rec->last.usec), rec->data_len, rec->data, rec->file,
                       rec->line);
            // One call per record, even when several of the user's subscriptions match.
            break;
        }
    }
    return 0;
}

void fmPrintNotification(struct lib_globals *lg, void *user, uint16_t group, uint32_t id,
                         uint32_t event, uint32_t severity, uint32_t recovery, uint32_t cause,
                         uint32_t, uint32_t, uint32_t length, const void *data, const char *file,
                         uint32_t line) {
    // A non-null user is taken as the fault context, as in fmCliInit's subscription; a null user
    // falls back to the context of lg.
    struct fm_ctx *fm = user != nullptr ? static_cast<struct fm_ctx *>(user) : ctx_of(lg);
    // An unknown group or id prints empty names rather than failing.
    const struct fm_fault_def *def = def_of(fm, group, id);
    char text[kNotifyLineSize];
    zsnprintf(text, sizeof text,
              "%s \"%s\" Gr:%s Id:%d Len:%d Ptr:%p Evt:%s Sev:%s Rec:%s File:%s Line:%u "
              "Cause:%u\n",
              severity > 0 ? "RAISED" : "CLEARED", def != nullptr ? def->name : "",
              def != nullptr ? fm->groups[group]->name : "", id, length, data,
              name_of(kEventNames, event), name_of(kSeverityNames, severity),
              name_of(kRecoveryNames, recovery), file != nullptr ? file : "", line, cause);
    std::fputs("\nFault notification >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n", stdout);
    std::fputs(text, stdout);
    std::fputs("\n<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n", stdout);
    std::fflush(stdout);
}

void _DumpData(struct cli_ctx *out, const void *data, uint32_t length, int indent) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    // At most 64 bytes are dumped, 16 to a row after the row's offset: 20 bytes give rows 00 and
    // 10, the second holding 4 bytes.
    uint32_t count = length < 64 ? length : 64;
    char pad[64];
    // A negative indent becomes 0 and a large one is capped at 63 spaces.
    size_t n =
        indent < 0 ? 0 : (static_cast<size_t>(indent) < sizeof pad ? indent : sizeof pad - 1);
    std::memset(pad, ' ', n);
    pad[n] = '\0';
    for (uint32_t i = 0; i < count; i++) {
        if (i % 16 == 0) {
            cli_out(out, "%s%02x: ", pad, i);
        }
        cli_out(out, " %02x", bytes[i]);
        if (i % 16 == 15 || i + 1 == count) {
            cli_out(out, "\n");
        }
    }
}
