/*
 * Defines the route-map configuration commands: handlers that check the typed words, find the
 * entry the session edits and pass text to the route_map_* configuration calls, plus the help
 * tables, the command records and the installers that put the records into route-map mode for each
 * routing family. A "route-map" command installs an entry and leaves an interned
 * name-and-preference key in ctx->index and its type in ctx->index_sub. Every clause handler reads
 * these back through route_map_cli_entry and target_of, so a clause command reaches an entry only
 * after a "route-map" line in that session. Results go back through lib_vty_return. The installers
 * need lg->cli_tree set and otherwise do nothing.
 */
#include "lib/policy/route_map_cli.h"

#include <cstring>
#include <set>
#include <string>

#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_api.h"
#include "lib/policy/route_map_args.h"
#include "lib/policy/route_map_conf.h"
#include "lib/policy/route_map_show.h"

namespace {

// Preference an entry gets when "route-map" or "no route-map" names none: "route-map m permit"
// works on preference 10.
constexpr int32_t kDefaultPref = 10;
// Upper bound for an entry preference, an on-match goto target and a continue target; 0 is refused
// as well, so the accepted range is 1 to 65535.
constexpr uint32_t kPrefMax = 65535;
// Most AS numbers one "set as-path prepend" may carry: 32 words pass, and 33 return
// POLICY_ERR_PREPEND_LIMIT without touching the entry.
constexpr int kPrependMax = 32;
// Highest community-list number the match commands take; it is also the upper figure printed in
// their range message.
constexpr uint32_t kCommunityListMax = 199;
// Rule flag passed to the next-hop set calls when the last word of the list begins with l; see
// nexthop_words.
constexpr uint8_t kNexthopLastFlag = RMAP_RULE_FLAG_NEXTHOP;

// Filled with the value's name and its low and high bounds, as in the "sequence", 1, 65535 call of
// entry_words; "%%" prints one percent sign.
constexpr const char *kMsgRange = "%% Invalid %s value. Supported range is %d-%d\n";
// Printed with the value's name only, for origin, tag, AS path and address words that fail their
// check.
constexpr const char *kMsgInvalid = "%% Invalid %s value\n";
// Printed when "set community" holds nothing but the additive word.
constexpr const char *kMsgNothingToAdd = "Invalid input: nothing to add \n";
// Printed by nexthop_words when one address appears twice in the list.
constexpr const char *kMsgDuplicate = "Duplicate Entries in the list \n";
// Printed when the word after "set interface" begins with t; the entry is left as it was.
constexpr const char *kMsgTunnel = "%% ERROR: Forwarding on MPLS-TE tunnel not supported\n";

/* The entry a session edits is named, not pointed at: the session's object
 * pair holds a key (map name and preference) and the type it entered with.
 * Keys are kept for the life of the process, one per name and preference,
 * so two sessions on one entry hold the same key (the management module
 * compares them to find sessions that interfere), and a key a session
 * still holds never dangles, whatever becomes of the map. */
struct EntryKey {
    // A copy of the map name, so the key keeps its text after the command's argv is gone;
    // route_map_cli_entry hands out pointers into it.
    std::string name;
    int32_t pref;
    // Orders by preference, then by name, so two keys are one set element only when both agree:
    // ("b", 10) sorts before ("a", 20).
    bool operator<(const EntryKey &o) const {
        return pref != o.pref ? pref < o.pref : name < o.name;
    }
};

// Nothing is ever erased from either set. A std::set does not move its elements when others are
// added, so every pointer into keys stays valid; handles holds those same pointers so that a bare
// void * can be checked against them.
struct KeyStore {
    std::set<EntryKey> keys;
    std::set<const void *> handles;
};

// A function-local static, built on its first call, so the store exists whenever a handler first
// needs it.
KeyStore &key_store() {
    static KeyStore store;
    return store;
}

// Returns the one key for this name and preference: a second call with equal values finds the
// element already in keys and returns the same pointer, and the handles insert is then a no-op.
const EntryKey *key_intern(const char *name, int32_t pref) {
    KeyStore &s = key_store();
    // insert yields the new or the existing element; its address is const because set elements may
    // not be changed in place.
    const EntryKey *k = &*s.keys.insert(EntryKey{name, pref}).first;
    s.handles.insert(k);
    return k;
}

// Gives back the key only for a pointer key_intern handed out; null, or any other value left in
// ctx->index, yields nullptr, which clause handlers treat as no entry.
const EntryKey *key_of(const void *handle) {
    const KeyStore &s = key_store();
    return s.handles.count(handle) != 0 ? static_cast<const EntryKey *>(handle) : nullptr;
}

// Stores an entry type in the session's pointer slot, shifted up by one so that type 0 does not
// become a null pointer: type 0 gives 1, type 1 gives 2.
void *type_handle(int type) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(type) + 1);
}

// Undoes type_handle: 2 gives type 1, while a null slot, one route_map_handler never set, reads as
// RMAP_PERMIT.
int type_of_handle(const void *handle) {
    auto v = reinterpret_cast<uintptr_t>(handle);
    return v == 0 ? RMAP_PERMIT : static_cast<int>(v - 1);
}

// The entry a clause command works on. Its type is read afresh: a
// "route-map" line of the same preference may have changed it since.
struct Target {
    // Taken from the session when the command runs, not stored with the key.
    kva_vr *vr;
    // Points into the interned key, so it stays valid after the map is removed.
    const char *name;
    // The entry's current type when the entry exists, else the type the session entered with.
    int type;
    int32_t pref;
};

// Fills t from the session's key and type, then looks the entry up again at that preference with
// RMAP_ANY as the type and takes the stored type when one is found. If the map or the entry is
// missing, the type the session entered with stays. False only when the session holds no key.
bool target_of(cli_ctx *ctx, Target *t) {
    if (!route_map_cli_entry(ctx, &t->name, &t->type, &t->pref)) {
        return false;
    }
    t->vr = policy_vr(ctx);
    route_map *map = route_map_lookup_by_name(t->vr, t->name);
    route_map_index *e = map != nullptr ? route_map_index_lookup(map, RMAP_ANY, t->pref) : nullptr;
    if (e != nullptr) {
        t->type = e->type;
    }
    return true;
}

// No entry to work on: the map is gone as far as this session knows.
int no_target(cli_ctx *ctx) {
    return lib_vty_return(ctx, POLICY_ERR_NO_MAP);
}

using route_map_args::is_ipv4;
using route_map_args::leading_part;
using route_map_args::read_decimal;

// Bounds-checked argument: a position before 0, or at or past argc, gives nullptr, which the
// handlers read as a word left out; with argc 1, pos 1 gives nullptr.
const char *arg(int argc, char **argv, int pos) {
    return pos >= 0 && pos < argc ? argv[pos] : nullptr;
}

// Words joined with single blanks, freed with the guard.
class Joined {
  public:
    // Joins the words from position start up to argc, the form set_community_handler uses to leave
    // out an additive word at either end.
    Joined(int argc, char **argv, int start = 0) : text_(argv_concat(argv, argc, start)) {}
    // Frees the joined text as MTYPE_CLI_ARG, so the text from get() lasts only as long as the
    // guard; the handlers keep the guard in scope across on_target for that reason.
    ~Joined() { pal_mem_free(MTYPE_CLI_ARG, text_); }
    // Copies are refused so that the text is freed exactly once.
    Joined(const Joined &) = delete;
    Joined &operator=(const Joined &) = delete;
    // Valid only while this guard exists.
    const char *get() const { return text_; }

  private:
    char *text_;
};

using TextCall = int (*)(kva_vr *, const char *, int, int32_t, const char *);
using BareCall = int (*)(kva_vr *, const char *, int, int32_t);

// Runs a configuration call on the session's entry and reports its result.
template <class Call>
int on_target(cli_ctx *ctx, Call call) {
    // Resolves the entry first. Without one, call is never made and the session gets
    // POLICY_ERR_NO_MAP; otherwise call's own return code, success or error, goes to
    // lib_vty_return unchanged.
    Target t{};
    if (!target_of(ctx, &t)) {
        return no_target(ctx);
    }
    return lib_vty_return(ctx, call(t));
}

// The common case: a call that takes one text, which may be nullptr when no word was given.
int call_text(cli_ctx *ctx, TextCall call, const char *text) {
    return on_target(ctx,
                     [&](const Target &t) { return call(t.vr, t.name, t.type, t.pref, text); });
}

// The first word, or no text when the optional word is absent.
template <TextCall Call>
int first_word(cli_ctx *ctx, int argc, char **argv) {
    // Only argv[0] is passed, and any later words are dropped; "no match metric" with no number
    // passes nullptr.
    return call_text(ctx, Call, arg(argc, argv, 0));
}

// Passes every word joined into one text, so "match community 100 exact-match" gives the call "100
// exact-match".
template <TextCall Call>
int joined_words(cli_ctx *ctx, int argc, char **argv) {
    Joined j(argc, argv);
    return call_text(ctx, Call, j.get());
}

// For clauses without words: any words the record has are ignored, and the call gets only the
// entry.
template <BareCall Call>
int no_words(cli_ctx *ctx, int, char **) {
    return on_target(ctx, [&](const Target &t) { return Call(t.vr, t.name, t.type, t.pref); });
}

/* "route-map" and "no route-map". */

// The words after the name: permit or deny and the preference, in any
// order. False after printing the sequence message.
bool entry_words(cli_ctx *ctx, int argc, char **argv, int *type, int32_t *pref) {
    *type = RMAP_PERMIT;
    *pref = kDefaultPref;
    // Starts after the name. Each word is read on its own, so a later one wins: "m deny 20 permit"
    // gives permit at 20. leading_part takes abbreviations such as "p" or "de"; any other word
    // must be a preference.
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        if (leading_part(w, "permit")) {
            *type = RMAP_PERMIT;
        } else if (leading_part(w, "deny")) {
            *type = RMAP_DENY;
        } else {
            int error = 0;
            uint32_t v = cmd_str2int(w, &error);
            // A parse error, zero and anything above 65535 all print the same range message: "0"
            // and "70000" are both refused.
            if (error != 0 || v == 0 || v > kPrefMax) {
                cli_out(ctx, kMsgRange, "sequence", 1, static_cast<int>(kPrefMax));
                return false;
            }
            *pref = static_cast<int32_t>(v);
        }
    }
    return true;
}

// Creates or finds the entry and moves the session into route-map mode on it. The words are
// checked before the name length, so a bad preference prints its range message even when the name
// is also too long.
int route_map_handler(cli_ctx *ctx, int argc, char **argv) {
    int type = RMAP_PERMIT;
    int32_t pref = kDefaultPref;
    if (argc < 1) {
        return lib_vty_return(ctx, POLICY_ERR_INVALID_COMMAND);
    }
    if (!entry_words(ctx, argc, argv, &type, &pref)) {
        return CLI_RESULT_ERROR;
    }
    // Checked before anything is installed; a non-zero result is passed on as the error code.
    int rc = route_map_strlen_chk(argv[0], RMAP_NAME_MAX);
    if (rc != 0) {
        return lib_vty_return(ctx, rc);
    }
    // A null entry from route_map_index_install leaves the session in its current mode, with no
    // key stored.
    if (route_map_index_install(policy_vr(ctx), argv[0], type, pref) == nullptr) {
        return lib_vty_return(ctx, POLICY_ERR_INVALID_COMMAND);
    }
    // Interned, so every session on "m" at preference 20 holds the same pointer; the const_cast
    // only fits the void * slot, and key_of is the only reader. The type stored is the one typed,
    // and clause commands reread it from the entry.
    ctx->index = const_cast<EntryKey *>(key_intern(argv[0], pref));
    ctx->index_sub = type_handle(type);
    // The mode changes last, after the key and type are in place.
    ctx->mode = CLI_MODE_ROUTE_MAP;
    return CLI_RESULT_OK;
}

