/*
 * Checks the doubly linked list: appending, sorted inserts with and without duplicates, inserts
 * next to given nodes, moving detached nodes, deletion by pointer or by key, and a list embedded
 * in another struct. The data are addresses of ints, and a list made with cmp_int orders and finds
 * them by value. The items helper walks a list while checking back links, tail and count, so every
 * comparison also checks the structure. record_del stands in as the list's delete function and
 * shows which removals call it.
 */
#include "lib/core/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Compares the int values, not the pointers; given to list_create, it orders sorted inserts and
// drives keyed lookup.
int cmp_int(void *a, void *b) {
    int x = *static_cast<int *>(a), y = *static_cast<int *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// record_del is installed as a list's delete function and appends each pointer it gets, in call
// order; the fixture clears the vector before each test.
std::vector<void *> deleted;
void record_del(void *p) {
    deleted.push_back(p);
}

// Data pointers from head to tail; also checks the back links and the count.
std::vector<void *> items(const list *l) {
    std::vector<void *> out;
    const listnode *prev = nullptr;
    for (const listnode *n = l->head; n != nullptr; n = n->next) {
        // Each node's prev must be the node visited before it; the tail and the count are checked
        // once the walk ends.
        EXPECT_EQ(n->prev, prev);
        out.push_back(n->data);
        prev = n;
    }
    EXPECT_EQ(l->tail, prev);
    EXPECT_EQ(static_cast<int32_t>(out.size()), l->count);
    return out;
}

class List : public ::testing::Test {
  protected:
    void SetUp() override { deleted.clear(); }
    // Distinct ints whose addresses serve as data; comparisons read their values.
    int v[8] = {0, 1, 2, 3, 4, 5, 6, 7};
};

TEST_F(List, AddAppendsAndRefusesNull) {
    list *l = list_new();
    // NULL data or a NULL list gives NULL, and the list stays empty.
    EXPECT_EQ(listnode_add(l, nullptr), nullptr);
    EXPECT_EQ(listnode_add(nullptr, &v[1]), nullptr);
    EXPECT_EQ(l->count, 0);
    listnode *n = listnode_add(l, &v[1]);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->data, &v[1]);
    listnode_add(l, &v[2]);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[1], &v[2]}));
    EXPECT_EQ(list_head_data(l), &v[1]);
    list_delete(l);
}

TEST_F(List, SortedInsert) {
    // Without a compare function every element goes to the head.
    list *l = list_new();
    // list_new sets no compare function, so each sorted insert goes to the head and 1, 2 come out
    // reversed.
    listnode_add_sort(l, &v[1]);
    listnode_add_sort(l, &v[2]);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[2], &v[1]}));
    list_delete(l);

    // With one: ascending, and an equal element lands after its equals.
    int a = 3, b = 3, c = 3;
    l = list_create(cmp_int, nullptr);
    for (void *p : {(void *)&v[5], (void *)&a, (void *)&v[1], (void *)&b, (void *)&v[7], (void *)&c,
                    (void *)&v[0]}) {
        listnode_add_sort(l, p);
    }
    // a, b and c all equal 3 and were inserted in that order; each new equal goes after those
    // already present, keeping a, b, c.
    EXPECT_EQ(items(l), (std::vector<void *>{&v[0], &v[1], &a, &b, &c, &v[5], &v[7]}));
    list_delete(l);
}

TEST_F(List, SortedInsertByNumber) {
    struct rec {
        uint32_t num;
    } r[] = {{5}, {0x80000000u}, {1}, {5}, {3}};
    list *l = list_new();
    // Unsigned order; equal numbers keep insertion order; positions from 1.
    EXPECT_EQ(listnode_add_sort_index(l, &r[0]), 1);
    EXPECT_EQ(listnode_add_sort_index(l, &r[1]), 2);
    EXPECT_EQ(listnode_add_sort_index(l, &r[2]), 1);
    EXPECT_EQ(listnode_add_sort_index(l, &r[3]), 3);
    EXPECT_EQ(listnode_add_sort_index(l, &r[4]), 2);
    EXPECT_EQ(items(l), (std::vector<void *>{&r[2], &r[4], &r[0], &r[3], &r[1]}));
    // A NULL list returns 0, which is never a valid position.
    EXPECT_EQ(listnode_add_sort_index(nullptr, &r[0]), 0);
    list_delete(l);
}

