#include "lib/policy/prefix_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

prefix p4(const char *text) {
    prefix p{};
    EXPECT_TRUE(str2prefix_ipv4(text, reinterpret_cast<prefix_ipv4 *>(&p))) << text;
    return p;
}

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
    int install(const char *name, int type, const char *pfx, uint32_t seq, int ge = 0, int le = 0,
                int eq = 0) {
        prefix p = p4(pfx);
        return prefix_list_install(vr, AFI_IP, name, type, &p, seq, ge, le, eq, 0);
    }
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

TEST_F(PrefixList, MastersByFamily) {
    EXPECT_EQ(prefix_master_get(vr, AFI_IP), &vr->prefix_ipv4);
    EXPECT_EQ(prefix_master_get(vr, AFI_IP6), &vr->prefix_ipv6);
    EXPECT_EQ(prefix_master_get(vr, AFI_ORF), &vr->prefix_orf);
    EXPECT_EQ(prefix_master_get(vr, 3), nullptr);
    EXPECT_EQ(prefix_list_lookup(vr, 3, "A"), nullptr);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP, nullptr), nullptr);
    EXPECT_EQ(vr->prefix_ipv4.seqnum, 1);
}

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
    ASSERT_EQ(install("A", PREFIX_DENY, "11.0.0.0/8", 10), 0);
    prefix_list *pl = prefix_list_lookup(vr, AFI_IP, "A");
    EXPECT_EQ(pl->count, 1);
    EXPECT_EQ(pl->head->type, PREFIX_DENY);
    EXPECT_EQ(g_adds, 2);
    EXPECT_EQ(g_deletes, 0);
    EXPECT_EQ(vr->prefix_ipv4.recent, pl);

    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 10, 0, 24), 0);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 20, 0, 24), POLICY_ERR_DUPLICATE);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 0, 0, 24), POLICY_ERR_DUPLICATE);
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 10, 0, 24), 0);
    EXPECT_EQ(seqs("A"), (std::vector<uint32_t>{10}));
    // Host bits make another rule, though both match the same prefixes.
    EXPECT_EQ(install("A", PREFIX_PERMIT, "10.1.2.3/8", 0, 0, 24), 0);
    EXPECT_EQ(pl->count, 2);
}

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
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 5, 0, 0, 8), 0);
    prefix p = p4("10.0.0.0/8");
    EXPECT_EQ(prefix_list_uninstall(vr, AFI_IP, "A", &p, PREFIX_PERMIT, 0, 0, 0, 8), 0);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP, "A"), nullptr);
    EXPECT_EQ(g_deletes, 2);
    EXPECT_EQ(prefix_list_uninstall(vr, AFI_IP, "A", &p, PREFIX_PERMIT, 0, 0, 0, 8),
              POLICY_ERR_NOT_FOUND);

    ASSERT_EQ(install("B", PREFIX_PERMIT, "10.0.0.0/8", 5), 0);
    prefix_list *pl = prefix_list_lookup(vr, AFI_IP, "B");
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
    for (const MatchRow &r : rows) {
        prefix_list *pl = prefix_list_get(vr, AFI_IP, "M");
        prefix rule = p4(r.rule);
        prefix_list_entry_add(pl, prefix_list_entry_make(&rule, r.type, 5, r.le, r.ge, 0, 0));
        prefix given = p4(r.given);
        EXPECT_EQ(prefix_list_apply(pl, &given), r.result)
            << r.rule << " ge " << r.ge << " le " << r.le << " vs " << r.given;
        prefix_list_delete(pl);
    }
}

TEST_F(PrefixList, CountersAndTheEmptyAndMissingLists) {
    prefix p = p4("10.1.0.0/16");
    EXPECT_EQ(prefix_list_apply(nullptr, &p), PREFIX_NO_MATCH);
    prefix_list *pl = prefix_list_get(vr, AFI_IP, "A");
    EXPECT_EQ(prefix_list_apply(pl, &p), PREFIX_PERMIT);
    ASSERT_EQ(install("A", PREFIX_DENY, "11.0.0.0/8", 5), 0);
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 10, 0, 24), 0);
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 15, 0, 32), 0);
    EXPECT_EQ(prefix_list_apply(pl, &p), PREFIX_PERMIT);
    EXPECT_EQ(pl->head->refcnt, 1u);
    EXPECT_EQ(pl->head->hitcnt, 0u);
    EXPECT_EQ(pl->head->next->hitcnt, 1u);
    EXPECT_EQ(pl->tail->refcnt, 0u);
    prefix other = p4("12.0.0.0/8");
    EXPECT_EQ(prefix_list_apply(pl, &other), PREFIX_NO_MATCH);
    EXPECT_EQ(pl->tail->refcnt, 1u);

    EXPECT_EQ(prefix_list_apply_exact(pl, &p), PREFIX_NO_MATCH);
    prefix exact = p4("10.0.0.0/8");
    EXPECT_EQ(prefix_list_apply_exact(pl, &exact), PREFIX_PERMIT);
    EXPECT_EQ(prefix_list_apply_func(pl, nullptr, nullptr), PREFIX_NO_MATCH);
    auto is_eleven = [](void *, const prefix *q) { return q->u.val[0] == 11 ? 1 : 0; };
    EXPECT_EQ(prefix_list_apply_func(pl, is_eleven, nullptr), PREFIX_DENY);
}

TEST_F(PrefixList, FinishEmptiesEveryMaster) {
    prefix_list_delete_hook(vr, count_delete);
    ASSERT_EQ(install("A", PREFIX_PERMIT, "10.0.0.0/8", 0), 0);
    ASSERT_EQ(install("B", PREFIX_PERMIT, "10.0.0.0/8", 0), 0);
    prefix p6{};
    str2prefix_ipv6("2001:db8::/32", reinterpret_cast<prefix_ipv6 *>(&p6));
    ASSERT_EQ(prefix_list_install(vr, AFI_IP6, "six", PREFIX_PERMIT, &p6, 0, 0, 0, 32, 0), 0);
    vr->prefix_ipv4.seqnum = 0;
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
        uint32_t mask = r.len == 0 ? 0 : 0xffffffffu << (32 - r.len);
        bool covers = r.len <= len && ((r.addr ^ addr) & mask) == 0;
        bool length_ok;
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
        prefix_list_delete(pl);
    }
}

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

}  // namespace
