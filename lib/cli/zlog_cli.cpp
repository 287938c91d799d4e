/*
 * Wires the logging commands of the command line to a daemon's log handle: console, monitor,
 * syslog, two log files, timestamp precision and per-module levels. Each handler checks its words,
 * then sets fields and flags of the handle that handle_of picks (the running one, else the
 * default) or calls the platform log layer. zlog_config_encode reads the same fields back and
 * writes each one that differs from its start value as the command that sets it, so the saved text
 * replays. Both log files are named by a bare word placed under ZLOG_CLI_LOG_DIR, and the show and
 * clear commands walk each file together with its numbered backups. zlog_cli_init and
 * zlog_cli_init_omu put the command records into a tree; the second serves the OMU module and
 * marks most records with ZLOG_CLI_OMU_CODE.
 */
#include "lib/cli/zlog_cli.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/modbmap.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog.h"
#include "pal/pal_assert.h"

namespace {

constexpr const char *kUnit = "zlog_cli";

// The console level the encoder treats as needing no line: a handle whose console is on at level 2
// writes nothing, while "logging console" with no level sets 7 and so is written back as "logging
// console 7".
constexpr uint32_t kConsoleLevelStart = 2;
// Taken when "logging console" comes without a level; the monitor and logging log file defaults
// below play the same part for their commands.
constexpr uint32_t kConsoleLevelDefault = 7;
constexpr uint32_t kMonitorLevelDefault = 5;
constexpr uint32_t kLogfileLevelDefault = 6;
constexpr int32_t kLogfileSizeDefault = 4096;
constexpr uint32_t kLevelMax = 7;
// The "log trap" line is written only when the handle's max_priority differs from this.
constexpr int32_t kMaxPriorityStart = 7;
// "show debug logfile" reads pieces of up to 79 characters, "last" of 255.
constexpr int kShowPiece = 80;
constexpr int kLastPiece = 256;
// Room for the log directory, a name of at most ZLOG_CLI_NAME_MAX characters and a backup suffix
// such as ".3"; backup_path reports when a path does not fit.
constexpr int kPathMax = 512;

constexpr const char *kMsgInvalidLevel = "%% invalid value/range \n";
constexpr const char *kMsgGlobalPath =
    "%% Global path is not allowed in non-privileged VR context\n";
constexpr const char *kMsgSetFileError = "%% Error while setting logging to file\n";
constexpr const char *kMsgUnsetFileError = "%% Error while canceling Logging to a file\n";
constexpr const char *kMsgNameTooLong = "Failed, logfile name should not be longer than %d chars\n";
constexpr const char *kMsgSpecialChars = "Logfile name should not contain special characters\n";
constexpr const char *kMsgNotSet = "Specified log file %s is not set.\n";
constexpr const char *kMsgNoLogFile = "No log file configured.\n";
constexpr const char *kMsgOpenError = "Error while opening the file\n";
constexpr const char *kMsgReadError = "Error while reading the file\n";
constexpr const char *kClearedText = "SYSLOG: Logging logfile (messages) cleared by user";

// Words of "logging timestamp" by precision, ended by key 0.
constexpr zlog_key_text kTimestampWords[] = {
    {ZLOG_TIME_USEC, "microseconds"},
    {ZLOG_TIME_MSEC, "milliseconds"},
    {ZLOG_TIME_SEC, "seconds"},
    {0, nullptr},
};

// The logging modules of the suite that "logging level" names.
// clang-format off
#define ZLOG_MODULES(X)                                                      \
    X(raq) X(rip) X(ripng) X(ospf) X(ospf6) X(isis) X(fenwa) X(ldp) X(rsvp) \
    X(mrib) X(pim) X(dvmrp) X(auth) X(lacp) X(stp) X(rstp) X(mstp) X(oam)   \
    X(lmp) X(tesk) X(rib) X(lsm) X(bgp)
// clang-format on
#define ZLOG_MODULE_WORD(m) #m,
// The module keywords of "logging level" besides "all".
constexpr const char *kModuleWords[] = {ZLOG_MODULES(ZLOG_MODULE_WORD)};
// Besides naming the keyword, "all" is what log_level_set compares argv[0] against to choose
// between one record and every record.
constexpr const char *kAllModules = "all";

// A handle set for the running context wins over the default one; with no lib_globals there is
// none, and every caller then skips its work or reports an error.
zlog_handle *handle_of(lib_globals *lg) {
    if (lg == nullptr) {
        return nullptr;
    }
    return lg->zlog != nullptr ? lg->zlog : lg->zlog_default;
}

// A level or size argument: decimal, whole word.
bool parse_number(const char *text, uint32_t *value) {
    // The first character must be a digit, so "-1", "+3" or an empty word fail here before
    // cmd_str2int is asked. A number that parses but is too large, such as "8" for a level, passes
    // and is left to the caller's range check.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    int error = 0;
    *value = cmd_str2int(text, &error);
    return error == 0;
}

// Names of the log-file commands become file names under the log
// directory: letters, digits and '_' only, so no path can be smuggled in.
bool log_name_ok(cli_ctx *ctx, const char *name) {
    // Checked before the characters so an overlong name gets the length message even when it also
    // holds special characters.
    if (std::strlen(name) > ZLOG_CLI_NAME_MAX) {
        cli_out(ctx, kMsgNameTooLong, ZLOG_CLI_NAME_MAX);
        return false;
    }
    for (const char *p = name; *p != '\0'; p++) {
        // The cast keeps bytes above 127 from reaching isalnum as negative values; such bytes,
        // '.', '/' and '-' all fail, so the name "../x" is refused.
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') {
            cli_out(ctx, kMsgSpecialChars);
            return false;
        }
    }
    return true;
}

void log_path(char *buf, size_t size, const char *name) {
    // The name is appended directly to the directory string, so name_in_log_dir can later strip
    // exactly that prefix to recover the name.
    zsnprintf(buf, size, "%s%s", ZLOG_CLI_LOG_DIR, name);
}

// The name a stored path was configured with, or NULL when the path does
// not lie directly in the log directory.
const char *name_in_log_dir(const char *path) {
    // For a stored path equal to the directory followed by "debug1", the result is "debug1"; a
    // path elsewhere, or one that is only the directory, gives NULL and the encoder then writes no
    // debug line.
    size_t dir_len = std::strlen(ZLOG_CLI_LOG_DIR);
    if (path == nullptr || std::strncmp(path, ZLOG_CLI_LOG_DIR, dir_len) != 0 ||
        path[dir_len] == '\0') {
        return nullptr;
    }
    return path + dir_len;
}

