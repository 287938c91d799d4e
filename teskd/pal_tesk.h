/* Size-limited log files of the log daemon: a text file that is rotated into
 * one backup (path + ".1") when it reaches its limit. */
#ifndef KORVI_TESKD_PAL_TESK_H
#define KORVI_TESKD_PAL_TESK_H

#include <stdint.h>
#include <stdio.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The size at which the daemon's files rotate. */
#define PAL_TESK_FILE_LIMIT 10485760u

struct pal_tesk_file {
    FILE *fp; /* NULL while the file could not be reopened after a rotation */
    char *path;
    char *name;
    uint32_t limit;
    uint32_t size;
    /* Lines lost: the file was not open (the open is retried on the next
     * line) or the disk took only part of them. */
    uint32_t drops;
    /* Lines queued by pal_tesk_queue_line and not yet written. */
    uint32_t unflushed;
    /* The queued lines, each with its "\n", and their counted length. */
    char *pend;
    uint32_t pend_len;
    uint32_t pend_cap;
    uint32_t pend_size;
};

/* Creates the missing directories of path (mode 0750) and opens it for
 * appending; size starts at the file's length. 0, or -1 with errno saying
 * why. */
int pal_tesk_open_file(struct pal_tesk_file *file, const char *path, uint32_t limit);
int pal_tesk_close_file(struct pal_tesk_file *file);
/* Rotates now: the file becomes the backup, writing goes on in a new one. */
int pal_tesk_shift_files(struct pal_tesk_file *file);
/* Writes text and "\n" to the file in one write, counts n and rotates at the
 * limit. A line is in the file whole or not at all: after a short write the
 * file is cut back to where the line began and the line counted in drops. */
int pal_tesk_write_file(struct pal_tesk_file *file, const char *text, uint32_t n);
/* Queues text and "\n" for pal_tesk_flush_file, which writes every queued
 * line with one call. A line that brings the file to its limit is written
 * at once with those before it and the file rotated, so no line is split
 * across generations. Returns 1 when the queue was empty before. */
int pal_tesk_queue_line(struct pal_tesk_file *file, const char *text, uint32_t n);
int pal_tesk_flush_file(struct pal_tesk_file *file);
/* 1 when a path has a ".." component: configured names may not climb out. */
int tesk_path_has_dotdot(const char *path);

#ifdef __cplusplus
}
#endif

#endif
