/*
 * Keeps data pointers in an AVL tree ordered by the tree's compare function, with parent links and
 * each node's side so that rebalancing and in-order walks need no stack. Nodes come from a free
 * list threaded through the right link. That list is filled once from a fixed pool at creation, or
 * nodes are allocated one at a time, and removed nodes go back to it rather than to the allocator.
 * Insertion and removal walk up from the changed spot, adjusting balances and calling rotate where
 * one side would get two levels taller. Teardown runs avl_tree_cleanup before avl_finish or
 * avl_finish2, since those release only free-list nodes or the pool.
 */
#include "lib/core/avl.h"

#include "lib/core/memory.h"

namespace {

// Returns the pointer slot that holds the child at side of parent, or the root slot when parent is
// NULL, so callers can overwrite a link without checking which case they are in.
struct avl_node *&link_of(struct avl_tree *tree, struct avl_node *parent, int side) {
    if (parent == nullptr) {
        return tree->root;
    }
    return side == AVL_LEFT ? parent->left : parent->right;
}

// Hangs child (possibly NULL) at parent's side, or as root.
void attach(struct avl_tree *tree, struct avl_node *parent, int side, struct avl_node *child) {
    link_of(tree, parent, side) = child;
    // A NULL child has no back links to set, so only the slot is cleared.
    if (child != nullptr) {
        child->parent = parent;
        child->side = side;
    }
}

// Precondition: n is not NULL.
struct avl_node *leftmost(struct avl_node *n) {
    while (n->left != nullptr) {
        n = n->left;
    }
    return n;
}

// Rebalances a node whose balance would leave -1..+1 on the heavy side
// (dir = AVL_LEFT when it is left-heavy) and returns the subtree's new top,
// which takes the node's place. The top's balance is 0 exactly when the
// subtree lost height.
struct avl_node *rotate(struct avl_tree *tree, struct avl_node *n, int dir) {
    const int sign = dir == AVL_LEFT ? -1 : 1;  // balance of a child leaning the heavy way
    const int other = dir == AVL_LEFT ? AVL_RIGHT : AVL_LEFT;
    struct avl_node *c = dir == AVL_LEFT ? n->left : n->right;
    struct avl_node *parent = n->parent;
    int side = n->side;

    // Worked case for dir = AVL_LEFT: inserting 3, 2, 1 leaves 3 at -1 with left child 2 at -1,
    // equal to sign, so 2 rises and both balances become 0. Inserting 3, 1, 2 gives child 1 at +1,
    // which is -sign, so it takes the double rotation with 2 on top.
    if (c->balance != -sign) {
        // Single rotation: c rises, n becomes its child on the other side.
        struct avl_node *inner = dir == AVL_LEFT ? c->right : c->left;
        // Order matters: n's inner child moves first, then c takes n's slot under the old parent,
        // and only then does n hang below c; attach rewrites parent and side each time, so the
        // last call decides n's links.
        attach(tree, n, dir, inner);
        attach(tree, parent, side, c);
        attach(tree, c, other, n);
        if (c->balance == sign) {
            c->balance = n->balance = 0;
        } else {
            // c was balanced (only after a removal): the height stays.
            n->balance = sign;
            c->balance = -sign;
        }
        return c;
    }

