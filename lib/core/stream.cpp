/*
 * Implements the stream buffer: puts write at putp and push endp forward, gets read at getp, and
 * the _at and _from forms touch a given position without moving any pointer. Numbers pass through
 * store_be and load_be, so the wire is big-endian on any host, while addresses and raw bytes are
 * copied as stored. Puts check room against size and write nothing when a value does not fit; gets
 * and peeks rely on the caller having checked endp. stream_read fills at putp from a descriptor,
 * stream_flush writes getp to endp, and a stream_fifo chains whole streams through their next
 * field.
 */
#include "lib/core/stream.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <bit>

#include "lib/core/memory.h"
#include "lib/core/prefix.h"

namespace {

// A write position past the size (after a shrinking resize, or set
// directly) leaves no room: the unsigned difference would wrap.
size_t room(const stream *s) {
    return s->putp < s->size ? s->size - s->putp : 0;
}

// endp only grows: after stream_set_putp moves putp back to patch a header, the write does not cut
// the data short. Example: endp 20, putp set to 4, a putw leaves putp 6 and endp 20.
void advance_put(stream *s, size_t n) {
    s->putp += static_cast<uint32_t>(n);
    if (s->endp < s->putp) {
        s->endp = s->putp;
    }
}

// Big-endian store and load of the low `n` bytes of `v`.
void store_be(uint8_t *p, uint64_t v, int n) {
    // The lowest byte goes last: v 0x1234 with n 2 gives p[0] 0x12 and p[1] 0x34.
    for (int i = n - 1; i >= 0; i--) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

uint64_t load_be(const uint8_t *p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
        // Inverse of store_be: each byte shifts the earlier ones up, so the first byte ends up
        // most significant.
        v = (v << 8) | p[i];
    }
    return v;
}

// Returns n, or 0 with nothing written when the whole value does not fit.
int put_be(stream *s, uint64_t v, int n) {
    if (room(s) < static_cast<size_t>(n)) {
        return 0;
    }
    store_be(s->data + s->putp, v, n);
    advance_put(s, n);
    return n;
}

int put_be_at(stream *s, size_t pos, uint64_t v, int n) {
    // Checked against size, not endp, and putp and endp do not move; pos >= size is tested first
    // so size - pos cannot wrap.
    if (pos >= s->size || s->size - pos < static_cast<size_t>(n)) {
        return 0;
    }
    store_be(s->data + pos, v, n);
    return n;
}

int put_bytes(stream *s, const void *src, size_t n) {
    if (room(s) < n) {
        return 0;
    }
    memcpy(s->data + s->putp, src, n);
    advance_put(s, n);
    return static_cast<int>(n);
}

// Reads without comparing getp to endp or size; the caller has checked that n bytes remain.
uint64_t get_be(stream *s, int n) {
    uint64_t v = load_be(s->data + s->getp, n);
    s->getp += n;
    return v;
}

}  // namespace

// data is zero-filled and every position starts at 0; the size is kept as 32 bits.
struct stream *stream_new(size_t size) {
    auto *s = static_cast<stream *>(mfh_calloc(MTYPE_STREAM, sizeof(stream)));
    s->data = static_cast<uint8_t *>(mfh_calloc(MTYPE_STREAM_DATA, size));
    s->size = static_cast<uint32_t>(size);
    return s;
}

void stream_free(struct stream *s) {
    if (s == nullptr) {
        return;
    }
    pal_mem_free(MTYPE_STREAM_DATA, s->data);
    pal_mem_free(MTYPE_STREAM, s);
}

// Copies src->size bytes and all positions, and does nothing unless dst is at least as large;
// dst->size is lowered to src's, so the remainder of a larger dst buffer drops out of the count.
void stream_copy(struct stream *dst, struct stream *src) {
    if (dst == nullptr || src == nullptr || dst->size < src->size) {
        return;
    }
    memcpy(dst->data, src->data, src->size);
    dst->size = src->size;
    dst->getp = src->getp;
    dst->putp = src->putp;
    dst->endp = src->endp;
}

// Positions are not adjusted; after shrinking below putp, room() reports 0 and puts write nothing.
struct stream *stream_resize(struct stream *s, size_t size) {
    if (s == nullptr || s->data == nullptr) {
        return nullptr;
    }
    s->data = static_cast<uint8_t *>(mfh_realloc(MTYPE_STREAM_DATA, s->data, size));
    s->size = static_cast<uint32_t>(size);
    return s;
}

void stream_reset(struct stream *s) {
    s->putp = s->getp = s->endp = 0;
}

