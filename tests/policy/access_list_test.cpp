/*
 * Checks the access-list core, each test on a fresh policy session and router. Lists are kept per
 * address family: numeric names and other names sit in separate chains. Each entry carries a
 * sequence number, and the router's IPv4 master holds an entry limit. The free hook functions
 * below share one global Calls record, which SetUp and the tests reset. hooks_on() registers the
 * per-router hooks, and the global hook is set on the library context. The tests also cover the
 * common worker's input checks, remarks, attached lists, lookups by entry kind and the name
 * checks.
 */
#include "lib/policy/access_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "tests/policy/access_entries.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

using access_test::common_entry;
using access_test::korvi_entry;

// slot[i] counts calls of the hook function slotI; veto is what the add check returns, and
// global_result what the global hook returns.
struct Calls {
    int slot[7] = {};
    int global = 0;
    int veto = 0;
    int global_result = 0;
};
// The hooks take no user data, so they count through this global; SetUp and HooksOnAddAndDelete
// reset it.
Calls g_calls;

// The comma operator counts the call, then returns 0.
int slot0(kva_vr *, access_list *, filter *) {
    return ++g_calls.slot[0], 0;
}
// A nonzero veto refuses the add; HooksOnAddAndDelete shows the entry and its new list removed
// again.
int slot1(kva_vr *, access_list *, filter *) {
    g_calls.slot[1]++;
    return g_calls.veto;
}
int slot2(kva_vr *, access_list *, filter *) {
    return ++g_calls.slot[2], 0;
}
int slot3(kva_vr *, access_list *, filter *) {
    return ++g_calls.slot[3], 0;
}
int slot6(kva_vr *, access_list *, uint16_t afi) {
    EXPECT_EQ(afi, AFI_IP);
    return ++g_calls.slot[6], 0;
}
// In these tests the global hook is only reached on an add, so added must be 1.
int global_hook(kva_vr *, access_list *, filter *, int added) {
    EXPECT_EQ(added, 1);
    g_calls.global++;
    return g_calls.global_result;
}

class AccessList : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<policy_test::Session>();
        vr = session->vr();
        // Cleared so counts from an earlier test don't carry over.
        g_calls = Calls{};
    }
    std::vector<std::string> names(access_list_chain *chain) {
        std::vector<std::string> v;
        for (access_list *a = chain->head; a != nullptr; a = a->next) {
            v.push_back(a->name);
        }
        return v;
    }
    std::vector<uint32_t> seqs(access_list *acl) {
        std::vector<uint32_t> v;
        for (filter *f = acl->head; f != nullptr; f = f->next) {
            v.push_back(f->seq);
        }
        // The list's count field must agree with the entries actually linked.
        EXPECT_EQ(acl->count, v.size());
        return v;
    }
    // Registers the added, add-check, deleting, deleted and list-deleted hooks on this router as
    // slots 0, 1, 2, 3 and 6.
    void hooks_on() {
        access_list_filter_added_hook(vr, slot0);
        access_list_filter_add_check_hook(vr, slot1);
        access_list_filter_deleting_hook(vr, slot2);
        access_list_filter_deleted_hook(vr, slot3);
        access_list_deleted_hook(vr, slot6);
    }
    // A standard entry via filter_set_common: no destination, protocol any, IP type. set 1 adds
    // and set 0 removes.
    int standard(const char *name, int type, const char *a, const char *w, int set = 1) {
        return filter_set_common(vr, name, type, a, w, nullptr, nullptr, FILTER_PROTO_ANY, 0, 0, 0,
                                 0, 0, 0, ACL_TYPE_IP, 0, set);
    }
    std::unique_ptr<policy_test::Session> session;
    kva_vr *vr = nullptr;
};