TEST_F(List, SortedInsertWithoutDuplicates) {
    list *l = list_create(cmp_int, nullptr);
    EXPECT_EQ(listnode_add_sort_nodup(l, &v[4]), 0);
    EXPECT_EQ(listnode_add_sort_nodup(l, &v[2]), 0);
    EXPECT_EQ(listnode_add_sort_nodup(l, &v[6]), 0);
    int four = 4;
    // A value equal to one already present is refused with 1, even though &four is a different
    // pointer.
    EXPECT_EQ(listnode_add_sort_nodup(l, &four), 1);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[2], &v[4], &v[6]}));
    list_delete(l);

    // Without a compare function: appended, duplicates included.
    l = list_new();
    // Without a compare function nothing counts as a duplicate, and each element is appended.
    EXPECT_EQ(listnode_add_sort_nodup(l, &v[4]), 0);
    EXPECT_EQ(listnode_add_sort_nodup(l, &v[4]), 0);
    EXPECT_EQ(listnode_add_sort_nodup(l, &v[1]), 0);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[4], &v[4], &v[1]}));
    list_delete(l);
}

TEST_F(List, InsertAroundNodes) {
    list *l = list_new();
    listnode *n2 = listnode_add_before(l, nullptr, &v[2]);  // empty list: head
    listnode_add_after(l, n2, &v[4]);
    listnode_add_before(l, n2, &v[1]);
    listnode_add_after(l, nullptr, &v[0]);  // NULL node: head as well
    // The node variants return the new count: after 0, 1, 2, 4, inserting 3 after n2 makes 5
    // elements, and inserting 5 before the tail makes 6, with 4 still last.
    EXPECT_EQ(list_add_node_next(l, n2, &v[3]), 5);
    EXPECT_EQ(list_add_node_prev(l, l->tail, &v[5]), 6);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[0], &v[1], &v[2], &v[3], &v[5], &v[4]}));

    list *other = list_new();
    listnode_add(other, &v[6]);
    listnode_add_before(other, nullptr, nullptr);  // NULL data is skipped by the chain
    listnode_add(other, &v[7]);
    // list_add_chain appends the data of other's nodes to l and skips the NULL one, so l grows
    // from 6 to 8, with 6 and 7 last.
    list_add_chain(l, other);
    EXPECT_EQ(items(l).size(), 8u);
    EXPECT_EQ(l->tail->prev->data, &v[6]);
    EXPECT_EQ(l->tail->data, &v[7]);
    list_delete(other);
    list_delete(l);
}

TEST_F(List, NodesMoveWithoutReallocation) {
    list *l = list_new();
    listnode *first = listnode_add(l, &v[1]);
    listnode *mid = listnode_add(l, &v[2]);
    listnode *last = listnode_add(l, &v[3]);
    // unlink detaches the node without freeing it and clears its links; the caller now owns it.
    listnode_unlink(l, mid);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[1], &v[3]}));
    EXPECT_EQ(mid->next, nullptr);
    // link_head puts a detached node back at the head; moving last the same way gives 3, 2, 1.
    listnode_link_head(l, mid);
    listnode_unlink(l, last);
    listnode_link_head(l, last);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[3], &v[2], &v[1]}));
    listnode_unlink(l, l->head);
    listnode_unlink(l, l->head);
    listnode_unlink(l, l->head);
    EXPECT_TRUE(items(l).empty());
    // After three unlinks the list is empty, and relinking last makes it both head and tail.
    listnode_link_head(l, last);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[3]}));
    // mid and first are detached and must be freed by hand; last is linked again and goes with
    // list_delete.
    listnode_free(mid);
    listnode_free(first);
    list_delete(l);
}

