/*
 * Configuration calls for route maps of a virtual router: each checks its arguments (entry type,
 * preference range, name length, whether the text would read back through route_map_args) and
 * hands the change to the entry or rule-editing operations. The on-match and continue calls share
 * exit_set, which checks a goto target, writes the entry's after-match fields and reports the
 * change through route_map_index_modify with notify set. The clause calls come from macros that
 * pass a fixed command name. Next-hop set calls first join their address words into one text with
 * NexthopWords. An interface match on an unknown interface may leave a pending request on the
 * global interface, yet still fails.
 */
#include "lib/policy/route_map_api.h"

#include <cstring>
#include <string>

#include "lib/core/if_types.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/if/if.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_args.h"
#include "lib/policy/route_map_rule.h"

namespace {

// sizeof counts the seven characters and the terminator, so strlen(list_name) plus sizeof gives
// the exact buffer: "L1" needs 2 + 8 = 10 bytes for "L1 delete" and its NUL.
constexpr char kDeleteSuffix[] = " delete";

// RMAP_ANY is a lookup key only, so configuration calls refuse it along with every other value.
bool type_ok(int type) {
    return type == RMAP_PERMIT || type == RMAP_DENY;
}

// The list's free function for its records: it releases the name copy and the record, each with
// the memory type pending_add allocated it with.
void pending_free(void *data) {
    auto *p = static_cast<route_map_if_pending *>(data);
    pal_mem_free(MTYPE_ROUTE_MAP_NAME, p->name);
    pal_mem_free(MTYPE_ROUTE_MAP_PENDING, p);
}

// One record per map, type and preference: a request given again (the
// management module replays its configuration) changes nothing.
void pending_add(interface *ifp, const char *name, int type, int32_t pref) {
    // The list is created on the first request for this interface and is handed pending_free for
    // its records.
    if (ifp->rmap_pending == nullptr) {
        ifp->rmap_pending = list_create(nullptr, pending_free);
    }
    // Preference and type are compared before the name, so the string compare runs only on records
    // that already agree on both.
    for (listnode *n = ifp->rmap_pending->head; n != nullptr; n = n->next) {
        auto *p = static_cast<route_map_if_pending *>(n->data);
        if (p->pref == pref && p->type == type && std::strcmp(p->name, name) == 0) {
            return;
        }
    }
    // The record keeps its own copy of the name, not the caller's pointer.
    auto *p = static_cast<route_map_if_pending *>(
        mfh_calloc(MTYPE_ROUTE_MAP_PENDING, sizeof(route_map_if_pending)));
    p->name = mfh_strdup(MTYPE_ROUTE_MAP_NAME, name);
    p->pref = pref;
    p->type = type;
    listnode_add(ifp->rmap_pending, p);
}

// The entry that the after-match calls change.
int entry_of(kva_vr *vr, const char *name, int type, int32_t pref, route_map_index *&index) {
    route_map *map = route_map_lookup_by_name(vr, name);
    if (map == nullptr) {
        return POLICY_ERR_NO_MAP;
    }
    index = route_map_index_lookup(map, type, pref);
    return index == nullptr ? POLICY_ERR_NO_INDEX : POLICY_OK;
}

// Passes the entry's current type with notify set to 1, so the change is reported without asking
// for another type.
void entry_changed(kva_vr *vr, route_map_index *index) {
    route_map_index_modify(vr, index, index->type, 1);
}

int exit_set(kva_vr *vr, const char *name, int type, int32_t pref, int32_t policy,
             int32_t goto_pref) {
    // A goto target must lie strictly after the entry and within the preference range: for entry
    // 10, targets 5 and 10 are refused and 20 is accepted. The check runs before the lookup, so a
    // bad target is reported even when the map is missing.
    if (policy == RMAP_AFTER_GOTO && (goto_pref <= pref || goto_pref > RMAP_PREF_MAX)) {
        return POLICY_ERR_INVALID_VALUE;
    }
    route_map_index *index = nullptr;
    if (int rc = entry_of(vr, name, type, pref, index)) {
        return rc;
    }
    index->after_match = policy;
    // Stop and next clear goto_pref to 0, so an older goto target does not remain behind a
    // different policy.
    index->goto_pref = policy == RMAP_AFTER_GOTO ? goto_pref : 0;
    entry_changed(vr, index);
    return POLICY_OK;
}

}  // namespace

