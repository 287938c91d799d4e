/*
 * Tests an AVL tree that stores pointers to caller-owned ints, so every key vector or array must
 * outlive its tree. After most changes the tests run check_tree: check walks the nodes
 * recursively, verifying parent links, side tags, order (equal keys allowed on either side), that
 * each stored balance equals right height minus left height, and the AVL bound; check_tree then
 * counts an in-order walk against avl_count. in_order collects values in that walk for comparison
 * with expected sequences or a std::multiset model.
 */
#include "lib/core/avl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

// Compares rather than subtracts, so the -1/0/1 result stays correct even when x - y would
// overflow int.
int cmp_int(void *a, void *b) {
    int x = *static_cast<int *>(a), y = *static_cast<int *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Checks links, sides, balances and order below n; returns the height.
int check(const avl_node *n, const avl_node *parent, int side) {
    // Heights count nodes: an empty subtree is 0 and a leaf is 1, so a node with only a left leaf
    // must store balance 0 - 1 = -1.
    if (n == nullptr) {
        return 0;
    }
    EXPECT_EQ(n->parent, parent);
    // The root is checked with parent nullptr and side 0; its side is not compared, since only
    // children are tagged left or right.
    if (parent != nullptr) {
        EXPECT_EQ(n->side, side);
    }
    if (n->left != nullptr) {
        EXPECT_LE(*static_cast<int *>(n->left->data), *static_cast<int *>(n->data));
    }
    if (n->right != nullptr) {
        // Rotations may lift an equal element above its twin.
        EXPECT_GE(*static_cast<int *>(n->right->data), *static_cast<int *>(n->data));
    }
    int l = check(n->left, n, AVL_LEFT), r = check(n->right, n, AVL_RIGHT);
    EXPECT_EQ(n->balance, r - l);
    EXPECT_LE(std::abs(r - l), 1);
    return 1 + std::max(l, r);
}

int check_tree(avl_tree *t) {
    int h = check(t->root, nullptr, 0);
    int n = 0;
    // Passing nullptr to avl_getnext yields the first element in order; the walk ends when it
    // returns nullptr.
    for (avl_node *x = avl_getnext(t, nullptr); x != nullptr; x = avl_getnext(t, x)) {
        n++;
    }
    EXPECT_EQ(n, avl_count(t));
    return h;
}

std::vector<int> in_order(avl_tree *t) {
    std::vector<int> out;
    for (avl_node *x = avl_getnext(t, nullptr); x != nullptr; x = avl_getnext(t, x)) {
        out.push_back(*static_cast<int *>(x->data));
    }
    return out;
}

TEST(Avl, AscendingInsertStaysBalanced) {
    avl_tree *t = nullptr;
    ASSERT_EQ(avl_create(&t, 0, cmp_int), 0);
    EXPECT_EQ(avl_getnext(t, nullptr), nullptr);
    std::vector<int> keys(1000);
    for (int i = 0; i < 1000; i++) {
        keys[i] = i + 1;
        ASSERT_EQ(avl_insert(t, &keys[i]), 0);
    }
    // 1.44 * log2(1000) is about 14.35, cast to 14; an unbalanced tree built from ascending keys
    // would be 1000 levels deep.
    EXPECT_LE(check_tree(t), static_cast<int>(1.44 * std::log2(1000.0)));
    EXPECT_EQ(in_order(t), keys);
    avl_tree_free(&t, nullptr);
    EXPECT_EQ(t, nullptr);
}

TEST(Avl, RandomInsertAndRemoveAgainstAMultiset) {
    avl_tree t;
    // The embedded-struct form: avl_create2 fills a caller's avl_tree, and avl_finish2 at the end
    // is its counterpart.
    ASSERT_EQ(avl_create2(&t, 0, cmp_int), 0);
    std::mt19937 rng(1234);
    std::vector<int> pool(400);
    for (int i = 0; i < 400; i++) {
        pool[i] = static_cast<int>(rng() % 150);  // plenty of duplicates
    }
    std::multiset<int> model;
    for (int &k : pool) {
        avl_insert(&t, &k);
        model.insert(k);
    }
    check_tree(&t);
    for (int round = 0; round < 600; round++) {
        // The range runs to 159 while stored keys stop at 149, so 150..159 always hit the removal
        // failure path returning -1.
        int k = static_cast<int>(rng() % 160);
        bool present = model.count(k) > 0;
        ASSERT_EQ(avl_remove(&t, &k), present ? 0 : -1) << k;
        if (present) {
            // erase(find) drops one copy, matching the tree's removal of a single equal element;
            // erase(k) would drop them all.
            model.erase(model.find(k));
        }
        check_tree(&t);
    }
    check_tree(&t);
    // A multiset iterates sorted with duplicates adjacent, the same sequence an in-order walk must
    // give.
    EXPECT_EQ(in_order(&t), std::vector<int>(model.begin(), model.end()));
    avl_tree_cleanup(&t, nullptr);
    avl_finish2(&t);
}

TEST(Avl, DuplicatesAreKeptAndRemovedOneByOne) {
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_int);
    int a = 4, b = 4;
    avl_insert(t, &a);
    avl_insert(t, &b);
    EXPECT_EQ(avl_count(t), 2);
    // The later one goes left of its equal, so it comes first in order.
    EXPECT_EQ(avl_getnext(t, nullptr)->data, &b);
    // Each removal by key takes out one of the equal elements; the third finds none and returns
    // -1.
    int key = 4;
    EXPECT_EQ(avl_remove(t, &key), 0);
    EXPECT_EQ(avl_remove(t, &key), 0);
    EXPECT_EQ(avl_remove(t, &key), -1);
    EXPECT_EQ(avl_count(t), 0);
    EXPECT_EQ(avl_top(t), nullptr);
    avl_tree_free(&t, nullptr);
}

