/* Chained hash table of data pointers. The size is fixed at creation (no
 * rehashing); an entry lives in chain key % size, newest first. */
#ifndef KORVI_LIB_CORE_HASH_H
#define KORVI_LIB_CORE_HASH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HASH_DEFAULT_SIZE 1024

struct hash_bucket;

typedef uint32_t (*hash_key_fn)(void *data);
/* Equal only when it returns exactly 1. */
typedef int (*hash_cmp_fn)(void *stored, void *data);
typedef void *(*hash_alloc_fn)(void *data);
typedef void (*hash_free_fn)(void *data);
typedef void (*hash_iter_fn)(struct hash_bucket *bucket, void *arg);
typedef void (*hash_iter2_fn)(struct hash_bucket *bucket, void *arg1, void *arg2);
typedef void (*hash_iter3_fn)(struct hash_bucket *bucket, void *arg1, void *arg2, void *arg3);

struct hash_bucket {
    struct hash_bucket *next;
    uint32_t key;
    void *data;
};

struct hash {
    struct hash_bucket **buckets;
    uint32_t size;
    hash_key_fn hash_key;
    hash_cmp_fn hash_cmp;
    uint32_t count;
};

struct hash *hash_create_size(uint32_t size, hash_key_fn key, hash_cmp_fn cmp);
struct hash *hash_create(hash_key_fn key, hash_cmp_fn cmp);
void *hash_get(struct hash *h, void *data, hash_alloc_fn alloc);
void *hash_alloc_intern(void *data);
void *hash_lookup(struct hash *h, void *data);
void *hash_set(struct hash *h, void *key_data, void *value);
void *hash_release(struct hash *h, void *data);
void hash_clean(struct hash *h, hash_free_fn free_fn);
void hash_free(struct hash *h);

/* The plain variants read the next bucket after the call, so the callee must
 * not release its bucket there; hash_iterate2 and the _safe variants read it
 * before the call and allow that. */
void hash_iterate(struct hash *h, hash_iter_fn fn, void *arg);
void hash_iterate2(struct hash *h, hash_iter2_fn fn, void *arg1, void *arg2);
void hash_iterate3(struct hash *h, hash_iter3_fn fn, void *arg1, void *arg2, void *arg3);
void hash_iterate_safe(struct hash *h, hash_iter_fn fn, void *arg);
void hash_iterate2_safe(struct hash *h, hash_iter2_fn fn, void *arg1, void *arg2);
void hash_iterate3_safe(struct hash *h, hash_iter3_fn fn, void *arg1, void *arg2, void *arg3);

/* Sum of i * str[i] over i >= 1; 0 for NULL or "". */
uint32_t hash_key_string(const char *str);

#ifdef __cplusplus
}
#endif

#endif