// Checks run in order type, preference (1 to 65535), name length; a null name passes the length
// check. A null result from route_map_index_install becomes POLICY_ERR_INVALID_COMMAND.
int route_map_index_set(struct kva_vr *vr, const char *name, int type, int32_t pref) {
    if (!type_ok(type)) {
        return POLICY_ERR_BAD_TYPE;
    }
    if (pref < RMAP_PREF_MIN || pref > RMAP_PREF_MAX) {
        return POLICY_ERR_INVALID_VALUE;
    }
    // The name must read back through "route-map", which takes no longer
    // one.
    if (int rc = route_map_strlen_chk(name, RMAP_NAME_MAX)) {
        return rc;
    }
    return route_map_index_install(vr, name, type, pref) == nullptr ? POLICY_ERR_INVALID_COMMAND
                                                                    : POLICY_OK;
}

// Unlike the set call there is no name length check; the result is that of
// route_map_index_uninstall, 0 or POLICY_ERR_NOT_FOUND.
int route_map_index_unset(struct kva_vr *vr, const char *name, int type, int32_t pref) {
    if (!type_ok(type)) {
        return POLICY_ERR_BAD_TYPE;
    }
    // A negative preference names no entry: not found.
    if (pref == 0 || pref > RMAP_PREF_MAX) {
        return POLICY_ERR_INVALID_VALUE;
    }
    return route_map_index_uninstall(vr, name, type, pref);
}

// Result as route_map_uninstall: 0, or POLICY_ERR_NOT_FOUND when no map has the name.
int route_map_unset(struct kva_vr *vr, const char *name) {
    return route_map_uninstall(vr, name);
}

// A null text passes, and a negative max turns the check off. The limit is inclusive: with max 3,
// "abc" passes and "abcd" gives POLICY_ERR_STRING_LENGTH.
int route_map_strlen_chk(const char *text, int max) {
    if (text != nullptr && max >= 0 && std::strlen(text) > static_cast<size_t>(max)) {
        return POLICY_ERR_STRING_LENGTH;
    }
    return POLICY_OK;
}

int route_map_index_on_match_next_set(struct kva_vr *vr, const char *name, int type, int32_t pref) {
    return exit_set(vr, name, type, pref, RMAP_AFTER_NEXT, 0);
}

int route_map_index_on_match_goto_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                      int32_t goto_pref) {
    return exit_set(vr, name, type, pref, RMAP_AFTER_GOTO, goto_pref);
}

// Both this call and the continue unset reset the entry to RMAP_AFTER_STOP, so either clears a
// policy set by the on-match or the continue calls.
int route_map_index_on_match_unset(struct kva_vr *vr, const char *name, int type, int32_t pref) {
    return exit_set(vr, name, type, pref, RMAP_AFTER_STOP, 0);
}

// A target of 0 means the next entry; any other target takes the goto path and its checks, so
// continue 5 on entry 10 fails with POLICY_ERR_INVALID_VALUE.
int route_map_index_continue_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                 int32_t goto_pref) {
    return goto_pref == 0 ? exit_set(vr, name, type, pref, RMAP_AFTER_NEXT, 0)
                          : exit_set(vr, name, type, pref, RMAP_AFTER_GOTO, goto_pref);
}

int route_map_index_continue_unset(struct kva_vr *vr, const char *name, int type, int32_t pref) {
    return exit_set(vr, name, type, pref, RMAP_AFTER_STOP, 0);
}

// The callee name is checked for writability and length before the entry is looked up; the callee
// map itself is not looked up here. Setting a call again replaces the earlier name.
int route_map_index_call_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                             const char *callee) {
    if (!policy_name_writable(callee)) {
        return POLICY_ERR_INVALID_VALUE;
    }
    if (int rc = route_map_strlen_chk(callee, RMAP_NAME_MAX)) {
        return rc;
    }
    route_map_index *index = nullptr;
    if (int rc = entry_of(vr, name, type, pref, index)) {
        return rc;
    }
    pal_mem_free(MTYPE_ROUTE_MAP_NAME, index->call_map);
    index->call_map = mfh_strdup(MTYPE_ROUTE_MAP_NAME, callee);
    entry_changed(vr, index);
    return POLICY_OK;
}

