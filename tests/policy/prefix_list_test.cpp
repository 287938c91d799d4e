/*
 * Tests the core prefix-list store and matcher: a master per family on the vr, named lists sorted
 * by name, and entries kept in sequence order with automatic numbering. It also covers duplicate
 * refusal, deletion of emptied lists, and the apply functions with their reference and hit
 * counters. install() goes through prefix_list_install with its checks, while
 * prefix_list_entry_add with prefix_list_entry_make adds without them. Two tests compare the
 * matcher with independent models. oracle() reads random IPv4 lists plainly.
 * PrefixListDifferential keeps a shadow map of entries and replays random matching, adding,
 * removing, clearing, showing and syncing, checking results, printed counters and entry fields.
 */
#include "lib/policy/prefix_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/prefix_list_api.h"
#include "lib/policy/prefix_list_show.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

// Parses IPv4 text into a generic prefix through the IPv4 view of the same storage, and fails the
// test on bad text.
prefix p4(const char *text) {
    prefix p{};
    EXPECT_TRUE(str2prefix_ipv4(text, reinterpret_cast<prefix_ipv4 *>(&p))) << text;
    return p;
}

// The hook counters, reset in SetUp and raised by the two functions below once registered on the
// vr.
int g_adds = 0;
int g_deletes = 0;
void count_add() {
    g_adds++;
}
void count_delete() {
    g_deletes++;
}

class PrefixList : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<policy_test::Session>();
        vr = session->vr();
        g_adds = g_deletes = 0;
    }
    // A seq of 0 asks for an automatic number, and ge, le or eq of 0 mean unset.
    int install(const char *name, int type, const char *pfx, uint32_t seq, int ge = 0, int le = 0,
                int eq = 0) {
        prefix p = p4(pfx);
        return prefix_list_install(vr, AFI_IP, name, type, &p, seq, ge, le, eq, 0);
    }
    // The list's sequence numbers from head to tail, or empty for a missing list, so the order
    // shows the sort the list keeps.
    std::vector<uint32_t> seqs(const char *name) {
        std::vector<uint32_t> v;
        prefix_list *pl = prefix_list_lookup(vr, AFI_IP, name);
        for (prefix_list_entry *e = pl != nullptr ? pl->head : nullptr; e != nullptr; e = e->next) {
            v.push_back(e->seq);
        }
        return v;
    }
    std::unique_ptr<policy_test::Session> session;
    kva_vr *vr = nullptr;
};

// Afi 3 maps to no master, so a lookup in it returns null, as does a lookup with a null name. IPv4
// automatic numbering starts switched on, with seqnum 1.
TEST_F(PrefixList, MastersByFamily) {
    EXPECT_EQ(prefix_master_get(vr, AFI_IP), &vr->prefix_ipv4);
    EXPECT_EQ(prefix_master_get(vr, AFI_IP6), &vr->prefix_ipv6);
    EXPECT_EQ(prefix_master_get(vr, AFI_ORF), &vr->prefix_orf);
    EXPECT_EQ(prefix_master_get(vr, 3), nullptr);
    EXPECT_EQ(prefix_list_lookup(vr, 3, "A"), nullptr);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP, nullptr), nullptr);
    EXPECT_EQ(vr->prefix_ipv4.seqnum, 1);
}

// An automatic number is the highest existing number rounded down to a multiple of 5, plus 5. The
// first is 5, after 12 comes 10 + 5 = 15, and after B's 3 comes 0 + 5 = 5.
TEST_F(PrefixList, AutomaticNumbersFollowTheHighest) {
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 0), 0);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "11.0.0.0/8", 12), 0);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "12.0.0.0/8", 0), 0);
    EXPECT_EQ(seqs("A"), (std::vector<uint32_t>{5, 12, 15}));
    EXPECT_EQ(install("B", PREFIX_PERMIT, "10.0.0.0/8", 3), 0);
    EXPECT_EQ(prefix_new_seq_get(prefix_list_lookup(vr, AFI_IP, "B")), 5u);
    // Out of order numbers still sort.
    EXPECT_EQ(install("B", PREFIX_DENY, "9.0.0.0/8", 1), 0);
    EXPECT_EQ(seqs("B"), (std::vector<uint32_t>{1, 3}));
}