bool backup_path(char *buf, size_t size, const char *path, int n) {
    // The result names the backup as PATH.N, e.g. "PATH.0" for N 0. A negative or too-large length
    // means the name was cut, and that backup is skipped rather than a wrong file being touched.
    int len = zsnprintf(buf, size, "%s.%d", path, n);
    return len > 0 && static_cast<size_t>(len) < size;
}

bool file_exists(const char *path) {
    return access(path, F_OK) == 0;
}

// Opening with "w" and closing empties the file.
bool empty_file(const char *path) {
    // A file that does not exist is created empty; failure to open (no permission, missing
    // directory) returns false and creates nothing.
    FILE *f = std::fopen(path, "w");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

void empty_backups(const char *path) {
    char backup[kPathMax];
    // Walks from PAL_LOG_BACKUPS down to 0 and only empties backups that already exist, so
    // clearing never creates new backup files.
    for (int n = PAL_LOG_BACKUPS; n >= 0; n--) {
        if (backup_path(backup, sizeof backup, path, n) && file_exists(backup)) {
            empty_file(backup);
        }
    }
}

// Whether MODULE names this daemon: its program name, or that name
// without its last character ("ospf" for "ospfd"), ignoring case.
bool names_program(const char *word, const char *progname) {
    // An exact match comes first; otherwise the word must be exactly one character shorter than
    // the program name and match the rest, so "ospf" names "ospfd" while "ospf" does not name
    // "ospf6d" (lengths 4 and 5).
    if (strcasecmp(word, progname) == 0) {
        return true;
    }
    size_t len = std::strlen(progname);
    // A program name of one character never matches by the shortened form, since that would
    // compare an empty word.
    return len > 1 && std::strlen(word) == len - 1 && strncasecmp(word, progname, len - 1) == 0;
}

// The keyword of "logging level" that names this program; "all" for a
// program the module group has no keyword of, as only "all" reaches its
// level then.
const char *module_word(const char *progname) {
    // The first keyword that names the program wins, in the order the module group lists them.
    for (const char *word : kModuleWords) {
        if (names_program(word, progname)) {
            return word;
        }
    }
    return kAllModules;
}

bool begins_with(const char *text, const char *prefix) {
    // Only the prefix's length is compared, so a record named "ospfd_lsa" counts as one of the
    // program "ospfd".
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

lib_log_level *first_own_level(lib_globals *lg) {
    if (lg->log_levels == nullptr) {
        return nullptr;
    }
    // The first matching record in list order is the one "logging level" for this program sets and
    // the encoder reads; later matching records are only touched by "all".
    for (listnode *n = lg->log_levels->head; n != nullptr; n = n->next) {
        auto *ll = static_cast<lib_log_level *>(n->data);
        if (ll != nullptr && begins_with(ll->name, lg->progname)) {
            return ll;
        }
    }
    return nullptr;
}

// argv[0] is the module word and argv[1] the level. With restore set (the "no" form) no level is
// needed and records go back to their default_level; otherwise a missing, non-numeric or
// out-of-range level is refused before anything changes.
int log_level_set(cli_ctx *ctx, int argc, char **argv, bool restore) {
    lib_globals *lg = ctx->lg;
    if (argc < 1) {
        return CLI_RESULT_OK;
    }
    uint32_t level = 0;
    // Example: "logging level ospf 9" parses 9, fails the kLevelMax check and prints the
    // invalid-value message; "logging level ospf x" fails parse_number first.
    if (!restore && (argc < 2 || !parse_number(argv[1], &level) || level > kLevelMax)) {
        cli_out(ctx, kMsgInvalidLevel);
        return CLI_RESULT_ERROR;
    }
    const bool all = std::strcmp(argv[0], "all") == 0;
    if (!all) {
        // A module word that names another program is accepted with no change, since every daemon
        // sees the same command but only the named one acts on it.
        if (!names_program(argv[0], lg->progname)) {
            return CLI_RESULT_OK;
        }
        lib_log_level *ll = first_own_level(lg);
        if (ll != nullptr) {
            // The chosen record and the program-wide lg->log_level are kept equal, so a record's
            // level and the level in force agree after the command.
            ll->level = restore ? ll->default_level : static_cast<int32_t>(level);
            lg->log_level = ll->level;
        }
        return CLI_RESULT_OK;
    }
    if (lg->log_levels == nullptr) {
        return CLI_RESULT_OK;
    }
    for (listnode *n = lg->log_levels->head; n != nullptr; n = n->next) {
        auto *ll = static_cast<lib_log_level *>(n->data);
        if (ll == nullptr) {
            continue;
        }
        // Setting "all" gives every record, of this program or not, the new level; restoring "all"
        // resets only this program's records, and lg->log_level ends at the default of the last of
        // them in list order.
        if (!restore) {
            ll->level = static_cast<int32_t>(level);
        } else if (begins_with(ll->name, lg->progname)) {
            ll->level = ll->default_level;
            lg->log_level = ll->level;
        }
    }
    if (!restore) {
        // Set after the loop so lg->log_level follows the new level even when the list holds no
        // record of this program.
        lg->log_level = static_cast<int32_t>(level);
    }
    return CLI_RESULT_OK;
}

// One piece of a log file kept by "show debug logfile last".
void keep_last(std::deque<std::string> &ring, size_t count, std::string piece) {
    // The ring never holds more than count pieces: each push beyond that drops the oldest, so with
    // count 3 and pieces a, b, c, d it ends as b, c, d.
    ring.push_back(std::move(piece));
    if (ring.size() > count) {
        ring.pop_front();
    }
}

void collect_last(std::deque<std::string> &ring, size_t count, const char *path) {
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        return;
    }
    char piece[kLastPiece];
    bool open_line = false;
    while (std::fgets(piece, sizeof piece, f) != nullptr) {
        // Empty lines are skipped and not counted toward the ring, so "last 5" shows the last five
        // lines that have text.
        if (piece[0] == '\0' || std::strcmp(piece, "\n") == 0) {
            open_line = false;
            continue;
        }
        size_t len = std::strlen(piece);
        // A line longer than 255 characters arrives in several pieces, each kept as its own ring
        // entry; open_line remembers whether the latest piece still lacked its newline.
        open_line = piece[len - 1] != '\n';
        keep_last(ring, count, piece);
    }
    // A file that ends without a newline must not glue its last line onto
    // the first line of the next file.
    if (open_line && !ring.empty() && ring.back().back() != '\n') {
        // Only the newest piece can be open here, because open_line is reset by every later piece;
        // appending the newline makes the next file's first piece start on a line of its own.
        ring.back().push_back('\n');
    }
    std::fclose(f);
}

void print_file(cli_ctx *ctx, FILE *f) {
    char piece[kShowPiece];
    // Pieces of at most 79 characters are printed back to back, so a longer line still comes out
    // whole, just in several writes.
    while (std::fgets(piece, sizeof piece, f) != nullptr) {
        cli_out(ctx, "%s", piece);
    }
}

}  // namespace

