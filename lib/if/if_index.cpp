#include "lib/if/if_index.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lib/core/if_types.h"
#include "lib/core/prefix.h"
#include "lib/core/table.h"
#include "lib/core/vr.h"

namespace {

// A peer address of either family (IPv4 in the first four bytes).
using Addr = std::array<uint8_t, 16>;

struct AddrHash {
    size_t operator()(const Addr &a) const noexcept {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a.data(), sizeof x);
        std::memcpy(&y, a.data() + sizeof x, sizeof y);
        uint64_t h = (x ^ (y * 0xc2b2ae3d27d4eb4fULL)) * 0x9e3779b97f4a7c15ULL;
        return static_cast<size_t>(h ^ (h >> 32));
    }
};

// One connected address at one slot of the table. A bucket keeps its
// entries in the order of the table's walk: by slot, and within a slot
// (one interface) by the interface's list. The entry carries its
// interface's VRF (the binding calls say when it changes) and whether the
// record had a peer, so that a search reads the interface itself only for
// the records a point-to-point flag could turn into peer records.
struct Entry {
    interface *ifp;
    connected_address *ifc;
    const kva_vrf *vrf;
    uint32_t key;
    bool peer;
};

// The entries of one subnet or peer in one block, so that a search reaches
// the first of them with one load. Buckets come from their index's pool.
class Bucket {
  public:
    const Entry *begin() const { return data(); }
    const Entry *end() const { return data() + size_; }
    bool empty() const { return size_ == 0; }

    void set_vrf(const connected_address *c, const kva_vrf *vrf) {
        for (uint32_t i = 0; i < size_; i++) {
            if (data()[i].ifc == c) {
                data()[i].vrf = vrf;
            }
        }
    }
    void erase(const connected_address *c, uint32_t key) {
        Entry *d = data();
        for (uint32_t i = 0; i < size_; i++) {
            if (d[i].ifc == c && d[i].key == key) {
                std::memmove(d + i, d + i + 1, (size_ - i - 1) * sizeof(Entry));
                size_--;
                return;
            }
        }
    }

  private:
    friend class BucketPool;
    Entry *data() { return reinterpret_cast<Entry *>(this + 1); }
    const Entry *data() const { return reinterpret_cast<const Entry *>(this + 1); }
    uint32_t size_;
    uint32_t cap_;
};
static_assert(sizeof(Bucket) % alignof(Entry) == 0);

// Buckets of one entry, by far the most common, come from dense chunks of
// their own, so that they stay close together and leave the route-table
// nodes of the subnets as close together as in any route table; larger
// ones come from the heap.
class BucketPool {
  public:
    BucketPool() = default;
    BucketPool(const BucketPool &) = delete;
    BucketPool &operator=(const BucketPool &) = delete;

    // Inserts e at its place in the walk; the bucket may move.
    void insert(Bucket *&b, const Entry &e);

    void free(Bucket *b) {
        if (b == nullptr) {
            return;
        }
        if (b->cap_ == 1) {
            std::memcpy(static_cast<void *>(b), &free_, sizeof free_);
            free_ = b;
        } else {
            ::operator delete(b);
        }
    }

  private:
    static constexpr size_t kSingle = sizeof(Bucket) + sizeof(Entry);
    static constexpr size_t kChunk = 1024;

    Bucket *make(uint32_t cap) {
        void *at;
        if (cap > 1) {
            at = ::operator new(sizeof(Bucket) + cap * sizeof(Entry));
        } else if (free_ != nullptr) {
            at = free_;
            std::memcpy(&free_, at, sizeof free_);
        } else {
            if (used_ == kChunk) {
                chunks_.push_back(std::make_unique<std::byte[]>(kChunk * kSingle));
                used_ = 0;
            }
            at = chunks_.back().get() + kSingle * used_++;
        }
        auto *b = static_cast<Bucket *>(at);
        b->size_ = 0;
        b->cap_ = cap;
        return b;
    }

    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    size_t used_ = kChunk;
    Bucket *free_ = nullptr;  // linked through their first bytes
};

