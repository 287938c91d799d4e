// Administration operations behind the daemon's commands.
#include "teskd/tesk_admin.h"

#include <cstring>

#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "teskd/tesk.h"
#include "teskd/tesk_term.h"
#include "teskd/tesk_vr.h"

namespace {

lib_globals *globals_lg() {
    return tesk_vgb != nullptr ? tesk_vgb->lg : nullptr;
}

tesk_vr *tvr_by_id(uint32_t vr_id) {
    lib_globals *lg = globals_lg();
    if (lg == nullptr || vr_id > KVA_VR_ID_MAX) {
        return nullptr;
    }
    kva_vr *vr = kva_vr_lookup_by_id(lg, vr_id);
    return vr != nullptr ? static_cast<tesk_vr *>(vr->proto) : nullptr;
}

tesk_vr *tvr_by_name(const char *name) {
    kva_vr *vr = kva_vr_lookup_by_name(globals_lg(), name);
    return vr != nullptr ? static_cast<tesk_vr *>(vr->proto) : nullptr;
}

int bind_all_cb(struct tesk_term *term, void *arg) {
    tesk_term_bind_all_vr(term, static_cast<tesk_vr *>(arg), nullptr);
    return 0;
}

int bind_cb(struct tesk_vr *tvr, void *arg) {
    tesk_vr_bind_term(tvr, static_cast<tesk_term *>(arg), nullptr);
    return 0;
}

int unbind_cb(struct tesk_vr *tvr, void *arg) {
    return tesk_vr_unbind_term(tvr, static_cast<tesk_term *>(arg), nullptr) == 2 ? 1 : 0;
}

}  // namespace

int tesk_add_vr(const char *name, uint32_t id) {
    tesk_vr *tvr = tesk_vr_new(name, id);
    if (tvr == nullptr) {
        return -1;
    }
    tesk_terms_walk(tesk_vgb->terms, bind_all_cb, tvr);
    return 0;
}

int tesk_del_vr(const char *name, uint32_t) {
    tesk_vr *tvr = tvr_by_name(name);
    if (tvr != nullptr) {
        tesk_vr_delete(tvr);
    }
    return 0;
}

int tesk_add_term_to_vr(uint32_t vr_id, const char *path, const char *target) {
    if (tesk_vgb == nullptr || path == nullptr || (target != nullptr && vr_id != 0)) {
        return -1;
    }
    tesk_term *term = tesk_terms_lookup(tesk_vgb->terms, path, nullptr);
    if (term != nullptr && term->vr_id != vr_id) {
        tesk_term_delete(term);
        term = nullptr;
    }
    if (term == nullptr) {
        term = tesk_term_new(path, vr_id);
        if (term == nullptr) {
            return -1;
        }
    }
    term->shutdown_pending = 0;
    tesk_vr *session = tvr_by_id(vr_id);
    if (kva_vr_lookup_by_id(globals_lg(), vr_id) == nullptr) {
        tesk_term_del_unused(term);
        return -1;
    }
    if (target != nullptr && strcmp(target, TESK_TARGET_ALL) == 0) {
        term->all_vrs = 1;
        tesk_vrs_walk(bind_cb, term);
        return 0;
    }
    tesk_vr *tvr = target != nullptr ? tvr_by_name(target) : session;
    if (tvr == nullptr || tesk_vr_bind_term(tvr, term, nullptr) != 0) {
        tesk_term_del_unused(term);
        return -1;
    }
    return 0;
}

int tesk_del_term_from_vr(uint32_t vr_id, const char *path, const char *target) {
    if (tesk_vgb == nullptr || path == nullptr || (target != nullptr && vr_id != 0)) {
        return -1;
    }
    tesk_term *term = tesk_terms_lookup(tesk_vgb->terms, path, nullptr);
    if (term == nullptr) {
        return 0;
    }
    term->shutdown_pending = 0;
    if (kva_vr_lookup_by_id(globals_lg(), vr_id) == nullptr) {
        return -1;
    }
    if (target != nullptr && strcmp(target, TESK_TARGET_ALL) != 0) {
        tesk_vr *tvr = tvr_by_name(target);
        if (tvr == nullptr) {
            return -1;
        }
        tesk_vr_unbind_term(tvr, term, nullptr);
        return 0;
    }
    if (target == nullptr && vr_id != 0) {
        tesk_vr_unbind_term(tvr_by_id(vr_id), term, nullptr);
        return 0;
    }
    term->all_vrs = 0;
    tesk_vrs_walk(unbind_cb, term);
    return 0;
}

int tesk_set_log_file(uint32_t vr_id, const char *name) {
    tesk_vr *tvr = tvr_by_id(vr_id);
    if (tvr == nullptr) {
        return -1;
    }
    bool absolute = name != nullptr && name[0] == '/';
    int kind;
    if (vr_id == 0) {
        kind = name == nullptr ? TESK_LOG_KIND_PVR_DEFAULT
               : absolute      ? TESK_LOG_KIND_PVR_ABSOLUTE
                               : TESK_LOG_KIND_PVR_RELATIVE;
    } else {
        if (absolute) {
            return -1;
        }
        kind = name == nullptr ? TESK_LOG_KIND_VR_DEFAULT : TESK_LOG_KIND_VR_RELATIVE;
    }
    return tesk_vr_open_log_file(tvr, kind, name);
}

int tesk_unset_log_file(uint32_t vr_id) {
    tesk_vr *tvr = tvr_by_id(vr_id);
    if (tvr == nullptr) {
        return -1;
    }
    return tesk_vr_close_log_file(tvr);
}

int tesk_get_log_file(uint32_t vr_id, FILE **out) {
    return tesk_vr_get_log_file(tvr_by_id(vr_id), out);
}

int tesk_reset_log_file(uint32_t vr_id) {
    return tesk_vr_reset_log_file(tvr_by_id(vr_id));
}
