#include "lib/policy/rule_index.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace rule_index {

namespace {

// Shapes of a scanned run: the words its rules use.
constexpr uint8_t kWide = 1;    // the second word
constexpr uint8_t kSpan = 2;    // the query's own mask (s)
constexpr uint8_t kSecond = 4;  // the second address test (d, dm)
constexpr uint8_t kOpaque = 8;  // the caller's function

// Below this many rules of plain masks a scan is as quick as the index.
constexpr size_t kIndexMinRules = 24;
// The index pays when each mask it probes stands for this many rules.
constexpr size_t kRulesPerProbe = 8;

constexpr uint32_t kEmpty = kNone;

uint8_t shape_of(const Rule &r) {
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
    return shape;
}

uint64_t hash_key(uint64_t k0, uint64_t k1, uint32_t group) {
    uint64_t x = k0 ^ (k1 * 0x9e3779b97f4a7c15ull) ^ (group * 0xc2b2ae3d27d4eb4full);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

}  // namespace

Matcher::Matcher(const std::vector<Rule> &rules) {
    std::vector<const Rule *> live;
    live.reserve(rules.size());
    for (const Rule &r : rules) {
        if (r.opaque || (r.lo <= r.hi && r.lo <= 255)) {
            live.push_back(&r);
        }
    }
    // Plain-mask rules go into the index when there are enough of them
    // per mask; every other rule is scanned.
    std::vector<const Rule *> plain;
    for (const Rule *r : live) {
        if ((shape_of(*r) & (kSpan | kSecond | kOpaque)) == 0) {
            plain.push_back(r);
        }
    }
    bool index = false;
    if (plain.size() >= kIndexMinRules) {
        std::map<std::pair<uint64_t, uint64_t>, int> masks;
        for (const Rule *r : plain) {
            masks.emplace(std::make_pair(r->m[0], r->m[1]), 0);
            if (masks.size() * kRulesPerProbe > plain.size()) {
                break;
            }
        }
        index = masks.size() * kRulesPerProbe <= plain.size();
    }
    if (index) {
        build_index(plain);
    }
    for (const Rule *r : live) {
        uint8_t shape = shape_of(*r);
        if (index && (shape & (kSpan | kSecond | kOpaque)) == 0) {
            continue;
        }
        add_linear(*r, shape);
    }
    if (groups_.empty() && segments_.size() == 1 && (segments_[0].shape & ~kWide) == 0) {
        plain_ = segments_[0].shape == kWide ? 2 : 1;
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
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> ids;
    std::vector<uint32_t> group_of(rules.size());
    for (size_t i = 0; i < rules.size(); i++) {
        const Rule *r = rules[i];
        auto [it, fresh] =
            ids.emplace(std::make_pair(r->m[0], r->m[1]), static_cast<uint32_t>(groups_.size()));
        if (fresh) {
            groups_.push_back({{r->m[0], r->m[1]}, it->second, r->pos});
        }
        group_of[i] = it->second;
    }
    size_t cap = 16;
    while (cap < rules.size() * 2) {
        cap *= 2;
    }
    slots_.assign(cap, Slot{{0, 0}, kEmpty, 0, 0, 0, 0, 0});
    slot_mask_ = cap - 1;
    // Rules after the first of their key, with the slot they join, in
    // list order; laid out per slot afterwards.
    std::vector<std::pair<uint32_t, const Rule *>> later;
    for (size_t i = 0; i < rules.size(); i++) {
        const Rule *r = rules[i];
        uint64_t k0 = r->v[0] & r->m[0];
        uint64_t k1 = r->v[1] & r->m[1];
        uint32_t g = group_of[i];
        uint64_t at = hash_key(k0, k1, g) & slot_mask_;
        while (slots_[at].group != kEmpty &&
               !(slots_[at].group == g && slots_[at].k[0] == k0 && slots_[at].k[1] == k1)) {
            at = (at + 1) & slot_mask_;
        }
        Slot &s = slots_[at];
        if (s.group == kEmpty) {
            s = Slot{{k0, k1},
                     g,
                     r->pos,
                     0,
                     0,
                     static_cast<uint8_t>(r->lo),
                     static_cast<uint8_t>(std::min(r->hi, 255u))};
        } else {
            s.nmore++;
            later.emplace_back(static_cast<uint32_t>(at), r);
        }
    }
    uint32_t next = 0;
    for (Slot &s : slots_) {
        s.more = next;
        next += s.nmore;
        s.nmore = 0;
    }
    extra_.resize(next);
    for (const auto &[at, r] : later) {
        Slot &s = slots_[at];
        extra_[s.more + s.nmore++] = {r->pos, static_cast<uint8_t>(r->lo),
                                      static_cast<uint8_t>(std::min(r->hi, 255u))};
    }
}

const Matcher::Slot *Matcher::find(uint64_t k0, uint64_t k1, uint32_t group) const {
    uint64_t at = hash_key(k0, k1, group) & slot_mask_;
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

uint32_t Matcher::index_first(const Query &q) const {
    uint32_t best = kNone;
    for (const Group &g : groups_) {
        if (g.first_pos >= best) {
            break;
        }
        const Slot *s = find(q.a[0] & g.m[0], q.a[1] & g.m[1], g.id);
        if (s == nullptr || s->pos >= best) {
            continue;
        }
        if (s->lo <= q.len && q.len <= s->hi) {
            best = s->pos;
            continue;
        }
        for (uint32_t i = 0; i < s->nmore; i++) {
            const Extra &e = extra_[s->more + i];
            if (e.pos >= best) {
                break;
            }
            if (e.lo <= q.len && q.len <= e.hi) {
                best = e.pos;
                break;
            }
        }
    }
    return best;
}

namespace {

template <bool Wide, bool Span, bool Second, typename W>
uint32_t scan_words(const W *w0, const W *w1, const uint64_t *s0, const uint64_t *s1,
                    const uint64_t *d, const uint64_t *dm, const uint8_t *lo, const uint8_t *hi,
                    uint32_t k, uint32_t end, const Query &q) {
    const uint64_t a0 = q.a[0];
    const uint64_t a1 = q.a[1];
    for (; k < end; k++) {
        uint64_t m0 = w0[k].m;
        if (Span) {
            m0 |= q.q[0] & s0[k];
        }
        uint64_t x = (a0 ^ w0[k].v) & m0;
        if (Wide) {
            uint64_t m1 = w1[k].m;
            if (Span) {
                m1 |= q.q[1] & s1[k];
            }
            x |= (a1 ^ w1[k].v) & m1;
        }
        if (Second) {
            x |= (a0 ^ d[k]) & q.q[0] & dm[k];
        }
        if (x == 0 && lo[k] <= q.len && q.len <= hi[k]) {
            return k;
        }
    }
    return kNone;
}

}  // namespace

uint32_t Matcher::scan(const Segment &seg, uint32_t end, const Query &q, OpaqueFn fn,
                       const void *ctx) const {
    if ((seg.shape & kOpaque) != 0) {
        for (uint32_t k = seg.begin; k < end; k++) {
            if (fn != nullptr && fn(ctx, pos_[k])) {
                return k;
            }
        }
        return kNone;
    }
    const Words *w0 = w0_.data();
    const Words *w1 = w1_.data();
    const uint64_t *s0 = s0_.data();
    const uint64_t *s1 = s1_.data();
    const uint64_t *d = d_.data();
    const uint64_t *dm = dm_.data();
    const uint8_t *lo = lo_.data();
    const uint8_t *hi = hi_.data();
#define KORVI_SCAN(W, S, D) scan_words<W, S, D>(w0, w1, s0, s1, d, dm, lo, hi, seg.begin, end, q)
    switch (seg.shape) {
        case 0:
            return KORVI_SCAN(false, false, false);
        case kWide:
            return KORVI_SCAN(true, false, false);
        case kSpan:
            return KORVI_SCAN(false, true, false);
        case kWide | kSpan:
            return KORVI_SCAN(true, true, false);
        case kSecond:
            return KORVI_SCAN(false, false, true);
        case kSecond | kWide:
            return KORVI_SCAN(true, false, true);
        case kSecond | kSpan:
            return KORVI_SCAN(false, true, true);
        default:
            return KORVI_SCAN(true, true, true);
    }
#undef KORVI_SCAN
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
