/* First-match lists compiled for speed: the rules of a prefix list or an
 * access list, in their list order, as masked compares over plain arrays,
 * and, for long lists, a hash index with one probe per mask that the list
 * uses (tried from the mask whose first rule comes first). The result is
 * always the place of the first rule in list order that matches, as the
 * walk over the list gives it. The lists' own units build the rules from
 * their entries and keep the list itself the reference.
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

    // The place of the first matching rule, or kNone. Short lists of
    // plain masks, the most common, are scanned right here.
    uint32_t first(const Query &q, OpaqueFn fn, const void *ctx) const {
        if (plain_ == 1) {
            return scan_plain<false>(q);
        }
        if (plain_ == 2) {
            return scan_plain<true>(q);
        }
        return first_in_segments(q, fn, ctx);
    }

    bool indexed() const { return !groups_.empty(); }

  private:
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
    // One key of the index with its first rule; rules of the same key
    // further on lie in extra_[more, more + nmore).
    struct Slot {
        uint64_t k[2];
        uint32_t group;
        uint32_t pos;
        uint32_t more;
        uint32_t nmore;
        uint8_t lo;
        uint8_t hi;
    };
    struct Extra {
        uint32_t pos;
        uint8_t lo;
        uint8_t hi;
    };

    template <bool Wide>
    uint32_t scan_plain(const Query &q) const {
        const Words *w0 = w0_.data();
        const Words *w1 = w1_.data();
        const auto n = static_cast<uint32_t>(pos_.size());
        for (uint32_t k = 0; k < n; k++) {
            uint64_t x = (q.a[0] ^ w0[k].v) & w0[k].m;
            if (Wide) {
                x |= (q.a[1] ^ w1[k].v) & w1[k].m;
            }
            if (x == 0 && lo_[k] <= q.len && q.len <= hi_[k]) {
                return pos_[k];
            }
        }
        return kNone;
    }
    uint32_t first_in_segments(const Query &q, OpaqueFn fn, const void *ctx) const;
    void add_linear(const Rule &r, uint8_t shape);
    void build_index(const std::vector<const Rule *> &rules);
    const Slot *find(uint64_t k0, uint64_t k1, uint32_t group) const;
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
    std::vector<uint8_t> lo_;
    std::vector<uint8_t> hi_;
    std::vector<uint32_t> pos_;
    std::vector<Segment> segments_;

    std::vector<Group> groups_;
    std::vector<Slot> slots_;
    std::vector<Extra> extra_;
    uint64_t slot_mask_ = 0;
    // 1: no index, one run of narrow plain masks; 2: the same, wide.
    int plain_ = 0;
};

}  // namespace rule_index

#endif

#endif
