/* Byte stream: a fixed-size byte array with write, read and end positions, for
 * building and parsing binary messages (multi-byte values big-endian), and a
 * FIFO of streams that queues whole messages. */
#ifndef KORVI_LIB_CORE_STREAM_H
#define KORVI_LIB_CORE_STREAM_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct prefix;

struct stream {
    struct stream *next;
    uint8_t *data;
    uint32_t putp;
    uint32_t getp;
    uint32_t endp;
    uint32_t size;
};

struct stream_fifo {
    uint32_t count;
    struct stream *head;
    struct stream *tail;
};

/* Life cycle. */
struct stream *stream_new(size_t size);
void stream_free(struct stream *s);
void stream_copy(struct stream *dst, struct stream *src);
struct stream *stream_resize(struct stream *s, size_t size);
void stream_reset(struct stream *s);
int stream_is_empty(struct stream *s);

/* Positions. */
size_t stream_get_getp(struct stream *s);
size_t stream_get_putp(struct stream *s);
size_t stream_get_endp(struct stream *s);
size_t stream_get_size(struct stream *s);
void stream_set_getp(struct stream *s, size_t pos);
void stream_set_putp(struct stream *s, size_t pos);
void stream_set_endp(struct stream *s, size_t pos);
void stream_set_size(struct stream *s, size_t size);
size_t stream_forward_getp(struct stream *s, size_t n);
uint8_t *stream_pnt(struct stream *s);
uint8_t *stream_put_pnt(struct stream *s);

/* Puts: the byte count written, or 0 (nothing written) when it does not fit. */
int stream_putc(struct stream *s, uint8_t c);
int stream_putw(struct stream *s, uint16_t w);
int stream_putl(struct stream *s, uint32_t l);
int stream_putq(struct stream *s, uint64_t q);
int stream_putf(struct stream *s, float f);
int stream_put_ipv4(struct stream *s, uint32_t addr);
int stream_put_in_addr(struct stream *s, struct in_addr *addr);
int stream_put_in6_addr(struct stream *s, struct in6_addr *addr);
void stream_put(struct stream *s, const void *src, size_t n);
int stream_write(struct stream *s, const void *src, size_t n);
int stream_put_prefix(struct stream *s, struct prefix *p);

/* Puts at a position; putp and endp stay. */
int stream_putc_at(struct stream *s, size_t pos, uint8_t c);
int stream_putw_at(struct stream *s, size_t pos, uint16_t w);
int stream_putl_at(struct stream *s, size_t pos, uint32_t l);
int stream_putf_at(struct stream *s, size_t pos, float f);

/* Gets: the caller checks first that enough data lies between getp and endp. */
uint8_t stream_getc(struct stream *s);
uint16_t stream_getw(struct stream *s);
uint32_t stream_getl(struct stream *s);
uint64_t stream_getq(struct stream *s);
float stream_getf(struct stream *s);
uint32_t stream_get_ipv4(struct stream *s);
struct in6_addr *stream_get_in6_addr(struct in6_addr *out, struct stream *s);
void stream_get(void *dst, struct stream *s, size_t n);
void stream_peek(void *dst, struct stream *s, size_t n);
void stream_peek_n(void *dst, struct stream *s, size_t n);
uint8_t stream_getc_from(struct stream *s, size_t pos);
uint16_t stream_getw_from(struct stream *s, size_t pos);
float stream_getf_from(struct stream *s, size_t pos);

/* Descriptors. On a non-blocking descriptor with nothing to move yet both
 * return -1 with errno EAGAIN instead of waiting; what stream_read received
 * before that is already counted in putp and endp. */
int stream_read(struct stream *s, int fd, size_t n);
int stream_flush(struct stream *s, int fd);

/* FIFO of whole streams. */
struct stream_fifo *stream_fifo_new(void);
uint32_t stream_fifo_push(struct stream_fifo *fifo, struct stream *s);
struct stream *stream_fifo_pop(struct stream_fifo *fifo);
struct stream *stream_fifo_head(struct stream_fifo *fifo);
void stream_fifo_clean(struct stream_fifo *fifo);
void stream_fifo_free(struct stream_fifo *fifo);

#ifdef __cplusplus
}
#endif

#endif
