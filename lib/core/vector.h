/* Growable array of pointers indexed by number. Empty slots hold NULL and
 * are reused by vector_set. */
#ifndef KORVI_LIB_CORE_VECTOR_H
#define KORVI_LIB_CORE_VECTOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Indexes at or above this are programming errors: the array doubles, and
 * past it the 32-bit slot count would wrap. */
#define VECTOR_INDEX_LIMIT 0x80000000u

struct vector {
    uint32_t active;    /* one more than the highest index set */
    uint32_t allocated; /* slots in the array; never 0 */
    void **slots;
};

typedef void (*vector_walk_fn)(void *item, void *arg);

struct vector *vector_init(uint32_t size);
void vector_free(struct vector *v);
void vector_only_wrapper_free(struct vector *v);
struct vector *vector_copy(struct vector *v);
int vector_ensure(struct vector *v, uint32_t index);
uint32_t vector_empty_slot(struct vector *v);
uint32_t vector_set(struct vector *v, void *data);
uint32_t vector_set_index(struct vector *v, uint32_t index, void *data);
void *vector_lookup_index(struct vector *v, uint32_t index);
void vector_unset(struct vector *v, uint32_t index);
uint32_t vector_count(struct vector *v);
void vector_add(struct vector *dst, struct vector *src);
void vector_dup(struct vector *dst, struct vector *src);
int vector_cmp(struct vector *a, struct vector *b);
int vector_walk(struct vector *v, vector_walk_fn fn, void *arg);

#ifdef __cplusplus
}
#endif

#endif
