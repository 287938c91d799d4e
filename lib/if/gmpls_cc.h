/* GMPLS control channels and control adjacencies.
 *
 * A control channel is one IP path to a neighbour over which the GMPLS
 * control protocols run; a control adjacency groups the channels to one
 * neighbour with the TE links that neighbour shares, and names one of the
 * channels active. Both live in the router's GMPLS container (gmpls_if.h),
 * indexed by index (cc_tree, ca_tree) and by name (cc_hash, ca_hash). */
#ifndef KORVI_LIB_IF_GMPLS_CC_H
#define KORVI_LIB_IF_GMPLS_CC_H

#include <netinet/in.h>
#include <stdint.h>

#include "lib/core/list.h"
#include "lib/if/gmpls_if.h"

#ifdef __cplusplus
extern "C" {
#endif

struct te_link;
struct gmpls_control_adj;

/* Channel state: usable when 0x02, 0x04 and 0x08 are all set (the owning
 * module sets them); cleaning a usable channel takes 0x02 away. */
#define GMPLS_CC_STATE_UP 0x02
#define GMPLS_CC_STATE_USABLE 0x0e

struct gmpls_control_channel {
    char name[GMPLS_NAME_SIZE];
    void *ext; /* the owning module's block */
    uint8_t flag;
    uint32_t index; /* 0: not indexed */
    uint32_t attr;
    uint32_t identifier;
    struct in_addr local_addr; /* network order */
    struct in_addr remote_addr;
    uint32_t del_word; /* cleared when the channel is deleted */
    struct gmpls_if *gmpls_if;
    uint16_t state;
    uint32_t words[2];
    uint32_t changed_at; /* boot-relative seconds */
    struct gmpls_control_adj *control_adj;
    uint8_t primary;
};

struct gmpls_control_adj {
    char name[GMPLS_NAME_SIZE];
    void *ext;
    uint32_t index; /* 0: not indexed */
    uint8_t id[4];  /* compared byte-wise */
    struct gmpls_if *gmpls_if;
    struct list channels; /* in joining order */
    struct list te_links;
    uint8_t attr;
    uint32_t value;
    uint32_t active; /* index of the active channel, 0 none */
};

/* Presence bits of a control-channel update. */
#define GMPLS_CC_UPD_LOCAL 0x10
#define GMPLS_CC_UPD_REMOTE 0x20
#define GMPLS_CC_UPD_ATTR 0x40
#define GMPLS_CC_UPD_ADJ 0x80
#define GMPLS_CC_UPD_STATE 0x100

/* Filled by the owning module; identifier is always applied. */
struct gmpls_control_channel_update_rec {
    uint32_t present;
    uint32_t attr;
    uint32_t identifier;
    struct in_addr local_addr;
    struct in_addr remote_addr;
    uint8_t state;
    uint8_t primary;
    uint32_t ca_index;
};

/* Presence bits of a control-adjacency update. */
#define GMPLS_CA_UPD_ID 0x08
#define GMPLS_CA_UPD_ATTR 0x40

/* index, value and active are always applied. */
struct gmpls_control_adj_update_rec {
    uint32_t present;
    uint32_t index;
    uint8_t attr;
    uint8_t id[4];
    uint32_t value;
    uint32_t active;
};

/* Control channels. Index orders compare the four index bytes in memory
 * order; a NULL operand is less. */
int gmpls_control_channel_index_cmp(void *a, void *b);
struct gmpls_control_channel *gmpls_control_channel_new(const char *name);
void gmpls_control_channel_free(struct gmpls_control_channel *cc);
struct gmpls_control_channel *gmpls_control_channel_lookup_by_name(struct gmpls_if *gmpls_if,
                                                                   const char *name);
struct gmpls_control_channel *gmpls_control_channel_lookup_by_index(struct gmpls_if *gmpls_if,
                                                                    uint32_t index);
int gmpls_control_channel_add_to_hash(struct gmpls_if *gmpls_if, struct gmpls_control_channel *cc);
int gmpls_control_channel_remove_from_hash(struct gmpls_if *gmpls_if,
                                           struct gmpls_control_channel *cc);
int gmpls_control_channel_add(struct gmpls_if *gmpls_if, struct gmpls_control_channel *cc);
int gmpls_control_channel_remove(struct gmpls_if *gmpls_if, struct gmpls_control_channel *cc,
                                 int with_hash);
struct gmpls_control_channel *gmpls_control_channel_create(struct gmpls_if *gmpls_if,
                                                           const char *name, uint32_t index);
struct gmpls_control_channel *gmpls_control_channel_get(struct gmpls_if *gmpls_if,
                                                        const char *name);
void gmpls_control_channel_clean(struct gmpls_control_channel *cc);
int gmpls_control_channel_delete(struct gmpls_if *gmpls_if, struct gmpls_control_channel *cc,
                                 int free_it);
int gmpls_control_channel_update(struct gmpls_control_channel *cc,
                                 const struct gmpls_control_channel_update_rec *rec);
int gmpls_control_channel_addresses_unused(struct gmpls_if *gmpls_if, struct in_addr local,
                                           struct in_addr remote);
void gmpls_control_channel_null_control_adj(void *cc);

/* Control adjacencies. */
int gmpls_control_adj_index_cmp(void *a, void *b);
/* 0 when the two channels have the same index, else -1. */
int gmpls_control_adj_cc_cmp(void *a, void *b);
struct gmpls_control_adj *gmpls_control_adj_new(const char *name);
void gmpls_control_adj_free(struct gmpls_control_adj *ca);
struct gmpls_control_adj *gmpls_control_adj_lookup_by_name(struct gmpls_if *gmpls_if,
                                                           const char *name);
struct gmpls_control_adj *gmpls_control_adj_lookup_by_index(struct gmpls_if *gmpls_if,
                                                            uint32_t index);
int gmpls_control_adj_add_to_hash(struct gmpls_if *gmpls_if, struct gmpls_control_adj *ca);
int gmpls_control_adj_remove_from_hash(struct gmpls_if *gmpls_if, struct gmpls_control_adj *ca);
int gmpls_control_adj_add(struct gmpls_if *gmpls_if, struct gmpls_control_adj *ca);
int gmpls_control_adj_remove(struct gmpls_if *gmpls_if, struct gmpls_control_adj *ca);
struct gmpls_control_adj *gmpls_control_adj_create(struct gmpls_if *gmpls_if, const char *name,
                                                   uint32_t index);
struct gmpls_control_adj *gmpls_control_adj_get(struct gmpls_if *gmpls_if, const char *name);
void gmpls_control_adj_clean(struct gmpls_control_adj *ca);
int gmpls_control_adj_delete(struct gmpls_if *gmpls_if, struct gmpls_control_adj *ca);
int gmpls_control_adj_update(struct gmpls_control_adj *ca,
                             const struct gmpls_control_adj_update_rec *rec);
int gmpls_control_adj_id_unused(struct gmpls_if *gmpls_if, const uint8_t *id);

struct gmpls_control_channel *gmpls_control_adj_lookup_cc(struct gmpls_control_adj *ca,
                                                          uint32_t index);
int gmpls_control_adj_add_control_channel(struct gmpls_control_adj *ca,
                                          struct gmpls_control_channel *cc, uint8_t primary);
int gmpls_control_adj_del_control_channel(struct gmpls_control_adj *ca,
                                          struct gmpls_control_channel *cc);
struct te_link *gmpls_control_adj_lookup_telink(struct gmpls_control_adj *ca, struct te_link *te);
int gmpls_control_adj_add_telink(struct gmpls_control_adj *ca, struct te_link *te);
int gmpls_control_adj_del_telink(struct gmpls_control_adj *ca, struct te_link *te);
void gmpls_control_adj_te_remove(void *te);

/* Chooses, stores and returns the active channel's index: the first usable
 * primary channel, else the usable current one, else the first usable one,
 * else 0. */
uint32_t gmpls_control_adj_select_control_channel(struct gmpls_control_adj *ca);
struct gmpls_control_channel *gmpls_control_adj_active_control_channel(
    struct gmpls_control_adj *ca);

#ifdef __cplusplus
}
#endif

#endif
