// Administration operations behind the daemon's commands.
#include "teskd/tesk_admin.h"

#include <time.h>

#include <cstdarg>
#include <cstring>

#include "lib/cli/vrep.h"
#include "lib/core/lib.h"
#include "lib/core/modbmap.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"
#include "pal/pal_time.h"
#include "teskd/pal_tesk.h"
#include "teskd/tesk_fanout.h"
#include "teskd/tesk_globals.h"
#include "teskd/tesk_server.h"
#include "teskd/tesk_term.h"
#include "teskd/tesk_vr.h"

namespace {

// A router's tesk_vr hangs from its proto field; the result is null when no router has the name.
tesk_vr *tvr_by_name(const char *name) {
    kva_vr *vr = kva_vr_lookup_by_name(tesk_globals_lg(), name);
    return vr != nullptr ? static_cast<tesk_vr *>(vr->proto) : nullptr;
}

// Reports: 6 columns (5 for clients), cells of at most 120 characters.
constexpr uint32_t kReportColumns = 6;
constexpr uint32_t kClientColumns = 5;
// Cell width passed to vrep_create.
constexpr uint32_t kCellMax = 120;
constexpr const char *kPvrName = "<PVR>";
// Fills the file and size cells of a router that has no log file.
constexpr const char *kNotApplicable = " n/a ";
// strftime output such as "Mon Jan-05 13:04:05" is 19 characters, well within 32.
constexpr size_t kTimeText = 32;
// Room for a 64-bit unsigned long in decimal, which is 20 digits, plus the NUL.
constexpr size_t kSizeText = 24;

constexpr const char *kTermsHeader = "Type \t Name \t FD \t UserVR \t AllVrs \t VRCnt";
// Six fields to match kReportColumns; kClientsRow has five, to match kClientColumns.
constexpr char kTermsRow[] = "%s \t %s \t %d \t %s \t %s \t %d";
constexpr const char *kVrsHeader =
    " VR-Name \t VR-Id \t PVR-Terms \t VR-Terms \t LogFile \t CurSize";
constexpr char kVrsRow[] = "%s \t %d\t %d\t %d\t%s \t %s";
constexpr const char *kClientsHeader = " Name \t Id \t MsgCnt \t ConTime \t ReadTime ";
constexpr char kClientsRow[] = "%s \t %d\t %d\t%s \t%s";

// A table's text is handed to out as an argument, never as its format:
// paths and names may hold '%'.
struct report_out {
    cli_out_fn out;
    void *arg;
};

// The printer used by vrep_show; it returns -1 when the output call fails.
int report_print(void *arg, const char *text) {
    auto *r = static_cast<report_out *>(arg);
    return zprintf_out(r->out, r->arg, "%s", text) < 0 ? -1 : 0;
}

// ret becomes -1 at the first row that cannot be made, and the report is then not printed.
struct report_rows {
    vrep *table;
    int ret;
};

const char *vr_name_of(const kva_vr *vr) {
    return vr->name != nullptr ? vr->name : kPvrName;
}

// Returns 1 to abort the walk when the terminal's router is gone or its row cannot be added.
int term_row_cb(struct tesk_term *term, void *arg) {
    auto *r = static_cast<report_rows *>(arg);
    tesk_vr *session = tesk_vrs_lookup_vr(term->vr_id);
    if (session == nullptr) {
        r->ret = -1;
        return 1;
    }
    if (vrep_add_next_row(r->table, nullptr, kTermsRow,
                          term->kind == TESK_TERM_KIND_TTY ? "tty" : "sock", term->path, term->fd,
                          vr_name_of(session->vr), term->all_vrs ? "all-vrs" : "---",
                          term->vr_count) != VREP_SUCCESS) {
        r->ret = -1;
        return 1;
    }
    return 0;
}

int vr_row_cb(struct tesk_vr *tvr, void *arg) {
    auto *r = static_cast<report_rows *>(arg);
    const pal_tesk_file *file = tvr->file;
    char size[kSizeText];
    // size is filled only when there is a file; without one kNotApplicable is passed, so the
    // unfilled buffer is never read.
    if (file != nullptr) {
        zsnprintf(size, sizeof size, "%lu", static_cast<unsigned long>(file->size));
    }
    if (vrep_add_next_row(r->table, nullptr, kVrsRow, vr_name_of(tvr->vr),
                          static_cast<int>(tvr->vr->id), tvr->terms->pvr_terms,
                          tvr->terms->vr_terms, file != nullptr ? file->path : kNotApplicable,
                          file != nullptr ? size : kNotApplicable) != VREP_SUCCESS) {
        r->ret = -1;
        return 1;
    }
    return 0;
}

// Leaves an empty string when the time cannot be converted or when strftime finds the text too
// long for kTimeText.
void local_time_text(time_t t, char *out) {
    struct tm tm {};
    if (pal_time_loc(t, &tm) != 0 || strftime(out, kTimeText, "%a %b-%d %H:%M:%S", &tm) == 0) {
        out[0] = '\0';
    }
}

int client_row_cb(struct tesk_server_client *client, void *arg) {
    auto *r = static_cast<report_rows *>(arg);
    // This callback never aborts the walk, so after a failed row it skips the remaining clients
    // here.
    if (r->ret != 0) {
        return 0;
    }
    char connected[kTimeText];
    char read[kTimeText];
    local_time_text(client->connect_time, connected);
    local_time_text(client->read_time, read);
    if (vrep_add_next_row(r->table, nullptr, kClientsRow,
                          modname_strl(static_cast<int>(client->module)),
                          static_cast<int>(client->module), static_cast<int>(client->msg_count),
                          connected, read) != VREP_SUCCESS) {
        r->ret = -1;
    }
    return 0;
}

void add_term_rows(report_rows *rows) {
    if (tesk_vgb == nullptr) {
        rows->ret = -1;
        return;
    }
    tesk_terms_walk_with_abort(tesk_vgb->terms, term_row_cb, rows);
}

void add_vr_rows(report_rows *rows) {
    tesk_vrs_walk(vr_row_cb, rows);
}

void add_client_rows(report_rows *rows) {
    // Without a collector there is nobody to list.
    if (tesk_vgb != nullptr && tesk_vgb->server != nullptr) {
        tesk_server_walk_clients(tesk_vgb->server, client_row_cb, rows);
    }
}

// One report: its header row, then its rows; printed only when whole.
int report(uint32_t columns, const char *header, void (*add_rows)(report_rows *), cli_out_fn out,
           void *arg) {
    // Every row is added before anything is printed, so a failure prints nothing; the table is
    // freed on both paths.
    vrep *table = vrep_create(columns, kCellMax);
    if (table == nullptr) {
        return -1;
    }
    report_rows rows{table, 0};
    // The header is passed as a format with no arguments, so it must hold no '%'.
    if (vrep_add_next_row(table, nullptr, header) != VREP_SUCCESS) {
        rows.ret = -1;
    } else {
        add_rows(&rows);
    }
    if (rows.ret == 0) {
        report_out r{out, arg};
        rows.ret = vrep_show(table, report_print, &r) == VREP_SUCCESS ? 0 : -1;
    }
    vrep_delete(table);
    return rows.ret;
}

// Collects the reports of "show tesk all" for one output call.
struct collected {
    char *text = nullptr;
    size_t len = 0;
    bool failed = false;

