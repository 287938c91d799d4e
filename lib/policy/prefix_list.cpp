#include "lib/policy/prefix_list.h"

#include <endian.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/core/avl.h"
#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/rule_index.h"
#include "pal/pal_assert.h"

// The entries of a list as rules, in list order, and per place the matches
// that stopped there since the counters were last brought up to date: each
// such match examined every entry up to that place, and one that found
// nothing examined them all. Made after a change once a few matches have
// walked the list (rule_index::BuildGate).
struct prefix_list_compiled {
    struct Place {
        uint32_t stops;
        int32_t type;
    };
    bool built = false;
    uint32_t misses = 0;
    rule_index::BuildGate gate;
    rule_index::Matcher matcher{std::vector<rule_index::Rule>{}};
    std::vector<Place> places;
    std::vector<prefix_list_entry *> entries;
};

namespace {

constexpr const char *kUnit = "plist";
constexpr uint32_t kSeqMax = 0xffffffffu;

size_t family_bytes(uint8_t family) {
    switch (family) {
        case AF_INET:
            return IPV4_MAX_BYTELEN;
        case AF_INET6:
            return IPV6_MAX_BYTELEN;
        default:
            return 0;
    }
}

template <typename T>
int cmp3(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int cmp_seq(void *a, void *b) {
    return cmp3(static_cast<prefix_list_entry *>(a)->seq, static_cast<prefix_list_entry *>(b)->seq);
}

// Rule order: the values the duplicate check and the entry lookup compare,
// then the number, so equal rules lie side by side in number order.
int cmp_rule_values(const prefix_list_entry *a, const prefix_list_entry *b) {
    if (int r = cmp3(a->prefix.family, b->prefix.family)) {
        return r;
    }
    if (int r = cmp3(a->prefix.prefixlen, b->prefix.prefixlen)) {
        return r;
    }
    size_t n = family_bytes(a->prefix.family);
    if (int r =
            std::memcmp(a->prefix.u.val, b->prefix.u.val, n != 0 ? n : sizeof a->prefix.u.val)) {
        return r;
    }
    if (int r = cmp3(a->type, b->type)) {
        return r;
    }
    if (int r = cmp3(a->le, b->le)) {
        return r;
    }
    if (int r = cmp3(a->ge, b->ge)) {
        return r;
    }
    return cmp3(a->eq, b->eq);
}

int cmp_rule(void *a, void *b) {
    auto *x = static_cast<prefix_list_entry *>(a);
    auto *y = static_cast<prefix_list_entry *>(b);
    if (int r = cmp_rule_values(x, y)) {
        return r;
    }
    return cmp3(x->seq, y->seq);
}

bool same_rule(const prefix_list_entry *a, const prefix_list_entry *b) {
    return cmp_rule_values(a, b) == 0 && prefix_same(&a->prefix, &b->prefix);
}

// The first entry, in number order, holding the rule of `key` (its number
// ignored). Entries in a list always have a number, so a key numbered 0
// lies just before them.
prefix_list_entry *first_with_rule(prefix_list *plist, const prefix_list_entry &key) {
    prefix_list_entry probe = key;
    probe.seq = 0;
    avl_node *n = avl_search_greater(plist->by_rule, &probe);
    if (n == nullptr) {
        return nullptr;
    }
    auto *e = static_cast<prefix_list_entry *>(n->data);
    return cmp_rule_values(e, &key) == 0 ? e : nullptr;
}

void index_add(prefix_list *plist, prefix_list_entry *e) {
    if (plist->by_seq == nullptr) {
        avl_create(&plist->by_seq, 0, cmp_seq);
        avl_create(&plist->by_rule, 0, cmp_rule);
    }
    avl_insert(plist->by_seq, e);
    avl_insert(plist->by_rule, e);
}

void index_remove(prefix_list *plist, prefix_list_entry *e) {
    avl_remove(plist->by_seq, e);
    avl_remove(plist->by_rule, e);
}

// An entry as a rule: a prefix whose first bits (the entry's own length of
// them, at most 128; the family is not looked at) agree with the entry's,
// and whose length is the entry's own at least and one its le and ge rule
// takes. Inlined whole, so that the walk reads the lengths only of an
// entry whose bits agree.
__attribute__((always_inline)) inline rule_index::Rule entry_rule(const prefix_list_entry *e,
                                                                  uint32_t pos) {
    rule_index::Rule r;
    const int64_t elen = e->prefix.prefixlen;
    rule_index::load_bits(e->prefix.u.val, sizeof e->prefix.u.val, r.v);
    rule_index::lead_mask(std::min<unsigned>(elen, IPV6_MAX_BITLEN), r.m);
    int64_t lo = elen;
    int64_t hi = elen;
    if (e->le != 0) {
        lo = e->ge != 0 ? e->ge : 0;
        hi = e->le;
    } else if (e->ge != 0) {
        lo = e->ge;
        hi = 255;
    }
    lo = std::max(lo, elen);
    hi = std::min<int64_t>(hi, 255);
    if (lo > hi) {
        r.lo = 1;  // never
        r.hi = 0;
    } else {
        r.lo = static_cast<unsigned>(lo);
        r.hi = static_cast<unsigned>(hi);
    }
    r.pos = pos;
    return r;
}

// What a match asks: only the query's own length of bits can decide (no
// entry looks further), and no entry asks for the query's mask.
rule_index::Query query_of(const prefix *p) {
    rule_index::Query q;
    q.len = p->prefixlen;
    const unsigned bytes = (std::min<unsigned>(q.len, IPV6_MAX_BITLEN) + 7) / 8;
    if (bytes <= IPV4_MAX_BYTELEN) {
        // Every prefix record holds an IPv4 address's bytes at least.
        uint32_t w;
        std::memcpy(&w, p->u.val, sizeof w);
        q.a[0] = static_cast<uint64_t>(be32toh(w)) << 32;
        q.a[1] = 0;
    } else {
        rule_index::load_bits(p->u.val, bytes, q.a);
    }
    q.q[0] = q.q[1] = 0;
    return q;
}

void build(prefix_list *plist, prefix_list_compiled *c) {
    const auto n = static_cast<size_t>(std::max(plist->count, 0));
    std::vector<rule_index::Rule> rules;
    rules.reserve(n);
    c->places.reserve(n);
    c->entries.reserve(n);
    uint32_t pos = 0;
    for (prefix_list_entry *e = plist->head; e != nullptr; e = e->next, pos++) {
        rules.push_back(entry_rule(e, pos));
        c->places.push_back({0, e->type});
        c->entries.push_back(e);
    }
    c->matcher = rule_index::Matcher(rules);
    c->built = true;
}

// True when the list is compiled now; false when this match walks.
__attribute__((noinline)) bool build_after_walks(prefix_list *plist) {
    if (plist->compiled == nullptr) {
        plist->compiled = new prefix_list_compiled();
    }
    prefix_list_compiled *c = plist->compiled;
    if (c->gate.walk()) {
        return false;
    }
    build(plist, c);
    return true;
}

// Before the entries change: counts in, compiled form out.
void forget_compiled(prefix_list *plist) {
    if (plist->compiled != nullptr) {
        prefix_list_counters_sync(plist);
        delete plist->compiled;
        plist->compiled = nullptr;
    }
}

void unlink_entry(prefix_list *plist, prefix_list_entry *e) {
    forget_compiled(plist);
    index_remove(plist, e);
    if (e->prev != nullptr) {
        e->prev->next = e->next;
    } else {
        plist->head = e->next;
    }
    if (e->next != nullptr) {
        e->next->prev = e->prev;
    } else {
        plist->tail = e->prev;
    }
    e->next = e->prev = nullptr;
    plist->count--;
}

void run_hook(prefix_list_hook_fn fn) {
    if (fn != nullptr) {
        fn();
    }
}

// The walk the three matchers share: every entry examined gains a
// reference, the deciding one a hit.
template <typename Match>
int walk_apply(prefix_list *plist, Match match) {
    if (plist == nullptr) {
        return PREFIX_NO_MATCH;
    }
    if (plist->head == nullptr) {
        return PREFIX_PERMIT;
    }
    for (prefix_list_entry *e = plist->head; e != nullptr; e = e->next) {
        e->refcnt++;
        if (match(e)) {
            e->hitcnt++;
            return e->type;
        }
    }
    return PREFIX_NO_MATCH;
}

// The plain walk of prefix_list_apply, a call of its own so that the
// compiled match stays short: a list walks only for the few matches after
// a change (the caller marks that branch unlikely, which also keeps the
// compiled path laid out straight).
__attribute__((noinline)) int walk_takes(prefix_list *plist, const prefix *p) {
    const rule_index::Query q = query_of(p);
    return walk_apply(
        plist, [&q](const prefix_list_entry *e) { return rule_index::takes(entry_rule(e, 0), q); });
}

int finish_master(prefix_master *master) {
    if (master == nullptr) {
        return 0;
    }
    while (master->first != nullptr) {
        prefix_list_delete(master->first);
    }
    pal_assert_unit(kUnit, master->first == nullptr && master->last == nullptr);
    master->seqnum = 1;
    master->recent = nullptr;
    return 1;
}

}  // namespace

extern "C" {

struct prefix_master *prefix_master_get(struct kva_vr *vr, uint16_t afi) {
    if (vr == nullptr) {
        return nullptr;
    }
    switch (afi) {
        case AFI_IP:
            return &vr->prefix_ipv4;
        case AFI_IP6:
            return &vr->prefix_ipv6;
        case AFI_ORF:
            return &vr->prefix_orf;
        default:
            return nullptr;
    }
}

struct prefix_list *prefix_list_lookup(struct kva_vr *vr, uint16_t afi, const char *name) {
    prefix_master *master = prefix_master_get(vr, afi);
    if (master == nullptr || name == nullptr) {
        return nullptr;
    }
    for (prefix_list *pl = master->first; pl != nullptr; pl = pl->next) {
        int r = std::strcmp(pl->name, name);
        if (r == 0) {
            return pl;
        }
        if (r > 0) {
            break;  // names are in order: it is not further on
        }
    }
    return nullptr;
}

struct prefix_list *prefix_list_new(void) {
    return static_cast<prefix_list *>(mfh_calloc(MTYPE_PREFIX_LIST, sizeof(prefix_list)));
}

void prefix_list_free(struct prefix_list *plist) {
    if (plist == nullptr) {
        return;
    }
    avl_tree_free(&plist->by_seq, nullptr);
    avl_tree_free(&plist->by_rule, nullptr);
    delete plist->compiled;
    pal_mem_free(MTYPE_PREFIX_LIST, plist);
}

struct prefix_list_entry *prefix_list_entry_new(void) {
    return static_cast<prefix_list_entry *>(
        mfh_calloc(MTYPE_PREFIX_LIST_ENTRY, sizeof(prefix_list_entry)));
}

void prefix_list_entry_free(struct prefix_list_entry *pentry) {
    pal_mem_free(MTYPE_PREFIX_LIST_ENTRY, pentry);
}

struct prefix_list *prefix_list_insert(struct kva_vr *vr, uint16_t afi, const char *name) {
    prefix_master *master = prefix_master_get(vr, afi);
    if (master == nullptr || name == nullptr) {
        return nullptr;
    }
    // The configuration text writes the IPv4 and IPv6 lists by name.
    if (afi != AFI_ORF && !policy_name_writable(name)) {
        return nullptr;
    }
    prefix_list *plist = prefix_list_new();
    plist->name = mfh_strdup(MTYPE_PREFIX_LIST_STR, name);
    plist->master = master;

    prefix_list *after = master->first;
    while (after != nullptr && std::strcmp(after->name, name) <= 0) {
        after = after->next;
    }
    // Goes before `after`, or last.
    plist->next = after;
    plist->prev = after != nullptr ? after->prev : master->last;
    if (plist->prev != nullptr) {
        plist->prev->next = plist;
    } else {
        master->first = plist;
    }
    if (after != nullptr) {
        after->prev = plist;
    } else {
        master->last = plist;
    }
    return plist;
}

struct prefix_list *prefix_list_get(struct kva_vr *vr, uint16_t afi, const char *name) {
    if (prefix_list *plist = prefix_list_lookup(vr, afi, name)) {
        return plist;
    }
    return prefix_list_insert(vr, afi, name);
}

void prefix_list_delete(struct prefix_list *plist) {
    if (plist == nullptr) {
        return;
    }
    prefix_master *master = plist->master;
    delete plist->compiled;  // its counts die with the entries
    plist->compiled = nullptr;
    for (prefix_list_entry *e = plist->head; e != nullptr;) {
        prefix_list_entry *next = e->next;
        prefix_list_entry_free(e);
        plist->count--;
        e = next;
    }
    plist->head = plist->tail = nullptr;

    if (plist->prev != nullptr) {
        plist->prev->next = plist->next;
    } else if (master != nullptr) {
        master->first = plist->next;
    }
    if (plist->next != nullptr) {
        plist->next->prev = plist->prev;
    } else if (master != nullptr) {
        master->last = plist->prev;
    }
    pal_mem_free(MTYPE_PREFIX_LIST_DESC, plist->desc);
    if (master != nullptr) {
        master->recent = nullptr;
    }
    pal_mem_free(MTYPE_PREFIX_LIST_STR, plist->name);
    prefix_list_free(plist);
    if (master != nullptr) {
        run_hook(master->delete_hook);
    }
}

struct prefix_list_entry *prefix_list_entry_make(const struct prefix *prefix, int type,
                                                 uint32_t seq, int le, int ge, int eq, int any) {
    prefix_list_entry *e = prefix_list_entry_new();
    if (prefix != nullptr) {
        prefix_copy(&e->prefix, prefix);
    }
    e->type = type;
    e->seq = seq;
    e->le = le;
    e->ge = ge;
    e->eq = eq;
    e->any = any;
    return e;
}

uint32_t prefix_new_seq_get(struct prefix_list *plist) {
    if (plist == nullptr || plist->tail == nullptr) {
        return PREFIX_LIST_SEQ_STEP;
    }
    // The tail holds the highest number.
    uint32_t base = plist->tail->seq - plist->tail->seq % PREFIX_LIST_SEQ_STEP;
    if (base > kSeqMax - PREFIX_LIST_SEQ_STEP) {
        return 0;
    }
    return base + PREFIX_LIST_SEQ_STEP;
}

struct prefix_list_entry *prefix_seq_check(struct prefix_list *plist, uint32_t seq) {
    if (plist == nullptr) {
        return nullptr;
    }
    prefix_list_entry key{};
    key.seq = seq;
    avl_node *n = avl_search(plist->by_seq, &key);
    return n != nullptr ? static_cast<prefix_list_entry *>(n->data) : nullptr;
}

struct prefix_list_entry *prefix_entry_dup_check(struct prefix_list *plist,
                                                 struct prefix_list_entry *new_entry) {
    if (plist == nullptr || new_entry == nullptr || plist->by_rule == nullptr) {
        return nullptr;
    }
    uint32_t seq = new_entry->seq != 0 ? new_entry->seq : prefix_new_seq_get(plist);
    // Equal rules lie together in number order: at most the candidate's
    // own number stands in front of a duplicate.
    prefix_list_entry *e = first_with_rule(plist, *new_entry);
    for (int i = 0; e != nullptr && i < 2; i++) {
        if (!same_rule(e, new_entry)) {
            return nullptr;
        }
        if (e->seq != seq) {
            return e;
        }
        prefix_list_entry key = *e;
        avl_node *n = avl_search(plist->by_rule, &key);
        n = avl_getnext(plist->by_rule, n);
        e = n != nullptr ? static_cast<prefix_list_entry *>(n->data) : nullptr;
    }
    return nullptr;
}

struct prefix_list_entry *prefix_list_entry_lookup(struct prefix_list *plist,
                                                   const struct prefix *prefix, int type,
                                                   uint32_t seq, int le, int ge, int eq) {
    if (plist == nullptr || prefix == nullptr || plist->by_rule == nullptr) {
        return nullptr;
    }
    prefix_list_entry key{};
    prefix_copy(&key.prefix, prefix);
    key.type = type;
    key.seq = seq;
    key.le = le;
    key.ge = ge;
    key.eq = eq;
    prefix_list_entry *e = nullptr;
    if (seq != 0) {
        avl_node *n = avl_search(plist->by_rule, &key);
        e = n != nullptr ? static_cast<prefix_list_entry *>(n->data) : nullptr;
    } else {
        e = first_with_rule(plist, key);
    }
    return e != nullptr && prefix_same(&e->prefix, prefix) ? e : nullptr;
}

int prefix_list_entry_add(struct prefix_list *plist, struct prefix_list_entry *pentry) {
    pal_assert_unit(kUnit, plist != nullptr && pentry != nullptr);
    forget_compiled(plist);
    if (pentry->seq == 0) {
        pentry->seq = prefix_new_seq_get(plist);
        if (pentry->seq == 0) {
            return POLICY_ERR_LIMIT;
        }
    }
    if (prefix_list_entry *old = prefix_seq_check(plist, pentry->seq)) {
        // Replaced quietly: no hook, and the list stays even if empty.
        unlink_entry(plist, old);
        prefix_list_entry_free(old);
    }

    index_add(plist, pentry);
    avl_node *n = avl_search_greater(plist->by_seq, pentry);
    auto *before = n != nullptr ? static_cast<prefix_list_entry *>(n->data) : nullptr;
    pentry->next = before;
    pentry->prev = before != nullptr ? before->prev : plist->tail;
    if (pentry->prev != nullptr) {
        pentry->prev->next = pentry;
    } else {
        plist->head = pentry;
    }
    if (before != nullptr) {
        before->prev = pentry;
    } else {
        plist->tail = pentry;
    }
    plist->count++;

    if (prefix_master *master = plist->master) {
        run_hook(master->add_hook);
        master->recent = plist;
    }
    return 0;
}

void prefix_list_entry_delete(struct prefix_list *plist, struct prefix_list_entry *pentry,
                              int update) {
    if (plist == nullptr || pentry == nullptr) {
        return;
    }
    unlink_entry(plist, pentry);
    prefix_list_entry_free(pentry);
    if (!update) {
        return;
    }
    prefix_master *master = plist->master;
    if (master != nullptr) {
        run_hook(master->delete_hook);
    }
    if (plist->head != nullptr || plist->desc != nullptr) {
        if (master != nullptr) {
            master->recent = plist;
        }
    } else {
        prefix_list_delete(plist);
    }
}

int prefix_list_install(struct kva_vr *vr, uint16_t afi, const char *name, int type,
                        const struct prefix *prefix, uint32_t seq, int ge, int le, int eq,
                        int any) {
    prefix_list *plist = prefix_list_get(vr, afi, name);
    if (plist == nullptr) {
        return POLICY_ERR_INVALID_VALUE;
    }
    prefix_list_entry *e = prefix_list_entry_make(prefix, type, seq, le, ge, eq, any);
    int rc = prefix_entry_dup_check(plist, e) != nullptr ? POLICY_ERR_DUPLICATE
                                                         : prefix_list_entry_add(plist, e);
    if (rc != 0) {
        prefix_list_entry_free(e);
    }
    return rc;
}

int prefix_list_uninstall(struct kva_vr *vr, uint16_t afi, const char *name,
                          const struct prefix *prefix, int type, uint32_t seq, int ge, int le,
                          int eq) {
    prefix_list *plist = prefix_list_lookup(vr, afi, name);
    prefix_list_entry *e = prefix_list_entry_lookup(plist, prefix, type, seq, le, ge, eq);
    if (e == nullptr) {
        return POLICY_ERR_NOT_FOUND;
    }
    prefix_list_entry_delete(plist, e, 1);
    return 0;
}

const char *prefix_list_type_str(int type) {
    switch (type) {
        case PREFIX_DENY:
            return "deny";
        case PREFIX_PERMIT:
            return "permit";
        default:
            return "";
    }
}

int prefix_list_apply(struct prefix_list *plist, const struct prefix *p) {
    if (p == nullptr || plist == nullptr) {
        return PREFIX_NO_MATCH;
    }
    // A compiled list is not empty: a change drops the compiled form.
    prefix_list_compiled *c = plist->compiled;
    if (c == nullptr || !c->built) [[unlikely]] {
        if (plist->head == nullptr) {
            return PREFIX_PERMIT;
        }
        if (!build_after_walks(plist)) {
            return walk_takes(plist, p);
        }
        c = plist->compiled;
    }
    const rule_index::Query q = query_of(p);
    uint32_t pos = c->matcher.first(q, nullptr, nullptr);
    if (pos == rule_index::kNone) {
        c->misses++;
        return PREFIX_NO_MATCH;
    }
    prefix_list_compiled::Place &place = c->places[pos];
    place.stops++;
    return place.type;
}

void prefix_list_counters_sync(struct prefix_list *plist) {
    if (plist == nullptr || plist->compiled == nullptr || !plist->compiled->built) {
        // Walks count on the entries themselves.
        return;
    }
    prefix_list_compiled *c = plist->compiled;
    // Walked from the end: an entry was examined by every match that
    // stopped at it or further on, and by every match that found nothing.
    uint32_t examined = c->misses;
    for (size_t i = c->entries.size(); i-- > 0;) {
        uint32_t stops = c->places[i].stops;
        examined += stops;
        c->entries[i]->refcnt += examined;
        c->entries[i]->hitcnt += stops;
        c->places[i].stops = 0;
    }
    c->misses = 0;
}

int prefix_list_apply_exact(struct prefix_list *plist, const struct prefix *p) {
    if (p == nullptr) {
        return PREFIX_NO_MATCH;
    }
    return walk_apply(plist,
                      [&](const prefix_list_entry *e) { return prefix_same(&e->prefix, p) != 0; });
}

int prefix_list_apply_func(struct prefix_list *plist, prefix_list_match_fn fn, void *arg) {
    return walk_apply(plist, [&](const prefix_list_entry *e) {
        return fn != nullptr && fn(arg, &e->prefix) != 0;
    });
}

void prefix_list_add_hook(struct kva_vr *vr, prefix_list_hook_fn fn) {
    if (vr == nullptr) {
        return;
    }
    vr->prefix_ipv4.add_hook = fn;
    vr->prefix_ipv6.add_hook = fn;
}

void prefix_list_delete_hook(struct kva_vr *vr, prefix_list_hook_fn fn) {
    if (vr == nullptr) {
        return;
    }
    vr->prefix_ipv4.delete_hook = fn;
    vr->prefix_ipv6.delete_hook = fn;
}

int prefix_list_finish_ipv4(struct kva_vr *vr) {
    return finish_master(prefix_master_get(vr, AFI_IP));
}

int prefix_list_finish_ipv6(struct kva_vr *vr) {
    return finish_master(prefix_master_get(vr, AFI_IP6));
}

int prefix_list_finish_orf(struct kva_vr *vr) {
    return finish_master(prefix_master_get(vr, AFI_ORF));
}

int prefix_list_finish(struct kva_vr *vr) {
    prefix_list_finish_ipv4(vr);
    prefix_list_finish_ipv6(vr);
    return prefix_list_finish_orf(vr);
}

}  // extern "C"