int route_map_index_call_unset(struct kva_vr *vr, const char *name, int type, int32_t pref) {
    route_map_index *index = nullptr;
    if (int rc = entry_of(vr, name, type, pref, index)) {
        return rc;
    }
    // Unsetting when no call is set succeeds without reporting a change.
    if (index->call_map != nullptr) {
        pal_mem_free(MTYPE_ROUTE_MAP_NAME, index->call_map);
        index->call_map = nullptr;
        entry_changed(vr, index);
    }
    return POLICY_OK;
}

// A readable interface name is required. A name known to the virtual router adds the rule;
// otherwise, only when policy_omu holds and a map name is given, a pending request is kept on the
// global interface, and the result is still POLICY_ERR_INVALID_VALUE.
int route_map_match_interface_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *ifname) {
    if (vr == nullptr || !route_map_args::readable(true, "interface", ifname, 0)) {
        return POLICY_ERR_INVALID_VALUE;
    }
    // The lookups rewrite port-channel names in place: give them a copy.
    std::string buf(ifname);
    if (if_lookup_by_name(&vr->ifm, buf.data()) != nullptr) {
        return route_map_match_set(vr, name, type, pref, "interface", ifname);
    }
    lib_globals *lg = vr->lg;
    if (!policy_omu(lg) || name == nullptr) {
        return POLICY_ERR_INVALID_VALUE;
    }
    // Restores the text, which the first lookup may have rewritten, before the second lookup.
    buf = ifname;
    interface *ifp = ifg_lookup_by_name(&lg->ifg, buf.data());
    if (ifp != nullptr) {
        pending_add(ifp, name, type, pref);
    }
    return POLICY_ERR_INVALID_VALUE;
}

// Removal does not require the interface to exist.
int route_map_match_interface_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *ifname) {
    return route_map_match_unset(vr, name, type, pref, "interface", ifname);
}

namespace {

// What a configuration call keeps must come back from the text: an
// argument the commands would not read back as it is is refused.
bool readable_set(const char *cmd, const char *arg, uint8_t flags = 0) {
    // The first argument is false for set rules and true for match rules; flags are checked with
    // the text because they add to the written line.
    return route_map_args::readable(false, cmd, arg, flags);
}

bool readable_match(const char *cmd, const char *arg) {
    return route_map_args::readable(true, cmd, arg, 0);
}

}  // namespace

// The clause calls: one set and one unset call per rule command, each
// passing the command's name to the rule-editing operation.
#define MATCH_CLAUSE(fn, cmd)                                                                      \
    int fn##_set(struct kva_vr *vr, const char *name, int type, int32_t pref, const char *arg) {   \
        if (!readable_match(cmd, arg)) {                                                           \
            return POLICY_ERR_BAD_ARGUMENT;                                                        \
        }                                                                                          \
        return route_map_match_set(vr, name, type, pref, cmd, arg);                                \
    }                                                                                              \
    int fn##_unset(struct kva_vr *vr, const char *name, int type, int32_t pref, const char *arg) { \
        return route_map_match_unset(vr, name, type, pref, cmd, arg);                              \
    }
// In both clause macros the unset call skips the readability check and passes the argument as
// given to the removal.
#define SET_CLAUSE(fn, cmd)                                                                        \
    int fn##_set(struct kva_vr *vr, const char *name, int type, int32_t pref, const char *arg) {   \
        if (!readable_set(cmd, arg)) {                                                             \
            return POLICY_ERR_BAD_ARGUMENT;                                                        \
        }                                                                                          \
        return route_map_set_set(vr, name, type, pref, cmd, arg, 0);                               \
    }                                                                                              \
    int fn##_unset(struct kva_vr *vr, const char *name, int type, int32_t pref, const char *arg) { \
        return route_map_set_unset(vr, name, type, pref, cmd, arg);                                \
    }
