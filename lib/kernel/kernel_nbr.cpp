#include "lib/kernel/kernel_nbr.h"

#include "lib/core/if_types.h"

extern "C" {

int pal_raq_nbr_entry(struct pal_nbr_entry *entry, struct pal_nbr_output *out) {
    if (entry == nullptr || out == nullptr || out->out == nullptr || entry->ifp == nullptr) {
        return -1;
    }
    if (entry->state == PAL_NUD_FAILED) {
        return 0;
    }
    const char *kind = entry->state == PAL_NUD_PERMANENT ? "static" : "dynamic";
    return out->out(out->arg, "%-40R %.04hx.%.04hx.%.04hx   %-10s %-9s\n", &entry->addr,
                    entry->mac[0], entry->mac[1], entry->mac[2], entry->ifp->name, kind);
}

}  // extern "C"
