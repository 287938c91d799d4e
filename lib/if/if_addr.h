/* Connected addresses: the addresses configured on an interface, one list
 * per family kept in ascending address order, and the searches over an
 * interface table for the interface that owns an address or whose subnet
 * matches it best. Addresses are in network byte order; the record is in
 * lib/core/if_types.h beside the interface that lists it. */
#ifndef KORVI_LIB_IF_IF_ADDR_H
#define KORVI_LIB_IF_IF_ADDR_H

#include <netinet/in.h>
#include <stdint.h>

#include "lib/core/memory_types.h"

#include "lib/core/if_types.h"
#include "lib/fmt/prefix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* Records. */
struct connected_address *ifc_new(uint8_t family);
struct connected_address *ifc_new_ipv4(const struct in_addr *addr, uint8_t prefixlen,
                                       struct interface *ifp);
struct connected_address *ifc_new_ipv6(const struct in6_addr *addr, uint8_t prefixlen,
                                       struct interface *ifp);
void ifc_free(struct lib_globals *lg, struct connected_address *ifc);
void if_ifc_free_all(struct lib_globals *lg, struct interface *ifp);

/* One interface. The add calls insert before the first strictly greater
 * address (a record already in the list stays where it is); the delete
 * calls unlink a record of that list without freeing it. */
void if_add_ifc_ipv4(struct interface *ifp, struct connected_address *ifc);
void if_add_ifc_ipv6(struct interface *ifp, struct connected_address *ifc);
void if_delete_ifc_ipv4(struct interface *ifp, struct connected_address *ifc);
void if_delete_ifc_ipv6(struct interface *ifp, struct connected_address *ifc);
void if_delete_ifc_ipv4_by_addr(struct interface *ifp, const struct in_addr *addr);
void if_delete_ifc_ipv6_by_addr(struct interface *ifp, const struct in6_addr *addr);
struct connected_address *if_lookup_ifc_ipv4(struct interface *ifp, const struct in_addr *addr);
struct connected_address *if_lookup_ifc_ipv6(struct interface *ifp, const struct in6_addr *addr);
int if_ifc_ipv4_count(struct interface *ifp);
int if_ifc_ipv6_count(struct interface *ifp);
struct connected_address *if_lookup_ifc_prefix(struct interface *ifp, const struct prefix *p);
struct connected_address *if_match_ifc_ipv4(struct interface *ifp, const struct prefix *p);
struct connected_address *if_match_ifc_ipv6(struct interface *ifp, const struct prefix *p);
struct connected_address *if_lookup_ifc_ipv6_linklocal(struct interface *ifp);
struct connected_address *if_lookup_ifc_ipv6_global(struct interface *ifp);
/* family 2, 10, or 0 (IPv4 first). */
struct prefix *if_lookup_usable_address(struct interface *ifp, int family);

/* Searches over any interface master (if_master, if_vr_master or
 * if_vrf_master), in ascending ifindex order. */
struct interface *if_lookup_by_ipv4_address(void *any_ifm, const struct in_addr *addr);
struct interface *if_lookup_by_ipv6_address(void *any_ifm, const struct in6_addr *addr);
struct interface *if_lookup_by_address(void *any_ifm, const struct prefix *p);
struct interface *ifg_lookup_by_prefix(struct if_master *ifm, const struct prefix *p);
struct interface *if_lookup_by_address_unsorted(void *any_ifm, const struct prefix *p);
struct interface *if_lookup_by_hw_addr(void *any_ifm, const uint8_t *bytes);
/* Best match: the longest subnet holding the address (the lowest ifindex,
 * then list order, among equal lengths), or a point-to-point peer; only
 * interfaces without a VRF or in a VRF numbered vrf_id. On a master made
 * by its init these answer from an index of the table's addresses, kept
 * by the list calls above: a record counts with the address and
 * destination it has at the first search after it joined its list (to
 * change either later, delete the record from the list and add it again);
 * the interface's flags and its VRF's number count as they are at each
 * search. */
struct interface *if_match_by_ipv4_address(void *any_ifm, const struct in_addr *addr,
                                           uint32_t vrf_id);
struct interface *if_match_by_ipv6_address(void *any_ifm, const struct in6_addr *addr,
                                           uint32_t vrf_id);
struct interface *if_match_by_address(void *any_ifm, const struct prefix *p, uint32_t vrf_id);
struct interface *if_match_by_ipv6_address_any_vrf(void *any_ifm, const struct in6_addr *addr);
struct connected_address *if_match_ifc_ipv4_by_address(void *any_ifm, const struct in_addr *addr,
                                                       uint32_t vrf_id);
struct interface *if_match_by_ipv4_address_any_vrf(void *any_ifm, const struct in_addr *addr,
                                                   struct connected_address **out_ifc);

#ifdef __cplusplus
}
#endif

#endif
