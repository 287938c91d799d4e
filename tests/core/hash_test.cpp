/*
 * Checks the chained hash table: creation sizes, get-or-insert through an allocator, lookup, set,
 * release from any place in a chain, the iteration variants, clean, and the string key function.
 * Each item's uint32 id is its key, so a test can predict an item's chain as id modulo the table
 * size. hash_get stores whatever its allocator returns: alloc_copy makes heap copies that are
 * tracked and deleted by the fixture, while hash_alloc_intern stores the probe itself. The tests
 * then read the count, the bucket heads and the chain order directly.
 */
#include "lib/core/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct item {
    uint32_t id;
};

// The id is the key as it stands, so 7 and 1031 share chain 7 of 1024, and 1, 5 and 9 share chain
// 1 of 4.
uint32_t key_id(void *d) {
    return static_cast<item *>(d)->id;
}
// Returns 1 for equal ids, the only value the table takes as a match.
int eq_id(void *a, void *b) {
    return static_cast<item *>(a)->id == static_cast<item *>(b)->id;
}
// Reports equality as 2: the table takes only 1 as a match.
int eq_as_two(void *a, void *b) {
    return eq_id(a, b) ? 2 : 0;
}

// alloc_copy records every heap copy here, so TearDown can delete them and a test can count how
// often the table really allocated.
std::vector<void *> allocated;
void *alloc_copy(void *d) {
    auto *copy = new item(*static_cast<item *>(d));
    allocated.push_back(copy);
    return copy;
}
// An allocator yielding NULL makes hash_get store nothing and return NULL.
void *alloc_none(void *) {
    return nullptr;
}

class Hash : public ::testing::Test {
  protected:
    void SetUp() override { allocated.clear(); }
    void TearDown() override {
        for (void *p : allocated) {
            delete static_cast<item *>(p);
        }
    }
};

TEST_F(Hash, GetStoresOnceAndLookupFinds) {
    hash *h = hash_create(key_id, eq_id);
    EXPECT_EQ(h->size, 1024u);
    item a{7}, probe{7};
    // A miss without an allocator, or with one that returns NULL, stores nothing, and the count
    // stays 0.
    EXPECT_EQ(hash_get(h, &a, nullptr), nullptr);
    EXPECT_EQ(hash_get(h, &a, alloc_none), nullptr);
    EXPECT_EQ(h->count, 0u);
    void *stored = hash_get(h, &a, alloc_copy);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &a);
    // An equal probe finds the stored copy without calling the allocator again, so there is one
    // allocation in total.
    EXPECT_EQ(hash_get(h, &probe, alloc_copy), stored);
    EXPECT_EQ(h->count, 1u);
    EXPECT_EQ(allocated.size(), 1u);
    EXPECT_EQ(hash_lookup(h, &probe), stored);

    // The intern allocator stores the probe itself.
    item b{1031};  // same chain as 7
    // hash_alloc_intern returns the probe itself, so the table now holds &b, in chain 7 because
    // 1031 mod 1024 is 7.
    EXPECT_EQ(hash_get(h, &b, hash_alloc_intern), &b);
    EXPECT_EQ(h->count, 2u);
    // No free function is passed: the data belong to their owners, the stack items and the copies
    // TearDown deletes.
    hash_clean(h, nullptr);
    hash_free(h);
}

TEST_F(Hash, EqualityMustBeExactlyOne) {
    hash *h = hash_create_size(8, key_id, eq_as_two);
    item a{3}, probe{3};
    hash_get(h, &a, hash_alloc_intern);
    // Because eq_as_two never returns 1, lookup and release both miss, and a get with an equal
    // item adds a second entry.
    EXPECT_EQ(hash_lookup(h, &probe), nullptr);
    EXPECT_EQ(hash_release(h, &a), nullptr);
    hash_get(h, &probe, hash_alloc_intern);  // no match: a second entry
    EXPECT_EQ(h->count, 2u);
    hash_clean(h, nullptr);
    hash_free(h);
}

TEST_F(Hash, SetKeepsTheFirstAndStoresUnderTheKeysKey) {
    hash *h = hash_create_size(16, key_id, eq_id);
    item k{5}, v1{5}, v2{5};
    // A NULL key or a NULL value is refused, and nothing is stored.
    EXPECT_EQ(hash_set(h, nullptr, &v1), nullptr);
    EXPECT_EQ(hash_set(h, &k, nullptr), nullptr);
    EXPECT_EQ(hash_set(h, &k, &v1), &v1);
    // A set for a key already present returns the existing value and leaves it in place.
    EXPECT_EQ(hash_set(h, &k, &v2), &v1);  // nothing replaced
    EXPECT_EQ(h->count, 1u);
    // The entry is stored under the number computed from k, in bucket 5 of 16.
    EXPECT_EQ(h->buckets[5]->key, 5u);
    EXPECT_EQ(h->buckets[5]->data, &v1);
    hash_clean(h, nullptr);
    hash_free(h);
}

