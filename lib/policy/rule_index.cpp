#include "lib/policy/rule_index.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace rule_index {

namespace {

// Below this many rules with a mask a scan is as quick as the index.
constexpr size_t kIndexMinRules = 24;
// The index pays when each mask it probes stands for this many rules.
constexpr size_t kRulesPerProbe = 8;

constexpr uint32_t kEmpty = kNone;

}  // namespace

uint8_t Matcher::shape_of(const Rule &r) {
    if (r.opaque) {
        return kOpaque;
    }
    uint8_t shape = 0;
    if ((r.m[1] | r.s[1]) != 0) {
        shape |= kWide;
    }
    if ((r.s[0] | r.s[1]) != 0) {
        shape |= kSpan;
    }
    if (r.dm != 0) {
        shape |= kSecond;
    }
    if (((r.m[0] | r.s[0] | r.dm) & 0xffffffffu) != 0) {
        shape |= kLow;
    }
    return shape;
}

namespace {

uint64_t hash_key(uint64_t k0, uint64_t k1, uint32_t group) {
    uint64_t x = k0 ^ (k1 * 0x9e3779b97f4a7c15ull) ^ (group * 0xc2b2ae3d27d4eb4full);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

// Masks numbered in the order they first come; a list's rules mostly
// repeat the mask before them.
class MaskIds {
  public:
    // The mask's number, and whether it is new.
    std::pair<uint32_t, bool> get(uint64_t m0, uint64_t m1) {
        if (have_last_ && m0 == last_[0] && m1 == last_[1]) {
            return {last_id_, false};
        }
        auto [it, fresh] = ids_.emplace(Key{m0, m1}, static_cast<uint32_t>(ids_.size()));
        have_last_ = true;
        last_[0] = m0;
        last_[1] = m1;
        last_id_ = it->second;
        return {it->second, fresh};
    }
    size_t size() const { return ids_.size(); }

  private:
    struct Key {
        uint64_t m0, m1;
        bool operator==(const Key &o) const { return m0 == o.m0 && m1 == o.m1; }
    };
    struct Hash {
        size_t operator()(const Key &k) const { return hash_key(k.m0, k.m1, 0); }
    };
    std::unordered_map<Key, uint32_t, Hash> ids_;
    bool have_last_ = false;
    uint64_t last_[2] = {0, 0};
    uint32_t last_id_ = 0;
};

}  // namespace

Matcher::Matcher(const std::vector<Rule> &rules) {
    std::vector<const Rule *> live;
    live.reserve(rules.size());
    for (const Rule &r : rules) {
        if (r.opaque || (r.lo <= r.hi && r.lo <= 255)) {
            live.push_back(&r);
        }
    }
    // Rules with a mask go into the index when there are enough of them
    // per mask; every other rule is scanned.
    auto keyed = [](const Rule &r) { return !r.opaque && (r.m[0] | r.m[1]) != 0; };
    std::vector<const Rule *> keyed_rules;
    for (const Rule *r : live) {
        if (keyed(*r)) {
            keyed_rules.push_back(r);
        }
    }
    bool index = false;
    if (keyed_rules.size() >= kIndexMinRules) {
        MaskIds masks;
        for (const Rule *r : keyed_rules) {
            masks.get(r->m[0], r->m[1]);
            if (masks.size() * kRulesPerProbe > keyed_rules.size()) {
                break;
            }
        }
        index = masks.size() * kRulesPerProbe <= keyed_rules.size();
    }
    if (index) {
        build_index(keyed_rules);
    }
    for (const Rule *r : live) {
        if (index && keyed(*r)) {
            continue;
        }
        add_linear(*r, shape_of(*r));
    }
    // Past the end, lanes that never match: a whole mask, an empty range.
    for (int i = 0; i < 4; i++) {
        v32_.push_back(0);
        m32_.push_back(~0u);
        s32_.push_back(0);
        d32_.push_back(0);
        dm32_.push_back(0);
        lo_.push_back(1);
        hi_.push_back(0);
    }
    // One run without an index, an opaque rule or bits past the first 32:
    // a short list, held in the matcher itself.
    const auto n = static_cast<uint32_t>(pos_.size());
    if (groups_.empty() && segments_.size() == 1 &&
        (segments_[0].shape & (kOpaque | kWide | kLow)) == 0 && n <= kSmall) {
        small_n_ = n;
        small_shape_ = segments_[0].shape;
        for (uint32_t k = 0; k < kSmall; k++) {
            bool real = k < n;
            small_v_[k] = real ? v32_[k] : 0;
            small_m_[k] = real ? m32_[k] : ~0u;
            small_s_[k] = real ? s32_[k] : 0;
            small_d_[k] = real ? d32_[k] : 0;
            small_dm_[k] = real ? dm32_[k] : 0;
            small_lo_[k] = real ? lo_[k] : 1;
            small_hi_[k] = real ? hi_[k] : 0;
            small_pos_[k] = real ? pos_[k] : kNone;
        }
    }
}

void Matcher::add_linear(const Rule &r, uint8_t shape) {
    auto k = static_cast<uint32_t>(pos_.size());
    w0_.push_back({r.v[0] & (r.m[0] | r.s[0]), r.m[0]});
    w1_.push_back({r.v[1] & (r.m[1] | r.s[1]), r.m[1]});
    s0_.push_back(r.s[0]);
    s1_.push_back(r.s[1]);
    d_.push_back(r.d & r.dm);
    dm_.push_back(r.dm);
    v32_.push_back(static_cast<uint32_t>(w0_.back().v >> 32));
    m32_.push_back(static_cast<uint32_t>(r.m[0] >> 32));
    s32_.push_back(static_cast<uint32_t>(r.s[0] >> 32));
    d32_.push_back(static_cast<uint32_t>(d_.back() >> 32));
    dm32_.push_back(static_cast<uint32_t>(r.dm >> 32));
    lo_.push_back(static_cast<uint8_t>(r.lo));
    hi_.push_back(static_cast<uint8_t>(std::min(r.hi, 255u)));
    pos_.push_back(r.pos);
    // A run takes every shape of its rules: a rule tested with more words
    // than it uses gives the same answer (the extra words are zero).
    // Opaque rules run apart.
    if (!segments_.empty() && segments_.back().end == k) {
        Segment &last = segments_.back();
        bool last_opaque = (last.shape & kOpaque) != 0;
        bool opaque = (shape & kOpaque) != 0;
        if (last_opaque == opaque) {
            last.shape |= shape;
            last.end = k + 1;
            return;
        }
    }
    segments_.push_back({k, k + 1, shape});
}

void Matcher::build_index(const std::vector<const Rule *> &rules) {
    // Groups in the order of their first rule: a group whose first rule
    // comes after the best match so far cannot improve on it.
    MaskIds ids;
    std::vector<uint32_t> group_of(rules.size());
    for (size_t i = 0; i < rules.size(); i++) {
        const Rule *r = rules[i];
        auto [id, fresh] = ids.get(r->m[0], r->m[1]);
        const auto lo = static_cast<uint8_t>(r->lo);
        const auto hi = static_cast<uint8_t>(std::min(r->hi, 255u));
        if (fresh) {
            groups_.push_back({{r->m[0], r->m[1]}, id, r->pos, lo, hi});
        }
        Group &g = groups_[id];
        g.lo = std::min(g.lo, lo);
        g.hi = std::max(g.hi, hi);
        group_of[i] = id;
    }
    size_t cap = 16;
    while (cap < rules.size() * 2) {
        cap *= 2;
    }
    slots_.assign(cap, Slot{{0, 0}, kEmpty, kNone, 0, 0, 0});
    slot_mask_ = cap - 1;
    // Eight bits of the filter per rule, at least a cache line's worth.
    size_t bits = 512;
    while (bits < rules.size() * 8) {
        bits *= 2;
    }
    filter_.assign(bits / 64, 0);
    filter_mask_ = bits - 1;
    // Which slot each rule joins, and how many rules each slot keeps in
    // extra_; laid out per slot afterwards, in list order.
    std::vector<uint32_t> slot_of(rules.size());
    std::vector<uint32_t> extras(cap, 0);
    // Hashes first, so that each slot is asked for a few rules ahead.
    std::vector<uint64_t> hashes(rules.size());
    for (size_t i = 0; i < rules.size(); i++) {
        const Rule *r = rules[i];
        hashes[i] = hash_key(r->v[0] & r->m[0], r->v[1] & r->m[1], group_of[i]);
    }
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < rules.size(); i++) {
        if (i + kAhead < rules.size()) {
            __builtin_prefetch(&slots_[hashes[i + kAhead] & slot_mask_]);
        }
        const Rule *r = rules[i];
        const bool checked = (shape_of(*r) & (kSpan | kSecond)) != 0;
        uint64_t k0 = r->v[0] & r->m[0];
        uint64_t k1 = r->v[1] & r->m[1];
        uint32_t g = group_of[i];
        const uint64_t h = hashes[i];
        const uint64_t bit = (h >> 32) & filter_mask_;
        filter_[bit / 64] |= 1ull << (bit % 64);
        uint64_t at = h & slot_mask_;
        while (slots_[at].group != kEmpty &&
               !(slots_[at].group == g && slots_[at].k[0] == k0 && slots_[at].k[1] == k1)) {
            at = (at + 1) & slot_mask_;
        }
        Slot &s = slots_[at];
        bool fresh = s.group == kEmpty;
        if (fresh) {
            s.k[0] = k0;
            s.k[1] = k1;
            s.group = g;
        }
        if (fresh && !checked) {
            s.pos = r->pos;
            s.lo = static_cast<uint8_t>(r->lo);
            s.hi = static_cast<uint8_t>(std::min(r->hi, 255u));
            slot_of[i] = kNone;  // kept in the slot
        } else {
            extras[at]++;
            slot_of[i] = static_cast<uint32_t>(at);
        }
    }
    // extra_[0] ends every slot that has no rule there.
    uint32_t next = 1;
    for (size_t at = 0; at < cap; at++) {
        slots_[at].more = extras[at] != 0 ? next : 0;
        next += extras[at] != 0 ? extras[at] + 1 : 0;
    }
    extra_.assign(next, Candidate{kNone, kNone, 0, 0});
    std::fill(extras.begin(), extras.end(), 0);
    for (size_t i = 0; i < rules.size(); i++) {
        if (slot_of[i] == kNone) {
            continue;
        }
        const Rule *r = rules[i];
        Candidate c{r->pos, kNone, static_cast<uint8_t>(r->lo),
                    static_cast<uint8_t>(std::min(r->hi, 255u))};
        if ((shape_of(*r) & (kSpan | kSecond)) != 0) {
            c.check = static_cast<uint32_t>(checks_.size());
            checks_.push_back(
                {{r->v[0], r->v[1]}, {r->m[0], r->m[1]}, {r->s[0], r->s[1]}, r->d, r->dm});
        }
        extra_[slots_[slot_of[i]].more + extras[slot_of[i]]++] = c;
    }
}

