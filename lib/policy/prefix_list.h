/* Prefix lists: three masters (IPv4, IPv6, outbound route filters) in every
 * virtual router, their named lists of numbered permit and deny rules, and
 * the matching that the routing daemons call. */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_H
#define KORVI_LIB_POLICY_PREFIX_LIST_H

#include <stdint.h>

#include "lib/core/policy_types.h"
#include "lib/fmt/prefix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct avl_tree;

/* Address family identifier of the outbound-route-filter master. */
#define AFI_ORF 0xffff

/* Entry types, and the results of the matchers. */
#define PREFIX_NO_MATCH 0
#define PREFIX_DENY 1
#define PREFIX_PERMIT 2

/* Longest description kept, in characters. */
#define PREFIX_LIST_DESC_MAX 80

/* Automatic sequence numbers step by this much. */
#define PREFIX_LIST_SEQ_STEP 5

struct prefix_list_entry {
    uint32_t seq;
    int32_t le;
    int32_t ge;
    int32_t eq; /* carried and written, not matched */
    int32_t type;
    int32_t any; /* made from the word "any" */
    struct prefix prefix;
    uint32_t refcnt; /* times the matcher looked at the entry */
    uint32_t hitcnt; /* times the entry decided a match */
    struct prefix_list_entry *next;
    struct prefix_list_entry *prev;
};

struct prefix_list {
    char *name;
    char *desc;
    struct prefix_master *master;
    int32_t count;
    int32_t rangecount;
    struct prefix_list_entry *head; /* ascending sequence number */
    struct prefix_list_entry *tail;
    struct prefix_list *next; /* ascending strcmp order of names */
    struct prefix_list *prev;
    /* Entries by number and by rule (prefix, type, le, ge, eq, then
     * number): adding, replacing and the duplicate check find their place
     * without a walk, so a list of n entries builds in O(n log n). */
    struct avl_tree *by_seq;
    struct avl_tree *by_rule;
    /* The entries compiled for matching, made at the first match after a
     * change; it also holds the counts that matching has not yet added to
     * the entries (see prefix_list_counters_sync). Private. */
    struct prefix_list_compiled *compiled;
};

/* An outbound-route-filter entry as a routing daemon hands it in. */
struct orf_prefix {
    uint32_t seq;
    uint8_t ge;
    uint8_t le;
    uint8_t eq;
    struct prefix p;
};

typedef int (*prefix_list_match_fn)(void *arg, const struct prefix *p);

/* Masters and lists. Unknown afi: NULL. */
struct prefix_master *prefix_master_get(struct kva_vr *vr, uint16_t afi);
struct prefix_list *prefix_list_lookup(struct kva_vr *vr, uint16_t afi, const char *name);
struct prefix_list *prefix_list_new(void);
void prefix_list_free(struct prefix_list *plist);
struct prefix_list_entry *prefix_list_entry_new(void);
void prefix_list_entry_free(struct prefix_list_entry *pentry);
struct prefix_list *prefix_list_insert(struct kva_vr *vr, uint16_t afi, const char *name);
struct prefix_list *prefix_list_get(struct kva_vr *vr, uint16_t afi, const char *name);
void prefix_list_delete(struct prefix_list *plist);

/* Entries. */
struct prefix_list_entry *prefix_list_entry_make(const struct prefix *prefix, int type,
                                                 uint32_t seq, int le, int ge, int eq, int any);
/* The next automatic number: 5 for an empty list, else the highest number
 * rounded down to a multiple of 5, plus 5; 0 when that passes 4294967295. */
uint32_t prefix_new_seq_get(struct prefix_list *plist);
struct prefix_list_entry *prefix_seq_check(struct prefix_list *plist, uint32_t seq);
struct prefix_list_entry *prefix_entry_dup_check(struct prefix_list *plist,
                                                 struct prefix_list_entry *new_entry);
struct prefix_list_entry *prefix_list_entry_lookup(struct prefix_list *plist,
                                                   const struct prefix *prefix, int type,
                                                   uint32_t seq, int le, int ge, int eq);
/* Puts the entry into the list, replacing the entry of the same number.
 * 0, or POLICY_ERR_LIMIT (entry not taken) when it has no number and none
 * is left. */
int prefix_list_entry_add(struct prefix_list *plist, struct prefix_list_entry *pentry);
void prefix_list_entry_delete(struct prefix_list *plist, struct prefix_list_entry *pentry,
                              int update);

/* 0; POLICY_ERR_DUPLICATE, POLICY_ERR_LIMIT, POLICY_ERR_INVALID_VALUE. */
int prefix_list_install(struct kva_vr *vr, uint16_t afi, const char *name, int type,
                        const struct prefix *prefix, uint32_t seq, int ge, int le, int eq, int any);
/* 0; POLICY_ERR_NOT_FOUND. */
int prefix_list_uninstall(struct kva_vr *vr, uint16_t afi, const char *name,
                          const struct prefix *prefix, int type, uint32_t seq, int ge, int le,
                          int eq);

/* Matching: PREFIX_NO_MATCH, PREFIX_DENY or PREFIX_PERMIT; a NULL list
 * gives no match, a list without entries permits. Every entry examined up
 * to the deciding one gains a reference, the deciding one a hit. */
int prefix_list_apply(struct prefix_list *plist, const struct prefix *p);
/* prefix_list_apply keeps its counts aside and adds them to the entries'
 * refcnt and hitcnt before the list changes or the library shows or
 * clears them. A daemon that reads those two fields itself calls this
 * first: it brings every entry's counters up to date. */
void prefix_list_counters_sync(struct prefix_list *plist);
/* "deny" or "permit" for an entry's type; "" for any other value. */
const char *prefix_list_type_str(int type);
int prefix_list_apply_exact(struct prefix_list *plist, const struct prefix *p);
int prefix_list_apply_func(struct prefix_list *plist, prefix_list_match_fn fn, void *arg);

/* Hooks of the IPv4 and IPv6 masters. */
void prefix_list_add_hook(struct kva_vr *vr, prefix_list_hook_fn fn);
void prefix_list_delete_hook(struct kva_vr *vr, prefix_list_hook_fn fn);

/* Teardown: 1 when done, 0 when the master does not exist. */
int prefix_list_finish_ipv4(struct kva_vr *vr);
int prefix_list_finish_ipv6(struct kva_vr *vr);
int prefix_list_finish_orf(struct kva_vr *vr);
int prefix_list_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
