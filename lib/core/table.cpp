/*
 * Keeps routes in a path-compressed binary trie of route_node keyed by prefix: each node's
 * descendants hold longer prefixes that it contains, and the bit just past a node's length picks
 * link[0] or link[1]. route_node_get finds or inserts a node, adding a glue node at the common
 * prefix when a new prefix splits an edge; lookup finds an exact prefix that has info, match the
 * longest containing prefix that has info. Returned nodes carry a lock that the caller drops with
 * route_unlock_node, and at zero an infoless node with fewer than two children is removed.
 * route_top and route_next walk in pre-order, handing the lock from node to node.
 */
#include "lib/core/table.h"

#include <endian.h>

#include <cstring>

#include "lib/core/memory.h"
#include "pal/pal_assert.h"

namespace {

constexpr const char *kUnit = "table";

// n contains p (prefix_match): inlined, as it runs at every step of every
// walk. Only the bytes that n's length covers are read, so IPv4 prefixes
// passed in their short form are safe.
inline bool contains(const struct prefix *n, const struct prefix *p) {
    int len = n->prefixlen;
    if (p->prefixlen < len) {
        return false;
    }
    // Length 0 contains everything and is handled apart, as shifting by the full width of 32 or 64
    // bits is undefined.
    if (len == 0) {
        return true;
    }
    if (len <= 32) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, n->u.val, 4);
        std::memcpy(&b, p->u.val, 4);
        return ((be32toh(a) ^ be32toh(b)) & (~0u << (32 - len))) == 0;
    }
    uint64_t a[2];
    uint64_t b[2];
    std::memcpy(a, n->u.val, 16);
    std::memcpy(b, p->u.val, 16);
    uint64_t hi = be64toh(a[0]) ^ be64toh(b[0]);
    if (len <= 64) {
        return (hi & (~0ull << (64 - len))) == 0;
    }
    // Beyond 64 bits the high halves must agree completely; len 128 shifts by 0 and so compares
    // every bit of the low half.
    return hi == 0 && ((be64toh(a[1]) ^ be64toh(b[1])) & (~0ull << (128 - len))) == 0;
}

// Bit n of p's address, n below p's length.
inline int bit_at(const struct prefix *p, int n) {
    return (p->u.val[n / 8] >> (7 - n % 8)) & 1;
}

// Longest common prefix of n and p for a glue node: whole equal bytes first,
// then equal leading bits of the next byte, never beyond p's length.
void route_common(const struct prefix *n, const struct prefix *p, struct prefix *out) {
    // out is cleared so the bytes beyond the common length read as zero.
    std::memset(out, 0, sizeof *out);
    out->family = p->family;
    const uint8_t *np = n->u.val;
    const uint8_t *pp = p->u.val;
    uint8_t *op = out->u.val;
    int limit = p->prefixlen;
    int len = 0;
    int i = 0;
    for (; i < limit / 8 && np[i] == pp[i]; i++) {
        op[i] = pp[i];
        len += 8;
    }
    // i < 16 keeps a full /128 from reading past the 16 address bytes.
    if (len < limit && i < 16) {
        uint8_t diff = np[i] ^ pp[i];
        int bits = 0;
        while (bits < 8 && len + bits < limit && (diff & (0x80 >> bits)) == 0) {
            bits++;
        }
        if (bits > 0) {
            op[i] = static_cast<uint8_t>(pp[i] & (0xff00 >> bits));
            len += bits;
        }
    }
    out->prefixlen = static_cast<uint8_t>(len);
}

// Puts child in node's place under node's parent (or at the top).
void replace_child(struct route_node *node, struct route_node *child) {
    struct route_node *parent = node->parent;
    if (child != nullptr) {
        child->parent = parent;
    }
    if (parent == nullptr) {
        node->table->top = child;
    } else if (parent->link[0] == node) {
        parent->link[0] = child;
    } else {
        parent->link[1] = child;
    }
}

// Wraps a raw address as a full-length prefix (32 or 128 bits for sizes 4 and 16) so the
// per-family helpers share one path through op.
struct route_node *host_node(struct route_node *(*op)(struct route_table *, const struct prefix *),
                             struct route_table *t, int family, const void *addr, size_t size) {
    struct prefix p {};
    p.family = static_cast<uint8_t>(family);
    p.prefixlen = static_cast<uint8_t>(size * 8);
    std::memcpy(p.u.val, addr, size);
    return op(t, &p);
}

