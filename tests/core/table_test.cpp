/*
 * Tests the route table, a binary trie of prefixes whose nodes are reference counted by lock.
 * route_node_get finds or creates the node for a prefix and locks it; the owner then sets info and
 * keeps that lock, and removes data by clearing info and unlocking. A node left with no lock and
 * no info goes away, and a glue node without info exists only while it joins two subtrees.
 * Lookups, matches and walks return locked nodes that the caller must unlock. The later tests
 * check the trie against a brute-force model and against the kernel's longest-prefix match.
 */
#include "lib/core/table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

// Parses text and fails the test, without stopping it, on bad text. The prefix is zeroed first, so
// unused address bytes are 0.
prefix pfx(const char *text) {
    prefix p{};
    EXPECT_EQ(str2prefix(text, &p), 1) << text;
    return p;
}

// Prints the address bytes and length as addr/len for string comparisons.
std::string text_of(const prefix &p) {
    char addr[INET6_ADDRSTRLEN];
    inet_ntop(p.family, p.u.val, addr, sizeof addr);
    return std::string(addr) + "/" + std::to_string(p.prefixlen);
}

// NULL prints as the string NULL, so a missing node compares like any other result.
std::string text_of(const route_node *node) {
    return node == nullptr ? "NULL" : text_of(node->p);
}

int mark;  // any non-NULL info

// The owner's way of storing data: get (locked), set info, keep the lock.
route_node *put(route_table *t, const char *text) {
    prefix p = pfx(text);
    route_node *node = route_node_get(t, &p);
    node->info = &mark;
    return node;
}

// The owner's way of removing data: clear info, drop the lock of get.
void take(route_node *node) {
    node->info = nullptr;
    route_unlock_node(node);
}

// Each test gets a fresh table from the member initializer, and TearDown finishes it even with
// owner locks still held.
class RouteTable : public testing::Test {
  protected:
    void TearDown() override { route_table_finish(t); }
    route_table *t = route_table_init();
};

TEST_F(RouteTable, GlueJoinsSiblingsAndGoesWithThem) {
    prefix a = pfx("10.0.0.0/8");
    prefix b = pfx("11.0.0.0/8");
    route_node *na = route_node_get(t, &a);
    route_node *nb = route_node_get(t, &b);
    ASSERT_NE(t->top, nullptr);
    EXPECT_EQ(text_of(t->top), "10.0.0.0/7");
    EXPECT_EQ(t->top->lock, 0);
    EXPECT_EQ(t->top->info, nullptr);
    EXPECT_EQ(t->top->link[0], na);
    EXPECT_EQ(t->top->link[1], nb);
    EXPECT_EQ(na->parent, t->top);
    EXPECT_EQ(na->lock, 1);
    route_unlock_node(na);
    EXPECT_EQ(t->top, nb);  // the glue went with its only other child
    EXPECT_EQ(nb->parent, nullptr);
    route_unlock_node(nb);
    EXPECT_EQ(t->top, nullptr);
}

// A second get of the same prefix returns the same node with one more lock, and only after both
// unlocks does the node go.
TEST_F(RouteTable, GetTwiceLocksTwice) {
    prefix a = pfx("10.0.0.0/8");
    route_node *n1 = route_node_get(t, &a);
    route_node *n2 = route_node_get(t, &a);
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(n1->lock, 2);
    route_unlock_node(n1);
    route_unlock_node(n2);
    EXPECT_EQ(t->top, nullptr);
}

TEST_F(RouteTable, GlueShapes) {
    struct {
        std::vector<const char *> gets;
        const char *top;
    } cases[] = {
        // A shorter prefix arriving later becomes the parent, no glue.
        {{"10.1.0.0/16", "10.0.0.0/8"}, "10.0.0.0/8"},
        // Common bits within a byte.
        {{"192.168.0.0/24", "192.168.128.0/24"}, "192.168.0.0/16"},
        {{"192.168.64.0/24", "192.168.96.0/24"}, "192.168.64.0/18"},
        // The glue never goes beyond the new prefix's length.
        {{"10.1.0.0/16", "10.0.0.0/15"}, "10.0.0.0/15"},
        {{"10.0.0.0/32", "10.0.0.1/32"}, "10.0.0.0/31"},
        {{"0.0.0.0/1", "128.0.0.0/1"}, "0.0.0.0/0"},
        {{"2001:db8::/32", "2001:db9::/32"}, "2001:db8::/31"},
        {{"2001:db8::1/128", "2001:db8::/128"}, "2001:db8::/127"},
        {{"::/1", "8000::/1"}, "::/0"},
    };
    for (const auto &c : cases) {
        route_table *tt = route_table_init();
        for (const char *g : c.gets) {
            put(tt, g);
        }
        EXPECT_EQ(text_of(tt->top), c.top) << c.gets[0] << " " << c.gets[1];
        // route_table_free releases the nodes that put still holds locked.
        route_table_free(tt);
    }
}

