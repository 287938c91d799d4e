/* Terminals that watch the log: one list of every terminal the daemon knows,
 * one per virtual router of the terminals bound to it. */
#ifndef KORVI_TESKD_TESK_TERM_H
#define KORVI_TESKD_TESK_TERM_H

#include <stdint.h>

#include "lib/core/list.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct thread;
struct tesk_line;
struct tesk_vr;

#define TESK_TERM_KIND_TTY 1
#define TESK_TERM_KIND_SOCK 2

/* tesk_term_write: the line was taken (or missed and counted). */
#define TESK_TERM_WRITE_OK 0
/* The terminal failed for good and is to be dropped. */
#define TESK_TERM_WRITE_FAILED 3

/* Only devices below this directory can be terminals. */
#define TESK_TERM_DEV_DIR "/dev/"

#define TESK_TERM_BANNER_SIZE 256
#define TESK_TERM_EXPIRE_TEXT "\r\n\r\n #### TESK sesion time out after OMU shutdown #### \r\n\r\n"

struct tesk_term {
    uint32_t kind;
    uint32_t vr_id;
    uint32_t pvr_session;
    uint32_t all_vrs;
    uint32_t shutdown_pending;
    char *path;
    int32_t fd;
    int32_t vr_count;
    /* Lines it could not take at once: a terminal never stalls the daemon. */
    uint32_t missed;
    /* The rest of a line it took only in part, written before any other so
     * that the terminal shows whole lines. */
    char *rest;
    uint32_t rest_len;
    /* The device: one terminal has many spellings of its path, and is the
     * same terminal whatever the spelling. */
    uint64_t rdev;
};

struct tesk_terms {
    struct list list;
    int32_t pvr_terms;
    int32_t vr_terms;
};

typedef int (*tesk_term_walk_fn)(struct tesk_term *term, void *arg);

struct tesk_terms *tesk_terms_new(void);
void tesk_terms_delete(struct tesk_terms *list);
void tesk_terms_finish(struct tesk_terms *list);
/* The terminal of that path: the same path, or the same device under
 * another spelling. */
struct tesk_term *tesk_terms_lookup(struct tesk_terms *list, const char *path, void *ignored);
/* The terminal of that device in the list, or NULL. */
struct tesk_term *tesk_terms_lookup_dev(struct tesk_terms *list, uint64_t rdev);
int tesk_terms_link_term(struct tesk_terms *list, struct tesk_term *term);
void tesk_terms_unlink_term(struct tesk_terms *list, struct tesk_term *term);
void tesk_terms_walk(struct tesk_terms *list, tesk_term_walk_fn fn, void *arg);
int tesk_terms_walk_with_abort(struct tesk_terms *list, tesk_term_walk_fn fn, void *arg);

/* Opens the device (a tty under /dev, never following a link, never
 * blocking) and links the terminal into the globals' list; NULL on failure. */
struct tesk_term *tesk_term_new(const char *path, uint32_t vr_id);
int tesk_term_cmp(void *a, void *b);
void tesk_term_free(void *term);
int tesk_term_include_vr(struct tesk_term *term, void *ignored);
int tesk_term_exclude_vr(struct tesk_term *term, void *ignored);
void tesk_term_del_unused(struct tesk_term *term);
void tesk_term_delete(struct tesk_term *term);
int tesk_term_bind_all_vr(struct tesk_term *term, struct tesk_vr *tvr, void *ignored);

int tesk_term_write(struct tesk_term *term, const struct tesk_line *line);
void tesk_terms_write(struct tesk_terms *list, const struct tesk_line *line);
void tesk_terms_broadcast(struct tesk_terms *list, const char *text);

int tesk_terms_init_shutdown(struct tesk_terms *list);
int tesk_terms_shutdown_timer(struct thread *t);
int tesk_term_shutdown_expire(struct tesk_term *term, void *arg);
int tesk_term_mark_shutdown(struct tesk_term *term, void *arg);

#ifdef __cplusplus
}
#endif

#endif
