/*
 * Passes every request straight to the C library: the memory type argument is accepted and
 * ignored, and type init and deinit do nothing and return 0.
 */
#include "pal/pal_memory.h"

#include <cstdlib>
#include <cstring>

void *pal_mem_malloc(int, size_t size) {
    return std::malloc(size);
}

void *pal_mem_calloc(int, size_t size) {
    return std::calloc(1, size);
}

void *pal_mem_realloc(int, void *ptr, size_t size) {
    return std::realloc(ptr, size);
}

void pal_mem_free(int, void *ptr) {
    std::free(ptr);
}

// A null string gives null rather than reaching strdup.
char *pal_strdup(int, const char *str) {
    return str ? ::strdup(str) : nullptr;
}

int pal_mem_type_init(int) {
    return 0;
}

int pal_mem_type_deinit(int) {
    return 0;
}

void *pal_calloc(size_t size) {
    return std::calloc(1, size);
}
