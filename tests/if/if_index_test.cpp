// The interface tables' indexes against what they stand in for: the
// best-match searches against a plain walk of the table (every interface in
// ifindex order, every record in list order), and the lookup by name
// against the master's name hash, on random interfaces, addresses, peers,
// flags and VRFs under a mix of adds, deletes and moves.
#include "lib/if/if_index.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/core/hash.h"
#include "lib/core/list.h"
#include "lib/core/prefix.h"
#include "lib/if/if_addr.h"
#include "tests/if/if_fixture.h"

namespace index_diff {
namespace {

// Host-order netmask of len leading ones, e.g. 24 gives 0xffffff00. Lengths of 0 or less give 0,
// and 32 or more give all ones, which avoids a shift by 32.
uint32_t mask_of(int len) {
    return len <= 0 ? 0 : (len >= 32 ? 0xffffffffu : ~(0xffffffffu >> len));
}

// Compares the first len bits, most significant first, of network-order bytes. A length of 0
// contains every address. The caller keeps len at or below 128.
bool contains6(const uint8_t *net, int len, const uint8_t *a) {
    for (int bit = 0; bit < len; bit++) {
        int m = 0x80 >> (bit % 8);
        if ((net[bit / 8] & m) != (a[bit / 8] & m)) {
            return false;
        }
    }
    return true;
}

bool zero16(const uint8_t *a) {
    static constexpr uint8_t zeros[16] = {};
    return std::memcmp(a, zeros, 16) == 0;
}

// Zero-based k-th element from the head, or null past the end.
interface *nth(list *l, uint32_t k) {
    for (listnode *n = l->head; n != nullptr; n = n->next) {
        if (k-- == 0) {
            return static_cast<interface *>(n->data);
        }
    }
    return nullptr;
}

// A null vrf_id means any VRF. An interface with no VRF passes every filter.
bool vrf_ok(const interface *ifp, const uint32_t *vrf_id) {
    return vrf_id == nullptr || ifp->vrf == nullptr || ifp->vrf->vrf_id == *vrf_id;
}

// The reference order: table nodes in route_next order, with glue nodes (null info) skipped.
std::vector<interface *> walk_order(void *any_ifm) {
    std::vector<interface *> out;
    for (route_node *n = route_top(if_master_table(any_ifm)); n != nullptr; n = route_next(n)) {
        if (n->info != nullptr) {
            out.push_back(static_cast<interface *>(n->info));
        }
    }
    return out;
}

// The interface and record of the current best candidate; both stay null when nothing matched.
struct Taken {
    interface *ifp = nullptr;
    connected_address *ifc = nullptr;
};

// The IPv4 rules on one interface, best length carried in and out; calls
// take on every entry that becomes the candidate.
template <typename Take>
void rules4(interface *ifp, uint32_t a, int &best, Take take) {
    bool p2p = (ifp->flags & IF_FLAG_POINTOPOINT) != 0;
    for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
        if (c->address == nullptr) {
            continue;
        }
        // A peer entry with a nonzero peer matches only on exact equality with the peer and never
        // raises best. A later subnet longer than best, or a later peer hit, therefore still
        // replaces it.
        if (p2p && c->destination != nullptr && c->destination->u.prefix4.s_addr != 0) {
            if (ntohl(c->destination->u.prefix4.s_addr) == a) {
                take(c);
            }
            continue;
        }
        int len = c->address->prefixlen;
        uint32_t own = ntohl(c->address->u.prefix4.s_addr);
        // Only strictly longer lengths win, so ties keep the earlier entry. Lengths above 32, such
        // as 40 from pick_len4, never match.
        if (len > best && len <= 32 && ((own ^ a) & mask_of(len)) == 0) {
            best = len;
            take(c);
        }
    }
}

// best carries across interfaces. For example, a /24 on a later interface beats an earlier /16,
// but an equal /24 later does not.
Taken walk4(void *m, uint32_t a, const uint32_t *vrf_id) {
    Taken r;
    int best = 0;
    for (interface *ifp : walk_order(m)) {
        if (vrf_ok(ifp, vrf_id)) {
            rules4(ifp, a, best, [&](connected_address *c) { r = {ifp, c}; });
        }
    }
    return r;
}

// best restarts for each interface. The result is the final candidate on the first interface with
// any candidate, even if a later interface holds a longer prefix.
connected_address *walk_first4(void *m, uint32_t a, uint32_t vrf_id) {
    for (interface *ifp : walk_order(m)) {
        if (!vrf_ok(ifp, &vrf_id)) {
            continue;
        }
        int best = 0;
        connected_address *found = nullptr;
        rules4(ifp, a, best, [&](connected_address *c) { found = c; });
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// Unlike walk4, an exact IPv6 peer match ends the whole walk at once.
interface *walk6(void *m, const uint8_t *a, const uint32_t *vrf_id) {
    interface *r = nullptr;
    int best = 0;
    for (interface *ifp : walk_order(m)) {
        if (!vrf_ok(ifp, vrf_id)) {
            continue;
        }
        bool p2p = (ifp->flags & IF_FLAG_POINTOPOINT) != 0;
        for (connected_address *c = ifp->ifc_ipv6; c != nullptr; c = c->next) {
            if (c->address == nullptr || c->address->family != AF_INET6) {
                continue;
            }
            const prefix *d = c->destination;
            // Only a /128 whose IPv6 peer is not :: is treated as a peer entry. Any other record
            // is matched as a subnet.
            if (p2p && c->address->prefixlen == 128 && d != nullptr && d->family == AF_INET6 &&
                !zero16(d->u.prefix6.s6_addr)) {
                if (std::memcmp(d->u.prefix6.s6_addr, a, 16) == 0) {
                    return ifp;
                }
                continue;
            }
            int len = c->address->prefixlen;
            // Lengths above 128, such as 129, never match.
            if (len > best && len <= 128 && contains6(c->address->u.prefix6.s6_addr, len, a)) {
                best = len;
                r = ifp;
            }
        }
    }
    return r;
}

// Small pools, so that subnets nest, lengths tie, peers collide and the
// queries hit.
in_addr pick4(std::mt19937 &rng) {
    // Gives 10.{0,1}.{0,1,2}.low, so the pool covers 2 × 3 × 7 = 42 addresses.
    static constexpr uint32_t lows[] = {0, 1, 2, 5, 128, 129, 255};
    uint32_t a = 0x0a000000u | (rng() % 2) << 16 | (rng() % 3) << 8 | lows[rng() % std::size(lows)];
    return in_addr{htonl(a)};
}

in6_addr pick6(std::mt19937 &rng) {
    in6_addr a{};
    // 2001 in the first two bytes, with one-bit choices in bytes 3, 5 and 8 and 0–2 in the last
    // byte. Lengths 16 to 128 then split or join these addresses.
    a.s6_addr[0] = 0x20;
    a.s6_addr[1] = 0x01;
    a.s6_addr[3] = static_cast<uint8_t>(rng() % 2);
    a.s6_addr[5] = static_cast<uint8_t>(rng() % 2);
    a.s6_addr[8] = static_cast<uint8_t>(rng() % 2 ? 0x80 : 0);
    a.s6_addr[15] = static_cast<uint8_t>(rng() % 3);
    return a;
}

uint8_t pick_len4(std::mt19937 &rng) {
    // 0 matches everything, and 40 is past 32 and so never matches. Repeats weight 24 and 32.
    static constexpr uint8_t lens[] = {0, 8, 16, 22, 24, 24, 24, 25, 30, 31, 32, 32, 40};
    return lens[rng() % std::size(lens)];
}

uint8_t pick_len6(std::mt19937 &rng) {
    // 129 is past 128 and never matches. Repeats weight 64 and 128.
    static constexpr uint8_t lens[] = {0, 16, 32, 48, 64, 64, 65, 120, 127, 128, 128, 128, 129};
    return lens[rng() % std::size(lens)];
}

class IndexDiff : public IfFixture {
  protected:
    // Routers 1 and 2 each get a default VRF numbered 0. red (3) is added under router 1 and blue
    // (5) under router 2.
    void SetUp() override {
        IfFixture::SetUp();
        vr1 = router(1);
        vr2 = router(2);
        red = kva_vrf_get_by_name(vr1, "red");
        ASSERT_EQ(kva_vrf_set_id(red, 3), 0);
        blue = kva_vrf_get_by_name(vr2, "blue");
        ASSERT_EQ(kva_vrf_set_id(blue, 5), 0);
    }

    // The six masters each query runs against: global, both routers, red, blue, and router 1's
    // default VRF.
    std::vector<void *> masters() {
        return {ifm,       &vr1->ifm,  &vr2->ifm,
                &red->ifm, &blue->ifm, &kva_vrf_lookup_default(vr1)->ifm};
    }

    // A uniformly chosen interface of the global list, or null when it is empty.
    interface *some(std::mt19937 &rng) {
        return ifm->if_list->count == 0 ? nullptr : nth(ifm->if_list, rng() % ifm->if_list->count);
    }

    kva_vr *some_vr(std::mt19937 &rng) { return rng() % 2 ? vr1 : vr2; }

    // Counts the list, then returns a uniformly chosen record, or null for an empty list.
    static connected_address *listed(connected_address *head, std::mt19937 &rng) {
        int n = 0;
        for (connected_address *c = head; c != nullptr; c = c->next) {
            n++;
        }
        if (n == 0) {
            return nullptr;
        }
        int k = static_cast<int>(rng() % n);
        for (connected_address *c = head;; c = c->next) {
            if (k-- == 0) {
                return c;
            }
        }
    }

    // A record with, now and then, a peer (0.0.0.0 or :: among them) set
    // before or right after it joins the list.
    void add_address(interface *ifp, std::mt19937 &rng) {
        bool v6 = rng() % 2 == 0;
        connected_address *c;
        if (v6) {
            in6_addr a = pick6(rng);
            c = ifc_new_ipv6(&a, pick_len6(rng), ifp);
        } else {
            in_addr a = pick4(rng);
            c = ifc_new_ipv4(&a, pick_len4(rng), ifp);
        }
        // One record in three gets a peer, set before or after linking with equal odds. This tests
        // that the searches also pick up a destination set after the record joined.
        bool with_peer = rng() % 3 == 0;
        bool peer_after = rng() % 2 == 0;
        auto set_peer = [&] {
            if (v6) {
                auto *d = prefix_ipv6_new();
                d->family = AF_INET6;
                d->prefixlen = 128;
                // One peer in six is the all-zero address, which the rules treat as no peer.
                d->prefix = rng() % 6 == 0 ? in6_addr{} : pick6(rng);
                c->destination = reinterpret_cast<prefix *>(d);
            } else {
                auto *d = prefix_ipv4_new();
                d->family = AF_INET;
                d->prefixlen = 32;
                d->prefix = rng() % 6 == 0 ? in_addr{} : pick4(rng);
                c->destination = reinterpret_cast<prefix *>(d);
            }
        };
        if (with_peer && !peer_after) {
            set_peer();
        }
        if (v6) {
            if_add_ifc_ipv6(ifp, c);
        } else {
            if_add_ifc_ipv4(ifp, c);
        }
        if (with_peer && peer_after) {
            set_peer();
        }
    }

    void remove_address(interface *ifp, std::mt19937 &rng) {
        // The IPv6 list is chosen one time in three.
        bool v6 = rng() % 3 == 0;
        connected_address *c = listed(v6 ? ifp->ifc_ipv6 : ifp->ifc_ipv4, rng);
        if (c == nullptr) {
            return;
        }
        if (rng() % 2 == 0) {
            if (v6) {
                if_delete_ifc_ipv6(ifp, c);
            } else {
                if_delete_ifc_ipv4(ifp, c);
            }
        } else if (v6) {
            // By address: the first record of that address goes.
            c = if_lookup_ifc_ipv6(ifp, &c->address->u.prefix6);
            // Takes the first record of that address before deleting, so the freed record is the
            // one the by-address delete unlinked.
            if_delete_ifc_ipv6_by_addr(ifp, &c->address->u.prefix6);
        } else {
            c = if_lookup_ifc_ipv4(ifp, &c->address->u.prefix4);
            if_delete_ifc_ipv4_by_addr(ifp, &c->address->u.prefix4);
        }
        // Every path has unlinked c from its list by now, so the test frees it.
        ifc_free(lg, c);
    }

    // An extra slot goes before its interface does: the deletion clears
    // only the slot of the interface's own ifindex.
    void drop_extra(std::vector<std::pair<interface *, int32_t>>::iterator at) {
        // The slot is deleted only while it still maps to this interface; otherwise only the
        // bookkeeping entry is dropped.
        if (ifv_lookup_by_index(&red->ifm, at->second) == at->first) {
            if_table_index_delete(red->ifm.ifindex_table, at->second);
        }
        extra.erase(at);
    }

    void remove(interface *ifp) {
        // Walks backwards so erasing an entry does not shift entries not yet visited.
        for (size_t i = extra.size(); i-- > 0;) {
            if (extra[i].first == ifp) {
                drop_extra(extra.begin() + static_cast<long>(i));
            }
        }
        if_delete(ifm, ifp);
    }

    void step(std::mt19937 &rng) {
        interface *ifp = some(rng);
        // One time in twelve the ifindex is IFINDEX_NONE; otherwise it is 0–23, so indexes often
        // collide.
        int32_t ifindex = rng() % 12 == 0 ? IFINDEX_NONE : static_cast<int32_t>(rng() % 24);
        // Out of 16, adding an interface takes 2 slots, removing an address 2, and adding an
        // address the 3 default slots. Every other action has 1.
        switch (rng() % 16) {
            case 0:
            case 1:
                made++;
                add("i" + std::to_string(made), ifindex);
                break;
            case 2:
                if (ifp != nullptr) {
                    remove(ifp);
                }
                break;
            case 3:
                if (ifp != nullptr) {
                    if_set_ifindex(ifm, ifp, ifindex);
                }
                break;
            case 4:
                if (ifp != nullptr) {
                    if_vr_bind(&some_vr(rng)->ifm, ifp->ifindex);
                }
                break;
            case 5:
                // Unbinding from the router happens only one time in three.
                if (ifp != nullptr && ifp->vr != nullptr && rng() % 3 == 0) {
                    if_vr_unbind(&ifp->vr->ifm, ifp->ifindex);
                }
                break;
            case 6:
                if (ifp != nullptr && ifp->vr != nullptr) {
                    // Chooses the router's named VRF or its default with equal odds, then unbinds
                    // one time in three and binds otherwise.
                    kva_vrf *vrf = ifp->vr == vr1 ? red : blue;
                    if (rng() % 2 == 0) {
                        vrf = kva_vrf_lookup_default(ifp->vr);
                    }
                    if (rng() % 3 == 0) {
                        if_vrf_unbind(&vrf->ifm, ifp->ifindex);
                    } else {
                        if_vrf_bind(&vrf->ifm, ifp->ifindex);
                    }
                }
                break;
            case 7:
                // One interface under a second slot of a table, and out again
                // (a VRF's table: binding never looks an interface up there).
                if (ifp != nullptr && rng() % 2 == 0) {
                    // Kept for later removal only when the table accepted the slot, signalled by a
                    // return of 1.
                    if (if_table_index_add(red->ifm.ifindex_table, ifindex, ifp) == 1) {
                        extra.emplace_back(ifp, ifindex);
                    }
                } else if (!extra.empty()) {
                    drop_extra(extra.begin() + rng() % extra.size());
                }
                break;
            case 8:
                if (ifp != nullptr) {
                    ifp->flags ^= IF_FLAG_POINTOPOINT;
                }
                break;
            case 9:
                // Can give red and blue the same id or swap them, so VRF filters change under
                // interfaces already bound.
                kva_vrf_set_id(rng() % 2 ? red : blue, rng() % 2 ? 3 : 5);
                break;
            case 10:
                if (ifp != nullptr && rng() % 4 == 0) {
                    // Drops every address of the interface, one time in four.
                    if_ifc_free_all(lg, ifp);
                }
                break;
            case 11:
            case 12:
                if (ifp != nullptr) {
                    remove_address(ifp, rng);
                }
                break;
            default:
                if (ifp != nullptr) {
                    add_address(ifp, rng);
                }
                break;
        }
    }

    void compare(std::mt19937 &rng, int queries) {
        for (int q = 0; q < queries; q++) {
            in_addr a4 = pick4(rng);
            in6_addr a6 = pick6(rng);
            uint32_t h = ntohl(a4.s_addr);
            // vrf 6 belongs to neither named VRF, so only VRF-less interfaces pass.
            uint32_t vrf = static_cast<uint32_t>(rng() % 3) * 3;  // 0, 3, 6
            char text[INET6_ADDRSTRLEN];
            for (void *m : masters()) {
                SCOPED_TRACE(inet_ntop(AF_INET, &a4, text, sizeof text));
                Taken want = walk4(m, h, &vrf);
                ASSERT_EQ(if_match_by_ipv4_address(m, &a4, vrf), want.ifp) << "vrf " << vrf;
                Taken any = walk4(m, h, nullptr);
                connected_address *out = nullptr;
                ASSERT_EQ(if_match_by_ipv4_address_any_vrf(m, &a4, &out), any.ifp);
                // The any-VRF search must report the same record as the walk, not just the same
                // interface.
                ASSERT_EQ(out, any.ifc);
                // The first-record search is checked against walk_first4, not against walk4.
                ASSERT_EQ(if_match_ifc_ipv4_by_address(m, &a4, vrf), walk_first4(m, h, vrf));

                SCOPED_TRACE(inet_ntop(AF_INET6, &a6, text, sizeof text));
                ASSERT_EQ(if_match_by_ipv6_address(m, &a6, vrf), walk6(m, a6.s6_addr, &vrf));
                ASSERT_EQ(if_match_by_ipv6_address_any_vrf(m, &a6), walk6(m, a6.s6_addr, nullptr));
            }
        }
    }

    kva_vr *vr1 = nullptr;
    kva_vr *vr2 = nullptr;
    kva_vrf *red = nullptr;
    kva_vrf *blue = nullptr;
    int made = 0;
    std::vector<std::pair<interface *, int32_t>> extra;
};

// Six seeds, each running 300 rounds of 1–8 random steps followed by 4 queries on all six masters.
TEST_F(IndexDiff, BestMatchEqualsTheWalkUnderChange) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        for (int round = 0; round < 300; round++) {
            int steps = static_cast<int>(rng() % 8) + 1;
            for (int s = 0; s < steps; s++) {
                step(rng);
            }
            compare(rng, 4);
            // An ASSERT inside compare returns only from compare, so the test checks and stops
            // here.
            if (HasFatalFailure()) {
                return;
            }
        }
        // Leave the next seed a clean table.
        while (ifm->if_list->count > 0) {
            remove(static_cast<interface *>(ifm->if_list->head->data));
        }
        // Once all interfaces are removed, every master must be empty, including slots added
        // through extra.
        for (void *m : masters()) {
            ASSERT_TRUE(walk_order(m).empty());
        }
    }
}

// Every master the inits make carries the indexes; the searches of one
// made by hand walk it, with the same answers.
TEST_F(IndexDiff, AMasterWithoutIndexesIsWalked) {
    // Masters made by the library setup report themselves as indexed.
    EXPECT_TRUE(if_index::indexed(ifm->ifindex_table));
    EXPECT_TRUE(if_index::indexed(vr1->ifm.ifindex_table));
    EXPECT_TRUE(if_index::indexed(red->ifm.ifindex_table));
    // A master built by hand around a plain table reports no index.
    if_vr_master bare{};
    bare.ifindex_table = route_table_init();
    EXPECT_FALSE(if_index::indexed(bare.ifindex_table));
    interface *ifp = add("e", 7);
    in_addr a{htonl(0x0a000001u)};
    if_add_ifc_ipv4(ifp, ifc_new_ipv4(&a, 24, ifp));
    ASSERT_EQ(if_table_index_add(bare.ifindex_table, 7, ifp), 1);
    // The unindexed master, searched by walking, must give the same interface as the indexed
    // global master.
    EXPECT_EQ(if_match_by_ipv4_address(&bare, &a, 0), ifp);
    EXPECT_EQ(if_match_by_ipv4_address(ifm, &a, 0), ifp);
    // Clears the slot before freeing the table.
    if_table_index_delete(bare.ifindex_table, 7);
    route_table_free(bare.ifindex_table);
}

TEST_F(IndexDiff, ByNameEqualsTheNameHashUnderChange) {
    std::mt19937 rng(30);
    // Includes names that share prefixes, plus a 26-character name and its first 20 characters, to
    // probe how names are cut to IF_NAME_MAX.
    const std::vector<std::string> pool = {"eth0",
                                           "eth0.1",
                                           "eth0.10",
                                           "ge1/0/1",
                                           "po3",
                                           "port-channel3",
                                           "lo",
                                           "abcdefghijklmnopqrstuvwxyz",
                                           "abcdefghijklmnopqrst",
                                           "x"};
    std::vector<interface *> twins;
    for (int round = 0; round < 2000; round++) {
        const std::string &name = pool[rng() % pool.size()];
        // 0 gets or creates an interface by name, 1 adds a twin, 2 deletes a random interface, and
        // 3 does nothing.
        switch (rng() % 4) {
            case 0:
                ifg_get_by_name(ifm, name.c_str());
                break;
            case 1: {
                // A second record of a name already taken: the hash keeps the
                // first, and after the first goes holds neither.
                interface *twin = if_new();
                // The twin's name is cut to IF_NAME_MAX, like the lookup key below.
                std::strncpy(twin->name, name.c_str(), IF_NAME_MAX);
                ifg_list_add(ifm, twin);
                break;
            }
            case 2:
                if (ifm->if_list->count > 0) {
                    if_delete(ifm, nth(ifm->if_list, rng() % ifm->if_list->count));
                }
                break;
            default:
                break;
        }
        for (const std::string &n : pool) {
            // A writable copy is handed to the lookup.
            std::string buf = n;
            interface *got = ifg_lookup_by_name(ifm, buf.data());
            // The key is zero-filled to IF_NAME_SIZE and cut to IF_NAME_MAX, so the direct hash
            // lookup gets the key form the master stores.
            char key[IF_NAME_SIZE] = {};
            std::strncpy(key, buf.c_str(), IF_NAME_MAX);
            ASSERT_EQ(got, hash_lookup(ifm->name_hash, key)) << n << " round " << round;
        }
    }
}

}  // namespace
}  // namespace index_diff
