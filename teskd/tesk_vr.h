/* The log daemon's record of a virtual router: its terminals and log file.
 * A container: the fan-out (teskd/tesk_fanout.h) writes lines through it. */
#ifndef KORVI_TESKD_TESK_VR_H
#define KORVI_TESKD_TESK_VR_H

#include <stdint.h>
#include <stdio.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct tesk_term;
struct tesk_terms;
struct tesk_line;
struct pal_tesk_file;

#define TESK_LOG_DIR "/var/local/korvi/log"
#define TESK_PVR_DIR "pvr"

/* Log-file kinds: which path a name gives. */
#define TESK_LOG_KIND_PVR_DEFAULT 0
#define TESK_LOG_KIND_PVR_RELATIVE 1
#define TESK_LOG_KIND_PVR_ABSOLUTE 2
#define TESK_LOG_KIND_VR_DEFAULT 3
#define TESK_LOG_KIND_VR_RELATIVE 4

#define TESK_ERR_FILE_ALLOC -3002
#define TESK_ERR_FILE_OPEN -3003

struct tesk_vr {
    struct kva_vr *vr;
    uint16_t name_len;
    struct tesk_terms *terms;
    struct pal_tesk_file *file;
};

typedef int (*tesk_vr_walk_fn)(struct tesk_vr *tvr, void *arg);

struct tesk_vr *tesk_vr_new(const char *name, uint32_t id);
int tesk_vrs_walk(tesk_vr_walk_fn fn, void *arg);
void tesk_vrs_delete(void);
/* The record of an existing virtual router; never creates one. */
struct tesk_vr *tesk_vrs_lookup_vr(uint32_t id);
int tesk_vr_bind_term(struct tesk_vr *tvr, struct tesk_term *term, void *ignored);
/* 0 when it was not bound, else what tesk_term_exclude_vr returns
 * (TESK_TERM_EXCLUDE_FREED when that was its last binding). */
int tesk_vr_unbind_term(struct tesk_vr *tvr, struct tesk_term *term, void *ignored);

int tesk_vr_open_log_file(struct tesk_vr *tvr, int kind, const char *name);
int tesk_vr_close_log_file(struct tesk_vr *tvr);
int tesk_vr_reset_log_file(struct tesk_vr *tvr);
int tesk_vr_get_log_file(struct tesk_vr *tvr, FILE **out);
/* The file of tvr that takes line, with the part of it that goes there:
 * router 0's file takes every line whole, another router's only its own
 * lines from skip on; both without the final "\r\n". NULL when none. */
struct pal_tesk_file *tesk_vr_line_file(struct tesk_vr *tvr, const struct tesk_line *line,
                                        const char **text, uint32_t *len);
/* Writes the line to tvr's file at once, as tesk_vr_line_file says. */
void tesk_vr_write_log_file(struct tesk_vr *tvr, const struct tesk_line *line);

void tesk_vr_proto_delete(struct tesk_vr *tvr);
void tesk_vr_delete(struct tesk_vr *tvr);
int tesk_vr_proto_delete_cb(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
