/* First-match lists compiled for speed: the rules of a prefix list or an
 * access list, in their list order, as masked compares over plain arrays,
 * and, for long lists, a hash index with one probe per mask that the list
 * uses (tried from the mask whose first rule comes first). A rule's mask m
 * is what every query it matches must share with it, so the index finds
 * the candidates by those bits and tests the rest of the rule on them. The
 * result is always the place of the first rule in list order that
 * matches, as the walk over the list gives it. The lists' own units build
 * the rules from their entries and keep the list itself the reference.
 * C++ only: nothing here is part of the library's C interface. */
#ifndef KORVI_LIB_POLICY_RULE_INDEX_H
#define KORVI_LIB_POLICY_RULE_INDEX_H

#ifdef __cplusplus

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace rule_index {

// No rule matches.
constexpr uint32_t kNone = 0xffffffffu;

// The first `bits` bits (at most 128) of an address as two words.
inline void lead_mask(unsigned bits, uint64_t out[2]) {
    out[0] = bits == 0 ? 0 : bits >= 64 ? ~0ull : ~0ull << (64 - bits);
    out[1] = bits <= 64 ? 0 : bits >= 128 ? ~0ull : ~0ull << (128 - bits);
}

// The first n (at most 3) bytes as the high bytes of a 32-bit value.
inline uint32_t load_short(const uint8_t *bytes, size_t n) {
    switch (n) {
        case 0:
            return 0;
        case 1:
            return static_cast<uint32_t>(bytes[0]) << 24;
        case 2:
            return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16;
        default:
            return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                   static_cast<uint32_t>(bytes[2]) << 8;
    }
}

// The first n (at most 8) bytes as the high bytes of a word. Built from
// loads of their own size: a word read back from bytes just stored stalls.
inline uint64_t load_word(const uint8_t *bytes, size_t n) {
    if (n >= 8) {
        uint64_t w;
        memcpy(&w, bytes, sizeof w);
        return __builtin_bswap64(w);
    }
    if (n >= 4) {
        uint32_t w;
        memcpy(&w, bytes, sizeof w);
        return static_cast<uint64_t>(__builtin_bswap32(w)) << 32 | load_short(bytes + 4, n - 4);
    }
    return static_cast<uint64_t>(load_short(bytes, n)) << 32;
}

// The first n (at most 16) bytes of an address, the rest zero, as two
// host-order words; no byte past the n-th is read.
inline void load_bits(const uint8_t *bytes, size_t n, uint64_t out[2]) {
    n = n < 16 ? n : 16;
    out[0] = load_word(bytes, n);
    out[1] = n > 8 ? load_word(bytes + 8, n - 8) : 0;
}

// What a list is asked: an address A (the first 128 bits), the mask Q of
// the query's own length and that length.
struct Query {
    uint64_t a[2];
    uint64_t q[2];
    unsigned len;
};

// One rule, at place `pos` of its list. It matches a query when
//   ((A ^ v) & (m | (Q & s))) == 0,
//   ((A ^ d) & Q & dm) == 0 (first word only), and
//   lo <= len <= hi.
// An opaque rule is tested by the caller's function alone.
struct Rule {
    uint64_t v[2] = {0, 0};
    uint64_t m[2] = {0, 0};
    uint64_t s[2] = {0, 0};
    uint64_t d = 0;
    uint64_t dm = 0;
    unsigned lo = 0;
    unsigned hi = 255;
    bool opaque = false;
    uint32_t pos = 0;
};

// The plain reading of one rule that is not opaque: what the walk over a
// list tests, entry by entry.
inline bool takes(const Rule &r, const Query &q) {
    uint64_t x = (q.a[0] ^ r.v[0]) & (r.m[0] | (q.q[0] & r.s[0]));
    x |= (q.a[1] ^ r.v[1]) & (r.m[1] | (q.q[1] & r.s[1]));
    x |= (q.a[0] ^ r.d) & q.q[0] & r.dm;
    return x == 0 && r.lo <= q.len && q.len <= r.hi;
}

using OpaqueFn = bool (*)(const void *ctx, uint32_t pos);

// After a change, matches walk the list 32 times before it is compiled
// again. Compiling costs about a dozen walks, so a list that keeps
// changing costs at most about a third more than its walk, never the
// compiling over and over; a settled list soon matches compiled.
class BuildGate {
  public:
    // True while a match should walk the list instead.
    bool walk() {
        if (walks_ < kWalksBeforeBuild) {
            walks_++;
            return true;
        }
        return false;
    }

  private:
    static constexpr uint32_t kWalksBeforeBuild = 32;
    uint32_t walks_ = 0;
};

class Matcher {
  public:
    // Rules in ascending place, places unique; rules whose length range is
    // empty never match and are dropped.
    explicit Matcher(const std::vector<Rule> &rules);

    // The place of the first matching rule, or kNone. Short lists within
    // the first 32 bits, the most common, are scanned right here.
    uint32_t first(const Query &q, OpaqueFn fn, const void *ctx) const {
        if (small_n_ != 0) {
            if (small_shape_ == 0) {
                return first_small<false, false>(q);
            }
            return first_small_tested(q);
        }
        return first_in_segments(q, fn, ctx);
    }

    // A short list within the first 32 bits (no index, no opaque rule):
    // first_short answers for it with a loop of its shape, and a caller
    // whose lists come in every shape may call it on its own path.
    bool is_short() const { return small_n_ != 0; }
    uint32_t first_short(const Query &q) const {
        switch (small_shape_) {
            case 0:
                return first_small<false, false>(q);
            case kSpan:
                return first_small<true, false>(q);
            case kSecond:
                return first_small<false, true>(q);
            default:
                return first_small<true, true>(q);
        }
    }

    bool indexed() const { return !groups_.empty(); }

  private:
    // Shapes of a scanned run: the words its rules use.
    static constexpr uint8_t kWide = 1;    // the second word
    static constexpr uint8_t kSpan = 2;    // the query's own mask (s)
    static constexpr uint8_t kSecond = 4;  // the second address test (d, dm)
    static constexpr uint8_t kOpaque = 8;  // the caller's function
    static constexpr uint8_t kLow = 16;    // the first word past its first 32 bits

    struct Words {
        uint64_t v;
        uint64_t m;
    };
    // A run of rules scanned with one loop: which words its rules use.
    struct Segment {
        uint32_t begin;
        uint32_t end;
        uint8_t shape;
    };
    // The rules of the index that share one mask.
    struct Group {
        uint64_t m[2];
        uint32_t id;
        uint32_t first_pos;
        uint8_t lo;  // the lengths any of its rules takes
        uint8_t hi;
    };
    // The words of an indexed rule that its key does not test.
    struct Check {
        uint64_t v[2];
        uint64_t m[2];
        uint64_t s[2];
        uint64_t d;
        uint64_t dm;
    };
    // A rule of the index: its place and range, and its other words
    // (checks_[check]) unless the key tests all of them (kNone).
    struct Candidate {
        uint32_t pos;
        uint32_t check;
        uint8_t lo;
        uint8_t hi;
    };
    // One key of the index: its first rule when no check comes with it,
    // and its other rules in extra_ from `more` on, in list order, up to
    // one whose place is kNone. Half a cache line.
    struct alignas(32) Slot {
        uint64_t k[2];
        uint32_t group;
        uint32_t pos;  // kNone: every rule of the key is in extra_
        uint32_t more;
        uint8_t lo;
        uint8_t hi;
    };
    static_assert(sizeof(Slot) == 32, "a slot is half a cache line");

    typedef uint32_t Lanes __attribute__((vector_size(16)));
    typedef uint64_t Halves __attribute__((vector_size(16)));

    // A short list is held in the matcher itself, one load away.
    static constexpr uint32_t kSmall = 16;
    // Four rules at a time in 32-bit lanes, columns from k to end (with
    // lanes to spare past it); settle(k) tries a block whose bits agree
    // somewhere, rule by rule with its range, and gives the answer or
    // kNone.
    template <bool Span, bool Second, typename Settle>
    static uint32_t scan_quads(const uint32_t *v32, const uint32_t *m32, const uint32_t *s32,
                               const uint32_t *d32, const uint32_t *dm32, uint32_t k, uint32_t end,
                               const Query &q, Settle settle) {
        const auto a = static_cast<uint32_t>(q.a[0] >> 32);
        const auto qm = static_cast<uint32_t>(q.q[0] >> 32);
        const Lanes av = {a, a, a, a};
        const Lanes qv = {qm, qm, qm, qm};
        for (; k < end; k += 4) {
            Lanes v;
            Lanes m;
            memcpy(&v, &v32[k], sizeof v);
            memcpy(&m, &m32[k], sizeof m);
            if (Span) {
                Lanes sv;
                memcpy(&sv, &s32[k], sizeof sv);
                m |= qv & sv;
            }
            Lanes x = (av ^ v) & m;
            if (Second) {
                Lanes d;
                Lanes dm;
                memcpy(&d, &d32[k], sizeof d);
                memcpy(&dm, &dm32[k], sizeof dm);
                x |= (av ^ d) & qv & dm;
            }
            Halves hit = reinterpret_cast<Halves>(x == 0);
            if ((hit[0] | hit[1]) != 0) {
                uint32_t found = settle(k);
                if (found != kNone) {
                    return found;
                }
            }
        }
        return kNone;
    }
    template <bool Span, bool Second>
    uint32_t first_small(const Query &q) const {
        return scan_quads<Span, Second>(small_v_, small_m_, small_s_, small_d_, small_dm_, 0,
                                        small_n_, q,
                                        [&](uint32_t k) { return settle_small(k, q); });
    }
    uint32_t settle_small(uint32_t k, const Query &q) const;
    // A short list of rules that take the query's mask or a second
    // address.
    uint32_t first_small_tested(const Query &q) const;

    // Runs of rules within the first 32 bits, four at a time: the same
    // test on 32-bit lanes, and the lanes whose bits agree are then tried
    // in order on their range.
    template <bool Span, bool Second>
    uint32_t scan_lanes(uint32_t k, uint32_t end, const Query &q) const {
        return scan_quads<Span, Second>(
            v32_.data(), m32_.data(), s32_.data(), d32_.data(), dm32_.data(), k, end, q,
            [&](uint32_t at) { return settle_lanes<Span, Second>(at, end, q); });
    }
    // The first of four lanes that matches, each tested again alone.
    template <bool Span, bool Second>
    __attribute__((noinline)) uint32_t settle_lanes(uint32_t k, uint32_t end,
                                                    const Query &q) const {
        const auto a = static_cast<uint32_t>(q.a[0] >> 32);
        const auto qm = static_cast<uint32_t>(q.q[0] >> 32);
        for (uint32_t i = k; i < k + 4 && i < end; i++) {
            uint32_t m = m32_[i] | (Span ? qm & s32_[i] : 0);
            uint32_t x = (a ^ v32_[i]) & m;
            if (Second) {
                x |= (a ^ d32_[i]) & qm & dm32_[i];
            }
            if (x == 0 && lo_[i] <= q.len && q.len <= hi_[i]) {
                return i;
            }
        }
        return kNone;
    }

    // The index of the first rule in [k, end) that matches, or kNone.
    template <bool Wide, bool Span, bool Second>
    uint32_t scan_run(uint32_t k, uint32_t end, const Query &q) const {
        const Words *w0 = w0_.data();
        const Words *w1 = w1_.data();
        for (; k < end; k++) {
            uint64_t m0 = w0[k].m;
            if (Span) {
                m0 |= q.q[0] & s0_[k];
            }
            uint64_t x = (q.a[0] ^ w0[k].v) & m0;
            if (Wide) {
                uint64_t m1 = w1[k].m;
                if (Span) {
                    m1 |= q.q[1] & s1_[k];
                }
                x |= (q.a[1] ^ w1[k].v) & m1;
            }
            if (Second) {
                x |= (q.a[0] ^ d_[k]) & q.q[0] & dm_[k];
            }
            if (x == 0 && lo_[k] <= q.len && q.len <= hi_[k]) {
                return k;
            }
        }
        return kNone;
    }
    uint32_t scan_shape(uint8_t shape, uint32_t k, uint32_t end, const Query &q) const;
    uint32_t first_in_segments(const Query &q, OpaqueFn fn, const void *ctx) const;
    static uint8_t shape_of(const Rule &r);
    void add_linear(const Rule &r, uint8_t shape);
    void build_index(const std::vector<const Rule *> &rules);
    const Slot *find_from(uint64_t at, uint64_t k0, uint64_t k1, uint32_t group) const;
    bool accepts(const Candidate &c, const Query &q) const;
    uint32_t take(const Slot *s, const Query &q, uint32_t best) const;
    uint64_t locate(const Group &g, const Query &q, uint64_t key[2]) const;
    uint32_t index_first(const Query &q) const;
    uint32_t scan(const Segment &seg, uint32_t end, const Query &q, OpaqueFn fn,
                  const void *ctx) const;

    // A short list of one run within the first 32 bits, with lanes past
    // its end that never match: first, so that a match of a short list
    // touches the fewest cache lines.
    uint32_t small_n_ = 0;
    uint8_t small_shape_ = 0;
    alignas(64) uint32_t small_v_[kSmall] = {};
    alignas(16) uint32_t small_m_[kSmall] = {};
    alignas(16) uint32_t small_s_[kSmall] = {};
    alignas(16) uint32_t small_d_[kSmall] = {};
    alignas(16) uint32_t small_dm_[kSmall] = {};
    uint8_t small_lo_[kSmall] = {};
    uint8_t small_hi_[kSmall] = {};
    uint32_t small_pos_[kSmall] = {};

    // The rules that are scanned, by column.
    std::vector<Words> w0_;
    std::vector<Words> w1_;
    std::vector<uint64_t> s0_;
    std::vector<uint64_t> s1_;
    std::vector<uint64_t> d_;
    std::vector<uint64_t> dm_;
    std::vector<uint32_t> v32_;  // the first 32 bits of the first word,
    std::vector<uint32_t> m32_;  // with four rules more that never match
    std::vector<uint32_t> s32_;
    std::vector<uint32_t> d32_;
    std::vector<uint32_t> dm32_;
    std::vector<uint8_t> lo_;
    std::vector<uint8_t> hi_;
    std::vector<uint32_t> pos_;
    std::vector<Segment> segments_;

    std::vector<Group> groups_;
    std::vector<Slot> slots_;
    std::vector<Candidate> extra_;
    std::vector<uint64_t> filter_;  // a bit per key hash: may the key be here
    uint64_t filter_mask_ = 0;
    std::vector<Check> checks_;
    uint64_t slot_mask_ = 0;
};

}  // namespace rule_index

#endif

#endif
