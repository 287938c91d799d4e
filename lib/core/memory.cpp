/*
 * Wraps the platform allocators so that a failed allocation stops the process through an assertion
 * naming the "memory" unit and a fixed line. A calloc failure first records a fault. One
 * module-wide record holds a bitmap of registered modules, whether the memory types are
 * initialised, and the library context used for fault records. Fault recording maps that context's
 * module to a fault group and hands it to a hook installed from above.
 */
#include "lib/core/memory.h"

#include "lib/core/lib_types.h"
#include "pal/pal_assert.h"

namespace {

// Shared by every caller in the process; lg keeps the first context set until that same context is
// unset.
memory_globals mg;
memory_failure_hook_fn failure_hook = nullptr;

// The failure messages name the unit "memory" and these lines, as the
// daemons of the suite always have: operators grep for them.
constexpr unsigned kLineMalloc = 161;
constexpr unsigned kLineCalloc = 177;
constexpr unsigned kLineRealloc = 187;
constexpr unsigned kLineStrdup = 197;
constexpr unsigned kLineFault = 226;

[[noreturn]] void memory_fail(unsigned line, const char *func) {
    pal_assert_fail("0", "memory", line, func);
}

struct FaultGroup {
    int module;
    uint16_t group;
};

// A module absent from this table gets no fault record.
constexpr FaultGroup kFaultGroups[] = {
    {1, 3}, {14, 4}, {17, 7}, {18, 8}, {23, 5}, {24, 6},
};

}  // namespace

void *mfh_malloc(int type, size_t size) {
    void *p = pal_mem_malloc(type, size);
    if (p == nullptr) {
        memory_fail(kLineMalloc, "mfh_malloc");
    }
    return p;
}

void *mfh_calloc(int type, size_t size) {
    void *p = pal_mem_calloc(type, size);
    if (p == nullptr) {
        // Recorded before memory_fail, which does not return.
        RecordMemFailureFault(mg.lg);
        memory_fail(kLineCalloc, "mfh_calloc");
    }
    return p;
}

void *mfh_realloc(int type, void *ptr, size_t size) {
    void *p = pal_mem_realloc(type, ptr, size);
    if (p == nullptr) {
        memory_fail(kLineRealloc, "mfh_realloc");
    }
    return p;
}

char *mfh_strdup(int type, const char *str) {
    char *p = pal_strdup(type, str);
    if (p == nullptr) {
        memory_fail(kLineStrdup, "mfh_strdup");
    }
    return p;
}

int memory_init(int module_id) {
    // Sets a bit in a three-word bitmap: module 40 sets bit 8 of word 1. Ids outside 0 to 95 set
    // nothing, but bit 0 of word 0 is set on every call.
    if (module_id >= 0 && module_id < 96) {
        mg.users.bmap[module_id / 32] |= 1u << (module_id % 32);
    }
    mg.users.bmap[0] |= 1u;
    // The types are initialised once, however many modules call in.
    if (!mg.initialised) {
        mg.initialised = 1;
        for (int t = 0; t <= MTYPE_MAX; t++) {
            pal_mem_type_init(t);
        }
    }
    return 0;
}

int memory_finish(void) {
    for (int t = 0; t <= MTYPE_MAX; t++) {
        pal_mem_type_deinit(t);
    }
    return 0;
}

modbmap memory_get_modbmap(void) {
    return mg.users;
}

void memory_set_lg(struct lib_globals *lg) {
    // The first context wins; later ones are ignored until it is unset.
    if (mg.lg == nullptr) {
        mg.lg = lg;
    }
}

void memory_set_qg(struct lib_globals *lg) {
    memory_set_lg(lg);
}

void memory_unset_lg(struct lib_globals *lg) {
    if (mg.lg == lg) {
        mg.lg = nullptr;
    }
}

void memory_unset_qg(struct lib_globals *lg) {
    memory_unset_lg(lg);
}

void xlate_groupid_from_proto(int module_id, uint16_t *group_out) {
    for (const auto &fg : kFaultGroups) {
        if (fg.module == module_id) {
            *group_out = fg.group;
            return;
        }
    }
}

void RecordMemFailureFault(struct lib_globals *lg) {
    if (lg == nullptr) {
        return;
    }
    // 0xffff stays when the module is not in kFaultGroups, since the lookup leaves it untouched;
    // module 14 gives group 4.
    uint16_t group = 0xffff;
    xlate_groupid_from_proto(lg->module_id, &group);
    if (group == 0xffff || failure_hook == nullptr) {
        return;
    }
    failure_hook(lg, group, kLineFault, "memory");
}

void memory_failure_hook_set(memory_failure_hook_fn fn) {
    failure_hook = fn;
}

const struct memory_globals *memory_globals_get(void) {
    return &mg;
}