TEST_F(Hash, ReleaseUnlinksFromAnywhereInTheChain) {
    hash *h = hash_create_size(4, key_id, eq_id);
    item a{1}, b{5}, c{9}, absent{13};
    for (item *p : {&a, &b, &c}) {
        hash_get(h, p, hash_alloc_intern);
    }
    EXPECT_EQ(hash_release(h, &absent), nullptr);
    EXPECT_EQ(h->count, 3u);
    item probe{5};
    // Gets put each new entry at the head of its chain, so chain 1 holds c, b, a; releasing the
    // middle links c straight to a.
    EXPECT_EQ(hash_release(h, &probe), &b);  // middle of chain 1: c, b, a
    EXPECT_EQ(h->count, 2u);
    EXPECT_EQ(h->buckets[1]->data, &c);
    EXPECT_EQ(h->buckets[1]->next->data, &a);
    EXPECT_EQ(h->buckets[1]->next->next, nullptr);
    EXPECT_EQ(hash_release(h, &c), &c);  // head
    EXPECT_EQ(hash_release(h, &a), &a);
    // Once the last entry of a chain is gone, its bucket head is NULL.
    EXPECT_EQ(h->buckets[1], nullptr);
    EXPECT_EQ(h->count, 0u);
    hash_free(h);
}

// Carries the table into the callbacks, so a callback can release the bucket it was handed, and
// collects the ids in visit order.
struct walk_log {
    hash *h;
    std::vector<uint32_t> ids;
};

void log1(hash_bucket *b, void *arg) {
    static_cast<walk_log *>(arg)->ids.push_back(static_cast<item *>(b->data)->id);
}
void release1(hash_bucket *b, void *arg) {
    log1(b, arg);
    hash_release(static_cast<walk_log *>(arg)->h, b->data);
}
// release2 and release3 adapt release1 to the two- and three-argument callbacks; the tag check
// shows the extra argument arrives unchanged.
void release2(hash_bucket *b, void *arg, void *tag) {
    EXPECT_EQ(tag, &allocated);
    release1(b, arg);
}
void release3(hash_bucket *b, void *arg, void *, void *tag) {
    release2(b, arg, tag);
}
void log3(hash_bucket *b, void *arg, void *, void *) {
    log1(b, arg);
}

TEST_F(Hash, IterationOrderAndReleaseWhileWalking) {
    // With size 4, ids 2, 6 and 10 all fall in chain 2 and are visited newest first as 10, 6, 2,
    // so the whole walk is 0, then 10, 6, 2, then 3.
    item it[] = {{2}, {0}, {6}, {3}, {10}};
    auto fill = [&](walk_log &w) {
        w.h = hash_create_size(4, key_id, eq_id);
        for (item &i : it) {
            hash_get(w.h, &i, hash_alloc_intern);
        }
    };
    // Chains 0 to size - 1, each newest first.
    const std::vector<uint32_t> order = {0, 10, 6, 2, 3};

    walk_log w;
    fill(w);
    hash_iterate(w.h, log1, &w);
    EXPECT_EQ(w.ids, order);
    w.ids.clear();
    hash_iterate3(w.h, log3, &w, nullptr, nullptr);
    EXPECT_EQ(w.ids, order);
    hash_clean(w.h, nullptr);
    hash_free(w.h);

    // The variants that read the next bucket first let the callee release its own.
    struct {
        const char *name;
        void (*run)(walk_log &);
    } cases[] = {
        {"iterate_safe", [](walk_log &l) { hash_iterate_safe(l.h, release1, &l); }},
        {"iterate2", [](walk_log &l) { hash_iterate2(l.h, release2, &l, &allocated); }},
        {"iterate2_safe", [](walk_log &l) { hash_iterate2_safe(l.h, release2, &l, &allocated); }},
        {"iterate3_safe",
         [](walk_log &l) { hash_iterate3_safe(l.h, release3, &l, nullptr, &allocated); }},
    };
    // Each case starts from a fresh table; every callback releases its own bucket, yet all five
    // must be visited in order and the count must end at 0.
    for (auto &c : cases) {
        walk_log w2;
        fill(w2);
        c.run(w2);
        EXPECT_EQ(w2.ids, order) << c.name;
        EXPECT_EQ(w2.h->count, 0u) << c.name;
        hash_free(w2.h);
    }
}

TEST_F(Hash, CleanFreesEveryEntry) {
    hash *h = hash_create_size(3, key_id, eq_id);
    for (uint32_t id = 0; id < 10; id++) {
        item probe{id};
        hash_get(h, &probe, alloc_copy);
    }
    std::vector<void *> freed;
    // The lambda given to hash_clean must convert to a plain function pointer and so cannot
    // capture; a static pointer lets it reach the local vector.
    static std::vector<void *> *sink;
    sink = &freed;
    hash_clean(h, [](void *d) { sink->push_back(d); });
    EXPECT_EQ(h->count, 0u);
    EXPECT_EQ(freed.size(), 10u);
    // Ten entries over 3 chains, and every chain head is NULL after clean.
    for (uint32_t i = 0; i < h->size; i++) {
        EXPECT_EQ(h->buckets[i], nullptr);
    }
    hash_free(h);
}

// The expected keys weight each character by its zero-based position, so the first never counts:
// "abc" gives 98×1 + 99×2, while "a", "" and NULL give 0.
TEST(HashKey, StringKey) {
    struct {
        const char *text;
        uint32_t key;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"a", 0},
        {"ab", 98},
        {"abc", 98 + 2 * 99},
        {"eth0", 116 + 2 * 104 + 3 * 48},
    };
    for (auto &c : cases) {
        EXPECT_EQ(hash_key_string(c.text), c.key) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
