/*
 * Implements the key-chain commands: entering and removing chains and keys, setting or clearing a
 * key string, and the send and accept lifetimes in their start and end word orders. A session
 * keeps no pointers across lines: ctx->index and ctx->index_sub hold the serials of the chain and
 * key it edits, and every handler that works on them re-finds them through chain_of and key_of,
 * failing with a message when they are gone. Lifetime handlers pick the word positions of their
 * form and hand the texts to the setters, which parse them with keychain_key_str2time and check
 * them before storing. The command records pair each command string with its handler and one help
 * text per word, and keychain_cli_init installs them into the modes they work in.
 */
#include "lib/policy/keychain_cli.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "lib/cli/cli.h"
#include "lib/cli/cli_mode.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/modbmap.h"
#include "lib/core/vr.h"
#include "lib/policy/keychain.h"
#include "lib/policy/keychain_conf.h"
#include "lib/policy/policy_conf.h"

namespace {

// Formats for cli_out; the %s and %u ones take the chain name and the key id.
constexpr const char *kMsgNoChain = "Can't find keychain %s\n";
constexpr const char *kMsgKeyIdError = "Key identifier number error\n";
constexpr const char *kMsgNoKey = "Can't find key %u\n";
constexpr const char *kMsgBadTime = "Malformed time value\n";
constexpr const char *kMsgNotLater = "Expire time is not later than start time\n";
constexpr const char *kMsgBadDuration = "Malformed duration\n";
constexpr const char *kMsgDurationTooLong = "Duration ends past the largest time\n";
// The chain or key this session edits was deleted meanwhile (by another
// session, or by this one with "no key chain" of the chain it is in).
constexpr const char *kMsgChainGone = "Key chain no longer exists\n";
constexpr const char *kMsgKeyGone = "Key no longer exists\n";

// strtoul's result that the number texts refuse outright.
constexpr unsigned long kNumberRefused = 4294967295UL;

/* The session keeps serials, not pointers, in its object pair: a line of
 * another session may delete the chain or key between two of its lines. */

void *handle_of(uintptr_t serial) {
    // The serial is only carried in the pointer field and never dereferenced; 0 becomes NULL, for
    // which the serial lookups find nothing.
    return reinterpret_cast<void *>(serial);
}

uintptr_t serial_of(void *handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

keychain *chain_of(cli_ctx *ctx) {
    // policy_vr gives the session's virtual router; a deleted chain's serial finds nothing, since
    // serials are never reused.
    keychain *kc = keychain_lookup_by_serial(policy_vr(ctx), serial_of(ctx->index));
    if (kc == nullptr) {
        cli_out(ctx, kMsgChainGone);
    }
    return kc;
}

keychain_key *key_of(cli_ctx *ctx) {
    // The chain is found first, so a key whose chain was deleted reports the chain as gone, not
    // the key.
    keychain *kc = chain_of(ctx);
    if (kc == nullptr) {
        return nullptr;
    }
    keychain_key *key = keychain_key_lookup_by_serial(kc, serial_of(ctx->index_sub));
    if (key == nullptr) {
        cli_out(ctx, kMsgKeyGone);
    }
    return key;
}

// A decimal number alone in its text; 4294967295 is refused as the system
// has always refused it.
bool whole_number(const char *text, unsigned long *value) {
    // Unlike the lifetime parser's number reader this has no bounds of its own; callers apply
    // theirs.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v == kNumberRefused) {
        return false;
    }
    *value = v;
    return true;
}

bool key_id(cli_ctx *ctx, const char *text, uint32_t *id) {
    unsigned long v = 0;
    // The range check guards the cast to 32 bits: with a 64-bit long, 4294967296 would otherwise
    // become 0.
    if (!whole_number(text, &v) || v > UINT32_MAX) {
        cli_out(ctx, kMsgKeyIdError);
        return false;
    }
    *id = static_cast<uint32_t>(v);
    return true;
}

/* Lifetime commands: where each word stands in the arguments. */

enum class Order { MonthDay, DayMonth };

// The four words of a date, pointing into argv; their texts are changed in place when parsed.
struct Date {
    char *time;
    char *day;
    char *month;
    char *year;
};

// Month-day forms put the month word before the day: time, month, day and year at first to
// first+3, swapped here into the struct's day-then-month order.
Date date_at(char **argv, int first, Order order) {
    if (order == Order::MonthDay) {
        return {argv[first], argv[first + 2], argv[first + 1], argv[first + 3]};
    }
    return {argv[first], argv[first + 1], argv[first + 2], argv[first + 3]};
}

keychain_key_range *range_of(keychain_key *key, bool send) {
    return send ? &key->send : &key->accept;
}

// Start words are argv[0..3] and end words argv[4..7], each with its own order: a month-day then
// day-month form reads argv[1] as the start's month and argv[5] as the end's day. Eight words are
// checked before key_of runs.
int lifetime_end(cli_ctx *ctx, int argc, char **argv, bool send, Order start, Order end) {
    if (argc < 8) {
        return CLI_RESULT_ERROR;
    }
    keychain_key *key = key_of(ctx);
    if (key == nullptr) {
        return CLI_RESULT_ERROR;
    }
    Date s = date_at(argv, 0, start);
    Date e = date_at(argv, 4, end);
    return keychain_key_lifetime_set(ctx, range_of(key, send), s.time, s.day, s.month, s.year,
                                     e.time, e.day, e.month, e.year);
}

// Only the four start words are read; the setter gives the range KEYCHAIN_TIME_INFINITE as its
// end.
int lifetime_infinite(cli_ctx *ctx, int argc, char **argv, bool send, Order start) {
    if (argc < 4) {
        return CLI_RESULT_ERROR;
    }
    keychain_key *key = key_of(ctx);
    if (key == nullptr) {
        return CLI_RESULT_ERROR;
    }
    Date s = date_at(argv, 0, start);
    return keychain_key_lifetime_infinite_set(ctx, range_of(key, send), s.time, s.day, s.month,
                                              s.year);
}

// argv[4] is the duration in seconds after the four start words.
int lifetime_duration(cli_ctx *ctx, int argc, char **argv, bool send, Order start) {
    if (argc < 5) {
        return CLI_RESULT_ERROR;
    }
    keychain_key *key = key_of(ctx);
    if (key == nullptr) {
        return CLI_RESULT_ERROR;
    }
    Date s = date_at(argv, 0, start);
    return keychain_key_lifetime_duration_set(ctx, range_of(key, send), s.time, s.day, s.month,
                                              s.year, argv[4]);
}

// Reads no words; the range goes back to unset, which is valid at any time.
int lifetime_clear(cli_ctx *ctx, bool send) {
    keychain_key *key = key_of(ctx);
    if (key == nullptr) {
        return CLI_RESULT_ERROR;
    }
    return keychain_key_lifetime_unset(ctx, range_of(key, send));
}

}  // namespace