// True only for a new or reset stream; a stream read to its end (getp equal to a non-zero endp) is
// not empty.
int stream_is_empty(struct stream *s) {
    return s->putp == 0 && s->getp == 0 && s->endp == 0;
}

size_t stream_get_getp(struct stream *s) {
    return s->getp;
}
size_t stream_get_putp(struct stream *s) {
    return s->putp;
}
size_t stream_get_endp(struct stream *s) {
    return s->endp;
}
size_t stream_get_size(struct stream *s) {
    return s->size;
}
void stream_set_getp(struct stream *s, size_t pos) {
    s->getp = static_cast<uint32_t>(pos);
}
void stream_set_putp(struct stream *s, size_t pos) {
    s->putp = static_cast<uint32_t>(pos);
}
void stream_set_endp(struct stream *s, size_t pos) {
    s->endp = static_cast<uint32_t>(pos);
}
void stream_set_size(struct stream *s, size_t size) {
    s->size = static_cast<uint32_t>(size);
}

// Returns getp from before the move, so a caller can keep where a skipped field began.
size_t stream_forward_getp(struct stream *s, size_t n) {
    size_t old = s->getp;
    s->getp += static_cast<uint32_t>(n);
    return old;
}

uint8_t *stream_pnt(struct stream *s) {
    return s->data + s->getp;
}
uint8_t *stream_put_pnt(struct stream *s) {
    return s->data + s->putp;
}

int stream_putc(struct stream *s, uint8_t c) {
    return put_be(s, c, 1);
}
int stream_putw(struct stream *s, uint16_t w) {
    return put_be(s, w, 2);
}
int stream_putl(struct stream *s, uint32_t l) {
    return put_be(s, l, 4);
}
int stream_putq(struct stream *s, uint64_t q) {
    return put_be(s, q, 8);
}
// The float's bits go out as a 4-byte big-endian integer; stream_getf reverses the step.
int stream_putf(struct stream *s, float f) {
    return put_be(s, std::bit_cast<uint32_t>(f), 4);
}
// addr is copied as it lies in memory, not swapped, so a value in network order goes out
// unchanged.
int stream_put_ipv4(struct stream *s, uint32_t addr) {
    return put_bytes(s, &addr, 4);
}
int stream_put_in_addr(struct stream *s, struct in_addr *addr) {
    return put_bytes(s, addr, 4);
}
int stream_put_in6_addr(struct stream *s, struct in6_addr *addr) {
    return put_bytes(s, addr, 16);
}

// Writes as much as fits without reporting how much; a null src writes zeros, which reserves space
// to be filled later by the _at puts.
void stream_put(struct stream *s, const void *src, size_t n) {
    n = n < room(s) ? n : room(s);
    if (n == 0) {
        return;
    }
    if (src != nullptr) {
        memcpy(s->data + s->putp, src, n);
    } else {
        memset(s->data + s->putp, 0, n);
    }
    advance_put(s, n);
}

// Same clamping as stream_put, but returns the count written and src must not be null.
int stream_write(struct stream *s, const void *src, size_t n) {
    n = n < room(s) ? n : room(s);
    if (n == 0) {
        return 0;
    }
    memcpy(s->data + s->putp, src, n);
    advance_put(s, n);
    return static_cast<int>(n);
}

int stream_put_prefix(struct stream *s, struct prefix *p) {
    // Writes the length byte, then only the bytes the length covers: a /20 gives n 3, so 4 bytes
    // are written and 3 is returned (the length byte is not counted). The prefix fits whole or
    // nothing is written.
    size_t n = (p->prefixlen + 7u) / 8u;
    // A length beyond the address has no encoding; copying it would read past
    // the prefix record.
    if (n > sizeof(p->u) || room(s) < n + 1) {
        return 0;
    }
    s->data[s->putp] = p->prefixlen;
    memcpy(s->data + s->putp + 1, &p->u.prefix, n);
    advance_put(s, n + 1);
    return static_cast<int>(n);
}

int stream_putc_at(struct stream *s, size_t pos, uint8_t c) {
    return put_be_at(s, pos, c, 1);
}
int stream_putw_at(struct stream *s, size_t pos, uint16_t w) {
    return put_be_at(s, pos, w, 2);
}
int stream_putl_at(struct stream *s, size_t pos, uint32_t l) {
    return put_be_at(s, pos, l, 4);
}
int stream_putf_at(struct stream *s, size_t pos, float f) {
    return put_be_at(s, pos, std::bit_cast<uint32_t>(f), 4);
}

