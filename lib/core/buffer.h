/* Output block buffer: terminal output collects in a chain of fixed-size
 * blocks and leaves with scatter writes, all at once or one screen page at a
 * time behind a " --More-- " prompt. */
#ifndef KORVI_LIB_CORE_BUFFER_H
#define KORVI_LIB_CORE_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A terminal's paging state between flushes: the counters where the last
 * window stopped, and whether the terminal is in its "more" state (then
 * counting carries on from them). The terminal record keeps one. */
struct buffer_page {
    int32_t more;
    int32_t col;
    int32_t line;
};

struct buffer_data {
    void *unused;
    struct buffer_data *next;
    struct buffer_data *prev;
    uint8_t *data;
    uint32_t cp; /* end of the written bytes */
    uint32_t sp; /* start of the bytes not yet sent */
};

/* Emptied blocks a buffer keeps for reuse, at most. */
#define BUFFER_SPARE_MAX 64

struct buffer {
    struct buffer_data *head;
    struct buffer_data *tail;
    uint32_t count;
    uint32_t block_size;
    struct buffer_data *spare; /* emptied blocks kept for reuse, never filled there */
    void *unused;
    uint32_t total; /* bytes not yet sent */
    uint32_t spare_count;
};

struct buffer *buffer_new(size_t block_size);
void buffer_free(struct buffer *b);
void buffer_reset(struct buffer *b);
int buffer_empty(struct buffer *b);
struct buffer_data *buffer_add(struct buffer *b);
int buffer_write(struct buffer *b, const void *src, size_t n);
int buffer_putc(struct buffer *b, uint8_t c);

/* Writes everything it can (nothing for a negative fd, whose data is
 * dropped); what a short or failed write left stays in the buffer. The bytes
 * written, or -1 when the first write failed. */
int buffer_flush_all(struct buffer *b, int fd);
/* One write of as much as the descriptor takes, for non-blocking sockets:
 * the sent bytes leave the buffer, the rest stays. The bytes written, 0 when
 * the descriptor would block, -1 on an error. */
int buffer_write_some(struct buffer *b, int fd);
int buffer_flush_vty(struct buffer *b, int fd, size_t size, int erase, int no_more, int more);
int buffer_flush_window(struct buffer_page *page, struct buffer *b, int fd, int width, int height,
                        int erase, int no_more);
/* As buffer_flush_vty and buffer_flush_window, but the page goes to the end
 * of the buffer `to` (whose owner writes it when the socket takes it). When
 * all of `b` goes, its blocks change hands and the blocks `to` emptied come
 * back to `b` for reuse: a stream of output allocates nothing once running. */
int buffer_move_vty(struct buffer *b, struct buffer *to, size_t size, int erase, int no_more,
                    int more);
int buffer_move_window(struct buffer_page *page, struct buffer *b, struct buffer *to, int width,
                       int height, int erase, int no_more);

#ifdef __cplusplus
}
#endif

#endif
