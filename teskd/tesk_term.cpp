// Terminal subscriptions. A terminal path comes from a command, so only a
// character device that is a tty under /dev is ever opened, and it is
// written without blocking: a terminal that stops reading misses lines
// instead of holding up the daemon and every module behind it. Terminals
// call nothing of the virtual routers: the fan-out binds and drops them.
#include "teskd/tesk_term.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "lib/core/memory.h"
#include "pal/pal_memory.h"
#include "teskd/pal_tesk.h"
#include "teskd/tesk_globals.h"
#include "teskd/tesk_line.h"

namespace {

// Accepts a path only when it starts with TESK_TERM_DEV_DIR and is longer than it, so "/dev/"
// alone and "/devx" are refused. A path that tesk_path_has_dotdot flags is refused too.
bool path_acceptable(const char *path) {
    std::string_view p(path);
    std::string_view dir(TESK_TERM_DEV_DIR);
    if (p.size() <= dir.size() || p.substr(0, dir.size()) != dir) {
        return false;
    }
    // No climbing out of /dev.
    return tesk_path_has_dotdot(path) == 0;
}

// The checks run on the opened descriptor rather than on the name: the open never follows a final
// link and never makes the device a controlling terminal. fstat and isatty must then confirm a
// character-device tty. On success rdev receives the device number that later lookups compare. On
// any failure the descriptor is closed, -1 is returned and rdev is left untouched.
int open_tty(const char *path, uint64_t *rdev) {
    if (!path_acceptable(path)) {
        return -1;
    }
    int fd = open(path, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || isatty(fd) != 1) {
        close(fd);
        return -1;
    }
    *rdev = st.st_rdev;
    return fd;
}

// Null before the globals exist. tesk_terms_link_term then returns -1, so tesk_term_new frees the
// terminal; unlinking does nothing.
struct tesk_terms *globals_terms() {
    return tesk_vgb != nullptr ? tesk_vgb->terms : nullptr;
}

// EINTR is grouped with EAGAIN, so a write that took nothing for either reason counts as zero
// bytes taken rather than a failed terminal.
bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Returns buf unchanged when need fits. Otherwise cap doubles, or jumps straight to need when
// doubling falls short: cap 0 and need 40 give 40; cap 40 and need 50 give 80. cap is updated
// before the reallocation, and the caller must replace buf with the result.
template <typename T>
T *grow(T *buf, uint32_t *cap, uint32_t need) {
    if (need <= *cap) {
        return buf;
    }
    uint32_t grown = *cap * 2 > need ? *cap * 2 : need;
    *cap = grown;
    return static_cast<T *>(mfh_realloc(MTYPE_TESK_TERM, buf, grown * sizeof(T)));
}

// Appends the text to pend and records its end offset in pend_ends. Queueing lines of 10 and 6
// bytes leaves pend_len 16 and pend_ends {10, 16}; flush compares those ends with the byte count
// written to tell which lines went out whole.
void queue_bytes(struct tesk_term *term, const char *text, uint32_t len) {
    term->pend = grow(term->pend, &term->pend_cap, term->pend_len + len);
    term->pend_ends = grow(term->pend_ends, &term->pend_ends_cap, term->pend_lines + 1);
    memcpy(term->pend + term->pend_len, text, len);
    term->pend_len += len;
    term->pend_ends[term->pend_lines++] = term->pend_len;
}

// Empties the gathered lines but keeps both buffers and their capacities for the next flush.
void clear_queue(struct tesk_term *term) {
    term->pend_len = 0;
    term->pend_lines = 0;
}

// rest grows only when len exceeds rest_len. memmove is needed because flush passes a pointer
// inside rest itself, and then len is never larger than rest_len.
void keep_rest(struct tesk_term *term, const char *text, uint32_t len) {
    if (len > term->rest_len) {
        term->rest = static_cast<char *>(mfh_realloc(MTYPE_TESK_TERM, term->rest, len));
    }
    memmove(term->rest, text, len);
    term->rest_len = len;
}

// Only these two kinds can be written; flush fails any other.
bool kind_known(const struct tesk_term *term) {
    return term->kind == TESK_TERM_KIND_TTY || term->kind == TESK_TERM_KIND_SOCK;
}

}  // namespace

// Both counters start at zero from calloc; tesk_term_cmp and tesk_term_free are handed to the list
// as its compare and free functions.
struct tesk_terms *tesk_terms_new(void) {
    auto *list = static_cast<tesk_terms *>(mfh_calloc(MTYPE_TESK_TERM, sizeof(tesk_terms)));
    link_list_init(&list->list, tesk_term_cmp, tesk_term_free);
    return list;
}

