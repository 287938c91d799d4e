/* Route table: a binary radix trie of prefixes with lock-counted nodes and
 * one owner pointer per node. One table holds prefixes of one family. */
#ifndef KORVI_LIB_CORE_TABLE_H
#define KORVI_LIB_CORE_TABLE_H

#include <netinet/in.h>
#include <stdint.h>

#include "lib/core/prefix.h"

#ifdef __cplusplus
extern "C" {
#endif

struct route_node;

struct route_table {
    struct route_node *top; /* NULL when empty */
    void *info;             /* the owner's */
};

struct route_node {
    /* A child hangs at link[b], b being its prefix's bit at the position
     * given by this node's length. */
    struct route_node *link[2];
    struct prefix p;
    struct route_table *table;
    struct route_node *parent; /* NULL for the root */
    int32_t lock;
    void *info; /* NULL for glue nodes */
};

struct route_table *route_table_init(void);
/* Frees every node, whatever its lock and without touching info, and the
 * table. NULL is accepted. */
void route_table_free(struct route_table *t);
void route_table_finish(struct route_table *t);
void route_table_set_info(struct route_table *t, void *info);
int route_table_has_info(struct route_table *t);

struct route_node *route_node_create(void);
struct route_node *route_node_set(struct route_table *t, const struct prefix *p);
void route_node_free(struct route_node *node);

struct route_node *route_lock_node(struct route_node *node);
/* Deletes the node when its lock drops to 0. */
void route_unlock_node(struct route_node *node);

/* Each of these returns its node locked; the caller unlocks it. */
struct route_node *route_node_get(struct route_table *t, const struct prefix *p);
struct route_node *route_node_lookup(struct route_table *t, const struct prefix *p);
struct route_node *route_node_match(struct route_table *t, const struct prefix *p);
struct route_node *route_node_match_exclude(struct route_table *t, const struct prefix *p,
                                            const struct prefix *excluded);
struct route_node *route_node_match_ipv4(struct route_table *t, const struct in_addr *addr);
struct route_node *route_node_lookup_ipv4(struct route_table *t, const struct in_addr *addr);
struct route_node *route_node_get_ipv4(struct route_table *t, const struct in_addr *addr);
struct route_node *route_node_match_ipv6(struct route_table *t, const struct in6_addr *addr);
struct route_node *route_node_lookup_ipv6(struct route_table *t, const struct in6_addr *addr);
struct route_node *route_node_get_ipv6(struct route_table *t, const struct in6_addr *addr);

/* Removes a node with lock 0 and no info, then the ancestors it left
 * useless. */
void route_node_delete(struct route_node *node);

/* Pre-order walk: the node, its link[0] subtree, its link[1] subtree.
 * route_next locks the next node before it unlocks the given one. */
struct route_node *route_top(struct route_table *t);
struct route_node *route_next(struct route_node *node);
struct route_node *route_next_until(struct route_node *node, struct route_node *limit);

/* Bit n of an address, counted from the most significant bit of its first
 * byte (0 to 128; 128 lies past every address and reads as 0). */
int check_bit(const uint8_t *prefix, uint8_t prefixlen);
void set_link(struct route_node *node, struct route_node *new_node);

#ifdef __cplusplus
}
#endif

#endif
