/* Data links and TE links. A data link stands for one interface carrying
 * GMPLS traffic; a TE link bundles data links and carries the TE
 * properties derived from them. Both live by index and by name in their
 * router's GMPLS container (gmpls_if.h), which frees what it still holds
 * when it is freed. */
#ifndef KORVI_LIB_IF_TE_LINK_H
#define KORVI_LIB_IF_TE_LINK_H

#include <stdint.h>

#include "lib/core/avl.h"
#include "lib/if/gmpls_if.h"
#include "lib/if/te_bw.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct interface;
struct vector;
struct gmpls_control_adj;

/* Identifier types. */
#define GMPLS_ID_IPV4 1       /* an IPv4 address in network order */
#define GMPLS_ID_UNNUMBERED 2 /* an index */

/* data_link.flags */
#define DATA_LINK_FLAG_PROP_DIFFER 0x02 /* TE properties differ from its TE link's */
#define DATA_LINK_FLAG_RUNNING 0x08     /* its interface is running */
#define DATA_LINK_FLAG_ENABLED 0x10     /* set by the owning module */
#define DATA_LINK_FLAG_UP 0x20

/* te_link.flags */
#define TE_LINK_FLAG_MEMBER_UP 0x01 /* at least one member is up */
#define TE_LINK_FLAG_MOD2 0x02      /* 0x02, 0x04: set by the owning module */
#define TE_LINK_FLAG_MOD4 0x04
#define TE_LINK_FLAG_CLEANED 0x08 /* cleared by the owning module */
#define TE_LINK_FLAG_MOD10 0x10   /* cleared when the link is deleted */
#define TE_LINK_UP_MASK 0x0f
#define TE_LINK_UP_BITS 0x07

#define TE_LINK_SRLG_SLOTS 8

struct data_link {
    char name[GMPLS_NAME_SIZE];
    void *ext; /* the owning module's block, freed with the link */
    uint16_t flags;
    uint32_t index; /* 0: not indexed */
    uint8_t id_type;
    uint32_t identifier;
    struct gmpls_if *gmpls_if;
    uint8_t state; /* 1 up */
    struct te_bw_block *bw;
    struct interface *ifp;
    struct te_link *te_link;
};

/* 20 bytes: a type and a value. */
struct te_link_id {
    uint8_t type;
    uint32_t value;
    uint8_t rest[12];
};

struct te_link {
    char name[GMPLS_NAME_SIZE];
    void *ext;
    uint16_t flags;
    uint16_t up_count; /* up members counted by the bandwidth derivation */
    uint16_t member_count;
    uint8_t state; /* 1 up */
    uint32_t index;
    struct te_link_id local_id;
    struct te_link_id ids[3];
    uint32_t id_word; /* cleared on delete */
    struct gmpls_if *gmpls_if;
    struct te_bw_block bw;
    uint32_t te_prop1;
    uint32_t te_prop2; /* low four bits: minimum rule for bw position 0 */
    uint16_t te_prop3;
    float min_lsp_bw;
    uint32_t admin_groups;
    struct vector *srlg;
    uint32_t ca_word; /* kept across cleaning */
    uint32_t mtu;
    struct avl_tree members; /* data links by signed index */
    struct gmpls_control_adj *control_adj;
};

/* Orders: index as four bytes in memory order (data links, TE links) and
 * as a signed number (members); a NULL operand is less. */
int data_link_index_cmp(void *a, void *b);
int te_link_index_cmp(void *a, void *b);
int tel_data_link_cmp(void *a, void *b);

/* Data links. */
struct data_link *data_link_create(void);
void data_link_free(struct data_link *dl);
int data_link_add_by_index(struct gmpls_if *gmpls_if, struct data_link *dl);
int data_link_del_by_index(struct gmpls_if *gmpls_if, struct data_link *dl);
struct data_link *data_link_lookup_by_index(struct gmpls_if *gmpls_if, uint32_t index);
int data_link_add_to_hash(struct gmpls_if *gmpls_if, struct data_link *dl);
int data_link_remove_from_hash(struct gmpls_if *gmpls_if, struct data_link *dl);
struct data_link *data_link_lookup_by_name(struct gmpls_if *gmpls_if, const char *name);
struct data_link *data_link_get(uint32_t vr_id, struct lib_globals *lg, uint32_t index,
                                const char *name, struct interface *ifp, int no_bw);
int data_link_delete(struct data_link *dl);
int data_link_state_update(struct data_link *dl);
int data_link_state_up(struct data_link *dl);
int data_link_state_down(struct data_link *dl);
int data_link_interface_update(int flag, struct data_link *dl, struct interface *ifp, int *changed,
                               int *te_changed);
struct te_bw_block *data_link_bw_block_replace(struct data_link *dl, struct te_bw_block *block);
/* An interface about to be freed: every data link of the container bound
 * to it lets go of it (and goes down). The interface deletion calls it. */
void data_link_interface_gone(struct gmpls_if *gmpls_if, struct interface *ifp);

/* TE links. */
struct te_link *te_link_create(void);
void te_data_link_init(struct te_link *te);
int te_link_add_by_index(struct gmpls_if *gmpls_if, struct te_link *te);
int te_link_del_by_index(struct gmpls_if *gmpls_if, struct te_link *te);
struct te_link *te_link_lookup_by_index(struct gmpls_if *gmpls_if, uint32_t index);
int te_link_add_to_hash(struct gmpls_if *gmpls_if, struct te_link *te);
int te_link_remove_from_hash(struct gmpls_if *gmpls_if, struct te_link *te);
struct te_link *te_link_lookup_by_name(struct gmpls_if *gmpls_if, const char *name);
uint32_t te_link_hash_key_make2(void *data);
void te_link_hash_reset(struct gmpls_if *gmpls_if);
struct te_link *te_link_get(uint32_t vr_id, struct lib_globals *lg, uint32_t index,
                            const char *name, int *created);
int te_link_clean(struct te_link *te);
void te_link_free(struct te_link *te);
int te_link_delete(struct te_link *te, int free_it);
struct data_link *te_link_lookup_data_link(struct te_link *te, uint32_t index);
int te_link_add_data_link(struct te_link *te, struct data_link *dl);
int te_link_delete_data_link(struct te_link *te, struct data_link *dl);
int te_link_state_update(struct te_link *te);
int te_link_update_property_dl(struct te_link *te, struct data_link *dl, int *changed);
int te_link_property_update(struct te_link *te, int *changed);
int bfd_avl_property_update(struct data_link *dl, int *changed);
int te_link_property_clean(struct te_link *te);

/* 0 for a NULL TE link or when the admin groups fail the test, else 1. */
int te_link_admin_group_check(struct te_link *te, uint32_t exclude_any, uint32_t include_any,
                              uint32_t include_all);

#ifdef __cplusplus
}
#endif

#endif
