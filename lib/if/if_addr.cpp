/*
 * Keeps each interface's connected addresses in two doubly linked lists, IPv4 and IPv6, each
 * sorted by address, and answers address questions over one interface or over a whole master's
 * ifindex table. Every record that joins or leaves a list is reported to if_index, whose per-table
 * index serves the master-wide matches when if_index::indexed says the table has one. Otherwise
 * those matches walk the table through if_table_walk in ascending ifindex order. The first
 * insertion installs if_ifc_free_all as the hook that if.h calls to free an interface's lists, so
 * freeing also goes through the index.
 */
#include "lib/if/if_addr.h"

#include <arpa/inet.h>

#include <cstring>

#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/table.h"
#include "lib/core/vr.h"
#include "lib/if/if.h"
#include "lib/if/if_index.h"
#include "pal/pal_memory.h"

namespace {

// An entry's prefix is a prefix_ipv4 or a prefix_ipv6: read no further
// than its own family's address (4 bytes are there in both).
uint32_t v4_host(const prefix *p) {
    // Reads the first four bytes of the union whatever the family, converted to host order so that
    // numeric comparisons follow address order.
    return ntohl(p->u.prefix4.s_addr);
}

const uint8_t *v6_bytes(const prefix *p) {
    // NULL for a missing prefix or any family but AF_INET6, so callers can skip such entries with
    // one test.
    return p != nullptr && p->family == AF_INET6 ? p->u.prefix6.s6_addr : nullptr;
}

uint32_t v4_mask(int len) {
    // Lengths of 0 and 32 are special-cased because shifting a 32-bit value by 32 is undefined;
    // for example, length 24 gives ~(0xffffffff >> 24) = 0xffffff00.
    return len <= 0 ? 0 : (len >= 32 ? 0xffffffffu : ~(0xffffffffu >> len));
}

// `net` holds the IPv4 prefix (addr/len): net no longer than it and equal
// over net's length.
bool v4_contains(const prefix *net, uint32_t addr, int len) {
    // A net longer than 32 bits, or a query shorter than the net (a /16 tested against a /24 net),
    // never matches.
    if (net->prefixlen > IPV4_MAX_BITLEN || len < net->prefixlen) {
        return false;
    }
    uint32_t m = v4_mask(net->prefixlen);
    return (v4_host(net) & m) == (addr & m);
}

bool v6_bits_equal(const uint8_t *a, const uint8_t *b, int len) {
    // Compares whole bytes first, then the leading bits of one more byte; for example, length 65
    // compares 8 bytes, then the top bit of byte 8 under mask 0x80.
    int bytes = len / 8;
    if (std::memcmp(a, b, static_cast<size_t>(bytes)) != 0) {
        return false;
    }
    int rest = len % 8;
    if (rest == 0) {
        return true;
    }
    // 0xff << (8 - rest) is computed as int, and the cast keeps its low byte: rest 3 gives 0x7f8
    // cut to 0xf8.
    auto m = static_cast<uint8_t>(0xff << (8 - rest));
    return (a[bytes] & m) == (b[bytes] & m);
}

bool v6_contains(const prefix *net, const uint8_t *addr, int len) {
    const uint8_t *n = v6_bytes(net);
    // The same rules as v4_contains: a non-IPv6 net, a net longer than 128 bits or a query shorter
    // than the net is not held.
    if (n == nullptr || net->prefixlen > IPV6_MAX_BITLEN || len < net->prefixlen) {
        return false;
    }
    return v6_bits_equal(n, addr, net->prefixlen);
}

bool v6_is_linklocal(const uint8_t *a) {
    // Tests the top ten bits against fe80::/10.
    return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
}

bool v6_is_zero(const uint8_t *a) {
    for (int i = 0; i < 16; i++) {
        if (a[i] != 0) {
            return false;
        }
    }
    return true;
}

bool v6_is_loopback(const uint8_t *a) {
    for (int i = 0; i < 15; i++) {
        if (a[i] != 0) {
            return false;
        }
    }
    return a[15] == 1;
}

// Neither link-local, :: nor ::1.
bool v6_is_global(const uint8_t *a) {
    return !v6_is_linklocal(a) && !v6_is_zero(a) && !v6_is_loopback(a);
}

// Same family, length and address (as far as the family goes).
bool same_prefix(const prefix *a, const prefix *b) {
    // IPv4 compares the whole stored address, unmasked, so two prefixes with equal length but
    // different host bits differ.
    if (a->family != b->family || a->prefixlen != b->prefixlen) {
        return false;
    }
    if (a->family == AF_INET) {
        return a->u.prefix4.s_addr == b->u.prefix4.s_addr;
    }
    if (a->family == AF_INET6) {
        return std::memcmp(a->u.prefix6.s6_addr, b->u.prefix6.s6_addr, 16) == 0;
    }
    return false;
}

void free_prefix(prefix *p) {
    if (p == nullptr) {
        return;
    }
    // Each family is released by its own free routine; any other family goes to the generic
    // prefix_free.
    if (p->family == AF_INET) {
        prefix_ipv4_free(reinterpret_cast<prefix_ipv4 *>(p));
    } else if (p->family == AF_INET6) {
        prefix_ipv6_free(reinterpret_cast<prefix_ipv6 *>(p));
    } else {
        prefix_free(p);
    }
}

// Orders of the two lists; an entry without an address is greater than
// none (a new address passes it).
int cmp4(const connected_address *a, const connected_address *b) {
    uint32_t x = v4_host(a->address);
    uint32_t y = v4_host(b->address);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int cmp6(const connected_address *a, const connected_address *b) {
    const uint8_t *x = v6_bytes(a->address);
    const uint8_t *y = v6_bytes(b->address);
    if (x == nullptr || y == nullptr) {
        // Two records compare equal when either lacks an IPv6 address, which keeps them from
        // stopping an insertion.
        return 0;
    }
    return std::memcmp(x, y, 16);
}

// Linear scan by pointer identity; it lets insert and unlink refuse a record that is already in,
// or absent from, this particular list.
bool in_list(const connected_address *head, const connected_address *ifc) {
    for (const connected_address *c = head; c != nullptr; c = c->next) {
        if (c == ifc) {
            return true;
        }
    }
    return false;
}

// Whether the record joined the list (one already there stays put).
bool list_insert(connected_address **head, connected_address *ifc,
                 int (*cmp)(const connected_address *, const connected_address *)) {
    if (ifc == nullptr || in_list(*head, ifc)) {
        return false;
    }
    connected_address *prev = nullptr;
    connected_address *c = *head;
    // An addressed record goes before the first addressed entry that is greater, which keeps equal
    // addresses in insertion order; a record without an address always goes to the tail.
    if (ifc->address != nullptr) {
        for (; c != nullptr; prev = c, c = c->next) {
            if (c->address != nullptr && cmp(c, ifc) > 0) {
                break;
            }
        }
    } else {
        for (; c != nullptr; prev = c, c = c->next) {
        }
    }
    // Links both neighbours and moves the head when prev is NULL, which covers the empty list and
    // insertion at the front.
    ifc->prev = prev;
    ifc->next = c;
    if (c != nullptr) {
        c->prev = ifc;
    }
    if (prev != nullptr) {
        prev->next = ifc;
    } else {
        *head = ifc;
    }
    return true;
}

// Unlinks a record only from the list that holds it; whether it did.
bool list_unlink(connected_address **head, connected_address *ifc) {
    if (ifc == nullptr || !in_list(*head, ifc)) {
        return false;
    }
    // After unlinking, the record's own links are cleared, so inserting it again later starts from
    // a clean state.
    if (ifc->prev != nullptr) {
        ifc->prev->next = ifc->next;
    } else {
        *head = ifc->next;
    }
    if (ifc->next != nullptr) {
        ifc->next->prev = ifc->prev;
    }
    ifc->next = nullptr;
    ifc->prev = nullptr;
    return true;
}

int list_count(const connected_address *head) {
    int n = 0;
    for (const connected_address *c = head; c != nullptr; c = c->next) {
        n++;
    }
    return n;
}

// Saves next before freeing the current record, tells the index about each removal before the
// memory goes, and leaves the head NULL.
void free_list(lib_globals *lg, interface *ifp, connected_address **head) {
    connected_address *next;
    for (connected_address *c = *head; c != nullptr; c = next) {
        next = c->next;
        if_index::address_removed(ifp, c);
        ifc_free(lg, c);
    }
    *head = nullptr;
}

// The list calls tell the tables' indexes of each record that joins or
// leaves; an interface freed or leaving its router frees its lists here.
void add_to(interface *ifp, connected_address **head, connected_address *ifc, int family,
            int (*cmp)(const connected_address *, const connected_address *)) {
    // Runs on every insertion, so the free hook is installed by the time any interface holds an
    // address.
    if_addr_free_hook_set(if_ifc_free_all);
    // The index hears only of records that really joined; a duplicate insertion changes nothing.
    if (list_insert(head, ifc, cmp)) {
        if_index::address_added(ifp, ifc, family);
    }
}

void unlink_from(interface *ifp, connected_address **head, connected_address *ifc) {
    if (list_unlink(head, ifc)) {
        if_index::address_removed(ifp, ifc);
    }
}

// Exact host-order match on the stored address, ignoring the prefix length; the first such entry
// in list order wins.
connected_address *find4(interface *ifp, uint32_t addr) {
    for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
        if (c->address != nullptr && v4_host(c->address) == addr) {
            return c;
        }
    }
    return nullptr;
}

connected_address *find6(interface *ifp, const uint8_t *addr) {
    for (connected_address *c = ifp->ifc_ipv6; c != nullptr; c = c->next) {
        const uint8_t *a = v6_bytes(c->address);
        if (a != nullptr && std::memcmp(a, addr, 16) == 0) {
            return c;
        }
    }
    return nullptr;
}

// The first interface of the master's table, in ifindex order, for which
// fn is true.
template <typename Fn>
interface *find_if(void *any_ifm, Fn fn) {
    // The capture-free lambda converts to the plain if_walk_fn pointer and calls the functor
    // through arg; fn lives in this frame for the whole walk.
    return if_table_walk(
        any_ifm, [](interface *ifp, void *arg) { return (*static_cast<Fn *>(arg))(ifp) ? 1 : 0; },
        &fn);
}

bool vrf_passes(const interface *ifp, uint32_t vrf_id) {
    // An interface that has no VRF passes every VRF filter.
    return ifp->vrf == nullptr || ifp->vrf->vrf_id == vrf_id;
}

// The IPv4 rules for one interface: a point-to-point peer equal to the
// address takes the entry (the best length stays); otherwise a subnet
// holding the address and longer than the best so far. Reports each entry
// that becomes the candidate.
template <typename Take>
void match4_entries(interface *ifp, uint32_t a, int *best_len, Take take) {
    // A point-to-point entry with a non-zero peer is judged only by its peer; it never falls back
    // to subnet containment.
    bool p2p = (ifp->flags & IF_FLAG_POINTOPOINT) != 0;
    for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
        if (c->address == nullptr) {
            continue;
        }
        if (p2p && c->destination != nullptr && c->destination->u.prefix4.s_addr != 0) {
            if (v4_host(c->destination) == a) {
                take(c);
            }
            continue;
        }
        int len = c->address->prefixlen;
        if (len > *best_len && v4_contains(c->address, a, IPV4_MAX_BITLEN)) {
            *best_len = len;
            take(c);
        }
    }
}