// A null list is ignored; every node is deleted before the record itself is freed.
void tesk_terms_delete(struct tesk_terms *list) {
    if (list == nullptr) {
        return;
    }
    while (list->list.head != nullptr) {
        list_delete_node(&list->list, list->list.head);
    }
    pal_mem_free(MTYPE_TESK_TERM, list);
}

// First an exact string match; failing that, the path is checked, stat'd and matched by device
// number. That way "/dev//pts/3" finds the entry opened as "/dev/pts/3". The third argument is
// unused.
struct tesk_term *tesk_terms_lookup(struct tesk_terms *list, const char *path, void *) {
    if (list == nullptr || path == nullptr) {
        return nullptr;
    }
    for (listnode *n = list->list.head; n != nullptr; n = n->next) {
        auto *term = static_cast<tesk_term *>(n->data);
        if (strcmp(term->path, path) == 0) {
            return term;
        }
    }
    // Another spelling of a known device ("/dev//pts/3", "/dev/./pts/3").
    struct stat st {};
    if (!path_acceptable(path) || stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return nullptr;
    }
    return tesk_terms_lookup_dev(list, st.st_rdev);
}

// Linear scan; the first terminal with that device number wins.
struct tesk_term *tesk_terms_lookup_dev(struct tesk_terms *list, uint64_t rdev) {
    if (list == nullptr) {
        return nullptr;
    }
    for (listnode *n = list->list.head; n != nullptr; n = n->next) {
        auto *term = static_cast<tesk_term *>(n->data);
        if (term->rdev == rdev) {
            return term;
        }
    }
    return nullptr;
}

// The same terminal is linked into the globals' list and into each router list it is bound to, and
// every list keeps its own counts. pvr_session picks pvr_terms, anything else vr_terms, and
// nothing is counted when listnode_add fails.
int tesk_terms_link_term(struct tesk_terms *list, struct tesk_term *term) {
    if (list == nullptr || term == nullptr || listnode_add(&list->list, term) == nullptr) {
        return -1;
    }
    if (term->pvr_session) {
        list->pvr_terms++;
    } else {
        list->vr_terms++;
    }
    return 0;
}

// A terminal not in this list changes nothing. pvr_session must not change while the terminal is
// linked, or the wrong counter is decremented.
void tesk_terms_unlink_term(struct tesk_terms *list, struct tesk_term *term) {
    if (list == nullptr || term == nullptr || listnode_lookup(&list->list, term) == nullptr) {
        return;
    }
    if (term->pvr_session) {
        list->pvr_terms--;
    } else {
        list->vr_terms--;
    }
    listnode_delete(&list->list, term);
}

void tesk_terms_walk(struct tesk_terms *list, tesk_term_walk_fn fn, void *arg) {
    if (list == nullptr || fn == nullptr) {
        return;
    }
    listnode *next;
    // next is read before the callback, so fn may unlink and free the current terminal.
    for (listnode *n = list->list.head; n != nullptr; n = next) {
        next = n->next;
        fn(static_cast<tesk_term *>(n->data), arg);
    }
}

