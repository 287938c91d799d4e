#include "lib/if/te_link.h"
extern "C" {
int data_link_index_cmp(void *a, void *b) {
    (void)a;
    (void)b;
    return 0;
}
int te_link_index_cmp(void *a, void *b) {
    (void)a;
    (void)b;
    return 0;
}
int tel_data_link_cmp(void *a, void *b) {
    (void)a;
    (void)b;
    return 0;
}
struct data_link *data_link_create(void) {
    return nullptr;
}
void data_link_free(struct data_link *dl) {
    (void)dl;
}
int data_link_add_by_index(struct gmpls_if *gmpls_if, struct data_link *dl) {
    (void)gmpls_if;
    (void)dl;
    return 0;
}
int data_link_del_by_index(struct gmpls_if *gmpls_if, struct data_link *dl) {
    (void)gmpls_if;
    (void)dl;
    return 0;
}
struct data_link *data_link_lookup_by_index(struct gmpls_if *gmpls_if, uint32_t index) {
    (void)gmpls_if;
    (void)index;
    return nullptr;
}
int data_link_add_to_hash(struct gmpls_if *gmpls_if, struct data_link *dl) {
    (void)gmpls_if;
    (void)dl;
    return 0;
}
int data_link_remove_from_hash(struct gmpls_if *gmpls_if, struct data_link *dl) {
    (void)gmpls_if;
    (void)dl;
    return 0;
}
struct data_link *data_link_lookup_by_name(struct gmpls_if *gmpls_if, const char *name) {
    (void)gmpls_if;
    (void)name;
    return nullptr;
}
struct data_link *data_link_get(uint32_t vr_id, struct lib_globals *lg, uint32_t index,
                                const char *name, struct interface *ifp, int no_bw) {
    (void)vr_id;
    (void)lg;
    (void)index;
    (void)name;
    (void)ifp;
    (void)no_bw;
    return nullptr;
}
int data_link_delete(struct data_link *dl) {
    (void)dl;
    return 0;
}
int data_link_state_update(struct data_link *dl) {
    (void)dl;
    return 0;
}
int data_link_state_up(struct data_link *dl) {
    (void)dl;
    return 0;
}
int data_link_state_down(struct data_link *dl) {
    (void)dl;
    return 0;
}
int data_link_interface_update(int flag, struct data_link *dl, struct interface *ifp, int *changed,
                               int *te_changed) {
    (void)flag;
    (void)dl;
    (void)ifp;
    (void)changed;
    (void)te_changed;
    return 0;
}
struct te_bw_block *data_link_bw_block_replace(struct data_link *dl, struct te_bw_block *block) {
    (void)dl;
    (void)block;
    return nullptr;
}
struct te_link *te_link_create(void) {
    return nullptr;
}
void te_data_link_init(struct te_link *te) {
    (void)te;
}
int te_link_add_by_index(struct gmpls_if *gmpls_if, struct te_link *te) {
    (void)gmpls_if;
    (void)te;
    return 0;
}
int te_link_del_by_index(struct gmpls_if *gmpls_if, struct te_link *te) {
    (void)gmpls_if;
    (void)te;
    return 0;
}
struct te_link *te_link_lookup_by_index(struct gmpls_if *gmpls_if, uint32_t index) {
    (void)gmpls_if;
    (void)index;
    return nullptr;
}
int te_link_add_to_hash(struct gmpls_if *gmpls_if, struct te_link *te) {
    (void)gmpls_if;
    (void)te;
    return 0;
}
int te_link_remove_from_hash(struct gmpls_if *gmpls_if, struct te_link *te) {
    (void)gmpls_if;
    (void)te;
    return 0;
}
struct te_link *te_link_lookup_by_name(struct gmpls_if *gmpls_if, const char *name) {
    (void)gmpls_if;
    (void)name;
    return nullptr;
}
uint32_t te_link_hash_key_make2(void *data) {
    (void)data;
    return 0;
}
void te_link_hash_reset(struct gmpls_if *gmpls_if) {
    (void)gmpls_if;
}
struct te_link *te_link_get(uint32_t vr_id, struct lib_globals *lg, uint32_t index,
                            const char *name, int *created) {
    (void)vr_id;
    (void)lg;
    (void)index;
    (void)name;
    (void)created;
    return nullptr;
}
int te_link_clean(struct te_link *te) {
    (void)te;
    return 0;
}
void te_link_free(struct te_link *te) {
    (void)te;
}
int te_link_delete(struct te_link *te, int free_it) {
    (void)te;
    (void)free_it;
    return 0;
}
struct data_link *te_link_lookup_data_link(struct te_link *te, uint32_t index) {
    (void)te;
    (void)index;
    return nullptr;
}
int te_link_add_data_link(struct te_link *te, struct data_link *dl) {
    (void)te;
    (void)dl;
    return 0;
}
int te_link_delete_data_link(struct te_link *te, struct data_link *dl) {
    (void)te;
    (void)dl;
    return 0;
}
int te_link_state_update(struct te_link *te) {
    (void)te;
    return 0;
}
int te_link_update_property_dl(struct te_link *te, struct data_link *dl, int *changed) {
    (void)te;
    (void)dl;
    (void)changed;
    return 0;
}
int te_link_property_update(struct te_link *te, int *changed) {
    (void)te;
    (void)changed;
    return 0;
}
int bfd_avl_property_update(struct data_link *dl, int *changed) {
    (void)dl;
    (void)changed;
    return 0;
}
int te_link_property_clean(struct te_link *te) {
    (void)te;
    return 0;
}
int te_link_admin_group_check(struct te_link *te, uint32_t exclude_any, uint32_t include_any,
                              uint32_t include_all) {
    (void)te;
    (void)exclude_any;
    (void)include_any;
    (void)include_all;
    return 0;
}
}