// With only the name the whole map goes; with more words only the entry they give is removed,
// defaults included, so "no route-map m deny" removes deny at preference 10. Interned keys are not
// dropped, so sessions still on that entry keep a valid name.
int no_route_map_handler(cli_ctx *ctx, int argc, char **argv) {
    if (argc < 1) {
        return lib_vty_return(ctx, POLICY_ERR_INVALID_COMMAND);
    }
    if (argc == 1) {
        // A single word removes the whole map by name; no type or preference is read.
        return lib_vty_return(ctx, route_map_unset(policy_vr(ctx), argv[0]));
    }
    int type = RMAP_PERMIT;
    int32_t pref = kDefaultPref;
    if (!entry_words(ctx, argc, argv, &type, &pref)) {
        return CLI_RESULT_ERROR;
    }
    // Removal uses the typed type, not the type stored in the entry.
    return lib_vty_return(ctx, route_map_index_unset(policy_vr(ctx), argv[0], type, pref));
}

/* Word checks. */

template <TextCall Call>
int origin_handler(cli_ctx *ctx, int argc, char **argv) {
    // With no word, nullptr goes to the call, as for the no form without an origin. A given word
    // is replaced by its full spelling from origin_word, so "ig" is stored as "igp"; a word it
    // does not know prints the origin message and leaves the entry untouched.
    const char *word = arg(argc, argv, 0);
    const char *text = nullptr;
    if (word != nullptr) {
        text = route_map_args::origin_word(word);
        if (text == nullptr) {
            cli_out(ctx, kMsgInvalid, "origin");
            return CLI_RESULT_ERROR;
        }
    }
    return call_text(ctx, Call, text);
}

template <TextCall Call>
int tag_handler(cli_ctx *ctx, int argc, char **argv) {
    // Only the set and match forms use this; the no forms go through first_word without the check.
    // A word tag_word refuses, such as one with a sign in front, prints the tag message.
    const char *word = arg(argc, argv, 0);
    if (!route_map_args::tag_word(word)) {
        cli_out(ctx, kMsgInvalid, "tag");
        return CLI_RESULT_ERROR;
    }
    return call_text(ctx, Call, word);
}

// A list given by number must be 1 to 199.
template <TextCall Call>
int community_list_handler(cli_ctx *ctx, int argc, char **argv, const char *what) {
    // Only the list word is checked: a number must lie in 1 to 199 by community_list_word, while a
    // name passes. "exact-match" is then joined in after it. An absent list word skips the check.
    const char *list = arg(argc, argv, 0);
    if (list != nullptr && !route_map_args::community_list_word(list, kCommunityListMax)) {
        cli_out(ctx, kMsgRange, what, 1, static_cast<int>(kCommunityListMax));
        return CLI_RESULT_ERROR;
    }
    return joined_words<Call>(ctx, argc, argv);
}

// Used by the set form only; the no forms pass their words unchecked through joined_words.
int match_community_handler(cli_ctx *ctx, int argc, char **argv) {
    return community_list_handler<route_map_match_community_set>(ctx, argc, argv, "community");
}

int match_ecommunity_handler(cli_ctx *ctx, int argc, char **argv) {
    return community_list_handler<route_map_match_ecommunity_set>(ctx, argc, argv, "extcommunity");
}

template <TextCall Call>
int metric_type_old_handler(cli_ctx *ctx, int argc, char **argv) {
    // Maps the old spelling onto the new one: "1" becomes "type-1" and any other word becomes
    // "type-2", so the rule text matches the one "set metric-type type-1" stores. No word gives
    // nullptr.
    const char *word = arg(argc, argv, 0);
    const char *text = nullptr;
    if (word != nullptr) {
        text = word[0] == '1' ? "type-1" : "type-2";
    }
    return call_text(ctx, Call, text);
}

// True, after printing the tunnel message, when the first word begins with t, as tunnel-te does;
// null0 and an absent word pass.
bool tunnel_refused(cli_ctx *ctx, int argc, char **argv) {
    const char *word = arg(argc, argv, 0);
    if (word != nullptr && word[0] == 't') {
        cli_out(ctx, kMsgTunnel);
        return true;
    }
    return false;
}

// In this record only null0 gets past tunnel_refused, and the call then gets no words and zero
// counts.
int set_interface_handler(cli_ctx *ctx, int argc, char **argv) {
    if (tunnel_refused(ctx, argc, argv)) {
        return CLI_RESULT_ERROR;
    }
    return on_target(ctx, [&](const Target &t) {
        return route_map_set_interface_set(t.vr, t.name, t.type, t.pref, nullptr, 0, 0, 0);
    });
}

// Unlike the set form, the words go to the unset call as they are, with the count cast to 16 bits.
int no_set_interface_handler(cli_ctx *ctx, int argc, char **argv) {
    if (tunnel_refused(ctx, argc, argv)) {
        return CLI_RESULT_ERROR;
    }
    return on_target(ctx, [&](const Target &t) {
        return route_map_set_interface_unset(t.vr, t.name, t.type, t.pref, argv,
                                             static_cast<uint16_t>(argc), 0);
    });
}

// An interface by name (the form the configuration text writes for a rule
// a daemon set): the name is the rule's text, whatever keyword it is not.
int set_interface_name_handler(cli_ctx *ctx, int argc, char **argv) {
    // Every word goes to the call with its count; only the hidden record "set interface IFNAME"
    // reaches this.
    return on_target(ctx, [&](const Target &t) {
        return route_map_set_interface_set(t.vr, t.name, t.type, t.pref, argv,
                                           static_cast<uint16_t>(argc), 0, 0);
    });
}

// Removes every interface rule, as "no set interface null0" does.
int no_set_interface_name_handler(cli_ctx *ctx, int argc, char **argv) {
    return on_target(ctx, [&](const Target &t) {
        return route_map_set_interface_unset(t.vr, t.name, t.type, t.pref, argv,
                                             static_cast<uint16_t>(argc), 0);
    });
}

// The addresses of a next-hop list: a last word beginning with l is a flag,
// not an address; two equal addresses are refused.
bool nexthop_words(cli_ctx *ctx, int argc, char **argv, uint16_t *count, uint8_t *flags) {
    // n starts at the full word count and drops the last word when it is a flag. The flag word is
    // taken off before the duplicate check, so it is never compared with the addresses.
    int n = argc;
    *flags = 0;
    // With two addresses and a last word beginning with l, n becomes 2 and flags becomes
    // kNexthopLastFlag.
    if (n > 0 && argv[n - 1][0] == 'l') {
        n--;
        *flags = kNexthopLastFlag;
    }
    for (int i = 0; i < n; i++) {
        for (int j = i + 1; j < n; j++) {
            if (std::strcmp(argv[i], argv[j]) == 0) {
                cli_out(ctx, kMsgDuplicate);
                return false;
            }
        }
    }
    *count = static_cast<uint16_t>(n);
    return true;
}

using Nexthop4Set = int (*)(kva_vr *, const char *, int, int32_t, char **, uint16_t, uint32_t,
                            uint8_t);
using Nexthop4Unset = int (*)(kva_vr *, const char *, int, int32_t, char **, uint16_t, uint32_t);
using Nexthop6Set = int (*)(kva_vr *, const char *, int, int32_t, char **, uint16_t, uint8_t);
using Nexthop6Unset = int (*)(kva_vr *, const char *, int, int32_t, char **, uint16_t);

// The next-hop lists, plain and default: IPv4 calls take a spare word,
// IPv6 calls none.
template <Nexthop4Set Call>
int set_ip_nexthop_handler(cli_ctx *ctx, int argc, char **argv) {
    // Checks the words, then hands argv, the trimmed count, 0 for the spare word and the flags to
    // Call; the visible list command and the hidden default next-hop records share it.
    uint16_t count = 0;
    uint8_t flags = 0;
    if (!nexthop_words(ctx, argc, argv, &count, &flags)) {
        return CLI_RESULT_ERROR;
    }
    return on_target(ctx, [&](const Target &t) {
        return Call(t.vr, t.name, t.type, t.pref, argv, count, 0, flags);
    });
}

template <Nexthop4Unset Call>
int no_set_ip_nexthop_handler(cli_ctx *ctx, int argc, char **argv) {
    // The no forms skip nexthop_words: every word is passed, and with no words argv becomes
    // nullptr and the count 0.
    return on_target(ctx, [&](const Target &t) {
        return Call(t.vr, t.name, t.type, t.pref, argc > 0 ? argv : nullptr,
                    static_cast<uint16_t>(argc), 0);
    });
}

template <Nexthop6Set Call>
int set_ipv6_nexthop_handler(cli_ctx *ctx, int argc, char **argv) {
    // Same as the IPv4 handler but without the spare argument; the global form uses it too.
    uint16_t count = 0;
    uint8_t flags = 0;
    if (!nexthop_words(ctx, argc, argv, &count, &flags)) {
        return CLI_RESULT_ERROR;
    }
    return on_target(ctx, [&](const Target &t) {
        return Call(t.vr, t.name, t.type, t.pref, argv, count, flags);
    });
}

template <Nexthop6Unset Call>
int no_set_ipv6_nexthop_handler(cli_ctx *ctx, int argc, char **argv) {
    return on_target(ctx, [&](const Target &t) {
        return Call(t.vr, t.name, t.type, t.pref, argc > 0 ? argv : nullptr,
                    static_cast<uint16_t>(argc));
    });
}

// "set aggregator as": a non-zero AS number, then an IPv4 address. The
// "no" form checks what it is given.
bool aggregator_words(cli_ctx *ctx, int argc, char **argv) {
    // Checks only the words present, so the no form without words passes. The AS must fill its
    // word as a decimal up to 4294967295 and must not be 0: "0" and "12a" print the AS path
    // message, while "65536" passes.
    unsigned long as = 0;
    if (argc >= 1 && (!read_decimal(argv[0], &as) || as == 0)) {
        cli_out(ctx, kMsgInvalid, "AS path");
        return false;
    }
    // The second word must read as an IPv4 address by is_ipv4.
    if (argc >= 2 && !is_ipv4(argv[1])) {
        cli_out(ctx, kMsgInvalid, "aggregator IP address");
        return false;
    }
    return true;
}

int set_aggregator_handler(cli_ctx *ctx, int argc, char **argv) {
    if (argc < 2) {
        return lib_vty_return(ctx, POLICY_ERR_INVALID_COMMAND);
    }
    if (!aggregator_words(ctx, argc, argv)) {
        return CLI_RESULT_ERROR;
    }
    return joined_words<route_map_set_aggregator_as_set>(ctx, argc, argv);
}

// Same checks as the set form, but the words may be absent; whatever words there are go to the
// unset call joined.
int no_set_aggregator_handler(cli_ctx *ctx, int argc, char **argv) {
    if (!aggregator_words(ctx, argc, argv)) {
        return CLI_RESULT_ERROR;
    }
    return joined_words<route_map_set_aggregator_as_unset>(ctx, argc, argv);
}

template <TextCall Call, bool Required>
int originator_handler(cli_ctx *ctx, int argc, char **argv) {
    // With Required true the word must be an IPv4 address. With Required false an absent word goes
    // through as nullptr, and only a given word is checked.
    const char *word = arg(argc, argv, 0);
    if ((Required || word != nullptr) && !is_ipv4(word)) {
        cli_out(ctx, kMsgInvalid, "originator address");
        return CLI_RESULT_ERROR;
    }
    return call_text(ctx, Call, word);
}

