/* Terminals that watch the log: one list of every terminal the daemon knows,
 * one per virtual router of the terminals bound to it. Terminals and their
 * lists are containers: what crosses to the virtual routers (dropping a
 * failed terminal, banners, expiry) is the fan-out's (teskd/tesk_fanout.h). */
#ifndef KORVI_TESKD_TESK_TERM_H
#define KORVI_TESKD_TESK_TERM_H

#include <stdint.h>

#include "lib/core/list.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct tesk_line;

#define TESK_TERM_KIND_TTY 1
#define TESK_TERM_KIND_SOCK 2

/* tesk_term_write: the line was taken (or missed and counted). */
#define TESK_TERM_WRITE_OK 0
/* The terminal failed for good and is to be dropped. */
#define TESK_TERM_WRITE_FAILED 3

/* tesk_term_exclude_vr: the last binding went and the terminal is freed. */
enum { TESK_TERM_EXCLUDE_FREED = 2 };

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
    /* Lines gathered by tesk_term_queue for one write, and where each of
     * them ends in pend. */
    char *pend;
    uint32_t pend_len;
    uint32_t pend_cap;
    uint32_t *pend_ends;
    uint32_t pend_lines;
    uint32_t pend_ends_cap;
};

struct tesk_terms {
    struct list list;
    int32_t pvr_terms;
    int32_t vr_terms;
};

typedef int (*tesk_term_walk_fn)(struct tesk_term *term, void *arg);

struct tesk_terms *tesk_terms_new(void);
/* Frees the list record only. */
void tesk_terms_delete(struct tesk_terms *list);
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
/* One binding less; at none the terminal leaves the globals' list and is
 * freed, and TESK_TERM_EXCLUDE_FREED is returned; else 0. */
int tesk_term_exclude_vr(struct tesk_term *term, void *ignored);
void tesk_term_del_unused(struct tesk_term *term);
int tesk_term_mark_shutdown(struct tesk_term *term, void *arg);

/* Gathers the line (from skip on for a session of another virtual router
 * than 0) for the next tesk_term_flush. */
void tesk_term_queue(struct tesk_term *term, const struct tesk_line *line);
/* Writes what is left of a line taken in part and every gathered line with
 * one call, without blocking. The terminal shows whole lines only: the rest
 * of a line it took in part goes first next time, the lines it could not
 * take at all are missed and counted. TESK_TERM_WRITE_OK, or
 * TESK_TERM_WRITE_FAILED when the terminal failed for good. */
int tesk_term_flush(struct tesk_term *term);
/* tesk_term_queue and tesk_term_flush of one line. */
int tesk_term_write(struct tesk_term *term, const struct tesk_line *line);

#ifdef __cplusplus
}
#endif

#endif