interface *match4(void *any_ifm, const in_addr *addr, bool any_vrf, uint32_t vrf_id,
                  connected_address **out_ifc) {
    if (addr == nullptr) {
        return nullptr;
    }
    uint32_t a = ntohl(addr->s_addr);
    route_table *t = if_master_table(any_ifm);
    // With an index, the answer and its record come from if_index::best_ipv4, and a NULL vrf
    // filter means any VRF.
    if (if_index::indexed(t)) {
        if_index::Found f = if_index::best_ipv4(t, a, any_vrf ? nullptr : &vrf_id);
        if (out_ifc != nullptr) {
            *out_ifc = f.ifc;
        }
        return f.ifp;
    }
    // A master its init did not make has no index: walk it.
    int best_len = 0;
    interface *result = nullptr;
    connected_address *result_ifc = nullptr;
    // The lambda always returns false, so every interface is visited; best_len is shared across
    // interfaces, and the last entry taken is the result.
    find_if(any_ifm, [&](interface *ifp) {
        if (any_vrf || vrf_passes(ifp, vrf_id)) {
            match4_entries(ifp, a, &best_len, [&](connected_address *c) {
                result = ifp;
                result_ifc = c;
            });
        }
        return false;
    });
    if (out_ifc != nullptr) {
        *out_ifc = result_ifc;
    }
    return result;
}

