/* Paged output of a terminal session, as a state machine over the
 * session's status (lib/cli/cli.h): 0 normal, 2 a page waits for a key,
 * 3 a command's output is being produced bit by bit (a continuation), 4 a
 * page of that output waits for a key. Each step moves the next page from
 * the session's output to the queue of its socket and says what comes
 * next; the owner does the writing, the waiting and the calling. */
#ifndef KORVI_LIB_CLI_VTY_PAGER_H
#define KORVI_LIB_CLI_VTY_PAGER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct buffer;

/* Where counting stopped when a page ended with the output. */
struct vty_pager {
    int32_t col;
    int32_t line;
};

/* What the owner does after a step (bits). */
#define VTY_PAGER_CONTINUE 0x1 /* ask the continuation for more output */
#define VTY_PAGER_PROMPT 0x2   /* paged output is over: show the prompt */

/* 1 while a page waits for a key (status 2 or 4). */
int vty_pager_waiting(int status);
/* A new command's output starts counting afresh. */
void vty_pager_reset(struct vty_pager *pager);
/* Moves the next page of `out` to the end of `to`. `lines` is the
 * terminal length (-1: the window's `height`, 0: no pages); a page holds
 * one line less than the length, lines of `width` columns, and ends with
 * " --More-- " while output is left (after wiping the prompt before it).
 * `cont` tells whether a continuation may add output. Returns the status
 * after the step; *todo gets the VTY_PAGER_* bits. */
int vty_pager_step(struct vty_pager *pager, int status, struct buffer *out, struct buffer *to,
                   int lines, int width, int height, int cont, int *todo);

#ifdef __cplusplus
}
#endif

#endif