    // Double rotation: c's inner child g rises above both.
    struct avl_node *g = dir == AVL_LEFT ? c->right : c->left;
    struct avl_node *g_outer = dir == AVL_LEFT ? g->left : g->right;
    struct avl_node *g_inner = dir == AVL_LEFT ? g->right : g->left;
    attach(tree, c, other, g_outer);
    attach(tree, n, dir, g_inner);
    attach(tree, parent, side, g);
    attach(tree, g, dir, c);
    attach(tree, g, other, n);
    // When g leans away from the heavy side, its outer subtree, now under c, is the shorter one,
    // so c leans the heavy way. When g leans toward the heavy side, n leans the other way. A
    // balanced g leaves both at 0.
    c->balance = g->balance == -sign ? sign : 0;
    n->balance = g->balance == sign ? -sign : 0;
    g->balance = 0;
    return g;
}

// Puts n where its in-order successor s is and s where n is: links,
// balance and side move, the data stays with its node.
void swap_with_successor(struct avl_tree *tree, struct avl_node *n) {
    // s has no left child, which is why n can take s's old place with an empty left link.
    struct avl_node *s = leftmost(n->right);
    struct avl_node *n_parent = n->parent, *n_left = n->left, *n_right = n->right;
    struct avl_node *s_parent = s->parent, *s_right = s->right;
    int n_side = n->side, s_side = s->side;
    int32_t n_bal = n->balance;

    attach(tree, n_parent, n_side, s);
    attach(tree, s, AVL_LEFT, n_left);
    // When s is n's own right child, s_parent is n, so hanging n at s_parent's side would write
    // into n itself; n goes directly to s's right instead.
    if (s == n_right) {
        attach(tree, s, AVL_RIGHT, n);
    } else {
        attach(tree, s, AVL_RIGHT, n_right);
        attach(tree, s_parent, s_side, n);
    }
    n->left = nullptr;
    attach(tree, n, AVL_RIGHT, s_right);
    // Balances follow the places, not the nodes, because the subtree heights at each place are
    // unchanged; n now has at most a right child, which remove_node splices out.
    n->balance = s->balance;
    s->balance = n_bal;
}

// Zeroing clears data and links, so a recycled node starts with balance 0 and no children.
void to_free_list(struct avl_tree *tree, struct avl_node *n) {
    *n = {};
    n->right = tree->free_list;
    tree->free_list = n;
}

void remove_node(struct avl_tree *tree, struct avl_node *n) {
    // With two children, n is first moved to its successor's place, so the splice below always
    // removes a node with at most one child.
    if (n->left != nullptr && n->right != nullptr) {
        swap_with_successor(tree, n);
    }
    struct avl_node *parent = n->parent;
    int side = n->side;
    // The only child, or NULL, takes n's slot, and the subtree on that side of parent is now one
    // level shorter.
    attach(tree, parent, side, n->left != nullptr ? n->left : n->right);

    // Walk up while the subtree below parent's side lost height.
    while (parent != nullptr) {
        // delta is the balance shift when parent's side lost a level: +1 when the left shrank. A
        // balanced parent only tilts and keeps its height, so the walk ends. A parent heavy toward
        // the shrunken side becomes balanced but is itself one shorter, so the walk goes on. A
        // parent heavy the other way needs rotate, and a nonzero top after it means the height
        // held.
        int delta = side == AVL_LEFT ? 1 : -1;
        int heavy = side == AVL_LEFT ? AVL_RIGHT : AVL_LEFT;
        if (parent->balance == 0) {
            parent->balance = delta;
            break;
        }
        struct avl_node *top = parent;
        if (parent->balance == -delta) {
            parent->balance = 0;
        } else {
            top = rotate(tree, parent, heavy);
            if (top->balance != 0) {
                break;
            }
        }
        // After a rotation the top has taken parent's place, so the walk continues from the top's
        // own slot.
        side = top->side;
        parent = top->parent;
    }

    to_free_list(tree, n);
    tree->count--;
}

template <typename Call>
int traverse(struct avl_tree *tree, Call call) {
    if (tree == nullptr) {
        return 0;
    }
    struct avl_node *next;
    for (struct avl_node *n = avl_getnext(tree, nullptr); n != nullptr; n = next) {
        next = avl_getnext(tree, n);
        int r = call(n->data);
        if (r < 0) {
            return r;
        }
    }
    return 0;
}

}  // namespace

int avl_create2(struct avl_tree *tree, int pool_size, avl_cmp_fn cmp) {
    if (tree == nullptr) {
        return -1;
    }
    *tree = {};
    // A negative pool size is treated as 0, meaning nodes are allocated one at a time.
    tree->pool_size = pool_size > 0 ? pool_size : 0;
    tree->cmp = cmp;
    if (tree->pool_size > 0) {
        tree->pool = static_cast<struct avl_node *>(
            mfh_calloc(MTYPE_AVL_TREE_NODE, sizeof(struct avl_node) * tree->pool_size));
        // Pushing from the last slot down leaves pool[0] at the head, so nodes are handed out in
        // array order.
        for (int i = tree->pool_size - 1; i >= 0; i--) {
            to_free_list(tree, &tree->pool[i]);
        }
    }
    return 0;
}