TEST_F(RouteTable, LookupAndMatch) {
    put(t, "10.0.0.0/8");
    put(t, "10.1.0.0/16");
    put(t, "10.1.2.0/24");
    put(t, "11.0.0.0/8");  // adds the glue 10.0.0.0/7
    struct {
        const char *query;
        const char *lookup;
        const char *match;
    } cases[] = {
        {"10.1.2.3/32", "NULL", "10.1.2.0/24"},
        {"10.2.0.0/16", "NULL", "10.0.0.0/8"},
        {"10.1.0.0/16", "10.1.0.0/16", "10.1.0.0/16"},
        {"10.1.0.0/24", "NULL", "10.1.0.0/16"},
        {"10.1.2.0/23", "NULL", "10.1.0.0/16"},
        {"11.255.0.0/16", "NULL", "11.0.0.0/8"},
        {"10.0.0.0/7", "NULL", "NULL"},  // the glue holds no info
        {"12.0.0.0/8", "NULL", "NULL"},
        {"0.0.0.0/0", "NULL", "NULL"},  // shorter than the root
    };
    for (const auto &c : cases) {
        prefix q = pfx(c.query);
        route_node *l = route_node_lookup(t, &q);
        EXPECT_EQ(text_of(l), c.lookup) << c.query;
        if (l != nullptr) {
            EXPECT_EQ(l->lock, 2) << c.query;  // the owner's and the lookup's
            route_unlock_node(l);
        }
        route_node *m = route_node_match(t, &q);
        EXPECT_EQ(text_of(m), c.match) << c.query;
        if (m != nullptr) {
            EXPECT_EQ(m->lock, 2) << c.query;
            route_unlock_node(m);
        }
    }

    // The glue is found by get of exactly its prefix.
    prefix glue = pfx("10.0.0.0/7");
    // A get of the glue's exact prefix returns the glue, with lock 1 from this get. Dropping that
    // lock leaves the glue in place because it still has two children.
    route_node *g = route_node_get(t, &glue);
    EXPECT_EQ(g, t->top);
    EXPECT_EQ(g->info, nullptr);
    EXPECT_EQ(g->lock, 1);
    route_unlock_node(g);
    EXPECT_EQ(text_of(t->top), "10.0.0.0/7");  // still joins two subtrees
}

// match_exclude skips the node of the excluded prefix and returns the next shorter match.
// Excluding 10/8 does not affect the longer 10.1/16.
TEST_F(RouteTable, MatchExclude) {
    put(t, "10.0.0.0/8");
    put(t, "10.1.0.0/16");
    prefix q = pfx("10.1.2.3/32");
    prefix ex16 = pfx("10.1.0.0/16");
    prefix ex8 = pfx("10.0.0.0/8");
    struct {
        const prefix *excluded;
        const char *want;
    } cases[] = {{nullptr, "10.1.0.0/16"}, {&ex16, "10.0.0.0/8"}, {&ex8, "10.1.0.0/16"}};
    for (const auto &c : cases) {
        route_node *n = route_node_match_exclude(t, &q, c.excluded);
        EXPECT_EQ(text_of(n), c.want);
        route_unlock_node(n);
    }
    route_node *top = route_top(t);
    top->info = nullptr;  // leave only the /16, then exclude it
    route_unlock_node(top);
    EXPECT_EQ(route_node_match_exclude(t, &q, &ex16), nullptr);
    top->info = &mark;
}

