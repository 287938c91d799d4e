// Stand-in until key chains land: the empty chain list of a router.
#include "lib/policy/keychain.h"

#include "lib/core/list.h"
#include "lib/core/vr.h"

struct list *keychain_init(struct kva_vr *) {
    return list_new();
}

void keychain_finish(struct kva_vr *vr) {
    if (vr->keychains != nullptr) {
        list_delete(vr->keychains);
        vr->keychains = nullptr;
    }
}
