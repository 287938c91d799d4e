#include "lib/if/if.h"

#include <arpa/inet.h>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "lib/core/hash.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/table.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/if/gmpls_if.h"
#include "lib/if/if_index.h"
#include "lib/if/te_link.h"
#include "pal/pal_memory.h"
#include "pal/pal_time.h"

namespace {

constexpr uint32_t kNameHashSize = 1024;
constexpr char kPortChannel[] = "port-channel";
constexpr char kUnknown[] = "unknown";

// The three masters share their first part; the "any master" calls read
// only the ifindex table, which stands at the same place in each.
static_assert(offsetof(if_master, ifindex_table) == offsetof(if_vr_master, ifindex_table));
static_assert(offsetof(if_master, ifindex_table) == offsetof(if_vrf_master, ifindex_table));

route_table *table_of(const void *any_ifm) {
    if (any_ifm == nullptr) {
        return nullptr;
    }
    route_table *t;
    std::memcpy(&t, static_cast<const char *>(any_ifm) + offsetof(if_master, ifindex_table),
                sizeof t);
    return t;
}

// The key of an ifindex: an IPv4 host prefix holding the number.
prefix key_of(int32_t ifindex) {
    prefix p{};
    p.family = AF_INET;
    p.prefixlen = IPV4_MAX_BITLEN;
    p.u.prefix4.s_addr = htonl(static_cast<uint32_t>(ifindex));
    return p;
}

interface *table_lookup(route_table *t, int32_t ifindex) {
    if (t == nullptr) {
        return nullptr;
    }
    prefix key = key_of(ifindex);
    route_node *n = route_node_lookup(t, &key);
    if (n == nullptr) {
        return nullptr;
    }
    auto *ifp = static_cast<interface *>(n->info);
    route_unlock_node(n);
    return ifp;
}

// Clears the slot of ifindex when it holds `only` (any interface when
// `only` is NULL): the stored reference's lock and the lookup's go.
bool table_clear(route_table *t, int32_t ifindex, const interface *only) {
    if (t == nullptr) {
        return false;
    }
    prefix key = key_of(ifindex);
    route_node *n = route_node_lookup(t, &key);
    if (n == nullptr) {
        return false;
    }
    if (only != nullptr && n->info != only) {
        route_unlock_node(n);
        return false;
    }
    if_index::cleared(t, static_cast<uint32_t>(ifindex), static_cast<interface *>(n->info));
    n->info = nullptr;
    route_unlock_node(n);
    route_unlock_node(n);
    return true;
}

// Calls fn on every interface of the table in ascending ifindex order
// until it returns true; that interface is the result.
template <typename Fn>
interface *table_find(route_table *t, Fn fn) {
    if (t == nullptr) {
        return nullptr;
    }
    for (route_node *n = route_top(t); n != nullptr; n = route_next(n)) {
        auto *ifp = static_cast<interface *>(n->info);
        if (ifp != nullptr && fn(ifp)) {
            route_unlock_node(n);
            return ifp;
        }
    }
    return nullptr;
}

std::vector<interface *> table_interfaces(route_table *t) {
    std::vector<interface *> out;
    table_find(t, [&](interface *ifp) {
        out.push_back(ifp);
        return false;
    });
    return out;
}

// Every slot a table fills goes through here, so its indexes follow.
void slot_store(route_table *t, route_node *n, int32_t ifindex, interface *ifp) {
    n->info = ifp;
    if_index::stored(t, static_cast<uint32_t>(ifindex), ifp);
}

if_addr_free_fn g_addr_free = nullptr;

// Addresses are listed by if_addr, which installed g_addr_free first.
void free_addresses(lib_globals *lg, interface *ifp) {
    if (g_addr_free != nullptr) {
        g_addr_free(lg, ifp);
    }
}

bool stopping(const lib_globals *lg) {
    return lg != nullptr && (lg->flags & LIB_FLAG_STOPPING) != 0;
}

void run_hook(lib_globals *lg, int slot, interface *ifp) {
    if (lg != nullptr && lg->ifg.hooks[slot] != nullptr) {
        lg->ifg.hooks[slot](ifp);
    }
}

lib_globals *lg_of(const if_vr_master *ifm) {
    return ifm != nullptr && ifm->vr != nullptr ? ifm->vr->lg : nullptr;
}

lib_globals *lg_of(const if_vrf_master *vrfm) {
    if (vrfm == nullptr || vrfm->vrf == nullptr || vrfm->vrf->vr == nullptr) {
        return nullptr;
    }
    return vrfm->vrf->vr->lg;
}

// "port-channel<N>" anywhere in the name makes it "po<N>", N read like
// "%d" at the start of the name (0 when it is not there). The new text is
// always shorter than the old, so it fits the caller's buffer.
void port_channel_rewrite(char *name) {
    // Most names hold no '-': a cheaper first look than the text search.
    if (std::strchr(name, '-') == nullptr || std::strstr(name, kPortChannel) == nullptr) {
        return;
    }
    long n = 0;
    const size_t plen = sizeof kPortChannel - 1;
    if (std::strncmp(name, kPortChannel, plen) == 0) {
        const char *p = name + plen;
        while (std::isspace(static_cast<unsigned char>(*p))) {
            p++;
        }
        bool neg = *p == '-';
        if (*p == '-' || *p == '+') {
            p++;
        }
        for (; std::isdigit(static_cast<unsigned char>(*p)); p++) {
            // Past the int range the value stays at its bound; its text is
            // still no longer than the digits read.
            if (n <= static_cast<long>(INT_MAX) + 1) {
                n = n * 10 + (*p - '0');
            }
        }
        n = neg ? -n : n;
        if (n > INT_MAX) {
            n = INT_MAX;
        } else if (n < INT_MIN) {
            n = INT_MIN;
        }
    }
    char out[IF_NAME_MAX];
    zsnprintf(out, sizeof out, "po%d", static_cast<int>(n));
    std::memcpy(name, out, std::strlen(out) + 1);
}

void vrf_unbind_interface(if_vrf_master *vrfm, interface *ifp) {
    if (!stopping(lg_of(vrfm))) {
        run_hook(lg_of(vrfm), IF_HOOK_VRF_UNBIND, ifp);
    }
    table_clear(vrfm->ifindex_table, ifp->ifindex, ifp);
    if (ifp->vrf == vrfm->vrf) {
        ifp->vrf = nullptr;
        if_index::vrf_changed(ifp);
    }
}

void vr_unbind_interface(if_vr_master *vr_ifm, interface *ifp) {
    lib_globals *lg = lg_of(vr_ifm);
    if (ifp->vrf != nullptr) {
        vrf_unbind_interface(&ifp->vrf->ifm, ifp);
    }
    if (!stopping(lg) && lg != nullptr &&
        (lg->vr_callbacks[VR_CALLBACK_DELETE] == nullptr || vr_ifm->vr->proto != nullptr)) {
        run_hook(lg, IF_HOOK_VR_UNBIND, ifp);
    }
    listnode_delete(vr_ifm->if_list, ifp);
    table_clear(vr_ifm->ifindex_table, ifp->ifindex, ifp);
    if (ifp->vr == vr_ifm->vr) {
        ifp->vr = nullptr;
    }
    // An interface leaves a virtual router without addresses.
    free_addresses(lg, ifp);
}

// Takes ifp out of every gindex tree the library knows of (every router's
// container and the containers VRF masters point at), by identity, and
// makes the routers' data links let go of it.
void gindex_purge(lib_globals *lg, interface *ifp) {
    if (lg == nullptr || lg->vr_vec == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < lg->vr_vec->active; i++) {
        auto *vr = static_cast<kva_vr *>(lg->vr_vec->slots[i]);
        if (vr == nullptr) {
            continue;
        }
        if_del_by_gindex(vr->ifm.gmpls_if, ifp);
        data_link_interface_gone(vr->ifm.gmpls_if, ifp);
        for (kva_vrf *vrf = vr->vrf_list; vrf != nullptr; vrf = vrf->next) {
            if_del_by_gindex(vrf->ifm.gmpls_if, ifp);
        }
    }
}

}  // namespace