extern "C" {

/* Lookup tables. */

const char *zlog_key_lookup(const struct zlog_key_text *pairs, int32_t key) {
    if (pairs == nullptr) {
        return "";
    }
    // The table ends at key 0, so 0 can never be looked up; an unknown key or an entry with no
    // text gives the empty string rather than NULL.
    for (const zlog_key_text *p = pairs; p->key != 0; p++) {
        if (p->key == key) {
            return p->text != nullptr ? p->text : "";
        }
    }
    return "";
}

const char *zlog_index_lookup(const struct zlog_key_text *pairs, int32_t count, int32_t index) {
    // Unlike zlog_key_lookup this indexes the table directly and answers "invalid" for an index
    // outside 0..count-1 or an empty slot.
    if (pairs == nullptr || index < 0 || index >= count || pairs[index].text == nullptr) {
        return "invalid";
    }
    return pairs[index].text;
}

/* Timestamps. */

int logging_timestamp_set(const char *word) {
    if (word == nullptr) {
        return -1;
    }
    // Matching is exact and case-sensitive against kTimestampWords; an unknown word returns -1 and
    // leaves the shared time_set as it was.
    for (const zlog_key_text *w = kTimestampWords; w->key != 0; w++) {
        if (std::strcmp(word, w->text) == 0) {
            time_set = w->key;
            return 0;
        }
    }
    return -1;
}

int logging_timestamp_unset(void) {
    // Seconds are the start precision, which is why the encoder writes no timestamp line for them.
    time_set = ZLOG_TIME_SEC;
    return 0;
}

/* Handlers. */

int config_log_stdout(struct cli_ctx *ctx, int argc, char **argv) {
    uint32_t level = kConsoleLevelDefault;
    // The level is checked before the handle is looked up, so a bad value is reported even when no
    // handle exists; with a handle missing the command still succeeds without effect.
    if (argc > 0 && (!parse_number(argv[0], &level) || level > kLevelMax)) {
        cli_out(ctx, kMsgInvalidLevel);
        return CLI_RESULT_ERROR;
    }
    zlog_handle *zl = handle_of(ctx->lg);
    if (zl != nullptr) {
        zl->console_level = level;
        zl->flags |= ZLOG_FLAG_CONSOLE;
    }
    return CLI_RESULT_OK;
}

int no_config_log_stdout(struct cli_ctx *ctx, int, char **) {
    zlog_handle *zl = handle_of(ctx->lg);
    if (zl != nullptr) {
        zl->flags &= static_cast<uint8_t>(~ZLOG_FLAG_CONSOLE);
    }
    return CLI_RESULT_OK;
}

int logging_timestamp(struct cli_ctx *, int argc, char **argv) {
    if (argc > 0) {
        // The result of logging_timestamp_set is not passed on: an unknown word leaves the
        // precision unchanged and the command still answers OK.
        logging_timestamp_set(argv[0]);
    }
    return CLI_RESULT_OK;
}

int no_logging_timestamp(struct cli_ctx *, int, char **) {
    logging_timestamp_unset();
    return CLI_RESULT_OK;
}

int config_log_monitor(struct cli_ctx *ctx, int argc, char **argv) {
    uint32_t level = kMonitorLevelDefault;
    // "logging monitor" with no level turns the monitor on at level 5, which the encoder treats as
    // the default and does not write.
    if (argc > 0 && (!parse_number(argv[0], &level) || level > kLevelMax)) {
        cli_out(ctx, kMsgInvalidLevel);
        return CLI_RESULT_ERROR;
    }
    zlog_handle *zl = handle_of(ctx->lg);
    if (zl != nullptr) {
        zl->monitor_level = level;
        zl->monitor_on = 1;
    }
    return CLI_RESULT_OK;
}

int no_config_log_monitor(struct cli_ctx *ctx, int, char **) {
    zlog_handle *zl = handle_of(ctx->lg);
    if (zl != nullptr) {
        zl->monitor_on = 0;
    }
    return CLI_RESULT_OK;
}

int config_tesk_log_file(struct cli_ctx *ctx, int argc, char **argv) {
    lib_globals *lg = ctx->lg;
    // The VR being configured wins over the session's own; with neither, the privileged VR id 0 is
    // assumed.
    kva_vr *vr = lg->vr_current != nullptr ? lg->vr_current : ctx->vr;
    uint32_t vr_id = vr != nullptr ? vr->id : 0;
    char *name = argc > 0 ? argv[0] : nullptr;
    // Only the privileged VR may give a path starting with '/'; a plain name or no name at all
    // goes to the callback, which decides where the file lies.
    if (name != nullptr && name[0] == '/' && vr_id != 0) {
        cli_out(ctx, kMsgGlobalPath);
        return CLI_RESULT_ERROR;
    }
    // A daemon that has not installed the callback gets the same error as a failed call.
    if (lg->tesk_set_log_file_cb == nullptr || lg->tesk_set_log_file_cb(lg, vr_id, name) != 0) {
        cli_out(ctx, kMsgSetFileError);
        return CLI_RESULT_ERROR;
    }
    return CLI_RESULT_OK;
}

int no_config_tesk_log_file(struct cli_ctx *ctx, int, char **) {
    lib_globals *lg = ctx->lg;
    kva_vr *vr = lg->vr_current != nullptr ? lg->vr_current : ctx->vr;
    uint32_t vr_id = vr != nullptr ? vr->id : 0;
    if (lg->tesk_unset_log_file_cb == nullptr || lg->tesk_unset_log_file_cb(lg, vr_id) != 0) {
        cli_out(ctx, kMsgUnsetFileError);
        return CLI_RESULT_ERROR;
    }
    return CLI_RESULT_OK;
}

int config_log_syslog(struct cli_ctx *ctx, int, char **) {
    zlog_syslog_enable(ctx->lg);
    return CLI_RESULT_OK;
}

int no_config_log_syslog(struct cli_ctx *ctx, int, char **) {
    zlog_syslog_disable(ctx->lg);
    return CLI_RESULT_OK;
}

int show_logging_level(struct cli_ctx *ctx, int argc, char **argv) {
    lib_globals *lg = ctx->lg;
    if (lg->log_levels == nullptr) {
        return CLI_RESULT_OK;
    }
    const char *word = argc > 0 ? argv[0] : nullptr;
    // With a module word that does not name this program nothing is printed; the daemon named by
    // the word answers instead.
    if (word != nullptr && !names_program(word, lg->progname)) {
        return CLI_RESULT_OK;
    }
    for (listnode *n = lg->log_levels->head; n != nullptr; n = n->next) {
        auto *ll = static_cast<lib_log_level *>(n->data);
        if (ll == nullptr) {
            continue;
        }
        // Columns: name padded to 11, default level right-aligned in 14, current level
        // right-aligned in 28.
        cli_out(ctx, "%-11s%14d%28d\n", ll->name != nullptr ? ll->name : "", ll->default_level,
                ll->level);
        // With a module word only the first record is shown; without one, every record of the
        // list.
        if (word != nullptr) {
            break;
        }
    }
    return CLI_RESULT_OK;
}

int config_log_file(struct cli_ctx *ctx, int argc, char **argv) {
    if (argc < 2) {
        return CLI_RESULT_ERROR;
    }
    const char *name = argv[0];
    if (!log_name_ok(ctx, name)) {
        return CLI_RESULT_ERROR;
    }
    uint32_t size = 0;
    // The size range is the one the command syntax states, <4096-4194304>, checked here again
    // because parse_number takes any decimal.
    if (!parse_number(argv[1], &size) || size < ZLOG_CLI_SIZE_MIN || size > ZLOG_CLI_SIZE_MAX) {
        cli_out(ctx, kMsgInvalidLevel);
        return CLI_RESULT_ERROR;
    }
    zlog_handle *zl = handle_of(ctx->lg);
    if (zl == nullptr) {
        cli_out(ctx, kMsgNotSet, name);
        return CLI_RESULT_ERROR;
    }
    char path[kPathMax];
    log_path(path, sizeof path, name);
    // The flag and size are set before the platform is asked, so the handle already reads as
    // logging to the file during the call; on failure the flag is taken back.
    zl->debug_size = static_cast<int32_t>(size);
    zl->flags |= ZLOG_FLAG_DEBUG_FILE;
    if (pal_log_set_file(zl, path, static_cast<int32_t>(size)) != 0) {
        zl->flags &= static_cast<uint8_t>(~ZLOG_FLAG_DEBUG_FILE);
        zl->debug_size = static_cast<int32_t>(size);
        cli_out(ctx, kMsgNotSet, name);
        return CLI_RESULT_ERROR;
    }
    return CLI_RESULT_OK;
}

int zlog_unset_debug_file(struct lib_globals *lg, struct zlog_handle *handle, const char *path) {
    // An explicit handle wins; with NULL the default handle of lg is used. It fails without
    // touching anything when no debug file is set or the platform cannot release it.
    zlog_handle *zl = handle != nullptr ? handle : (lg != nullptr ? lg->zlog_default : nullptr);
    if (zl == nullptr || !(zl->flags & ZLOG_FLAG_DEBUG_FILE) || pal_log_unset_file(zl, path) != 0) {
        return -1;
    }
    zl->flags &= static_cast<uint8_t>(~ZLOG_FLAG_DEBUG_FILE);
    // A size of 0 together with the cleared flag keeps the encoder from writing a debug logfile
    // line.
    zl->debug_size = 0;
    return 0;
}

int no_config_log_file(struct cli_ctx *ctx, int, char **) {
    if (zlog_unset_debug_file(ctx->lg, ctx->lg->zlog, nullptr) != 0) {
        cli_out(ctx, kMsgNoLogFile);
        return CLI_RESULT_ERROR;
    }
    return CLI_RESULT_OK;
}

int config_syslog_file(struct cli_ctx *ctx, int argc, char **argv) {
    if (argc < 1) {
        return CLI_RESULT_ERROR;
    }
    zlog_handle *zl = handle_of(ctx->lg);
    if (zl != nullptr) {
        // The size is put back to 4096 before the words are checked, so even a refused command
        // leaves the handle at the default size.
        zl->logfile_size = kLogfileSizeDefault;
    }
    const char *name = argv[0];
    if (!log_name_ok(ctx, name)) {
        return CLI_RESULT_ERROR;
    }
    uint32_t level = kLogfileLevelDefault;
    if (argc > 1 && (!parse_number(argv[1], &level) || level > kLevelMax)) {
        cli_out(ctx, kMsgInvalidLevel);
        return CLI_RESULT_ERROR;
    }
    uint32_t size = kLogfileSizeDefault;
    // The size is read only when four words are present and the third is "size"; otherwise the
    // default 4096 stays. Example: "logging logfile msgs 3 size 8192" gives level 3 and size 8192.
    if (argc > 3 && std::strcmp(argv[2], "size") == 0 &&
        (!parse_number(argv[3], &size) || size < ZLOG_CLI_SIZE_MIN || size > ZLOG_CLI_SIZE_MAX)) {
        cli_out(ctx, kMsgInvalidLevel);
        return CLI_RESULT_ERROR;
    }
    if (zl == nullptr) {
        cli_out(ctx, kMsgNotSet, name);
        return CLI_RESULT_ERROR;
    }
    // Level and size are stored before the file is opened; on failure they stay stored while
    // logfile_on is cleared, so the encoder writes no line for them.
    zl->logfile_level = level;
    zl->logfile_size = static_cast<int32_t>(size);
    char path[kPathMax];
    log_path(path, sizeof path, name);
    if (pal_syslog_set_file(zl, path, zl->logfile_size) != 0) {
        zl->logfile_on = 0;
        cli_out(ctx, kMsgNotSet, name);
        return CLI_RESULT_ERROR;
    }
    zl->logfile_on = 1;
    return CLI_RESULT_OK;
}

int no_config_syslog_file(struct cli_ctx *ctx, int, char **) {
    zlog_handle *zl = handle_of(ctx->lg);
    if (zl == nullptr || zl->logfile_on == 0) {
        cli_out(ctx, kMsgNoLogFile);
        return CLI_RESULT_ERROR;
    }
    // Only a successful release clears the size and the on mark; when the platform refuses, the
    // handle stays as it was and the command still answers OK.
    if (pal_syslog_unset_file(zl, nullptr) == 0) {
        zl->logfile_size = 0;
        zl->logfile_on = 0;
    }
    return CLI_RESULT_OK;
}

int config_logging_level(struct cli_ctx *ctx, int argc, char **argv) {
    return log_level_set(ctx, argc, argv, false);
}

int no_config_logging_level(struct cli_ctx *ctx, int argc, char **argv) {
    return log_level_set(ctx, argc, argv, true);
}

int clear_config_log_file(struct cli_ctx *ctx, int, char **) {
    lib_globals *lg = ctx->lg;
    zlog_handle *zl = handle_of(lg);
    // All three must hold: the flag, a handle and a stored path; a flag set with no path reports
    // that no file is configured.
    if (zl == nullptr || !(zl->flags & ZLOG_FLAG_DEBUG_FILE) || zl->debug_path == nullptr) {
        cli_out(ctx, kMsgNoLogFile);
        return CLI_RESULT_ERROR;
    }
    // Backups are emptied before the live file so no older text is left behind when the live one
    // is empty; each file keeps existing, only its contents go.
    empty_backups(zl->debug_path);
    empty_file(zl->debug_path);
    // The clearing itself is logged at debug level after the files are emptied.
    zlog(lg, lg->zlog, ZLOG_DEBUG, "%s", kClearedText);
    return CLI_RESULT_OK;
}

int clear_config_syslog_file(struct cli_ctx *ctx, int, char **) {
    lib_globals *lg = ctx->lg;
    zlog_handle *zl = handle_of(lg);
    if (zl == nullptr || zl->logfile_on == 0 || zl->logfile_path == nullptr) {
        cli_out(ctx, kMsgNoLogFile);
        return CLI_RESULT_ERROR;
    }
    empty_backups(zl->logfile_path);
    // A backup that cannot be emptied is passed over silently; only the live file's failure is
    // reported.
    if (!empty_file(zl->logfile_path)) {
        cli_out(ctx, kMsgOpenError);
        return CLI_RESULT_ERROR;
    }
    zlog(lg, lg->zlog, ZLOG_ALERT, "%s", kClearedText);
    return CLI_RESULT_OK;
}

int show_logfile_contents(struct cli_ctx *ctx, const char *path) {
    char backup[kPathMax];
    // Backups go from the highest number down to .0 and then the live file, the same order
    // show_logfile_last relies on; a missing backup is skipped, while a missing live file is
    // reported after any backups were printed.
    for (int n = PAL_LOG_BACKUPS; n >= 0; n--) {
        if (!backup_path(backup, sizeof backup, path, n)) {
            continue;
        }
        FILE *f = std::fopen(backup, "r");
        if (f != nullptr) {
            print_file(ctx, f);
            std::fclose(f);
        }
    }
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        cli_out(ctx, kMsgReadError);
        return CLI_RESULT_ERROR;
    }
    print_file(ctx, f);
    std::fclose(f);
    return CLI_RESULT_OK;
}