template <TextCall Call>
int comm_list_handler(cli_ctx *ctx, int argc, char **argv) {
    // Only the list word is passed, not the trailing "delete"; no range check is made here.
    return call_text(ctx, Call, arg(argc, argv, 0));
}

/* Communities. */

// The used words of "set community": an additive word at the end, or else
// at the start, sets the flag and is left out.
void community_split(int argc, char **argv, int *first, int *last, int *additive) {
    *first = 0;
    *last = argc;
    *additive = 0;
    // The end is tried first, so with "additive 1:1 additive" only the last word is cut and the
    // first stays among the used words. leading_part accepts abbreviations: "1:1 add" gives
    // additive 1, first 0, last 1.
    if (argc > 0 && leading_part(argv[argc - 1], "additive")) {
        *additive = 1;
        *last = argc - 1;
    } else if (argc > 0 && leading_part(argv[0], "additive")) {
        *additive = 1;
        *first = 1;
    }
}

int set_community_handler(cli_ctx *ctx, int argc, char **argv) {
    int first = 0;
    int last = argc;
    int additive = 0;
    community_split(argc, argv, &first, &last, &additive);
    // An additive word with nothing else, as in "set community additive", leaves first equal to
    // last and is refused with the nothing-to-add message.
    if (additive && first >= last) {
        cli_out(ctx, kMsgNothingToAdd);
        return CLI_RESULT_ERROR;
    }
    // "set community none" stands alone: the route leaves with no
    // community attribute.
    bool none = !additive && argc == 1 && std::strcmp(argv[0], "none") == 0;
    // Each used word must pass community_word; otherwise no call is made and
    // POLICY_ERR_INVALID_VALUE is reported. "none" alone skips this check.
    if (!none) {
        for (int i = first; i < last; i++) {
            if (!route_map_args::community_word(argv[i])) {
                return lib_vty_return(ctx, POLICY_ERR_INVALID_VALUE);
            }
        }
    }
    // Only argv[first] to argv[last - 1] are joined: "1:1 2:2 additive" gives "1:1 2:2" with
    // additive 1, and "additive 1:1" gives "1:1".
    Joined j(last, argv, first);
    return on_target(ctx, [&](const Target &t) {
        return route_map_set_community_set(t.vr, t.name, t.type, t.pref, j.get(), additive);
    });
}

int no_set_community_handler(cli_ctx *ctx, int argc, char **argv) {
    int first = 0;
    int last = argc;
    int additive = 0;
    community_split(argc, argv, &first, &last, &additive);
    // Without an additive word, any words given are dropped and the unset call gets nullptr, so
    // "no set community 1:1" and "no set community none" both pass no text.
    if (!additive) {
        return call_text(ctx, route_map_set_community_unset, nullptr);
    }
    // With an additive word, the remaining words are passed, joined as the set form joins them.
    Joined j(last, argv, first);
    return call_text(ctx, route_map_set_community_unset, j.get());
}

// The hidden community-additive record: all words are joined with additive 1, and no
// community_word check is made.
int set_community_additive_handler(cli_ctx *ctx, int argc, char **argv) {
    Joined j(argc, argv);
    return on_target(ctx, [&](const Target &t) {
        return route_map_set_community_set(t.vr, t.name, t.type, t.pref, j.get(), 1);
    });
}

template <TextCall Call>
int set_extcommunity_handler(cli_ctx *ctx, int argc, char **argv) {
    // Each word must pass ext_community_word before anything is stored, and one bad word refuses
    // them all: "100:200" passes, but "65535:1" fails because the first number must be below
    // 65535.
    for (int i = 0; i < argc; i++) {
        if (!route_map_args::ext_community_word(argv[i])) {
            return lib_vty_return(ctx, POLICY_ERR_INVALID_VALUE);
        }
    }
    return joined_words<Call>(ctx, argc, argv);
}

// Counts the words only; their values are left to the command's range and to the call.
int set_as_path_prepend_handler(cli_ctx *ctx, int argc, char **argv) {
    if (argc > kPrependMax) {
        return lib_vty_return(ctx, POLICY_ERR_PREPEND_LIMIT);
    }
    return joined_words<route_map_set_as_path_prepend_set>(ctx, argc, argv);
}

template <TextCall Call>
int last_as_handler(cli_ctx *ctx, int argc, char **argv) {
    // Both the set and no forms check the count, which must read as a decimal 1 to 10, so "0" and
    // "11" print the range message. The text passed is the word itself, not the number read.
    const char *word = arg(argc, argv, 0);
    unsigned long v = 0;
    if (!read_decimal(word, &v) || v < 1 || v > 10) {
        cli_out(ctx, kMsgRange, "AS path", 1, 10);
        return CLI_RESULT_ERROR;
    }
    return call_text(ctx, Call, word);
}

// Only the first word is used; the no form without a name passes nullptr.
int match_interface_handler(cli_ctx *ctx, int argc, char **argv) {
    return first_word<route_map_match_interface_set>(ctx, argc, argv);
}

int no_match_interface_handler(cli_ctx *ctx, int argc, char **argv) {
    return first_word<route_map_match_interface_unset>(ctx, argc, argv);
}

/* After a permit entry matched. */

int on_match_goto_handler(cli_ctx *ctx, int argc, char **argv) {
    // The target preference must read fully as a decimal 1 to 65535. It is passed as a number, not
    // as text, and any value in that range fits int32_t.
    unsigned long v = 0;
    if (!read_decimal(arg(argc, argv, 0), &v) || v < 1 || v > kPrefMax) {
        cli_out(ctx, kMsgRange, "sequence", 1, static_cast<int>(kPrefMax));
        return CLI_RESULT_ERROR;
    }
    return on_target(ctx, [&](const Target &t) {
        return route_map_index_on_match_goto_set(t.vr, t.name, t.type, t.pref,
                                                 static_cast<int32_t>(v));
    });
}

// The number is optional: with none, v stays 0 and 0 is passed, while "continue 30" passes 30. A
// given word outside 1 to 65535 prints the range message.
int continue_handler(cli_ctx *ctx, int argc, char **argv) {
    unsigned long v = 0;
    const char *word = arg(argc, argv, 0);
    if (word != nullptr && (!read_decimal(word, &v) || v < 1 || v > kPrefMax)) {
        cli_out(ctx, kMsgRange, "sequence", 1, static_cast<int>(kPrefMax));
        return CLI_RESULT_ERROR;
    }
    return on_target(ctx, [&](const Target &t) {
        return route_map_index_continue_set(t.vr, t.name, t.type, t.pref, static_cast<int32_t>(v));
    });
}

// The map to call must be named and must pass the same length check as route-map names,
// RMAP_NAME_MAX; a failing check's code is reported as it is.
int call_handler(cli_ctx *ctx, int argc, char **argv) {
    const char *callee = arg(argc, argv, 0);
    if (callee == nullptr) {
        return lib_vty_return(ctx, POLICY_ERR_INVALID_COMMAND);
    }
    int rc = route_map_strlen_chk(callee, RMAP_NAME_MAX);
    if (rc != 0) {
        return lib_vty_return(ctx, rc);
    }
    return call_text(ctx, route_map_index_call_set, callee);
}

}  // namespace

// Reads back what route_map_handler stored. It returns 0 and leaves the outputs unchanged when ctx
// is null or ctx->index is not an interned key. The name points into the key store and lasts as
// long as the process. The type is the one the session entered with, not reread from the entry as
// target_of does.
extern "C" int route_map_cli_entry(const struct cli_ctx *ctx, const char **name, int *type,
                                   int32_t *pref) {
    const EntryKey *k = ctx != nullptr ? key_of(ctx->index) : nullptr;
    if (k == nullptr) {
        return 0;
    }
    *name = k->name.c_str();
    *type = type_of_handle(ctx->index_sub);
    *pref = k->pref;
    return 1;
}

/* Help strings, one per word. */