interface *match6(void *any_ifm, const in6_addr *addr, bool any_vrf, uint32_t vrf_id) {
    if (addr == nullptr) {
        return nullptr;
    }
    const uint8_t *a = addr->s6_addr;
    route_table *t = if_master_table(any_ifm);
    if (if_index::indexed(t)) {
        return if_index::best_ipv6(t, a, any_vrf ? nullptr : &vrf_id);
    }
    int best_len = 0;
    interface *result = nullptr;
    // Unlike the IPv4 walk, a peer match on a /128 point-to-point entry ends the walk at once and
    // beats any subnet match found so far.
    interface *peer = find_if(any_ifm, [&](interface *ifp) {
        if (!any_vrf && !vrf_passes(ifp, vrf_id)) {
            return false;
        }
        bool p2p = (ifp->flags & IF_FLAG_POINTOPOINT) != 0;
        for (connected_address *c = ifp->ifc_ipv6; c != nullptr; c = c->next) {
            const uint8_t *own = v6_bytes(c->address);
            if (own == nullptr) {
                continue;
            }
            const uint8_t *dst = v6_bytes(c->destination);
            if (p2p && c->address->prefixlen == IPV6_MAX_BITLEN && dst != nullptr &&
                !v6_is_zero(dst)) {
                if (std::memcmp(dst, a, 16) == 0) {
                    return true;
                }
                continue;
            }
            int len = c->address->prefixlen;
            if (len > best_len && v6_contains(c->address, a, IPV6_MAX_BITLEN)) {
                best_len = len;
                result = ifp;
            }
        }
        return false;
    });
    // With no peer match, the result is the interface holding the longest containing prefix, the
    // first one on ties.
    return peer != nullptr ? peer : result;
}

}  // namespace