// The last lines stay in memory, a ring of the count: no work file, no
// shell. Oldest backup first, so the ring ends with the newest lines.
int show_logfile_last(struct cli_ctx *ctx, const char *path, int n) {
    // A count of 0 or less means no count was given, and ZLOG_CLI_LAST_DEFAULT pieces are kept.
    size_t count = static_cast<size_t>(n > 0 ? n : ZLOG_CLI_LAST_DEFAULT);
    std::deque<std::string> ring;
    char backup[kPathMax];
    for (int i = PAL_LOG_BACKUPS; i >= 0; i--) {
        if (backup_path(backup, sizeof backup, path, i)) {
            collect_last(ring, count, backup);
        }
    }
    // The live file is read last so its lines are the newest in the ring and push out older ones
    // first.
    collect_last(ring, count, path);
    for (const std::string &piece : ring) {
        cli_out(ctx, "%s", piece.c_str());
    }
    return CLI_RESULT_OK;
}

int logfile_show_file(struct cli_ctx *ctx, int, char **) {
    zlog_handle *zl = handle_of(ctx->lg);
    // Without a debug file this "show" prints nothing and succeeds, unlike "show debug logfile
    // last", which reports the missing file.
    if (zl == nullptr || !(zl->flags & ZLOG_FLAG_DEBUG_FILE) || zl->debug_path == nullptr) {
        return CLI_RESULT_OK;
    }
    cli_out(ctx, "File logging        : enabled  File Name   : %s  Size   : %d\n", zl->debug_path,
            zl->debug_size);
    return show_logfile_contents(ctx, zl->debug_path);
}

