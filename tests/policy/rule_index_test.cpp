// The compiled first-match engine against the plain reading of its rule:
// random rules of every shape, scanned and indexed, give the place of the
// first rule in list order that matches.
#include "lib/policy/rule_index.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

using rule_index::kNone;
using rule_index::Matcher;
using rule_index::Query;
using rule_index::Rule;

// Opaque rules decide by a table the test keeps: place -> answer for the
// current query.
struct OpaqueTable {
    std::set<uint32_t> yes;
};

// Callback handed to `Matcher::first` with `ctx` pointing at an `OpaqueTable`. A place answers
// true only when it is in `yes`; any other place answers false.
bool opaque_answer(const void *ctx, uint32_t pos) {
    return static_cast<const OpaqueTable *>(ctx)->yes.count(pos) != 0;
}

// Reference walk that the engine must agree with. Rules are tried in vector order. Opaque ones
// consult the table, the rest use `rule_index::takes`. It returns the first matching `pos`, or
// `kNone` when nothing matches or the list is empty.
uint32_t plain_first(const std::vector<Rule> &rules, const Query &q, const OpaqueTable &t) {
    for (const Rule &r : rules) {
        if (r.opaque ? t.yes.count(r.pos) != 0 : rule_index::takes(r, q)) {
            return r.pos;
        }
    }
    return kNone;
}

// Addresses drawn from a few bases, so that rules and queries meet.
struct Draw {
    std::mt19937_64 rng;
    std::vector<uint64_t> bases;
    // The six bases come from the seed, so every draw sequence repeats exactly for the same seed.
    explicit Draw(uint64_t seed) : rng(seed) {
        for (int i = 0; i < 6; i++) {
            bases.push_back(rng());
        }
    }
    uint64_t word() {
        uint64_t b = bases[rng() % bases.size()];
        // One word in three is fully random. The others are a base with up to 39 low bits flipped.
        // A shift of 8 gives the mask 0xff and flips only the low byte; a shift of 0 gives mask 0
        // and returns the base itself.
        return rng() % 3 == 0 ? rng() : b ^ (rng() & ((1ull << (rng() % 40)) - 1));
    }
    uint64_t mask(const std::vector<unsigned> &lens) {
        uint64_t m[2];
        // Only the first word of the two-word mask is kept, so lengths above 64 would lose their
        // second word; every `lens` list here stays at or below 64.
        rule_index::lead_mask(lens[rng() % lens.size()], m);
        return m[0];
    }
};

