/*
 * Covers the pointer vector from end to end: growth through set_index and lookup, how active
 * follows the highest used slot, how set fills holes, copying and merging, comparison, walking and
 * the assertions on out-of-range indexes. The static array v gives each test distinct, stable
 * addresses to store. The walk tests collect visit order in seen through record, or in a local
 * context. Each test frees every vector it creates.
 */
#include "lib/core/vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int v[8];

// Collects items in visit order; cleared before each walk that uses record.
std::vector<void *> seen;
// Walk callback that also checks the walk hands back the arg it was given.
void record(void *item, void *arg) {
    seen.push_back(item);
    EXPECT_EQ(arg, &seen);
}

TEST(Vector, GrowthBySetIndexAndLookup) {
    // Size 0 still allocates one slot; setting index 5 then doubles 1, 2, 4, 8 and active becomes
    // 6, one past the highest set index.
    vector *vec = vector_init(0);
    EXPECT_EQ(vec->allocated, 1u);
    EXPECT_EQ(vec->active, 0u);
    EXPECT_EQ(vector_set_index(vec, 5, &v[5]), 5u);
    EXPECT_EQ(vec->allocated, 8u);
    EXPECT_EQ(vec->active, 6u);
    EXPECT_EQ(vector_lookup_index(vec, 5), &v[5]);
    vector_free(vec);

    // A lookup beyond the array grows it but leaves active alone.
    vec = vector_init(4);
    // Doubling from 4 until index 100 fits gives 4, 8, 16, 32, 64, 128, and every new slot reads
    // as null.
    EXPECT_EQ(vector_lookup_index(vec, 100), nullptr);
    EXPECT_EQ(vec->allocated, 128u);
    EXPECT_EQ(vec->active, 0u);
    for (uint32_t i = 0; i < vec->allocated; i++) {
        ASSERT_EQ(vec->slots[i], nullptr);
    }
    // Index 127 already fits in 128 slots, so ensure succeeds without growing.
    EXPECT_EQ(vector_ensure(vec, 127), 1);
    EXPECT_EQ(vec->allocated, 128u);
    vector_free(vec);
}

TEST(Vector, UnsetLowersActiveAndSetReusesSlots) {
    vector *vec = vector_init(4);
    vector_set_index(vec, 0, &v[0]);
    vector_set_index(vec, 3, &v[3]);
    // Slots 1 and 2 are empty, so unsetting 3 drops active to 1, past the holes down to slot 0.
    vector_unset(vec, 3);
    EXPECT_EQ(vec->active, 1u);

    vector_set_index(vec, 1, &v[1]);
    vector_set_index(vec, 2, &v[2]);
    // Slot 2 is still set, so active stays 3 while the count of items falls to 2.
    vector_unset(vec, 0);
    EXPECT_EQ(vec->active, 3u);
    EXPECT_EQ(vector_count(vec), 2u);
    EXPECT_EQ(vector_empty_slot(vec), 0u);
    EXPECT_EQ(vector_set(vec, &v[4]), 0u);
    EXPECT_EQ(vector_set(vec, &v[5]), 3u);  // no hole: appended at active
    EXPECT_EQ(vec->active, 4u);

    vector_unset(vec, 1);
    vector_unset(vec, 0);
    vector_unset(vec, 3);  // drops past the trailing holes to 3
    EXPECT_EQ(vec->active, 3u);
    // Slots 0, 1 and 2 are all empty now, so active falls to 0.
    vector_unset(vec, 2);
    EXPECT_EQ(vec->active, 0u);
    vector_unset(vec, 1000);  // beyond the array: nothing
    EXPECT_EQ(vec->allocated, 4u);
    vector_free(vec);
}