extern "C" {

uint32_t if_hash_make(void *data) {
    if (data == nullptr) {
        return 0;
    }
    // The name is the record's first field: a record and a bare name hash
    // alike.
    uint32_t key = 0;
    for (const auto *s = static_cast<const unsigned char *>(data); *s != '\0'; s++) {
        key += *s;
    }
    return key;
}

int if_hash_cmp(void *stored, void *data) {
    if (stored == nullptr || data == nullptr) {
        return stored == data ? 1 : 0;
    }
    return std::strcmp(static_cast<const char *>(stored), static_cast<const char *>(data)) == 0 ? 1
                                                                                                : 0;
}

struct route_table *if_master_table(void *any_ifm) {
    return table_of(any_ifm);
}

struct interface *if_table_walk(void *any_ifm, if_walk_fn fn, void *arg) {
    if (fn == nullptr) {
        return nullptr;
    }
    return table_find(table_of(any_ifm), [fn, arg](interface *ifp) { return fn(ifp, arg) != 0; });
}

void if_master_init(struct if_master *ifm, struct lib_globals *lg) {
    std::memset(ifm, 0, sizeof *ifm);
    ifm->lg = lg;
    ifm->ifindex_table = route_table_init();
    ifm->if_list = list_new();
    ifm->name_hash = hash_create_size(kNameHashSize, if_hash_make, if_hash_cmp);
    if_index::attach(ifm->ifindex_table, true);
}

void if_master_finish(struct if_master *ifm) {
    if (ifm == nullptr) {
        return;
    }
    while (ifm->if_list != nullptr && ifm->if_list->head != nullptr) {
        if_delete(ifm, static_cast<interface *>(ifm->if_list->head->data));
    }
    if (ifm->name_hash != nullptr) {
        hash_clean(ifm->name_hash, nullptr);
        hash_free(ifm->name_hash);
    }
    if_index::detach(ifm->ifindex_table);
    route_table_free(ifm->ifindex_table);
    list_delete(ifm->if_list);
    std::memset(ifm, 0, sizeof *ifm);
}

void if_vr_master_init(struct if_vr_master *ifm, struct kva_vr *vr) {
    std::memset(ifm, 0, sizeof *ifm);
    ifm->vr = vr;
    ifm->ifindex_table = route_table_init();
    ifm->if_list = list_new();
    if_index::attach(ifm->ifindex_table, false);
}

void if_vr_master_finish(struct if_vr_master *ifm) {
    if (ifm == nullptr) {
        return;
    }
    // The router's deletion has moved its interfaces away; one that could
    // not be moved must not keep pointing at a router about to be freed.
    while (ifm->if_list != nullptr && ifm->if_list->head != nullptr) {
        vr_unbind_interface(ifm, static_cast<interface *>(ifm->if_list->head->data));
    }
    if_index::detach(ifm->ifindex_table);
    route_table_free(ifm->ifindex_table);
    ifm->ifindex_table = nullptr;
    gmpls_if_vr_release(ifm->vr, ifm);
    list_delete(ifm->if_list);
    ifm->if_list = nullptr;
}

int if_vrf_master_init(struct if_vrf_master *vrfm, struct kva_vrf *vrf) {
    std::memset(vrfm, 0, sizeof *vrfm);
    vrfm->vrf = vrf;
    vrfm->ifindex_table = route_table_init();
    vrfm->table2 = route_table_init();
    vrfm->table3 = route_table_init();
    if (vrfm->ifindex_table == nullptr || vrfm->table2 == nullptr || vrfm->table3 == nullptr) {
        route_table_free(vrfm->ifindex_table);
        route_table_free(vrfm->table2);
        route_table_free(vrfm->table3);
        vrfm->ifindex_table = vrfm->table2 = vrfm->table3 = nullptr;
        return 0;
    }
    if_index::attach(vrfm->ifindex_table, false);
    return 1;
}

void if_vrf_master_finish(struct if_vrf_master *vrfm) {
    if (vrfm == nullptr) {
        return;
    }
    // Interfaces still in the VRF leave it, so none keeps a freed VRF.
    for (interface *ifp : table_interfaces(vrfm->ifindex_table)) {
        vrf_unbind_interface(vrfm, ifp);
    }
    if_index::detach(vrfm->ifindex_table);
    route_table_free(vrfm->ifindex_table);
    route_table_free(vrfm->table2);
    route_table_free(vrfm->table3);
    vrfm->ifindex_table = vrfm->table2 = vrfm->table3 = nullptr;
}

void if_addr_free_hook_set(if_addr_free_fn fn) {
    g_addr_free = fn;
}

int if_add_hook(struct if_master *ifm, int slot, if_hook_fn fn) {
    if (ifm == nullptr || slot < 0 || slot >= IF_HOOK_MAX) {
        return 0;
    }
    ifm->hooks[slot] = fn;
    return 1;
}

int ifc_add_hook(struct if_master *ifm, int slot, ifc_hook_fn fn) {
    if (ifm == nullptr || slot < 0 || slot >= IFC_HOOK_MAX) {
        return 0;
    }
    ifm->ifc_hooks[slot] = fn;
    return 1;
}

struct interface *if_new(void) {
    auto *ifp = static_cast<interface *>(mfh_calloc(MTYPE_IF, sizeof(interface)));
    ifp->module_one[0] = 1;
    ifp->module_one[1] = 1;
    ifp->module_three = 3;
    return ifp;
}

void ifg_list_add(struct if_master *ifm, struct interface *ifp) {
    listnode_add(ifm->if_list, ifp);
    hash_get(ifm->name_hash, ifp, hash_alloc_intern);
    if_index::name_added(ifm->ifindex_table, ifp);
    ifm->last_change = static_cast<uint32_t>(pal_time_current(nullptr));
}

void ifg_list_delete(struct if_master *ifm, struct interface *ifp) {
    listnode_delete(ifm->if_list, ifp);
    // Only ifp's own entry: another record may carry the same name.
    if (ifm->name_hash != nullptr && hash_lookup(ifm->name_hash, ifp) == ifp) {
        hash_release(ifm->name_hash, ifp);
    }
    if_index::name_deleted(ifm->ifindex_table, ifp);
    ifm->last_change = static_cast<uint32_t>(pal_time_current(nullptr));
}

struct interface *ifg_lookup_by_name(struct if_master *ifm, char *name) {
    if (ifm == nullptr || name == nullptr || ifm->name_hash == nullptr) {
        return nullptr;
    }
    port_channel_rewrite(name);
    // The master's second index holds what its name hash holds, without
    // the hash's crowded chains.
    size_t len = strnlen(name, IF_NAME_MAX);
    interface *found = nullptr;
    if (if_index::name_lookup(ifm->ifindex_table, name, len, &found)) {
        return found;
    }
    char key[IF_NAME_SIZE] = {};
    std::memcpy(key, name, len);
    return static_cast<interface *>(hash_lookup(ifm->name_hash, key));
}

struct interface *ifg_get_by_name(struct if_master *ifm, const char *name) {
    if (ifm == nullptr || name == nullptr) {
        return nullptr;
    }
    // The caller's name is read-only here: the rewrite and the cut to 20
    // characters happen on a copy, which is the name looked up and given.
    // A "port-channel" text never grows, so the copy only needs its length.
    std::vector<char> copy(name, name + std::strlen(name) + 1);
    if (interface *ifp = ifg_lookup_by_name(ifm, copy.data())) {
        return ifp;
    }
    interface *ifp = if_new();
    std::strncpy(ifp->name, copy.data(), IF_NAME_MAX);
    ifp->name[IF_NAME_MAX] = '\0';
    ifg_list_add(ifm, ifp);
    if (!stopping(ifm->lg)) {
        run_hook(ifm->lg, IF_HOOK_NEW, ifp);
    }
    return ifp;
}

void if_delete(struct if_master *ifm, struct interface *ifp) {
    if (ifm == nullptr || ifp == nullptr) {
        return;
    }
    if (ifp->vr != nullptr) {
        vr_unbind_interface(&ifp->vr->ifm, ifp);
    } else if (ifp->vrf != nullptr) {
        vrf_unbind_interface(&ifp->vrf->ifm, ifp);
    }
    ifg_list_delete(ifm, ifp);
    // Removal on ifp's behalf takes only what holds ifp: another interface
    // may share its ifindex (two never indexed, two without an index).
    table_clear(ifm->ifindex_table, ifp->ifindex, ifp);
    gindex_purge(ifm->lg, ifp);
    if (ifp->owner_info != nullptr) {
        run_hook(ifm->lg, IF_HOOK_DELETE, ifp);
    }
    free_addresses(ifm->lg, ifp);
    if_index::forget(ifp);
    pal_mem_free(MTYPE_IF_DESC, ifp->description);
    list_delete(ifp->rmap_pending);
    pal_mem_free(MTYPE_IF, ifp);
}

int if_table_index_add(struct route_table *table, int32_t ifindex, struct interface *ifp) {
    if (table == nullptr || ifp == nullptr) {
        return 0;
    }
    prefix key = key_of(ifindex);
    route_node *n = route_node_get(table, &key);
    if (n == nullptr) {
        return 0;
    }
    if (n->info != nullptr) {
        route_unlock_node(n);
        return 0;
    }
    // The get's lock stays as the stored reference's.
    slot_store(table, n, ifindex, ifp);
    return 1;
}

int if_table_index_delete(struct route_table *table, int32_t ifindex) {
    return table_clear(table, ifindex, nullptr) ? 1 : 0;
}

int ifg_table_add(struct if_master *ifm, int32_t ifindex, struct interface *ifp) {
    if (ifm == nullptr || ifm->ifindex_table == nullptr || ifp == nullptr) {
        return 0;
    }
    if (ifp->type != IF_TYPE_NO_GINDEX) {
        if (gmpls_if *g = gmpls_if_get(ifm->lg, 0)) {
            if_add_by_gindex(g, ifp);
        }
    }
    return if_table_index_add(ifm->ifindex_table, ifindex, ifp);
}

int ifg_table_delete(struct if_master *ifm, int32_t ifindex) {
    if (ifm == nullptr || ifm->ifindex_table == nullptr) {
        return 0;
    }
    interface *ifp = table_lookup(ifm->ifindex_table, ifindex);
    if (ifp == nullptr) {
        return 1;
    }
    if_del_by_gindex(gmpls_if_get(ifm->lg, 0), ifp);
    return if_table_index_delete(ifm->ifindex_table, ifindex);
}

int if_vr_table_add(struct if_vr_master *ifm, int32_t ifindex, struct interface *ifp) {
    return ifm != nullptr ? if_table_index_add(ifm->ifindex_table, ifindex, ifp) : 0;
}

int if_vrf_table_add(struct if_vrf_master *vrfm, int32_t ifindex, struct interface *ifp) {
    return vrfm != nullptr ? if_table_index_add(vrfm->ifindex_table, ifindex, ifp) : 0;
}

int if_vr_table_delete(struct if_vr_master *ifm, int32_t ifindex) {
    if (ifm == nullptr || ifm->ifindex_table == nullptr) {
        return 0;
    }
    interface *ifp = table_lookup(ifm->ifindex_table, ifindex);
    if (ifp == nullptr) {
        return 1;
    }
    if_del_by_gindex(ifm->gmpls_if, ifp);
    return if_table_index_delete(ifm->ifindex_table, ifindex);
}

int if_vrf_table_delete(struct if_vrf_master *vrfm, int32_t ifindex) {
    if (vrfm == nullptr || vrfm->ifindex_table == nullptr) {
        return 0;
    }
    interface *ifp = table_lookup(vrfm->ifindex_table, ifindex);
    if (ifp == nullptr) {
        return 1;
    }
    if_del_by_gindex(vrfm->gmpls_if, ifp);
    return if_table_index_delete(vrfm->ifindex_table, ifindex);
}

int if_all_tables_add(struct if_master *ifm, struct interface *ifp) {
    if (ifm == nullptr || ifp == nullptr) {
        return 0;
    }
    ifg_table_add(ifm, ifp->ifindex, ifp);
    if (ifp->vr != nullptr) {
        if_vr_table_add(&ifp->vr->ifm, ifp->ifindex, ifp);
    }
    if (ifp->vrf != nullptr) {
        if_vrf_table_add(&ifp->vrf->ifm, ifp->ifindex, ifp);
    }
    return 0;
}

int if_all_tables_delete(struct if_master *ifm, struct interface *ifp) {
    if (ifm == nullptr || ifp == nullptr) {
        return 0;
    }
    table_clear(ifm->ifindex_table, ifp->ifindex, ifp);
    if_del_by_gindex(gmpls_if_lookup(ifm->lg, 0), ifp);
    if (ifp->vr != nullptr) {
        table_clear(ifp->vr->ifm.ifindex_table, ifp->ifindex, ifp);
        if_del_by_gindex(ifp->vr->ifm.gmpls_if, ifp);
    }
    if (ifp->vrf != nullptr) {
        table_clear(ifp->vrf->ifm.ifindex_table, ifp->ifindex, ifp);
        if_del_by_gindex(ifp->vrf->ifm.gmpls_if, ifp);
    }
    return 0;
}

int if_set_ifindex(struct if_master *ifm, struct interface *ifp, int32_t ifindex) {
    if (ifp == nullptr || ifp->ifindex == ifindex) {
        return 0;
    }
    if_all_tables_delete(ifm, ifp);
    ifp->ifindex = ifindex;
    if_all_tables_add(ifm, ifp);
    return 1;
}

int if_vr_bind(struct if_vr_master *vr_ifm, int32_t ifindex) {
    lib_globals *lg = lg_of(vr_ifm);
    if (lg == nullptr || vr_ifm->ifindex_table == nullptr) {
        return 0;
    }
    kva_vr *vr = vr_ifm->vr;
    prefix key = key_of(ifindex);
    route_node *n = route_node_get(vr_ifm->ifindex_table, &key);
    if (n == nullptr) {
        return 0;
    }
    if (n->info != nullptr) {
        route_unlock_node(n);
        return 0;
    }
    interface *ifp = ifg_lookup_by_index(&lg->ifg, ifindex);
    if (ifp == nullptr) {
        route_unlock_node(n);
        return 0;
    }
    if (ifp->vr != nullptr && ifp->vr != vr) {
        vr_unbind_interface(&ifp->vr->ifm, ifp);
    }
    // The stored reference takes a lock of its own; ours, taken by the
    // get, holds the node through the hooks and goes at the end.
    slot_store(vr_ifm->ifindex_table, n, ifindex, ifp);
    route_lock_node(n);
    // Back into its own router's slot (taken out by index): listed once.
    if (ifp->vr != vr || listnode_lookup(vr_ifm->if_list, ifp) == nullptr) {
        listnode_add_sort(vr_ifm->if_list, ifp);
    }
    ifp->vr = vr;
    if (!stopping(lg) && (lg->vr_callbacks[VR_CALLBACK_ADD] == nullptr || vr->proto != nullptr)) {
        run_hook(lg, IF_HOOK_VR_BIND, ifp);
    }
    // The hook may have moved the interface: read its router again.
    if (kva_vrf *vrf = kva_vrf_lookup_default(ifp->vr)) {
        if_vrf_bind(&vrf->ifm, ifp->ifindex);
    }
    route_unlock_node(n);
    return 1;
}

int if_vr_unbind(struct if_vr_master *vr_ifm, int32_t ifindex) {
    if (vr_ifm == nullptr) {
        return 0;
    }
    interface *ifp = table_lookup(vr_ifm->ifindex_table, ifindex);
    if (ifp == nullptr) {
        return 0;
    }
    vr_unbind_interface(vr_ifm, ifp);
    return 1;
}

int if_vrf_bind(struct if_vrf_master *vrf_ifm, int32_t ifindex) {
    if (vrf_ifm == nullptr || vrf_ifm->vrf == nullptr || vrf_ifm->ifindex_table == nullptr) {
        return 0;
    }
    kva_vrf *vrf = vrf_ifm->vrf;
    lib_globals *lg = lg_of(vrf_ifm);
    prefix key = key_of(ifindex);
    route_node *n = route_node_get(vrf_ifm->ifindex_table, &key);
    if (n == nullptr) {
        return 0;
    }
    if (n->info != nullptr) {
        route_unlock_node(n);
        return 0;
    }
    // Only an interface of the VRF's own router can join it.
    interface *ifp = vrf->vr != nullptr ? if_lookup_by_index(&vrf->vr->ifm, ifindex) : nullptr;
    if (ifp == nullptr) {
        route_unlock_node(n);
        return 0;
    }
    if (ifp->vrf != nullptr && ifp->vrf != vrf) {
        vrf_unbind_interface(&ifp->vrf->ifm, ifp);
    }
    slot_store(vrf_ifm->ifindex_table, n, ifindex, ifp);
    route_lock_node(n);
    ifp->vrf = vrf;
    if_index::vrf_changed(ifp);
    if (!stopping(lg) && lg != nullptr &&
        (lg->vrf_callbacks[VRF_CALLBACK_ADD] == nullptr || vrf->proto != nullptr)) {
        run_hook(lg, IF_HOOK_VRF_BIND, ifp);
    }
    route_unlock_node(n);
    return 1;
}

int if_vrf_unbind(struct if_vrf_master *vrf_ifm, int32_t ifindex) {
    if (vrf_ifm == nullptr) {
        return 0;
    }
    interface *ifp = table_lookup(vrf_ifm->ifindex_table, ifindex);
    if (ifp == nullptr) {
        return 0;
    }
    vrf_unbind_interface(vrf_ifm, ifp);
    return 1;
}

struct interface *ifg_lookup_by_index(struct if_master *ifm, int32_t ifindex) {
    return ifm != nullptr ? table_lookup(ifm->ifindex_table, ifindex) : nullptr;
}

struct interface *if_lookup_by_name(struct if_vr_master *vr_ifm, char *name) {
    if (vr_ifm == nullptr || vr_ifm->if_list == nullptr || name == nullptr) {
        return nullptr;
    }
    port_channel_rewrite(name);
    for (listnode *ln = vr_ifm->if_list->head; ln != nullptr; ln = ln->next) {
        auto *ifp = static_cast<interface *>(ln->data);
        if (std::strcmp(ifp->name, name) == 0) {
            return ifp;
        }
    }
    return nullptr;
}

struct interface *if_lookup_by_index(struct if_vr_master *vr_ifm, int32_t ifindex) {
    return vr_ifm != nullptr ? table_lookup(vr_ifm->ifindex_table, ifindex) : nullptr;
}

struct interface *ifv_lookup_by_name(void *any_ifm, char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    port_channel_rewrite(name);
    return table_find(table_of(any_ifm),
                      [name](interface *ifp) { return std::strcmp(ifp->name, name) == 0; });
}

struct interface *ifv_lookup_by_index(struct if_vrf_master *vrf_ifm, int32_t ifindex) {
    return vrf_ifm != nullptr ? table_lookup(vrf_ifm->ifindex_table, ifindex) : nullptr;
}

struct interface *if_lookup_next_by_index(void *any_ifm, int32_t ifindex) {
    route_table *t = table_of(any_ifm);
    if (t == nullptr) {
        return nullptr;
    }
    if (ifindex == 0) {
        return table_find(t, [](interface *) { return true; });
    }
    prefix key = key_of(ifindex);
    route_node *n = route_node_lookup(t, &key);
    // A walk visits the /32 leaves in ascending order: what follows the
    // key's node comes after it.
    while (n != nullptr) {
        n = route_next(n);
        if (n != nullptr && n->info != nullptr) {
            auto *ifp = static_cast<interface *>(n->info);
            route_unlock_node(n);
            return ifp;
        }
    }
    return nullptr;
}

struct interface *if_lookup_active_by_index(struct if_vr_master *vr_ifm, int32_t ifindex) {
    interface *ifp = if_lookup_by_index(vr_ifm, ifindex);
    return ifp != nullptr && ifp->active == 1 ? ifp : nullptr;
}

struct interface *if_lookup_next_active_by_index(void *any_ifm, int32_t ifindex) {
    route_table *t = table_of(any_ifm);
    if (t == nullptr) {
        return nullptr;
    }
    // Stand on the key's place (made for the walk when it is empty; it goes
    // again when the walk leaves it) and walk on from there.
    prefix key = key_of(ifindex);
    route_node *n = route_node_get(t, &key);
    while (n != nullptr) {
        n = route_next(n);
        if (n == nullptr) {
            break;
        }
        auto *ifp = static_cast<interface *>(n->info);
        if (ifp != nullptr && ifp->active == 1) {
            route_unlock_node(n);
            return ifp;
        }
    }
    return nullptr;
}

struct interface *if_lookup_by_index_or_list(struct if_vr_master *vr_ifm, int32_t ifindex) {
    if (interface *ifp = if_lookup_by_index(vr_ifm, ifindex)) {
        return ifp;
    }
    if (vr_ifm == nullptr || vr_ifm->if_list == nullptr) {
        return nullptr;
    }
    for (listnode *ln = vr_ifm->if_list->head; ln != nullptr; ln = ln->next) {
        auto *ifp = static_cast<interface *>(ln->data);
        if (ifp->ifindex == ifindex) {
            return ifp;
        }
    }
    return nullptr;
}

int32_t if_name2index(struct if_vr_master *vr_ifm, char *name) {
    interface *ifp = if_lookup_by_name(vr_ifm, name);
    return ifp != nullptr ? ifp->ifindex : 0;
}

const char *if_index2name(struct if_vr_master *vr_ifm, int32_t ifindex) {
    interface *ifp = if_lookup_by_index(vr_ifm, ifindex);
    return ifp != nullptr ? ifp->name : kUnknown;
}

struct interface *if_index2name_copy(struct if_vr_master *vr_ifm, int32_t ifindex, char *buf) {
    interface *ifp = if_lookup_by_index(vr_ifm, ifindex);
    if (ifp != nullptr && buf != nullptr) {
        size_t len = strnlen(ifp->name, IF_NAME_MAX);
        std::memcpy(buf, ifp->name, len);
        buf[len] = '\0';
    }
    return ifp;
}

}  // extern "C"
