/*
 * Checks the per-interface address lists and the searches built on them. Helpers parse text into
 * prefixes, create records with ifc_new_ipv4/ifc_new_ipv6 and link them with if_add_ifc_*; the
 * tests read the lists back as "addr/len" strings. Single-interface tests cover sort order and
 * prev/next links, deletion limited to the given list, and lookups on one interface. Master-wide
 * tests cover finding an owner, best-subnet matching with point-to-point peers, and VRF filtering.
 * BestMatch builds interfaces from the tables in match_cases.inc and checks each query, on the
 * global master and on router 1's master, against the interface names stored there.
 */
#include "lib/if/if_addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "tests/if/if_fixture.h"

namespace {

// Returns the address in network byte order. A parse failure is recorded as a test failure, and
// the zeroed address is returned.
in_addr v4(const char *s) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, s, &a), 1) << s;
    return a;
}

// Same as v4 for IPv6 text, with the same zeroed result on failure.
in6_addr v6(const char *s) {
    in6_addr a{};
    EXPECT_EQ(inet_pton(AF_INET6, s, &a), 1) << s;
    return a;
}

// str2prefix returns 1 on success. On failure the expectation fails and the zero-initialised
// prefix is returned.
prefix pfx(const std::string &s) {
    prefix p{};
    EXPECT_EQ(str2prefix(s.c_str(), &p), 1) << s;
    return p;
}

// Adds "addr/len" (host bits kept) to the interface's list of its family.
connected_address *addr(interface *ifp, const std::string &text) {
    prefix p = pfx(text);
    connected_address *ifc;
    // Any family other than AF_INET is treated as IPv6.
    if (p.family == AF_INET) {
        ifc = ifc_new_ipv4(&p.u.prefix4, p.prefixlen, ifp);
        if_add_ifc_ipv4(ifp, ifc);
    } else {
        ifc = ifc_new_ipv6(&p.u.prefix6, p.prefixlen, ifp);
        if_add_ifc_ipv6(ifp, ifc);
    }
    return ifc;
}

// A peer (or broadcast) address for an entry.
void peer(connected_address *ifc, const std::string &text) {
    // Copies sizeof of the family-specific type from the parsed prefix into a new allocation of
    // that type. The record's destination then points at the copy.
    prefix p = pfx(text);
    if (p.family == AF_INET) {
        auto *d = prefix_ipv4_new();
        std::memcpy(d, &p, sizeof *d);
        ifc->destination = reinterpret_cast<prefix *>(d);
    } else {
        auto *d = prefix_ipv6_new();
        std::memcpy(d, &p, sizeof *d);
        ifc->destination = reinterpret_cast<prefix *>(d);
    }
}

// Follows next links from head and renders each address. An empty list gives an empty vector.
std::vector<std::string> texts(const connected_address *head) {
    std::vector<std::string> out;
    for (const connected_address *c = head; c != nullptr; c = c->next) {
        out.push_back(prefix_text(c->address));
    }
    return out;
}

// Null renders as "", which is how the expected tables spell "no match".
std::string text(const connected_address *c) {
    return c != nullptr ? prefix_text(c->address) : "";
}

std::string text(const prefix *p) {
    return prefix_text(p);
}

using Addr = IfFixture;
using Texts = std::vector<std::string>;