extern "C" {

// The record is zero-filled except for family, so its lists, address, destination and label all
// start NULL.
struct connected_address *ifc_new(uint8_t family) {
    auto *ifc =
        static_cast<connected_address *>(mfh_calloc(MTYPE_CONNECTED, sizeof(connected_address)));
    ifc->family = family;
    return ifc;
}

}  // extern "C"

namespace {

// A connected address of one family holding a fresh host prefix P.
template <typename P, typename A>
connected_address *ifc_with_address(uint8_t family, P *p, const A *addr, uint8_t prefixlen,
                                    interface *ifp) {
    // A NULL addr leaves the prefix's address as its constructor made it; only the family and the
    // length are set.
    connected_address *ifc = ifc_new(family);
    p->family = family;
    p->prefixlen = prefixlen;
    if (addr != nullptr) {
        p->prefix = *addr;
    }
    // The record owns the prefix from here on: ifc_free releases it.
    ifc->address = reinterpret_cast<prefix *>(p);
    ifc->ifp = ifp;
    return ifc;
}

}  // namespace

extern "C" {

struct connected_address *ifc_new_ipv4(const struct in_addr *addr, uint8_t prefixlen,
                                       struct interface *ifp) {
    return ifc_with_address(AF_INET, prefix_ipv4_new(), addr, prefixlen, ifp);
}

struct connected_address *ifc_new_ipv6(const struct in6_addr *addr, uint8_t prefixlen,
                                       struct interface *ifp) {
    return ifc_with_address(AF_INET6, prefix_ipv6_new(), addr, prefixlen, ifp);
}

// Frees the record and everything it owns, but does not unlink it or tell the index; callers
// unlink first, as free_list does.
void ifc_free(struct lib_globals *, struct connected_address *ifc) {
    if (ifc == nullptr) {
        return;
    }
    free_prefix(ifc->address);
    free_prefix(ifc->destination);
    pal_mem_free(MTYPE_IFC_LABEL, ifc->label);
    pal_mem_free(MTYPE_CONNECTED, ifc);
}

void if_ifc_free_all(struct lib_globals *lg, struct interface *ifp) {
    if (ifp == nullptr) {
        return;
    }
    // Both lists are emptied, and the index hears of every record.
    free_list(lg, ifp, &ifp->ifc_ipv4);
    free_list(lg, ifp, &ifp->ifc_ipv6);
}

void if_add_ifc_ipv4(struct interface *ifp, struct connected_address *ifc) {
    if (ifp != nullptr) {
        add_to(ifp, &ifp->ifc_ipv4, ifc, AF_INET, cmp4);
    }
}

void if_add_ifc_ipv6(struct interface *ifp, struct connected_address *ifc) {
    if (ifp != nullptr) {
        add_to(ifp, &ifp->ifc_ipv6, ifc, AF_INET6, cmp6);
    }
}

// Unlinks without freeing: the caller keeps the record and must free it with ifc_free.
void if_delete_ifc_ipv4(struct interface *ifp, struct connected_address *ifc) {
    if (ifp != nullptr) {
        unlink_from(ifp, &ifp->ifc_ipv4, ifc);
    }
}

void if_delete_ifc_ipv6(struct interface *ifp, struct connected_address *ifc) {
    if (ifp != nullptr) {
        unlink_from(ifp, &ifp->ifc_ipv6, ifc);
    }
}

void if_delete_ifc_ipv4_by_addr(struct interface *ifp, const struct in_addr *addr) {
    if (ifp != nullptr && addr != nullptr) {
        // When find4 finds nothing it passes NULL, which list_unlink refuses, so the call does
        // nothing.
        unlink_from(ifp, &ifp->ifc_ipv4, find4(ifp, ntohl(addr->s_addr)));
    }
}

void if_delete_ifc_ipv6_by_addr(struct interface *ifp, const struct in6_addr *addr) {
    if (ifp != nullptr && addr != nullptr) {
        unlink_from(ifp, &ifp->ifc_ipv6, find6(ifp, addr->s6_addr));
    }
}

struct connected_address *if_lookup_ifc_ipv4(struct interface *ifp, const struct in_addr *addr) {
    return ifp != nullptr && addr != nullptr ? find4(ifp, ntohl(addr->s_addr)) : nullptr;
}

struct connected_address *if_lookup_ifc_ipv6(struct interface *ifp, const struct in6_addr *addr) {
    return ifp != nullptr && addr != nullptr ? find6(ifp, addr->s6_addr) : nullptr;
}

int if_ifc_ipv4_count(struct interface *ifp) {
    return ifp != nullptr ? list_count(ifp->ifc_ipv4) : 0;
}

int if_ifc_ipv6_count(struct interface *ifp) {
    return ifp != nullptr ? list_count(ifp->ifc_ipv6) : 0;
}

// A match needs the same family, length and full address; any family but AF_INET or AF_INET6 gives
// NULL.
struct connected_address *if_lookup_ifc_prefix(struct interface *ifp, const struct prefix *p) {
    if (ifp == nullptr || p == nullptr) {
        return nullptr;
    }
    connected_address *head;
    if (p->family == AF_INET) {
        head = ifp->ifc_ipv4;
    } else if (p->family == AF_INET6) {
        head = ifp->ifc_ipv6;
    } else {
        return nullptr;
    }
    for (connected_address *c = head; c != nullptr; c = c->next) {
        if (c->address != nullptr && same_prefix(c->address, p)) {
            return c;
        }
    }
    return nullptr;
}

// An entry matches when its address or its destination net holds p's address at p's length; the
// first such entry in list order is returned.
struct connected_address *if_match_ifc_ipv4(struct interface *ifp, const struct prefix *p) {
    if (ifp == nullptr || p == nullptr) {
        return nullptr;
    }
    uint32_t a = ntohl(p->u.prefix4.s_addr);
    for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
        if (c->address != nullptr && v4_contains(c->address, a, p->prefixlen)) {
            return c;
        }
        if (c->destination != nullptr && v4_contains(c->destination, a, p->prefixlen)) {
            return c;
        }
    }
    return nullptr;
}

