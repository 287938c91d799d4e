/* TE bandwidth: the block of 43 bandwidth values a data link derives from
 * its interface and a TE link aggregates over its up members. Values are
 * floats in the interface's unit (bytes per second). */
#ifndef KORVI_LIB_IF_TE_BW_H
#define KORVI_LIB_IF_TE_BW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct interface;
struct data_link;
struct te_link;

#define TE_BW_VALUES 43
#define TE_BW_PRIORITIES 8
#define TE_BW_CLASSES 8

/* Positions in te_bw_block.v. */
#define TE_BW_MAX_LSP_SIZE 0 /* caps the per-priority maxima */
#define TE_BW_MAX_LSP_BW 1   /* 1..8: maximum LSP bandwidth per priority */
#define TE_BW_MAX_BW 9
#define TE_BW_MAX_RESV_BW 10
#define TE_BW_UNRESV_BW 11 /* 11..18: unreserved bandwidth per priority */
#define TE_BW_CLASS_BW 27  /* 27..34: per-class values */
/* 19..26 and 35..42 are carried for the owning modules, never computed. */

struct te_bw_block {
    float v[TE_BW_VALUES];
};

/* Derives dl's block from its interface, shared by the interface's
 * data_link_count links. -1 when that count is 0, te_prop3 is not 1, or dl
 * has no block; else 0. */
int kva_bw_update_data_link_bw(struct interface *ifp, struct data_link *dl);
/* 1 when the blocks agree in every computed position (0..18, 27..34). */
int kva_bw_link_properties_same(const struct te_bw_block *a, const struct te_bw_block *b);
/* Adds one member's block into te's: the first counted member is copied
 * whole. -1 for NULL arguments, else 0. */
int kva_bw_add_te_link_change(struct te_link *te, struct data_link *dl, int *changed);
/* Rebuilds te's block from its qualifying members; *changed = 1 when the
 * block moved. 0. */
int kva_bw_derive_te_link(struct te_link *te, int *changed);
/* Position 0 (or 1 + priority) recomputed as the minimum over qualifying
 * members; *changed = 1 when it moved. 0 (-1 for NULL or priority >= 8). */
int kva_bw_te_link_get_max_lsp_size(struct te_link *te, int *changed);
int kva_bw_te_link_get_max_lsp_bw(struct te_link *te, uint32_t priority, int *changed);
/* Subtracts a member that leaves. -1 for NULL arguments, else 0. */
int kva_bw_te_link_remove_data_link(struct te_link *te, struct data_link *dl, int *changed);
/* 1 when te can carry amount at priority, else 0. */
int kva_bw_te_link_bw_available(struct te_link *te, float amount, uint32_t priority);
/* Reserves amount at priority on the first member that can carry it: -1
 * when te cannot carry it at all; 0 otherwise (also when no member can). */
int kva_bw_te_link_reserve(struct te_link *te, float amount, uint32_t priority);

#ifdef __cplusplus
}
#endif

#endif