int logfile_last_file(struct cli_ctx *ctx, int argc, char **argv) {
    zlog_handle *zl = handle_of(ctx->lg);
    if (zl == nullptr || !(zl->flags & ZLOG_FLAG_DEBUG_FILE) || zl->debug_path == nullptr) {
        cli_out(ctx, kMsgNoLogFile);
        return CLI_RESULT_ERROR;
    }
    uint32_t count = 0;
    // A word that is not a decimal number counts as no count, falling back to the default.
    if (argc > 0 && !parse_number(argv[0], &count)) {
        count = 0;
    }
    // Counts above 9999 are cut to 9999; e.g. 20000 shows the last 9999 pieces.
    return show_logfile_last(ctx, zl->debug_path, static_cast<int>(count > 9999 ? 9999 : count));
}

int logfile_show_file_internal(struct cli_ctx *ctx, int, char **) {
    zlog_handle *zl = handle_of(ctx->lg);
    // Prints only the header line, never the file's contents; without a debug file it prints
    // nothing.
    if (zl != nullptr && (zl->flags & ZLOG_FLAG_DEBUG_FILE) && zl->debug_path != nullptr) {
        cli_out(ctx, "Output forwarded to file %s (size: %d bytes)\n", zl->debug_path,
                zl->debug_size);
    }
    return CLI_RESULT_OK;
}

/* Configuration text. */