const Matcher::Slot *Matcher::find_from(uint64_t at, uint64_t k0, uint64_t k1,
                                        uint32_t group) const {
    for (;;) {
        const Slot &s = slots_[at];
        if (s.group == group && s.k[0] == k0 && s.k[1] == k1) {
            return &s;
        }
        if (s.group == kEmpty) {
            return nullptr;
        }
        at = (at + 1) & slot_mask_;
    }
}

bool Matcher::accepts(const Candidate &c, const Query &q) const {
    if (q.len < c.lo || q.len > c.hi) {
        return false;
    }
    if (c.check == kNone) {
        return true;
    }
    const Check &k = checks_[c.check];
    uint64_t x = (q.a[0] ^ k.v[0]) & (k.m[0] | (q.q[0] & k.s[0]));
    x |= (q.a[1] ^ k.v[1]) & (k.m[1] | (q.q[1] & k.s[1]));
    x |= (q.a[0] ^ k.d) & q.q[0] & k.dm;
    return x == 0;
}

// The first rule of a slot that takes the query, if it comes before
// best; best otherwise.
uint32_t Matcher::take(const Slot *s, const Query &q, uint32_t best) const {
    if (s->pos < best && s->lo <= q.len && q.len <= s->hi) {
        return s->pos;
    }
    // In list order, up to the end mark (whose place is kNone).
    for (const Candidate *c = &extra_[s->more]; c->pos < best; c++) {
        if (accepts(*c, q)) {
            return c->pos;
        }
    }
    return best;
}