// `lead_mask` sets the leading `bits` ones across the high word and then the low word, saturating
// at 128. So 65 gives all ones in the high word plus the top bit of the low word, and 200 gives
// the same as 128.
TEST(RuleIndex, LeadMasksAndLoads) {
    struct Row {
        unsigned bits;
        uint64_t hi, lo;
    } rows[] = {
        {0, 0, 0},           {1, 1ull << 63, 0},      {24, 0xffffff0000000000ull, 0},
        {64, ~0ull, 0},      {65, ~0ull, 1ull << 63}, {128, ~0ull, ~0ull},
        {200, ~0ull, ~0ull},
    };
    for (const Row &r : rows) {
        uint64_t m[2];
        rule_index::lead_mask(r.bits, m);
        EXPECT_EQ(m[0], r.hi) << r.bits;
        EXPECT_EQ(m[1], r.lo) << r.bits;
    }
    const uint8_t bytes[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // `n` runs to 17 so that one byte past the two words is offered; the expected words for 17
    // equal those for 16, and unread bytes stay zero.
    for (size_t n = 0; n <= 17; n++) {
        uint64_t w[2];
        rule_index::load_bits(bytes, n, w);
        uint64_t want[2] = {0, 0};
        for (size_t i = 0; i < n && i < 16; i++) {
            // The first byte lands in the top byte of `w[0]` and byte 8 in the top of `w[1]`. For
            // `n = 1`, `w[0]` is 0x0100000000000000.
            want[i / 8] |= static_cast<uint64_t>(bytes[i]) << (56 - 8 * (i % 8));
        }
        EXPECT_EQ(w[0], want[0]) << n;
        EXPECT_EQ(w[1], want[1]) << n;
    }
}

// Lists of each make-up, short and long, against the plain reading.
TEST(RuleIndex, FirstMatchAgreesWithThePlainWalk) {
    // The three percentages split the 0–99 `kind` draw into consecutive bands: span, second
    // address, opaque, then none.
    struct Mix {
        const char *name;
        size_t rules;
        std::vector<unsigned> lens;  // mask lengths of the first word
        bool wide;                   // second words too
        unsigned span;               // how much of the query's mask a rule takes
        int span_pct, second_pct, opaque_pct;
        bool indexed;  // what the engine should choose
    } mixes[] = {
        {"short plain", 10, {8, 16, 24}, false, 0, 0, 0, 0, false},
        {"short wide", 12, {32, 48, 64}, true, 0, 0, 0, 0, false},
        {"short, the query's own mask", 14, {8, 16, 24}, false, 32, 50, 0, 0, false},
        {"short, a second address", 14, {8, 16, 24}, false, 0, 0, 50, 0, false},
        {"short, past 32 bits", 9, {20, 40, 60}, false, 64, 30, 30, 0, false},
        {"long plain", 600, {16, 24}, false, 0, 0, 0, 0, true},
        {"long wide", 600, {48, 64}, true, 0, 0, 0, 0, true},
        {"long, many masks",
         100,
         {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 63},
         false,
         0,
         0,
         0,
         0,
         false},
        {"long with every shape", 800, {8, 24}, true, 128, 10, 10, 5, true},
        {"every shape, short", 40, {8, 24}, true, 128, 30, 30, 20, false},
        {"long, mostly checked after the key", 600, {8, 24}, true, 128, 40, 40, 5, true},
        {"long, narrow, scanned between opaque rules",
         700,
         {0, 8, 24},
         false,
         32,
         20,
         20,
         10,
         true},
    };
    for (const Mix &mix : mixes) {
        // The seed comes from the mix's sizes, so a failing mix repeats exactly.
        Draw draw(mix.rules * 7919 + mix.lens.size());
        std::vector<Rule> rules;
        for (size_t i = 0; i < mix.rules; i++) {
            Rule r;
            // The place is `i*3` plus 0 to 2. The largest value for `i`, `i*3+2`, is below the
            // smallest for `i+1`, so list order is place order even with gaps.
            r.pos = static_cast<uint32_t>(i * 3 + draw.rng() % 3);  // gaps between places
            // In "long with every shape", kinds 0–9 take a span, 10–19 a second address, 20–24 are
            // opaque, and the rest are plain.
            int kind = static_cast<int>(draw.rng() % 100);
            r.v[0] = draw.word();
            r.m[0] = draw.mask(mix.lens);
            if (mix.wide) {
                r.v[1] = draw.word();
                r.m[1] = draw.rng() % 2 != 0 ? draw.mask(mix.lens) : 0;
            }
            if (kind < mix.span_pct) {
                rule_index::lead_mask(mix.span, r.s);
            } else if (kind < mix.span_pct + mix.second_pct) {
                r.d = draw.word();
                r.dm = draw.mask(mix.lens);
            } else if (kind < mix.span_pct + mix.second_pct + mix.opaque_pct) {
                r.opaque = true;
            }
            // Range 0 leaves `lo`/`hi` at their defaults. Range 1 is a span of up to 40 lengths
            // starting below 40, range 2 a single length up to 129, range 3 an empty range.
            int range = r.opaque ? 0 : static_cast<int>(draw.rng() % 4);
            if (!r.opaque && (r.m[0] | r.m[1] | r.s[0] | r.s[1] | r.dm) == 0) {
                range = 2;  // a rule of no bits takes one length only
            }
            if (range == 1) {
                r.lo = static_cast<unsigned>(draw.rng() % 40);
                r.hi = r.lo + static_cast<unsigned>(draw.rng() % 40);
            } else if (range == 2) {
                r.lo = r.hi = static_cast<unsigned>(draw.rng() % 130);
            } else if (range == 3) {
                r.lo = 20;  // empty: never matches
                r.hi = 10;
            }
            rules.push_back(r);
        }
        // The engine is built once per mix, and `indexed()` tells whether it chose an index rather
        // than a scan for this list.
        Matcher matcher(rules);
        EXPECT_EQ(matcher.indexed(), mix.indexed) << mix.name;
        int hits = 0;
        for (int i = 0; i < 4000; i++) {
            Query q;
            // Queries start from a randomly chosen rule's words, so many of them hit.
            const Rule &near = rules[draw.rng() % rules.size()];
            // Near a rule: its words with a bit or a few low ones changed.
            q.a[0] = near.v[0];
            q.a[1] = near.v[1];
            // Four variants: one bit flipped in either word, noise in the low byte of the first
            // word, fully new words, or an exact copy.
            switch (draw.rng() % 4) {
                case 0:
                    q.a[draw.rng() % 2] ^= 1ull << (draw.rng() % 64);
                    break;
                case 1:
                    q.a[0] ^= draw.rng() & 0xff;
                    break;
                case 2:
                    q.a[0] = draw.word();
                    q.a[1] = draw.word();
                    break;
                default:
                    break;
            }
            // Lengths up to 139 go past 128, so saturation of `q.q` and the ends of length ranges
            // are both reached.
            q.len = static_cast<unsigned>(draw.rng() % 140);
            rule_index::lead_mask(q.len, q.q);
            // A fresh table per query: each opaque rule answers yes with probability one in eight.
            OpaqueTable t;
            for (const Rule &r : rules) {
                if (r.opaque && draw.rng() % 8 == 0) {
                    t.yes.insert(r.pos);
                }
            }
            uint32_t want = plain_first(rules, q, t);
            // The first disagreement stops the test, naming the mix and the query index.
            ASSERT_EQ(matcher.first(q, opaque_answer, &t), want) << mix.name << " query " << i;
            hits += want != kNone;
        }
        EXPECT_GT(hits, 100) << mix.name;  // the draw meets the rules often
    }
}

TEST(RuleIndex, EmptyListMatchesNothing) {
    // With an empty list, `first` is given a null callback and context, and it must still return
    // `kNone`.
    Matcher matcher({});
    Query q{{1, 2}, {0, 0}, 0};
    EXPECT_EQ(matcher.first(q, nullptr, nullptr), kNone);
    EXPECT_FALSE(matcher.indexed());
}

}  // namespace
