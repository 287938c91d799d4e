// The fan-out: one line per record, built once, written to the terminals
// bound to the record's virtual router, that router's file and, for every
// router but 0, the privileged router's file. Everything that crosses a
// binding between a terminal and a virtual router happens here, so neither
// side calls the other back.
#include "teskd/tesk_fanout.h"

#include <time.h>

#include <cstring>

#include "lib/core/list.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_time.h"
#include "teskd/pal_tesk.h"
#include "teskd/tesk_globals.h"
#include "teskd/tesk_line.h"
#include "teskd/tesk_term.h"
#include "teskd/tesk_vr.h"

namespace {

constexpr char kBannerFormat[] = "\r\n\r\n#### TESKD: %s ####\r\n\r\n";

tesk_vr_stats g_stats;

// The lines of one read, gathered: each file and each terminal gets its
// share with one write when the batch ends. A file is kept by its router's
// number, never by pointer: one closed meanwhile has written its lines at
// the close and is simply not found. Terminals hold their own lines; the
// globals' list finds those that have some.
struct Batch {
    bool open = false;
    bool terms_queued = false;
    uint16_t vrs[KVA_VR_ID_MAX + 1];
    uint32_t vr_count = 0;
    bool vr_queued[KVA_VR_ID_MAX + 1] = {};
};

Batch g_batch;

// The line and the time text are built here, one record at a time.
char g_line_buf[TESK_LINE_SIZE];
char g_time_text[TESK_LINE_TIME_SIZE];
time_t g_time_second = -1;

// The head of the line in g_line_buf and what it was made of: a record from
// the same sender in the same second finds it there and adds its text.
struct Head {
    bool valid = false;
    uint32_t vr_id = 0;
    char vr_name[64] = {};  // "" for a nameless router
    time_t second = -1;
    const char *priority = nullptr;
    uint32_t module = 0;
    uint32_t pid = 0;
    uint32_t len = 0;
    uint16_t skip = 0;
};

Head g_head;

const char *time_text() {
    time_t now = time(nullptr);
    if (now != g_time_second) {
        struct tm tm {};
        pal_time_loc(now, &tm);
        strftime(g_time_text, sizeof g_time_text, "%Y/%m/%d %H:%M:%S", &tm);
        g_time_second = now;
    }
    return g_time_text;
}

// The head for this record in g_line_buf; its length.
uint32_t line_head(const kva_vr *vr, const char *priority, uint32_t module, uint32_t pid,
                   uint16_t *skip) {
    const char *time = time_text();
    const char *name = vr->name != nullptr ? vr->name : "";
    if (g_head.valid && g_head.vr_id == vr->id && g_head.second == g_time_second &&
        g_head.priority == priority && g_head.module == module && g_head.pid == pid &&
        strcmp(g_head.vr_name, name) == 0) {
        *skip = g_head.skip;
        return g_head.len;
    }
    g_head.len = tesk_line_head(g_line_buf, sizeof g_line_buf, vr->name, time, priority,
                                modname_strl(static_cast<int>(module)), pid, &g_head.skip);
    // A name too long to keep is made again every time.
    g_head.valid = strlen(name) < sizeof g_head.vr_name;
    if (g_head.valid) {
        strcpy(g_head.vr_name, name);
        g_head.vr_id = vr->id;
        g_head.second = g_time_second;
        g_head.priority = priority;
        g_head.module = module;
        g_head.pid = pid;
    }
    *skip = g_head.skip;
    return g_head.len;
}

struct tesk_terms *globals_terms() {
    return tesk_vgb != nullptr ? tesk_vgb->terms : nullptr;
}

int unbind_cb(struct tesk_vr *tvr, void *arg) {
    // The last binding went and the terminal with it: stop the walk.
    return tesk_vr_unbind_term(tvr, static_cast<tesk_term *>(arg), nullptr) ==
                   TESK_TERM_EXCLUDE_FREED
               ? 1
               : 0;
}

int bind_cb(struct tesk_vr *tvr, void *arg) {
    tesk_vr_bind_term(tvr, static_cast<tesk_term *>(arg), nullptr);
    return 0;
}

int bind_all_cb(struct tesk_term *term, void *arg) {
    tesk_term_bind_all_vr(term, static_cast<tesk_vr *>(arg), nullptr);
    return 0;
}

// The line to tvr's file: queued in a batch, else written at once.
void file_write(struct tesk_vr *tvr, const struct tesk_line *line) {
    if (!g_batch.open) {
        tesk_vr_write_log_file(tvr, line);
        return;
    }
    const char *text;
    uint32_t len;
    pal_tesk_file *file = tesk_vr_line_file(tvr, line, &text, &len);
    if (file == nullptr) {
        return;
    }
    pal_tesk_queue_line(file, text, len);
    uint32_t id = tvr->vr->id;
    if (!g_batch.vr_queued[id]) {
        g_batch.vr_queued[id] = true;
        g_batch.vrs[g_batch.vr_count++] = static_cast<uint16_t>(id);
    }
}

void flush_files() {
    for (uint32_t i = 0; i < g_batch.vr_count; i++) {
        uint16_t id = g_batch.vrs[i];
        g_batch.vr_queued[id] = false;
        tesk_vr *tvr = tesk_vrs_lookup_vr(id);
        if (tvr != nullptr && tvr->file != nullptr) {
            pal_tesk_flush_file(tvr->file);
        }
    }
    g_batch.vr_count = 0;
}

// Writes every terminal's gathered lines; a terminal that fails is dropped.
void flush_terms() {
    g_batch.terms_queued = false;
    struct tesk_terms *all = globals_terms();
    if (all == nullptr) {
        return;
    }
    listnode *next;
    for (listnode *n = all->list.head; n != nullptr; n = next) {
        // Dropping a terminal removes its own nodes only.
        next = n->next;
        auto *term = static_cast<tesk_term *>(n->data);
        if (term->pend_len != 0 && tesk_term_flush(term) == TESK_TERM_WRITE_FAILED) {
            tesk_term_delete(term);
        }
    }
}

}  // namespace