namespace {

// Each help macro expands to a comma-separated run of strings, one per word of a command, and the
// tables below join them in word order.
#define H_NO "Negate a command or set its defaults"
#define H_MATCH "Match values from routing table"
#define H_SET "Set values in destination routing protocol"
#define H_IP "Internet Protocol (IP)"
#define H_IPV6 "Internet Protocol version 6 (IPv6)"

// Five strings, for route-map, the name, deny, permit and the preference, in the record's word
// order.
#define H_ROUTE_MAP                                                            \
    "Create route-map or enter route-map command mode", "Route map tag",       \
        "Route map denies set operations", "Route map permits set operations", \
        "Sequence to insert to/delete from existing route-map entry"
#define H_M_INTERFACE H_MATCH, "Match first hop interface of route", "Interface name"
#define H_M_METRIC H_MATCH, "Match metric of route", "Metric value"
// Two strings, one for each number range of the access-list word.
#define H_ACL_NUMBERS "IP access-list number", "IP access-list number (expanded range)"
#define H_M_IP_ADDR H_MATCH, H_IP, "Match address of route", H_ACL_NUMBERS, "IP access-list name"
#define H_M_IP_ADDR_PLIST \
    H_MATCH, H_IP, "Match address of route", "Match entries of prefix-lists", "IP prefix-list name"
#define H_M_IP_PEER \
    H_MATCH, H_IP, "Match peer address of route", H_ACL_NUMBERS, "IP Access-list name"
#define H_M_IPV6_PEER                                                        \
    H_MATCH, H_IP, "Match peer address of route", "IPv6 access-list number", \
        "IP access-list number (expanded range)", "IP Access-list name"
#define H_M_IP_NEXTHOP \
    H_MATCH, H_IP, "Match next-hop address of route", H_ACL_NUMBERS, "IP Access-list name"
#define H_M_IP_NEXTHOP_PLIST                                                           \
    H_MATCH, H_IP, "Match next-hop address of route", "Match entries of prefix-lists", \
        "IP prefix-list name"
#define H_M_IPV6_ADDR H_MATCH, H_IPV6, "Match IPv6 address of route", "IPv6 access-list name"
#define H_M_IPV6_ADDR_PLIST                                                     \
    H_MATCH, H_IPV6, "Match address of route", "Match entries of prefix-lists", \
        "IPv6 prefix-list name"
#define H_M_IPV6_NEXTHOP                                                                 \
    H_MATCH, H_IPV6, "Match IPv6 next-hop address of route", "IPv6 address of next hop", \
        "IPV6 access-list name"
#define H_M_IPV6_NEXTHOP_PLIST                                                                \
    H_MATCH, H_IPV6, "Match IPv6 next-hop address of route", "Match entries of prefix-lists", \
        "IPv6 prefix-list name"
#define H_M_TAG H_MATCH, "Match tag", "Tag value"
#define H_M_ROUTE_TYPE                                                                        \
    H_MATCH, "Match route type", "External route type", "Match OSPF External Type 1 metrics", \
        "Match OSPF External Type 2 metrics"
#define H_M_ASPATH H_MATCH, "Match BGP AS path list", "AS path access-list name"
#define H_ORIGIN "BGP origin code", "remote EGP", "local IGP", "unknown heritage"
#define H_M_ORIGIN H_MATCH, H_ORIGIN
#define H_CLIST_NUMBERS "Community-list number (standard)", "Community-list number (expanded)"
#define H_M_COMMUNITY                                                            \
    H_MATCH, "Match BGP community list", H_CLIST_NUMBERS, "Community-list name", \
        "Do exact matching of communities"
#define H_M_ECOMMUNITY                                                            \
    H_MATCH, "Match BGP ecommunity list", H_CLIST_NUMBERS, "Community-list name", \
        "Do exact matching of ecommunities"
#define H_M_COMMUNITY_WORD \
    H_MATCH, "Match BGP community list", "Community-list name", "Do exact matching of communities"
#define H_M_ECOMMUNITY_WORD \
    H_MATCH, "Match BGP ecommunity list", "Community-list name", "Do exact matching of ecommunities"

#define H_S_METRIC \
    H_SET, "Metric value for destination routing protocol", "Metric value", "Add or subtract metric"
#define H_S_INTERFACE_FIRST H_SET, "Configure interface", "Forward to no interface"
#define H_S_INTERFACE H_S_INTERFACE_FIRST, "Forward to MPLS-TE tunnel"
#define H_S_IP_NEXTHOP H_SET, H_IP, "Next hop address", "IP address of next hop"
#define H_S_IP_NEXTHOP_PEER H_SET, H_IP, "Next hop address", "Use peer address (for BGP only)"
#define H_S_IPV6_NEXTHOP H_SET, H_IPV6, "IPv6 next-hop address", "global address of next hop"
#define H_S_IPV6_NEXTHOP_GLOBAL \
    H_SET, H_IPV6, "IPv6 next-hop address", "IPv6 global address", "global address of next hop"
#define H_S_IPV6_NEXTHOP_LOCAL \
    H_SET, H_IPV6, "IPv6 next-hop address", "IPv6 local address", "IPv6 address of next hop"
#define H_S_VPNV4_NEXTHOP \
    H_SET, "VPNv4 information", "VPNv4 next-hop address", "IP address of next hop"
#define H_S_TAG H_SET, "Tag value for destination routing protocol", "Tag value"
#define H_METRIC_TYPE "Type of metric for destination routing protocol"
#define H_S_METRIC_TYPE_OSPF \
    H_SET, H_METRIC_TYPE, "OSPF external type 1 metric", "OSPF external type 2 metric"
#define H_S_METRIC_TYPE_ISIS \
    H_SET, H_METRIC_TYPE, "IS-IS internal metric type", "IS-IS external metric type"
#define H_S_LEVEL                                                       \
    H_SET, "IS-IS level to export route", "Export into a level-1 area", \
        "Export into level-2 sub-domain", "Export into level-1 and level-2"
#define H_AS_PATH "Prepend string for a BGP AS-path attribute"
#define H_S_AS_PATH_PREPEND H_SET, H_AS_PATH, "Prepend to the as-path", "AS number"
#define H_S_AS_PATH_LAST_AS \
    H_SET, H_AS_PATH, "Prepend to the as-path", "Prepend the last AS", "Number of times"
#define H_S_AS_PATH_TAG H_SET, H_AS_PATH, "Tag of a route"
#define H_S_ORIGIN H_SET, H_ORIGIN
#define H_S_LOCAL_PREFERENCE H_SET, "BGP local preference path attribute", "Preference value"
#define H_S_WEIGHT H_SET, "BGP weight for routing table", "Weight value"
#define H_S_ATOMIC_AGGREGATE H_SET, "BGP atomic aggregate attribute"
#define H_S_AGGREGATOR                                                         \
    H_SET, "BGP aggregator attribute", "AS number of aggregator", "AS number", \
        "IP address of aggregator"
#define H_S_ORIGINATOR H_SET, "BGP originator ID attribute", "IP address of originator"
#define H_S_COMM_LIST                                                                   \
    H_SET, "set BGP community list (for deletion)", "Community-list number (standard)", \
        "Communitly-list number (expanded)", "Community-list name", "Delete matching communities"
#define H_S_COMM_LIST_WORD                                                 \
    H_SET, "set BGP community list (for deletion)", "Community-list name", \
        "Delete matching communities"
#define H_COMMUNITY "BGP community attribute"
#define H_COMMUNITY_NO "BGP communty attribute"
#define H_COMMUNITY_NUMBER "community number"
#define H_COMMUNITY_VALUES                                                 \
    "community number in aa:nn format", "Internet (well-known community)", \
        "Do not send outside local AS (well-known community)",             \
        "Do not advertise to any peer (well-known community)",             \
        "Do not export to next AS (well-known community)"
#define H_ADDITIVE "Add to the existing community"
#define H_ADDITIVE_NO "Do not add to the existing community"
#define H_S_COMMUNITY H_SET, H_COMMUNITY, H_COMMUNITY_NUMBER, H_COMMUNITY_VALUES, H_ADDITIVE
#define H_S_COMMUNITY_ADD H_SET, H_COMMUNITY, H_ADDITIVE, H_COMMUNITY_NUMBER, H_COMMUNITY_VALUES
#define H_S_COMMUNITY_NONE H_SET, H_COMMUNITY, "No community attribute"
#define H_S_COMMUNITY_ADDITIVE                                        \
    H_SET, "BGP community attribute (Add to the existing community)", \
        "Community number in aa:nn format or local-AS|no-advertise|no-export"
#define H_EXTCOMMUNITY "BGP extended community attribute"
#define H_VPN_EXTCOMMUNITY "VPN extended community"
#define H_S_EXTCOMMUNITY_RT \
    H_SET, H_EXTCOMMUNITY, "Route Target extended community", H_VPN_EXTCOMMUNITY
#define H_S_EXTCOMMUNITY_SOO \
    H_SET, H_EXTCOMMUNITY, "Site-of-Origin extended community", H_VPN_EXTCOMMUNITY
#define H_S_EXTCOMMUNITY H_SET, H_EXTCOMMUNITY, H_VPN_EXTCOMMUNITY
#define H_DAMPENING "Enable route-flap dampening"
#define H_HALF_LIFE "Reachability Half-life time for the penalty(minutes)"
#define H_S_DAMPENING                                                  \
    H_SET, H_DAMPENING, H_HALF_LIFE, "Value to start reusing a route", \
        "Value to start suppressing a route",                          \
        "Maximum duration to suppress a stable route(minutes)",        \
        "Un-reachability Half-life time for the penalty(minutes)"
// For the one-number dampening form: set, dampening and the half-life.
#define H_S_DAMPENING2 H_SET, H_DAMPENING, H_HALF_LIFE

#define H_S_IP_DEFAULT_NEXTHOP                                               \
    H_SET, H_IP, "Next hop used when no route is found", "Next hop address", \
        "IP address of next hop"
#define H_S_IPV6_DEFAULT_NEXTHOP                                                    \
    H_SET, H_IPV6, "Next hop used when no route is found", "IPv6 next-hop address", \
        "global address of next hop"
#define H_M_MAC_LIST H_MATCH, "Match MAC access-list", "MAC access-list name"
#define H_M_VLAN H_MATCH, "Match VLAN", "VLAN identifiers"
#define H_S_IP_PEER H_SET, H_IP, "Peer of route", "Peer value"
#define H_S_IPV6_PEER H_SET, H_IPV6, "Peer of route", "Peer value"

#define H_ON_MATCH "What to do after this entry permits a route"
#define H_ON_MATCH_NEXT "Go on with the next entry"
#define H_ON_MATCH_GOTO "Go on with a later entry"
#define H_ENTRY_PREF "Preference of that entry"
#define H_CONTINUE "Go on with another entry after this one permits a route"
#define H_CALL "Apply another route map after the set clauses"

// clang-format off
const char *kRouteMap[] = {H_ROUTE_MAP, nullptr};
// Every table ends with nullptr, and a no form puts H_NO in front of the set form's strings.
const char *kNoRouteMap[] = {H_NO, H_ROUTE_MAP, nullptr};
const char *kMInterface[] = {H_M_INTERFACE, nullptr};
const char *kNoMInterface[] = {H_NO, H_M_INTERFACE, nullptr};
const char *kMMetric[] = {H_M_METRIC, nullptr};
const char *kNoMMetric[] = {H_NO, H_M_METRIC, nullptr};
const char *kMIpAddr[] = {H_M_IP_ADDR, nullptr};
const char *kNoMIpAddr[] = {H_NO, H_M_IP_ADDR, nullptr};
const char *kMIpAddrPlist[] = {H_M_IP_ADDR_PLIST, nullptr};
const char *kNoMIpAddrPlist[] = {H_NO, H_M_IP_ADDR_PLIST, nullptr};
const char *kMIpPeer[] = {H_M_IP_PEER, nullptr};
const char *kNoMIpPeer[] = {H_NO, H_M_IP_PEER, nullptr};
const char *kMIpv6Peer[] = {H_M_IPV6_PEER, nullptr};
const char *kNoMIpv6Peer[] = {H_NO, H_M_IPV6_PEER, nullptr};
const char *kMIpNexthop[] = {H_M_IP_NEXTHOP, nullptr};
const char *kNoMIpNexthop[] = {H_NO, H_M_IP_NEXTHOP, nullptr};
const char *kMIpNexthopPlist[] = {H_M_IP_NEXTHOP_PLIST, nullptr};
const char *kNoMIpNexthopPlist[] = {H_NO, H_M_IP_NEXTHOP_PLIST, nullptr};
const char *kMIpv6Addr[] = {H_M_IPV6_ADDR, nullptr};
const char *kNoMIpv6Addr[] = {H_NO, H_M_IPV6_ADDR, nullptr};
const char *kMIpv6AddrPlist[] = {H_M_IPV6_ADDR_PLIST, nullptr};
const char *kNoMIpv6AddrPlist[] = {H_NO, H_M_IPV6_ADDR_PLIST, nullptr};
const char *kMIpv6Nexthop[] = {H_M_IPV6_NEXTHOP, nullptr};
const char *kNoMIpv6Nexthop[] = {H_NO, H_M_IPV6_NEXTHOP, nullptr};
const char *kMIpv6NexthopPlist[] = {H_M_IPV6_NEXTHOP_PLIST, nullptr};
const char *kNoMIpv6NexthopPlist[] = {H_NO, H_M_IPV6_NEXTHOP_PLIST, nullptr};
const char *kMTag[] = {H_M_TAG, nullptr};
const char *kNoMTag[] = {H_NO, H_M_TAG, nullptr};
const char *kMRouteType[] = {H_M_ROUTE_TYPE, nullptr};
const char *kNoMRouteType[] = {H_NO, H_M_ROUTE_TYPE, nullptr};
const char *kMAspath[] = {H_M_ASPATH, nullptr};
const char *kNoMAspath[] = {H_NO, H_M_ASPATH, nullptr};
const char *kMOrigin[] = {H_M_ORIGIN, nullptr};
const char *kNoMOrigin[] = {H_NO, H_M_ORIGIN, nullptr};
const char *kMCommunity[] = {H_M_COMMUNITY, nullptr};
const char *kNoMCommunity[] = {H_NO, H_M_COMMUNITY, nullptr};
const char *kMEcommunity[] = {H_M_ECOMMUNITY, nullptr};
const char *kNoMEcommunity[] = {H_NO, H_M_ECOMMUNITY, nullptr};
const char *kMCommunityWord[] = {H_M_COMMUNITY_WORD, nullptr};
const char *kNoMCommunityWord[] = {H_NO, H_M_COMMUNITY_WORD, nullptr};
const char *kMEcommunityWord[] = {H_M_ECOMMUNITY_WORD, nullptr};
const char *kNoMEcommunityWord[] = {H_NO, H_M_ECOMMUNITY_WORD, nullptr};
const char *kSMetric[] = {H_S_METRIC, nullptr};
const char *kNoSMetric[] = {H_NO, H_S_METRIC, nullptr};
const char *kSInterface[] = {H_S_INTERFACE, nullptr};
const char *kNoSInterface[] = {H_NO, H_S_INTERFACE_FIRST, nullptr};
const char *kSIpNexthop[] = {H_S_IP_NEXTHOP, nullptr};
const char *kNoSIpNexthop[] = {H_NO, H_S_IP_NEXTHOP, nullptr};
const char *kSIpNexthopPeer[] = {H_S_IP_NEXTHOP_PEER, nullptr};
const char *kNoSIpNexthopPeer[] = {H_NO, H_S_IP_NEXTHOP_PEER, nullptr};
const char *kSIpv6Nexthop[] = {H_S_IPV6_NEXTHOP, nullptr};
const char *kNoSIpv6Nexthop[] = {H_NO, H_S_IPV6_NEXTHOP, nullptr};
// The next-hop lists that the text writes on one line: hidden records read
// them back (the help of the address word stands for every address).
const char *kSIpNexthopList[] = {H_S_IP_NEXTHOP, "IP address of next hop", nullptr};
const char *kNoSIpNexthopList[] = {H_NO, H_S_IP_NEXTHOP, "IP address of next hop", nullptr};
const char *kSIpv6NexthopList[] = {H_S_IPV6_NEXTHOP, "global address of next hop", nullptr};
const char *kNoSIpv6NexthopList[] = {H_NO, H_S_IPV6_NEXTHOP, "global address of next hop",
                                     nullptr};
// Hidden records that read back what the configuration calls keep and no
// other command takes: interface rules by name, default next-hop lists,
// and the clauses whose rule commands the daemons install.
const char *kSInterfaceName[] = {H_SET, "Configure interface", "Interface name", nullptr};
const char *kNoSInterfaceName[] = {H_NO, H_SET, "Configure interface", "Interface name", nullptr};
const char *kSIpDefaultNexthop[] = {H_S_IP_DEFAULT_NEXTHOP, nullptr};
const char *kNoSIpDefaultNexthop[] = {H_NO, H_S_IP_DEFAULT_NEXTHOP, nullptr};
const char *kSIpv6DefaultNexthop[] = {H_S_IPV6_DEFAULT_NEXTHOP, nullptr};
const char *kNoSIpv6DefaultNexthop[] = {H_NO, H_S_IPV6_DEFAULT_NEXTHOP, nullptr};
const char *kMMacList[] = {H_M_MAC_LIST, nullptr};
const char *kNoMMacList[] = {H_NO, H_M_MAC_LIST, nullptr};
const char *kMVlan[] = {H_M_VLAN, nullptr};
const char *kNoMVlan[] = {H_NO, H_M_VLAN, nullptr};
const char *kSIpPeer[] = {H_S_IP_PEER, nullptr};
const char *kNoSIpPeer[] = {H_NO, H_S_IP_PEER, nullptr};
const char *kSIpv6Peer[] = {H_S_IPV6_PEER, nullptr};
const char *kNoSIpv6Peer[] = {H_NO, H_S_IPV6_PEER, nullptr};
const char *kSIpv6NexthopGlobal[] = {H_S_IPV6_NEXTHOP_GLOBAL, nullptr};
const char *kNoSIpv6NexthopGlobal[] = {H_NO, H_S_IPV6_NEXTHOP_GLOBAL, nullptr};
const char *kSIpv6NexthopLocal[] = {H_S_IPV6_NEXTHOP_LOCAL, nullptr};
const char *kNoSIpv6NexthopLocal[] = {H_NO, H_S_IPV6_NEXTHOP_LOCAL, nullptr};
const char *kSVpnv4Nexthop[] = {H_S_VPNV4_NEXTHOP, nullptr};
const char *kNoSVpnv4Nexthop[] = {H_NO, H_S_VPNV4_NEXTHOP, nullptr};
const char *kSTag[] = {H_S_TAG, nullptr};
const char *kNoSTag[] = {H_NO, H_S_TAG, nullptr};
const char *kSMetricTypeOspf[] = {H_S_METRIC_TYPE_OSPF, nullptr};
const char *kNoSMetricTypeOspf[] = {H_NO, H_S_METRIC_TYPE_OSPF, nullptr};
const char *kSMetricTypeIsis[] = {H_S_METRIC_TYPE_ISIS, nullptr};
const char *kNoSMetricTypeIsis[] = {H_NO, H_S_METRIC_TYPE_ISIS, nullptr};
const char *kSLevel[] = {H_S_LEVEL, nullptr};
const char *kNoSLevel[] = {H_NO, H_S_LEVEL, nullptr};
const char *kSAsPathPrepend[] = {H_S_AS_PATH_PREPEND, nullptr};
const char *kNoSAsPathPrepend[] = {H_NO, H_S_AS_PATH_PREPEND, nullptr};
const char *kSAsPathLastAs[] = {H_S_AS_PATH_LAST_AS, nullptr};
const char *kNoSAsPathLastAs[] = {H_NO, H_S_AS_PATH_LAST_AS, nullptr};
const char *kSAsPathTag[] = {H_S_AS_PATH_TAG, nullptr};
const char *kNoSAsPathTag[] = {H_NO, H_S_AS_PATH_TAG, nullptr};
const char *kSOrigin[] = {H_S_ORIGIN, nullptr};
const char *kNoSOrigin[] = {H_NO, H_S_ORIGIN, nullptr};
const char *kSLocalPreference[] = {H_S_LOCAL_PREFERENCE, nullptr};
const char *kNoSLocalPreference[] = {H_NO, H_S_LOCAL_PREFERENCE, nullptr};
const char *kSWeight[] = {H_S_WEIGHT, nullptr};
const char *kNoSWeight[] = {H_NO, H_S_WEIGHT, nullptr};
const char *kSAtomicAggregate[] = {H_S_ATOMIC_AGGREGATE, nullptr};
const char *kNoSAtomicAggregate[] = {H_NO, H_S_ATOMIC_AGGREGATE, nullptr};
const char *kSAggregator[] = {H_S_AGGREGATOR, nullptr};
const char *kNoSAggregator[] = {H_NO, H_S_AGGREGATOR, nullptr};
const char *kSOriginator[] = {H_S_ORIGINATOR, nullptr};
const char *kNoSOriginator[] = {H_NO, H_S_ORIGINATOR, nullptr};
const char *kSCommList[] = {H_S_COMM_LIST, nullptr};
const char *kNoSCommList[] = {H_NO, H_S_COMM_LIST, nullptr};
const char *kSCommListWord[] = {H_S_COMM_LIST_WORD, nullptr};
const char *kNoSCommListWord[] = {H_NO, H_S_COMM_LIST_WORD, nullptr};
const char *kSCommunity[] = {H_S_COMMUNITY, nullptr};
const char *kSCommunityAdd[] = {H_S_COMMUNITY_ADD, nullptr};
const char *kSCommunityNone[] = {H_S_COMMUNITY_NONE, nullptr};
// Built from the parts directly, because the no form's community word has no plain-number entry
// and uses its own spelling and additive help.
const char *kNoSCommunity[] = {H_NO, H_SET, H_COMMUNITY_NO, H_COMMUNITY_VALUES, H_ADDITIVE_NO, nullptr};
const char *kNoSCommunityAdd[] = {H_NO, H_SET, H_COMMUNITY_NO, H_ADDITIVE_NO, H_COMMUNITY_VALUES, nullptr};
const char *kNoSCommunityNone[] = {H_NO, H_S_COMMUNITY_NONE, nullptr};
const char *kSCommunityAdditive[] = {H_S_COMMUNITY_ADDITIVE, nullptr};
const char *kNoSCommunityAdditive[] = {H_NO, H_S_COMMUNITY_ADDITIVE, nullptr};
const char *kSExtcommunityRt[] = {H_S_EXTCOMMUNITY_RT, nullptr};
const char *kNoSExtcommunityRt[] = {H_NO, H_S_EXTCOMMUNITY_RT, nullptr};
const char *kSExtcommunitySoo[] = {H_S_EXTCOMMUNITY_SOO, nullptr};
const char *kNoSExtcommunitySoo[] = {H_NO, H_S_EXTCOMMUNITY_SOO, nullptr};
const char *kSExtcommunity[] = {H_S_EXTCOMMUNITY, nullptr};
const char *kNoSExtcommunity[] = {H_NO, H_S_EXTCOMMUNITY, nullptr};
const char *kSDampening[] = {H_S_DAMPENING, nullptr};
const char *kNoSDampening[] = {H_NO, H_S_DAMPENING, nullptr};
const char *kSDampening2[] = {H_S_DAMPENING2, nullptr};
const char *kNoSDampening2[] = {H_NO, H_S_DAMPENING2, nullptr};
// The next and goto forms share H_ON_MATCH, and the no form lists both words after it.
const char *kOnMatchNext[] = {H_ON_MATCH, H_ON_MATCH_NEXT, nullptr};
const char *kOnMatchGoto[] = {H_ON_MATCH, H_ON_MATCH_GOTO, H_ENTRY_PREF, nullptr};
const char *kNoOnMatch[] = {H_NO, H_ON_MATCH, H_ON_MATCH_NEXT, H_ON_MATCH_GOTO, nullptr};
const char *kContinue[] = {H_CONTINUE, H_ENTRY_PREF, nullptr};
const char *kNoContinue[] = {H_NO, H_CONTINUE, H_ENTRY_PREF, nullptr};
const char *kCall[] = {H_CALL, "Route map tag", nullptr};
const char *kNoCall[] = {H_NO, H_CALL, "Route map tag", nullptr};
// clang-format on

}  // namespace