// With 4294967294 the highest, the next number is 4294967295. Once that is taken the next is
// reported as 0, and an automatic install fails with the limit code and leaves both entries in
// place.
TEST_F(PrefixList, NoNumberLeftIsRefused) {
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 4294967294u), 0);
    EXPECT_EQ(prefix_new_seq_get(prefix_list_lookup(vr, AFI_IP, "A")), 4294967295u);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "11.0.0.0/8", 4294967295u), 0);
    EXPECT_EQ(prefix_new_seq_get(prefix_list_lookup(vr, AFI_IP, "A")), 0u);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "12.0.0.0/8", 0), POLICY_ERR_LIMIT);
    EXPECT_EQ(seqs("A"), (std::vector<uint32_t>{4294967294u, 4294967295u}));
}

TEST_F(PrefixList, SameNumberReplacesQuietlyAndDuplicatesAreRefused) {
    prefix_list_add_hook(vr, count_add);
    prefix_list_delete_hook(vr, count_delete);
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 10, 0, 24), 0);
    // A second install under number 10 replaces the first in place. The count stays 1 and the
    // action becomes deny, the add hook runs for each install and the delete hook never, and the
    // list becomes the master's recent one.
    ASSERT_EQ(install("A", PREFIX_DENY, "11.0.0.0/8", 10), 0);
    prefix_list *pl = prefix_list_lookup(vr, AFI_IP, "A");
    EXPECT_EQ(pl->count, 1);
    EXPECT_EQ(pl->head->type, PREFIX_DENY);
    EXPECT_EQ(g_adds, 2);
    EXPECT_EQ(g_deletes, 0);
    EXPECT_EQ(vr->prefix_ipv4.recent, pl);

    // A duplicate is an entry equal in prefix, action, ge, le and eq under another number, or
    // under an automatic one. Installing it again under its own number is accepted as a replace.
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 10, 0, 24), 0);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 20, 0, 24), POLICY_ERR_DUPLICATE);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 0, 0, 24), POLICY_ERR_DUPLICATE);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 10, 0, 24), 0);
    EXPECT_EQ(seqs("A"), (std::vector<uint32_t>{10}));
    // Host bits make another rule, though both match the same prefixes.
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.1.2.3/8", 0, 0, 24), 0);
    EXPECT_EQ(pl->count, 2);
}

// Names compare byte by byte, so uppercase B and C sort before lowercase a; first and last track
// the two ends.
TEST_F(PrefixList, NamesSortByteWise) {
    for (const char *n : {"a", "C", "B"}) {
        ASSERT_EQ(install(n, PREFIX_PERMIT, "10.0.0.0/8", 0), 0);
    }
    std::string order;
    for (prefix_list *pl = vr->prefix_ipv4.first; pl != nullptr; pl = pl->next) {
        order += pl->name;
    }
    EXPECT_EQ(order, "BCa");
    EXPECT_STREQ(vr->prefix_ipv4.last->name, "a");
}

TEST_F(PrefixList, RemovingTheLastEntryDeletesTheListUnlessItHasADescription) {
    prefix_list_delete_hook(vr, count_delete);
    // Installed with eq 8 on a /8, the entry is found by an uninstall that names the same eq with
    // seq 0. Removing this only entry deletes the list, and the delete hook counts two calls.
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 5, 0, 0, 8), 0);
    prefix p = p4("10.0.0.0/8");
    EXPECT_EQ(prefix_list_uninstall(vr, AFI_IP, "A", &p, PREFIX_PERMIT, 0, 0, 0, 8), 0);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP, "A"), nullptr);
    EXPECT_EQ(g_deletes, 2);
    EXPECT_EQ(prefix_list_uninstall(vr, AFI_IP, "A", &p, PREFIX_PERMIT, 0, 0, 0, 8),
              POLICY_ERR_NOT_FOUND);

    ASSERT_EQ(install("B", PREFIX_PERMIT, "10.0.0.0/8", 5), 0);
    prefix_list *pl = prefix_list_lookup(vr, AFI_IP, "B");
    // A description set directly on the list keeps it alive with no entries, and it stays the
    // master's recent list.
    pl->desc = static_cast<char *>(mfh_strdup(MTYPE_PREFIX_LIST_DESC, "kept"));
    EXPECT_EQ(prefix_list_uninstall(vr, AFI_IP, "B", &p, PREFIX_PERMIT, 5, 0, 0, 0), 0);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP, "B"), pl);
    EXPECT_EQ(pl->count, 0);
    EXPECT_EQ(vr->prefix_ipv4.recent, pl);
}

