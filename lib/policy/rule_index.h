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

using OpaqueFn = bool (*)(const void *ctx, uint32_t pos);

class Matcher {
  public:
    // Rules in ascending place, places unique; rules whose length range is
    // empty never match and are dropped.
    explicit Matcher(const std::vector<Rule> &rules);

    // The place of the first matching rule, or kNone. Short lists within
    // the first 32 bits, the most common, are scanned right here.
    uint32_t first(const Query &q, OpaqueFn fn, const void *ctx) const {
        if (small_n_ != 0) {
            return small_span_ ? first_small<true>(q) : first_small<false>(q);
        }
        return first_in_segments(q, fn, ctx);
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
    // One key of the index with its first rule; rules of the same key
    // further on lie in extra_[more, more + nmore).
    struct Slot {
        uint64_t k[2];
        uint32_t group;
        uint32_t more;
        uint32_t nmore;
        Candidate first;
    };

    typedef uint32_t Lanes __attribute__((vector_size(16)));
    typedef uint64_t Halves __attribute__((vector_size(16)));

    // A short list is held in the matcher itself, one load away.
    static constexpr uint32_t kSmall = 16;
    template <bool Span>
    uint32_t first_small(const Query &q) const {
        const auto a = static_cast<uint32_t>(q.a[0] >> 32);
        const auto qm = static_cast<uint32_t>(q.q[0] >> 32);
        const Lanes av = {a, a, a, a};
        const Lanes qv = {qm, qm, qm, qm};
        for (uint32_t k = 0; k < small_n_; k += 4) {
            Lanes v;
            Lanes m;
            memcpy(&v, &small_v_[k], sizeof v);
            memcpy(&m, &small_m_[k], sizeof m);
            if (Span) {
                Lanes sv;
                memcpy(&sv, &small_s_[k], sizeof sv);
                m |= qv & sv;
            }
            Halves hit = reinterpret_cast<Halves>(((av ^ v) & m) == 0);
            if ((hit[0] | hit[1]) != 0) {
                uint32_t found = settle_small(k, q);
                if (found != kNone) {
                    return found;
                }
            }
        }
        return kNone;
    }
    uint32_t settle_small(uint32_t k, const Query &q) const;

    // Runs of rules within the first 32 bits, four at a time: the same
    // test on 32-bit lanes, and the lanes whose bits agree are then tried
    // in order on their range.
    template <bool Span, bool Second>
    uint32_t scan_lanes(uint32_t k, uint32_t end, const Query &q) const {
        const auto a = static_cast<uint32_t>(q.a[0] >> 32);
        const auto qm = static_cast<uint32_t>(q.q[0] >> 32);
        const Lanes av = {a, a, a, a};
        const Lanes qv = {qm, qm, qm, qm};
        for (; k < end; k += 4) {
            Lanes v;
            Lanes m;
            memcpy(&v, &v32_[k], sizeof v);
            memcpy(&m, &m32_[k], sizeof m);
            if (Span) {
                Lanes sv;
                memcpy(&sv, &s32_[k], sizeof sv);
                m |= qv & sv;
            }
            Lanes x = (av ^ v) & m;
            if (Second) {
                Lanes d;
                Lanes dm;
                memcpy(&d, &d32_[k], sizeof d);
                memcpy(&dm, &dm32_[k], sizeof dm);
                x |= (av ^ d) & qv & dm;
            }
            Halves hit = reinterpret_cast<Halves>(x == 0);
            if ((hit[0] | hit[1]) != 0) {
                uint32_t found = settle_lanes<Span, Second>(k, end, q);
                if (found != kNone) {
                    return found;
                }
            }
        }
        return kNone;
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
    const Slot *find(uint64_t k0, uint64_t k1, uint32_t group) const;
    bool accepts(const Candidate &c, const Query &q) const;
    uint32_t index_first(const Query &q) const;
    uint32_t scan(const Segment &seg, uint32_t end, const Query &q, OpaqueFn fn,
                  const void *ctx) const;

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
    std::vector<Check> checks_;
    uint64_t slot_mask_ = 0;
    // The shape of the one run when there is no index and no opaque
    // rule, else -1.
    int single_ = -1;
    // A short list of that run when it is within the first 32 bits and
    // tests no destination, with lanes past its end that never match.
    uint32_t small_n_ = 0;
    bool small_span_ = false;
    alignas(16) uint32_t small_v_[kSmall] = {};
    alignas(16) uint32_t small_m_[kSmall] = {};
    alignas(16) uint32_t small_s_[kSmall] = {};
    uint8_t small_lo_[kSmall] = {};
    uint8_t small_hi_[kSmall] = {};
    uint32_t small_pos_[kSmall] = {};
};

}  // namespace rule_index

#endif

#endif