// Unknown families give no master and no list. Numeric names go to the num chain in numeric order,
// so "007" counts as 7 and falls between 2 and 10. Other names go to the str chain in text order.
// A fresh list holds one lock, and access_list_finish empties every chain.
TEST_F(AccessList, MastersAndListOrder) {
    EXPECT_EQ(access_master_get(vr, AFI_IP), &vr->access_ipv4);
    EXPECT_EQ(access_master_get(vr, AFI_IP6), &vr->access_ipv6);
    EXPECT_EQ(access_master_get(vr, AFI_ARP), &vr->access_arp);
    EXPECT_EQ(access_master_get(vr, 4), nullptr);
    EXPECT_EQ(access_list_insert(vr, 0, "x"), nullptr);
    for (const char *n : {"10", "2", "1", "b", "a", "007"}) {
        ASSERT_NE(access_list_insert(vr, AFI_IP, n), nullptr);
    }
    EXPECT_EQ(names(&vr->access_ipv4.num), (std::vector<std::string>{"1", "2", "007", "10"}));
    EXPECT_EQ(names(&vr->access_ipv4.str), (std::vector<std::string>{"a", "b"}));
    access_list *acl = access_list_lookup(vr, AFI_IP, "007");
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(acl->numbered, 1);
    EXPECT_EQ(acl->lock, 1);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, nullptr), nullptr);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP6, "a"), nullptr);
    EXPECT_EQ(access_list_get(vr, AFI_IP, "a"), access_list_lookup(vr, AFI_IP, "a"));
    access_list *v6 = access_list_insert(vr, AFI_IP6, "six");
    EXPECT_EQ(access_list_lookup_any_afi(vr, "six"), v6);
    access_list_finish(vr);
    EXPECT_EQ(vr->access_ipv4.num.head, nullptr);
    EXPECT_EQ(vr->access_ipv4.str.tail, nullptr);
    EXPECT_EQ(vr->access_ipv6.str.head, nullptr);
}

TEST_F(AccessList, SequenceNumbers) {
    access_list *acl = access_list_get(vr, AFI_IP, "L");
    for (const char *p : {"10.0.0.0/8", "11.0.0.0/8", "12.0.0.0/8"}) {
        ASSERT_EQ(access_list_filter_add(vr, acl, korvi_entry(1, p)), 0);
    }
    // The first three entries take 10, 20 and 30 automatically; the explicit 15 is placed between
    // 10 and 20 by number.
    ASSERT_EQ(access_list_filter_add(vr, acl, korvi_entry(1, "13.0.0.0/8", 0, 15)), 0);
    EXPECT_EQ(seqs(acl), (std::vector<uint32_t>{10, 15, 20, 30}));
    // The same entry under its own number changes nothing; another entry
    // under a taken number is refused.
    EXPECT_EQ(access_list_filter_add(vr, acl, korvi_entry(1, "13.0.0.0/8", 0, 15)), 0);
    EXPECT_EQ(access_list_filter_add(vr, acl, korvi_entry(0, "13.0.0.0/8", 0, 15)),
              POLICY_ERR_DUPLICATE_SEQ);
    EXPECT_EQ(seqs(acl), (std::vector<uint32_t>{10, 15, 20, 30}));
}

// With the step of ten seen above, 2147483635 leads to 2147483645 and is accepted. 2147483636
// leads to 2147483646 and is refused. The values near the 32-bit top are refused too, leaving
// count at 1.
TEST_F(AccessList, AutomaticNumberStaysBelowBound) {
    struct Case {
        uint32_t last;
        int rc;
    } cases[] = {{2147483635u, 0},
                 {2147483636u, POLICY_ERR_SEQ_EXCEEDED},
                 {4294967290u, POLICY_ERR_SEQ_EXCEEDED},
                 {4294967295u, POLICY_ERR_SEQ_EXCEEDED}};
    for (const Case &c : cases) {
        access_list *acl = access_list_get(vr, AFI_IP, "L");
        ASSERT_EQ(access_list_filter_add(vr, acl, korvi_entry(1, "10.0.0.0/8", 0, c.last)), 0);
        EXPECT_EQ(access_list_filter_add(vr, acl, korvi_entry(1, "11.0.0.0/8")), c.rc) << c.last;
        EXPECT_EQ(acl->count, c.rc == 0 ? 2u : 1u);
        // The list is removed so each case starts empty.
        access_list_unset_by_name(vr, AFI_IP, "L");
    }
}

TEST_F(AccessList, LimitOfIpv4MasterBoundsEveryFamily) {
    // With the IPv4 master's max at 2, each family's list takes two entries and refuses the third
    // with POLICY_ERR_LIMIT.
    vr->access_ipv4.max = 2;
    for (uint16_t afi : {AFI_IP, AFI_IP6, AFI_ARP}) {
        access_list *acl = access_list_get(vr, afi, "L");
        const char *p = afi == AFI_IP6 ? "2001:db8::/32" : "10.0.0.0/8";
        EXPECT_EQ(access_list_filter_add(vr, acl, korvi_entry(1, p)), 0);
        EXPECT_EQ(access_list_filter_add(vr, acl, korvi_entry(0, p)), 0);
        EXPECT_EQ(access_list_filter_add(vr, acl, korvi_entry(1, p, 1)), POLICY_ERR_LIMIT) << afi;
    }
    vr->access_ipv4.max = ACCESS_LIST_MAX_UNLIMITED;
    EXPECT_EQ(access_list_filter_add(vr, access_list_get(vr, AFI_IP, "L"),
                                     korvi_entry(1, "10.0.0.0/8", 1)),
              0);
}

