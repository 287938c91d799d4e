/* Doubly linked list of data pointers with optional compare and delete
 * functions. The list never copies data and frees it only through `del`,
 * and only in the calls that say so. */
#ifndef KORVI_LIB_CORE_LIST_H
#define KORVI_LIB_CORE_LIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Negative, 0 or positive, like strcmp. */
typedef int (*list_cmp_fn)(void *val1, void *val2);
typedef void (*list_del_fn)(void *val);

struct listnode {
    struct listnode *next;
    struct listnode *prev;
    void *data;
};

struct list {
    struct listnode *head;
    struct listnode *tail;
    int32_t count;
    list_cmp_fn cmp;
    list_del_fn del;
};

struct list *list_new(void);
struct list *list_create(list_cmp_fn cmp, list_del_fn del);
/* For a list embedded in another record. */
struct list *link_list_init(struct list *list, list_cmp_fn cmp, list_del_fn del);
void list_free(struct list *list);

struct listnode *listnode_new(void);
void listnode_free(struct listnode *node);

struct listnode *listnode_add(struct list *list, void *data);
struct listnode *listnode_add_sort(struct list *list, void *data);
/* Sorted by the uint32_t at the start of data; returns the 1-based position. */
uint16_t listnode_add_sort_index(struct list *list, void *data);
/* 0 added, 1 duplicate (nothing added), 2 no node. */
int listnode_add_sort_nodup(struct list *list, void *data);
struct listnode *listnode_add_before(struct list *list, struct listnode *node, void *data);
struct listnode *listnode_add_after(struct list *list, struct listnode *node, void *data);
int list_add_node_prev(struct list *list, struct listnode *node, void *data);
int list_add_node_next(struct list *list, struct listnode *node, void *data);
void list_add_chain(struct list *list, struct list *other);

void listnode_delete(struct list *list, void *data);
void listnode_delete_data(struct list *list, void *data);
int listnode_delete_by_key(struct list *list, void *key);
void list_delete_node(struct list *list, struct listnode *node);
/* Move an existing node without allocating or freeing: for callers that
 * must not allocate (fault recording). */
void listnode_unlink(struct list *list, struct listnode *node);
void listnode_link_head(struct list *list, struct listnode *node);
void list_delete_all_node(struct list *list);
void list_delete(struct list *list);
void list_free_all(struct list *list);

struct listnode *listnode_lookup(struct list *list, void *data);
void *list_lookup_data(struct list *list, void *key);
void *list_head_data(struct list *list);

#ifdef __cplusplus
}
#endif

#endif
