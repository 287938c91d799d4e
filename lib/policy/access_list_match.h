/* Matching of an access list: which entry of a list takes a prefix, and
 * the prefix that an entry stands for. A list is tried in sequence order
 * and its first matching entry decides; FILTER_NO_MATCH (5) when none
 * does, and each caller says what that means. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_MATCH_H
#define KORVI_LIB_POLICY_ACCESS_LIST_MATCH_H

#ifdef __cplusplus
extern "C" {
#endif

struct access_list;
struct filter;
struct prefix;
struct prefix_am;

typedef int (*access_list_prefix_fn)(void *arg, struct prefix *p);

/* The access type of the first matching entry, or 5 (also for NULL). */
int access_list_apply(struct access_list *acl, const struct prefix *p);
/* access_list_apply matches through a form of the entries compiled at its
 * first call after a change. The list's own calls drop that form whenever
 * they add or remove an entry; a daemon that changes an entry's fields in
 * place calls this afterwards. */
void access_list_match_reset(struct access_list *acl);
/* The entry's type when it matches, else dflt (also for NULL). */
int filter_apply(struct filter *filter, const struct prefix *p, int dflt);
/* The per-kind tests: 1 match, 0 not. */
int filter_match_common(struct filter *filter, const struct prefix *p);
int filter_match_korvi(struct filter *filter, const struct prefix *p);
int filter_match_korvi_ext(struct filter *filter, const struct prefix *p);

/* The prefix an entry stands for: common and korvi prefix entries (a
 * korvi-extended entry writes nothing); the source of a korvi-extended
 * entry. */
void filter_get_prefix(struct filter *filter, struct prefix *p);
void filter_common_get_prefix(struct filter *filter, struct prefix *p);
void filter_korvi_get_prefix(struct filter *filter, struct prefix *p);
void filter_korvi_ext_get_prefix(struct filter *filter, struct prefix_am *p);
/* Calls fn with the prefix of every common and korvi prefix entry in
 * order: the type of the first entry fn accepts, 0 when it accepts none,
 * 5 for a NULL list. */
int access_list_prefix_walk(struct access_list *acl, access_list_prefix_fn fn, void *arg);
/* The prefix of the first entry, and that entry (NULL when there is none). */
struct filter *access_list_first_prefix(struct access_list *acl, struct prefix *p);
struct filter *filter_first_prefix(struct filter **head, struct prefix *p);

#ifdef __cplusplus
}
#endif

#endif