int avl_create(struct avl_tree **tree, int pool_size, avl_cmp_fn cmp) {
    auto *t = static_cast<struct avl_tree *>(mfh_calloc(MTYPE_AVL_TREE, sizeof(struct avl_tree)));
    if (t == nullptr) {
        return -1;
    }
    // avl_create2 fails only on a NULL tree, so its result can be ignored here.
    avl_create2(t, pool_size, cmp);
    *tree = t;
    return 0;
}

struct avl_node *avl_insert_node(struct avl_tree *tree, void *data) {
    if (tree == nullptr) {
        return nullptr;
    }
    // A node from the free list is zero except for its right link, which is cleared here.
    struct avl_node *n = tree->free_list;
    if (n != nullptr) {
        tree->free_list = n->right;
        n->right = nullptr;
    } else if (tree->pool_size > 0) {
        return nullptr;
    } else {
        n = static_cast<struct avl_node *>(
            mfh_calloc(MTYPE_AVL_TREE_NODE, sizeof(struct avl_node)));
    }
    n->data = data;
    tree->count++;

    struct avl_node *parent = nullptr;
    int side = AVL_LEFT;
    for (struct avl_node *at = tree->root; at != nullptr;) {
        parent = at;
        side = tree->cmp(data, at->data) > 0 ? AVL_RIGHT : AVL_LEFT;
        at = side == AVL_LEFT ? at->left : at->right;
    }
    attach(tree, parent, side, n);

    // Walk up while the subtree below parent's side grew.
    for (struct avl_node *child = n; child->parent != nullptr; child = child->parent) {
        struct avl_node *p = child->parent;
        int delta = child->side == AVL_LEFT ? -1 : 1;
        if (p->balance == -delta) {
            p->balance = 0;
            break;
        }
        if (p->balance == delta) {
            rotate(tree, p, child->side);
            break;
        }
        p->balance = delta;
    }
    return n;
}

int avl_insert(struct avl_tree *tree, void *data) {
    return avl_insert_node(tree, data) == nullptr ? -1 : 0;
}

// With duplicates this returns the first equal node met on the way down, which need not be the
// first of them in order.
struct avl_node *avl_search(struct avl_tree *tree, void *key) {
    if (tree == nullptr) {
        return nullptr;
    }
    struct avl_node *n = tree->root;
    while (n != nullptr) {
        int r = tree->cmp(key, n->data);
        if (r == 0) {
            return n;
        }
        n = r < 0 ? n->left : n->right;
    }
    return nullptr;
}