// The subnets of one family (route-node info: the Bucket of the subnet)
// and its peer addresses.
struct Family {
    route_table *subnets = nullptr;
    std::unordered_map<Addr, Bucket *, AddrHash> peers;
};

// What the index read of one listed record: its subnet (address masked to
// its length) and its peer, or that it waits for the next search.
struct Cached {
    interface *ifp = nullptr;
    uint32_t slot = 0;  // its place in the member's records
    uint8_t family = 0;
    bool pending = true;
    bool in_subnets = false;
    bool in_peers = false;
    bool peer = false;  // could answer as a peer record (flags permitting)
    prefix net{};
    Addr dest{};
};

// An interface of the table: its slots and the records of its lists.
struct Member {
    std::vector<uint32_t> keys;
    std::vector<connected_address *> records;
};

// Interfaces by name in one flat array (open addressing, linear probing),
// each slot holding the name itself, so a lookup costs one cache line.
class NameTable {
  public:
    using Key = std::array<char, IF_NAME_MAX>;

    static Key key_of(const char *name, size_t len) {
        Key k{};
        std::memcpy(k.data(), name, std::min<size_t>(len, k.size()));
        return k;
    }

    interface *find(const Key &k) const {
        if (slots_.empty()) {
            return nullptr;
        }
        uint32_t h = hash(k);
        for (size_t i = h & mask(); slots_[i].ifp != nullptr; i = (i + 1) & mask()) {
            if (slots_[i].hash == h && slots_[i].name == k) {
                return slots_[i].ifp;
            }
        }
        return nullptr;
    }