TEST_F(AccessList, HooksOnAddAndDelete) {
    hooks_on();
    access_list_global_filter_hook(session->lg(), global_hook);
    // On a successful add the add check (slot 1), the added hook (slot 0) and the global hook each
    // run once.
    EXPECT_EQ(standard("10", 1, "10.0.0.0", "0.0.0.255"), 0);
    EXPECT_EQ(g_calls.slot[1], 1);
    EXPECT_EQ(g_calls.slot[0], 1);
    EXPECT_EQ(g_calls.global, 1);
    // The library context's hook gives the result, and keeps the entry.
    g_calls.global_result = -1601;
    EXPECT_EQ(standard("10", 0, "11.0.0.0", "0.0.0.255"), -1601);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "10")->count, 2u);
    access_list_global_filter_hook(session->lg(), nullptr);
    // A veto of the add check removes the entry and its new list again.
    g_calls = Calls{};
    g_calls.veto = POLICY_ERR_KERNEL_RULE;
    // A veto runs the deleting and deleted hooks once each and skips the added hook. List "20",
    // made for this entry, is gone afterwards.
    EXPECT_EQ(standard("20", 1, "10.0.0.0", "0.0.0.255"), POLICY_ERR_KERNEL_RULE);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "20"), nullptr);
    EXPECT_EQ(g_calls.slot[2], 1);
    EXPECT_EQ(g_calls.slot[3], 1);
    EXPECT_EQ(g_calls.slot[0], 0);
    // Deleting a list by name: slot 6 once, slot 3 per entry, no slot 2.
    g_calls = Calls{};
    EXPECT_EQ(standard("10", 1, "12.0.0.0", "0.0.0.255"), 0);
    EXPECT_EQ(access_list_unset_by_name(vr, AFI_IP, "10"), 0);
    EXPECT_EQ(g_calls.slot[6], 1);
    // List "10" then holds three entries (10.0, 11.0 and 12.0), hence three deleted-hook calls.
    EXPECT_EQ(g_calls.slot[3], 3);
    EXPECT_EQ(g_calls.slot[2], 0);
    EXPECT_EQ(access_list_unset_by_name(vr, AFI_IP, "10"), POLICY_ERR_NOT_FOUND);
    // 7 is no known family, so the name is not even looked up.
    EXPECT_EQ(access_list_unset_by_name(vr, 7, "10"), POLICY_ERR_INVALID_VALUE);
}

TEST_F(AccessList, DeletingLastEntryDeletesList) {
    ASSERT_EQ(standard("10", 1, "10.0.0.0", "0.0.0.255"), 0);
    access_list *acl = access_list_lookup(vr, AFI_IP, "10");
    access_list_lock(acl);  // a user's lock keeps the record alive
    // filter_delete returns null once the last entry goes, and the list leaves the router's
    // chains; the lock keeps the record readable until unlock.
    EXPECT_EQ(access_list_filter_delete(vr, acl, acl->head), nullptr);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "10"), nullptr);
    EXPECT_EQ(acl->count, 0u);
    access_list_unlock(acl);
    // Null arguments also give null.
    EXPECT_EQ(access_list_filter_delete(vr, nullptr, nullptr), nullptr);
}

