/*
 * Creates, renumbers and frees virtual routers and their VRFs in the context's tables. vr_vec
 * holds routers by number and vr_deleted_vec holds bare records kept for deleted numbers.
 * vrf_fib_vec holds VRFs by fib, and each router's vrf_vec holds its VRFs by number. The get
 * functions look up first and build only what is missing; kva_vr_get_by_name hands off to
 * kva_vr_get_by_id with a free number. Deletion runs the other way: interfaces move to the
 * privileged router, VRFs go, table slots are cleared only where they still point at the object,
 * then members are finished and the record freed; kva_vr_finish runs last and frees the tables
 * themselves.
 */
#include "lib/ctx/vr_ctx.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "lib/cli/host.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/if/if.h"
#include "lib/policy/access_list.h"
#include "lib/policy/keychain.h"
#include "lib/policy/prefix_list.h"
#include "lib/policy/route_map.h"
#include "lib/snmp/snmp.h"
#include "pal/pal_memory.h"

namespace {

// Configuration directories hold files and perhaps a level of directories;
// deeper trees are not ours to remove.
constexpr int kRemoveDepthMax = 8;

// The slot's content without growing the table.
void *slot_at(const vector *v, uint32_t index) {
    // An index past the allocated slots, such as an unset VRF or fib number, reads as empty
    // instead of growing or overrunning the table; the deletions and the set_id functions test
    // slots through here.
    if (v == nullptr || index >= v->allocated) {
        return nullptr;
    }
    return v->slots[index];
}

// Removes the entries of an open directory, never following a link: a

int remove_dir_contents(int dirfd, int depth) {
    // Takes ownership of dirfd: closedir closes it at the end, or it is closed directly when
    // fdopendir fails, so callers must not close it.
    DIR *d = fdopendir(dirfd);
    if (d == nullptr) {
        close(dirfd);
        return -1;
    }
    int rc = 0;
    // A failing entry sets rc to -1 but the walk goes on, so as much as possible is removed and
    // the caller still learns that something stayed.
    while (dirent *e = readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") {
            continue;
        }
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW describes a link itself, so a link to a directory is seen as a
        // non-directory and unlinked by name below.
        if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) < 0) {
            rc = -1;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The top directory is depth 0; a directory found at depth 8 is left in place and
            // counted as a failure rather than entered.
            if (depth >= kRemoveDepthMax) {
                rc = -1;
                continue;
            }
            // O_NOFOLLOW makes the open fail if the entry became a link after fstatat. The new
            // descriptor belongs to the recursive call, which closes it. The short-circuit skips
            // removing a directory whose contents could not be removed.
            int sub = openat(dirfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || remove_dir_contents(sub, depth + 1) < 0 ||
                unlinkat(dirfd, e->d_name, AT_REMOVEDIR) < 0) {
                rc = -1;
            }
        } else if (unlinkat(dirfd, e->d_name, 0) < 0) {
            rc = -1;
        }
    }
    closedir(d);
    return rc;
}

int remove_dir(const char *path) {
    // A missing directory is success, with nothing to remove; anything else that stops the open, a
    // link included, gives -1.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    int rc = remove_dir_contents(fd, 0);
    // rmdir is tried even after a failed walk; it only succeeds on an empty directory, so
    // leftovers keep the directory and the result is -1.
    if (rmdir(path) < 0) {
        rc = -1;
    }
    return rc;
}

// A bare record kept for a deleted number: a zeroed host record, no tables.

void kva_vr_deleted_free(kva_vr *vr) {
    // The host record came from a plain calloc in kva_vr_deleted_get_by_id, not host_new, so it is
    // freed directly rather than through host_free, and the pointer is cleared before kva_vr_free
    // runs.
    pal_mem_free(MTYPE_HOST, vr->host);
    vr->host = nullptr;
    kva_vr_free(vr);
}

}  // namespace

