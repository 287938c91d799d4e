/* The private indexes of the interface tables, for lib/if's own units:
 * - every master's ifindex table carries, in its owner pointer, an index of
 *   the connected addresses of the interfaces it holds (a route table of
 *   their subnets and a hash of their peer addresses, each entry kept in
 *   the order of the table's walk), so the best-match searches of
 *   if_addr.h answer from a longest-prefix match instead of visiting every
 *   interface and address;
 * - the global master's table also carries a second index by name beside
 *   the master's name hash, holding exactly what that hash holds.
 * if.cpp reports every slot a table stores or clears and every interface
 * it frees and every VRF an interface joins or leaves; if_addr.cpp every
 * record a list gains or loses. An address record counts with the address
 * and destination it has at the first search after it joined its list (a
 * peer later set to 0 counts at once); an interface's flags and its VRF's
 * number count as they are at the time of each search.
 * C++ only: nothing here is part of the library's C interface. */
#ifndef KORVI_LIB_IF_IF_INDEX_H
#define KORVI_LIB_IF_IF_INDEX_H

#ifdef __cplusplus

#include <stddef.h>
#include <stdint.h>

struct route_table;
struct interface;
struct connected_address;

namespace if_index {

// Makes the indexes of a master's (empty) ifindex table, by name too when
// asked; detach frees them, before the table itself goes.
void attach(route_table *t, bool by_name);
void detach(route_table *t);
// Whether the table carries the indexes (a table its master's init made).
bool indexed(const route_table *t);

// The table's slot `key` (the ifindex as an unsigned number) now holds ifp,
// or no longer does.
void stored(route_table *t, uint32_t key, interface *ifp);
void cleared(route_table *t, uint32_t key, interface *ifp);
// The interface is about to be freed.
void forget(interface *ifp);
// The interface's VRF changed (the binding calls are the only writers).
void vrf_changed(interface *ifp);

// ifc joined or left one of ifp's lists (family 2 or 10).
void address_added(interface *ifp, connected_address *ifc, int family);
void address_removed(interface *ifp, connected_address *ifc);

// The by-name index follows the master's list add and delete.
void name_added(route_table *t, interface *ifp);
void name_deleted(route_table *t, interface *ifp);
// False when the table has no name index; else *out is the interface of
// that name (the first len characters of name) or NULL.
bool name_lookup(const route_table *t, const char *name, size_t len, interface **out);

// The best-match searches (the table must be indexed). vrf_id NULL: any
// VRF. The IPv4 one also gives the connected address that decided.
struct Found {
    interface *ifp;
    connected_address *ifc;
};
Found best_ipv4(route_table *t, uint32_t addr_host, const uint32_t *vrf_id);
interface *best_ipv6(route_table *t, const uint8_t *addr, const uint32_t *vrf_id);
// The first interface of the walk with an IPv4 candidate for the address.
interface *first_ipv4(route_table *t, uint32_t addr_host, const uint32_t *vrf_id);

}  // namespace if_index

#endif

#endif