int tesk_vr_forward_log_msg(struct tesk_vr *tvr, uint32_t module, uint32_t pid, int priority,
                            const char *text) {
    return tesk_vr_forward_record(tvr, module, pid, priority, text,
                                  text != nullptr ? static_cast<uint32_t>(strlen(text)) : 0);
}

int tesk_vr_forward_record(struct tesk_vr *tvr, uint32_t module, uint32_t pid, int priority,
                           const char *text, uint32_t len) {
    if (tvr == nullptr) {
        g_stats.no_record++;
        return -1;
    }
    const char *prio =
        static_cast<int8_t>(priority) == -1 ? nullptr : zlog_get_priority_str(priority);
    tesk_line line{};
    uint16_t skip = 0;
    uint32_t head = line_head(tvr->vr, prio, module, pid, &skip);
    tesk_line_finish(&line, g_line_buf, sizeof g_line_buf, head, skip,
                     static_cast<uint16_t>(tvr->vr->id), text, len);
    g_stats.lines++;
    tesk_terms_write(tvr->terms, &line);
    file_write(tvr, &line);
    if (tvr->vr->id != 0) {
        if (tesk_vr *pvr = tesk_vrs_lookup_vr(0)) {
            file_write(pvr, &line);
        }
    }
    return 0;
}

const struct tesk_vr_stats *tesk_vr_stats_get(void) {
    return &g_stats;
}

void tesk_fanout_batch_begin(void) {
    g_batch.open = true;
}

void tesk_fanout_batch_end(void) {
    flush_files();
    if (g_batch.terms_queued) {
        flush_terms();
    }
    g_batch.open = false;
}

void tesk_terms_write(struct tesk_terms *list, const struct tesk_line *line) {
    if (list == nullptr) {
        return;
    }
    listnode *next;
    for (listnode *n = list->list.head; n != nullptr; n = next) {
        next = n->next;
        auto *term = static_cast<tesk_term *>(n->data);
        if (g_batch.open) {
            tesk_term_queue(term, line);
            g_batch.terms_queued = true;
        } else if (tesk_term_write(term, line) == TESK_TERM_WRITE_FAILED) {
            // The next terminal may be unlinked too only if it is this one.
            tesk_term_delete(term);
        }
    }
}

void tesk_terms_broadcast(struct tesk_terms *list, const char *text) {
    char buf[TESK_TERM_BANNER_SIZE];
    int n = zsnprintf(buf, sizeof buf, kBannerFormat, text);
    tesk_line line{};
    line.vr_id = 0;
    line.skip = 0;
    line.len = static_cast<uint16_t>(n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1);
    line.text = buf;
    tesk_terms_write(list, &line);
}

void tesk_term_delete(struct tesk_term *term) {
    if (term == nullptr) {
        return;
    }
    if (term->vr_count <= 0) {
        tesk_term_del_unused(term);
        return;
    }
    tesk_vrs_walk(unbind_cb, term);
}

int tesk_term_bind_all_vr(struct tesk_term *term, struct tesk_vr *tvr, void *) {
    if (term->all_vrs) {
        return tesk_vr_bind_term(tvr, term, nullptr);
    }
    return 0;
}

void tesk_term_bind_every_vr(struct tesk_term *term) {
    term->all_vrs = 1;
    tesk_vrs_walk(bind_cb, term);
}

void tesk_vr_bind_all_terms(struct tesk_vr *tvr) {
    tesk_terms_walk(globals_terms(), bind_all_cb, tvr);
}

void tesk_terms_finish(struct tesk_terms *list) {
    if (list == nullptr) {
        return;
    }
    // Deleting a terminal unlinks it from this list too.
    while (list->list.head != nullptr) {
        auto *term = static_cast<tesk_term *>(list->list.head->data);
        int32_t before = list->list.count;
        tesk_term_delete(term);
        if (list->list.count == before) {
            // Bound nowhere: it goes from here directly.
            tesk_terms_unlink_term(list, term);
            tesk_term_free(term);
        }
    }
    tesk_terms_delete(list);
}

int tesk_terms_init_shutdown(struct tesk_terms *list) {
    if (list == nullptr) {
        return -1;
    }
    tesk_terms_walk(list, tesk_term_mark_shutdown, nullptr);
    if (tesk_vgb != nullptr && tesk_vgb->shutdown_timer == nullptr) {
        tesk_vgb->shutdown_timer = thread_add_timer(tesk_vgb->lg, tesk_terms_shutdown_timer,
                                                    nullptr, TESK_TERM_SHUTDOWN_SECONDS);
    }
    return 0;
}

int tesk_term_shutdown_expire(struct tesk_term *term, void *) {
    if (!term->shutdown_pending) {
        return 0;
    }
    char text[] = TESK_TERM_EXPIRE_TEXT;
    tesk_line line{};
    line.len = static_cast<uint16_t>(sizeof text - 1);
    line.text = text;
    tesk_term_write(term, &line);
    tesk_term_delete(term);
    return 0;
}

int tesk_terms_shutdown_timer(struct thread *) {
    if (tesk_vgb == nullptr) {
        return 0;
    }
    tesk_vgb->shutdown_timer = nullptr;
    tesk_terms_walk(tesk_vgb->terms, tesk_term_shutdown_expire, nullptr);
    return 0;
}