    // Frees the gathered text on every path out of tesk_show_all.
    ~collected() { pal_mem_free(MTYPE_VREP, text); }

    // Formats twice: first a measuring pass with a null buffer, then into the grown tail. The
    // first pass uses up ap, hence the va_copy. Example: len 10 and n 5 grow the buffer to 16
    // bytes, the text lands at offsets 10 to 14 with its NUL at 15, and len becomes 15.
    static int add(void *arg, const char *format, ...) {
        auto *c = static_cast<collected *>(arg);
        va_list ap;
        va_start(ap, format);
        va_list again;
        va_copy(again, ap);
        int n = zvsnprintf(nullptr, 0, format, ap);
        va_end(ap);
        auto *grown = n >= 0 ? static_cast<char *>(pal_mem_realloc(
                                   MTYPE_VREP, c->text, c->len + static_cast<size_t>(n) + 1))
                             : nullptr;
        // A formatting error or a failed allocation marks the collection as failed; the text
        // already gathered is kept.
        if (grown == nullptr) {
            va_end(again);
            c->failed = true;
            return -1;
        }
        zvsnprintf(grown + c->len, static_cast<size_t>(n) + 1, format, again);
        va_end(again);
        c->text = grown;
        c->len += static_cast<size_t>(n);
        return n;
    }
};

}  // namespace

int tesk_add_vr(const char *name, uint32_t id) {
    // The new router is then bound to every terminal subscribed to all routers.
    tesk_vr *tvr = tesk_vr_new(name, id);
    if (tvr == nullptr) {
        return -1;
    }
    tesk_vr_bind_all_terms(tvr);
    return 0;
}

