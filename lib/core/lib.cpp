/*
 * Fills and steers the library context. lib_set_context and its two wrappers choose the current
 * virtual router and that router's current VRF, and a registration call stores the log-file
 * callbacks. Small helpers build the message-of-the-day and working-directory strings, each freed
 * under the memory type it was allocated with, and read the CPU platform from /proc/cpuinfo.
 */
#include "lib/core/lib.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "lib/core/memory.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"

struct lib_globals *QG = nullptr;
struct lib_globals *pal_qg = nullptr;

namespace {

constexpr size_t kMotdSize = 100;
constexpr size_t kCwdSize = 4096;
constexpr const char *kMotdDefault = "\r\n";
constexpr const char *kCpuInfoPath = "/proc/cpuinfo";

}  // namespace

extern "C" {

// Four cases, in order. With both given, both are set. With only vr, it is paired with the VRF a
// NULL-name lookup in vr returns. With only vrf, it replaces the current router's VRF. With
// neither, that router's VRF is reset by the NULL-name lookup. Without a current router, the last
// two fail.
int lib_set_context(struct lib_globals *lg, struct kva_vr *vr, struct kva_vrf *vrf) {
    if (lg == nullptr) {
        return LIB_ERR_FAILURE;
    }
    if (vr != nullptr && vrf != nullptr) {
        lg->vr_current = vr;
        vr->vrf_current = vrf;
        return 0;
    }
    if (vr != nullptr) {
        kva_vrf *def = kva_vrf_lookup_by_name(vr, nullptr);
        if (def == nullptr) {
            return LIB_ERR_FAILURE;
        }
        lg->vr_current = vr;
        vr->vrf_current = def;
        return 0;
    }
    if (lg->vr_current == nullptr) {
        return LIB_ERR_FAILURE;
    }
    if (vrf != nullptr) {
        lg->vr_current->vrf_current = vrf;
        return 0;
    }
    kva_vrf *def = kva_vrf_lookup_by_name(lg->vr_current, nullptr);
    if (def == nullptr) {
        return LIB_ERR_FAILURE;
    }
    lg->vr_current->vrf_current = def;
    return 0;
}

int lib_set_context_by_if(struct lib_globals *lg, struct interface *ifp) {
    if (ifp == nullptr) {
        return LIB_ERR_FAILURE;
    }
    return lib_set_context(lg, ifp->vr, ifp->vrf);
}

int lib_set_context_by_id(struct lib_globals *lg, uint32_t vr_id, uint32_t vrf_id) {
    kva_vr *vr = kva_vr_lookup_by_id(lg, vr_id);
    if (vr == nullptr) {
        return LIB_ERR_FAILURE;
    }
    kva_vrf *vrf = kva_vrf_lookup_by_id(vr, vrf_id);
    if (vrf == nullptr) {
        return LIB_ERR_FAILURE;
    }
    return lib_set_context(lg, vr, vrf);
}

int lib_reg_tesk_cbs(struct lib_globals *lg, tesk_set_log_file_fn set, tesk_unset_log_file_fn unset,
                     tesk_get_log_file_fn get) {
    if (lg == nullptr) {
        // A NULL context gives -1 here, not LIB_ERR_FAILURE.
        return -1;
    }
    lg->tesk_set_log_file_cb = set;
    lg->tesk_unset_log_file_cb = unset;
    lg->tesk_get_log_file_cb = get;
    return 0;
}

const char *lib_name_zero_to_default(const char *name) {
    // Any name whose first character is '0', such as "0" or "01", maps to "default"; NULL passes
    // through.
    if (name != nullptr && name[0] == '0') {
        return "default";
    }
    return name;
}

int lib_cpu_platform_get(void) {
    FILE *f = std::fopen(kCpuInfoPath, "r");
    if (f == nullptr) {
        return LIB_ERR_FAILURE;
    }
    char line[256];
    int result = 0;
    // Only the first line containing "platform" decides: 1 for Quasp, 2 for VARNOTH, else 0, which
    // is also the result for a file without such a line.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strstr(line, "platform") == nullptr) {
            continue;
        }
        if (std::strstr(line, "Quasp") != nullptr) {
            result = 1;
        } else if (std::strstr(line, "VARNOTH") != nullptr) {
            result = 2;
        }
        break;
    }
    std::fclose(f);
    return result;
}

char *kva_motd_new(struct lib_globals *) {
    auto *motd = static_cast<char *>(mfh_calloc(MTYPE_LIB_MOTD, kMotdSize));
    // The zero-filled allocation and the copy of at most size minus one characters keep the text
    // terminated.
    std::strncpy(motd, kMotdDefault, kMotdSize - 1);
    return motd;
}

void kva_motd_free(char *motd) {
    pal_mem_free(MTYPE_LIB_MOTD, motd);
}

char *kva_cwd_new(void) {
    char buf[kCwdSize];
    // If getcwd fails, for example on a path longer than the buffer, "/" is used.
    if (getcwd(buf, sizeof buf) == nullptr) {
        std::strcpy(buf, "/");
    }
    return mfh_strdup(MTYPE_LIB_CWD, buf);
}

void kva_cwd_free(char *cwd) {
    pal_mem_free(MTYPE_LIB_CWD, cwd);
}

}  // extern "C"