/* Command records. */

#define RMAP_CMD(name, str, func, help) struct cli_element name = CLI_ELEMENT(str, func, help)

extern "C" {

// clang-format off
RMAP_CMD(route_map_cmd, "route-map WORD (deny|permit|) (<1-65535>|)", route_map_handler, kRouteMap);
// One record serves both removing a whole map and removing one entry; no_route_map_handler chooses
// by the word count.
RMAP_CMD(no_route_map_cmd, "no route-map WORD (deny|permit|) (<1-65535>|)", no_route_map_handler, kNoRouteMap);

// Records in this block have C linkage, so other files can name them; the (x|) form makes a word
// optional, and handlers then see a shorter argv.
RMAP_CMD(match_interface_cmd, "match interface IFNAME", match_interface_handler, kMInterface);
RMAP_CMD(no_match_interface_cmd, "no match interface (IFNAME|)", no_match_interface_handler, kNoMInterface);
// The metric is passed as typed text; its range is left to the command syntax.
RMAP_CMD(match_metric_cmd, "match metric <0-4294967295>", first_word<route_map_match_metric_set>, kMMetric);
RMAP_CMD(no_match_metric_cmd, "no match metric (<0-4294967295>|)", first_word<route_map_match_metric_unset>, kNoMMetric);
RMAP_CMD(match_ip_addr_cmd, "match ip address (<1-199>|<1300-2699>|WORD)", first_word<route_map_match_ip_address_set>, kMIpAddr);
RMAP_CMD(no_match_ip_addr_cmd, "no match ip address (<1-199>|<1300-2699>|WORD|)", first_word<route_map_match_ip_address_unset>, kNoMIpAddr);
RMAP_CMD(match_ip_addr_plist_cmd, "match ip address prefix-list WORD", first_word<route_map_match_ip_address_prefix_list_set>, kMIpAddrPlist);
RMAP_CMD(no_match_ip_addr_plist_cmd, "no match ip address prefix-list (WORD|)", first_word<route_map_match_ip_address_prefix_list_unset>, kNoMIpAddrPlist);
RMAP_CMD(match_ip_peer_cmd, "match ip peer (<1-199>|<1300-2699>|WORD)", first_word<route_map_match_ip_peer_set>, kMIpPeer);
RMAP_CMD(no_match_ip_peer_cmd, "no match ip peer (<1-199>|<1300-2699>|WORD|)", first_word<route_map_match_ip_peer_unset>, kNoMIpPeer);
RMAP_CMD(match_ipv6_peer_cmd, "match ipv6 peer (<1-199>|<1300-2699>|WORD)", first_word<route_map_match_ipv6_peer_set>, kMIpv6Peer);
RMAP_CMD(no_match_ipv6_peer_cmd, "no match ipv6 peer (<1-199>|<1300-2699>|WORD|)", first_word<route_map_match_ipv6_peer_unset>, kNoMIpv6Peer);
RMAP_CMD(match_ip_nexthop_cmd, "match ip next-hop (<1-199>|<1300-2699>|WORD)", first_word<route_map_match_ip_nexthop_set>, kMIpNexthop);
RMAP_CMD(no_match_ip_nexthop_cmd, "no match ip next-hop (<1-199>|<1300-2699>|WORD|)", first_word<route_map_match_ip_nexthop_unset>, kNoMIpNexthop);
RMAP_CMD(match_ip_nexthop_plist_cmd, "match ip next-hop prefix-list WORD", first_word<route_map_match_ip_nexthop_prefix_list_set>, kMIpNexthopPlist);
RMAP_CMD(no_match_ip_nexthop_plist_cmd, "no match ip next-hop prefix-list (WORD|)", first_word<route_map_match_ip_nexthop_prefix_list_unset>, kNoMIpNexthopPlist);
RMAP_CMD(match_ipv6_addr_cmd, "match ipv6 address WORD", first_word<route_map_match_ipv6_address_set>, kMIpv6Addr);
RMAP_CMD(no_match_ipv6_addr_cmd, "no match ipv6 address (WORD|)", first_word<route_map_match_ipv6_address_unset>, kNoMIpv6Addr);
RMAP_CMD(match_ipv6_addr_plist_cmd, "match ipv6 address prefix-list WORD", first_word<route_map_match_ipv6_address_prefix_list_set>, kMIpv6AddrPlist);
RMAP_CMD(no_match_ipv6_addr_plist_cmd, "no match ipv6 address prefix-list (WORD|)", first_word<route_map_match_ipv6_address_prefix_list_unset>, kNoMIpv6AddrPlist);
RMAP_CMD(match_ipv6_nexthop_cmd, "match ipv6 next-hop (X:X::X:X|WORD)", first_word<route_map_match_ipv6_nexthop_set>, kMIpv6Nexthop);
RMAP_CMD(no_match_ipv6_nexthop_cmd, "no match ipv6 next-hop (X:X::X:X|WORD|)", first_word<route_map_match_ipv6_nexthop_unset>, kNoMIpv6Nexthop);
RMAP_CMD(match_ipv6_nexthop_plist_cmd, "match ipv6 next-hop prefix-list WORD", first_word<route_map_match_ipv6_nexthop_prefix_list_set>, kMIpv6NexthopPlist);
RMAP_CMD(no_match_ipv6_nexthop_plist_cmd, "no match ipv6 next-hop prefix-list WORD", first_word<route_map_match_ipv6_nexthop_prefix_list_unset>, kNoMIpv6NexthopPlist);
// The set form checks the tag in tag_handler, while the no form passes its word unchecked.
RMAP_CMD(match_tag_cmd, "match tag <0-4294967295>", tag_handler<route_map_match_tag_set>, kMTag);
RMAP_CMD(no_match_tag_cmd, "no match tag (<0-4294967295>|)", first_word<route_map_match_tag_unset>, kNoMTag);
RMAP_CMD(match_route_type_cmd, "match route-type external (type-1|type-2)", first_word<route_map_match_route_type_set>, kMRouteType);
RMAP_CMD(no_match_route_type_cmd, "no match route-type external (type-1|type-2|)", first_word<route_map_match_route_type_unset>, kNoMRouteType);
RMAP_CMD(match_aspath_cmd, "match as-path WORD", first_word<route_map_match_as_path_set>, kMAspath);
RMAP_CMD(no_match_aspath_cmd, "no match as-path (WORD|)", first_word<route_map_match_as_path_unset>, kNoMAspath);
RMAP_CMD(match_origin_cmd, "match origin (egp|igp|incomplete)", origin_handler<route_map_match_origin_set>, kMOrigin);
RMAP_CMD(no_match_origin_cmd, "no match origin (egp|igp|incomplete|)", origin_handler<route_map_match_origin_unset>, kNoMOrigin);
// The set form checks the list number in community_list_handler, while the no form joins its words
// unchecked.
RMAP_CMD(match_community_cmd, "match community (<1-99>|<100-199>|WORD) (exact-match|)", match_community_handler, kMCommunity);
RMAP_CMD(no_match_community_cmd, "no match community (<1-99>|<100-199>|WORD|) (exact-match|)", joined_words<route_map_match_community_unset>, kNoMCommunity);
RMAP_CMD(match_ecommunity_cmd, "match extcommunity (<1-99>|<100-199>|WORD) (exact-match|)", match_ecommunity_handler, kMEcommunity);
RMAP_CMD(no_match_ecommunity_cmd, "no match extcommunity (<1-99>|<100-199>|WORD|) (exact-match|)", joined_words<route_map_match_ecommunity_unset>, kNoMEcommunity);

RMAP_CMD(set_metric_cmd, "set metric (<0-4294967295>|<+/-metric>)", first_word<route_map_set_metric_set>, kSMetric);
RMAP_CMD(no_set_metric_cmd, "no set metric (<0-4294967295>|<+/-metric>|)", first_word<route_map_set_metric_unset>, kNoSMetric);
// Either word reaches the handler, and tunnel-te is refused there.
RMAP_CMD(set_interface_cmd, "set interface (null0|tunnel-te)", set_interface_handler, kSInterface);
RMAP_CMD(no_set_interface_cmd, "no set interface (null0|tunnel-te)", no_set_interface_handler, kNoSInterface);
// The single-address forms; the hidden "more" records below take further addresses through the
// same handlers.
RMAP_CMD(set_ip_nexthop_list_cmd, "set ip next-hop(A.B.C.D)", set_ip_nexthop_handler<route_map_set_ip_nexthop_set>, kSIpNexthop);
RMAP_CMD(no_set_ip_nexthop_list_cmd, "no set ip next-hop(A.B.C.D|)", no_set_ip_nexthop_handler<route_map_set_ip_nexthop_unset>, kNoSIpNexthop);
RMAP_CMD(set_ip_nexthop_peer_address_cmd, "set ip next-hop peer-address", no_words<route_map_set_ip_nexthop_peer_address_set>, kSIpNexthopPeer);
RMAP_CMD(no_set_ip_nexthop_peer_address_cmd, "no set ip next-hop peer-address", no_words<route_map_set_ip_nexthop_peer_address_unset>, kNoSIpNexthopPeer);
RMAP_CMD(set_ipv6_nexthop_cmd, "set ipv6 next-hop(X:X::X:X)", set_ipv6_nexthop_handler<route_map_set_ipv6_nexthop_set>, kSIpv6Nexthop);
// The global form stores through the same call as plain next-hop.
RMAP_CMD(set_ipv6_nexthop_global_cmd, "set ipv6 next-hop global(X:X::X:X)", set_ipv6_nexthop_handler<route_map_set_ipv6_nexthop_set>, kSIpv6NexthopGlobal);
RMAP_CMD(no_set_ipv6_nexthop_cmd, "no set ipv6 next-hop(X:X::X:X|)", no_set_ipv6_nexthop_handler<route_map_set_ipv6_nexthop_unset>, kNoSIpv6Nexthop);
RMAP_CMD(no_set_ipv6_nexthop_global_cmd, "no set ipv6 next-hop global(X:X::X:X|)", no_set_ipv6_nexthop_handler<route_map_set_ipv6_nexthop_unset>, kNoSIpv6NexthopGlobal);
// clang-format on

}  // extern "C"