int zlog_config_encode(struct lib_globals *lg, struct cfg_vect *vect, void *) {
    zlog_handle *zl = handle_of(lg);
    // Callers must pass a vector and have a handle; the unit assertion stops here otherwise rather
    // than writing half a configuration.
    pal_assert_unit(kUnit, zl != nullptr && vect != nullptr);
    int lines = 0;
    // With the console off the "no" line is written whatever the level is; with it on, only a
    // level other than 2 is written.
    if (zl->flags & ZLOG_FLAG_CONSOLE) {
        if (zl->console_level != kConsoleLevelStart) {
            cfg_vect_add_cmd(vect, "logging console %d\n", zl->console_level);
            lines++;
        }
    } else {
        cfg_vect_add_cmd(vect, "no logging console\n");
        lines++;
    }
    // A monitor on at level 5 writes nothing; a monitor_on value other than 0 or 1 also writes
    // nothing.
    if (zl->monitor_on == 1 && zl->monitor_level != kMonitorLevelDefault) {
        cfg_vect_add_cmd(vect, "logging monitor %d\n", zl->monitor_level);
        lines++;
    } else if (zl->monitor_on == 0) {
        cfg_vect_add_cmd(vect, "no logging monitor\n");
        lines++;
    }
    // The precision word is looked up first so a time_set with no word in the table writes no line
    // instead of an empty argument.
    const char *precision = zlog_key_lookup(kTimestampWords, time_set);
    if (time_set != ZLOG_TIME_SEC && precision[0] != '\0') {
        cfg_vect_add_cmd(vect, "logging timestamp %s\n", precision);
        lines++;
    }
    // Syslog being on is taken as the start state, so only its absence is written.
    if (!(zl->flags & ZLOG_FLAG_SYSLOG)) {
        cfg_vect_add_cmd(vect, "no log syslog\n");
        lines++;
    }
    // The debug log file is written as the command that sets it, so the
    // text reads back; a file set other than by that command has no such
    // line.
    const char *debug_name = name_in_log_dir(zl->debug_path);
    // The size range check keeps out a size the command would refuse, so every line written here
    // can be read back by "debug logfile".
    if ((zl->flags & ZLOG_FLAG_DEBUG_FILE) && debug_name != nullptr &&
        zl->debug_size >= ZLOG_CLI_SIZE_MIN && zl->debug_size <= ZLOG_CLI_SIZE_MAX) {
        cfg_vect_add_cmd(vect, "debug logfile %s size %d\n", debug_name, zl->debug_size);
        lines++;
    }
    if (zl->logfile_on && zl->logfile_path != nullptr) {
        const char *name = name_in_log_dir(zl->logfile_path);
        // A path outside the log directory is written whole, since no bare name can express it;
        // such a line gets a special-characters refusal from log_name_ok when read back.
        cfg_vect_add_cmd(vect, "logging logfile %s %d", name != nullptr ? name : zl->logfile_path,
                         zl->logfile_level);
        // Size 0 and the default 4096 are left out; "logging logfile NAME L" alone sets 4096 when
        // read back.
        if (zl->logfile_size != 0 && zl->logfile_size != kLogfileSizeDefault) {
            cfg_vect_add_cmd(vect, " size %d", zl->logfile_size);
        }
        // The three calls build one line, which is why lines grows only once for them.
        cfg_vect_add_cmd(vect, "\n");
        lines++;
    }
    // This program's level, as "logging level" sets it: the first record
    // named after the program.
    const lib_log_level *ll = first_own_level(lg);
    if (ll != nullptr && ll->level != ll->default_level && ll->level >= 0 &&
        ll->level <= static_cast<int32_t>(kLevelMax)) {
        // For a program the module group has no keyword of, the line reads "logging level all N",
        // which on read-back sets every record to N rather than only this program's.
        cfg_vect_add_cmd(vect, "logging level %s %d\n", module_word(lg->progname), ll->level);
        lines++;
    }
    if (zl->max_priority != kMaxPriorityStart) {
        cfg_vect_add_cmd(vect, "log trap %s\n", zlog_get_priority_str(zl->max_priority));
        lines++;
    }
    if (zl->record_priority) {
        cfg_vect_add_cmd(vect, "log record-priority\n");
        lines++;
    }
    // The count of configuration lines added, used as the return of zlog_config_write.
    return lines;
}

int zlog_config_write(struct cli_ctx *ctx) {
    lib_globals *lg = ctx->lg;
    // Only the OMU module writes logging text, and only in the privileged VR (no VR or id 0);
    // every other caller gets 0 lines and no output.
    if (lg == nullptr || lg->module_id != MODULE_ID_OMU ||
        (ctx->vr != nullptr && ctx->vr->id != 0)) {
        return 0;
    }
    // A caller's vector is reused but reset first, so anything it held is dropped; a vector made
    // here is freed after output, one owned by the caller is not.
    cfg_vect *vect = ctx->cfg != nullptr ? ctx->cfg : cfg_vect_init(nullptr);
    cfg_vect_reset(vect);
    int lines = zlog_config_encode(lg, vect, nullptr);
    cfg_vect_out(vect, ctx->out, ctx->out_arg);
    if (vect != ctx->cfg) {
        cfg_vect_del(vect);
    }
    return lines;
}

}  // extern "C"

/* Command records. */