// Pre-order successor of node without climbing above limit (NULL: no limit).
struct route_node *successor(struct route_node *node, struct route_node *limit) {
    if (node->link[0] != nullptr) {
        return node->link[0];
    }
    if (node->link[1] != nullptr) {
        return node->link[1];
    }
    // Climbs until an ancestor has a right branch not yet visited; stopping at limit keeps the
    // walk inside limit's subtree.
    while (node->parent != nullptr && node != limit) {
        struct route_node *parent = node->parent;
        if (parent->link[0] == node && parent->link[1] != nullptr) {
            return parent->link[1];
        }
        node = parent;
    }
    return nullptr;
}

struct route_node *next_locked(struct route_node *node, struct route_node *limit) {
    // Lock the successor first: unlocking node may delete it and its
    // useless ancestors, and the walk must not stand on freed nodes.
    struct route_node *next = successor(node, limit);
    if (next != nullptr) {
        route_lock_node(next);
    }
    route_unlock_node(node);
    return next;
}

}  // namespace

// Returns the bit just past prefixlen, which selects the child link; at 128 no bit remains and 0
// is returned.
int check_bit(const uint8_t *prefix, uint8_t prefixlen) {
    pal_assert_unit(kUnit, prefixlen <= 128);
    if (prefixlen == 128) {
        return 0;
    }
    return (prefix[prefixlen / 8] >> (7 - prefixlen % 8)) & 1;
}

// new_node goes on the side picked by its own bit at node's length, so node has to contain
// new_node for the trie to stay searchable.
void set_link(struct route_node *node, struct route_node *new_node) {
    int bit = check_bit(new_node->p.u.val, node->p.prefixlen);
    node->link[bit] = new_node;
    new_node->parent = node;
}

struct route_table *route_table_init(void) {
    return static_cast<struct route_table *>(
        mfh_calloc(MTYPE_ROUTE_TABLE, sizeof(struct route_table)));
}

void route_table_free(struct route_table *t) {
    if (t == nullptr) {
        return;
    }
    // Children before parents, without recursion.
    struct route_node *node = t->top;
    while (node != nullptr) {
        if (node->link[0] != nullptr) {
            node = node->link[0];
            continue;
        }
        if (node->link[1] != nullptr) {
            node = node->link[1];
            continue;
        }
        struct route_node *parent = node->parent;
        if (parent != nullptr) {
            // Unhooking the freed child lets the parent count as a leaf once both sides are gone;
            // info pointers are not freed here.
            parent->link[parent->link[0] == node ? 0 : 1] = nullptr;
        }
        route_node_free(node);
        node = parent;
    }
    pal_mem_free(MTYPE_ROUTE_TABLE, t);
}

void route_table_finish(struct route_table *t) {
    route_table_free(t);
}

void route_table_set_info(struct route_table *t, void *info) {
    if (t != nullptr) {
        t->info = info;
    }
}

// Walks every node in pre-order without locking and returns 1 at the first node carrying info.
int route_table_has_info(struct route_table *t) {
    if (t == nullptr) {
        return 0;
    }
    for (struct route_node *node = t->top; node != nullptr; node = successor(node, nullptr)) {
        if (node->info != nullptr) {
            return 1;
        }
    }
    return 0;
}

struct route_node *route_node_create(void) {
    return static_cast<struct route_node *>(
        mfh_calloc(MTYPE_ROUTE_NODE, sizeof(struct route_node)));
}

// Creates a node with lock 0 that is not yet linked into the table.
struct route_node *route_node_set(struct route_table *t, const struct prefix *p) {
    struct route_node *node = route_node_create();
    prefix_copy(&node->p, p);
    node->table = t;
    return node;
}

void route_node_free(struct route_node *node) {
    pal_mem_free(MTYPE_ROUTE_NODE, node);
}

struct route_node *route_lock_node(struct route_node *node) {
    node->lock++;
    return node;
}

// At zero the node goes through route_node_delete, which asserts that info is null, so a node
// holding info stays locked by its owner.
void route_unlock_node(struct route_node *node) {
    node->lock--;
    if (node->lock == 0) {
        route_node_delete(node);
    }
}

struct route_node *route_node_get(struct route_table *t, const struct prefix *p) {
    if (t == nullptr) {
        return nullptr;
    }
    struct route_node *match = nullptr;
    struct route_node *node = t->top;
    while (node != nullptr && node->p.prefixlen <= p->prefixlen && contains(&node->p, p)) {
        if (node->p.prefixlen == p->prefixlen) {
            return route_lock_node(node);
        }
        match = node;
        node = node->link[bit_at(p, node->p.prefixlen)];
    }

    struct route_node *result;
    if (node == nullptr) {
        result = route_node_set(t, p);
        if (match != nullptr) {
            set_link(match, result);
        } else {
            t->top = result;
        }
        return route_lock_node(result);
    }