TEST(Avl, RemovalMovesNodesNotData) {
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_int);
    std::vector<int> keys(31);
    std::vector<avl_node *> nodes(31);
    for (int i = 0; i < 31; i++) {
        keys[i] = i;
        // The returned node pointers are kept to show below that removing a two-child node relinks
        // nodes instead of copying a successor's data into the removed node.
        nodes[i] = avl_insert_node(t, &keys[i]);
    }
    // Remove nodes with two children: the root, then inner nodes, by node and by key.
    std::set<int> gone;
    for (int round = 0; round < 6; round++) {
        // With 31 ascending keys the top stays an inner node with two children, which the asserts
        // confirm before each removal.
        avl_node *victim = avl_top(t);
        ASSERT_NE(victim->left, nullptr);
        ASSERT_NE(victim->right, nullptr);
        int k = *static_cast<int *>(victim->data);
        if (round % 2 == 0) {
            EXPECT_EQ(avl_delete_node(t, victim), 0);
        } else {
            EXPECT_EQ(avl_remove(t, &k), 0);
        }
        gone.insert(k);
        check_tree(t);
        for (int i = 0; i < 31; i++) {
            if (gone.count(i) == 0) {
                ASSERT_EQ(nodes[i]->data, &keys[i]);
                ASSERT_EQ(avl_search(t, &keys[i]), nodes[i]);
            }
        }
    }
    EXPECT_EQ(avl_delete_node(t, nullptr), -1);
    avl_tree_free(&t, nullptr);
}