TEST_F(PrefixList, EntryLookupWithNumberZeroFindsTheFirstEqualRule) {
    prefix_list *pl = prefix_list_get(vr, AFI_IP, "A");
    prefix p = p4("10.0.0.0/8");
    // Equal rules can stand side by side when added without the check.
    for (uint32_t seq : {30u, 10u, 20u}) {
        ASSERT_EQ(
            prefix_list_entry_add(pl, prefix_list_entry_make(&p, PREFIX_PERMIT, seq, 0, 0, 8, 0)),
            0);
    }
    // Seq 0 returns the lowest-numbered equal entry, 10, even though 30 was added first. A given
    // number must match exactly, and a different action, or a number with no entry, gives null.
    prefix_list_entry *e = prefix_list_entry_lookup(pl, &p, PREFIX_PERMIT, 0, 0, 0, 8);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->seq, 10u);
    EXPECT_EQ(prefix_list_entry_lookup(pl, &p, PREFIX_PERMIT, 20, 0, 0, 8)->seq, 20u);
    EXPECT_EQ(prefix_list_entry_lookup(pl, &p, PREFIX_DENY, 0, 0, 0, 8), nullptr);
    EXPECT_EQ(prefix_list_entry_lookup(pl, &p, PREFIX_PERMIT, 25, 0, 0, 8), nullptr);
}

struct MatchRow {
    const char *rule;
    int type, ge, le;
    const char *given;
    int result;
};

TEST_F(PrefixList, MatchingRules) {
    const MatchRow rows[] = {
        {"10.0.0.0/8", PREFIX_PERMIT, 0, 0, "10.1.0.0/16", PREFIX_NO_MATCH},
        {"10.0.0.0/8", PREFIX_PERMIT, 0, 0, "10.0.0.0/8", PREFIX_PERMIT},
        {"10.0.0.0/8", PREFIX_PERMIT, 0, 16, "10.1.0.0/16", PREFIX_PERMIT},
        {"10.0.0.0/8", PREFIX_DENY, 17, 0, "10.1.0.0/16", PREFIX_NO_MATCH},
        {"10.0.0.0/8", PREFIX_DENY, 16, 0, "10.1.0.0/16", PREFIX_DENY},
        {"10.0.0.0/8", PREFIX_PERMIT, 16, 24, "10.1.0.0/16", PREFIX_PERMIT},
        {"10.0.0.0/8", PREFIX_PERMIT, 16, 24, "10.1.1.0/25", PREFIX_NO_MATCH},
        {"10.0.0.0/8", PREFIX_PERMIT, 0, 32, "11.0.0.0/8", PREFIX_NO_MATCH},
        {"0.0.0.0/0", PREFIX_DENY, 0, 32, "1.2.3.4/32", PREFIX_DENY},
        {"10.1.2.3/8", PREFIX_PERMIT, 0, 0, "10.200.0.0/8", PREFIX_PERMIT},
    };
    // Each row builds list M with one entry at seq 5 and applies one prefix;
    // prefix_list_entry_make takes le before ge. With neither ge nor le the length must equal the
    // rule's, ge alone sets a minimum and le caps the length. The rule's host bits past its length
    // are ignored, and a prefix the rule does not cover gives no match.
    for (const MatchRow &r : rows) {
        prefix_list *pl = prefix_list_get(vr, AFI_IP, "M");
        prefix rule = p4(r.rule);
        prefix_list_entry_add(pl, prefix_list_entry_make(&rule, r.type, 5, r.le, r.ge, 0, 0));
        prefix given = p4(r.given);
        EXPECT_EQ(prefix_list_apply(pl, &given), r.result)
            << r.rule << " ge " << r.ge << " le " << r.le << " vs " << r.given;
        // Deleting M lets the next row's prefix_list_get create it empty.
        prefix_list_delete(pl);
    }
}