TEST_F(Addr, ListsKeepAddressOrderAndEqualAddressesInArrivalOrder) {
    interface *ifp = add("e", 1);
    connected_address *first = addr(ifp, "10.0.0.5/24");
    addr(ifp, "10.0.0.1/8");
    connected_address *second = addr(ifp, "10.0.0.5/16");
    addr(ifp, "9.255.255.255/32");
    addr(ifp, "10.0.0.200/32");
    addr(ifp, "10.0.1.1/32");
    EXPECT_EQ(texts(ifp->ifc_ipv4), (Texts{"9.255.255.255/32", "10.0.0.1/8", "10.0.0.5/24",
                                           "10.0.0.5/16", "10.0.0.200/32", "10.0.1.1/32"}));
    // Adjacent as well as ordered: no other record sits between the tied pair.
    EXPECT_EQ(first->next, second);
    addr(ifp, "2001:db8::2/64");
    addr(ifp, "2001:db8::1/64");
    addr(ifp, "fe80::1/64");
    addr(ifp, "::1/128");
    // Numeric byte order: ::1 comes before 2001:db8::, which comes before fe80::.
    EXPECT_EQ(texts(ifp->ifc_ipv6),
              (Texts{"::1/128", "2001:db8::1/64", "2001:db8::2/64", "fe80::1/64"}));
    EXPECT_EQ(if_ifc_ipv4_count(ifp), 6);
    EXPECT_EQ(if_ifc_ipv6_count(ifp), 4);

    // A record already in the list stays where it is; one without an
    // address goes last.
    if_add_ifc_ipv4(ifp, first);
    EXPECT_EQ(if_ifc_ipv4_count(ifp), 6);
    // ifc_new gives a record with no address, which is expected at the tail.
    connected_address *bare = ifc_new(AF_INET);
    if_add_ifc_ipv4(ifp, bare);
    EXPECT_EQ(if_ifc_ipv4_count(ifp), 7);
    connected_address *last = ifp->ifc_ipv4;
    while (last->next != nullptr) {
        last = last->next;
    }
    EXPECT_EQ(last, bare);
    // An address below all others becomes the head, while the bare record stays last.
    connected_address *low = addr(ifp, "1.0.0.1/8");
    EXPECT_EQ(ifp->ifc_ipv4, low);
    EXPECT_EQ(bare->next, nullptr);
}

TEST_F(Addr, RandomAddressesComeOutSorted) {
    interface *ifp = add("e", 1);
    std::mt19937 rng(7);
    std::vector<uint32_t> want;
    for (int i = 0; i < 300; i++) {
        // The modulo test consumes one draw; a second draw supplies the address only when the
        // result is not zero.
        uint32_t a = rng() % 50 == 0 ? 0 : rng();
        // Stored in network order; the comparison below converts back with ntohl.
        in_addr n{htonl(a)};
        if_add_ifc_ipv4(ifp, ifc_new_ipv4(&n, 24, ifp));
        want.push_back(a);
    }
    std::sort(want.begin(), want.end());
    std::vector<uint32_t> got;
    for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
        got.push_back(ntohl(c->address->u.prefix4.s_addr));
        if (c->next != nullptr) {
            EXPECT_EQ(c->next->prev, c);
        }
    }
    EXPECT_EQ(got, want);
}

TEST_F(Addr, DeleteUnlinksOnlyRecordsOfThatList) {
    interface *a = add("a", 1);
    interface *b = add("b", 2);
    connected_address *a1 = addr(a, "10.0.0.1/8");
    connected_address *a2 = addr(a, "10.0.0.2/8");
    connected_address *b1 = addr(b, "10.0.0.1/8");
    // b's record is not in a's list: a keeps both of its own.
    if_delete_ifc_ipv4(a, b1);
    EXPECT_EQ(texts(a->ifc_ipv4), (Texts{"10.0.0.1/8", "10.0.0.2/8"}));
    EXPECT_EQ(texts(b->ifc_ipv4), (Texts{"10.0.0.1/8"}));
    // a1 lives in the IPv4 list, so deleting it from the IPv6 list must leave the IPv4 count at 2.
    if_delete_ifc_ipv6(a, a1);
    EXPECT_EQ(if_ifc_ipv4_count(a), 2);

    // Unlinking the head promotes a2 and clears its prev. The test then frees a1 itself.
    if_delete_ifc_ipv4(a, a1);
    EXPECT_EQ(a->ifc_ipv4, a2);
    EXPECT_EQ(a2->prev, nullptr);
    ifc_free(lg, a1);
    in_addr gone = v4("10.0.0.9");
    // An address with no record in the list leaves the count unchanged.
    if_delete_ifc_ipv4_by_addr(a, &gone);
    EXPECT_EQ(if_ifc_ipv4_count(a), 1);
    in_addr two = v4("10.0.0.2");
    EXPECT_EQ(if_lookup_ifc_ipv4(a, &two), a2);
    // Removes a2, the only record left, so the list head becomes null. The test frees a2
    // afterwards.
    if_delete_ifc_ipv4_by_addr(a, &two);
    EXPECT_EQ(a->ifc_ipv4, nullptr);
    ifc_free(lg, a2);

    connected_address *c6 = addr(a, "2001:db8::7/64");
    in6_addr seven = v6("2001:db8::7");
    EXPECT_EQ(if_lookup_ifc_ipv6(a, &seven), c6);
    if_delete_ifc_ipv6_by_addr(a, &seven);
    EXPECT_EQ(if_lookup_ifc_ipv6(a, &seven), nullptr);
    ifc_free(lg, c6);
}

