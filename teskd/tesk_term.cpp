// Terminal subscriptions. A terminal path comes from a command, so only a
// character device that is a tty under /dev is ever opened, and it is
// written without blocking: a terminal that stops reading misses lines
// instead of holding up the daemon and every module behind it.
#include "teskd/tesk_term.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"
#include "teskd/tesk.h"
#include "teskd/tesk_line.h"
#include "teskd/tesk_vr.h"

namespace {

constexpr char kBannerFormat[] = "\r\n\r\n#### TESKD: %s ####\r\n\r\n";

bool path_acceptable(const char *path) {
    std::string_view p(path);
    std::string_view dir(TESK_TERM_DEV_DIR);
    if (p.size() <= dir.size() || p.substr(0, dir.size()) != dir) {
        return false;
    }
    // No climbing out of /dev.
    return tesk_path_has_dotdot(path) == 0;
}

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

struct tesk_terms *globals_terms() {
    return tesk_vgb != nullptr ? tesk_vgb->terms : nullptr;
}

bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Finishes a line taken in part: true when nothing is left of it.
bool flush_rest(struct tesk_term *term, bool *failed) {
    if (term->rest_len == 0) {
        return true;
    }
    ssize_t n = write(term->fd, term->rest, term->rest_len);
    if (n < 0) {
        *failed = !would_block();
        return false;
    }
    auto done = static_cast<uint32_t>(n);
    memmove(term->rest, term->rest + done, term->rest_len - done);
    term->rest_len -= done;
    return term->rest_len == 0;
}

int write_all_whole(struct tesk_term *term, const char *text, size_t len) {
    bool failed = false;
    if (!flush_rest(term, &failed)) {
        if (failed) {
            return TESK_TERM_WRITE_FAILED;
        }
        term->missed++;
        return TESK_TERM_WRITE_OK;
    }
    ssize_t n = write(term->fd, text, len);
    if (n == static_cast<ssize_t>(len)) {
        return TESK_TERM_WRITE_OK;
    }
    if (n < 0) {
        if (!would_block()) {
            return TESK_TERM_WRITE_FAILED;
        }
        // Full for now: this line is missed, the terminal stays.
        term->missed++;
        return TESK_TERM_WRITE_OK;
    }
    // Taken in part: keep the rest for the next write.
    auto done = static_cast<size_t>(n);
    term->rest = static_cast<char *>(mfh_realloc(MTYPE_TESK_TERM, term->rest, len - done));
    memcpy(term->rest, text + done, len - done);
    term->rest_len = static_cast<uint32_t>(len - done);
    return TESK_TERM_WRITE_OK;
}

}  // namespace

struct tesk_terms *tesk_terms_new(void) {
    auto *list = static_cast<tesk_terms *>(mfh_calloc(MTYPE_TESK_TERM, sizeof(tesk_terms)));
    link_list_init(&list->list, tesk_term_cmp, tesk_term_free);
    return list;
}

void tesk_terms_delete(struct tesk_terms *list) {
    if (list == nullptr) {
        return;
    }
    while (list->list.head != nullptr) {
        list_delete_node(&list->list, list->list.head);
    }
    pal_mem_free(MTYPE_TESK_TERM, list);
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
    for (listnode *n = list->list.head; n != nullptr; n = next) {
        next = n->next;
        fn(static_cast<tesk_term *>(n->data), arg);
    }
}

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

int tesk_term_cmp(void *a, void *b) {
    return strcmp(static_cast<tesk_term *>(a)->path, static_cast<tesk_term *>(b)->path);
}

void tesk_term_free(void *data) {
    auto *term = static_cast<tesk_term *>(data);
    if (term == nullptr) {
        return;
    }
    if (term->fd >= 0) {
        close(term->fd);
    }
    pal_mem_free(MTYPE_TESK_TERM, term->rest);
    pal_mem_free(MTYPE_TESK_TERM, term->path);
    pal_mem_free(MTYPE_TESK_TERM, term);
}

struct tesk_term *tesk_term_new(const char *path, uint32_t vr_id) {
    if (path == nullptr) {
        return nullptr;
    }
    auto *term = static_cast<tesk_term *>(mfh_calloc(MTYPE_TESK_TERM, sizeof(tesk_term)));
    term->kind = TESK_TERM_KIND_TTY;
    term->path = mfh_strdup(MTYPE_TESK_TERM, path);
    term->fd = open_tty(path, &term->rdev);
    if (term->fd < 0) {
        tesk_term_free(term);
        return nullptr;
    }
    term->vr_id = vr_id;
    term->pvr_session = vr_id == 0 ? 1 : 0;
    if (tesk_terms_link_term(globals_terms(), term) != 0) {
        tesk_term_free(term);
        return nullptr;
    }
    return term;
}

int tesk_term_include_vr(struct tesk_term *term, void *) {
    term->vr_count++;
    return 0;
}

int tesk_term_exclude_vr(struct tesk_term *term, void *) {
    term->vr_count--;
    if (term->vr_count > 0) {
        return 0;
    }
    tesk_terms_unlink_term(globals_terms(), term);
    tesk_term_free(term);
    return 2;
}

void tesk_term_del_unused(struct tesk_term *term) {
    if (term != nullptr && term->vr_count <= 0) {
        tesk_terms_unlink_term(globals_terms(), term);
        tesk_term_free(term);
    }
}

namespace {

int unbind_cb(struct tesk_vr *tvr, void *arg) {
    // 2: the last binding went and the terminal is freed; stop the walk.
    return tesk_vr_unbind_term(tvr, static_cast<tesk_term *>(arg), nullptr) == 2 ? 1 : 0;
}

}  // namespace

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

int tesk_term_write(struct tesk_term *term, const struct tesk_line *line) {
    if (term->kind != TESK_TERM_KIND_TTY && term->kind != TESK_TERM_KIND_SOCK) {
        return TESK_TERM_WRITE_FAILED;
    }
    uint16_t skip = term->pvr_session ? 0 : line->skip;
    if (skip > line->len) {
        skip = line->len;
    }
    return write_all_whole(term, line->text + skip, line->len - skip);
}

void tesk_terms_write(struct tesk_terms *list, const struct tesk_line *line) {
    if (list == nullptr) {
        return;
    }
    listnode *next;
    for (listnode *n = list->list.head; n != nullptr; n = next) {
        next = n->next;
        auto *term = static_cast<tesk_term *>(n->data);
        if (tesk_term_write(term, line) == TESK_TERM_WRITE_FAILED) {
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

int tesk_term_mark_shutdown(struct tesk_term *term, void *) {
    term->shutdown_pending = 1;
    return 0;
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
    const char *text = TESK_TERM_EXPIRE_TEXT;
    write_all_whole(term, text, strlen(text));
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