TEST_F(PrefixList, CountersAndTheEmptyAndMissingLists) {
    prefix p = p4("10.1.0.0/16");
    // A null list gives no match, while a list without entries permits everything.
    EXPECT_EQ(prefix_list_apply(nullptr, &p), PREFIX_NO_MATCH);
    prefix_list *pl = prefix_list_get(vr, AFI_IP, "A");
    EXPECT_EQ(prefix_list_apply(pl, &p), PREFIX_PERMIT);
    ASSERT_EQ(install("A", PREFIX_DENY, "11.0.0.0/8", 5), 0);
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 10, 0, 24), 0);
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 15, 0, 32), 0);
    EXPECT_EQ(prefix_list_apply(pl, &p), PREFIX_PERMIT);
    // Counts reach the entries' fields when the list says so.
    prefix_list_counters_sync(pl);
    // After that one apply, the head has a reference and no hit, seq 10 has the hit, and the tail
    // was never reached.
    EXPECT_EQ(pl->head->refcnt, 1u);
    EXPECT_EQ(pl->head->hitcnt, 0u);
    EXPECT_EQ(pl->head->next->hitcnt, 1u);
    EXPECT_EQ(pl->tail->refcnt, 0u);
    prefix other = p4("12.0.0.0/8");
    // 12/8 runs through all three entries without a match, so each gains a reference and the tail
    // reaches 1.
    EXPECT_EQ(prefix_list_apply(pl, &other), PREFIX_NO_MATCH);
    prefix_list_counters_sync(pl);
    EXPECT_EQ(pl->tail->refcnt, 1u);

    EXPECT_EQ(prefix_list_apply_exact(pl, &p), PREFIX_NO_MATCH);
    prefix exact = p4("10.0.0.0/8");
    EXPECT_EQ(prefix_list_apply_exact(pl, &exact), PREFIX_PERMIT);
    // With a null function nothing matches, yet the walk still gives each entry a reference, as
    // the totals below show.
    EXPECT_EQ(prefix_list_apply_func(pl, nullptr, nullptr), PREFIX_NO_MATCH);
    // The function receives each entry's prefix and decides the match, so the 11/8 head denies.
    auto is_eleven = [](void *, const prefix *q) { return q->u.val[0] == 11 ? 1 : 0; };
    EXPECT_EQ(prefix_list_apply_func(pl, is_eleven, nullptr), PREFIX_DENY);
    // Every matcher's counts add up, and a second sync adds nothing.
    for (int i = 0; i < 2; i++) {
        prefix_list_counters_sync(pl);
        EXPECT_EQ(pl->head->refcnt, 6u);
        EXPECT_EQ(pl->head->hitcnt, 1u);
        EXPECT_EQ(pl->head->next->refcnt, 5u);
        EXPECT_EQ(pl->head->next->hitcnt, 2u);
        EXPECT_EQ(pl->tail->refcnt, 3u);
        EXPECT_EQ(pl->tail->hitcnt, 0u);
    }
}

TEST_F(PrefixList, FinishEmptiesEveryMaster) {
    prefix_list_delete_hook(vr, count_delete);
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 0), 0);
    ASSERT_EQ(install("B", PREFIX_PERMIT, "10.0.0.0/8", 0), 0);
    prefix p6{};
    str2prefix_ipv6("2001:db8::/32", reinterpret_cast<prefix_ipv6 *>(&p6));
    ASSERT_EQ(prefix_list_install(vr, AFI_IP6, "six", PREFIX_PERMIT, &p6, 0, 0, 0, 32, 0), 0);
    vr->prefix_ipv4.seqnum = 0;
    // Finish empties both masters, restores the IPv4 seqnum setting to 1 after it was set to 0,
    // and returns 1; a null vr returns 0.
    EXPECT_EQ(prefix_list_finish(vr), 1);
    EXPECT_EQ(vr->prefix_ipv4.first, nullptr);
    EXPECT_EQ(vr->prefix_ipv6.first, nullptr);
    EXPECT_EQ(vr->prefix_ipv4.seqnum, 1);
    EXPECT_EQ(g_deletes, 3);  // one per list, IPv6 included
    EXPECT_EQ(prefix_list_finish(nullptr), 0);
}

// The rules read plainly, on addresses as integers, apart from the code
// under test: the first rule in number order whose prefix covers the given
// one (leading bits of the rule's length; host bits of the rule kept) and
// whose length rule holds decides; an empty list permits.
struct OracleRule {
    // A rule as the oracle reads it, with the address as a host-order integer and ge or le of 0
    // meaning unset.
    uint32_t seq;
    uint32_t addr;
    int len, ge, le, type;
};

int oracle(const std::vector<OracleRule> &rules, uint32_t addr, int len) {
    if (rules.empty()) {
        return PREFIX_PERMIT;
    }
    const OracleRule *best = nullptr;
    for (const OracleRule &r : rules) {
        // Length 0 gets mask 0 explicitly, since shifting a 32-bit value by 32 is undefined in
        // C++.
        uint32_t mask = r.len == 0 ? 0 : 0xffffffffu << (32 - r.len);
        bool covers = r.len <= len && ((r.addr ^ addr) & mask) == 0;
        bool length_ok;
        // With le set, the length must lie between ge and le, where a ge of 0 means no floor. With
        // ge alone it must be at least ge, and with neither it must equal the rule's length.
        if (r.le != 0) {
            length_ok = len <= r.le && (r.ge == 0 || len >= r.ge);
        } else if (r.ge != 0) {
            length_ok = len >= r.ge;
        } else {
            length_ok = len == r.len;
        }
        if (covers && length_ok && (best == nullptr || r.seq < best->seq)) {
            best = &r;
        }
    }
    return best != nullptr ? best->type : PREFIX_NO_MATCH;
}