TEST_F(Addr, LookupsOnOneInterface) {
    interface *ifp = add("e", 1);
    connected_address *c24 = addr(ifp, "10.1.1.1/24");
    connected_address *c32 = addr(ifp, "192.168.0.1/32");
    peer(c32, "172.16.0.0/16");
    in_addr a = v4("10.1.1.1");
    // Lookup by bare address ignores the /24.
    EXPECT_EQ(if_lookup_ifc_ipv4(ifp, &a), c24);  // lengths play no part
    prefix same = pfx("10.1.1.1/24");
    prefix other_len = pfx("10.1.1.1/25");
    // Prefix lookup needs the same length as well: the /25 misses.
    EXPECT_EQ(if_lookup_ifc_prefix(ifp, &same), c24);
    EXPECT_EQ(if_lookup_ifc_prefix(ifp, &other_len), nullptr);

    struct Case {
        const char *p;
        const connected_address *want;
    };
    const Case v4cases[] = {
        {"10.1.1.77/32", c24},      {"10.1.1.0/24", c24},    {"10.1.0.0/16", nullptr},
        {"172.16.9.9/32", c32},     {"192.168.0.1/32", c32}, {"192.168.0.2/32", nullptr},
        {"172.17.0.0/16", nullptr},
    };
    for (const Case &k : v4cases) {
        prefix p = pfx(k.p);
        EXPECT_EQ(if_match_ifc_ipv4(ifp, &p), k.want) << k.p;
    }

    // IPv6: link-local, :: and ::1 never match.
    connected_address *ll = addr(ifp, "fe80::1/10");
    addr(ifp, "::/0");
    addr(ifp, "::1/128");
    connected_address *g = addr(ifp, "2001:db8::1/64");
    const Case v6cases[] = {
        {"2001:db8::99/128", g},
        {"fe80::5/128", nullptr},
        {"::1/128", nullptr},
        {"2001:db9::1/128", nullptr},
    };
    for (const Case &k : v6cases) {
        prefix p = pfx(k.p);
        EXPECT_EQ(if_match_ifc_ipv6(ifp, &p), k.want) << k.p;
    }
    // The link-local lookup finds the fe80 record. The global lookup passes over fe80::1, :: and
    // ::1 to reach 2001:db8::1.
    EXPECT_EQ(if_lookup_ifc_ipv6_linklocal(ifp), ll);
    EXPECT_EQ(if_lookup_ifc_ipv6_global(ifp), g);

    // Point-to-point: only the peer, and only exactly.
    interface *pp = add("pp", 2);
    pp->flags |= IF_FLAG_POINTOPOINT;
    connected_address *c = addr(pp, "2001:db8:1::1/128");
    peer(c, "2001:db8:1::2/128");
    prefix exact = pfx("2001:db8:1::2/128");
    prefix own = pfx("2001:db8:1::1/128");
    EXPECT_EQ(if_match_ifc_ipv6(pp, &exact), c);
    // On a point-to-point interface the record's own address is not a match.
    EXPECT_EQ(if_match_ifc_ipv6(pp, &own), nullptr);
}