TEST_F(List, DeleteByPointerAndByKey) {
    int dup = 2;
    list *l = list_create(cmp_int, record_del);
    for (void *p : {(void *)&v[1], (void *)&v[2], (void *)&dup, (void *)&v[3]}) {
        listnode_add(l, p);
    }
    listnode_add_before(l, nullptr, nullptr);
    // listnode_delete matches by pointer, ignores absent data and never calls the delete function.
    listnode_delete(l, &v[5]);  // absent: nothing
    listnode_delete(l, &v[1]);
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(listnode_lookup(l, &v[1]), nullptr);

    // By key: the first match from the head, skipping NULL data; then del.
    int key = 2;
    // Keyed lookup runs cmp_int from the head, so key 2 finds &v[2] before &dup.
    EXPECT_EQ(list_lookup_data(l, &key), &v[2]);
    // Returns 0 and passes the removed data to del; after that &dup is the first match.
    EXPECT_EQ(listnode_delete_by_key(l, &key), 0);
    EXPECT_EQ(deleted, (std::vector<void *>{&v[2]}));
    EXPECT_EQ(list_lookup_data(l, &key), &dup);
    key = 9;
    EXPECT_EQ(listnode_delete_by_key(l, &key), -1);
    // A missing key and a NULL key both give -1.
    EXPECT_EQ(listnode_delete_by_key(l, nullptr), -1);
    EXPECT_EQ(list_lookup_data(l, &key), nullptr);

    // listnode_delete_data removes by pointer and does call del.
    listnode_delete_data(l, &v[3]);
    EXPECT_EQ(deleted, (std::vector<void *>{&v[2], &v[3]}));
    EXPECT_EQ(items(l), (std::vector<void *>{nullptr, &dup}));

    // A list without compare function has no keyed lookup.
    list *plain = list_new();
    listnode_add(plain, &v[2]);
    key = 2;
    EXPECT_EQ(list_lookup_data(plain, &key), nullptr);
    EXPECT_EQ(listnode_delete_by_key(plain, &key), -1);
    list_delete(plain);

    // Deleting all nodes skips del for NULL data; list_free_all does not.
    list_delete_all_node(l);
    // The list held NULL and &dup, so del saw only &dup; the emptied list stays usable, as the
    // next adds show.
    EXPECT_EQ(deleted, (std::vector<void *>{&v[2], &v[3], &dup}));
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->tail, nullptr);
    EXPECT_EQ(l->count, 0);
    listnode_add(l, &v[6]);
    listnode_add_before(l, nullptr, nullptr);
    deleted.clear();
    list_free_all(l);
    // list_free_all passes each data to del in head order, NULL included; l is not used again.
    EXPECT_EQ(deleted, (std::vector<void *>{nullptr, &v[6]}));
}

TEST_F(List, EmbeddedList) {
    struct owner {
        int x;
        list members;
    } o;
    // The count is set to garbage first, so the checks show link_list_init resetting the embedded
    // list in place and returning its address.
    o.members.count = 99;
    EXPECT_EQ(link_list_init(&o.members, cmp_int, record_del), &o.members);
    EXPECT_EQ(o.members.count, 0);
    EXPECT_EQ(o.members.head, nullptr);
    listnode_add_sort(&o.members, &v[3]);
    listnode_add_sort(&o.members, &v[1]);
    EXPECT_EQ(list_head_data(&o.members), &v[1]);
    // Deleting the nodes calls del for both members and leaves an empty list inside o.
    list_delete_all_node(&o.members);
    EXPECT_EQ(deleted.size(), 2u);
    EXPECT_EQ(list_head_data(&o.members), nullptr);
}

}  // namespace