int tesk_del_vr(const char *name, uint32_t) {
    // An unknown name is not an error, and the id is not used.
    tesk_vr *tvr = tvr_by_name(name);
    if (tvr != nullptr) {
        tesk_vr_delete(tvr);
    }
    return 0;
}

int tesk_add_term_to_vr(uint32_t vr_id, const char *path, const char *target) {
    // Only router 0's session may name a target.
    if (tesk_vgb == nullptr || path == nullptr || (target != nullptr && vr_id != 0)) {
        return -1;
    }
    tesk_term *term = tesk_terms_lookup(tesk_vgb->terms, path, nullptr);
    // A terminal already known under another router is deleted and made again for vr_id.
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
    // Clearing the flag keeps a pending shutdown expiry from dropping a terminal that has just
    // been subscribed again.
    term->shutdown_pending = 0;
    tesk_vr *session = tesk_vrs_lookup_vr(vr_id);
    // When the session's router does not exist, the terminal is handed to tesk_term_del_unused and
    // -1 is returned.
    if (kva_vr_lookup_by_id(tesk_globals_lg(), vr_id) == nullptr) {
        tesk_term_del_unused(term);
        return -1;
    }
    if (target != nullptr && strcmp(target, TESK_TARGET_ALL) == 0) {
        tesk_term_bind_every_vr(term);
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
    // An unknown terminal is not an error.
    tesk_term *term = tesk_terms_lookup(tesk_vgb->terms, path, nullptr);
    if (term == nullptr) {
        return 0;
    }
    term->shutdown_pending = 0;
    if (kva_vr_lookup_by_id(tesk_globals_lg(), vr_id) == nullptr) {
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
    // No target from a non-privileged session: the terminal is unbound from that session's router
    // only.
    if (target == nullptr && vr_id != 0) {
        tesk_vr_unbind_term(tesk_vrs_lookup_vr(vr_id), term, nullptr);
        return 0;
    }
    // Reached for router 0 with no target, or for the target "all": the subscription to all
    // routers ends, and the terminal is deleted from every router.
    term->all_vrs = 0;
    tesk_term_delete(term);
    return 0;
}

int tesk_set_log_file(uint32_t vr_id, const char *name) {
    tesk_vr *tvr = tesk_vrs_lookup_vr(vr_id);
    if (tvr == nullptr) {
        return -1;
    }
    // Only router 0 may take an absolute path. Examples: router 0 with null gives PVR_DEFAULT,
    // "/a" gives PVR_ABSOLUTE and "a" gives PVR_RELATIVE; router 3 with "a" gives VR_RELATIVE, and
    // with "/a" it gives -1.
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
    tesk_vr *tvr = tesk_vrs_lookup_vr(vr_id);
    if (tvr == nullptr) {
        return -1;
    }
    return tesk_vr_close_log_file(tvr);
}

int tesk_get_log_file(uint32_t vr_id, FILE **out) {
    // The lookup result, null included, is passed on as is.
    return tesk_vr_get_log_file(tesk_vrs_lookup_vr(vr_id), out);
}

int tesk_reset_log_file(uint32_t vr_id) {
    return tesk_vr_reset_log_file(tesk_vrs_lookup_vr(vr_id));
}

int tesk_show_terminals(cli_out_fn out, void *arg) {
    return report(kReportColumns, kTermsHeader, add_term_rows, out, arg);
}

int tesk_show_vrs(cli_out_fn out, void *arg) {
    return report(kReportColumns, kVrsHeader, add_vr_rows, out, arg);
}

int tesk_show_clients(cli_out_fn out, void *arg) {
    return report(kClientColumns, kClientsHeader, add_client_rows, out, arg);
}

// The three reports are gathered into one buffer and sent out in one call. ret ORs their results,
// so any -1 gives -1, yet the reports that did succeed are still printed. A failed allocation
// prints nothing.
int tesk_show_all(cli_out_fn out, void *arg) {
    collected all;
    int ret = tesk_show_terminals(collected::add, &all);
    ret |= tesk_show_vrs(collected::add, &all);
    ret |= tesk_show_clients(collected::add, &all);
    if (all.failed) {
        return -1;
    }
    // When no text was gathered, nothing is printed.
    if (all.text != nullptr && zprintf_out(out, arg, "%s", all.text) < 0) {
        return -1;
    }
    return ret;
}