namespace {

// clang-format off
RMAP_CMD(set_ip_nexthop_more_cmd, "set ip next-hop A.B.C.D .A.B.C.D", set_ip_nexthop_handler<route_map_set_ip_nexthop_set>, kSIpNexthopList);
// Records in this block have internal linkage and are reached only through the installers in this
// file.
RMAP_CMD(no_set_ip_nexthop_more_cmd, "no set ip next-hop A.B.C.D .A.B.C.D", no_set_ip_nexthop_handler<route_map_set_ip_nexthop_unset>, kNoSIpNexthopList);
RMAP_CMD(set_ipv6_nexthop_more_cmd, "set ipv6 next-hop X:X::X:X .X:X::X:X", set_ipv6_nexthop_handler<route_map_set_ipv6_nexthop_set>, kSIpv6NexthopList);
RMAP_CMD(no_set_ipv6_nexthop_more_cmd, "no set ipv6 next-hop X:X::X:X .X:X::X:X", no_set_ipv6_nexthop_handler<route_map_set_ipv6_nexthop_unset>, kNoSIpv6NexthopList);
RMAP_CMD(set_interface_name_cmd, "set interface IFNAME", set_interface_name_handler, kSInterfaceName);
RMAP_CMD(no_set_interface_name_cmd, "no set interface IFNAME", no_set_interface_name_handler, kNoSInterfaceName);
// The default next-hop lists take one or more addresses and share the next-hop handlers, flag word
// included.
RMAP_CMD(set_ip_default_nexthop_cmd, "set ip default next-hop .A.B.C.D", set_ip_nexthop_handler<route_map_set_ip_default_nexthop_set>, kSIpDefaultNexthop);
RMAP_CMD(no_set_ip_default_nexthop_cmd, "no set ip default next-hop (.A.B.C.D|)", no_set_ip_nexthop_handler<route_map_set_ip_default_nexthop_unset>, kNoSIpDefaultNexthop);
RMAP_CMD(set_ipv6_default_nexthop_cmd, "set ipv6 default next-hop .X:X::X:X", set_ipv6_nexthop_handler<route_map_set_ipv6_default_nexthop_set>, kSIpv6DefaultNexthop);
RMAP_CMD(no_set_ipv6_default_nexthop_cmd, "no set ipv6 default next-hop (.X:X::X:X|)", no_set_ipv6_nexthop_handler<route_map_set_ipv6_default_nexthop_unset>, kNoSIpv6DefaultNexthop);
RMAP_CMD(match_mac_list_cmd, "match mac-list WORD", first_word<route_map_match_mac_list_set>, kMMacList);
RMAP_CMD(no_match_mac_list_cmd, "no match mac-list (WORD|)", first_word<route_map_match_mac_list_unset>, kNoMMacList);
RMAP_CMD(match_vlan_cmd, "match vlan WORD", first_word<route_map_match_vlan_set>, kMVlan);
RMAP_CMD(no_match_vlan_cmd, "no match vlan (WORD|)", first_word<route_map_match_vlan_unset>, kNoMVlan);
RMAP_CMD(set_ip_peer_cmd, "set ip peer WORD", first_word<route_map_set_ip_peer_set>, kSIpPeer);
RMAP_CMD(no_set_ip_peer_cmd, "no set ip peer (WORD|)", first_word<route_map_set_ip_peer_unset>, kNoSIpPeer);
RMAP_CMD(set_ipv6_peer_cmd, "set ipv6 peer WORD", first_word<route_map_set_ipv6_peer_set>, kSIpv6Peer);
RMAP_CMD(no_set_ipv6_peer_cmd, "no set ipv6 peer (WORD|)", first_word<route_map_set_ipv6_peer_unset>, kNoSIpv6Peer);
// Both forms check the count, 1 to 10, in last_as_handler.
RMAP_CMD(set_as_path_prepend_last_as_cmd, "set as-path prepend last-as <1-10>", last_as_handler<route_map_set_as_path_prepend_last_as_set>, kSAsPathLastAs);
RMAP_CMD(no_set_as_path_prepend_last_as_cmd, "no set as-path prepend last-as <1-10>", last_as_handler<route_map_set_as_path_prepend_last_as_unset>, kNoSAsPathLastAs);
// clang-format on

}  // namespace