TEST_F(Addr, UsableAddress) {
    struct Case {
        std::vector<const char *> addrs;
        int family;
        const char *want;
    };
    const Case cases[] = {
        {{"127.0.0.1/8", "2001:db8::1/64"}, 0, "2001:db8::1/64"},
        {{"127.0.0.1/8", "10.0.0.1/8", "2001:db8::1/64"}, 0, "10.0.0.1/8"},
        {{"127.0.0.1/8", "2001:db8::1/64"}, AF_INET, ""},
        {{"::1/128", "2001:db8::1/64"}, AF_INET6, "2001:db8::1/64"},
        {{"::1/128"}, 0, ""},
        {{"10.0.0.1/8"}, 3, ""},
        {{"126.255.255.255/8"}, AF_INET, "126.255.255.255/8"},
    };
    // idx gives each interface its own name and ifindex.
    int idx = 1;
    for (const Case &k : cases) {
        interface *ifp = add("u" + std::to_string(idx), idx);
        idx++;
        for (const char *a : k.addrs) {
            addr(ifp, a);
        }
        EXPECT_EQ(text(if_lookup_usable_address(ifp, k.family)), k.want);
    }
    // The search ends at an entry without an address.
    interface *ifp = add("bare", 99);
    if_add_ifc_ipv4(ifp, ifc_new(AF_INET));
    addr(ifp, "2001:db8::5/64");
    // The bare record heads the IPv4 list and ends the IPv4 search, but family 0 still goes on to
    // the IPv6 list.
    EXPECT_EQ(text(if_lookup_usable_address(ifp, AF_INET)), "");
    EXPECT_EQ(text(if_lookup_usable_address(ifp, 0)), "2001:db8::5/64");
}

TEST_F(Addr, OwnerSearchesStopEarlyUnlessUnsorted) {
    interface *a = add("a", 1);
    interface *b = add("b", 2);
    addr(a, "10.0.0.1/8");
    addr(b, "10.0.0.2/8");
    connected_address *b3 = addr(b, "10.0.0.3/8");
    in_addr two = v4("10.0.0.2");
    in_addr three = v4("10.0.0.3");
    EXPECT_EQ(if_lookup_by_ipv4_address(ifm, &two), b);
    prefix p3 = pfx("10.0.0.3/32");
    EXPECT_EQ(if_lookup_by_address(ifm, &p3), b);
    EXPECT_EQ(ifg_lookup_by_prefix(ifm, &p3), b);
    // Out of order (an owner changed an address in place): the sorted
    // search stops at the first greater address, the unsorted one does not.
    b->ifc_ipv4->address->u.prefix4 = v4("10.0.0.9");
    EXPECT_EQ(if_lookup_by_ipv4_address(ifm, &three), nullptr);
    EXPECT_EQ(if_lookup_by_address_unsorted(ifm, &p3), b);
    (void)b3;

    addr(a, "2001:db8::1/64");
    prefix p6 = pfx("2001:db8::1/128");
    in6_addr one6 = v6("2001:db8::1");
    EXPECT_EQ(if_lookup_by_ipv6_address(ifm, &one6), a);
    EXPECT_EQ(if_lookup_by_address(ifm, &p6), a);
    EXPECT_EQ(if_lookup_by_address_unsorted(ifm, &p6), a);
    // A zeroed prefix (family 0) finds neither an owner nor a match.
    prefix none{};
    EXPECT_EQ(if_lookup_by_address(ifm, &none), nullptr);
    EXPECT_EQ(if_match_by_address(ifm, &none, 0), nullptr);

    const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    const uint8_t other[6] = {9, 9, 9, 9, 9, 9};
    a->hw_addr_len = 6;
    std::memcpy(a->hw_addr, mac, 6);
    b->hw_addr_len = 6;
    std::memcpy(b->hw_addr, other, 6);
    // Interfaces are compared over their own hw_addr_len bytes.
    EXPECT_EQ(if_lookup_by_hw_addr(ifm, other), b);
    EXPECT_EQ(if_lookup_by_hw_addr(ifm, mac), a);
    // A length of 0 matches anything; one past the field nothing.
    a->hw_addr_len = 0;
    EXPECT_EQ(if_lookup_by_hw_addr(ifm, other), a);
    // With a length past the field, the lookup finds neither interface.
    a->hw_addr_len = 200;
    const uint8_t zeros[6] = {};
    EXPECT_EQ(if_lookup_by_hw_addr(ifm, zeros), nullptr);
}

