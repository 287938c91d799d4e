/* The fan-out between terminals and virtual routers: every record becomes
 * one line that goes to the terminals bound to its virtual router and to the
 * files; a terminal that fails is unbound everywhere and dropped; banners,
 * binding to all and the expiry after the management module leaves. The
 * terminals and the virtual-router records below it call nothing of it. */
#ifndef KORVI_TESKD_TESK_FANOUT_H
#define KORVI_TESKD_TESK_FANOUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct thread;
struct tesk_line;
struct tesk_term;
struct tesk_terms;
struct tesk_vr;

/* Counters of the fan-out, for tests and reports. */
struct tesk_vr_stats {
    uint64_t lines;
    uint64_t no_record; /* records for a virtual router the daemon does not serve */
};

/* Formats the record's line once and writes it to the router's terminals,
 * its file and, for every router but 0, router 0's file. -1 for a NULL
 * tvr, else 0. */
int tesk_vr_forward_log_msg(struct tesk_vr *tvr, uint32_t module, uint32_t pid, int priority,
                            const char *text);
/* The same for a text of len bytes that need not end in a zero byte. */
int tesk_vr_forward_record(struct tesk_vr *tvr, uint32_t module, uint32_t pid, int priority,
                           const char *text, uint32_t len);
const struct tesk_vr_stats *tesk_vr_stats_get(void);

/* Between these two, the lines of every file and every terminal are
 * gathered, and each file and terminal gets its lines with one write at
 * the end; outside, each line is written at once. */
void tesk_fanout_batch_begin(void);
void tesk_fanout_batch_end(void);

/* Writes the line to every terminal of the list; a terminal that fails is
 * dropped (tesk_term_delete). */
void tesk_terms_write(struct tesk_terms *list, const struct tesk_line *line);
/* The banner "\r\n\r\n#### TESKD: <text> ####\r\n\r\n" to every terminal of
 * the list, whole on every session. */
void tesk_terms_broadcast(struct tesk_terms *list, const char *text);

/* Unbinds the terminal from every virtual router; the last unbinding frees
 * it. A terminal bound nowhere is freed at once. */
void tesk_term_delete(struct tesk_term *term);
/* Binds the terminal to tvr when it is subscribed to every router. */
int tesk_term_bind_all_vr(struct tesk_term *term, struct tesk_vr *tvr, void *ignored);
/* Subscribes the terminal to every router: marked, and bound to each. */
void tesk_term_bind_every_vr(struct tesk_term *term);
/* Binds a router's new record to every terminal subscribed to all. */
void tesk_vr_bind_all_terms(struct tesk_vr *tvr);
/* Drops every terminal of the list, then the list. */
void tesk_terms_finish(struct tesk_terms *list);

/* The expiry after the management module leaves: every terminal is marked
 * and, TESK_TERM_SHUTDOWN_SECONDS later, each still marked gets
 * TESK_TERM_EXPIRE_TEXT and is dropped. */
int tesk_terms_init_shutdown(struct tesk_terms *list);
int tesk_terms_shutdown_timer(struct thread *t);
int tesk_term_shutdown_expire(struct tesk_term *term, void *arg);

#ifdef __cplusplus
}
#endif

#endif