extern "C" {

// clang-format off
RMAP_CMD(set_ipv6_nexthop_local_cmd, "set ipv6 next-hop local X:X::X:X", first_word<route_map_set_ipv6_nexthop_local_set>, kSIpv6NexthopLocal);
RMAP_CMD(no_set_ipv6_nexthop_local_cmd, "no set ipv6 next-hop local (X:X::X:X|)", first_word<route_map_set_ipv6_nexthop_local_unset>, kNoSIpv6NexthopLocal);
RMAP_CMD(set_vpnv4_nexthop_cmd, "set vpnv4 next-hop A.B.C.D", first_word<route_map_set_vpnv4_nexthop_set>, kSVpnv4Nexthop);
RMAP_CMD(no_set_vpnv4_nexthop_cmd, "no set vpnv4 next-hop (A.B.C.D|)", first_word<route_map_set_vpnv4_nexthop_unset>, kNoSVpnv4Nexthop);
RMAP_CMD(set_tag_cmd, "set tag <0-4294967295>", tag_handler<route_map_set_tag_set>, kSTag);
RMAP_CMD(no_set_tag_cmd, "no set tag (<0-4294967295>|)", first_word<route_map_set_tag_unset>, kNoSTag);
RMAP_CMD(set_metric_type_ospf_cmd, "set metric-type (type-1|type-2)", first_word<route_map_set_metric_type_set>, kSMetricTypeOspf);
RMAP_CMD(no_set_metric_type_ospf_cmd, "no set metric-type (type-1|type-2|)", first_word<route_map_set_metric_type_unset>, kNoSMetricTypeOspf);
// Old numeric spelling, translated to type-1 or type-2 before storing.
RMAP_CMD(set_metric_type_old_ospf_cmd, "set metric-type (1|2)", metric_type_old_handler<route_map_set_metric_type_set>, kSMetricTypeOspf);
RMAP_CMD(no_set_metric_type_old_ospf_cmd, "no set metric-type (1|2|)", metric_type_old_handler<route_map_set_metric_type_unset>, kNoSMetricTypeOspf);
RMAP_CMD(set_metric_type_isis_cmd, "set metric-type (internal|external)", first_word<route_map_set_metric_type_set>, kSMetricTypeIsis);
RMAP_CMD(no_set_metric_type_isis_cmd, "no set metric-type (internal|external|)", first_word<route_map_set_metric_type_unset>, kNoSMetricTypeIsis);
RMAP_CMD(set_level_cmd, "set level (level-1|level-2|level-1-2)", first_word<route_map_set_level_set>, kSLevel);
RMAP_CMD(no_set_level_cmd, "no set level (level-1|level-2|level-1-2|)", first_word<route_map_set_level_unset>, kNoSLevel);
// The set form limits the word count to 32, while the no form joins whatever words it gets.
RMAP_CMD(set_as_path_prepend_cmd, "set as-path prepend .<1-4294967295>", set_as_path_prepend_handler, kSAsPathPrepend);
RMAP_CMD(no_set_as_path_prepend_cmd, "no set as-path prepend (.<1-4294967295>|)", joined_words<route_map_set_as_path_prepend_unset>, kNoSAsPathPrepend);
RMAP_CMD(set_as_path_tag_cmd, "set as-path tag", no_words<route_map_set_as_path_tag_set>, kSAsPathTag);
RMAP_CMD(no_set_as_path_tag_cmd, "no set as-path tag", no_words<route_map_set_as_path_tag_unset>, kNoSAsPathTag);
RMAP_CMD(set_origin_cmd, "set origin (egp|igp|incomplete)", origin_handler<route_map_set_origin_set>, kSOrigin);
RMAP_CMD(no_set_origin_cmd, "no set origin (egp|igp|incomplete|)", origin_handler<route_map_set_origin_unset>, kNoSOrigin);
RMAP_CMD(set_local_preference_cmd, "set local-preference <0-4294967295>", first_word<route_map_set_local_preference_set>, kSLocalPreference);
RMAP_CMD(no_set_local_preference_cmd, "no set local-preference (<0-4294967295>|)", first_word<route_map_set_local_preference_unset>, kNoSLocalPreference);
RMAP_CMD(set_weight_cmd, "set weight <0-4294967295>", first_word<route_map_set_weight_set>, kSWeight);
RMAP_CMD(no_set_weight_cmd, "no set weight (<0-4294967295>|)", first_word<route_map_set_weight_unset>, kNoSWeight);
RMAP_CMD(set_atomic_aggregate_cmd, "set atomic-aggregate", no_words<route_map_set_atomic_aggregate_set>, kSAtomicAggregate);
RMAP_CMD(no_set_atomic_aggregate_cmd, "no set atomic-aggregate", no_words<route_map_set_atomic_aggregate_unset>, kNoSAtomicAggregate);
RMAP_CMD(set_aggregator_as_cmd, "set aggregator as <1-4294967295> A.B.C.D", set_aggregator_handler, kSAggregator);
// The "no" form takes the AS numbers its help promises.
RMAP_CMD(no_set_aggregator_as_cmd, "no set aggregator as (<1-4294967295> A.B.C.D|)", no_set_aggregator_handler, kNoSAggregator);
// The template arguments sit in parentheses so that the comma between them does not split the
// macro's arguments.
RMAP_CMD(set_originator_id_cmd, "set originator-id A.B.C.D", (originator_handler<route_map_set_originator_id_set, true>), kSOriginator);
RMAP_CMD(no_set_originator_id_cmd, "no set originator-id (A.B.C.D|)", (originator_handler<route_map_set_originator_id_unset, false>), kNoSOriginator);
RMAP_CMD(set_community_delete_cmd, "set comm-list (<1-99>|<100-199>|WORD) delete", comm_list_handler<route_map_set_community_delete_set>, kSCommList);
RMAP_CMD(no_set_community_delete_cmd, "no set comm-list (<1-99>|<100-199>|WORD) delete", comm_list_handler<route_map_set_community_delete_unset>, kNoSCommList);
// Three set forms share set_community_handler: additive after the list, additive first, and none
// alone.
RMAP_CMD(set_community_cmd, "set community [<1-65535>|AA:NN|internet|local-AS|no-advertise|no-export] (additive|)", set_community_handler, kSCommunity);
RMAP_CMD(set_community_add_cmd, "set community ((additive)[<1-65535>|AA:NN|internet|local-AS|no-advertise|no-export])", set_community_handler, kSCommunityAdd);
RMAP_CMD(set_community_none_cmd, "set community (none)", set_community_handler, kSCommunityNone);
// The no forms share no_set_community_handler, which passes text only when additive is given.
RMAP_CMD(no_set_community_cmd, "no set community [AA:NN|internet|local-AS|no-advertise|no-export] (additive|)", no_set_community_handler, kNoSCommunity);
RMAP_CMD(no_set_community_add_cmd, "no set community ((additive)[AA:NN|internet|local-AS|no-advertise|no-export])", no_set_community_handler, kNoSCommunityAdd);
RMAP_CMD(no_set_community_none_cmd, "no set community (none)", no_set_community_handler, kNoSCommunityNone);
// Hidden: the additive form written as one command word.
RMAP_CMD(set_community_additive_cmd, "set community-additive .AA:NN", set_community_additive_handler, kSCommunityAdditive);
RMAP_CMD(no_set_community_additive_cmd, "no set community-additive (.AA:NN|)", joined_words<route_map_set_community_unset>, kNoSCommunityAdditive);
RMAP_CMD(set_extcommunity_rt_cmd, "set extcommunity rt .AA:NN", set_extcommunity_handler<route_map_set_ext_community_rt_set>, kSExtcommunityRt);
RMAP_CMD(no_set_extcommunity_rt_cmd, "no set extcommunity rt (.AA:NN|)", joined_words<route_map_set_ext_community_rt_unset>, kNoSExtcommunityRt);
RMAP_CMD(set_extcommunity_soo_cmd, "set extcommunity soo .AA:NN", set_extcommunity_handler<route_map_set_ext_community_soo_set>, kSExtcommunitySoo);
RMAP_CMD(no_set_extcommunity_soo_cmd, "no set extcommunity soo (.AA:NN|)", joined_words<route_map_set_ext_community_soo_unset>, kNoSExtcommunitySoo);
// Dampening values go on as joined text, and the one-number form shares the call.
RMAP_CMD(set_dampening_cmd, "set dampening <1-45> <1-20000> <1-20000> <1-255> (<1-45>|)", joined_words<route_map_set_dampening_set>, kSDampening);
RMAP_CMD(set_dampening2_cmd, "set dampening (<1-45>|)", joined_words<route_map_set_dampening_set>, kSDampening2);
RMAP_CMD(no_set_dampening_cmd, "no set dampening <1-45> <1-20000> <1-20000> <1-255> (<1-45>|)", joined_words<route_map_set_dampening_unset>, kNoSDampening);
RMAP_CMD(no_set_dampening2_cmd, "no set dampening (<1-45>|)", joined_words<route_map_set_dampening_unset>, kNoSDampening2);

// Entry-level settings rather than clause rules: route_map_index_* calls with the entry's name,
// type and preference.
RMAP_CMD(rmap_on_match_next_cmd, "on-match next", no_words<route_map_index_on_match_next_set>, kOnMatchNext);
RMAP_CMD(rmap_on_match_goto_cmd, "on-match goto <1-65535>", on_match_goto_handler, kOnMatchGoto);
RMAP_CMD(no_rmap_on_match_cmd, "no on-match (next|goto|)", no_words<route_map_index_on_match_unset>, kNoOnMatch);
// continue with no number passes 0 to route_map_index_continue_set.
RMAP_CMD(rmap_continue_cmd, "continue (<1-65535>|)", continue_handler, kContinue);
RMAP_CMD(no_rmap_continue_cmd, "no continue (<1-65535>|)", no_words<route_map_index_continue_unset>, kNoContinue);
RMAP_CMD(rmap_call_cmd, "call WORD", call_handler, kCall);
RMAP_CMD(no_rmap_call_cmd, "no call (WORD|)", no_words<route_map_index_call_unset>, kNoCall);
// clang-format on

}  // extern "C"

namespace {

// Records that no installer installs: older spellings of installed
// commands, kept with their handlers.
// clang-format off
[[maybe_unused]] cli_element set_extcommunity_old_cmd = CLI_ELEMENT("set extcommunity .AA:NN", set_extcommunity_handler<route_map_set_ext_community_rt_set>, kSExtcommunity);
[[maybe_unused]] cli_element no_set_extcommunity_old_cmd = CLI_ELEMENT("no set extcommunity (.AA:NN|)", joined_words<route_map_set_ext_community_rt_unset>, kNoSExtcommunity);
// The 16-bit weight range of the old spelling; the installed set_weight_cmd takes 0 to 4294967295.
[[maybe_unused]] cli_element set_weight_old_cmd = CLI_ELEMENT("set weight <0-65535>", first_word<route_map_set_weight_set>, kSWeight);
[[maybe_unused]] cli_element no_set_weight_old_cmd = CLI_ELEMENT("no set weight (<0-65535>|)", first_word<route_map_set_weight_unset>, kNoSWeight);
[[maybe_unused]] cli_element set_comm_list_word_cmd = CLI_ELEMENT("set comm-list WORD delete", comm_list_handler<route_map_set_community_delete_set>, kSCommListWord);
[[maybe_unused]] cli_element no_set_comm_list_word_cmd = CLI_ELEMENT("no set comm-list WORD delete", comm_list_handler<route_map_set_community_delete_unset>, kNoSCommListWord);
// Unlike match_ecommunity_cmd, these name-only forms skip the list-number check.
[[maybe_unused]] cli_element match_ecommunity_word_cmd = CLI_ELEMENT("match extcommunity WORD (exact-match|)", joined_words<route_map_match_ecommunity_set>, kMEcommunityWord);
[[maybe_unused]] cli_element no_match_ecommunity_word_cmd = CLI_ELEMENT("no match extcommunity (WORD|) (exact-match|)", joined_words<route_map_match_ecommunity_unset>, kNoMEcommunityWord);
[[maybe_unused]] cli_element match_community_word_cmd = CLI_ELEMENT("match community WORD (exact-match|)", joined_words<route_map_match_community_set>, kMCommunityWord);
[[maybe_unused]] cli_element no_match_community_word_cmd = CLI_ELEMENT("no match community (WORD|) (exact-match|)", joined_words<route_map_match_community_unset>, kNoMCommunityWord);
// clang-format on

}  // namespace