// The _ipv4 and _ipv6 helpers query with a full-length host prefix. Match finds the covering /16
// or /32, while lookup finds nothing until get creates the host node and info is set.
TEST_F(RouteTable, HostHelpers) {
    put(t, "192.168.0.0/16");
    in_addr a4;
    inet_pton(AF_INET, "192.168.7.7", &a4);
    route_node *m = route_node_match_ipv4(t, &a4);
    EXPECT_EQ(text_of(m), "192.168.0.0/16");
    route_unlock_node(m);
    EXPECT_EQ(route_node_lookup_ipv4(t, &a4), nullptr);
    route_node *h = route_node_get_ipv4(t, &a4);
    EXPECT_EQ(text_of(h), "192.168.7.7/32");
    h->info = &mark;
    route_node *l = route_node_lookup_ipv4(t, &a4);
    EXPECT_EQ(l, h);
    // Drops the lookup's lock; the lock from get keeps the host node.
    route_unlock_node(l);

    route_table *t6 = route_table_init();
    put(t6, "2001:db8::/32");
    in6_addr a6;
    inet_pton(AF_INET6, "2001:db8::42", &a6);
    m = route_node_match_ipv6(t6, &a6);
    EXPECT_EQ(text_of(m), "2001:db8::/32");
    route_unlock_node(m);
    EXPECT_EQ(route_node_lookup_ipv6(t6, &a6), nullptr);
    h = route_node_get_ipv6(t6, &a6);
    EXPECT_EQ(text_of(h), "2001:db8::42/128");
    h->info = &mark;
    l = route_node_lookup_ipv6(t6, &a6);
    EXPECT_EQ(l, h);
    route_unlock_node(l);
    m = route_node_match_ipv6(t6, &a6);  // a full-length node matches itself
    EXPECT_EQ(m, h);
    route_unlock_node(m);
    route_table_free(t6);
}

// A NULL table gives NULL or 0 and is ignored by set_info and free, and an empty table finds
// nothing. set_info stores the table's own info field.
TEST_F(RouteTable, NullAndEmptyTables) {
    prefix p = pfx("10.0.0.0/8");
    EXPECT_EQ(route_node_get(nullptr, &p), nullptr);
    EXPECT_EQ(route_node_lookup(t, &p), nullptr);
    EXPECT_EQ(route_node_match(t, &p), nullptr);
    EXPECT_EQ(route_top(nullptr), nullptr);
    EXPECT_EQ(route_top(t), nullptr);
    EXPECT_EQ(route_table_has_info(nullptr), 0);
    EXPECT_EQ(route_table_has_info(t), 0);
    route_table_set_info(nullptr, &mark);
    route_table_set_info(t, &mark);
    EXPECT_EQ(t->info, &mark);
    route_table_free(nullptr);
}

// has_info reports 1 only once some node carries info. 11/8 is held by its lock with info cleared,
// so it does not count.
TEST_F(RouteTable, HasInfo) {
    prefix a = pfx("10.0.0.0/8");
    route_node *n = route_node_get(t, &a);
    put(t, "11.0.0.0/8")->info = nullptr;
    EXPECT_EQ(route_table_has_info(t), 0);
    n->info = &mark;
    EXPECT_EQ(route_table_has_info(t), 1);
}

// Free releases every node whatever its lock, here including the extra lock from route_top, and
// leaves alone what info points at.
TEST(RouteTableFree, FreesLockedNodesAndLeavesInfo) {
    route_table *t = route_table_init();
    int data = 7;
    for (const char *p : {"10.0.0.0/8", "10.1.0.0/16", "172.16.0.0/12", "0.0.0.0/0"}) {
        put(t, p)->info = &data;
    }
    route_node *extra = route_top(t);
    route_lock_node(extra);
    route_table_free(t);  // AddressSanitizer reports a leak or a bad free
    EXPECT_EQ(data, 7);
}