namespace {

// One help string for the <0-7> level word, listing the level numbers in the order the log levels
// rank.
#define ZLOG_LEVEL_HELP "0-emerg;1-alert;2-crit;3-err;4-warn;5-notif;6-inform;7-debug"
#define ZLOG_NO_HELP "Negate a command or set its defaults"
#define ZLOG_SHOW_HELP "Show running system information"

// Each module becomes "|name", so with the leading "(all" and the closing ")" the words read
// "(all|raq|rip|...|bgp)", the same list kModuleWords holds.
#define ZLOG_MODULE_ALT(m) "|" #m
#define ZLOG_MODULE_HELP(m) "Set logging level for " #m " messages",
#define ZLOG_MODULE_WORDS "(all" ZLOG_MODULES(ZLOG_MODULE_ALT) ")"
// One help string for "level", one for "all", then one per module in the order of ZLOG_MODULES;
// the per-module macro ends each entry with a comma, so its users follow it with the next string
// or nullptr without a comma of their own.
#define ZLOG_MODULE_HELPS                                                     \
    "Facility parameter for  messages", "Set logging level for all messages", \
        ZLOG_MODULES(ZLOG_MODULE_HELP)

// Each help array has one string per word of its command, in order, and ends with nullptr.
const char *kConsoleHelp[] = {"Logging control", "Logging goes to console", ZLOG_LEVEL_HELP,
                              nullptr};
const char *kNoConsoleHelp[] = {ZLOG_NO_HELP, "Logging control", "Cancel logging to stdout",
                                nullptr};
const char *kTimestampHelp[] = {
    "Modify message logging facilities", "Set logging timestamp granularity",
    "Timestamp in micro-seconds",        "Timestamp in milli-seconds",
    "Timestamp in seconds (Default)",    nullptr};
const char *kNoTimestampHelp[] = {ZLOG_NO_HELP,
                                  "Modify message logging facilities",
                                  "Set logging timestamp granularity",
                                  "Timestamp in micro-seconds",
                                  "Timestamp in milli-seconds",
                                  "Timestamp in seconds (Default)",
                                  nullptr};
const char *kMonitorHelp[] = {"Modify message logging facilities",
                              "Set terminal line(monitor) logging level", ZLOG_LEVEL_HELP, nullptr};
const char *kNoMonitorHelp[] = {ZLOG_NO_HELP, "Modify message logging facilities",
                                "Set terminal line(monitor) logging level", ZLOG_LEVEL_HELP,
                                nullptr};
const char *kLogFileHelp[] = {"Logging control", "Logging to file", "Logging filename", nullptr};
const char *kNoLogFileHelp[] = {ZLOG_NO_HELP, "Logging control", "Logging to file",
                                "Logging filename", nullptr};
const char *kSyslogHelp[] = {"Logging control", "Logging goes to syslog", nullptr};
const char *kNoSyslogHelp[] = {ZLOG_NO_HELP, "Logging control", "Cancel logging to syslog",
                               nullptr};
const char *kShowLevelHelp[] = {ZLOG_SHOW_HELP,
                                "Show logging configuration and contents of logfile",
                                "Show facility logging configuration",
                                "Show logging level for module messages",
                                "Show logging level for module messages",
                                nullptr};
const char *kDebugFileHelp[] = {"debug information",
                                "log file name",
                                "Enter the logfile name",
                                "Set logfile size",
                                "Enter the logfile size in bytes",
                                nullptr};
const char *kNoDebugFileHelp[] = {ZLOG_NO_HELP, "debug information", "Cancel logging to file",
                                  nullptr};
const char *kSyslogFileHelp[] = {"Logging control",
                                 "Logging to file",
                                 "Enter the logfile name",
                                 ZLOG_LEVEL_HELP,
                                 "Set logfile size",
                                 "Enter the logfile size in bytes",
                                 nullptr};
const char *kNoSyslogFileHelp[] = {"no", "Logging control", "Logging to file", nullptr};
// For "logging level": "logging", then the module helps, then the level help for <0-7>.
const char *kLevelHelp[] = {"Modify message logging facilities", ZLOG_MODULE_HELPS ZLOG_LEVEL_HELP,
                            nullptr};
// The "no" form has no level word, so the module helps end the list.
const char *kNoLevelHelp[] = {ZLOG_NO_HELP, "Modify message logging facilities",
                              ZLOG_MODULE_HELPS nullptr};
const char *kClearDebugHelp[] = {"clear string", "debug information", "clear Logging file messages",
                                 nullptr};
const char *kClearSyslogHelp[] = {"clear string", "Logging control", "Logging to file",
                                  "clear Logging file messages", nullptr};
const char *kShowDebugHelp[] = {ZLOG_SHOW_HELP, "debug information", "Logging to file", nullptr};
const char *kShowLastHelp[] = {ZLOG_SHOW_HELP,    "debug information",
                               "Logging to file", "Show the last lines of the logfile",
                               "Number of lines", nullptr};
const char *kShowInfoHelp[] = {ZLOG_SHOW_HELP, "debug information", "Logging to file",
                               "Where the logfile output goes", nullptr};

}  // namespace