// Finds the smallest element strictly greater than key: each node greater than key is remembered
// before the walk goes left for a smaller one, while equal or smaller nodes send the walk right.
// For 10, 20, 30 with 20 at the root and key 20, the walk goes right to 30, records it, finds no
// left child and returns 30.
struct avl_node *avl_search_greater(struct avl_tree *tree, void *key) {
    if (tree == nullptr) {
        return nullptr;
    }
    struct avl_node *best = nullptr;
    for (struct avl_node *n = tree->root; n != nullptr;) {
        if (tree->cmp(key, n->data) < 0) {
            best = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return best;
}

// Only one of several equal elements is removed: the one avl_search finds.
int avl_remove(struct avl_tree *tree, void *key) {
    struct avl_node *n = avl_search(tree, key);
    if (n == nullptr) {
        return -1;
    }
    remove_node(tree, n);
    return 0;
}

// node must belong to tree; its data is not touched, and the node returns to the free list.
int avl_delete_node(struct avl_tree *tree, struct avl_node *node) {
    if (tree == nullptr || node == nullptr) {
        return -1;
    }
    remove_node(tree, node);
    return 0;
}

struct avl_node *avl_top(struct avl_tree *tree) {
    return tree == nullptr ? nullptr : tree->root;
}

// In-order successor, or the first node for NULL. It is the leftmost node of a right subtree when
// there is one; otherwise the walk climbs over ancestors reached from the right and returns the
// parent of the first one reached from its left. After the last node it returns NULL.
struct avl_node *avl_getnext(struct avl_tree *tree, struct avl_node *node) {
    if (node == nullptr) {
        if (tree == nullptr || tree->root == nullptr) {
            return nullptr;
        }
        return leftmost(tree->root);
    }
    if (node->right != nullptr) {
        return leftmost(node->right);
    }
    while (node->parent != nullptr && node->side == AVL_RIGHT) {
        node = node->parent;
    }
    return node->parent;
}

// Pre-order step: left child first, then right child, otherwise up to the nearest ancestor entered
// from its left that has a right child. It visits each node once, but not in sort order.
struct avl_node *avl_next(struct avl_node *node) {
    if (node == nullptr) {
        return nullptr;
    }
    if (node->left != nullptr) {
        return node->left;
    }
    if (node->right != nullptr) {
        return node->right;
    }
    for (; node->parent != nullptr; node = node->parent) {
        if (node->side == AVL_LEFT && node->parent->right != nullptr) {
            return node->parent->right;
        }
    }
    return nullptr;
}

int avl_traverse(struct avl_tree *tree, avl_traverse_fn fn, void *arg1) {
    return traverse(tree, [&](void *d) { return fn(d, arg1); });
}

int avl_traverse2(struct avl_tree *tree, avl_traverse2_fn fn, void *arg1, void *arg2) {
    return traverse(tree, [&](void *d) { return fn(d, arg1, arg2); });
}

int avl_traverse3(struct avl_tree *tree, avl_traverse3_fn fn, void *arg1, void *arg2, void *arg3) {
    return traverse(tree, [&](void *d) { return fn(d, arg1, arg2, arg3); });
}

int avl_traverse4(struct avl_tree *tree, avl_traverse4_fn fn, void *arg1, void *arg2, void *arg3,
                  void *arg4) {
    return traverse(tree, [&](void *d) { return fn(d, arg1, arg2, arg3, arg4); });
}

int avl_count(struct avl_tree *tree) {
    return tree == nullptr ? 0 : tree->count;
}

int avl_tree_cleanup(struct avl_tree *tree, avl_data_fn fn) {
    if (tree == nullptr) {
        return -1;
    }
    // Post-order without a stack: descend to a leaf, release it, climb.
    struct avl_node *n = tree->root;
    while (n != nullptr) {
        if (n->left != nullptr) {
            n = n->left;
        } else if (n->right != nullptr) {
            n = n->right;
        } else {
            struct avl_node *parent = n->parent;
            if (parent != nullptr) {
                // Clearing the parent's link makes the parent a leaf once its children are gone,
                // so the climb descends into its other child or releases it next.
                link_of(tree, parent, n->side) = nullptr;
            }
            if (fn != nullptr) {
                fn(n->data);
            }
            // Nodes go back to the free list, not to the allocator; avl_finish or avl_finish2
            // releases them.
            to_free_list(tree, n);
            n = parent;
        }
    }
    tree->root = nullptr;
    tree->count = 0;
    return 0;
}

int avl_finish2(struct avl_tree *tree) {
    if (tree == nullptr) {
        return 0;
    }
    // Pool nodes are one allocation freed at once; otherwise each free-list node was allocated on
    // its own. Nodes still in the tree are not on the free list, so avl_tree_cleanup runs first,
    // as avl_tree_free does.
    if (tree->pool_size > 0) {
        pal_mem_free(MTYPE_AVL_TREE_NODE, tree->pool);
    } else {
        struct avl_node *next;
        for (struct avl_node *n = tree->free_list; n != nullptr; n = next) {
            next = n->right;
            pal_mem_free(MTYPE_AVL_TREE_NODE, n);
        }
    }
    tree->pool = nullptr;
    tree->free_list = nullptr;
    return 0;
}

// For trees from avl_create; a tree set up by avl_create2 in the caller's memory takes
// avl_finish2.
int avl_finish(struct avl_tree *tree) {
    if (tree == nullptr) {
        return 0;
    }
    avl_finish2(tree);
    pal_mem_free(MTYPE_AVL_TREE, tree);
    return 0;
}

int avl_tree_free(struct avl_tree **tree, avl_data_fn fn) {
    if (tree == nullptr || *tree == nullptr) {
        return 0;
    }
    avl_tree_cleanup(*tree, fn);
    avl_finish(*tree);
    *tree = nullptr;
    return 0;
}