TEST_F(Addr, PointToPointPeersInTheBestMatch) {
    interface *pp = add("pp", 1);
    pp->flags |= IF_FLAG_POINTOPOINT;
    peer(addr(pp, "10.1.1.1/32"), "10.1.1.2/32");
    interface *wide = add("wide", 2);
    addr(wide, "10.0.0.0/8");
    in_addr far_end = v4("10.1.1.2");
    in_addr near_end = v4("10.1.1.1");
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &far_end, 0), wide);  // /8 comes later
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &near_end, 0), wide);
    // Walked first, the /8 gives way to the peer found after it.
    if_set_ifindex(ifm, wide, 0);
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &far_end, 0), pp);
    // Without the /8, the peer alone decides; the own address is no match.
    if_delete(ifm, wide);
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &far_end, 0), pp);
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &near_end, 0), nullptr);
    connected_address *out = nullptr;
    // The any-VRF variant also reports, through out, the record that matched.
    EXPECT_EQ(if_match_by_ipv4_address_any_vrf(ifm, &far_end, &out), pp);
    EXPECT_EQ(out, pp->ifc_ipv4);
    // Returns the matching record itself, here the head of pp's IPv4 list.
    EXPECT_EQ(if_match_ifc_ipv4_by_address(ifm, &far_end, 0), pp->ifc_ipv4);
    // A peer of 0.0.0.0 is no peer: the entry is a subnet again.
    pp->ifc_ipv4->destination->u.prefix4.s_addr = 0;
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &near_end, 0), pp);

    // IPv6: a /128 with a peer answers at once for the peer.
    interface *big = add("big", 3);
    addr(big, "2001:db8::/32");
    interface *pp6 = add("pp6", 4);
    pp6->flags |= IF_FLAG_POINTOPOINT;
    peer(addr(pp6, "2001:db8:1::1/128"), "2001:db8:1::2/128");
    addr(pp6, "2001:db8:1::/48");
    in6_addr peer6 = v6("2001:db8:1::2");
    in6_addr inside = v6("2001:db8:1::7");
    in6_addr own6 = v6("2001:db8:1::1");
    EXPECT_EQ(if_match_by_ipv6_address(ifm, &peer6, 0), pp6);
    EXPECT_EQ(if_match_by_ipv6_address(ifm, &inside, 0), pp6);
    // The own /128 with a peer only answers for its peer, so 2001:db8:1::1 is matched by the /48
    // instead.
    EXPECT_EQ(if_match_by_ipv6_address(ifm, &own6, 0), pp6);  // by the /48
    interface *later = add("later", 5);
    addr(later, "2001:db8:1::2/128");
    // An exact /128 on an interface added later does not displace the peer answer found first.
    EXPECT_EQ(if_match_by_ipv6_address(ifm, &peer6, 0), pp6);
    prefix q = pfx("2001:db8:1::2/128");
    EXPECT_EQ(if_match_by_address(ifm, &q, 0), pp6);
}

// red (id 3) takes interface 1. Interface 2 leaves the default VRF and has none. Interface 3 stays
// in VRF 0. vrf 3 sees in3's /16 and the VRF-less /8 and takes the longer /16. vrf 0 picks in0's
// /24. vrf 7 matches no VRF, so only free_if answers. Any-VRF takes the longest, the /24.
TEST_F(Addr, VrfRestriction) {
    kva_vr *vr1 = router(1);
    kva_vrf *red = kva_vrf_get_by_name(vr1, "red");
    ASSERT_EQ(kva_vrf_set_id(red, 3), 0);
    interface *in3 = add("in3", 1);
    interface *free_if = add("free", 2);
    interface *in0 = add("in0", 3);
    for (int32_t i : {1, 2, 3}) {
        if_vr_bind(&vr1->ifm, i);
    }
    if_vrf_bind(&red->ifm, 1);
    if_vrf_unbind(&kva_vrf_lookup_default(vr1)->ifm, 2);
    addr(in3, "10.1.0.0/16");
    addr(free_if, "10.0.0.0/8");
    addr(in0, "10.1.2.0/24");
    in_addr a = v4("10.1.2.3");
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &a, 3), in3);
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &a, 0), in0);
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &a, 7), free_if);
    EXPECT_EQ(if_match_by_ipv4_address_any_vrf(ifm, &a, nullptr), in0);
}

