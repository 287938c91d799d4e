// Per-virtual-router records: the terminals bound to a router and its log
// file. Lines reach them through the fan-out; nothing here calls it.
#include "teskd/tesk_vr.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "lib/cli/host_config.h"
#include "lib/cli/omu_client.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"
#include "teskd/pal_tesk.h"
#include "teskd/tesk_globals.h"
#include "teskd/tesk_line.h"
#include "teskd/tesk_notice.h"
#include "teskd/tesk_term.h"

namespace {

// Delay of the config-read timer armed in tesk_vr_new.
constexpr uint32_t kConfigReadSeconds = 2;
// Size of the path buffer; build_path refuses anything that would not fit.
constexpr size_t kPathSize = 4096;

struct same_file_arg {
    const tesk_vr *self;
    dev_t dev;
    ino_t ino;
};

// Returns 1, which ends the walk, when another record's open stream is the same inode on the same
// device. The caller's own record is skipped, so reopening its current file is allowed.
int same_file_cb(struct tesk_vr *tvr, void *arg) {
    auto *a = static_cast<same_file_arg *>(arg);
    if (tvr == a->self || tvr->file == nullptr || tvr->file->fp == nullptr) {
        return 0;
    }
    struct stat st {};
    if (fstat(fileno(tvr->file->fp), &st) == 0 && st.st_dev == a->dev && st.st_ino == a->ino) {
        return 1;
    }
    return 0;
}

// A file that another router writes already would take its lines twice.
bool open_elsewhere(const tesk_vr *tvr, FILE *fp) {
    struct stat st {};
    // A descriptor that cannot be stat'd is not treated as shared.
    if (fstat(fileno(fp), &st) != 0) {
        return false;
    }
    same_file_arg arg{tvr, st.st_dev, st.st_ino};
    // tesk_vrs_walk returns -1 when the globals are missing, which also counts as shared and
    // refuses the file.
    return tesk_vrs_walk(same_file_cb, &arg) != 0;
}

// For router "blue", the VR default kind gives "/var/local/korvi/log/blue/blue-log"; the PVR
// default gives ".../pvr/pvr_log". An unknown kind, an empty result or truncation (n at least
// kPathSize) returns -1.
int build_path(char *path, int kind, const char *vr_name, const char *name) {
    int n = -1;
    switch (kind) {
        case TESK_LOG_KIND_PVR_DEFAULT:
            n = zsnprintf(path, kPathSize, "%s/%s/%s_%s", TESK_LOG_DIR, TESK_PVR_DIR, TESK_PVR_DIR,
                          "log");
            break;
        case TESK_LOG_KIND_PVR_RELATIVE:
            n = zsnprintf(path, kPathSize, "%s/%s/%s", TESK_LOG_DIR, TESK_PVR_DIR, name);
            break;
        case TESK_LOG_KIND_PVR_ABSOLUTE:
            n = zsnprintf(path, kPathSize, "%s", name);
            break;
        case TESK_LOG_KIND_VR_DEFAULT:
            n = zsnprintf(path, kPathSize, "%s/%s/%s-%s", TESK_LOG_DIR, vr_name, vr_name, "log");
            break;
        case TESK_LOG_KIND_VR_RELATIVE:
            n = zsnprintf(path, kPathSize, "%s/%s/%s", TESK_LOG_DIR, vr_name, name);
            break;
        default:
            break;
    }
    return n > 0 && static_cast<size_t>(n) < kPathSize ? 0 : -1;
}

struct walk_arg {
    tesk_vr_walk_fn fn;
    void *arg;
};

// Routers without a tesk record are skipped; the callback's result is passed back to
// kva_vrs_walk_and_exec.
int walk_cb(struct kva_vr *vr, void *arg) {
    auto *w = static_cast<walk_arg *>(arg);
    if (vr->proto == nullptr) {
        return 0;
    }
    return w->fn(static_cast<tesk_vr *>(vr->proto), w->arg);
}

// Adapts tesk_vr_delete to the walk signature and always asks to continue.
int delete_cb(struct tesk_vr *tvr, void *) {
    tesk_vr_delete(tvr);
    return 0;
}

// Ignores whether the terminal was freed; callers unlink it from the router's list beforehand.
int exclude_cb(struct tesk_term *term, void *) {
    tesk_term_exclude_vr(term, nullptr);
    return 0;
}

}  // namespace