// Each round builds up to 11 rules with random numbers, lengths, ge, le and actions, then runs 50
// random queries that must agree with the oracle.
TEST_F(PrefixList, RandomListsAgreeWithAPlainReadingOfTheRules) {
    std::mt19937 rng(20260317);
    // Few leading bits so that rules and prefixes overlap often.
    auto addr_of = [&]() { return (rng() & 0xe0e00000u) | (rng() & 0x00000fffu); };
    for (int round = 0; round < 200; round++) {
        std::vector<OracleRule> rules;
        prefix_list *pl = prefix_list_get(vr, AFI_IP, "R");
        int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; i++) {
            OracleRule r{};
            r.seq = 1 + rng() % 1000;
            r.addr = addr_of();
            r.len = static_cast<int>(rng() % 33);
            r.ge = rng() % 3 == 0 ? static_cast<int>(rng() % 33) : 0;
            r.le = rng() % 3 == 0 ? static_cast<int>(rng() % 33) : 0;
            r.type = rng() % 2 ? PREFIX_PERMIT : PREFIX_DENY;
            prefix p{};
            p.family = AF_INET;
            p.prefixlen = static_cast<uint8_t>(r.len);
            p.u.prefix4.s_addr = htonl(r.addr);
            // Replaced numbers leave the last rule given for that number.
            std::erase_if(rules, [&](const OracleRule &o) { return o.seq == r.seq; });
            rules.push_back(r);
            // ge and le are drawn from 0 to 32 whatever the length, including values the set API
            // refuses, so the matcher is tested on stored ranges the checks never produce.
            ASSERT_EQ(prefix_list_entry_add(
                          pl, prefix_list_entry_make(&p, r.type, r.seq, r.le, r.ge, 0, 0)),
                      0);
        }
        for (int q = 0; q < 50; q++) {
            uint32_t addr = addr_of();
            int len = static_cast<int>(rng() % 33);
            prefix given{};
            given.family = AF_INET;
            given.prefixlen = static_cast<uint8_t>(len);
            given.u.prefix4.s_addr = htonl(addr);
            ASSERT_EQ(prefix_list_apply(pl, &given), oracle(rules, addr, len))
                << "round " << round << " query " << q;
        }
        // Deleted each round so that prefix_list_get recreates R empty.
        prefix_list_delete(pl);
    }
}

// The rule 2001:db8:0:0:8000::/65 has the top bit of its fifth group set, which is the 65th bit.
// The first address agrees on all 65 bits and the second differs in that bit, so only the first is
// permitted, showing that bits past the first 64 are compared.
TEST_F(PrefixList, Ipv6MatchingUsesAllLeadingBits) {
    prefix_list *pl = prefix_list_get(vr, AFI_IP6, "six");
    prefix rule{};
    str2prefix_ipv6("2001:db8:0:0:8000::/65", reinterpret_cast<prefix_ipv6 *>(&rule));
    prefix_list_entry_add(pl, prefix_list_entry_make(&rule, PREFIX_PERMIT, 5, 128, 0, 0, 0));
    prefix in{};
    str2prefix_ipv6("2001:db8::8000:0:0:1/128", reinterpret_cast<prefix_ipv6 *>(&in));
    prefix out{};
    str2prefix_ipv6("2001:db8::1/128", reinterpret_cast<prefix_ipv6 *>(&out));
    EXPECT_EQ(prefix_list_apply(pl, &in), PREFIX_PERMIT);
    EXPECT_EQ(prefix_list_apply(pl, &out), PREFIX_NO_MATCH);
}

