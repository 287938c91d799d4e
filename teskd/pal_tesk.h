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
    /* Lines lost because the file was not open; the open is retried on the
     * next line. */
    uint32_t drops;
    /* Lines in the stream's buffer not yet written: always 0 now that every
     * line is written at once; kept for pal_tesk_flush_file. */
    uint32_t unflushed;
};

/* Creates the missing directories of path (mode 0750) and opens it for
 * appending; size starts at the file's length. 0, or -1. */
int pal_tesk_open_file(struct pal_tesk_file *file, const char *path, uint32_t limit);
int pal_tesk_close_file(struct pal_tesk_file *file);
/* Rotates now: the file becomes the backup, writing goes on in a new one. */
int pal_tesk_shift_files(struct pal_tesk_file *file);
/* Writes text and "\n" to the file in one write, counts n and rotates at the
 * limit; a line that cannot be written is counted in drops.
 * pal_tesk_flush_file writes what a stream buffer may hold (nothing). */
int pal_tesk_write_file(struct pal_tesk_file *file, const char *text, uint32_t n);
int pal_tesk_flush_file(struct pal_tesk_file *file);

#ifdef __cplusplus
}
#endif

#endif