extern "C" {

struct kva_vr *kva_vr_get(struct lib_globals *lg) {
    // Builds a router with no number and no slot in vr_vec; the callers give it both. The unnamed
    // VRF made next starts with unset numbers, so it takes no slot in vrf_vec until
    // kva_vrf_set_id.
    kva_vr *vr = kva_vr_new();
    vr->lg = lg;
    vr->vrf_vec = vector_init(1);
    kva_vrf_get_by_name(vr, nullptr);
    vr->host = host_new(vr);
    if_vr_master_init(&vr->ifm, vr);
    vr->prefix_ipv4.seqnum = 1;
    vr->prefix_ipv6.seqnum = 1;
    vr->prefix_orf.seqnum = 1;
    vr->keychains = keychain_init(vr);
    route_map_init(vr);
    snmp_community_init(vr);
    vr->access_ipv4.afi = 1;
    vr->access_ipv4.max = 0xffffffffu;
    vr->access_ipv6.afi = 2;
    return vr;
}

struct kva_vr *kva_vr_get_by_id(struct lib_globals *lg, uint32_t id) {
    // Numbers above KVA_VR_ID_MAX are refused before the table is touched, so vector_set_index
    // never grows vr_vec past the maximum.
    if (lg == nullptr || id > KVA_VR_ID_MAX) {
        return nullptr;
    }
    if (auto *vr = static_cast<kva_vr *>(kva_vr_lookup_by_id(lg, id))) {
        return vr;
    }
    // A router made by number has no name, logical entity or aux_list; only kva_vr_get_by_name
    // adds those.
    kva_vr *vr = kva_vr_get(lg);
    vector_set_index(lg->vr_vec, id, vr);
    vr->id = id;
    return vr;
}

struct kva_vr *kva_vr_get_by_name(struct lib_globals *lg, const char *name) {
    // The name is refused here because kva_vr_config_file_remove later uses it as a directory
    // under the working directory.
    if (lg == nullptr || !kva_vr_name_valid(name)) {
        return nullptr;
    }
    if (kva_vr *vr = kva_vr_lookup_by_name(lg, name)) {
        return vr;
    }
    // The router takes the number vector_empty_slot reports; a number above KVA_VR_ID_MAX is
    // refused by kva_vr_get_by_id, and nothing is created.
    kva_vr *vr = kva_vr_get_by_id(lg, vector_empty_slot(lg->vr_vec));
    if (vr == nullptr) {
        return nullptr;
    }
    vr->name = mfh_strdup(MTYPE_VR, name);
    vr->logical_entity = kva_vr_logical_entity_create(vr);
    vr->aux_list = list_new();
    return vr;
}

struct kva_vr *kva_vr_update_by_name(struct lib_globals *lg, const char *name, uint32_t id) {
    kva_vr *vr = kva_vr_lookup_by_name(lg, name);
    if (vr == nullptr) {
        return nullptr;
    }
    // Asking for the number it already has changes nothing.
    if (vr->id == id) {
        return vr;
    }
    if (id > KVA_VR_ID_MAX) {
        return nullptr;
    }
    // A router already holding the wanted number goes through the close and delete callbacks and
    // is then fully freed. The renamed router's old slot is cleared before it takes the new one.
    kva_vr *other = kva_vr_lookup_by_id(lg, id);
    if (other != nullptr) {
        if (lg->vr_callbacks[VR_CALLBACK_CLOSE] != nullptr) {
            lg->vr_callbacks[VR_CALLBACK_CLOSE](other);
        }
        if (lg->vr_callbacks[VR_CALLBACK_DELETE] != nullptr) {
            lg->vr_callbacks[VR_CALLBACK_DELETE](other);
        }
        kva_vr_delete(other, 1);
    }
    vector_unset(lg->vr_vec, vr->id);
    vector_set_index(lg->vr_vec, id, vr);
    vr->id = id;
    return vr;
}

void kva_vr_delete(struct kva_vr *vr, int full) {
    if (vr == nullptr) {
        return;
    }
    lib_globals *lg = vr->lg;
    // Looked up once before the walk; when this router is itself the privileged one, its
    // interfaces have nowhere to go and are unbound.
    kva_vr *pvr = kva_vr_get_privileged(lg);

    // Binding and unbinding change the list under us: walk a copy of the
    // interface numbers.
    if (vr->ifm.if_list != nullptr && vr->ifm.if_list->count > 0) {
        // count caps the copy: if the list grows during the walk, n stops at the allocated size.
        auto count = static_cast<size_t>(vr->ifm.if_list->count);
        auto *idx = static_cast<int32_t *>(mfh_calloc(MTYPE_VR, count * sizeof(int32_t)));
        size_t n = 0;
        for (listnode *ln = vr->ifm.if_list->head; ln != nullptr && n < count; ln = ln->next) {
            idx[n++] = static_cast<interface *>(ln->data)->ifindex;
        }
        for (size_t i = 0; i < n; i++) {
            if (vr == pvr || pvr == nullptr) {
                // Without a privileged router to take them, interfaces
                // leave this one unbound rather than pointing at a freed one.
                if_vr_unbind(&vr->ifm, idx[i]);
            } else {
                if_vr_bind(&pvr->ifm, idx[i]);
            }
        }
        pal_mem_free(MTYPE_VR, idx);
    }
    // With full set to 0, only the interfaces move; the router stays in its tables with everything
    // else.
    if (!full) {
        return;
    }

    // kva_vrf_delete takes each VRF off vrf_list, so the loop ends when the list is empty; this
    // runs while the router's vrf_vec still exists.
    while (vr->vrf_list != nullptr) {
        kva_vrf_delete(vr->vrf_list);
    }
    // The slot is cleared only if it still holds this router. A router never put in vr_vec, or one
    // whose number another router took, leaves the occupant alone.
    if (lg != nullptr && slot_at(lg->vr_vec, vr->id) == vr) {
        vector_unset(lg->vr_vec, vr->id);
    }
    if (lg != nullptr && lg->vr_current == vr) {
        lg->vr_current = nullptr;
    }
    // The config-read timer is cancelled before the router it belongs to is freed.
    if (vr->config_read_timer != nullptr) {
        thread_cancel(vr->config_read_timer);
        vr->config_read_timer = nullptr;
    }

    route_map_finish(vr);
    prefix_list_finish(vr);
    access_list_finish(vr);
    keychain_finish(vr);
    snmp_community_finish(vr);

    // The configuration files go before the host record, since kva_vr_config_file_remove reads
    // host->config_file and returns at once without a host.
    if (vr->flags & KVA_VR_FLAG_CONFIG_REMOVE) {
        kva_vr_config_file_remove(vr);
    }

    if (vr->host != nullptr) {
        host_free(vr->host);
        vr->host = nullptr;
    }
    if_vr_master_finish(&vr->ifm);
    vector_free(vr->vrf_vec);
    vr->vrf_vec = nullptr;
    kva_vr_free(vr);
}

void kva_vr_delete_all(struct lib_globals *lg) {
    if (lg == nullptr) {
        return;
    }
    // Highest number first and the privileged router last, so every router
    // hands its interfaces to one that still exists.
    if (lg->vr_vec != nullptr) {
        for (uint32_t i = lg->vr_vec->active; i-- > 0;) {
            if (auto *vr = static_cast<kva_vr *>(slot_at(lg->vr_vec, i))) {
                kva_vr_delete(vr, 1);
            }
        }
    }
    if (lg->vr_deleted_vec != nullptr) {
        // These records were made by kva_vr_deleted_get_by_id without tables, so they take the
        // light free. active is reset afterwards so the vector reads empty.
        for (uint32_t i = 0; i < lg->vr_deleted_vec->active; i++) {
            if (auto *vr = static_cast<kva_vr *>(lg->vr_deleted_vec->slots[i])) {
                lg->vr_deleted_vec->slots[i] = nullptr;
                kva_vr_deleted_free(vr);
            }
        }
        lg->vr_deleted_vec->active = 0;
    }
}

void kva_vr_finish(struct lib_globals *lg) {
    if (lg == nullptr) {
        return;
    }
    kva_vr_delete_all(lg);
    // The tables are freed only after every router and VRF has left them, since the deletions
    // clear their slots.
    vector_free(lg->vr_vec);
    vector_free(lg->vr_deleted_vec);
    vector_free(lg->vrf_fib_vec);
    lg->vr_vec = nullptr;
    lg->vr_deleted_vec = nullptr;
    lg->vrf_fib_vec = nullptr;
}

int kva_vr_config_file_remove(struct kva_vr *vr) {
    if (vr == nullptr || vr->host == nullptr || vr->name == nullptr || vr->lg == nullptr ||
        vr->lg->cwd == nullptr) {
        // Returns 0 when there is nothing to build a directory path from: no host, name, context
        // or working directory.
        return 0;
    }
    if (vr->host->config_file != nullptr) {
        // The configuration file is removed wherever it lies, and a failed unlink does not change
        // the result.
        unlink(vr->host->config_file);
    }
    // The name is a path component: never let one reach outside the
    // working directory.
    if (!kva_vr_name_valid(vr->name)) {
        return -1;
    }
    // Room for a working directory of up to 4096 bytes, the '/', the name and the terminating NUL.
    // A longer result is refused rather than cut, so a truncated path never names another
    // directory.
    char path[4096 + KVA_VR_NAME_MAX + 2];
    int len = zsnprintf(path, sizeof path, "%s%c%s", vr->lg->cwd, '/', vr->name);
    if (len < 0 || static_cast<size_t>(len) >= sizeof path) {
        return -1;
    }
    return remove_dir(path);
}

struct kva_vr *kva_vr_deleted_get_by_id(struct lib_globals *lg, uint32_t id) {
    if (lg == nullptr || id > KVA_VR_ID_MAX) {
        return nullptr;
    }
    if (auto *vr = static_cast<kva_vr *>(slot_at(lg->vr_deleted_vec, id))) {
        return vr;
    }
    // A bare record: numbered and held in vr_deleted_vec, with a zeroed host record and none of
    // the tables kva_vr_get builds; kva_vr_deleted_free frees it to match.
    kva_vr *vr = kva_vr_new();
    vr->lg = lg;
    vr->id = id;
    vr->host = static_cast<host *>(mfh_calloc(MTYPE_HOST, sizeof(host)));
    vector_set_index(lg->vr_deleted_vec, id, vr);
    return vr;
}

struct kva_vr *kva_vr_deleted_get_by_name(struct lib_globals *lg, const char *name) {
    if (lg == nullptr || !kva_vr_name_valid(name)) {
        return nullptr;
    }
    if (kva_vr *vr = kva_vr_deleted_lookup_by_name(lg, name)) {
        return vr;
    }
    // The record takes the number vector_empty_slot reports in vr_deleted_vec; a number above
    // KVA_VR_ID_MAX is refused.
    kva_vr *vr = kva_vr_deleted_get_by_id(lg, vector_empty_slot(lg->vr_deleted_vec));
    if (vr == nullptr) {
        return nullptr;
    }
    vr->name = mfh_strdup(MTYPE_VR, name);
    return vr;
}

struct kva_vrf *kva_vrf_get_by_name(struct kva_vr *vr, const char *name) {
    if (vr == nullptr) {
        return nullptr;
    }
    if (kva_vrf *vrf = kva_vrf_lookup_by_name(vr, name)) {
        return vrf;
    }
    // A VRF made here has unset numbers: it is on the router's list but in no table until
    // kva_vrf_set_id and kva_vrf_set_fib_id run. A null name leaves the name null, as for the VRF
    // that kva_vr_get creates.
    kva_vrf *vrf = kva_vrf_new();
    vrf->vr = vr;
    if (name != nullptr) {
        vrf->name = mfh_strdup(MTYPE_VRF_NAME, name);
    }
    vrf->vrf_id = KVA_VRF_ID_UNSET;
    vrf->fib_id = KVA_FIB_ID_UNSET;
    kva_vrf_add_to_list(vr, vrf);
    if (!if_vrf_master_init(&vrf->ifm, vrf)) {
        return nullptr;
    }
    return vrf;
}

void kva_vrf_delete(struct kva_vrf *vrf) {
    if (vrf == nullptr) {
        return;
    }
    kva_vr *vr = vrf->vr;
    // Only slots that hold this VRF: an unset number must not clear another.
    if (vr != nullptr && vr->lg != nullptr && slot_at(vr->lg->vrf_fib_vec, vrf->fib_id) == vrf) {
        vector_unset(vr->lg->vrf_fib_vec, vrf->fib_id);
    }
    if (vr != nullptr && slot_at(vr->vrf_vec, vrf->vrf_id) == vrf) {
        vector_unset(vr->vrf_vec, vrf->vrf_id);
    }
    if (vr != nullptr) {
        kva_vrf_delete_from_list(vr, vrf);
        if (vr->vrf_current == vrf) {
            vr->vrf_current = nullptr;
        }
    }
    // The interface master goes only after the VRF has left every table and its router's list.
    if_vrf_master_finish(&vrf->ifm);
    kva_vrf_free(vrf);
}

int kva_vrf_set_id(struct kva_vrf *vrf, uint32_t vrf_id) {
    if (vrf == nullptr || vrf->vr == nullptr || vrf->vr->vrf_vec == nullptr) {
        return LIB_ERR_FAILURE;
    }
    kva_vr *vr = vrf->vr;
    // Setting the number it already has succeeds at once, even for the unset value.
    if (vrf_id == vrf->vrf_id) {
        return 0;
    }
    // Every check runs before anything changes, so a refused number leaves the VRF in its old
    // slot.
    if (vrf_id != KVA_VRF_ID_UNSET) {
        if (vrf_id > KVA_VRF_ID_MAX) {
            return LIB_ERR_FAILURE;
        }
        void *holder = slot_at(vr->vrf_vec, vrf_id);
        if (holder != nullptr && holder != vrf) {
            return LIB_ERR_FAILURE;
        }
    }
    // The old slot is cleared only if it holds this VRF. Moving from 5 to 7 clears slot 5 and sets
    // slot 7; leaving the unset value clears nothing.
    if (slot_at(vr->vrf_vec, vrf->vrf_id) == vrf) {
        vector_unset(vr->vrf_vec, vrf->vrf_id);
    }
    if (vrf_id != KVA_VRF_ID_UNSET) {
        vector_set_index(vr->vrf_vec, vrf_id, vrf);
    }
    vrf->vrf_id = vrf_id;
    return 0;
}

int kva_vrf_set_fib_id(struct kva_vrf *vrf, uint8_t fib_id) {
    if (vrf == nullptr || vrf->vr == nullptr || vrf->vr->lg == nullptr ||
        vrf->vr->lg->vrf_fib_vec == nullptr) {
        return LIB_ERR_FAILURE;
    }
    vector *fibs = vrf->vr->lg->vrf_fib_vec;
    // Same steps as kva_vrf_set_id, in the context-wide fib table instead of the router's vrf_vec.
    if (fib_id == vrf->fib_id) {
        return 0;
    }
    if (fib_id != KVA_FIB_ID_UNSET) {
        if (fib_id > KVA_FIB_ID_MAX) {
            return LIB_ERR_FAILURE;
        }
        void *holder = slot_at(fibs, fib_id);
        if (holder != nullptr && holder != vrf) {
            return LIB_ERR_FAILURE;
        }
    }
    if (slot_at(fibs, vrf->fib_id) == vrf) {
        vector_unset(fibs, vrf->fib_id);
    }
    if (fib_id != KVA_FIB_ID_UNSET) {
        vector_set_index(fibs, fib_id, vrf);
    }
    vrf->fib_id = fib_id;
    return 0;
}

// link is removed as a name, whatever it points at.

}  // extern "C"