// The compiled matcher against a plain walk over a shadow of the list, under
// a random mix of apply, add, replace, delete, clear and show: the same
// results, and the same reference and hit counts on every entry.
class PrefixListDifferential : public ::testing::Test {
  protected:
    // Mirror of one entry together with the counts the plain walk expects. Keyed by number in
    // shadow, so map order is list order.
    struct Shadow {
        prefix p;
        int type, ge, le, eq;
        uint32_t ref = 0, hit = 0;
    };
    // One scenario: the list's family, the entry lengths to draw from and the number of random
    // operations.
    struct Run {
        const char *name;
        uint16_t afi;
        std::vector<int> lens;  // entry lengths drawn from
        int ops;
    };

    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        // A daemon's module: its detail view prints the counters.
        session = std::make_unique<policy_test::Session>(30);
    }

    // The matching rule read plainly, bit by bit.
    static bool covers(const prefix &e, const prefix &p) {
        // Compares the leading e.prefixlen bits, most significant first. The cap at 128 stops
        // lengths beyond the address storage from reading past it.
        if (e.prefixlen > p.prefixlen) {
            return false;
        }
        for (int i = 0; i < std::min<int>(e.prefixlen, 128); i++) {
            int bit = 7 - i % 8;
            if (((e.u.val[i / 8] >> bit) & 1) != ((p.u.val[i / 8] >> bit) & 1)) {
                return false;
            }
        }
        return true;
    }
    // Same reading as oracle(). A negative ge, which play can install, counts as set because it is
    // nonzero: ge -2 with le 0 passes every length.
    static bool length_ok(const Shadow &e, int len) {
        if (e.le != 0) {
            return len <= e.le && (e.ge == 0 || len >= e.ge);
        }
        if (e.ge != 0) {
            return len >= e.ge;
        }
        return len == e.p.prefixlen;
    }
    template <typename Match>
    int walk(Match match) {
        if (shadow.empty()) {
            return PREFIX_PERMIT;
        }
        for (auto &[seq, e] : shadow) {
            e.ref++;
            if (match(e)) {
                e.hit++;
                return e.type;
            }
        }
        return PREFIX_NO_MATCH;
    }

    // When entries exist, three times in four it copies a random entry's bits and flips about a
    // third of those from a random point on, so queries land just inside or just outside entries.
    // Otherwise it fills random bytes whose first two are 10 or 11. Bits past len are left as
    // drawn.
    prefix draw_prefix(int len, int max_len) {
        prefix p{};
        p.family = max_len == 32 ? AF_INET : AF_INET6;
        p.prefixlen = static_cast<uint8_t>(len);
        if (!shadow.empty() && rng() % 4 != 0) {
            // Near an entry: its bits, some flipped beyond a random point.
            auto it = shadow.begin();
            std::advance(it, static_cast<long>(rng() % shadow.size()));
            std::memcpy(p.u.val, it->second.p.u.val, sizeof p.u.val);
            int from = static_cast<int>(rng() % (max_len + 1));
            for (int i = from; i < max_len; i++) {
                if (rng() % 3 == 0) {
                    p.u.val[i / 8] ^= static_cast<uint8_t>(0x80 >> (i % 8));
                }
            }
        } else {
            for (int i = 0; i < max_len / 8; i++) {
                p.u.val[i] = static_cast<uint8_t>(i < 2 ? 10 + rng() % 2 : rng());
            }
        }
        return p;
    }

    // Walks the real list beside the shadow, checking the same count, numbers in the same order,
    // the same prefixes and the same reference and hit counts. A failed ASSERT leaves only this
    // helper.
    void check_fields(prefix_list *pl, const char *why) {
        ASSERT_EQ(static_cast<size_t>(pl->count), shadow.size()) << why;
        prefix_list_entry *e = pl->head;
        for (auto &[seq, s] : shadow) {
            ASSERT_NE(e, nullptr) << why;
            ASSERT_EQ(e->seq, seq) << why;
            ASSERT_TRUE(prefix_same(&e->prefix, &s.p)) << why << " seq " << seq;
            ASSERT_EQ(e->refcnt, s.ref) << why << " seq " << seq;
            ASSERT_EQ(e->hitcnt, s.hit) << why << " seq " << seq;
            e = e->next;
        }
        ASSERT_EQ(e, nullptr) << why;
    }

    // pl is fetched once and used for every operation, which relies on the description keeping the
    // list alive through every removal.
    void play(const Run &run) {
        shadow.clear();
        const int max_len = run.afi == AFI_IP ? 32 : 128;
        const char *name = "D";
        // A description keeps the list when its last entry goes.
        ASSERT_EQ(prefix_list_description_set(vr(), run.afi, name, "kept"), 0);
        prefix_list *pl = prefix_list_lookup(vr(), run.afi, name);
        // The session's output argument is taken to be a std::string, which the show step clears
        // and reads.
        std::string *out = static_cast<std::string *>(session->ctx()->out_arg);
        for (int op = 0; op < run.ops; op++) {
            // Step mix: 40% apply bursts, 4% exact, 3% function, 25% add, 12% remove, 6% clear, 6%
            // show and 4% sync.
            int what = static_cast<int>(rng() % 100);
            if (what < 40) {
                // A burst: the first matches after a change walk the list,
                // the later ones go through its compiled form.
                for (int burst = static_cast<int>(rng() % 80); burst >= 0; burst--) {
                    // Lengths past the family's and past 128 as well.
                    int len = rng() % 10 == 0 ? static_cast<int>(rng() % 256)
                                              : static_cast<int>(rng() % (max_len + 9));
                    prefix q = draw_prefix(len, max_len);
                    int want = walk([&](const Shadow &e) {
                        return covers(e.p, q) && length_ok(e, q.prefixlen);
                    });
                    ASSERT_EQ(prefix_list_apply(pl, &q), want) << run.name << " op " << op;
                }
            } else if (what < 44) {
                prefix q = draw_prefix(run.lens[rng() % run.lens.size()], max_len);
                // Exact matching compares prefixes with host bits off, so the query is masked
                // before both the walk and the call.
                mask_prefix(&q);
                int want = walk([&](const Shadow &e) { return prefix_same(&e.p, &q) != 0; });
                ASSERT_EQ(prefix_list_apply_exact(pl, &q), want) << run.name << " op " << op;
            } else if (what < 47) {
                // The function matches on a first byte of 10 or 11, the values draw_prefix uses
                // for fresh addresses.
                uint8_t first = static_cast<uint8_t>(10 + rng() % 2);
                auto fn = [](void *arg, const prefix *e) {
                    return e->u.val[0] == *static_cast<uint8_t *>(arg) ? 1 : 0;
                };
                int want = walk([&](const Shadow &e) { return e.p.u.val[0] == first; });
                ASSERT_EQ(prefix_list_apply_func(pl, fn, &first), want) << run.name << " op " << op;
            } else if (what < 72) {
                // Add: a fresh number, a taken one (replace), or none.
                Shadow e{};
                e.p = draw_prefix(run.lens[rng() % run.lens.size()], max_len);
                e.p.family = run.afi == AFI_IP ? AF_INET : AF_INET6;
                e.type = rng() % 2 != 0 ? PREFIX_PERMIT : PREFIX_DENY;
                // Shapes: 0 has neither ge nor le, 1 has ge, 2 has le, 3 has both, and 4 has a
                // zero or negative ge with le. Values reach max_len+7, past the family, and
                // install must still accept them unless they duplicate an entry.
                int shape = static_cast<int>(rng() % 5);
                int span = max_len + 8;
                e.ge = shape == 1 || shape == 3 ? static_cast<int>(rng() % span) : 0;
                e.le = shape == 2 || shape == 3 ? static_cast<int>(rng() % span) : 0;
                if (shape == 4) {
                    e.ge = -static_cast<int>(rng() % 3);  // what no command gives
                    e.le = static_cast<int>(rng() % span);
                }
                // When eq is set, it always equals the entry's own length.
                e.eq = rng() % 4 == 0 ? e.p.prefixlen : 0;
                uint32_t seq = 0;
                // Picks 0 to 2 reuse an existing number (a replace), 3 to 6 choose a random number
                // from 1 to 5000, and 7 to 9 leave 0 for an automatic number.
                int pick = static_cast<int>(rng() % 10);
                if (pick < 3 && !shadow.empty()) {
                    auto it = shadow.begin();
                    std::advance(it, static_cast<long>(rng() % shadow.size()));
                    seq = it->first;
                } else if (pick < 7) {
                    seq = 1 + static_cast<uint32_t>(rng() % 5000);
                }
                // The automatic number install will choose, for example 15 when the highest is 12,
                // or 5 when the list is empty.
                uint32_t next = shadow.empty() ? 5 : shadow.rbegin()->first / 5 * 5 + 5;
                uint32_t at = seq != 0 ? seq : next;
                int rc = prefix_list_install(vr(), run.afi, name, e.type, &e.p, seq, e.ge, e.le,
                                             e.eq, 0);
                // The install is a duplicate when some other number holds an entry equal in every
                // field. An equal entry at the target number itself is a replace, which is
                // allowed.
                bool dup = false;
                for (const auto &[s, o] : shadow) {
                    dup |= s != at && prefix_same(&o.p, &e.p) && o.type == e.type && o.ge == e.ge &&
                           o.le == e.le && o.eq == e.eq;
                }
                ASSERT_EQ(rc, dup ? POLICY_ERR_DUPLICATE : 0) << run.name << " op " << op;
                if (rc == 0) {
                    // A fresh Shadow has zero counts, so a replaced entry must also restart its
                    // real counts from zero.
                    shadow[at] = e;
                }
            } else if (what < 84) {
                if (shadow.empty()) {
                    continue;
                }
                auto it = shadow.begin();
                std::advance(it, static_cast<long>(rng() % shadow.size()));
                const Shadow &e = it->second;
                // Uninstall by the stored fields and the exact number must succeed, because each
                // number holds one entry.
                ASSERT_EQ(prefix_list_uninstall(vr(), run.afi, name, &e.p, e.type, it->first, e.ge,
                                                e.le, e.eq),
                          0);
                shadow.erase(it);
            } else if (what < 90) {
                // Clear the hits of all, or of one prefix.
                std::string text;
                // Half the time only one entry's prefix is cleared, given as text. The shadow
                // zeroes the hits of entries equal to the parsed prefix, or of all entries when no
                // text is given, and reference counts stay.
                if (!shadow.empty() && rng() % 2 != 0) {
                    auto it = shadow.begin();
                    std::advance(it, static_cast<long>(rng() % shadow.size()));
                    char buf[64];
                    prefix2str(&it->second.p, buf, sizeof buf);
                    text = buf;
                }
                prefix only{};
                if (!text.empty()) {
                    ASSERT_TRUE(str2prefix(text.c_str(), &only));
                }
                for (auto &[seq, e] : shadow) {
                    if (text.empty() || prefix_same(&e.p, &only)) {
                        e.hit = 0;
                    }
                }
                ASSERT_EQ(vty_clear_prefix_list(session->ctx(), run.afi, name,
                                                text.empty() ? nullptr : text.c_str()),
                          0);
            } else if (what < 96) {
                // Show: the detail view prints what the shadow counted, and
                // the entries' fields hold it afterwards.
                out->clear();
                // Prints the detail view, whose counter tails must equal the shadow's counts.
                ASSERT_EQ(vty_show_prefix_list(session->ctx(), run.afi, name, nullptr,
                                               PREFIX_SHOW_DETAIL),
                          0);
                std::string want;
                for (const auto &[seq, e] : shadow) {
                    want += "(hit count: " + std::to_string(e.hit) +
                            ", refcount: " + std::to_string(e.ref) + ")\n";
                }
                std::string got;
                // Collects the counter tail of each printed line in order, for comparison with the
                // shadow in number order.
                for (size_t at = out->find("(hit"); at != std::string::npos;
                     at = out->find("(hit", at + 1)) {
                    got += out->substr(at, out->find('\n', at) + 1 - at);
                }
                ASSERT_EQ(got, want) << run.name << " op " << op;
                // Printing must also have synced the counts into the entry fields.
                check_fields(pl, run.name);
            } else {
                // An explicit sync must leave the fields matching the shadow as well.
                prefix_list_counters_sync(pl);
                check_fields(pl, run.name);
            }
        }
        // A final sync and check, then deletion, so the next run starts with no list named D.
        prefix_list_counters_sync(pl);
        check_fields(pl, run.name);
        prefix_list_delete(pl);
    }

    // Host bits off, as the text of a prefix gives it back.
    static void mask_prefix(prefix *p) {
        // Clears every bit from prefixlen through 127, so a length of 128 or more leaves the
        // prefix unchanged.
        for (int i = p->prefixlen; i < 128; i++) {
            p->u.val[i / 8] &= static_cast<uint8_t>(~(0x80 >> (i % 8)));
        }
    }

    kva_vr *vr() { return session->vr(); }

    std::unique_ptr<policy_test::Session> session;
    std::map<uint32_t, Shadow> shadow;
    // A fixed seed makes every run repeat the same operations.
    std::mt19937 rng{20261102};
};

TEST_F(PrefixListDifferential, CompiledMatchingAgreesWithThePlainWalk) {
    std::vector<int> all4, all6;
    for (int i = 0; i <= 32; i++) {
        all4.push_back(i);
    }
    for (int i = 0; i <= 128; i++) {
        all6.push_back(i);
    }
    // Few lengths make long lists that the index serves; every length,
    // lists that are scanned.
    const Run runs[] = {
        {"ipv4, few lengths", AFI_IP, {8, 16, 24}, 6000},
        {"ipv4, every length", AFI_IP, all4, 3000},
        {"ipv6, few lengths", AFI_IP6, {32, 48, 64, 128}, 6000},
        {"ipv6, every length", AFI_IP6, all6, 3000},
    };
    for (const Run &run : runs) {
        play(run);
        // Stops at the first run with a fatal failure, since an ASSERT inside play or check_fields
        // only leaves that function.
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