// Set clauses without an argument.
#define SET_FLAG(fn, cmd)                                                         \
    int fn##_set(struct kva_vr *vr, const char *name, int type, int32_t pref) {   \
        return route_map_set_set(vr, name, type, pref, cmd, nullptr, 0);          \
    }                                                                             \
    int fn##_unset(struct kva_vr *vr, const char *name, int type, int32_t pref) { \
        return route_map_set_unset(vr, name, type, pref, cmd, nullptr);           \
    }

// Each line makes fn_set and fn_unset: route_map_match_tag_set, for example, returns
// POLICY_ERR_BAD_ARGUMENT for an unreadable argument, otherwise route_map_match_set with "tag".
MATCH_CLAUSE(route_map_match_metric, "metric")
MATCH_CLAUSE(route_map_match_ip_address, "ip address")
MATCH_CLAUSE(route_map_match_ip_address_prefix_list, "ip address prefix-list")
MATCH_CLAUSE(route_map_match_ip_peer, "ip peer")
MATCH_CLAUSE(route_map_match_ipv6_peer, "ipv6 peer")
MATCH_CLAUSE(route_map_match_ip_nexthop, "ip next-hop")
MATCH_CLAUSE(route_map_match_ip_nexthop_prefix_list, "ip next-hop prefix-list")
MATCH_CLAUSE(route_map_match_mac_list, "mac-list")
MATCH_CLAUSE(route_map_match_ipv6_address, "ipv6 address")
MATCH_CLAUSE(route_map_match_ipv6_address_prefix_list, "ipv6 address prefix-list")
MATCH_CLAUSE(route_map_match_ipv6_nexthop, "ipv6 next-hop")
MATCH_CLAUSE(route_map_match_ipv6_nexthop_prefix_list, "ipv6 next-hop prefix-list")
MATCH_CLAUSE(route_map_match_tag, "tag")
MATCH_CLAUSE(route_map_match_route_type, "route-type external")
MATCH_CLAUSE(route_map_match_as_path, "as-path")
MATCH_CLAUSE(route_map_match_origin, "origin")
MATCH_CLAUSE(route_map_match_community, "community")
MATCH_CLAUSE(route_map_match_ecommunity, "extcommunity")
int route_map_match_vlan_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                             const char *arg) {
    // The vlan match is added through the bitmap operation, but removed through the plain
    // route_map_match_unset.
    if (!readable_match("vlan", arg)) {
        return POLICY_ERR_BAD_ARGUMENT;
    }
    return route_map_bitmap_match_set(vr, name, type, pref, "vlan", arg);
}

int route_map_match_vlan_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *arg) {
    return route_map_match_unset(vr, name, type, pref, "vlan", arg);
}

// These set calls pass flags 0. The SET_FLAG ones below take no argument, so they have nothing to
// check and pass nullptr.
SET_CLAUSE(route_map_set_metric, "metric")
SET_CLAUSE(route_map_set_ip_peer, "ip peer")
SET_CLAUSE(route_map_set_ipv6_peer, "ipv6 peer")
SET_CLAUSE(route_map_set_ipv6_nexthop_local, "ipv6 next-hop local")
SET_CLAUSE(route_map_set_vpnv4_nexthop, "vpnv4 next-hop")
SET_CLAUSE(route_map_set_tag, "tag")
SET_CLAUSE(route_map_set_metric_type, "metric-type")
SET_CLAUSE(route_map_set_level, "level")
SET_CLAUSE(route_map_set_as_path_prepend, "as-path prepend")
SET_CLAUSE(route_map_set_as_path_prepend_last_as, "as-path prepend last-as")
SET_CLAUSE(route_map_set_origin, "origin")
SET_CLAUSE(route_map_set_local_preference, "local-preference")
SET_CLAUSE(route_map_set_weight, "weight")
SET_CLAUSE(route_map_set_aggregator_as, "aggregator as")
SET_CLAUSE(route_map_set_originator_id, "originator-id")
SET_CLAUSE(route_map_set_ext_community_rt, "extcommunity rt")
SET_CLAUSE(route_map_set_ext_community_soo, "extcommunity soo")
SET_CLAUSE(route_map_set_dampening, "dampening")
SET_FLAG(route_map_set_ip_nexthop_peer_address, "ip next-hop peer-address")
SET_FLAG(route_map_set_as_path_tag, "as-path tag")
SET_FLAG(route_map_set_atomic_aggregate, "atomic-aggregate")