TEST(Avl, WalkWhileDeleting) {
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_int);
    std::vector<int> keys(64);
    for (int i = 0; i < 64; i++) {
        // 37 and 64 are coprime, so i * 37 % 64 visits each of 0..63 exactly once, inserted out of
        // order.
        keys[i] = (i * 37) % 64;
        avl_insert(t, &keys[i]);
    }
    // Take the successor first, then delete: every even element goes.
    std::vector<int> visited;
    avl_node *next;
    for (avl_node *n = avl_getnext(t, nullptr); n != nullptr; n = next) {
        // The successor is read before n may be deleted, because n is no longer in the tree
        // afterwards.
        next = avl_getnext(t, n);
        int k = *static_cast<int *>(n->data);
        visited.push_back(k);
        if (k % 2 == 0) {
            avl_delete_node(t, n);
        }
    }
    EXPECT_EQ(visited.size(), 64u);
    EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
    EXPECT_EQ(avl_count(t), 32);
    check_tree(t);

    // The traversal callback may remove the element it is handed.
    struct ctx {
        avl_tree *t;
        int calls;
    } c{t, 0};
    // The callback removes the very element it is given and returns 0 to keep the walk going; 32
    // calls show no element was skipped.
    auto remove_self = [](void *d, void *arg) {
        auto *cx = static_cast<ctx *>(arg);
        cx->calls++;
        return avl_remove(cx->t, d) == 0 ? 0 : -1;
    };
    EXPECT_EQ(avl_traverse(t, remove_self, &c), 0);
    EXPECT_EQ(c.calls, 32);
    EXPECT_EQ(avl_count(t), 0);
    avl_tree_free(&t, nullptr);
}

TEST(Avl, SearchGreaterAndPreOrder) {
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_int);
    int keys[] = {50, 20, 70, 10, 30, 60, 80, 30};
    for (int &k : keys) {
        avl_insert(t, &k);
    }
    struct {
        int key;
        int want;  // -1: none
    } cases[] = {{0, 10}, {10, 20}, {25, 30}, {30, 50}, {79, 80}, {80, -1}, {99, -1}};
    for (auto c : cases) {
        avl_node *n = avl_search_greater(t, &c.key);
        if (c.want < 0) {
            EXPECT_EQ(n, nullptr) << c.key;
        } else {
            ASSERT_NE(n, nullptr) << c.key;
            EXPECT_EQ(*static_cast<int *>(n->data), c.want) << c.key;
        }
    }
    int absent = 55;
    EXPECT_EQ(avl_search(t, &absent), nullptr);
    // A null tree is accepted by both searches and yields nullptr.
    EXPECT_EQ(avl_search(nullptr, &absent), nullptr);
    EXPECT_EQ(avl_search_greater(nullptr, &absent), nullptr);

    // Pre-order from the top: node, left subtree, right subtree.
    std::vector<int> expect;
    auto pre = [&](auto &&self, avl_node *n) -> void {
        if (n == nullptr) {
            return;
        }
        expect.push_back(*static_cast<int *>(n->data));
        self(self, n->left);
        self(self, n->right);
    };
    pre(pre, avl_top(t));
    std::vector<int> got;
    // avl_next from the top walks in pre-order; the recursive lambda above builds the reference
    // sequence.
    for (avl_node *n = avl_top(t); n != nullptr; n = avl_next(n)) {
        got.push_back(*static_cast<int *>(n->data));
    }
    EXPECT_EQ(got, expect);
    EXPECT_EQ(got.size(), 8u);
    avl_tree_free(&t, nullptr);
}

TEST(Avl, TraverseStopsOnNegativeResult) {
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_int);
    int keys[] = {5, 1, 4, 2, 3};
    for (int &k : keys) {
        avl_insert(t, &k);
    }
    struct {
        std::vector<int> seen;
    } c;
    auto fn = [](void *d, void *arg) {
        auto &seen = static_cast<decltype(c) *>(arg)->seen;
        seen.push_back(*static_cast<int *>(d));
        // A positive result continues the walk; the third call returns -5, which stops it and
        // becomes the return value, after values 1, 2, 3 in key order.
        return seen.size() == 3 ? -5 : 1;
    };
    EXPECT_EQ(avl_traverse(t, fn, &c), -5);
    EXPECT_EQ(c.seen, (std::vector<int>{1, 2, 3}));

    // The other arities pass their arguments through and run to the end.
    int a1, a2, a3, a4, calls = 0;
    auto fn4 = [](void *, void *p1, void *p2, void *p3, void *p4) {
        ++*static_cast<int *>(p4);
        return p1 != nullptr && p2 != nullptr && p3 != nullptr ? 0 : -1;
    };
    // fn4 counts calls through its fourth argument and returns 0 each time, so all 5 elements are
    // visited.
    EXPECT_EQ(avl_traverse4(t, fn4, &a1, &a2, &a3, &calls), 0);
    EXPECT_EQ(calls, 5);
    auto fn2 = [](void *, void *p1, void *p2) { return p1 == p2 ? -2 : 0; };
    // Both arguments are the same pointer, so the first call returns -2 and ends the walk.
    EXPECT_EQ(avl_traverse2(t, fn2, &a1, &a1), -2);
    auto fn3 = [](void *, void *, void *, void *p3) { return ++*static_cast<int *>(p3), 0; };
    calls = 0;
    EXPECT_EQ(avl_traverse3(t, fn3, &a1, &a4, &calls), 0);
    EXPECT_EQ(calls, 5);
    avl_tree_free(&t, nullptr);
}