    // As the name hash does: a name already there keeps its record.
    void add(const Key &k, interface *ifp) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        uint32_t h = hash(k);
        size_t i = h & mask();
        for (; slots_[i].ifp != nullptr; i = (i + 1) & mask()) {
            if (slots_[i].hash == h && slots_[i].name == k) {
                return;
            }
        }
        slots_[i] = Slot{k, h, ifp};
        count_++;
    }

    // Removes the name when ifp is its record; the entries after it move
    // back so that no probe stops short of them.
    void remove(const Key &k, const interface *ifp) {
        if (slots_.empty()) {
            return;
        }
        uint32_t h = hash(k);
        size_t i = h & mask();
        for (; slots_[i].ifp != nullptr; i = (i + 1) & mask()) {
            if (slots_[i].hash == h && slots_[i].name == k) {
                break;
            }
        }
        if (slots_[i].ifp != ifp || ifp == nullptr) {
            return;
        }
        for (size_t j = (i + 1) & mask(); slots_[j].ifp != nullptr; j = (j + 1) & mask()) {
            size_t home = slots_[j].hash & mask();
            // j's entry may fill the hole at i unless its home lies in (i, j].
            bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        count_--;
    }

  private:
    struct Slot {
        Key name{};
        uint32_t hash = 0;
        interface *ifp = nullptr;
    };

    static uint32_t hash(const Key &k) {
        uint64_t a;
        uint64_t b;
        uint32_t c;
        std::memcpy(&a, k.data(), sizeof a);
        std::memcpy(&b, k.data() + 8, sizeof b);
        std::memcpy(&c, k.data() + 16, sizeof c);
        uint64_t h =
            (a * 0x9e3779b97f4a7c15ULL) ^ (b * 0xc2b2ae3d27d4eb4fULL) ^ (c * 0x165667b19e3779f9ULL);
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ULL;
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

    size_t mask() const { return slots_.size() - 1; }

    void grow() {
        std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        count_ = 0;
        for (const Slot &s : old) {
            if (s.ifp != nullptr) {
                add(s.name, s.ifp);
            }
        }
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

struct Index {
    Family v4;
    Family v6;
    BucketPool pool;
    std::unordered_map<interface *, Member> members;
    std::unordered_map<connected_address *, Cached> records;
    std::vector<connected_address *> pending;
    bool by_name = false;
    NameTable names;
};

// The tables carrying an index, and for each interface the indexes of the
// tables that hold it. Never freed: the process's last words may still
// touch them.
std::unordered_map<const route_table *, Index *> &registry() {
    static auto *m = new std::unordered_map<const route_table *, Index *>;
    return *m;
}

std::unordered_map<const interface *, std::vector<Index *>> &holders() {
    static auto *m = new std::unordered_map<const interface *, std::vector<Index *>>;
    return *m;
}

Index *registered(const route_table *t) {
    if (t == nullptr) {
        return nullptr;
    }
    auto it = registry().find(t);
    return it != registry().end() ? it->second : nullptr;
}

Index *index_of(const route_table *t) {
    return t != nullptr ? static_cast<Index *>(t->info) : nullptr;
}

uint32_t host4(const prefix *p) {
    return ntohl(p->u.prefix4.s_addr);
}

// The 16 bytes of an IPv6 prefix, NULL for any other family.
const uint8_t *bytes6(const prefix *p) {
    return p != nullptr && p->family == AF_INET6 ? p->u.prefix6.s6_addr : nullptr;
}

bool zero6(const uint8_t *a) {
    static constexpr uint8_t zeros[16] = {};
    return std::memcmp(a, zeros, sizeof zeros) == 0;
}

Addr addr4(uint32_t host) {
    Addr a{};
    uint32_t net = htonl(host);
    std::memcpy(a.data(), &net, sizeof net);
    return a;
}

Addr addr6(const uint8_t *bytes) {
    Addr a;
    std::memcpy(a.data(), bytes, a.size());
    return a;
}

// The subnet of an address: its first bytes of the family, masked to its
// length. Lengths of 0 never win and longer than the family never match.
void read_subnet(Cached &k, const prefix *a, uint8_t family, int max_len) {
    if (a->prefixlen < 1 || a->prefixlen > max_len) {
        return;
    }
    k.net = prefix{};
    k.net.family = family;
    k.net.prefixlen = a->prefixlen;
    std::memcpy(k.net.u.val, a->u.val, static_cast<size_t>(max_len / 8));
    apply_mask(&k.net);
    k.in_subnets = true;
}

// Reads a record as the walk would see it: an IPv4 record by the first
// four bytes of its prefixes, whatever their family; an IPv6 record only
// with an IPv6 address (and peer). A record without an address never
// matches.
void read_record(Cached &k, const connected_address *c) {
    k.pending = false;
    k.in_subnets = false;
    k.in_peers = false;
    k.peer = false;
    const prefix *a = c->address;
    if (k.family == AF_INET) {
        if (a == nullptr) {
            return;
        }
        read_subnet(k, a, AF_INET, IPV4_MAX_BITLEN);
        if (c->destination != nullptr && c->destination->u.prefix4.s_addr != 0) {
            k.dest = addr4(host4(c->destination));
            k.in_peers = true;
            k.peer = true;
        }
        return;
    }
    if (bytes6(a) == nullptr) {
        return;
    }
    read_subnet(k, a, AF_INET6, IPV6_MAX_BITLEN);
    const uint8_t *dst = bytes6(c->destination);
    if (dst != nullptr && !zero6(dst)) {
        k.dest = addr6(dst);
        k.in_peers = true;
        k.peer = a->prefixlen == IPV6_MAX_BITLEN;
    }
}

// Whether record `later` follows record `earlier` in their list.
bool follows(const connected_address *earlier, const connected_address *later) {
    for (const connected_address *r = earlier->next; r != nullptr; r = r->next) {
        if (r == later) {
            return true;
        }
    }
    return false;
}

bool key_less(const Entry &e, uint32_t key) {
    return e.key < key;
}

bool less_key(uint32_t key, const Entry &e) {
    return key < e.key;
}

void BucketPool::insert(Bucket *&b, const Entry &e) {
    if (b == nullptr) {
        b = make(1);
    } else if (b->size_ == b->cap_) {
        Bucket *bigger = make(b->cap_ * 2);
        std::memcpy(bigger->data(), b->data(), b->size_ * sizeof(Entry));
        bigger->size_ = b->size_;
        free(b);
        b = bigger;
    }
    Entry *d = b->data();
    Entry *lo = std::lower_bound(d, d + b->size_, e.key, key_less);
    Entry *hi = std::upper_bound(lo, d + b->size_, e.key, less_key);
    Entry *at = hi;
    // The slot's other entries are records of the same interface: the new
    // one goes before the first of them that follows it in the list.
    for (Entry *i = lo; i != hi; ++i) {
        if (follows(e.ifc, i->ifc)) {
            at = i;
            break;
        }
    }
    std::memmove(at + 1, at, static_cast<size_t>(d + b->size_ - at) * sizeof(Entry));
    *at = e;
    b->size_++;
}

Family &family_of(Index &x, const Cached &k) {
    return k.family == AF_INET ? x.v4 : x.v6;
}

void place(Index &x, connected_address *c, const Cached &k, uint32_t key) {
    Family &f = family_of(x, k);
    Entry e{k.ifp, c, k.ifp->vrf, key, k.peer};
    if (k.in_subnets) {
        route_node *n = route_node_get(f.subnets, &k.net);
        if (n->info != nullptr) {
            route_unlock_node(n);  // else the get's lock stays as the bucket's
        }
        auto *b = static_cast<Bucket *>(n->info);
        x.pool.insert(b, e);
        n->info = b;
    }
    if (k.in_peers) {
        x.pool.insert(f.peers[k.dest], e);
    }
}

// Uses only what the index read: the record may be freed already.
void unplace(Index &x, const connected_address *c, const Cached &k, uint32_t key) {
    Family &f = family_of(x, k);
    if (k.in_subnets) {
        route_node *n = route_node_lookup(f.subnets, &k.net);
        if (n != nullptr) {
            auto *b = static_cast<Bucket *>(n->info);
            b->erase(c, key);
            if (b->empty()) {
                x.pool.free(b);
                n->info = nullptr;
                route_unlock_node(n);
            }
            route_unlock_node(n);
        }
    }
    if (k.in_peers) {
        auto it = f.peers.find(k.dest);
        if (it != f.peers.end()) {
            it->second->erase(c, key);
            if (it->second->empty()) {
                x.pool.free(it->second);
                f.peers.erase(it);
            }
        }
    }
}

// Records wait for the next search, so an owner that fills in a record's
// peer right after listing it is read whole. A table never searched keeps
// its queue short.
void enlist(Index &x, Member &m, interface *ifp, connected_address *c, int family) {
    if (c == nullptr) {
        return;
    }
    Cached k;
    k.ifp = ifp;
    k.slot = static_cast<uint32_t>(m.records.size());
    k.family = static_cast<uint8_t>(family);
    if (!x.records.try_emplace(c, k).second) {
        return;
    }
    m.records.push_back(c);
    x.pending.push_back(c);
    if (x.pending.size() > 2 * x.records.size() + 64) {
        std::erase_if(x.pending, [&](connected_address *p) {
            auto it = x.records.find(p);
            return it == x.records.end() || !it->second.pending;
        });
    }
}

void delist(Index &x, Member &m, connected_address *c) {
    auto it = x.records.find(c);
    if (it == x.records.end()) {
        return;
    }
    const Cached &k = it->second;
    if (!k.pending) {
        for (uint32_t key : m.keys) {
            unplace(x, c, k, key);
        }
    }
    connected_address *last = m.records.back();
    m.records[k.slot] = last;
    x.records.at(last).slot = k.slot;
    m.records.pop_back();
    x.records.erase(c);
}

void drop_holder(const interface *ifp, const Index *x) {
    auto h = holders().find(ifp);
    if (h == holders().end()) {
        return;
    }
    std::erase(h->second, x);
    if (h->second.empty()) {
        holders().erase(h);
    }
}

void drop_member(Index &x, interface *ifp) {
    auto it = x.members.find(ifp);
    if (it == x.members.end()) {
        return;
    }
    for (connected_address *c : it->second.records) {
        x.records.erase(c);
    }
    x.members.erase(it);
    drop_holder(ifp, &x);
}

// Reads the records that joined since the last search.
void settle(Index &x) {
    if (x.pending.empty()) {
        return;
    }
    for (connected_address *c : x.pending) {
        auto it = x.records.find(c);
        if (it == x.records.end() || !it->second.pending) {
            continue;
        }
        Cached &k = it->second;
        read_record(k, c);
        for (uint32_t key : x.members.at(k.ifp).keys) {
            place(x, c, k, key);
        }
    }
    x.pending.clear();
}

bool vrf_passes(const Entry &e, const uint32_t *vrf_id) {
    return vrf_id == nullptr || e.vrf == nullptr || e.vrf->vrf_id == *vrf_id;
}

bool p2p(const interface *ifp) {
    return (ifp->flags & IF_FLAG_POINTOPOINT) != 0;
}

// An IPv4 record of a point-to-point interface with a peer other than
// 0.0.0.0 answers only for its peer: no subnet test.
bool peer_entry4(const Entry &e) {
    return e.peer && p2p(e.ifp) && e.ifc->destination != nullptr &&
           e.ifc->destination->u.prefix4.s_addr != 0;
}

// The same for IPv6, where only a /128 with a peer is such a record.
const uint8_t *peer_of6(const Entry &e) {
    if (!e.peer || !p2p(e.ifp)) {
        return nullptr;
    }
    const uint8_t *dst = bytes6(e.ifc->destination);
    return dst != nullptr && !zero6(dst) ? dst : nullptr;
}

bool peer_match4(const Entry &e, uint32_t a, const uint32_t *vrf_id) {
    return vrf_passes(e, vrf_id) && peer_entry4(e) && host4(e.ifc->destination) == a;
}

bool peer_match6(const Entry &e, const uint8_t *a, const uint32_t *vrf_id) {
    if (!vrf_passes(e, vrf_id)) {
        return false;
    }
    const uint8_t *dst = peer_of6(e);
    return dst != nullptr && std::memcmp(dst, a, 16) == 0;
}

const Bucket *peers_at(const Family &f, const Addr &a) {
    if (f.peers.empty()) {
        return nullptr;
    }
    auto it = f.peers.find(a);
    return it != f.peers.end() ? it->second : nullptr;
}

// Calls fn on the buckets of the subnets holding the address, longest
// first, until it returns true.
template <typename Fn>
void subnets_holding(const Family &f, const prefix &q, Fn fn) {
    route_node *n = route_node_match(f.subnets, &q);
    for (route_node *m = n; m != nullptr; m = m->parent) {
        if (m->info != nullptr && fn(*static_cast<const Bucket *>(m->info))) {
            break;
        }
    }
    if (n != nullptr) {
        route_unlock_node(n);
    }
}

prefix host_prefix4(uint32_t a) {
    prefix q{};
    q.family = AF_INET;
    q.prefixlen = IPV4_MAX_BITLEN;
    q.u.prefix4.s_addr = htonl(a);
    return q;
}

// The first entry of a bucket that passes, which is the first in the walk.
template <typename Pred>
const Entry *first_in(const Bucket &b, Pred pred) {
    for (const Entry &e : b) {
        if (pred(e)) {
            return &e;
        }
    }
    return nullptr;
}

// The longest subnet holding the address, among records that are not
// peer records, first in the walk among those of that length.
template <typename Pred>
const Entry *longest_subnet(const Family &f, const prefix &q, Pred pred) {
    const Entry *found = nullptr;
    subnets_holding(f, q, [&](const Bucket &b) {
        found = first_in(b, pred);
        return found != nullptr;
    });
    return found;
}

}  // namespace

namespace if_index {

void attach(route_table *t, bool by_name) {
    if (t == nullptr || registered(t) != nullptr) {
        return;
    }
    auto *x = new Index;
    x->v4.subnets = route_table_init();
    x->v6.subnets = route_table_init();
    x->by_name = by_name;
    route_table_set_info(t, x);
    registry()[t] = x;
}

void detach(route_table *t) {
    Index *x = registered(t);
    if (x == nullptr) {
        return;
    }
    for (auto &[ifp, m] : x->members) {
        drop_holder(ifp, x);
    }
    for (Family *f : {&x->v4, &x->v6}) {
        for (route_node *n = route_top(f->subnets); n != nullptr; n = route_next(n)) {
            x->pool.free(static_cast<Bucket *>(n->info));
            n->info = nullptr;
        }
        route_table_free(f->subnets);
        for (auto &[addr, b] : f->peers) {
            x->pool.free(b);
        }
    }
    registry().erase(t);
    if (t->info == x) {
        t->info = nullptr;
    }
    delete x;
}

bool indexed(const route_table *t) {
    return index_of(t) != nullptr;
}

void stored(route_table *t, uint32_t key, interface *ifp) {
    Index *x = registered(t);
    if (x == nullptr || ifp == nullptr) {
        return;
    }
    auto [it, fresh] = x->members.try_emplace(ifp);
    Member &m = it->second;
    m.keys.push_back(key);
    if (fresh) {
        holders()[ifp].push_back(x);
        for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
            enlist(*x, m, ifp, c, AF_INET);
        }
        for (connected_address *c = ifp->ifc_ipv6; c != nullptr; c = c->next) {
            enlist(*x, m, ifp, c, AF_INET6);
        }
        return;
    }
    for (connected_address *c : m.records) {
        const Cached &k = x->records.at(c);
        if (!k.pending) {
            place(*x, c, k, key);
        }
    }
}

void cleared(route_table *t, uint32_t key, interface *ifp) {
    Index *x = registered(t);
    if (x == nullptr) {
        return;
    }
    auto it = x->members.find(ifp);
    if (it == x->members.end()) {
        return;
    }
    Member &m = it->second;
    auto at = std::find(m.keys.begin(), m.keys.end(), key);
    if (at == m.keys.end()) {
        return;
    }
    m.keys.erase(at);
    for (connected_address *c : m.records) {
        const Cached &k = x->records.at(c);
        if (!k.pending) {
            unplace(*x, c, k, key);
        }
    }
    if (m.keys.empty()) {
        drop_member(*x, ifp);
    }
}

void forget(interface *ifp) {
    auto h = holders().find(ifp);
    if (h == holders().end()) {
        return;
    }
    std::vector<Index *> tables = h->second;
    for (Index *x : tables) {
        auto it = x->members.find(ifp);
        if (it == x->members.end()) {
            continue;
        }
        Member &m = it->second;
        while (!m.records.empty()) {
            delist(*x, m, m.records.back());
        }
        drop_member(*x, ifp);
    }
}

void vrf_changed(interface *ifp) {
    auto h = holders().find(ifp);
    if (h == holders().end()) {
        return;
    }
    for (Index *x : h->second) {
        for (connected_address *c : x->members.at(ifp).records) {
            const Cached &k = x->records.at(c);
            if (k.pending) {
                continue;
            }
            Family &f = family_of(*x, k);
            if (k.in_subnets) {
                route_node *n = route_node_lookup(f.subnets, &k.net);
                if (n != nullptr) {
                    static_cast<Bucket *>(n->info)->set_vrf(c, ifp->vrf);
                    route_unlock_node(n);
                }
            }
            if (k.in_peers) {
                auto it = f.peers.find(k.dest);
                if (it != f.peers.end()) {
                    it->second->set_vrf(c, ifp->vrf);
                }
            }
        }
    }
}

void address_added(interface *ifp, connected_address *ifc, int family) {
    auto h = holders().find(ifp);
    if (h == holders().end()) {
        return;
    }
    for (Index *x : h->second) {
        enlist(*x, x->members.at(ifp), ifp, ifc, family);
    }
}

void address_removed(interface *ifp, connected_address *ifc) {
    auto h = holders().find(ifp);
    if (h == holders().end()) {
        return;
    }
    for (Index *x : h->second) {
        delist(*x, x->members.at(ifp), ifc);
    }
}

void name_added(route_table *t, interface *ifp) {
    Index *x = registered(t);
    if (x == nullptr || !x->by_name || ifp == nullptr) {
        return;
    }
    x->names.add(NameTable::key_of(ifp->name, strnlen(ifp->name, IF_NAME_SIZE)), ifp);
}

void name_deleted(route_table *t, interface *ifp) {
    Index *x = registered(t);
    if (x == nullptr || !x->by_name || ifp == nullptr) {
        return;
    }
    x->names.remove(NameTable::key_of(ifp->name, strnlen(ifp->name, IF_NAME_SIZE)), ifp);
}

bool name_lookup(const route_table *t, const char *name, size_t len, interface **out) {
    const Index *x = index_of(t);
    if (x == nullptr || !x->by_name) {
        return false;
    }
    *out = x->names.find(NameTable::key_of(name, len));
    return true;
}

Found best_ipv4(route_table *t, uint32_t a, const uint32_t *vrf_id) {
    Index &x = *index_of(t);
    settle(x);
    // The walk takes every peer equal to the address and each longer
    // subnet in turn: the answer is whichever of the last peer and the
    // first subnet of the longest length comes later in the walk.
    const Entry *peer = nullptr;
    if (const Bucket *b = peers_at(x.v4, addr4(a))) {
        for (const Entry *e = b->end(); e != b->begin() && peer == nullptr;) {
            --e;
            if (peer_match4(*e, a, vrf_id)) {
                peer = e;
            }
        }
    }
    const Entry *net = longest_subnet(x.v4, host_prefix4(a), [&](const Entry &e) {
        return vrf_passes(e, vrf_id) && !peer_entry4(e);
    });
    const Entry *win = net;
    if (peer != nullptr && (net == nullptr || peer->key > net->key ||
                            (peer->key == net->key && follows(net->ifc, peer->ifc)))) {
        win = peer;
    }
    return win != nullptr ? Found{win->ifp, win->ifc} : Found{nullptr, nullptr};
}

interface *best_ipv6(route_table *t, const uint8_t *a, const uint32_t *vrf_id) {
    Index &x = *index_of(t);
    settle(x);
    // The walk answers at once for the first peer equal to the address.
    if (const Bucket *b = peers_at(x.v6, addr6(a))) {
        if (const Entry *p =
                first_in(*b, [&](const Entry &e) { return peer_match6(e, a, vrf_id); })) {
            return p->ifp;
        }
    }
    prefix q{};
    q.family = AF_INET6;
    q.prefixlen = IPV6_MAX_BITLEN;
    std::memcpy(q.u.prefix6.s6_addr, a, 16);
    const Entry *net = longest_subnet(
        x.v6, q, [&](const Entry &e) { return vrf_passes(e, vrf_id) && peer_of6(e) == nullptr; });
    return net != nullptr ? net->ifp : nullptr;
}

interface *first_ipv4(route_table *t, uint32_t a, const uint32_t *vrf_id) {
    Index &x = *index_of(t);
    settle(x);
    // An interface yields a candidate through any subnet holding the
    // address or a peer equal to it: the first of those in the walk.
    const Entry *first = nullptr;
    auto consider = [&](const Entry *e) {
        if (e != nullptr && (first == nullptr || e->key < first->key)) {
            first = e;
        }
    };
    if (const Bucket *b = peers_at(x.v4, addr4(a))) {
        consider(first_in(*b, [&](const Entry &e) { return peer_match4(e, a, vrf_id); }));
    }
    subnets_holding(x.v4, host_prefix4(a), [&](const Bucket &b) {
        consider(
            first_in(b, [&](const Entry &e) { return vrf_passes(e, vrf_id) && !peer_entry4(e); }));
        return false;
    });
    return first != nullptr ? first->ifp : nullptr;
}

}  // namespace if_index