// Returns the first non-zero callback result at once; 0 when every call returned 0 or the list or
// fn is null.
int tesk_terms_walk_with_abort(struct tesk_terms *list, tesk_term_walk_fn fn, void *arg) {
    if (list == nullptr || fn == nullptr) {
        return 0;
    }
    listnode *next;
    for (listnode *n = list->list.head; n != nullptr; n = next) {
        next = n->next;
        int ret = fn(static_cast<tesk_term *>(n->data), arg);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// Orders by path text; two spellings of one device compare unequal here.
int tesk_term_cmp(void *a, void *b) {
    return strcmp(static_cast<tesk_term *>(a)->path, static_cast<tesk_term *>(b)->path);
}

// Closes the descriptor and frees the buffers and the path, but never unlinks: callers must remove
// the terminal from every list first.
void tesk_term_free(void *data) {
    auto *term = static_cast<tesk_term *>(data);
    if (term == nullptr) {
        return;
    }
    if (term->fd >= 0) {
        close(term->fd);
    }
    pal_mem_free(MTYPE_TESK_TERM, term->rest);
    pal_mem_free(MTYPE_TESK_TERM, term->pend);
    pal_mem_free(MTYPE_TESK_TERM, term->pend_ends);
    pal_mem_free(MTYPE_TESK_TERM, term->path);
    pal_mem_free(MTYPE_TESK_TERM, term);
}

struct tesk_term *tesk_term_new(const char *path, uint32_t vr_id) {
    if (path == nullptr) {
        return nullptr;
    }
    // The path is copied before the open, so tesk_term_free can release it on the failure path
    // below.
    auto *term = static_cast<tesk_term *>(mfh_calloc(MTYPE_TESK_TERM, sizeof(tesk_term)));
    term->kind = TESK_TERM_KIND_TTY;
    term->path = mfh_strdup(MTYPE_TESK_TERM, path);
    term->fd = open_tty(path, &term->rdev);
    if (term->fd < 0) {
        tesk_term_free(term);
        return nullptr;
    }
    term->vr_id = vr_id;
    // vr_id 0 marks a session of the privileged router, which tesk_term_queue gives whole lines.
    term->pvr_session = vr_id == 0 ? 1 : 0;
    // The new terminal starts with vr_count 0 and sits only in the globals' list;
    // tesk_vr_bind_term adds router bindings.
    if (tesk_terms_link_term(globals_terms(), term) != 0) {
        tesk_term_free(term);
        return nullptr;
    }
    return term;
}

// Called by tesk_vr_bind_term only after a new link, so vr_count matches the number of routers
// holding the terminal.
int tesk_term_include_vr(struct tesk_term *term, void *) {
    term->vr_count++;
    return 0;
}

// After TESK_TERM_EXCLUDE_FREED the caller must not touch term again.
int tesk_term_exclude_vr(struct tesk_term *term, void *) {
    term->vr_count--;
    if (term->vr_count > 0) {
        return 0;
    }
    tesk_terms_unlink_term(globals_terms(), term);
    tesk_term_free(term);
    return TESK_TERM_EXCLUDE_FREED;
}

// Frees a terminal no router holds, for example one made by tesk_term_new but never bound; a bound
// one is left alone.
void tesk_term_del_unused(struct tesk_term *term) {
    if (term != nullptr && term->vr_count <= 0) {
        tesk_terms_unlink_term(globals_terms(), term);
        tesk_term_free(term);
    }
}

// Only sets the flag; nothing in this file reads it.
int tesk_term_mark_shutdown(struct tesk_term *term, void *) {
    term->shutdown_pending = 1;
    return 0;
}

void tesk_term_queue(struct tesk_term *term, const struct tesk_line *line) {
    // A skip past the line is clamped, so an empty entry is queued instead of the length
    // underflowing. For example, len 40 and skip 12 queue 28 bytes.
    uint16_t skip = term->pvr_session ? 0 : line->skip;
    if (skip > line->len) {
        skip = line->len;
    }
    queue_bytes(term, line->text + skip, static_cast<uint32_t>(line->len - skip));
}

int tesk_term_flush(struct tesk_term *term) {
    if (!kind_known(term)) {
        clear_queue(term);
        return TESK_TERM_WRITE_FAILED;
    }
    if (term->rest_len == 0 && term->pend_len == 0) {
        clear_queue(term);
        return TESK_TERM_WRITE_OK;
    }
    // rest goes first in the same writev, so a line left unfinished earlier is completed before
    // any new one.
    iovec iov[2];
    int count = 0;
    if (term->rest_len != 0) {
        iov[count++] = {term->rest, term->rest_len};
    }
    if (term->pend_len != 0) {
        iov[count++] = {term->pend, term->pend_len};
    }
    ssize_t n = writev(term->fd, iov, count);
    // A real error drops the queue and reports failure. EAGAIN, EWOULDBLOCK or EINTR carry on as
    // zero bytes written.
    if (n < 0 && !would_block()) {
        clear_queue(term);
        return TESK_TERM_WRITE_FAILED;
    }
    auto done = n < 0 ? 0u : static_cast<uint32_t>(n);
    if (done < term->rest_len) {
        // The line begun earlier is still unfinished: nothing new goes out.
        keep_rest(term, term->rest + done, term->rest_len - done);
        // None of the gathered lines got a byte out, so all of them count as missed.
        term->missed += term->pend_lines;
        clear_queue(term);
        return TESK_TERM_WRITE_OK;
    }
    // done now counts the bytes of pend written. For example, with rest 5, ends {10, 16} and n 18:
    // done is 13, one line is whole, bytes 13 to 16 become rest, and nothing is missed.
    done -= term->rest_len;
    term->rest_len = 0;
    uint32_t taken = 0;
    while (taken < term->pend_lines && term->pend_ends[taken] <= done) {
        taken++;
    }
    if (taken < term->pend_lines) {
        uint32_t begin = taken > 0 ? term->pend_ends[taken - 1] : 0;
        if (done > begin) {
            // Taken in part: the rest goes before anything else.
            keep_rest(term, term->pend + done, term->pend_ends[taken] - done);
            taken++;
        }
        // Lines after the partial one got no byte out. For example, with rest 5 and n 10: done is
        // 5, the first line's last 5 bytes become rest, and the second line is missed.
        term->missed += term->pend_lines - taken;
    }
    clear_queue(term);
    return TESK_TERM_WRITE_OK;
}

// Anything gathered earlier by tesk_term_queue goes out in the same write.
int tesk_term_write(struct tesk_term *term, const struct tesk_line *line) {
    tesk_term_queue(term, line);
    return tesk_term_flush(term);
}
