/* Interfaces and the interface tables: the global master in the library
 * context (by name, by ifindex, with hooks), one table per virtual router
 * and one per VRF, and the moves of an interface between them.
 *
 * Every ifindex table is a route table keyed by the ifindex written as an
 * IPv4 /32 address, so its walks run in ascending order of the ifindex taken
 * as an unsigned number (IFINDEX_NONE sorts last). The global master owns
 * the interface records; the other tables only refer to them.
 *
 * The by-name lookups rewrite a name holding "port-channel" to "po<N>" in
 * the caller's buffer, which must therefore be writable (they take `char *`);
 * the rewritten text is never longer than the original. */
#ifndef KORVI_LIB_IF_IF_H
#define KORVI_LIB_IF_IF_H

#include <stdint.h>

#include "lib/core/if_types.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;
struct kva_vrf;
struct route_table;

/* Masters. */
void if_master_init(struct if_master *ifm, struct lib_globals *lg);
void if_master_finish(struct if_master *ifm);
void if_vr_master_init(struct if_vr_master *ifm, struct kva_vr *vr);
/* Unbinds what is still bound, frees the table, the list and the router's
 * GMPLS container. */
void if_vr_master_finish(struct if_vr_master *ifm);
/* 1, or 0 when a table cannot be made (nothing is left allocated). */
int if_vrf_master_init(struct if_vrf_master *vrfm, struct kva_vrf *vrf);
/* Unbinds every interface still in the VRF (hook 8), frees the tables. */
void if_vrf_master_finish(struct if_vrf_master *vrfm);
/* 1 when the slot exists (0..9, 0..2), else 0. */
int if_add_hook(struct if_master *ifm, int slot, if_hook_fn fn);
int ifc_add_hook(struct if_master *ifm, int slot, ifc_hook_fn fn);

/* Frees an interface's connected addresses when it leaves a virtual router
 * or is deleted. The addresses' unit (if_addr.h) searches these tables and
 * so lies above them: it installs if_ifc_free_all here before it lists the
 * first address. */
typedef void (*if_addr_free_fn)(struct lib_globals *lg, struct interface *ifp);
void if_addr_free_hook_set(if_addr_free_fn fn);

/* The name hash: byte sum of the name (0 for NULL); equal by strcmp. */
uint32_t if_hash_make(void *data);
int if_hash_cmp(void *stored, void *data);

/* Creation and deletion (global master). */
struct interface *if_new(void);
/* The interface of that name, made when there is none (hook 0). The name
 * is read only: it is rewritten and cut to 20 characters in a copy. */
struct interface *ifg_get_by_name(struct if_master *ifm, const char *name);
/* Unbinds, removes from every table, runs hook 1 when owner_info is set,
 * frees the addresses, the description, the pending list and the record. */
void if_delete(struct if_master *ifm, struct interface *ifp);
void ifg_list_add(struct if_master *ifm, struct interface *ifp);
void ifg_list_delete(struct if_master *ifm, struct interface *ifp);

/* Ifindex tables. The add calls return 1 when stored, 0 when the slot is
 * taken or the table missing; the delete calls 1 when the index held an
 * interface (ifg_ and the master forms: also when it held none). */
int if_table_index_add(struct route_table *table, int32_t ifindex, struct interface *ifp);
int if_table_index_delete(struct route_table *table, int32_t ifindex);
int ifg_table_add(struct if_master *ifm, int32_t ifindex, struct interface *ifp);
int ifg_table_delete(struct if_master *ifm, int32_t ifindex);
int if_vr_table_add(struct if_vr_master *ifm, int32_t ifindex, struct interface *ifp);
int if_vrf_table_add(struct if_vrf_master *vrfm, int32_t ifindex, struct interface *ifp);
int if_vr_table_delete(struct if_vr_master *ifm, int32_t ifindex);
int if_vrf_table_delete(struct if_vrf_master *vrfm, int32_t ifindex);
/* Under ifp's ifindex: the global table, its router's, its VRF's. The
 * delete form removes only entries that hold ifp itself. Both return 0. */
int if_all_tables_add(struct if_master *ifm, struct interface *ifp);
int if_all_tables_delete(struct if_master *ifm, struct interface *ifp);
/* 0 when unchanged; else moves ifp in every table and returns 1. */
int if_set_ifindex(struct if_master *ifm, struct interface *ifp, int32_t ifindex);

/* Binding: 1 when the interface moved, else 0. */
int if_vr_bind(struct if_vr_master *vr_ifm, int32_t ifindex);
int if_vr_unbind(struct if_vr_master *vr_ifm, int32_t ifindex);
int if_vrf_bind(struct if_vrf_master *vrf_ifm, int32_t ifindex);
int if_vrf_unbind(struct if_vrf_master *vrf_ifm, int32_t ifindex);

/* Lookups: NULL when absent; none keeps a lock on a table node. The ones
 * taking `any_ifm` accept an if_master, if_vr_master or if_vrf_master.
 * ifg_lookup_by_name answers from a second index of the master that holds
 * exactly what name_hash holds, kept by ifg_list_add and ifg_list_delete. */
struct interface *ifg_lookup_by_name(struct if_master *ifm, char *name);
struct interface *ifg_lookup_by_index(struct if_master *ifm, int32_t ifindex);
struct interface *if_lookup_by_name(struct if_vr_master *vr_ifm, char *name);
struct interface *if_lookup_by_index(struct if_vr_master *vr_ifm, int32_t ifindex);
struct interface *ifv_lookup_by_name(void *any_ifm, char *name);
struct interface *ifv_lookup_by_index(struct if_vrf_master *vrf_ifm, int32_t ifindex);
struct interface *if_lookup_next_by_index(void *any_ifm, int32_t ifindex);
struct interface *if_lookup_active_by_index(struct if_vr_master *vr_ifm, int32_t ifindex);
struct interface *if_lookup_next_active_by_index(void *any_ifm, int32_t ifindex);
struct interface *if_lookup_by_index_or_list(struct if_vr_master *vr_ifm, int32_t ifindex);
int32_t if_name2index(struct if_vr_master *vr_ifm, char *name);
const char *if_index2name(struct if_vr_master *vr_ifm, int32_t ifindex);
/* Copies the name (IF_NAME_SIZE bytes at most) into buf. */
struct interface *if_index2name_copy(struct if_vr_master *vr_ifm, int32_t ifindex, char *buf);

/* The ifindex table of any master (NULL for NULL). */
struct route_table *if_master_table(void *any_ifm);
/* Calls fn(ifp, arg) on the interfaces of any master's table in ascending
 * ifindex order until it returns non-zero: that interface is the result,
 * NULL when there is none. The walk holds the node it stands on, so fn may
 * take that interface out of the table. */
typedef int (*if_walk_fn)(struct interface *ifp, void *arg);
struct interface *if_table_walk(void *any_ifm, if_walk_fn fn, void *arg);

#ifdef __cplusplus
}
#endif

#endif
