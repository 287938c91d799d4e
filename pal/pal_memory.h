/* Platform memory service. Every allocation names a memory type (0 to 1024);
 * this layer accepts the type and ignores it. */
#ifndef KORVI_PAL_MEMORY_H
#define KORVI_PAL_MEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MTYPE_MAX 1024

void *pal_mem_malloc(int type, size_t size);
void *pal_mem_calloc(int type, size_t size);
void *pal_mem_realloc(int type, void *ptr, size_t size);
void pal_mem_free(int type, void *ptr);
char *pal_strdup(int type, const char *str);
int pal_mem_type_init(int type);
int pal_mem_type_deinit(int type);
void *pal_calloc(size_t size);

#ifdef __cplusplus
}
#endif

#endif