struct connected_address *if_match_ifc_ipv6(struct interface *ifp, const struct prefix *p) {
    if (ifp == nullptr || p == nullptr || p->family != AF_INET6) {
        return nullptr;
    }
    bool p2p = (ifp->flags & IF_FLAG_POINTOPOINT) != 0;
    for (connected_address *c = ifp->ifc_ipv6; c != nullptr; c = c->next) {
        const uint8_t *own = v6_bytes(c->address);
        // Only global addresses count, so link-local, :: and ::1 entries are skipped here.
        if (own == nullptr || !v6_is_global(own)) {
            continue;
        }
        // On a point-to-point interface only an exact match on the destination counts; otherwise
        // the own prefix must contain p.
        if (p2p) {
            if (c->destination != nullptr && same_prefix(c->destination, p)) {
                return c;
            }
        } else if (v6_contains(c->address, p->u.prefix6.s6_addr, p->prefixlen)) {
            return c;
        }
    }
    return nullptr;
}

struct connected_address *if_lookup_ifc_ipv6_linklocal(struct interface *ifp) {
    for (connected_address *c = ifp != nullptr ? ifp->ifc_ipv6 : nullptr; c != nullptr;
         c = c->next) {
        const uint8_t *a = v6_bytes(c->address);
        if (a != nullptr && v6_is_linklocal(a)) {
            return c;
        }
    }
    return nullptr;
}