// check_bit numbers bits from the most significant bit of byte 0. 0x80 sets bit 0, 0x01 in byte 1
// sets bit 15, and 0x01 in byte 15 sets bit 127. Bit 128 reads 0 although byte 16 is 0xff, so that
// bit is not taken from byte 16.
TEST(RouteTableBits, CheckBit) {
    const uint8_t addr[17] = {0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff};
    struct {
        uint8_t n;
        int bit;
    } cases[] = {{0, 1}, {1, 0}, {7, 0}, {8, 0}, {15, 1}, {126, 0}, {127, 1}, {128, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(check_bit(addr, c.n), c.bit) << int(c.n);
    }
}

// check_bit asserts on any bit beyond 128. route_node_delete asserts that a node has no lock and
// no info. put leaves one lock, which trips the first check; with the lock forced to 0, the info
// still set trips the second.
TEST(RouteTableDeathTest, ProgrammingErrorsStop) {
    const uint8_t addr[16] = {};
    EXPECT_DEATH(check_bit(addr, 129), "table:[0-9]+: check_bit: Assertion `prefixlen <= 128'");
    EXPECT_DEATH(
        {
            route_table *t = route_table_init();
            route_node_delete(put(t, "10.0.0.0/8"));
        },
        "Assertion `node->lock == 0' failed");
    EXPECT_DEATH(
        {
            route_table *t = route_table_init();
            route_node *n = put(t, "10.0.0.0/8");
            n->lock = 0;
            route_node_delete(n);
        },
        "Assertion `node->info == \\(\\(void \\*\\)0\\)' failed");
}

// Key of the pre-order: the address bits, then the shorter prefix first.
bool preorder_less(const prefix &a, const prefix &b) {
    int c = std::memcmp(a.u.val, b.u.val, 16);
    return c != 0 ? c < 0 : a.prefixlen < b.prefixlen;
}

// Distinct random prefixes of at least min_len bits.
std::vector<std::string> random_prefixes(std::mt19937 &rng, int family, size_t count,
                                         int min_len = 0) {
    // Draws until there are count distinct prefixes, deduplicated by their text after masking.
    std::vector<std::string> out;
    std::set<std::string> seen;
    int bits = family == AF_INET ? 32 : 128;
    while (out.size() < count) {
        prefix p{};
        p.family = static_cast<uint8_t>(family);
        // A few clusters so that prefixes nest and share glue.
        for (int b = 0; b < bits / 8; b++) {
            p.u.val[b] = static_cast<uint8_t>(rng());
        }
        // The first byte is one of 10 to 13, or 0x20 to 0x21 for IPv6, and half the time the
        // second byte is 0 to 3.
        p.u.val[0] = family == AF_INET ? static_cast<uint8_t>(10 + rng() % 4)
                                       : static_cast<uint8_t>(0x20 + rng() % 2);
        if (rng() % 2 == 0) {
            p.u.val[1] = static_cast<uint8_t>(rng() % 4);
        }
        // The length is uniform in [min_len, bits]: for IPv4 with min_len 8, 8 + rng() % 25 gives
        // 8 to 32.
        p.prefixlen = static_cast<uint8_t>(min_len + rng() % (bits + 1 - min_len));
        apply_mask(&p);
        if (seen.insert(text_of(p)).second) {
            out.push_back(text_of(p));
        }
    }
    return out;
}

// route_next moves the walk's lock from each node to the next, so each node shows one extra lock.
// Every node, glue included, is visited once in strictly rising pre-order. A second walk finds the
// same owner locks, so walks leave no locks behind.
TEST(RouteTableWalk, VisitsEveryNodeOnceInPreorderAndKeepsLocks) {
    std::mt19937 rng(7);
    for (int family : {AF_INET, AF_INET6}) {
        route_table *t = route_table_init();
        for (const std::string &p : random_prefixes(rng, family, 500)) {
            put(t, p.c_str());
        }
        std::map<route_node *, int> locks;
        std::vector<prefix> seen;
        for (route_node *n = route_top(t); n != nullptr; n = route_next(n)) {
            EXPECT_EQ(locks.count(n), 0u);
            locks[n] = n->lock - 1;  // less the walk's own lock
            seen.push_back(n->p);
        }
        for (size_t i = 1; i < seen.size(); i++) {
            ASSERT_TRUE(preorder_less(seen[i - 1], seen[i])) << i;
        }
        size_t again = 0;
        for (route_node *n = route_top(t); n != nullptr; n = route_next(n)) {
            EXPECT_EQ(n->lock - 1, locks[n]);
            again++;
        }
        EXPECT_EQ(again, locks.size());
        route_table_free(t);
    }
}

TEST(RouteTableWalk, WalkThatEmptiesEveryNode) {
    // Each step drops the last lock of the node it stands on: the successor
    // must already be held, or the walk would read freed nodes.
    std::mt19937 rng(11);
    route_table *t = route_table_init();
    std::vector<std::string> ps = random_prefixes(rng, AF_INET, 400);
    for (const std::string &p : ps) {
        put(t, p.c_str());
    }
    size_t emptied = 0;
    for (route_node *n = route_top(t); n != nullptr; n = route_next(n)) {
        if (n->info != nullptr) {
            // The node stays until route_next releases the walk's lock on it.
            take(n);
            emptied++;
        }
    }
    EXPECT_EQ(emptied, ps.size());
    // With all info gone, the glue went too and the trie is empty.
    EXPECT_EQ(t->top, nullptr);
    route_table_free(t);
}

TEST(RouteTableWalk, NextUntilStaysInTheSubtree) {
    route_table *t = route_table_init();
    for (const char *p :
         {"10.0.0.0/8", "10.1.0.0/16", "10.1.1.0/24", "10.2.0.0/16", "11.0.0.0/8", "12.0.0.0/8"}) {
        put(t, p);
    }
    prefix q = pfx("10.0.0.0/8");
    route_node *limit = route_node_lookup(t, &q);
    std::vector<std::string> seen;
    // route_lock_node returns its node, so the walk starts holding its own lock on limit.
    for (route_node *n = route_lock_node(limit); n != nullptr; n = route_next_until(n, limit)) {
        seen.push_back(text_of(n));
    }
    route_unlock_node(limit);
    EXPECT_EQ(seen, (std::vector<std::string>{"10.0.0.0/8", "10.0.0.0/14", "10.1.0.0/16",
                                              "10.1.1.0/24", "10.2.0.0/16"}));
    // The lookup's lock and the walk's lock are gone, and only the owner's remains.
    EXPECT_EQ(limit->lock, 1);
    route_table_free(t);
}

// Random gets and removals against a plain list: matches agree, and no glue
// node is left over where it joins less than two subtrees.
TEST(RouteTableModel, RandomGetsAndRemovalsKeepTheTrieMinimal) {
    std::mt19937 rng(3);
    for (int family : {AF_INET, AF_INET6}) {
        route_table *t = route_table_init();
        std::vector<std::string> pool = random_prefixes(rng, family, 300);
        std::map<std::string, route_node *> held;
        // Each step stores a random pool prefix, or removes it if it is already held; every 100
        // steps the trie is checked.
        for (int step = 0; step < 3000; step++) {
            const std::string &p = pool[rng() % pool.size()];
            auto it = held.find(p);
            if (it == held.end()) {
                held[p] = put(t, p.c_str());
            } else {
                take(it->second);
                held.erase(it);
            }
            if (step % 100 != 0) {
                continue;
            }
            for (route_node *n = route_top(t); n != nullptr; n = route_next(n)) {
                // A node without info must join two subtrees; otherwise it would be a leftover
                // glue.
                if (n->info == nullptr) {
                    ASSERT_TRUE(n->link[0] != nullptr && n->link[1] != nullptr)
                        << text_of(n) << " step " << step;
                }
            }
            for (const std::string &qs : random_prefixes(rng, family, 50)) {
                prefix q = pfx(qs.c_str());
                std::string want = "NULL";
                int best = -1;
                // Brute force finds the longest held prefix that covers the query.
                for (const auto &h : held) {
                    prefix hp = pfx(h.first.c_str());
                    if (prefix_match(&hp, &q) && hp.prefixlen > best) {
                        best = hp.prefixlen;
                        want = h.first;
                    }
                }
                route_node *m = route_node_match(t, &q);
                ASSERT_EQ(text_of(m), want) << qs;
                if (m != nullptr) {
                    route_unlock_node(m);
                }
            }
        }
        for (auto &h : held) {
            take(h.second);
        }
        EXPECT_EQ(t->top, nullptr);
        route_table_free(t);
    }
}

// Runs a shell command and returns its standard output, or an empty string if popen fails.
std::string run(const std::string &cmd) {
    std::string out;
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    pclose(f);
    return out;
}

// The kernel's FIB answers longest-prefix matches for the same prefixes.
void check_against_kernel(int family) {
    // Installs 3000 random prefixes of length 8 or more as routes on lo with one ip batch, and
    // stores them in the table too. It then asks the kernel for the matching route of 3000 host
    // addresses and compares each answer with route_node_match.
    const char *ip = family == AF_INET ? "ip -4" : "ip -6";
    const std::string marker = family == AF_INET ? "127.0.0.1" : "::1";
    // Seeding by family makes the run reproducible and different for IPv4 and IPv6.
    std::mt19937 rng(family);
    std::vector<std::string> prefixes = random_prefixes(rng, family, 3000, 8);
    route_table *t = route_table_init();
    {
        std::ofstream batch("/tmp/routes");
        for (const std::string &p : prefixes) {
            batch << "route replace " << p << " dev lo\n";
            put(t, p.c_str())->info = &mark;
        }
    }
    // ip prints nothing on success; stderr is merged into the output, so any error shows in the
    // failure.
    ASSERT_EQ(run(std::string(ip) + " -batch /tmp/routes 2>&1"), "");

    // Addresses near and inside the prefixes, and plain random ones.
    std::vector<prefix> queries;
    for (int i = 0; i < 3000; i++) {
        prefix q = pfx(prefixes[rng() % prefixes.size()].c_str());
        int bits = family == AF_INET ? 32 : 128;
        // Sets random host bits inside the chosen prefix.
        for (int b = q.prefixlen; b < bits; b++) {
            if (rng() % 2) {
                q.u.val[b / 8] |= static_cast<uint8_t>(0x80 >> (b % 8));
            }
        }
        if (i % 4 == 0) {
            // A quarter of the queries get one random bit flipped, which may move them outside
            // every prefix.
            q.u.val[rng() % (bits / 8)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        q.prefixlen = static_cast<uint8_t>(bits);
        queries.push_back(q);
    }
    {
        // A query without a route prints nothing; the marker after every
        // query keeps the answers in step.
        std::ofstream batch("/tmp/queries");
        for (const prefix &q : queries) {
            char addr[INET6_ADDRSTRLEN];
            inet_ntop(family, q.u.val, addr, sizeof addr);
            batch << "route get fibmatch " << addr << "\nroute get fibmatch " << marker << "\n";
        }
    }
    // -force keeps the batch going past queries that fail for want of a route, and their errors go
    // to /dev/null.
    std::istringstream answers(run(std::string(ip) + " -force -batch /tmp/queries 2>/dev/null"));
    std::string line;
    int checked = 0, unmatched = 0;
    for (const prefix &q : queries) {
        std::string want = "NULL";
        ASSERT_TRUE(std::getline(answers, line));
        // The marker's answer starts with local. Any other line is the query's route, whose first
        // word is a prefix, default, or a bare host address.
        if (line.rfind("local ", 0) != 0) {
            std::string first = line.substr(0, line.find(' '));
            if (first == "default") {
                first = family == AF_INET ? "0.0.0.0/0" : "::/0";
            } else if (first.find('/') == std::string::npos) {
                first += family == AF_INET ? "/32" : "/128";
            }
            want = first;
            ASSERT_TRUE(std::getline(answers, line));  // the marker
        } else {
            unmatched++;
        }
        // Either way, the line read last must be the marker's answer.
        ASSERT_EQ(line.rfind("local ", 0), 0u) << line;
        route_node *m = route_node_match(t, &q);
        ASSERT_EQ(text_of(m), want) << text_of(q);
        if (m != nullptr) {
            route_unlock_node(m);
        }
        checked++;
    }
    EXPECT_EQ(checked, 3000);
    // Some queries found no route, so that path was exercised.
    EXPECT_GT(unmatched, 0);
    route_table_free(t);
}

// Requires the sandbox and its network before routes are added to lo.
TEST(RouteTableKernel, LongestMatchAgreesWithTheKernelIpv4) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    check_against_kernel(AF_INET);
}

TEST(RouteTableKernel, LongestMatchAgreesWithTheKernelIpv6) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    check_against_kernel(AF_INET6);
}

}  // namespace