// A name must already exist and is then given the id; without a name, router 0 must exist. An
// existing record is returned as is. A new one gets name_len, an empty terminal list and the
// router's proto back-pointer. For a non-zero id outside the OMU module, the config-read callback
// is set and a timer armed unless one exists.
struct tesk_vr *tesk_vr_new(const char *name, uint32_t id) {
    lib_globals *lg = tesk_globals_lg();
    if (lg == nullptr || id > KVA_VR_ID_MAX) {
        return nullptr;
    }
    // No name: the nameless privileged router.
    if (name == nullptr ? kva_vr_get_by_id(lg, 0) == nullptr
                        : kva_vr_get_by_name(lg, name) == nullptr ||
                              kva_vr_update_by_name(lg, name, id) == nullptr) {
        return nullptr;
    }
    kva_vr *vr = kva_vr_get_by_id(lg, id);
    if (vr == nullptr) {
        return nullptr;
    }
    if (vr->proto != nullptr) {
        return static_cast<tesk_vr *>(vr->proto);
    }
    auto *tvr = static_cast<tesk_vr *>(mfh_calloc(MTYPE_TESK_VR, sizeof(tesk_vr)));
    tvr->vr = vr;
    tvr->name_len = static_cast<uint16_t>(vr->name != nullptr ? strlen(vr->name) : 0);
    tvr->terms = tesk_terms_new();
    vr->proto = tvr;
    if (id != 0 && lg->module_id != TESK_OMU_MODULE_ID) {
        lg->vr_callbacks[VR_CALLBACK_CONFIG_READ] = omu_client_send_config_request;
        if (vr->config_read_timer == nullptr) {
            vr->config_read_timer =
                thread_add_timer(lg, host_config_read_event, vr, kConfigReadSeconds);
        }
    }
    return tvr;
}

// -1 when fn or the globals are missing; otherwise the walk's result, with negative values turned
// into 0.
int tesk_vrs_walk(tesk_vr_walk_fn fn, void *arg) {
    lib_globals *lg = tesk_globals_lg();
    if (fn == nullptr || lg == nullptr) {
        return -1;
    }
    walk_arg w{fn, arg};
    int rc = kva_vrs_walk_and_exec(lg, walk_cb, &w);
    return rc < 0 ? 0 : rc;
}

void tesk_vrs_delete(void) {
    tesk_vrs_walk(delete_cb, nullptr);
}

struct tesk_vr *tesk_vrs_lookup_vr(uint32_t id) {
    lib_globals *lg = tesk_globals_lg();
    if (lg == nullptr || id > KVA_VR_ID_MAX) {
        return nullptr;
    }
    // Uses lookup rather than get: null for an unknown router or one without a record.
    kva_vr *vr = kva_vr_lookup_by_id(lg, id);
    return vr != nullptr ? static_cast<tesk_vr *>(vr->proto) : nullptr;
}

// Binding is by device. A terminal already bound under any spelling returns 0 unchanged, so
// vr_count is raised only for a new link.
int tesk_vr_bind_term(struct tesk_vr *tvr, struct tesk_term *term, void *) {
    if (tvr == nullptr || term == nullptr) {
        return -1;
    }
    if (tesk_terms_lookup_dev(tvr->terms, term->rdev) != nullptr) {
        return 0;
    }
    if (tesk_terms_link_term(tvr->terms, term) != 0) {
        return -1;
    }
    tesk_term_include_vr(term, nullptr);
    return 0;
}

// The entry found by device is unlinked before it is excluded, so a terminal freed by its last
// unbinding is never left in this list.
int tesk_vr_unbind_term(struct tesk_vr *tvr, struct tesk_term *term, void *) {
    if (tvr == nullptr || term == nullptr) {
        return 0;
    }
    struct tesk_term *bound = tesk_terms_lookup_dev(tvr->terms, term->rdev);
    if (bound == nullptr) {
        return 0;
    }
    tesk_terms_unlink_term(tvr->terms, bound);
    return tesk_term_exclude_vr(bound, nullptr);
}

// Router-relative names must not contain ".."; relative and absolute kinds need a non-empty name,
// and default kinds ignore it. The result is -1 for bad arguments or a file another router holds,
// or TESK_ERR_FILE_OPEN for a path too long or an open failure.
int tesk_vr_open_log_file(struct tesk_vr *tvr, int kind, const char *name) {
    if (tvr == nullptr) {
        return -1;
    }
    // The working file stays until the new one is open and accepted.
    const char *vr_name = tvr->vr->name;
    bool other_vr = kind == TESK_LOG_KIND_VR_DEFAULT || kind == TESK_LOG_KIND_VR_RELATIVE;
    if (other_vr && (vr_name == nullptr || (name != nullptr && tesk_path_has_dotdot(name)))) {
        return -1;
    }
    if ((kind == TESK_LOG_KIND_PVR_RELATIVE || kind == TESK_LOG_KIND_PVR_ABSOLUTE ||
         kind == TESK_LOG_KIND_VR_RELATIVE) &&
        (name == nullptr || name[0] == '\0')) {
        return -1;
    }
    char path[kPathSize];
    if (build_path(path, kind, vr_name, name) != 0) {
        return TESK_ERR_FILE_OPEN;
    }
    auto *file =
        static_cast<pal_tesk_file *>(mfh_calloc(MTYPE_PAL_TESK_FILE, sizeof(pal_tesk_file)));
    if (pal_tesk_open_file(file, path, PAL_TESK_FILE_LIMIT) != 0) {
        // The command's reply names neither the path nor the reason.
        tesk_notice_failure(tesk_globals_lg(), "open log file", path, errno, nullptr);
        pal_mem_free(MTYPE_PAL_TESK_FILE, file);
        return TESK_ERR_FILE_OPEN;
    }
    // Compared by inode after the open, so a link or another spelling of a file already in use is
    // caught too.
    if (open_elsewhere(tvr, file->fp)) {
        pal_tesk_close_file(file);
        pal_mem_free(MTYPE_PAL_TESK_FILE, file);
        return -1;
    }
    file->name = mfh_strdup(MTYPE_PAL_TESK_STR, name != nullptr ? name : "");
    // The old file closes only now, so any failure above leaves logging to it unchanged.
    tesk_vr_close_log_file(tvr);
    tvr->file = file;
    return 0;
}