struct connected_address *if_lookup_ifc_ipv6_global(struct interface *ifp) {
    for (connected_address *c = ifp != nullptr ? ifp->ifc_ipv6 : nullptr; c != nullptr;
         c = c->next) {
        const uint8_t *a = v6_bytes(c->address);
        if (a != nullptr && v6_is_global(a)) {
            return c;
        }
    }
    return nullptr;
}

// Family 0 tries IPv4 first and then IPv6; each scan stops at the first entry without an address.
struct prefix *if_lookup_usable_address(struct interface *ifp, int family) {
    if (ifp == nullptr) {
        return nullptr;
    }
    if (family == AF_INET || family == 0) {
        for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
            if (c->address == nullptr) {
                break;
            }
            if (c->address->family != AF_INET) {
                return c->address;
            }
            if ((v4_host(c->address) >> 24) != 127) {
                return c->address;
            }
        }
        if (family == AF_INET) {
            return nullptr;
        }
    }
    if (family == AF_INET6 || family == 0) {
        for (connected_address *c = ifp->ifc_ipv6; c != nullptr; c = c->next) {
            if (c->address == nullptr) {
                break;
            }
            if (c->address->family != AF_INET6) {
                return c->address;
            }
            if (!v6_is_loopback(c->address->u.prefix6.s6_addr)) {
                return c->address;
            }
        }
    }
    return nullptr;
}

struct interface *if_lookup_by_ipv4_address(void *any_ifm, const struct in_addr *addr) {
    if (addr == nullptr) {
        return nullptr;
    }
    uint32_t a = ntohl(addr->s_addr);
    // Returns the first interface in ifindex order that has an exact IPv4 address match, whatever
    // the prefix length.
    return find_if(any_ifm, [a](interface *ifp) {
        for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
            if (c->address == nullptr) {
                continue;
            }
            uint32_t own = v4_host(c->address);
            if (own == a) {
                return true;
            }
            // The list is in address order: nothing equal lies further on.
            if (own > a) {
                return false;
            }
        }
        return false;
    });
}

struct interface *if_lookup_by_ipv6_address(void *any_ifm, const struct in6_addr *addr) {
    if (addr == nullptr) {
        return nullptr;
    }
    const uint8_t *a = addr->s6_addr;
    return find_if(any_ifm, [a](interface *ifp) {
        for (connected_address *c = ifp->ifc_ipv6; c != nullptr; c = c->next) {
            const uint8_t *own = v6_bytes(c->address);
            if (own == nullptr) {
                continue;
            }
            int r = std::memcmp(own, a, 16);
            if (r == 0) {
                return true;
            }
            // The same early stop as IPv4: memcmp order is the order cmp6 sorts by.
            if (r > 0) {
                return false;
            }
        }
        return false;
    });
}