extern "C" {

// The records are exported by name so installers and other modules can put them into a tree; each
// pairs a command syntax with its handler and help.
struct cli_element config_log_stdout_cli =
    CLI_ELEMENT("logging console (<0-7>|)", config_log_stdout, kConsoleHelp);
struct cli_element no_config_log_stdout_cli =
    CLI_ELEMENT("no logging console", no_config_log_stdout, kNoConsoleHelp);
struct cli_element logging_timestamp_cli = CLI_ELEMENT(
    "logging timestamp (microseconds|milliseconds|seconds)", logging_timestamp, kTimestampHelp);
struct cli_element no_logging_timestamp_cli =
    CLI_ELEMENT("no logging timestamp (microseconds|milliseconds|seconds)", no_logging_timestamp,
                kNoTimestampHelp);
struct cli_element config_log_monitor_cli =
    CLI_ELEMENT("logging monitor (<0-7>|)", config_log_monitor, kMonitorHelp);
struct cli_element no_config_log_monitor_cli =
    CLI_ELEMENT("no logging monitor (<0-7>|)", no_config_log_monitor, kNoMonitorHelp);
struct cli_element config_tesk_log_file_cli =
    CLI_ELEMENT("log file (FILENAME|)", config_tesk_log_file, kLogFileHelp);
struct cli_element no_config_tesk_log_file_cli =
    CLI_ELEMENT("no log file (FILENAME|)", no_config_tesk_log_file, kNoLogFileHelp);
struct cli_element config_log_syslog_cli =
    CLI_ELEMENT("log syslog", config_log_syslog, kSyslogHelp);
struct cli_element no_config_log_syslog_cli =
    CLI_ELEMENT("no log syslog", no_config_log_syslog, kNoSyslogHelp);
struct cli_element show_logging_level_cli =
    CLI_ELEMENT("show logging level modules (|WORD)", show_logging_level, kShowLevelHelp);
struct cli_element config_log_file_cli =
    CLI_ELEMENT("debug logfile LOGFILE size <4096-4194304>", config_log_file, kDebugFileHelp);
struct cli_element no_config_log_file_cli =
    CLI_ELEMENT("no debug logfile", no_config_log_file, kNoDebugFileHelp);
struct cli_element config_syslog_file_cli =
    CLI_ELEMENT("logging logfile LOGFILENAME <0-7> (|(size <4096-4194304>))", config_syslog_file,
                kSyslogFileHelp);
struct cli_element no_config_syslog_file_cli =
    CLI_ELEMENT("no logging logfile", no_config_syslog_file, kNoSyslogFileHelp);
struct cli_element config_logging_level_cli =
    CLI_ELEMENT("logging level " ZLOG_MODULE_WORDS " (<0-7>)", config_logging_level, kLevelHelp);
struct cli_element no_config_logging_level_cli =
    CLI_ELEMENT("no logging level " ZLOG_MODULE_WORDS, no_config_logging_level, kNoLevelHelp);
struct cli_element clear_config_log_file_cli =
    CLI_ELEMENT("clear debug logfile", clear_config_log_file, kClearDebugHelp);
struct cli_element clear_config_syslog_file_cli =
    CLI_ELEMENT("clear logging logfile", clear_config_syslog_file, kClearSyslogHelp);
struct cli_element logfile_show_file_cli =
    CLI_ELEMENT("show debug logfile", logfile_show_file, kShowDebugHelp);
struct cli_element logfile_last_file_cli =
    CLI_ELEMENT("show debug logfile last (<1-9999>)", logfile_last_file, kShowLastHelp);
struct cli_element logfile_show_file_internal_cli =
    CLI_ELEMENT("show debug logfile info", logfile_show_file_internal, kShowInfoHelp);

/* Installers. */

int zlog_cli_init(struct cli_tree *tree) {
    pal_assert_unit(kUnit, tree != nullptr);
    // The general set of logging commands goes into configuration mode at the privilege of the
    // privileged VR's administrator.
    for (cli_element *cel :
         {&config_log_stdout_cli, &no_config_log_stdout_cli, &logging_timestamp_cli,
          &no_logging_timestamp_cli, &config_log_monitor_cli, &no_config_log_monitor_cli}) {
        cli_install_gen(tree, CLI_MODE_CONFIG, CLI_PRIV_PVR_ADMIN, 0, cel);
    }
    // The "log file" pair is open at user privilege, which is why its handler itself refuses an
    // absolute path outside the privileged VR.
    cli_install_gen(tree, CLI_MODE_CONFIG, CLI_PRIV_USER, 0, &config_tesk_log_file_cli);
    cli_install_gen(tree, CLI_MODE_CONFIG, CLI_PRIV_USER, 0, &no_config_tesk_log_file_cli);
    for (cli_element *cel : {&config_log_syslog_cli, &no_config_log_syslog_cli}) {
        cli_install_gen(tree, CLI_MODE_CONFIG, CLI_PRIV_PVR_ADMIN, 0, cel);
    }
    cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, CLI_FLAG_HIDDEN,
                    &show_logging_level_cli);
    for (cli_element *cel : {&config_log_file_cli, &no_config_log_file_cli, &config_syslog_file_cli,
                             &no_config_syslog_file_cli}) {
        cli_install_gen(tree, CLI_MODE_CONFIG, CLI_PRIV_PVR_ADMIN, 0, cel);
    }
    for (cli_element *cel :
         {&config_logging_level_cli, &no_config_logging_level_cli, &clear_config_log_file_cli}) {
        // These three are installed through the OMU path under PM_LOG even in the general
        // installer.
        cli_install_omu(tree, CLI_MODE_CONFIG, PM_LOG, CLI_PRIV_PVR_ADMIN, 0, cel);
    }
    return 0;
}

int zlog_cli_init_omu(struct cli_tree *tree) {
    pal_assert_unit(kUnit, tree != nullptr);
    for (cli_element *cel :
         {&config_log_stdout_cli, &logging_timestamp_cli, &no_logging_timestamp_cli,
          &config_log_monitor_cli, &config_log_syslog_cli, &config_log_file_cli,
          &config_syslog_file_cli, &clear_config_log_file_cli, &clear_config_syslog_file_cli,
          &config_logging_level_cli, &no_config_logging_level_cli}) {
        // Every record of this group is both installed under PM_LOG and marked with
        // ZLOG_CLI_OMU_CODE in configuration mode.
        cli_install_omu(tree, CLI_MODE_CONFIG, PM_LOG, CLI_PRIV_PVR_ADMIN, 0, cel);
        cli_set_omu_cmd(cel, CLI_MODE_CONFIG, ZLOG_CLI_OMU_CODE);
    }
    for (cli_element *cel :
         {&no_config_log_stdout_cli, &no_config_log_monitor_cli, &no_config_log_syslog_cli,
          &no_config_log_file_cli, &no_config_syslog_file_cli}) {
        // The "no" forms are installed but not marked with the code.
        cli_install_omu(tree, CLI_MODE_CONFIG, PM_LOG, CLI_PRIV_PVR_ADMIN, 0, cel);
    }
    // The "log file" pair belongs to PM_TESK rather than PM_LOG and keeps user privilege; only its
    // positive form is marked.
    cli_install_omu(tree, CLI_MODE_CONFIG, PM_TESK, CLI_PRIV_USER, 0, &config_tesk_log_file_cli);
    cli_set_omu_cmd(&config_tesk_log_file_cli, CLI_MODE_CONFIG, ZLOG_CLI_OMU_CODE);
    cli_install_omu(tree, CLI_MODE_CONFIG, PM_TESK, CLI_PRIV_USER, 0, &no_config_tesk_log_file_cli);
    cli_install_omu(tree, CLI_MODE_EXEC, PM_LOG, CLI_PRIV_PVR_ADMIN, CLI_FLAG_HIDDEN,
                    &show_logging_level_cli);
    // The commands that read the debug file back are installed only here, in exec mode, and marked
    // with the code after the loop below.
    cli_install_omu(tree, CLI_MODE_EXEC, PM_LOG, CLI_PRIV_PVR_ADMIN, 0, &logfile_last_file_cli);
    cli_install_omu(tree, CLI_MODE_EXEC, PM_LOG, CLI_PRIV_PVR_ADMIN, 0, &logfile_show_file_cli);
    cli_install_omu(tree, CLI_MODE_EXEC, PM_LOG, CLI_PRIV_PVR_ADMIN, CLI_FLAG_HIDDEN,
                    &logfile_show_file_internal_cli);
    for (cli_element *cel :
         {&logfile_last_file_cli, &logfile_show_file_cli, &logfile_show_file_internal_cli}) {
        cli_set_omu_cmd(cel, CLI_MODE_EXEC, ZLOG_CLI_OMU_CODE);
    }
    return 0;
}

}  // extern "C"