// ---- best match against python's ipaddress ----

struct MatchIf {
    // Interface name, also the key that query results use.
    const char *name;
    int32_t ifindex;
    // -1 unbinds the interface from router 1's default VRF, 3 binds it to red, and any other value
    // leaves it in the default VRF.
    int vrf;
    std::vector<const char *> addrs;
};
struct MatchQuery {
    const char *addr;
    uint32_t vrf;
    // Expected interface under the query VRF, interface under any VRF, the record text of the
    // any-VRF match, and the record from the first-record search. An empty string means no match.
    const char *best, *best_any, *best_any_addr, *first_addr;
};
#include "tests/if/match_cases.inc"

// Builds router 1, with red as VRF 3, from an interface table and keeps a name-to-interface map
// for checking query results.
class BestMatch : public IfFixture {
  protected:
    template <size_t N>
    void build(const MatchIf (&ifs)[N]) {
        vr1 = router(1);
        kva_vrf *red = kva_vrf_get_by_name(vr1, "red");
        ASSERT_EQ(kva_vrf_set_id(red, 3), 0);
        for (const MatchIf &m : ifs) {
            interface *ifp = add(m.name, m.ifindex);
            // Every interface must bind to router 1, so the router's master holds the same set as
            // the global one.
            ASSERT_EQ(if_vr_bind(&vr1->ifm, m.ifindex), 1) << m.name;
            if (m.vrf == -1) {
                if_vrf_unbind(&kva_vrf_lookup_default(vr1)->ifm, m.ifindex);
            } else if (m.vrf == 3) {
                if_vrf_bind(&red->ifm, m.ifindex);
            }
            for (const char *a : m.addrs) {
                addr(ifp, a);
            }
            by_name[m.name] = ifp;
        }
    }
    interface *named(const char *name) {
        // An empty name stands for no match (null). at() fails loudly on a name the table never
        // built.
        return *name != '\0' ? by_name.at(name) : nullptr;
    }
    kva_vr *vr1 = nullptr;
    std::map<std::string, interface *> by_name;
};

TEST_F(BestMatch, Ipv4AgainstTheOracle) {
    build(kMatchIfs32);
    for (const MatchQuery &q : kMatchQueries32) {
        in_addr a = v4(q.addr);
        // Both masters hold the same interfaces, so every search must give the same answer on
        // each.
        for (void *m : {static_cast<void *>(ifm), static_cast<void *>(&vr1->ifm)}) {
            EXPECT_EQ(if_match_by_ipv4_address(m, &a, q.vrf), named(q.best))
                << q.addr << " vrf " << q.vrf;
            connected_address *out = nullptr;
            EXPECT_EQ(if_match_by_ipv4_address_any_vrf(m, &a, &out), named(q.best_any)) << q.addr;
            EXPECT_EQ(text(out), q.best_any_addr) << q.addr;
            EXPECT_EQ(text(if_match_ifc_ipv4_by_address(m, &a, q.vrf)), q.first_addr) << q.addr;
        }
        // Builds the same address as a /32 prefix, checked through the family-generic search on
        // the global master only.
        prefix p{};
        p.family = AF_INET;
        p.prefixlen = 32;
        p.u.prefix4 = a;
        EXPECT_EQ(if_match_by_address(ifm, &p, q.vrf), named(q.best)) << q.addr;
    }
}

TEST_F(BestMatch, Ipv6AgainstTheOracle) {
    build(kMatchIfs128);
    for (const MatchQuery &q : kMatchQueries128) {
        in6_addr a = v6(q.addr);
        for (void *m : {static_cast<void *>(ifm), static_cast<void *>(&vr1->ifm)}) {
            EXPECT_EQ(if_match_by_ipv6_address(m, &a, q.vrf), named(q.best))
                << q.addr << " vrf " << q.vrf;
            // The IPv6 any-VRF search returns only the interface, with no record out-parameter.
            EXPECT_EQ(if_match_by_ipv6_address_any_vrf(m, &a), named(q.best_any)) << q.addr;
        }
    }
}

}  // namespace
