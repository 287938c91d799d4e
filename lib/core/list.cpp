/*
 * Implements the doubly linked list of data pointers. A list record holds head, tail, count and
 * optional compare and delete callbacks, and each node carries one data pointer. The file-local
 * link and unlink helpers are the only code that rewires nodes, keeping head, tail and count in
 * step; the public calls allocate or free nodes around them. Deleting a node frees only the node,
 * except in the calls that also hand its data to the list's del callback.
 */
#include "lib/core/list.h"

#include "lib/core/memory.h"

namespace {

// When at is the head, node has no predecessor to patch and becomes the new head instead.
void link_before(struct list *list, struct listnode *at, struct listnode *node) {
    node->next = at;
    node->prev = at->prev;
    if (at->prev != nullptr) {
        at->prev->next = node;
    } else {
        list->head = node;
    }
    at->prev = node;
    list->count++;
}

void link_after(struct list *list, struct listnode *at, struct listnode *node) {
    node->prev = at;
    node->next = at->next;
    if (at->next != nullptr) {
        at->next->prev = node;
    } else {
        list->tail = node;
    }
    at->next = node;
    list->count++;
}

void link_head(struct list *list, struct listnode *node) {
    if (list->head != nullptr) {
        link_before(list, list->head, node);
        return;
    }
    // On an empty list the node is both head and tail, with no neighbours.
    node->next = node->prev = nullptr;
    list->head = list->tail = node;
    list->count++;
}

void link_tail(struct list *list, struct listnode *node) {
    if (list->tail != nullptr) {
        link_after(list, list->tail, node);
        return;
    }
    link_head(list, node);
}

// The node's own next and prev are left as they were; listnode_unlink clears them.
void unlink_node(struct list *list, struct listnode *node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        list->head = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        list->tail = node->prev;
    }
    list->count--;
}

struct listnode *new_node(void *data) {
    struct listnode *node = listnode_new();
    if (node != nullptr) {
        node->data = data;
    }
    return node;
}

// Links a new node beside node, or at the head when node is NULL.
struct listnode *add_at(struct list *list, struct listnode *node, void *data,
                        void (*link)(struct list *, struct listnode *, struct listnode *)) {
    struct listnode *nn = new_node(data);
    if (nn == nullptr) {
        return nullptr;
    }
    if (node == nullptr) {
        link_head(list, nn);
    } else {
        link(list, node, nn);
    }
    return nn;
}

struct listnode *find_data(struct list *list, void *data) {
    for (struct listnode *n = list->head; n != nullptr; n = n->next) {
        if (n->data == data) {
            return n;
        }
    }
    return nullptr;
}

struct listnode *find_key(struct list *list, void *key) {
    // Without a cmp callback nothing can be matched against the key, so the search fails; nodes
    // holding NULL are never passed to cmp.
    if (list == nullptr || key == nullptr || list->cmp == nullptr) {
        return nullptr;
    }
    for (struct listnode *n = list->head; n != nullptr; n = n->next) {
        if (n->data != nullptr && list->cmp(key, n->data) == 0) {
            return n;
        }
    }
    return nullptr;
}

}  // namespace

struct list *list_new(void) {
    return static_cast<struct list *>(mfh_calloc(MTYPE_LINK_LIST, sizeof(struct list)));
}

struct list *list_create(list_cmp_fn cmp, list_del_fn del) {
    struct list *list = list_new();
    if (list != nullptr) {
        list->cmp = cmp;
        list->del = del;
    }
    return list;
}

// For a record whose storage the caller supplies: it is zeroed, not allocated, so it starts empty.
struct list *link_list_init(struct list *list, list_cmp_fn cmp, list_del_fn del) {
    *list = {};
    list->cmp = cmp;
    list->del = del;
    return list;
}

void list_free(struct list *list) {
    pal_mem_free(MTYPE_LINK_LIST, list);
}

struct listnode *listnode_new(void) {
    return static_cast<struct listnode *>(mfh_calloc(MTYPE_LISTNODE, sizeof(struct listnode)));
}

void listnode_free(struct listnode *node) {
    pal_mem_free(MTYPE_LISTNODE, node);
}

struct listnode *listnode_add(struct list *list, void *data) {
    // Unlike listnode_add_sort, this refuses NULL data.
    if (list == nullptr || data == nullptr) {
        return nullptr;
    }
    struct listnode *node = new_node(data);
    if (node != nullptr) {
        link_tail(list, node);
    }
    return node;
}

struct listnode *listnode_add_sort(struct list *list, void *data) {
    if (list == nullptr) {
        return nullptr;
    }
    struct listnode *node = new_node(data);
    if (node == nullptr) {
        return nullptr;
    }
    // From the tail, so an element equal to others lands after all of them.
    if (list->cmp != nullptr) {
        for (struct listnode *n = list->tail; n != nullptr; n = n->prev) {
            if (list->cmp(data, n->data) >= 0) {
                link_after(list, n, node);
                return node;
            }
        }
    }
    // Reached without cmp, or when data sorts before every element.
    link_head(list, node);
    return node;
}