#undef MATCH_CLAUSE
#undef SET_CLAUSE
#undef SET_FLAG

namespace {

// A next-hop rule keeps every address of the command, joined with blanks,
// so that a list of next hops is neither cut to its first address nor lost
// from the configuration text. count is the number of address words; with
// none given the first word stands alone. No first word: no text.
class NexthopWords {
  public:
    NexthopWords(char **words, uint16_t count) {
        if (words == nullptr || words[0] == nullptr) {
            return;
        }
        for (uint16_t i = 0; i == 0 || (i < count && words[i] != nullptr); i++) {
            text_ += i == 0 ? "" : " ";
            text_ += words[i];
        }
        // vec_ is a one-word, null-ended vector pointing into text_, so the callee sees the joined
        // text as a single word. The pointer holds only while this object lives and text_ is not
        // changed.
        vec_[0] = text_.data();
        given_ = true;
    }
    // Without a first word both give nullptr, not an empty vector or string.
    char **words() { return given_ ? vec_ : nullptr; }
    const char *text() const { return given_ ? text_.c_str() : nullptr; }

  private:
    std::string text_;
    char *vec_[2] = {nullptr, nullptr};
    bool given_ = false;
};

// The lists, plain and default, take addresses of their family, none
// twice, as their commands do; the flags must not make the line unreadable.
int nexthop_set(kva_vr *vr, const char *name, int type, int32_t pref, const char *cmd, char **words,
                uint16_t count, uint32_t spare, uint8_t flags, uint16_t afi) {
    NexthopWords w(words, count);
    if (!readable_set(cmd, w.text(), flags)) {
        return POLICY_ERR_BAD_ARGUMENT;
    }
    // The callers pass 0 for the plain lists, 1 for "ip default next-hop" and 2 for "ipv6 default
    // next-hop".
    if (afi == 0) {
        return route_map_set_set_nexthop(vr, name, type, pref, cmd, w.words(), count, spare, flags);
    }
    return route_map_set_set_def_nexthop(vr, name, type, pref, cmd, w.words(), count, spare, flags,
                                         afi);
}

// Removal joins the words the same way as set, so it names the same text the set call checked; def
// picks the default-list removal.
int nexthop_unset(kva_vr *vr, const char *name, int type, int32_t pref, const char *cmd,
                  char **words, uint16_t count, bool def) {
    NexthopWords w(words, count);
    return def ? route_map_set_unset_def_nexthop(vr, name, type, pref, cmd, w.words())
               : route_map_set_unset_nexthop(vr, name, type, pref, cmd, w.words());
}

}  // namespace

int route_map_set_ip_nexthop_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                 char **words, uint16_t count, uint32_t spare, uint8_t flags) {
    return nexthop_set(vr, name, type, pref, "ip next-hop", words, count, spare, flags, 0);
}

// The trailing number is accepted and ignored.
int route_map_set_ip_nexthop_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   char **words, uint16_t count, uint32_t) {
    return nexthop_unset(vr, name, type, pref, "ip next-hop", words, count, false);
}

int route_map_set_ip_default_nexthop_set(struct kva_vr *vr, const char *name, int type,
                                         int32_t pref, char **words, uint16_t count, uint32_t spare,
                                         uint8_t flags) {
    return nexthop_set(vr, name, type, pref, "ip default next-hop", words, count, spare, flags, 1);
}

int route_map_set_ip_default_nexthop_unset(struct kva_vr *vr, const char *name, int type,
                                           int32_t pref, char **words, uint16_t count, uint32_t) {
    return nexthop_unset(vr, name, type, pref, "ip default next-hop", words, count, true);
}

// The ipv6 calls take no spare value and pass 0.
int route_map_set_ipv6_nexthop_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   char **words, uint16_t count, uint8_t flags) {
    return nexthop_set(vr, name, type, pref, "ipv6 next-hop", words, count, 0, flags, 0);
}