    struct prefix common;
    route_common(&node->p, p, &common);
    struct route_node *glue = route_node_set(t, &common);
    set_link(glue, node);
    if (match != nullptr) {
        // This overwrites the link that held node, since glue and node agree on the bit after
        // match's length.
        set_link(match, glue);
    } else {
        t->top = glue;
    }
    if (glue->p.prefixlen == p->prefixlen) {
        result = glue;
    } else {
        result = route_node_set(t, p);
        set_link(glue, result);
    }
    return route_lock_node(result);
}

// Exact prefix only, and only when the node holds info, so glue nodes give nullptr; the returned
// node is locked.
struct route_node *route_node_lookup(struct route_table *t, const struct prefix *p) {
    if (t == nullptr) {
        return nullptr;
    }
    struct route_node *node = t->top;
    while (node != nullptr && node->p.prefixlen <= p->prefixlen && contains(&node->p, p)) {
        if (node->p.prefixlen == p->prefixlen) {
            return node->info != nullptr ? route_lock_node(node) : nullptr;
        }
        node = node->link[bit_at(p, node->p.prefixlen)];
    }
    return nullptr;
}

struct route_node *route_node_match_exclude(struct route_table *t, const struct prefix *p,
                                            const struct prefix *excluded) {
    if (t == nullptr) {
        return nullptr;
    }
    struct route_node *matched = nullptr;
    struct route_node *node = t->top;
    while (node != nullptr && node->p.prefixlen <= p->prefixlen && contains(&node->p, p)) {
        if (node->info != nullptr && (excluded == nullptr || !prefix_same(&node->p, excluded))) {
            matched = node;
        }
        if (node->p.prefixlen == p->prefixlen) {
            break;
        }
        node = node->link[bit_at(p, node->p.prefixlen)];
    }
    return matched != nullptr ? route_lock_node(matched) : nullptr;
}

struct route_node *route_node_match(struct route_table *t, const struct prefix *p) {
    return route_node_match_exclude(t, p, nullptr);
}

struct route_node *route_node_match_ipv4(struct route_table *t, const struct in_addr *addr) {
    return host_node(route_node_match, t, AF_INET, addr, sizeof *addr);
}

struct route_node *route_node_lookup_ipv4(struct route_table *t, const struct in_addr *addr) {
    return host_node(route_node_lookup, t, AF_INET, addr, sizeof *addr);
}

struct route_node *route_node_get_ipv4(struct route_table *t, const struct in_addr *addr) {
    return host_node(route_node_get, t, AF_INET, addr, sizeof *addr);
}

struct route_node *route_node_match_ipv6(struct route_table *t, const struct in6_addr *addr) {
    return host_node(route_node_match, t, AF_INET6, addr, sizeof *addr);
}

struct route_node *route_node_lookup_ipv6(struct route_table *t, const struct in6_addr *addr) {
    return host_node(route_node_lookup, t, AF_INET6, addr, sizeof *addr);
}

struct route_node *route_node_get_ipv6(struct route_table *t, const struct in6_addr *addr) {
    return host_node(route_node_get, t, AF_INET6, addr, sizeof *addr);
}

// Removes node and then each ancestor left with at most one child, no lock and no info; the single
// child, or nothing, takes each removed node's place, and a node with two children stays as a
// branch point.
void route_node_delete(struct route_node *node) {
    pal_assert_unit(kUnit, node->lock == 0);
    pal_assert_unit(kUnit, node->info == ((void *)0));
    while (node != nullptr) {
        if (node->link[0] != nullptr && node->link[1] != nullptr) {
            return;
        }
        struct route_node *child = node->link[0] != nullptr ? node->link[0] : node->link[1];
        struct route_node *parent = node->parent;
        replace_child(node, child);
        route_node_free(node);
        if (parent == nullptr || parent->lock != 0 || parent->info != nullptr) {
            return;
        }
        node = parent;
    }
}

// Starts a walk by locking the top; each route_next moves the lock onward, so a walk run to its
// end leaves no lock behind, while one abandoned early has to unlock its current node.
struct route_node *route_top(struct route_table *t) {
    if (t == nullptr || t->top == nullptr) {
        return nullptr;
    }
    return route_lock_node(t->top);
}

struct route_node *route_next(struct route_node *node) {
    return next_locked(node, nullptr);
}

// Same walk as route_next, but it never climbs above limit, so only limit's subtree is visited.
struct route_node *route_next_until(struct route_node *node, struct route_node *limit) {
    return next_locked(node, limit);
}
