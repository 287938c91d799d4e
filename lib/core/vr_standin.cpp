#include "lib/core/lib.h"

// Stand-in until the virtual-router unit lands: a context without virtual
// routers has no privileged one.
extern "C" struct kva_vr *kva_vr_get_privileged(struct lib_globals *) {
    return nullptr;
}