int route_map_set_ipv6_nexthop_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                     char **words, uint16_t count) {
    return nexthop_unset(vr, name, type, pref, "ipv6 next-hop", words, count, false);
}

int route_map_set_ipv6_default_nexthop_set(struct kva_vr *vr, const char *name, int type,
                                           int32_t pref, char **words, uint16_t count,
                                           uint8_t flags) {
    return nexthop_set(vr, name, type, pref, "ipv6 default next-hop", words, count, 0, flags, 2);
}

int route_map_set_ipv6_default_nexthop_unset(struct kva_vr *vr, const char *name, int type,
                                             int32_t pref, char **words, uint16_t count) {
    return nexthop_unset(vr, name, type, pref, "ipv6 default next-hop", words, count, true);
}

// Only the first word, or "null0" for a null vector, is checked; all words, count, spare and flags
// go on unchanged.
int route_map_set_interface_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                char **words, uint16_t count, uint32_t spare, uint8_t flags) {
    // The rule's text is the first word, or null0 without words.
    if (!readable_set("interface", words == nullptr ? "null0" : words[0], flags)) {
        return POLICY_ERR_BAD_ARGUMENT;
    }
    return route_map_set_set_interface(vr, name, type, pref, "interface", words, count, spare,
                                       flags);
}

// Words, count and spare are ignored; only the command name "interface" is passed to the removal.
int route_map_set_interface_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  char **, uint16_t, uint32_t) {
    return route_map_set_unset_interface(vr, name, type, pref, "interface");
}

namespace {

// The text of a "comm-list" rule: the list name and " delete".
int with_delete_suffix(const char *list_name, char *&text) {
    // A null list name is refused before anything is allocated.
    if (list_name == nullptr) {
        return POLICY_ERR_INVALID_VALUE;
    }
    size_t size = std::strlen(list_name) + sizeof kDeleteSuffix;
    // The caller owns the text and frees it with MTYPE_ROUTE_MAP_RULE_STR.
    text = static_cast<char *>(mfh_malloc(MTYPE_ROUTE_MAP_RULE_STR, size));
    zsnprintf(text, size, "%s delete", list_name);
    return POLICY_OK;
}

}  // namespace

int route_map_set_community_delete_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                       const char *list_name) {
    char *text = nullptr;
    if (int rc = with_delete_suffix(list_name, text)) {
        return rc;
    }
    // The check uses the same RMAP_RULE_FLAG_HEAD the rule is given, which puts it at the head of
    // the set rules. The built text is freed on the refused path and after the forwarded call
    // alike.
    if (!readable_set("comm-list", text, RMAP_RULE_FLAG_HEAD)) {
        pal_mem_free(MTYPE_ROUTE_MAP_RULE_STR, text);
        return POLICY_ERR_BAD_ARGUMENT;
    }
    int rc = route_map_set_set(vr, name, type, pref, "comm-list", text, RMAP_RULE_FLAG_HEAD);
    pal_mem_free(MTYPE_ROUTE_MAP_RULE_STR, text);
    return rc;
}

int route_map_set_community_delete_unset(struct kva_vr *vr, const char *name, int type,
                                         int32_t pref, const char *list_name) {
    char *text = nullptr;
    if (int rc = with_delete_suffix(list_name, text)) {
        return rc;
    }
    // Removal builds the same text, so list "L1" removes the rule "L1 delete".
    int rc = route_map_set_unset(vr, name, type, pref, "comm-list", text);
    pal_mem_free(MTYPE_ROUTE_MAP_RULE_STR, text);
    return rc;
}

int route_map_set_community_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *arg, int additive) {
    // Any nonzero additive gives RMAP_RULE_FLAG_ADDITIVE, written as " additive"; the check uses
    // the same flag so the line reads back with it.
    uint8_t flags = additive ? RMAP_RULE_FLAG_ADDITIVE : 0;
    if (!readable_set("community", arg, flags)) {
        return POLICY_ERR_BAD_ARGUMENT;
    }
    return route_map_set_set(vr, name, type, pref, "community", arg, flags);
}

// Removal passes only the argument, without the additive flag.
int route_map_set_community_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg) {
    return route_map_set_unset(vr, name, type, pref, "community", arg);
}