/* Installers. */

namespace {

// Code passed with CLI_MODE_ROUTE_MAP to cli_set_omu_cmd for every marked record, including
// route_map_cmd.
constexpr uint16_t kOmuCode = 63;

// Carries the tree and the omu choice, read once by installer(); each init function builds its
// own.
struct Installer {
    cli_tree *tree;
    // True when policy_omu reports non-zero; it selects cli_install_omu with PM_RMAP over
    // cli_install_gen.
    bool omu;

    // A mode-63 record; marked records are forwarded by the management
    // module as route-map configuration.
    void add(cli_element *cel, bool marked, bool hidden = false) const {
        // Hidden records get CLI_FLAG_HIDDEN and no other flag.
        uint16_t flags = hidden ? CLI_FLAG_HIDDEN : 0;
        if (omu) {
            cli_install_omu(tree, CLI_MODE_ROUTE_MAP, PM_RMAP, CLI_PRIV_USER, flags, cel);
        } else {
            cli_install_gen(tree, CLI_MODE_ROUTE_MAP, CLI_PRIV_USER, flags, cel);
        }
        // An unmarked add makes no cli_set_omu_cmd call, so it does not itself clear a code an
        // earlier installer set. In route_map_cli_init, match_tag_cmd is added marked by the OSPF,
        // IS-IS and BGP installers before the RIP installer adds it unmarked.
        if (marked) {
            cli_set_omu_cmd(cel, CLI_MODE_ROUTE_MAP, kOmuCode);
        }
    }

    // Same marking for all records, none hidden.
    void add_all(std::initializer_list<cli_element *> cels, bool marked) const {
        for (cli_element *cel : cels) {
            add(cel, marked);
        }
    }

    // Hidden records, all marked.
    void add_hidden(std::initializer_list<cli_element *> cels) const {
        for (cli_element *cel : cels) {
            add(cel, true, true);
        }
    }
};

// Fails, and the caller installs nothing, when lg or its tree is null; otherwise the omu choice is
// read from policy_omu.
bool installer(lib_globals *lg, Installer *in) {
    if (lg == nullptr || lg->cli_tree == nullptr) {
        return false;
    }
    in->tree = lg->cli_tree;
    in->omu = policy_omu(lg) != 0;
    return true;
}

}  // namespace

extern "C" {

// The family-independent part: route-map mode itself, its configuration writer, the entry commands
// in config mode, the general clauses and the hidden daemon clauses.
void route_map_init_default(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    // Sets up route-map mode itself, and registers route_map_config_write for it with
    // cli_install_config.
    cli_install_default(in.tree, CLI_MODE_ROUTE_MAP);
    cli_install_config(in.tree, CLI_MODE_ROUTE_MAP, route_map_config_write);
    // The entry commands go into config mode through cli_install_omu whatever in.omu says; only
    // route_map_cmd is then marked, for route-map mode.
    cli_install_omu(in.tree, CLI_MODE_CONFIG, PM_RMAP, CLI_PRIV_USER, 0, &route_map_cmd);
    cli_set_omu_cmd(&route_map_cmd, CLI_MODE_ROUTE_MAP, kOmuCode);
    cli_install_omu(in.tree, CLI_MODE_CONFIG, PM_RMAP, CLI_PRIV_USER, 0, &no_route_map_cmd);
    // Set forms are marked and no forms are not, for these pairs and for the on-match, continue
    // and call records below.
    for (auto [set, no] : {std::pair{&match_interface_cmd, &no_match_interface_cmd},
                           std::pair{&match_metric_cmd, &no_match_metric_cmd},
                           std::pair{&set_metric_cmd, &no_set_metric_cmd},
                           std::pair{&set_interface_cmd, &no_set_interface_cmd}}) {
        in.add(set, true);
        in.add(no, false);
    }
    // What a permit entry does after it matched: every routing family.
    in.add_all(
        {&rmap_on_match_next_cmd, &rmap_on_match_goto_cmd, &rmap_continue_cmd, &rmap_call_cmd},
        true);
    in.add_all({&no_rmap_on_match_cmd, &no_rmap_continue_cmd, &no_rmap_call_cmd}, false);
    // Hidden: interface rules by name, and the clauses whose rule commands
    // a daemon installs, as the configuration text writes them.
    for (auto [set, no] : {std::pair{&set_interface_name_cmd, &no_set_interface_name_cmd},
                           std::pair{&match_mac_list_cmd, &no_match_mac_list_cmd},
                           std::pair{&match_vlan_cmd, &no_match_vlan_cmd}}) {
        // Hidden, with the same split: set marked, no unmarked.
        in.add(set, true, true);
        in.add(no, false, true);
    }
    // show_route_map_cmd is installed in exec mode only in the omu case, at VR administrator
    // privilege.
    if (in.omu) {
        cli_install_gen(in.tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, &show_route_map_cmd);
    }
}

void route_map_init_ipv4(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    // Here the no forms are marked too; match ipv6 peer is installed with the IPv4 family.
    in.add_all(
        {&match_ip_addr_cmd, &no_match_ip_addr_cmd, &match_ip_addr_plist_cmd,
         &no_match_ip_addr_plist_cmd, &match_ip_peer_cmd, &no_match_ip_peer_cmd,
         &match_ipv6_peer_cmd, &no_match_ipv6_peer_cmd, &match_ip_nexthop_cmd,
         &no_match_ip_nexthop_cmd, &match_ip_nexthop_plist_cmd, &no_match_ip_nexthop_plist_cmd,
         &set_ip_nexthop_list_cmd, &no_set_ip_nexthop_list_cmd, &set_ip_nexthop_peer_address_cmd,
         &no_set_ip_nexthop_peer_address_cmd},
        true);
    // The multi-address, default next-hop and peer records are hidden and marked.
    in.add_hidden({&set_ip_nexthop_more_cmd, &no_set_ip_nexthop_more_cmd,
                   &set_ip_default_nexthop_cmd, &no_set_ip_default_nexthop_cmd, &set_ip_peer_cmd,
                   &no_set_ip_peer_cmd});
}

void route_map_init_ipv6(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all({&match_ipv6_addr_cmd, &no_match_ipv6_addr_cmd, &match_ipv6_addr_plist_cmd,
                &no_match_ipv6_addr_plist_cmd, &match_ipv6_nexthop_cmd, &no_match_ipv6_nexthop_cmd,
                &match_ipv6_nexthop_plist_cmd, &no_match_ipv6_nexthop_plist_cmd,
                &set_ipv6_nexthop_cmd, &no_set_ipv6_nexthop_cmd},
               true);
    // The global next-hop forms are installed hidden and marked, one at a time.
    in.add(&set_ipv6_nexthop_global_cmd, true, true);
    in.add(&no_set_ipv6_nexthop_global_cmd, true, true);
    in.add_hidden({&set_ipv6_nexthop_more_cmd, &no_set_ipv6_nexthop_more_cmd,
                   &set_ipv6_default_nexthop_cmd, &no_set_ipv6_default_nexthop_cmd,
                   &set_ipv6_peer_cmd, &no_set_ipv6_peer_cmd});
    in.add_all({&set_ipv6_nexthop_local_cmd, &no_set_ipv6_nexthop_local_cmd}, true);
}

void route_map_init_vpnv4(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    // Only the VPNv4 next-hop pair, both marked.
    in.add_all({&set_vpnv4_nexthop_cmd, &no_set_vpnv4_nexthop_cmd}, true);
}

void route_map_init_ospf(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    // Tag and route-type matches, tag and metric-type sets, all marked.
    in.add_all(
        {&match_tag_cmd, &no_match_tag_cmd, &match_route_type_cmd, &no_match_route_type_cmd,
         &set_tag_cmd, &no_set_tag_cmd, &set_metric_type_ospf_cmd, &no_set_metric_type_ospf_cmd},
        true);
    // The old numeric metric-type pair is installed hidden and marked.
    in.add(&set_metric_type_old_ospf_cmd, true, true);
    in.add(&no_set_metric_type_old_ospf_cmd, true, true);
}

void route_map_init_bgp(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all({&match_aspath_cmd, &no_match_aspath_cmd, &match_origin_cmd, &no_match_origin_cmd,
                &match_community_cmd, &no_match_community_cmd},
               true);
    // The extcommunity match pair is the only unmarked pair in this installer.
    in.add_all({&match_ecommunity_cmd, &no_match_ecommunity_cmd}, false);
    in.add_all({&set_as_path_prepend_cmd,  &no_set_as_path_prepend_cmd,
                &set_as_path_tag_cmd,      &no_set_as_path_tag_cmd,
                &set_origin_cmd,           &no_set_origin_cmd,
                &set_local_preference_cmd, &no_set_local_preference_cmd,
                &set_weight_cmd,           &no_set_weight_cmd,
                &set_atomic_aggregate_cmd, &no_set_atomic_aggregate_cmd,
                &set_aggregator_as_cmd,    &no_set_aggregator_as_cmd,
                &set_originator_id_cmd,    &no_set_originator_id_cmd,
                &set_community_delete_cmd, &no_set_community_delete_cmd,
                &set_community_cmd,        &set_community_none_cmd,
                &set_community_add_cmd,    &no_set_community_add_cmd,
                &no_set_community_cmd,     &no_set_community_none_cmd},
               true);
    // Hidden and marked: the one-word additive form and the last-as prepend.
    in.add_hidden({&set_community_additive_cmd, &no_set_community_additive_cmd,
                   &set_as_path_prepend_last_as_cmd, &no_set_as_path_prepend_last_as_cmd});
    // match_tag_cmd and its no form are added here again, as the OSPF, IS-IS and RIP installers
    // also do.
    in.add_all({&set_extcommunity_rt_cmd, &no_set_extcommunity_rt_cmd, &set_extcommunity_soo_cmd,
                &no_set_extcommunity_soo_cmd, &set_dampening_cmd, &set_dampening2_cmd,
                &no_set_dampening_cmd, &no_set_dampening2_cmd, &match_tag_cmd, &no_match_tag_cmd},
               true);
}

void route_map_init_isis(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all({&match_tag_cmd, &no_match_tag_cmd, &set_tag_cmd, &no_set_tag_cmd,
                &set_metric_type_isis_cmd, &no_set_metric_type_isis_cmd, &set_level_cmd,
                &no_set_level_cmd},
               true);
}

void route_map_init_rip(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    // Only the tag match pair, unmarked here; see Installer::add for what that means when other
    // installers ran first.
    in.add_all({&match_tag_cmd, &no_match_tag_cmd}, false);
}

// Runs every family's installer in a fixed order. Each checks lg itself, so a null lg installs
// nothing. A daemon can instead call only the init functions for the families it serves.
void route_map_cli_init(struct lib_globals *lg) {
    route_map_init_default(lg);
    route_map_init_ipv4(lg);
    route_map_init_ipv6(lg);
    route_map_init_vpnv4(lg);
    route_map_init_ospf(lg);
    route_map_init_isis(lg);
    route_map_init_bgp(lg);
    route_map_init_rip(lg);
}

}  // extern "C"