TEST(Avl, CleanupRecyclesNodes) {
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_int);
    std::vector<int> keys(20);
    std::set<avl_node *> nodes;
    for (int i = 0; i < 20; i++) {
        keys[i] = i;
        nodes.insert(avl_insert_node(t, &keys[i]));
    }
    // Static so the capture-less lambda below can convert to a plain function pointer and still
    // reach it.
    static std::vector<int> cleaned;
    cleaned.clear();
    EXPECT_EQ(avl_tree_cleanup(t, [](void *d) { cleaned.push_back(*static_cast<int *>(d)); }), 0);
    EXPECT_EQ(cleaned.size(), 20u);
    std::sort(cleaned.begin(), cleaned.end());
    EXPECT_EQ(cleaned, keys);
    EXPECT_EQ(avl_count(t), 0);
    EXPECT_EQ(avl_top(t), nullptr);
    // Cleanup of a null tree is rejected with -1.
    EXPECT_EQ(avl_tree_cleanup(nullptr, nullptr), -1);

    // New inserts take recycled nodes.
    for (int i = 0; i < 20; i++) {
        avl_node *n = avl_insert_node(t, &keys[i]);
        // Each new node is one of the 20 addresses from before the cleanup.
        EXPECT_EQ(nodes.count(n), 1u);
        EXPECT_EQ(n->data, &keys[i]);
    }
    check_tree(t);
    avl_tree_free(&t, nullptr);
    avl_tree *none = nullptr;
    // Freeing through a pointer that is already null succeeds with 0.
    EXPECT_EQ(avl_tree_free(&none, nullptr), 0);
}

TEST(Avl, FixedPool) {
    avl_tree t;
    EXPECT_EQ(avl_create2(nullptr, 0, cmp_int), -1);
    // A pool of 3 nodes: inserts take nodes from t.pool, and the asserts check each lies inside
    // it.
    ASSERT_EQ(avl_create2(&t, 3, cmp_int), 0);
    int keys[] = {1, 2, 3, 4};
    for (int i = 0; i < 3; i++) {
        avl_node *n = avl_insert_node(&t, &keys[i]);
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(n >= t.pool && n < t.pool + 3);
    }
    // With the pool full, the fourth insert fails in both forms and the count stays 3.
    EXPECT_EQ(avl_insert_node(&t, &keys[3]), nullptr);
    EXPECT_EQ(avl_insert(&t, &keys[3]), -1);
    EXPECT_EQ(avl_count(&t), 3);
    // Removing 2 returns its pool slot, so inserting 4 now succeeds and the order becomes 1, 3, 4.
    EXPECT_EQ(avl_remove(&t, &keys[1]), 0);
    EXPECT_EQ(avl_insert(&t, &keys[3]), 0);
    EXPECT_EQ(in_order(&t), (std::vector<int>{1, 3, 4}));
    avl_tree_cleanup(&t, nullptr);
    EXPECT_EQ(avl_finish2(&t), 0);
}

}  // namespace
