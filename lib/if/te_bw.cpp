#include "lib/if/te_bw.h"
extern "C" {
int kva_bw_update_data_link_bw(struct interface *ifp, struct data_link *dl) {
    (void)ifp;
    (void)dl;
    return 0;
}
int kva_bw_link_properties_same(const struct te_bw_block *a, const struct te_bw_block *b) {
    (void)a;
    (void)b;
    return 0;
}
int kva_bw_add_te_link_change(struct te_link *te, struct data_link *dl, int *changed) {
    (void)te;
    (void)dl;
    (void)changed;
    return 0;
}
int kva_bw_derive_te_link(struct te_link *te, int *changed) {
    (void)te;
    (void)changed;
    return 0;
}
int kva_bw_te_link_get_max_lsp_size(struct te_link *te, int *changed) {
    (void)te;
    (void)changed;
    return 0;
}
int kva_bw_te_link_get_max_lsp_bw(struct te_link *te, uint32_t priority, int *changed) {
    (void)te;
    (void)priority;
    (void)changed;
    return 0;
}
int kva_bw_te_link_remove_data_link(struct te_link *te, struct data_link *dl, int *changed) {
    (void)te;
    (void)dl;
    (void)changed;
    return 0;
}
int kva_bw_te_link_bw_available(struct te_link *te, float amount, uint32_t priority) {
    (void)te;
    (void)amount;
    (void)priority;
    return 0;
}
int kva_bw_te_link_reserve(struct te_link *te, float amount, uint32_t priority) {
    (void)te;
    (void)amount;
    (void)priority;
    return 0;
}
}
