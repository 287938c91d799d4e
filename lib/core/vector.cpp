/*
 * Keeps a growable table of pointers in which NULL marks an empty slot. active bounds every scan,
 * while allocated is the array length, which vector_ensure doubles and zero-fills until an index
 * fits. vector_set_index and vector_lookup_index both go through vector_ensure, so even a lookup
 * can grow the table. vector_set reuses the lowest empty slot, and vector_unset pulls active back
 * over trailing empty slots, so live items are counted by vector_count, not by active.
 */
#include "lib/core/vector.h"

#include <cstring>

#include "lib/core/memory.h"
#include "pal/pal_assert.h"

namespace {

constexpr const char *kUnit = "vector";

void **alloc_slots(uint32_t n) {
    return static_cast<void **>(mfh_calloc(MTYPE_VECTOR_INDEX, sizeof(void *) * n));
}

}  // namespace

struct vector *vector_init(uint32_t size) {
    pal_assert_unit(kUnit, size <= VECTOR_INDEX_LIMIT);
    // A zero size would never grow: vector_ensure doubles allocated, and 0 doubled stays 0, so its
    // loop would not end.
    if (size == 0) {
        size = 1;
    }
    auto *v = static_cast<struct vector *>(mfh_calloc(MTYPE_VECTOR, sizeof(struct vector)));
    v->allocated = size;
    v->slots = alloc_slots(size);
    return v;
}

void vector_free(struct vector *v) {
    if (v == nullptr) {
        return;
    }
    pal_mem_free(MTYPE_VECTOR_INDEX, v->slots);
    pal_mem_free(MTYPE_VECTOR, v);
}

// Frees the record only; the slot array stays allocated.
void vector_only_wrapper_free(struct vector *v) {
    pal_mem_free(MTYPE_VECTOR, v);
}

struct vector *vector_copy(struct vector *v) {
    auto *n = static_cast<struct vector *>(mfh_calloc(MTYPE_VECTOR, sizeof(struct vector)));
    n->active = v->active;
    n->allocated = v->allocated;
    n->slots = alloc_slots(v->allocated);
    std::memcpy(n->slots, v->slots, sizeof(void *) * v->allocated);
    return n;
}

int vector_ensure(struct vector *v, uint32_t index) {
    // Past this the doubling would wrap the 32-bit slot count and never end.
    pal_assert_unit(kUnit, index < VECTOR_INDEX_LIMIT);
    // Example: allocated 3 and index 7 grow to 6, then to 12; each round zero-fills the new upper
    // half so unset slots read as NULL.
    while (index >= v->allocated) {
        uint32_t old = v->allocated;
        v->slots = static_cast<void **>(
            mfh_realloc(MTYPE_VECTOR_INDEX, v->slots, sizeof(void *) * old * 2));
        std::memset(v->slots + old, 0, sizeof(void *) * old);
        v->allocated = old * 2;
    }
    return 1;
}

uint32_t vector_empty_slot(struct vector *v) {
    // With slots A, NULL, B and active 3 this returns 1; with no gap it returns active, so the
    // item is appended.
    for (uint32_t i = 0; i < v->active; i++) {
        if (v->slots[i] == nullptr) {
            return i;
        }
    }
    return v->active;
}

uint32_t vector_set(struct vector *v, void *data) {
    return vector_set_index(v, vector_empty_slot(v), data);
}

uint32_t vector_set_index(struct vector *v, uint32_t index, void *data) {
    vector_ensure(v, index);
    v->slots[index] = data;
    if (v->active <= index) {
        v->active = index + 1;
    }
    return index;
}

void *vector_lookup_index(struct vector *v, uint32_t index) {
    vector_ensure(v, index);
    return v->slots[index];
}

void vector_unset(struct vector *v, uint32_t index) {
    // Indexes past the array were never set, so there is nothing to clear.
    if (index >= v->allocated) {
        return;
    }
    v->slots[index] = nullptr;
    // Only unsetting the top slot moves active: with A, NULL, B, unsetting 2 leaves active 1,
    // skipping the empty slot below.
    if (index + 1 == v->active) {
        v->active = index;
        while (v->active > 0 && v->slots[v->active - 1] == nullptr) {
            v->active--;
        }
    }
}

uint32_t vector_count(struct vector *v) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < v->active; i++) {
        if (v->slots[i] != nullptr) {
            count++;
        }
    }
    return count;
}

void vector_add(struct vector *dst, struct vector *src) {
    // src->active is read on every turn: src may be dst.
    for (uint32_t i = 0; i < src->active; i++) {
        if (src->slots[i] != nullptr) {
            vector_set(dst, src->slots[i]);
        }
    }
}

void vector_dup(struct vector *dst, struct vector *src) {
    dst->active = 0;
    vector_add(dst, src);
}

int vector_cmp(struct vector *a, struct vector *b) {
    // Equal counts first, then slot by slot over a's active range, where slots past b's array
    // count as NULL; 0 means equal, 1 different.
    if (vector_count(a) != vector_count(b)) {
        return 1;
    }
    for (uint32_t i = 0; i < a->active; i++) {
        void *other = i < b->allocated ? b->slots[i] : nullptr;
        if (a->slots[i] != other) {
            return 1;
        }
    }
    return 0;
}

int vector_walk(struct vector *v, vector_walk_fn fn, void *arg) {
    if (fn == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < v->active; i++) {
        if (v->slots[i] != nullptr) {
            fn(v->slots[i], arg);
        }
    }
    return 0;
}