uint8_t stream_getc(struct stream *s) {
    return static_cast<uint8_t>(get_be(s, 1));
}
uint16_t stream_getw(struct stream *s) {
    return static_cast<uint16_t>(get_be(s, 2));
}
uint32_t stream_getl(struct stream *s) {
    return static_cast<uint32_t>(get_be(s, 4));
}
uint64_t stream_getq(struct stream *s) {
    return get_be(s, 8);
}
float stream_getf(struct stream *s) {
    return std::bit_cast<float>(static_cast<uint32_t>(get_be(s, 4)));
}

// Copied raw, so the result stays in network order, matching stream_put_ipv4.
uint32_t stream_get_ipv4(struct stream *s) {
    uint32_t v;
    stream_get(&v, s, 4);
    return v;
}

struct in6_addr *stream_get_in6_addr(struct in6_addr *out, struct stream *s) {
    stream_get(out, s, 16);
    return out;
}

void stream_get(void *dst, struct stream *s, size_t n) {
    memcpy(dst, s->data + s->getp, n);
    s->getp += static_cast<uint32_t>(n);
}

// Copies without moving getp; the caller has checked that n bytes lie before endp.
void stream_peek(void *dst, struct stream *s, size_t n) {
    memcpy(dst, s->data + s->getp, n);
}
void stream_peek_n(void *dst, struct stream *s, size_t n) {
    stream_peek(dst, s, n);
}

// The _from reads take an absolute position and compare it with nothing.
uint8_t stream_getc_from(struct stream *s, size_t pos) {
    return s->data[pos];
}
uint16_t stream_getw_from(struct stream *s, size_t pos) {
    return static_cast<uint16_t>(load_be(s->data + pos, 2));
}
float stream_getf_from(struct stream *s, size_t pos) {
    return std::bit_cast<float>(static_cast<uint32_t>(load_be(s->data + pos, 4)));
}

// Reads up to n bytes, capped by room, looping over short reads until all of them arrive; EINTR
// retries. Returns n when complete, 0 at end of file even if some bytes came first (those stay
// counted in putp and endp), and -1 on any other error.
int stream_read(struct stream *s, int fd, size_t n) {
    n = n < room(s) ? n : room(s);
    if (n == 0) {
        return 0;
    }
    size_t left = n;
    while (left > 0) {
        ssize_t r = read(fd, s->data + s->putp, left);
        if (r == 0) {
            return 0;
        }
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EAGAIN included: a non-blocking reader comes back when the
            // descriptor is readable rather than burning the event loop here.
            return -1;
        }
        advance_put(s, static_cast<size_t>(r));
        left -= static_cast<size_t>(r);
    }
    return static_cast<int>(n);
}

// Writes everything from getp to endp in one call and returns write's result; getp does not move,
// so after a partial write the caller has to advance getp by the returned count.
int stream_flush(struct stream *s, int fd) {
    for (;;) {
        ssize_t r = write(fd, s->data + s->getp, s->endp - s->getp);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return static_cast<int>(r);
    }
}

struct stream_fifo *stream_fifo_new(void) {
    return static_cast<stream_fifo *>(mfh_calloc(MTYPE_STREAM_FIFO, sizeof(stream_fifo)));
}

// Returns the new count. next is cleared because the link lives inside the stream, so one stream
// can sit in only one FIFO at a time.
uint32_t stream_fifo_push(struct stream_fifo *fifo, struct stream *s) {
    s->next = nullptr;
    if (fifo->tail != nullptr) {
        fifo->tail->next = s;
    } else {
        fifo->head = s;
    }
    fifo->tail = s;
    return ++fifo->count;
}

// Detaches the head and hands it to the caller, who frees it; an empty FIFO returns nullptr.
struct stream *stream_fifo_pop(struct stream_fifo *fifo) {
    stream *s = fifo->head;
    if (s == nullptr) {
        return nullptr;
    }
    fifo->head = s->next;
    if (fifo->head == nullptr) {
        fifo->tail = nullptr;
    }
    s->next = nullptr;
    fifo->count--;
    return s;
}

struct stream *stream_fifo_head(struct stream_fifo *fifo) {
    return fifo->head;
}

// Frees every queued stream and leaves the FIFO empty and reusable.
void stream_fifo_clean(struct stream_fifo *fifo) {
    stream *s = fifo->head;
    while (s != nullptr) {
        stream *next = s->next;
        stream_free(s);
        s = next;
    }
    fifo->head = fifo->tail = nullptr;
    fifo->count = 0;
}

void stream_fifo_free(struct stream_fifo *fifo) {
    stream_fifo_clean(fifo);
    pal_mem_free(MTYPE_STREAM_FIFO, fifo);
}