struct interface *if_lookup_by_address(void *any_ifm, const struct prefix *p) {
    if (p == nullptr) {
        return nullptr;
    }
    if (p->family == AF_INET) {
        return if_lookup_by_ipv4_address(any_ifm, &p->u.prefix4);
    }
    if (p->family == AF_INET6) {
        return if_lookup_by_ipv6_address(any_ifm, &p->u.prefix6);
    }
    return nullptr;
}

struct interface *ifg_lookup_by_prefix(struct if_master *ifm, const struct prefix *p) {
    return if_lookup_by_address(ifm, p);
}

// Scans each list in full, with no reliance on sort order; any family other than AF_INET is read
// as IPv6 bytes.
struct interface *if_lookup_by_address_unsorted(void *any_ifm, const struct prefix *p) {
    if (p == nullptr) {
        return nullptr;
    }
    if (p->family == AF_INET) {
        uint32_t a = ntohl(p->u.prefix4.s_addr);
        return find_if(any_ifm, [a](interface *ifp) { return find4(ifp, a) != nullptr; });
    }
    const uint8_t *a = p->u.prefix6.s6_addr;
    return find_if(any_ifm, [a](interface *ifp) { return find6(ifp, a) != nullptr; });
}

struct interface *if_lookup_by_hw_addr(void *any_ifm, const uint8_t *bytes) {
    if (bytes == nullptr) {
        return nullptr;
    }
    return find_if(any_ifm, [bytes](interface *ifp) {
        uint32_t len = ifp->hw_addr_len;
        // A length past the field cannot be matched without reading past it.
        if (len > IF_HWADDR_MAX) {
            return false;
        }
        return std::memcmp(ifp->hw_addr, bytes, len) == 0;
    });
}

struct interface *if_match_by_ipv4_address(void *any_ifm, const struct in_addr *addr,
                                           uint32_t vrf_id) {
    // VRF-filtered; the record found is not reported back to the caller.
    return match4(any_ifm, addr, false, vrf_id, nullptr);
}

struct interface *if_match_by_ipv6_address(void *any_ifm, const struct in6_addr *addr,
                                           uint32_t vrf_id) {
    return match6(any_ifm, addr, false, vrf_id);
}

struct interface *if_match_by_address(void *any_ifm, const struct prefix *p, uint32_t vrf_id) {
    if (p == nullptr) {
        return nullptr;
    }
    if (p->family == AF_INET) {
        return if_match_by_ipv4_address(any_ifm, &p->u.prefix4, vrf_id);
    }
    if (p->family == AF_INET6) {
        return if_match_by_ipv6_address(any_ifm, &p->u.prefix6, vrf_id);
    }
    return nullptr;
}

struct interface *if_match_by_ipv6_address_any_vrf(void *any_ifm, const struct in6_addr *addr) {
    return match6(any_ifm, addr, true, 0);
}

struct connected_address *if_match_ifc_ipv4_by_address(void *any_ifm, const struct in_addr *addr,
                                                       uint32_t vrf_id) {
    if (addr == nullptr) {
        return nullptr;
    }
    uint32_t a = ntohl(addr->s_addr);
    connected_address *found = nullptr;
    // best_len restarts for each interface, but found persists, so once any interface yields an
    // entry, candidate stays true.
    auto candidate = [&](interface *ifp) {
        int best_len = 0;
        match4_entries(ifp, a, &best_len, [&](connected_address *c) { found = c; });
        return found != nullptr;
    };
    route_table *t = if_master_table(any_ifm);
    if (if_index::indexed(t)) {
        // The index finds the interface; its own records give the answer.
        if (interface *ifp = if_index::first_ipv4(t, a, &vrf_id)) {
            candidate(ifp);
        }
        return found;
    }
    // The walk stops at the first VRF-passing interface that yields an entry, not at the best one
    // across interfaces.
    find_if(any_ifm, [&](interface *ifp) { return vrf_passes(ifp, vrf_id) && candidate(ifp); });
    return found;
}

struct interface *if_match_by_ipv4_address_any_vrf(void *any_ifm, const struct in_addr *addr,
                                                   struct connected_address **out_ifc) {
    // Searches across every VRF and can also report the winning record through out_ifc.
    return match4(any_ifm, addr, true, 0, out_ifc);
}

}  // extern "C"