extern "C" {

/* Lifetime setters. */

int keychain_key_lifetime_set(struct cli_ctx *ctx, struct keychain_key_range *range, char *stime,
                              char *sday, char *smonth, char *syear, char *etime, char *eday,
                              char *emonth, char *eyear) {
    // Both texts are parsed before anything is stored, so a bad end leaves the range as it was.
    int32_t start = keychain_key_str2time(stime, sday, smonth, syear);
    int32_t end = keychain_key_str2time(etime, eday, emonth, eyear);
    if (start < 0 || end < 0) {
        cli_out(ctx, kMsgBadTime);
        return CLI_RESULT_ERROR;
    }
    // Equal start and end are refused too: the end must be at least one second later.
    if (start >= end) {
        cli_out(ctx, kMsgNotLater);
        return CLI_RESULT_ERROR;
    }
    range->start = start;
    range->end = end;
    return CLI_RESULT_OK;
}

int keychain_key_lifetime_duration_set(struct cli_ctx *ctx, struct keychain_key_range *range,
                                       char *stime, char *sday, char *smonth, char *syear,
                                       char *seconds) {
    int32_t start = keychain_key_str2time(stime, sday, smonth, syear);
    if (start < 0) {
        cli_out(ctx, kMsgBadTime);
        return CLI_RESULT_ERROR;
    }
    unsigned long duration = 0;
    if (!whole_number(seconds, &duration)) {
        range->start = start;
        cli_out(ctx, kMsgBadDuration);
        return CLI_RESULT_ERROR;
    }
    // The end is a signed 32-bit time: a duration that would carry it past
    // the largest one is refused rather than wrapped into the past.
    if (duration > static_cast<unsigned long>(INT32_MAX - start)) {
        cli_out(ctx, kMsgDurationTooLong);
        return CLI_RESULT_ERROR;
    }
    range->start = start;
    // Summed in 64 bits; the check above keeps the result within int32_t.
    range->end = static_cast<int32_t>(start + static_cast<int64_t>(duration));
    // Marks the range as set by a duration; lifetime_unset clears it.
    range->duration = 1;
    return CLI_RESULT_OK;
}

int keychain_key_lifetime_infinite_set(struct cli_ctx *ctx, struct keychain_key_range *range,
                                       char *stime, char *sday, char *smonth, char *syear) {
    int32_t start = keychain_key_str2time(stime, sday, smonth, syear);
    if (start < 0) {
        cli_out(ctx, kMsgBadTime);
        return CLI_RESULT_ERROR;
    }
    // Written only after the start text was read.
    range->start = start;
    range->end = KEYCHAIN_TIME_INFINITE;
    return CLI_RESULT_OK;
}

int keychain_key_lifetime_unset(struct cli_ctx *, struct keychain_key_range *range) {
    // start 0 is what keychain_key_range_valid reads as never set.
    range->start = 0;
    range->end = 0;
    range->duration = 0;
    return CLI_RESULT_OK;
}

/* Command handlers. */

int keychain_key_chain(struct cli_ctx *ctx, int argc, char **argv) {
    if (argc < 1) {
        return CLI_RESULT_ERROR;
    }
    // keychain_get creates the chain when the name is new, so NULL comes only when the virtual
    // router has no chain list.
    keychain *kc = keychain_get(policy_vr(ctx), argv[0]);
    if (kc == nullptr) {
        cli_out(ctx, kMsgNoChain, argv[0]);
        return CLI_RESULT_ERROR;
    }
    // Entering a chain clears any key serial, so a later key-mode line cannot act on a key of the
    // previous chain.
    ctx->index = handle_of(kc->serial);
    ctx->index_sub = nullptr;
    ctx->mode = CLI_MODE_KEYCHAIN;
    return CLI_RESULT_OK;
}

int no_keychain_key_chain(struct cli_ctx *ctx, int argc, char **argv) {
    if (argc < 1) {
        return CLI_RESULT_ERROR;
    }
    kva_vr *vr = policy_vr(ctx);
    keychain *kc = keychain_lookup(vr, argv[0]);
    if (kc == nullptr) {
        cli_out(ctx, kMsgNoChain, argv[0]);
        return CLI_RESULT_ERROR;
    }
    // A session editing this chain finds it gone on its next line through chain_of; this session
    // goes back to configuration mode.
    keychain_delete(vr, kc);
    ctx->index = nullptr;
    ctx->index_sub = nullptr;
    ctx->mode = CLI_MODE_CONFIG;
    return CLI_RESULT_OK;
}

int keychain_key_handler(struct cli_ctx *ctx, int argc, char **argv) {
    uint32_t id = 0;
    if (argc < 1 || !key_id(ctx, argv[0], &id)) {
        return CLI_RESULT_ERROR;
    }
    keychain *kc = chain_of(ctx);
    if (kc == nullptr) {
        return CLI_RESULT_ERROR;
    }
    // Creates the key, in id order, when the id is new; an existing key is entered unchanged.
    keychain_key *key = keychain_key_get(kc, id);
    ctx->index_sub = handle_of(key->serial);
    ctx->mode = CLI_MODE_KEYCHAIN_KEY;
    return CLI_RESULT_OK;
}

int no_keychain_key(struct cli_ctx *ctx, int argc, char **argv) {
    uint32_t id = 0;
    if (argc < 1 || !key_id(ctx, argv[0], &id)) {
        return CLI_RESULT_ERROR;
    }
    keychain *kc = chain_of(ctx);
    if (kc == nullptr) {
        return CLI_RESULT_ERROR;
    }
    // A lookup, not keychain_key_get, so a missing id is reported rather than created.
    keychain_key *key = keychain_key_lookup(kc, id);
    if (key == nullptr) {
        cli_out(ctx, kMsgNoKey, id);
        return CLI_RESULT_ERROR;
    }
    keychain_key_delete(kc, key);
    // This session's key serial is cleared whichever key of the chain it was editing.
    ctx->index_sub = nullptr;
    ctx->mode = CLI_MODE_KEYCHAIN;
    return CLI_RESULT_OK;
}

int keychain_key_string(struct cli_ctx *ctx, int argc, char **argv) {
    if (argc < 1) {
        return CLI_RESULT_ERROR;
    }
    keychain_key *key = key_of(ctx);
    if (key == nullptr) {
        return CLI_RESULT_ERROR;
    }
    // Only the first argument is taken; the setter stores a copy and wipes the old string.
    keychain_key_string_set(key, argv[0]);
    return CLI_RESULT_OK;
}

int no_keychain_key_string(struct cli_ctx *ctx, int, char **) {
    keychain_key *key = key_of(ctx);
    if (key == nullptr) {
        return CLI_RESULT_ERROR;
    }
    // NULL leaves the key without a string, so the time lookups pass it over.
    keychain_key_string_set(key, nullptr);
    return CLI_RESULT_OK;
}

// Expands to nine handlers for one kind, send true for send-lifetime: four with an end date, named
// by the start's word order then the end's, two infinite, two with a duration, and one that
// clears.
#define KEYCHAIN_LIFETIME_HANDLERS(kind, send)                                        \
    int keychain_##kind##_lifetime_month_day_month_day(struct cli_ctx *ctx, int argc, \
                                                       char **argv) {                 \
        return lifetime_end(ctx, argc, argv, send, Order::MonthDay, Order::MonthDay); \
    }                                                                                 \
    int keychain_##kind##_lifetime_month_day_day_month(struct cli_ctx *ctx, int argc, \
                                                       char **argv) {                 \
        return lifetime_end(ctx, argc, argv, send, Order::MonthDay, Order::DayMonth); \
    }                                                                                 \
    int keychain_##kind##_lifetime_day_month_month_day(struct cli_ctx *ctx, int argc, \
                                                       char **argv) {                 \
        return lifetime_end(ctx, argc, argv, send, Order::DayMonth, Order::MonthDay); \
    }                                                                                 \
    int keychain_##kind##_lifetime_day_month_day_month(struct cli_ctx *ctx, int argc, \
                                                       char **argv) {                 \
        return lifetime_end(ctx, argc, argv, send, Order::DayMonth, Order::DayMonth); \
    }                                                                                 \
    int keychain_##kind##_lifetime_infinite_month_day(struct cli_ctx *ctx, int argc,  \
                                                      char **argv) {                  \
        return lifetime_infinite(ctx, argc, argv, send, Order::MonthDay);             \
    }                                                                                 \
    int keychain_##kind##_lifetime_infinite_day_month(struct cli_ctx *ctx, int argc,  \
                                                      char **argv) {                  \
        return lifetime_infinite(ctx, argc, argv, send, Order::DayMonth);             \
    }                                                                                 \
    int keychain_##kind##_lifetime_duration_month_day(struct cli_ctx *ctx, int argc,  \
                                                      char **argv) {                  \
        return lifetime_duration(ctx, argc, argv, send, Order::MonthDay);             \
    }                                                                                 \
    int keychain_##kind##_lifetime_duration_day_month(struct cli_ctx *ctx, int argc,  \
                                                      char **argv) {                  \
        return lifetime_duration(ctx, argc, argv, send, Order::DayMonth);             \
    }                                                                                 \
    int no_keychain_##kind##_lifetime(struct cli_ctx *ctx, int, char **) {            \
        return lifetime_clear(ctx, send);                                             \
    }