// Where a group's key for the query would be, or ~0 when the filter says
// it is in no slot.
uint64_t Matcher::locate(const Group &g, const Query &q, uint64_t key[2]) const {
    if (q.len < g.lo || q.len > g.hi) {
        return ~0ull;
    }
    key[0] = q.a[0] & g.m[0];
    key[1] = q.a[1] & g.m[1];
    const uint64_t h = hash_key(key[0], key[1], g.id);
    const uint64_t bit = (h >> 32) & filter_mask_;
    if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) {
        return ~0ull;
    }
    return h & slot_mask_;
}

uint32_t Matcher::index_first(const Query &q) const {
    uint64_t key[2];
    if (groups_.size() == 1) {
        uint64_t at = locate(groups_[0], q, key);
        const Slot *s = at == ~0ull ? nullptr : find_from(at, key[0], key[1], groups_[0].id);
        return s == nullptr ? kNone : take(s, q, kNone);
    }
    // The slots of a batch of masks are asked for together, so that their
    // cache misses overlap, then probed in order.
    constexpr size_t kBatch = 16;
    uint64_t keys[kBatch][2];
    uint64_t at[kBatch];
    uint32_t best = kNone;
    for (size_t base = 0; base < groups_.size(); base += kBatch) {
        const size_t n = std::min(kBatch, groups_.size() - base);
        const Group *gs = &groups_[base];
        for (size_t i = 0; i < n; i++) {
            at[i] = locate(gs[i], q, keys[i]);
            if (at[i] != ~0ull) {
                __builtin_prefetch(&slots_[at[i]]);
            }
        }
        for (size_t i = 0; i < n; i++) {
            if (gs[i].first_pos >= best) {
                return best;
            }
            if (at[i] == ~0ull) {
                continue;
            }
            if (const Slot *s = find_from(at[i], keys[i][0], keys[i][1], gs[i].id)) {
                best = take(s, q, best);
            }
        }
    }
    return best;
}