// The type must be 0 or 1. A standard entry refuses the names "100", "10x", "0" and "4294967295"
// but accepts "1999". A bad address gives POLICY_ERR_MALFORMED_ADDRESS, and a second identical add
// POLICY_ERR_EXISTS.
TEST_F(AccessList, CommonWorker) {
    struct Case {
        const char *name;
        int type;
        const char *addr;
        int rc;
    } cases[] = {
        {"10", 2, "10.0.0.0", POLICY_ERR_INVALID_VALUE},
        {"100", 1, "10.0.0.0", POLICY_ERR_INVALID_VALUE},
        {"10x", 1, "10.0.0.0", POLICY_ERR_INVALID_VALUE},
        {"0", 1, "10.0.0.0", POLICY_ERR_INVALID_VALUE},
        {"4294967295", 1, "10.0.0.0", POLICY_ERR_INVALID_VALUE},
        {"1300", 1, "10.0.0.300", POLICY_ERR_MALFORMED_ADDRESS},
        {"1999", 1, "10.0.0.0", 0},
        {"1999", 1, "10.0.0.0", POLICY_ERR_EXISTS},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(standard(c.name, c.type, c.addr, "0.0.0.0"), c.rc) << c.name << " " << c.addr;
    }
    // Removing with set 0 succeeds once; the second removal finds nothing and gives
    // POLICY_ERR_INVALID_COMMAND.
    EXPECT_EQ(standard("1999", 1, "10.0.0.0", "0.0.0.0", 0), 0);
    EXPECT_EQ(standard("1999", 1, "10.0.0.0", "0.0.0.0", 0), POLICY_ERR_INVALID_COMMAND);
    // An extended call takes its own numbers; a name of the other kind
    // conflicts.
    EXPECT_EQ(filter_set_common(vr, "100", 1, "1.0.0.0", "0.0.0.255", "2.0.0.0", "0.0.0.255", 6, 1,
                                80, 80, 0, 0, 0, ACL_TYPE_IP, 1, 1),
              0);
    filter *f = access_list_lookup(vr, AFI_IP, "100")->head;
    EXPECT_EQ(f->u.cfilter.flags, 0x0fu);
    // List "100" already holds an IP entry, so an ethertype entry under that name is refused.
    EXPECT_EQ(
        filter_set_common(vr, "100", 1, "0000.0000.0000", "FFFF.FFFF.FFFF", "0000.0000.0000",
                          "FFFF.FFFF.FFFF", 0x800, 0, 0, 0, 0, 0, 0, ACL_TYPE_ETHERTYPE, 1, 1),
        POLICY_ERR_NAME_EXISTS);
    EXPECT_EQ(filter_set_common(vr, "101", 1, "0011.2233.4455", "0000.0000.0000", "zz", "1.2.3", 0,
                                0, 0, 0, 0, 0, 0, ACL_TYPE_MAC, 1, 1),
              POLICY_ERR_MALFORMED_ADDRESS);
    // The source MAC text is parsed into six bytes in src_mac.
    EXPECT_EQ(filter_set_common(vr, "101", 1, "0011.2233.4455", "0000.0000.0000", "0000.0000.0000",
                                "FFFF.FFFF.FFFF", 0x86dd, 0, 0, 0, 0, 0, 0, ACL_TYPE_MAC, 1, 1),
              0);
    filter *m = access_list_lookup(vr, AFI_IP, "101")->head;
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(m->u.mfilter.src_mac, mac, 6), 0);
    EXPECT_EQ(m->u.mfilter.flags, 0x05u);
    // MAC and ethertype entries share a list.
    EXPECT_EQ(
        filter_set_common(vr, "101", 1, "0000.0000.0000", "FFFF.FFFF.FFFF", "0000.0000.0000",
                          "FFFF.FFFF.FFFF", 0x800, 0, 0, 0, 0, 0, 0, ACL_TYPE_ETHERTYPE, 1, 1),
        0);
}