TEST(Vector, CopyAddDupCmp) {
    vector *a = vector_init(2);
    vector_set_index(a, 0, &v[0]);
    vector_set_index(a, 2, &v[2]);
    vector_set_index(a, 4, &v[4]);
    vector *c = vector_copy(a);
    EXPECT_EQ(c->active, a->active);
    EXPECT_EQ(c->allocated, a->allocated);
    // A copy keeps each item in the same slot, so cmp gives 0.
    EXPECT_EQ(vector_cmp(a, c), 0);

    // dup compacts: the items land in slots 0, 1, 2 while the old slots stay.
    vector *d = vector_init(1);
    vector_set_index(d, 6, &v[6]);
    vector_dup(d, a);
    EXPECT_EQ(d->active, 3u);
    EXPECT_EQ(d->slots[0], &v[0]);
    EXPECT_EQ(d->slots[1], &v[2]);
    EXPECT_EQ(d->slots[2], &v[4]);
    EXPECT_EQ(d->slots[6], &v[6]);
    EXPECT_EQ(vector_cmp(a, d), 1);  // same count, other places

    vector *e = vector_init(1);
    vector_set(e, &v[7]);
    vector_add(e, a);  // appended after the existing item
    EXPECT_EQ(e->active, 4u);
    EXPECT_EQ(e->slots[3], &v[4]);

    // Slots past b's array count as NULL; differing counts give 1.
    vector *small = vector_init(1);
    vector_set(small, &v[0]);
    vector *big = vector_init(8);
    vector_set(big, &v[0]);
    // big has more slots than small, but its extra slots are null, so the two compare equal in
    // both directions.
    EXPECT_EQ(vector_cmp(big, small), 0);
    EXPECT_EQ(vector_cmp(small, big), 0);
    vector_set(big, &v[1]);
    EXPECT_EQ(vector_cmp(big, small), 1);

    for (vector *x : {a, c, d, e, small, big}) {
        vector_free(x);
    }
}

TEST(Vector, WalkRereadsActive) {
    vector *vec = vector_init(1);
    vector_set_index(vec, 0, &v[0]);
    vector_set_index(vec, 2, &v[2]);
    seen.clear();
    // A null callback returns 0 without visiting anything.
    EXPECT_EQ(vector_walk(vec, record, &seen), 0);
    EXPECT_EQ(seen, (std::vector<void *>{&v[0], &v[2]}));
    EXPECT_EQ(vector_walk(vec, nullptr, nullptr), 0);

    // An item may unset itself or add items during the walk.
    struct ctx {
        vector *vec;
        std::vector<void *> order;
    } cx{vec, {}};
    // The callback unsets its own slot and sets slot 9 during the walk; v[7] is still visited, so
    // the walk rereads active after each item.
    auto fn = [](void *item, void *arg) {
        auto *c = static_cast<ctx *>(arg);
        c->order.push_back(item);
        if (item == &v[0]) {
            vector_unset(c->vec, 0);
            vector_set_index(c->vec, 9, &v[7]);
        } else if (item == &v[2]) {
            vector_unset(c->vec, 2);
        }
    };
    vector_walk(vec, fn, &cx);
    EXPECT_EQ(cx.order, (std::vector<void *>{&v[0], &v[2], &v[7]}));
    // Slot 9 is still set, so active is 10 even though slots 0 and 2 were unset.
    EXPECT_EQ(vec->active, 10u);
    vector_free(vec);
}

TEST(VectorDeathTest, IndexBeyondTheBoundIsAProgrammingError) {
    vector *vec = vector_init(1);
    // Setting an index above the bound aborts inside vector_ensure; looking up or ensuring the
    // largest index fails an assertion.
    EXPECT_DEATH(vector_set_index(vec, 0x80000000u, &v[0]), "vector:[0-9]+: vector_ensure");
    EXPECT_DEATH(vector_lookup_index(vec, 0xffffffffu), "Assertion");
    EXPECT_DEATH(vector_ensure(vec, static_cast<uint32_t>(-1)), "Assertion");
    vector_free(vec);
}

}  // namespace
