/*
 * Implements the fixed-size chained table declared in hash.h, where each bucket holds one data
 * pointer and its full 32-bit key and is pushed at the head of chain key % size. Lookups, inserts
 * and removals all go through find_link, which yields the address of the link to rewrite, so
 * removing a chain's head needs no special case. count follows every push and release, and
 * iteration visits chains in index order, each from its newest entry.
 */
#include "lib/core/hash.h"

#include "lib/core/memory.h"
#include "pal/pal_assert.h"

namespace {

constexpr const char *kUnit = "hash";

// The link that points at the entry equal to data (or the chain's end).
struct hash_bucket **find_link(struct hash *h, void *data, uint32_t key) {
    // The stored key is compared before hash_cmp, so the callback runs only for entries whose keys
    // match exactly: with size 1024, keys 2 and 1026 share chain 2 but are never compared with
    // each other.
    struct hash_bucket **link = &h->buckets[key % h->size];
    for (; *link != nullptr; link = &(*link)->next) {
        if ((*link)->key == key && h->hash_cmp((*link)->data, data) == 1) {
            break;
        }
    }
    return link;
}

void push(struct hash *h, uint32_t key, void *data) {
    auto *b = static_cast<struct hash_bucket *>(
        mfh_calloc(MTYPE_HASH_BUCKET, sizeof(struct hash_bucket)));
    uint32_t i = key % h->size;
    b->key = key;
    b->data = data;
    b->next = h->buckets[i];
    h->buckets[i] = b;
    h->count++;
}

// Walks every chain from its head. With next_first the next bucket is read
// before the call, so the callee may release the bucket it was handed.
template <typename Call>
void walk(struct hash *h, bool next_first, Call call) {
    for (uint32_t i = 0; i < h->size; i++) {
        struct hash_bucket *next;
        for (struct hash_bucket *b = h->buckets[i]; b != nullptr; b = next) {
            if (next_first) {
                next = b->next;
                call(b);
            } else {
                call(b);
                next = b->next;
            }
        }
    }
}

}  // namespace

struct hash *hash_create_size(uint32_t size, hash_key_fn key, hash_cmp_fn cmp) {
    // A zero size would make every key % size a division by zero, so it is refused here.
    pal_assert_unit(kUnit, size > 0);
    auto *h = static_cast<struct hash *>(mfh_calloc(MTYPE_HASH, sizeof(struct hash)));
    h->buckets = static_cast<struct hash_bucket **>(
        mfh_calloc(MTYPE_HASH_INDEX, sizeof(struct hash_bucket *) * size));
    h->size = size;
    h->hash_key = key;
    h->hash_cmp = cmp;
    return h;
}

struct hash *hash_create(hash_key_fn key, hash_cmp_fn cmp) {
    return hash_create_size(HASH_DEFAULT_SIZE, key, cmp);
}

void *hash_get(struct hash *h, void *data, hash_alloc_fn alloc) {
    // The key is computed once and reused by push, so alloc's result is filed under the key of
    // data and not hashed again.
    uint32_t key = h->hash_key(data);
    struct hash_bucket *b = *find_link(h, data, key);
    if (b != nullptr) {
        return b->data;
    }
    if (alloc == nullptr) {
        return nullptr;
    }
    // A NULL from alloc leaves the table unchanged; hash_alloc_intern makes data itself the stored
    // entry.
    void *made = alloc(data);
    if (made == nullptr) {
        return nullptr;
    }
    push(h, key, made);
    return made;
}

void *hash_alloc_intern(void *data) {
    return data;
}

void *hash_lookup(struct hash *h, void *data) {
    return hash_get(h, data, nullptr);
}

void *hash_set(struct hash *h, void *key_data, void *value) {
    if (key_data == nullptr || value == nullptr) {
        return nullptr;
    }
    uint32_t key = h->hash_key(key_data);
    // An existing equal entry wins: its data is returned and value is neither stored nor swapped
    // in.
    struct hash_bucket *b = *find_link(h, key_data, key);
    if (b != nullptr) {
        return b->data;
    }
    push(h, key, value);
    return value;
}

void *hash_release(struct hash *h, void *data) {
    struct hash_bucket **link = find_link(h, data, h->hash_key(data));
    struct hash_bucket *b = *link;
    if (b == nullptr) {
        return nullptr;
    }
    void *stored = b->data;
    *link = b->next;
    pal_mem_free(MTYPE_HASH_BUCKET, b);
    h->count--;
    return stored;
}

void hash_clean(struct hash *h, hash_free_fn free_fn) {
    for (uint32_t i = 0; i < h->size; i++) {
        struct hash_bucket *next;
        for (struct hash_bucket *b = h->buckets[i]; b != nullptr; b = next) {
            next = b->next;
            if (free_fn != nullptr) {
                free_fn(b->data);
            }
            pal_mem_free(MTYPE_HASH_BUCKET, b);
            h->count--;
        }
        // Each chain head is cleared after its buckets go, leaving an empty table of the same size
        // that can be filled again.
        h->buckets[i] = nullptr;
    }
}

void hash_free(struct hash *h) {
    if (h == nullptr) {
        return;
    }
    // Only the index and the record are released, not entries still chained, so hash_clean comes
    // first on a table that is not empty.
    pal_mem_free(MTYPE_HASH_INDEX, h->buckets);
    pal_mem_free(MTYPE_HASH, h);
}

void hash_iterate(struct hash *h, hash_iter_fn fn, void *arg) {
    walk(h, false, [&](struct hash_bucket *b) { fn(b, arg); });
}

void hash_iterate2(struct hash *h, hash_iter2_fn fn, void *arg1, void *arg2) {
    walk(h, true, [&](struct hash_bucket *b) { fn(b, arg1, arg2); });
}

void hash_iterate3(struct hash *h, hash_iter3_fn fn, void *arg1, void *arg2, void *arg3) {
    walk(h, false, [&](struct hash_bucket *b) { fn(b, arg1, arg2, arg3); });
}

void hash_iterate_safe(struct hash *h, hash_iter_fn fn, void *arg) {
    walk(h, true, [&](struct hash_bucket *b) { fn(b, arg); });
}

void hash_iterate2_safe(struct hash *h, hash_iter2_fn fn, void *arg1, void *arg2) {
    walk(h, true, [&](struct hash_bucket *b) { fn(b, arg1, arg2); });
}

void hash_iterate3_safe(struct hash *h, hash_iter3_fn fn, void *arg1, void *arg2, void *arg3) {
    walk(h, true, [&](struct hash_bucket *b) { fn(b, arg1, arg2, arg3); });
}

uint32_t hash_key_string(const char *str) {
    if (str == nullptr) {
        return 0;
    }
    uint32_t key = 0;
    // The loop tests the character before i and adds the one at i, so the first character adds
    // nothing: "ab" gives 1 * 'b' = 98, and "a" gives 0.
    for (uint32_t i = 1; str[i - 1] != '\0'; i++) {
        key += i * static_cast<unsigned char>(str[i]);
    }
    return key;
}