uint32_t Matcher::first_small_tested(const Query &q) const {
    return first_short(q);
}

uint32_t Matcher::settle_small(uint32_t k, const Query &q) const {
    const auto a = static_cast<uint32_t>(q.a[0] >> 32);
    const auto qm = static_cast<uint32_t>(q.q[0] >> 32);
    for (uint32_t i = k; i < k + 4; i++) {
        uint32_t x = (a ^ small_v_[i]) & (small_m_[i] | (qm & small_s_[i]));
        x |= (a ^ small_d_[i]) & qm & small_dm_[i];
        if (x == 0 && small_lo_[i] <= q.len && q.len <= small_hi_[i]) {
            return small_pos_[i];
        }
    }
    return kNone;
}

uint32_t Matcher::scan_shape(uint8_t shape, uint32_t k, uint32_t end, const Query &q) const {
    switch (shape) {
        case 0:
            return scan_lanes<false, false>(k, end, q);
        case kSpan:
            return scan_lanes<true, false>(k, end, q);
        case kSecond:
            return scan_lanes<false, true>(k, end, q);
        case kSecond | kSpan:
            return scan_lanes<true, true>(k, end, q);
        case kLow:
            return scan_run<false, false, false>(k, end, q);
        case kLow | kSpan:
            return scan_run<false, true, false>(k, end, q);
        case kLow | kSecond:
            return scan_run<false, false, true>(k, end, q);
        case kLow | kSecond | kSpan:
            return scan_run<false, true, true>(k, end, q);
    }
    // The second word: the low bits of the first come with it.
    switch (shape & (kSpan | kSecond)) {
        case 0:
            return scan_run<true, false, false>(k, end, q);
        case kSpan:
            return scan_run<true, true, false>(k, end, q);
        case kSecond:
            return scan_run<true, false, true>(k, end, q);
        default:
            return scan_run<true, true, true>(k, end, q);
    }
}

uint32_t Matcher::scan(const Segment &seg, uint32_t end, const Query &q, OpaqueFn fn,
                       const void *ctx) const {
    if ((seg.shape & kOpaque) == 0) {
        return scan_shape(seg.shape, seg.begin, end, q);
    }
    for (uint32_t k = seg.begin; k < end; k++) {
        if (fn != nullptr && fn(ctx, pos_[k])) {
            return k;
        }
    }
    return kNone;
}

uint32_t Matcher::first_in_segments(const Query &q, OpaqueFn fn, const void *ctx) const {
    uint32_t best = groups_.empty() ? kNone : index_first(q);
    auto end = static_cast<uint32_t>(pos_.size());
    if (best != kNone) {
        end =
            static_cast<uint32_t>(std::lower_bound(pos_.begin(), pos_.end(), best) - pos_.begin());
    }
    for (const Segment &seg : segments_) {
        if (seg.begin >= end) {
            break;
        }
        uint32_t k = scan(seg, std::min(seg.end, end), q, fn, ctx);
        if (k != kNone) {
            return pos_[k];
        }
    }
    return best;
}

}  // namespace rule_index