uint16_t listnode_add_sort_index(struct list *list, void *data) {
    if (list == nullptr || data == nullptr) {
        return 0;
    }
    struct listnode *node = new_node(data);
    if (node == nullptr) {
        return 0;
    }
    // Order is by the first uint32_t of each element. The result is the new node's 1-based
    // position: with keys 5 and 9 present, key 7 is linked before 9 and 2 is returned, while key 9
    // goes after the existing 9 at position 3.
    uint32_t key = *static_cast<uint32_t *>(data);
    uint16_t pos = 1;
    for (struct listnode *n = list->head; n != nullptr; n = n->next, pos++) {
        if (n->data != nullptr && *static_cast<uint32_t *>(n->data) > key) {
            link_before(list, n, node);
            return pos;
        }
    }
    link_tail(list, node);
    return pos;
}

int listnode_add_sort_nodup(struct list *list, void *data) {
    if (list == nullptr) {
        // Results: 0 when linked, 1 when an equal element is already present (the new node is
        // freed and data is left to the caller), 2 when the list is NULL or no node could be
        // allocated.
        return 2;
    }
    struct listnode *node = new_node(data);
    if (node == nullptr) {
        return 2;
    }
    if (list->cmp != nullptr) {
        for (struct listnode *n = list->head; n != nullptr; n = n->next) {
            int r = list->cmp(data, n->data);
            // Walking from the head, the first element greater than data marks the place, and an
            // equal one met earlier rejects it.
            if (r < 0) {
                link_before(list, n, node);
                return 0;
            }
            if (r == 0) {
                listnode_free(node);
                return 1;
            }
        }
    }
    link_tail(list, node);
    return 0;
}

struct listnode *listnode_add_before(struct list *list, struct listnode *node, void *data) {
    return add_at(list, node, data, link_before);
}

struct listnode *listnode_add_after(struct list *list, struct listnode *node, void *data) {
    return add_at(list, node, data, link_after);
}

int list_add_node_prev(struct list *list, struct listnode *node, void *data) {
    // The new list count is returned even when no node could be allocated.
    add_at(list, node, data, link_before);
    return list->count;
}

int list_add_node_next(struct list *list, struct listnode *node, void *data) {
    add_at(list, node, data, link_after);
    return list->count;
}

void list_add_chain(struct list *list, struct list *other) {
    if (other == nullptr) {
        return;
    }
    for (struct listnode *n = other->head; n != nullptr; n = n->next) {
        // Elements are appended in other's order and other is left unchanged; listnode_add skips
        // NULL elements.
        listnode_add(list, n->data);
    }
}

void listnode_delete(struct list *list, void *data) {
    if (list == nullptr || data == nullptr) {
        return;
    }
    // Only the first node holding this exact pointer is removed, and del is not called.
    struct listnode *n = find_data(list, data);
    if (n != nullptr) {
        list_delete_node(list, n);
    }
}

void listnode_delete_data(struct list *list, void *data) {
    if (list == nullptr || data == nullptr) {
        return;
    }
    listnode_delete(list, data);
    // del runs on data even when no node held it.
    if (list->del != nullptr) {
        list->del(data);
    }
}

int listnode_delete_by_key(struct list *list, void *key) {
    struct listnode *n = find_key(list, key);
    if (n == nullptr) {
        return -1;
    }
    // The data is saved before its node is freed, so del can still receive it.
    void *data = n->data;
    list_delete_node(list, n);
    if (list->del != nullptr) {
        list->del(data);
    }
    return 0;
}

void listnode_unlink(struct list *list, struct listnode *node) {
    unlink_node(list, node);
    // Cleared so the detached node can be linked again, for example with listnode_link_head.
    node->next = node->prev = nullptr;
}

void listnode_link_head(struct list *list, struct listnode *node) {
    link_head(list, node);
}

void list_delete_node(struct list *list, struct listnode *node) {
    unlink_node(list, node);
    listnode_free(node);
}

void list_delete_all_node(struct list *list) {
    if (list == nullptr) {
        return;
    }
    struct listnode *next;
    for (struct listnode *n = list->head; n != nullptr; n = next) {
        next = n->next;
        // del is skipped for NULL data here; the list record stays, emptied, for reuse.
        if (list->del != nullptr && n->data != nullptr) {
            list->del(n->data);
        }
        listnode_free(n);
    }
    list->head = list->tail = nullptr;
    list->count = 0;
}

void list_delete(struct list *list) {
    if (list == nullptr) {
        return;
    }
    list_delete_all_node(list);
    list_free(list);
}

void list_free_all(struct list *list) {
    if (list == nullptr) {
        return;
    }
    struct listnode *next;
    for (struct listnode *n = list->head; n != nullptr; n = next) {
        next = n->next;
        // Unlike list_delete_all_node, this also passes NULL data to del, and the record is freed
        // without its fields being reset.
        if (list->del != nullptr) {
            list->del(n->data);
        }
        listnode_free(n);
    }
    list_free(list);
}

struct listnode *listnode_lookup(struct list *list, void *data) {
    return list == nullptr ? nullptr : find_data(list, data);
}

void *list_lookup_data(struct list *list, void *key) {
    struct listnode *n = find_key(list, key);
    return n == nullptr ? nullptr : n->data;
}

void *list_head_data(struct list *list) {
    if (list == nullptr || list->head == nullptr) {
        return nullptr;
    }
    return list->head->data;
}