int tesk_vr_close_log_file(struct tesk_vr *tvr) {
    if (tvr == nullptr || tvr->file == nullptr) {
        return 0;
    }
    // Lines still queued for the file go out before it closes.
    pal_tesk_close_file(tvr->file);
    pal_mem_free(MTYPE_PAL_TESK_FILE, tvr->file);
    tvr->file = nullptr;
    return 0;
}

// -1 without a file; otherwise whatever pal_tesk_shift_files returns.
int tesk_vr_reset_log_file(struct tesk_vr *tvr) {
    if (tvr == nullptr || tvr->file == nullptr) {
        return -1;
    }
    return pal_tesk_shift_files(tvr->file);
}

// The stream stays owned by the record and is no longer valid once the file is closed or replaced.
int tesk_vr_get_log_file(struct tesk_vr *tvr, FILE **out) {
    if (tvr == nullptr || tvr->file == nullptr || out == nullptr) {
        return -1;
    }
    *out = tvr->file->fp;
    return 0;
}

struct pal_tesk_file *tesk_vr_line_file(struct tesk_vr *tvr, const struct tesk_line *line,
                                        const char **text, uint32_t *len) {
    // Lines are expected to end in "\r\n"; one shorter than 2 bytes goes nowhere.
    if (tvr == nullptr || tvr->file == nullptr || line->len < 2) {
        return nullptr;
    }
    // Files end lines with "\n" alone: the "\r\n" is left out.
    uint32_t body = line->len - 2u;
    if (tvr->vr->id == 0) {
        *text = line->text;
        *len = body;
        return tvr->file;
    }
    // For example, on router 3 a line with len 30 and skip 8 yields text from byte 8 and len 20; a
    // line of another router goes nowhere.
    if (line->vr_id != tvr->vr->id || line->skip > body) {
        return nullptr;
    }
    *text = line->text + line->skip;
    *len = body - line->skip;
    return tvr->file;
}

void tesk_vr_write_log_file(struct tesk_vr *tvr, const struct tesk_line *line) {
    const char *text;
    uint32_t len;
    // Nothing is written without a file or for a line not meant for this router.
    if (pal_tesk_file *file = tesk_vr_line_file(tvr, line, &text, &len)) {
        pal_tesk_write_file(file, text, len);
    }
}

void tesk_vr_proto_delete(struct tesk_vr *tvr) {
    if (tvr == nullptr) {
        return;
    }
    // The list is detached first, so the record holds no terminals while they are excluded.
    struct tesk_terms *terms = tvr->terms;
    tvr->terms = nullptr;
    // Unlink first: a terminal freed by its last unbinding is gone from here.
    while (terms != nullptr && terms->list.head != nullptr) {
        auto *term = static_cast<tesk_term *>(terms->list.head->data);
        tesk_terms_unlink_term(terms, term);
        exclude_cb(term, nullptr);
    }
    tesk_terms_delete(terms);
    tesk_vr_close_log_file(tvr);
    // The back-pointer is cleared only when it still points at this record.
    if (tvr->vr != nullptr && tvr->vr->proto == tvr) {
        tvr->vr->proto = nullptr;
    }
    pal_mem_free(MTYPE_TESK_VR, tvr);
}

void tesk_vr_delete(struct tesk_vr *tvr) {
    if (tvr == nullptr) {
        return;
    }
    // The router pointer is kept before the record is freed, then the router itself is deleted.
    kva_vr *vr = tvr->vr;
    tesk_vr_proto_delete(tvr);
    if (vr != nullptr) {
        kva_vr_delete(vr, 1);
    }
}

// Frees only the record, keeping the router, and always returns 0.
int tesk_vr_proto_delete_cb(struct kva_vr *vr) {
    if (vr != nullptr && vr->proto != nullptr) {
        tesk_vr_proto_delete(static_cast<tesk_vr *>(vr->proto));
    }
    return 0;
}