// The records below refer to the handler names these two expansions produce.
KEYCHAIN_LIFETIME_HANDLERS(accept, false)
KEYCHAIN_LIFETIME_HANDLERS(send, true)

}  // extern "C"

/* Command records. */

namespace {

// Each help macro gives one string per word of the command part it covers, so the lists line up
// with the words of the command strings below.
#define KC_NO_HELP "Negate a command or set its defaults"
#define KC_CHAIN_HELP "Authentication key management", "Key-chain management", "Key-chain name"
#define KC_KEY_HELP "Configure a key", "Key identifier number"
#define KC_START_MD \
    "Time to start", "Month of the year to start", "Day of the month to start", "Year to start"
#define KC_START_DM \
    "Time to start", "Day of the month to start", "Month of the year to start", "Year to start"
#define KC_END_MD \
    "Time to expire", "Month of the year to expire", "Day of the month to expire", "Year to expire"
#define KC_END_DM \
    "Time to expire", "Day of the month to expire", "Month of the year to expire", "Year to expire"
#define KC_INFINITE "Never expires"
#define KC_DURATION "Duration of the lifetime", "Duration seconds"
#define KC_ACCEPT "Set accept lifetime of the key"
#define KC_SEND "Set send lifetime of the key"

// NULL ends each help list; "key chain WORD" has three words and three helps.
const char *kChainHelp[] = {KC_CHAIN_HELP, nullptr};
const char *kNoChainHelp[] = {KC_NO_HELP, KC_CHAIN_HELP, nullptr};
const char *kKeyHelp[] = {KC_KEY_HELP, nullptr};
const char *kNoKeyHelp[] = {KC_NO_HELP, KC_KEY_HELP, nullptr};
const char *kKeyStringHelp[] = {"Set key string", "The key", nullptr};
const char *kNoKeyStringHelp[] = {KC_NO_HELP, "Unset key string", nullptr};

// Per kind: the lifetime keyword's help, then four start words, and then four end words, one for
// "infinite", or two for "duration" and its seconds.
#define KC_LIFETIME_HELPS(kind, WORD)                                            \
    const char *k_##kind##_md_md[] = {WORD, KC_START_MD, KC_END_MD, nullptr};    \
    const char *k_##kind##_md_dm[] = {WORD, KC_START_MD, KC_END_DM, nullptr};    \
    const char *k_##kind##_dm_md[] = {WORD, KC_START_DM, KC_END_MD, nullptr};    \
    const char *k_##kind##_dm_dm[] = {WORD, KC_START_DM, KC_END_DM, nullptr};    \
    const char *k_##kind##_inf_md[] = {WORD, KC_START_MD, KC_INFINITE, nullptr}; \
    const char *k_##kind##_inf_dm[] = {WORD, KC_START_DM, KC_INFINITE, nullptr}; \
    const char *k_##kind##_dur_md[] = {WORD, KC_START_MD, KC_DURATION, nullptr}; \
    const char *k_##kind##_dur_dm[] = {WORD, KC_START_DM, KC_DURATION, nullptr}; \
    const char *k_no_##kind[] = {KC_NO_HELP, WORD, nullptr};

// KC_MD and KC_DM below are the date grammar in its two orders: time, month word, day 1 to 31 and
// year 1993 to 2035, the year bounds matching KEYCHAIN_YEAR_MIN and KEYCHAIN_YEAR_MAX.
KC_LIFETIME_HELPS(accept, KC_ACCEPT)
KC_LIFETIME_HELPS(send, KC_SEND)

#define KC_MD "HH:MM:SS MONTH <1-31> <1993-2035>"
#define KC_DM "HH:MM:SS <1-31> MONTH <1993-2035>"

}  // namespace

