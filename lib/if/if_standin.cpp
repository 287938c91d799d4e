// Stand-in until the interface model lands: tables are plain lists, enough
// for virtual routers to bind, move and unbind interfaces.
#include "lib/if/if.h"

#include <cstring>

#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/vr.h"
#include "pal/pal_memory.h"

namespace {

interface *find(list *l, int32_t ifindex) {
    for (listnode *n = l != nullptr ? l->head : nullptr; n != nullptr; n = n->next) {
        auto *ifp = static_cast<interface *>(n->data);
        if (ifp->ifindex == ifindex) {
            return ifp;
        }
    }
    return nullptr;
}

}  // namespace

void if_master_init(struct if_master *ifm, struct lib_globals *lg) {
    std::memset(ifm, 0, sizeof *ifm);
    ifm->lg = lg;
    ifm->if_list = list_new();
}

void if_master_finish(struct if_master *ifm) {
    if (ifm->if_list != nullptr) {
        for (listnode *n = ifm->if_list->head; n != nullptr; n = n->next) {
            auto *ifp = static_cast<interface *>(n->data);
            if (ifp->vr != nullptr) {
                if_vr_unbind(&ifp->vr->ifm, ifp->ifindex);
            }
            pal_mem_free(MTYPE_IF, ifp);
        }
        list_delete(ifm->if_list);
    }
    std::memset(ifm, 0, sizeof *ifm);
}

struct interface *ifg_get_by_name(struct if_master *ifm, const char *name) {
    for (listnode *n = ifm->if_list->head; n != nullptr; n = n->next) {
        auto *ifp = static_cast<interface *>(n->data);
        if (std::strncmp(ifp->name, name, IF_NAME_SIZE - 1) == 0) {
            return ifp;
        }
    }
    auto *ifp = static_cast<interface *>(mfh_calloc(MTYPE_IF, sizeof(interface)));
    std::strncpy(ifp->name, name, IF_NAME_SIZE - 1);
    listnode_add(ifm->if_list, ifp);
    return ifp;
}

int if_add_hook(struct if_master *ifm, int slot, if_hook_fn fn) {
    if (slot < 0 || slot >= IF_HOOK_MAX) {
        return 0;
    }
    ifm->hooks[slot] = fn;
    return 1;
}

int if_set_ifindex(struct if_master *, struct interface *ifp, int32_t ifindex) {
    if (ifp->ifindex == ifindex) {
        return 0;
    }
    ifp->ifindex = ifindex;
    return 1;
}

void if_vr_master_init(struct if_vr_master *ifm, struct kva_vr *vr) {
    std::memset(ifm, 0, sizeof *ifm);
    ifm->vr = vr;
    ifm->if_list = list_new();
}

void if_vr_master_finish(struct if_vr_master *ifm) {
    if (ifm->if_list != nullptr) {
        list_delete(ifm->if_list);
        ifm->if_list = nullptr;
    }
}

int if_vrf_master_init(struct if_vrf_master *vrfm, struct kva_vrf *vrf) {
    std::memset(vrfm, 0, sizeof *vrfm);
    vrfm->vrf = vrf;
    return 1;
}

void if_vrf_master_finish(struct if_vrf_master *) {}

int if_vr_bind(struct if_vr_master *vr_ifm, int32_t ifindex) {
    kva_vr *vr = vr_ifm->vr;
    if (find(vr_ifm->if_list, ifindex) != nullptr) {
        return 0;
    }
    interface *ifp = find(vr->lg->ifg.if_list, ifindex);
    if (ifp == nullptr) {
        return 0;
    }
    if (ifp->vr != nullptr) {
        if_vr_unbind(&ifp->vr->ifm, ifindex);
    }
    listnode_add_sort(vr_ifm->if_list, ifp);
    ifp->vr = vr;
    lib_globals *lg = vr->lg;
    if (!(lg->flags & LIB_FLAG_STOPPING) && lg->ifg.hooks[5] != nullptr &&
        (lg->vr_callbacks[VR_CALLBACK_ADD] == nullptr || vr->proto != nullptr)) {
        lg->ifg.hooks[5](ifp);
    }
    return 1;
}

int if_vr_unbind(struct if_vr_master *vr_ifm, int32_t ifindex) {
    interface *ifp = find(vr_ifm->if_list, ifindex);
    if (ifp == nullptr) {
        return 0;
    }
    ifp->vrf = nullptr;
    kva_vr *vr = vr_ifm->vr;
    lib_globals *lg = vr->lg;
    if (!(lg->flags & LIB_FLAG_STOPPING) && lg->ifg.hooks[6] != nullptr &&
        (lg->vr_callbacks[VR_CALLBACK_DELETE] == nullptr || vr->proto != nullptr)) {
        lg->ifg.hooks[6](ifp);
    }
    listnode_delete(vr_ifm->if_list, ifp);
    ifp->vr = nullptr;
    return 1;
}