// A list made by a remark alone has ACL_TYPE_NONE and takes the type of its first entry, keeping
// the remark.
TEST_F(AccessList, RemarkOnlyListTakesKindOfFirstEntry) {
    EXPECT_EQ(access_list_remark_set(vr, AFI_IP, "10", "x"), 0);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "10")->acl_type, ACL_TYPE_NONE);
    EXPECT_EQ(standard("10", 1, "10.0.0.0", "0.0.0.255"), 0);
    EXPECT_STREQ(access_list_lookup(vr, AFI_IP, "10")->remark, "x");
    EXPECT_EQ(access_list_lookup(vr, AFI_IP, "10")->acl_type, ACL_TYPE_IP);
    // Remarks are refused for ARP and for a null text; removing the remark of an absent list gives
    // POLICY_ERR_NOT_FOUND.
    EXPECT_EQ(access_list_remark_set(vr, AFI_ARP, "10", "x"), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(access_list_remark_set(vr, AFI_IP, "10", nullptr), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(access_list_remark_unset(vr, AFI_IP, "11"), POLICY_ERR_NOT_FOUND);
    // Removing the remark keeps a list with entries, deletes an empty one.
    EXPECT_EQ(access_list_remark_unset(vr, AFI_IP, "10"), 0);
    EXPECT_NE(access_list_lookup(vr, AFI_IP, "10"), nullptr);
    EXPECT_EQ(access_list_remark_set(vr, AFI_IP6, "v6", "y"), 0);
    EXPECT_EQ(access_list_remark_unset(vr, AFI_IP6, "v6"), 0);
    EXPECT_EQ(access_list_lookup(vr, AFI_IP6, "v6"), nullptr);
}

TEST_F(AccessList, AttachedListRefusesChanges) {
    ASSERT_EQ(standard("10", 1, "10.0.0.0", "0.0.0.255"), 0);
    // attached is set directly; while it is set, adds, removals and unset-by-name all return
    // POLICY_ERR_ATTACHED.
    access_list_lookup(vr, AFI_IP, "10")->attached = 1;
    EXPECT_EQ(standard("10", 0, "10.0.0.0", "0.0.0.255"), POLICY_ERR_ATTACHED);
    EXPECT_EQ(standard("10", 1, "10.0.0.0", "0.0.0.255", 0), POLICY_ERR_ATTACHED);
    EXPECT_EQ(access_list_unset_by_name(vr, AFI_IP, "10"), POLICY_ERR_ATTACHED);
    access_list_lookup(vr, AFI_IP, "10")->attached = 0;
}

// Each lookup checks only entries of its own kind. A copy of the korvi entry relabelled
// FILTER_COMMON is not found, though its body holds the same bytes. The unchanged copy is found by
// the korvi lookup only. Clearing exact makes it differ.
TEST_F(AccessList, LookupsCompareOnlyEntriesOfTheirKind) {
    access_list *acl = access_list_get(vr, AFI_IP, "L");
    ASSERT_EQ(access_list_filter_add(vr, acl, korvi_entry(1, "10.0.0.0/8", 1)), 0);
    // A common pattern whose body holds the same bytes as the korvi entry.
    filter pattern = *acl->head;
    pattern.kind = FILTER_COMMON;
    pattern.next = pattern.prev = nullptr;
    EXPECT_EQ(filter_lookup_common(acl, &pattern), nullptr);
    filter same = *acl->head;
    EXPECT_EQ(filter_lookup_korvi(acl, &same), acl->head);
    EXPECT_EQ(filter_lookup_korvi_extended(acl, &same), nullptr);
    same.u.kfilter.exact = 0;
    EXPECT_EQ(filter_lookup_korvi(acl, &same), nullptr);
}

TEST_F(AccessList, FirstIdenticalEntryInOrder) {
    access_list *acl = access_list_get(vr, AFI_IP, "L");
    filter *a = common_entry(1, "10.0.0.0", "0.0.0.255");
    a->seq = 30;
    filter *b = common_entry(1, "10.0.0.0", "0.0.0.255");
    b->seq = 20;
    ASSERT_EQ(access_list_filter_add(vr, acl, a), 0);
    ASSERT_EQ(access_list_filter_add(vr, acl, b), 0);
    filter *pattern = common_entry(1, "10.0.0.0", "0.0.0.255");
    // Lookup follows list order, which is by number: b (20) comes before a (30) though it was
    // added later.
    EXPECT_EQ(filter_lookup_common(acl, pattern), b);
    access_list_filter_delete(vr, acl, b);
    EXPECT_EQ(filter_lookup_common(acl, pattern), a);
    // An extended entry compares its own fields with a standard pattern.
    filter *ext = common_entry(0, "10.0.0.0", "0.0.0.255", true);
    ASSERT_EQ(access_list_filter_add(vr, acl, ext), 0);
    pattern->type = 0;
    // With the pattern's type now 0, a (type 1) no longer matches, and the deny extended entry is
    // found.
    EXPECT_EQ(filter_lookup_common(acl, pattern), ext);
    // The pattern was never linked into a list, so the test frees it.
    filter_free(pattern);
}

// Empty text and address texts are invalid names and count as addresses. Numbers 1 to 199 and 1300
// to 2699 are valid; 0, 200 and 2700 are not. Text names, even hex-only "dead", and "12\n" are
// valid and not addresses.
TEST(AccessListNames, Validity) {
    struct Case {
        const char *text;
        int valid;
        int not_address;
    } cases[] = {
        {"", 0, 0},     {"10.0.0.1", 0, 0}, {"2001:db8::1", 0, 0}, {"1", 1, 1},    {"199", 1, 1},
        {"200", 0, 1},  {"1300", 1, 1},     {"2699", 1, 1},        {"2700", 0, 1}, {"0", 0, 1},
        {"12\n", 1, 1}, {"abc", 1, 1},      {"dead", 1, 1},        {"12a", 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(access_list_name_valid(c.text), c.valid) << c.text;
        EXPECT_EQ(access_list_name_not_address(c.text), c.not_address) << c.text;
    }
    EXPECT_EQ(access_list_name_valid(nullptr), 0);
    EXPECT_EQ(ipv6_inet_pton_validate("beef"), 0);
    EXPECT_EQ(ipv6_inet_pton_validate("::1"), 1);
}

}  // namespace