extern "C" {

// Each record pairs a command string with its handler and help list; key ids in the grammar stop
// at KEYCHAIN_KEY_ID_MAX.
struct cli_element keychain_key_chain_cli =
    CLI_ELEMENT("key chain WORD", keychain_key_chain, kChainHelp);
struct cli_element no_keychain_key_chain_cli =
    CLI_ELEMENT("no key chain WORD", no_keychain_key_chain, kNoChainHelp);
struct cli_element keychain_key_cli =
    CLI_ELEMENT("key <0-2147483647>", keychain_key_handler, kKeyHelp);
struct cli_element no_keychain_key_cli =
    CLI_ELEMENT("no key <0-2147483647>", no_keychain_key, kNoKeyHelp);
struct cli_element keychain_key_string_cli =
    CLI_ELEMENT("key-string LINE", keychain_key_string, kKeyStringHelp);
struct cli_element no_keychain_key_string_cli =
    CLI_ELEMENT("no key-string", no_keychain_key_string, kNoKeyStringHelp);

// Nine records per kind, named as the handlers with _cli added; the duration grammar takes 1 to
// 2147483646 seconds, and the setter still refuses a sum past INT32_MAX.
#define KC_LIFETIME_RECORDS(kind, word)                                                        \
    struct cli_element keychain_##kind##_lifetime_month_day_month_day_cli =                    \
        CLI_ELEMENT(word " " KC_MD " " KC_MD, keychain_##kind##_lifetime_month_day_month_day,  \
                    k_##kind##_md_md);                                                         \
    struct cli_element keychain_##kind##_lifetime_month_day_day_month_cli =                    \
        CLI_ELEMENT(word " " KC_MD " " KC_DM, keychain_##kind##_lifetime_month_day_day_month,  \
                    k_##kind##_md_dm);                                                         \
    struct cli_element keychain_##kind##_lifetime_day_month_month_day_cli =                    \
        CLI_ELEMENT(word " " KC_DM " " KC_MD, keychain_##kind##_lifetime_day_month_month_day,  \
                    k_##kind##_dm_md);                                                         \
    struct cli_element keychain_##kind##_lifetime_day_month_day_month_cli =                    \
        CLI_ELEMENT(word " " KC_DM " " KC_DM, keychain_##kind##_lifetime_day_month_day_month,  \
                    k_##kind##_dm_dm);                                                         \
    struct cli_element keychain_##kind##_lifetime_infinite_month_day_cli =                     \
        CLI_ELEMENT(word " " KC_MD " infinite", keychain_##kind##_lifetime_infinite_month_day, \
                    k_##kind##_inf_md);                                                        \
    struct cli_element keychain_##kind##_lifetime_infinite_day_month_cli =                     \
        CLI_ELEMENT(word " " KC_DM " infinite", keychain_##kind##_lifetime_infinite_day_month, \
                    k_##kind##_inf_dm);                                                        \
    struct cli_element keychain_##kind##_lifetime_duration_month_day_cli =                     \
        CLI_ELEMENT(word " " KC_MD " duration <1-2147483646>",                                 \
                    keychain_##kind##_lifetime_duration_month_day, k_##kind##_dur_md);         \
    struct cli_element keychain_##kind##_lifetime_duration_day_month_cli =                     \
        CLI_ELEMENT(word " " KC_DM " duration <1-2147483646>",                                 \
                    keychain_##kind##_lifetime_duration_day_month, k_##kind##_dur_dm);         \
    struct cli_element no_keychain_##kind##_lifetime_cli =                                     \
        CLI_ELEMENT("no " word, no_keychain_##kind##_lifetime, k_no_##kind);

KC_LIFETIME_RECORDS(accept, "accept-lifetime")
KC_LIFETIME_RECORDS(send, "send-lifetime")

}  // extern "C"

namespace {

// The lifetime forms of one kind in the order they are installed.
struct LifetimeForms {
    // The eight setting forms, day-month starts first; clear is the no form.
    cli_element *forms[8];
    cli_element *clear;
};

const LifetimeForms kAcceptForms = {{&keychain_accept_lifetime_day_month_day_month_cli,
                                     &keychain_accept_lifetime_day_month_month_day_cli,
                                     &keychain_accept_lifetime_month_day_day_month_cli,
                                     &keychain_accept_lifetime_month_day_month_day_cli,
                                     &keychain_accept_lifetime_infinite_day_month_cli,
                                     &keychain_accept_lifetime_infinite_month_day_cli,
                                     &keychain_accept_lifetime_duration_day_month_cli,
                                     &keychain_accept_lifetime_duration_month_day_cli},
                                    &no_keychain_accept_lifetime_cli};

const LifetimeForms kSendForms = {
    {&keychain_send_lifetime_day_month_day_month_cli,
     &keychain_send_lifetime_day_month_month_day_cli,
     &keychain_send_lifetime_month_day_day_month_cli,
     &keychain_send_lifetime_month_day_month_day_cli,
     &keychain_send_lifetime_infinite_day_month_cli, &keychain_send_lifetime_infinite_month_day_cli,
     &keychain_send_lifetime_duration_day_month_cli,
     &keychain_send_lifetime_duration_month_day_cli},
    &no_keychain_send_lifetime_cli};

// The management module takes the commands for the daemons of its module
// set; every other module installs them plainly.
void install(cli_tree *tree, bool omu, int mode, cli_element *cel) {
    // The omu path also names the PM_KEYCHAIN module; both paths install at user privilege.
    if (omu) {
        cli_install_omu(tree, mode, PM_KEYCHAIN, CLI_PRIV_USER, 0, cel);
    } else {
        cli_install_gen(tree, mode, CLI_PRIV_USER, 0, cel);
    }
}

// All nine commands of a kind go to the key mode only.
void install_forms(cli_tree *tree, bool omu, const LifetimeForms &forms) {
    for (cli_element *cel : forms.forms) {
        install(tree, omu, CLI_MODE_KEYCHAIN_KEY, cel);
    }
    install(tree, omu, CLI_MODE_KEYCHAIN_KEY, forms.clear);
}

}  // namespace

extern "C" void keychain_cli_init(struct lib_globals *lg) {
    // Without a command tree nothing is installed.
    if (lg == nullptr || lg->cli_tree == nullptr) {
        return;
    }
    cli_tree *tree = lg->cli_tree;
    const bool omu = policy_omu(lg) != 0;
    // keychain_config_write is attached to the chain mode as its configuration writer.
    cli_install_config(tree, CLI_MODE_KEYCHAIN, keychain_config_write);
    cli_install_default(tree, CLI_MODE_KEYCHAIN);
    cli_install_default(tree, CLI_MODE_KEYCHAIN_KEY);

    install(tree, omu, CLI_MODE_CONFIG, &keychain_key_chain_cli);
    install(tree, omu, CLI_MODE_CONFIG, &no_keychain_key_chain_cli);

    install(tree, omu, CLI_MODE_KEYCHAIN, &keychain_key_cli);
    install(tree, omu, CLI_MODE_KEYCHAIN, &no_keychain_key_cli);
    // key chain also works inside chain mode, so a session can switch chains without leaving it.
    install(tree, omu, CLI_MODE_KEYCHAIN, &keychain_key_chain_cli);
    install(tree, omu, CLI_MODE_KEYCHAIN, &no_keychain_key_chain_cli);

    install(tree, omu, CLI_MODE_KEYCHAIN_KEY, &keychain_key_string_cli);
    install(tree, omu, CLI_MODE_KEYCHAIN_KEY, &no_keychain_key_string_cli);
    // key and no key also work in key mode, to move to or remove another key of the same chain.
    install(tree, omu, CLI_MODE_KEYCHAIN_KEY, &keychain_key_cli);
    install(tree, omu, CLI_MODE_KEYCHAIN_KEY, &no_keychain_key_cli);
    install_forms(tree, omu, kAcceptForms);
    install_forms(tree, omu, kSendForms);

    // The commands that enter a mode and every lifetime setter are marked with cli_set_omu_cmd for
    // the mode they lead into or work in, all with the same value; the no forms are not marked.
    cli_set_omu_cmd(&keychain_key_chain_cli, CLI_MODE_KEYCHAIN, 12);
    cli_set_omu_cmd(&keychain_key_cli, CLI_MODE_KEYCHAIN_KEY, 12);
    cli_set_omu_cmd(&keychain_key_string_cli, CLI_MODE_KEYCHAIN_KEY, 12);
    for (const LifetimeForms *forms : {&kAcceptForms, &kSendForms}) {
        for (cli_element *cel : forms->forms) {
            cli_set_omu_cmd(cel, CLI_MODE_KEYCHAIN_KEY, 12);
        }
    }
}
