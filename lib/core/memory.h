/* Failure-handling allocators and the memory module's bookkeeping; the
 * memory types stand in lib/core/memory_types.h. */
#ifndef KORVI_LIB_CORE_MEMORY_H
#define KORVI_LIB_CORE_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "lib/core/memory_types.h"
#include "lib/core/modbmap.h"
#include "pal/pal_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

struct memory_globals {
    modbmap users;
    int32_t initialised;
    struct lib_globals *lg; /* fault context for memory-failure records */
};

/* These return a usable block or stop the process. */
void *mfh_malloc(int type, size_t size);
void *mfh_calloc(int type, size_t size);
void *mfh_realloc(int type, void *ptr, size_t size);
char *mfh_strdup(int type, const char *str);

int memory_init(int module_id);
int memory_finish(void);
modbmap memory_get_modbmap(void);
void memory_set_lg(struct lib_globals *lg);
void memory_set_qg(struct lib_globals *lg);
void memory_unset_lg(struct lib_globals *lg);
void memory_unset_qg(struct lib_globals *lg);
void xlate_groupid_from_proto(int module_id, uint16_t *group_out);
void RecordMemFailureFault(struct lib_globals *lg);

/* Where RecordMemFailureFault records its fault: fault recording, which
 * lies above memory, installs it. Without a hook nothing is recorded. */
typedef void (*memory_failure_hook_fn)(struct lib_globals *lg, uint16_t group, uint32_t line,
                                       const char *unit);
void memory_failure_hook_set(memory_failure_hook_fn fn);

/* Read access for tests and the library context. */
const struct memory_globals *memory_globals_get(void);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

namespace memory_detail {

template <int Type>
void *heap_alloc(size_t size) {
    return mfh_malloc(Type, size);
}

template <int Type>
void heap_release(void *block) {
    pal_mem_free(Type, block);
}

}  // namespace memory_detail

/* Where an output formats a text longer than its stack buffer
 * (zformat_whole): blocks of memory type Type, never failing. */
template <int Type>
inline constexpr zprintf_heap mfh_zprintf_heap = {memory_detail::heap_alloc<Type>,
                                                  memory_detail::heap_release<Type>};
#endif

#endif
