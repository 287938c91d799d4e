/* Height-balanced binary search tree of data pointers, ordered by a caller's
 * compare function, recycling its nodes. Equal elements are kept (a new one
 * goes left of its equal). Removal moves nodes, never data, so a node
 * pointer held for an element stays valid until that element is removed. */
#ifndef KORVI_LIB_CORE_AVL_H
#define KORVI_LIB_CORE_AVL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* cmp(key_or_data, node_data): negative, 0 or positive. */
typedef int (*avl_cmp_fn)(void *data1, void *data2);
typedef void (*avl_data_fn)(void *data);
typedef int (*avl_traverse_fn)(void *data, void *arg1);
typedef int (*avl_traverse2_fn)(void *data, void *arg1, void *arg2);
typedef int (*avl_traverse3_fn)(void *data, void *arg1, void *arg2, void *arg3);
typedef int (*avl_traverse4_fn)(void *data, void *arg1, void *arg2, void *arg3, void *arg4);

#define AVL_LEFT 0
#define AVL_RIGHT 1

struct avl_node {
    struct avl_node *left;
    struct avl_node *right; /* also the free-list link */
    struct avl_node *parent;
    int32_t balance; /* height(right) - height(left): -1, 0 or +1 */
    int32_t side;    /* AVL_LEFT or AVL_RIGHT of the parent */
    void *data;
};

struct avl_tree {
    int32_t pool_size; /* 0: nodes one at a time; N: a fixed pool of N */
    avl_cmp_fn cmp;
    struct avl_node *pool;
    struct avl_node *root;
    struct avl_node *free_list;
    int32_t count;
};

int avl_create(struct avl_tree **tree, int pool_size, avl_cmp_fn cmp);
int avl_create2(struct avl_tree *tree, int pool_size, avl_cmp_fn cmp);
struct avl_node *avl_insert_node(struct avl_tree *tree, void *data);
int avl_insert(struct avl_tree *tree, void *data);
struct avl_node *avl_search(struct avl_tree *tree, void *key);
struct avl_node *avl_search_greater(struct avl_tree *tree, void *key);
int avl_remove(struct avl_tree *tree, void *key);
int avl_delete_node(struct avl_tree *tree, struct avl_node *node);
struct avl_node *avl_top(struct avl_tree *tree);
struct avl_node *avl_getnext(struct avl_tree *tree, struct avl_node *node);
struct avl_node *avl_next(struct avl_node *node);

/* In order; a negative result stops the walk and is returned, else 0. The
 * next node is found before each call, so the callback may remove the
 * element it was handed. */
int avl_traverse(struct avl_tree *tree, avl_traverse_fn fn, void *arg1);
int avl_traverse2(struct avl_tree *tree, avl_traverse2_fn fn, void *arg1, void *arg2);
int avl_traverse3(struct avl_tree *tree, avl_traverse3_fn fn, void *arg1, void *arg2, void *arg3);
int avl_traverse4(struct avl_tree *tree, avl_traverse4_fn fn, void *arg1, void *arg2, void *arg3,
                  void *arg4);

int avl_count(struct avl_tree *tree);
int avl_tree_cleanup(struct avl_tree *tree, avl_data_fn fn);
int avl_finish(struct avl_tree *tree);
int avl_finish2(struct avl_tree *tree);
int avl_tree_free(struct avl_tree **tree, avl_data_fn fn);

#ifdef __cplusplus
}
#endif

#endif
