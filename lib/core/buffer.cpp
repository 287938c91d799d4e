#include "lib/core/buffer.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "lib/core/memory.h"
#include "pal/pal_assert.h"

namespace {

constexpr const char *kUnit = "buffer";

// Wipes a " --More-- " prompt: back over it, blank it, back again.
constexpr uint8_t kErase[30] = {
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, ' ',  ' ',  ' ',  ' ',  ' ',
    ' ',  ' ',  ' ',  ' ',  ' ',  0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
};
// The terminating zero byte goes out with the prompt.
constexpr char kMore[11] = " --More-- ";

void data_free(buffer_data *d) {
    pal_mem_free(MTYPE_BUFFER_BYTES, d->data);
    pal_mem_free(MTYPE_BUFFER_DATA, d);
}

void chain_free(buffer_data *d) {
    while (d != nullptr) {
        buffer_data *next = d->next;
        data_free(d);
        d = next;
    }
}

// An emptied block is kept for the next write, up to a bound; past it,
// freed.
void recycle(buffer *b, buffer_data *d) {
    if (b->spare_count >= BUFFER_SPARE_MAX) {
        data_free(d);
        return;
    }
    d->prev = nullptr;
    d->next = b->spare;
    d->cp = 0;
    d->sp = 0;
    b->spare = d;
    b->spare_count++;
}

// Unlinks every block before `stop` (all of them for NULL).
void release_before(buffer *b, buffer_data *stop) {
    while (b->head != nullptr && b->head != stop) {
        buffer_data *d = b->head;
        b->head = d->next;
        if (b->head != nullptr) {
            b->head->prev = nullptr;
        } else {
            b->tail = nullptr;
        }
        recycle(b, d);
        b->count--;
    }
}

// Hands the emptied blocks of `from` to `to`, as many as it keeps.
void give_spare(buffer *from, buffer *to) {
    while (from->spare != nullptr && to->spare_count < BUFFER_SPARE_MAX) {
        buffer_data *d = from->spare;
        from->spare = d->next;
        from->spare_count--;
        d->next = to->spare;
        to->spare = d;
        to->spare_count++;
    }
}

// `total` counts the bytes not yet sent.
void consumed(buffer *b, size_t n) {
    b->total = n < b->total ? b->total - static_cast<uint32_t>(n) : 0;
}

iovec entry(const void *p, size_t n) {
    return iovec{const_cast<void *>(p), n};
}

}  // namespace

struct buffer *buffer_new(size_t block_size) {
    // Blocks of no bytes would take no data: a write would add them forever.
    pal_assert_unit(kUnit, block_size > 0);
    auto *b = static_cast<buffer *>(mfh_calloc(MTYPE_BUFFER, sizeof(buffer)));
    b->block_size = static_cast<uint32_t>(block_size);
    return b;
}

void buffer_free(struct buffer *b) {
    if (b == nullptr) {
        return;
    }
    chain_free(b->head);
    chain_free(b->spare);
    pal_mem_free(MTYPE_BUFFER, b);
}

void buffer_reset(struct buffer *b) {
    for (buffer_data *d = b->head; d != nullptr;) {
        buffer_data *next = d->next;
        recycle(b, d);
        d = next;
    }
    b->head = b->tail = nullptr;
    b->count = 0;
    b->total = 0;
}

int buffer_empty(struct buffer *b) {
    return b == nullptr || b->tail == nullptr || b->tail->sp == b->tail->cp;
}

struct buffer_data *buffer_add(struct buffer *b) {
    if (b == nullptr) {
        return nullptr;
    }
    buffer_data *d = b->spare;
    if (d != nullptr) {
        b->spare = d->next;
        b->spare_count--;
        d->next = nullptr;
    } else {
        d = static_cast<buffer_data *>(mfh_calloc(MTYPE_BUFFER_DATA, sizeof(buffer_data)));
        d->data = static_cast<uint8_t *>(mfh_malloc(MTYPE_BUFFER_BYTES, b->block_size));
    }
    d->prev = b->tail;
    if (b->tail != nullptr) {
        b->tail->next = d;
    } else {
        b->head = d;
    }
    b->tail = d;
    b->count++;
    return d;
}

int buffer_write(struct buffer *b, const void *src, size_t n) {
    if (b == nullptr || src == nullptr || n == 0) {
        return 0;
    }
    const auto *p = static_cast<const uint8_t *>(src);
    size_t left = n;
    while (left > 0) {
        buffer_data *d = b->tail;
        if (d == nullptr || d->cp == b->block_size) {
            d = buffer_add(b);
        }
        size_t take = b->block_size - d->cp;
        take = take < left ? take : left;
        memcpy(d->data + d->cp, p, take);
        d->cp += static_cast<uint32_t>(take);
        p += take;
        left -= take;
    }
    b->total += static_cast<uint32_t>(n);
    return static_cast<int>(n);
}

int buffer_putc(struct buffer *b, uint8_t c) {
    return buffer_write(b, &c, 1);
}

int buffer_flush_all(struct buffer *b, int fd) {
    if (buffer_empty(b)) {
        return 0;
    }
    if (fd < 0) {
        buffer_reset(b);
        return 0;
    }
    // What a short or failed write leaves stays in the buffer for the next
    // try: the caller decides whether to wait for it or give it up.
    long written = 0;
    for (;;) {
        int r = buffer_write_some(b, fd);
        if (r <= 0) {
            if (r < 0 && written == 0) {
                written = -1;
            }
            break;
        }
        written += r;
        if (buffer_empty(b)) {
            break;
        }
    }
    if (buffer_empty(b)) {
        buffer_reset(b);
    }
    return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

int buffer_write_some(struct buffer *b, int fd) {
    if (buffer_empty(b)) {
        return 0;
    }
    // writev takes at most IOV_MAX entries: a longer chain goes over
    // several calls.
    iovec iov[64];
    size_t n = 0;
    for (buffer_data *d = b->head; d != nullptr && n < sizeof iov / sizeof iov[0]; d = d->next) {
        if (d->cp > d->sp) {
            iov[n++] = entry(d->data + d->sp, d->cp - d->sp);
        }
    }
    // A socket whose peer went away gives an error, not SIGPIPE; other
    // descriptors take a plain writev.
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    ssize_t r;
    do {
        r = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (r < 0 && errno == ENOTSOCK) {
            r = writev(fd, iov, static_cast<int>(n));
        }
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    size_t left = static_cast<size_t>(r);
    buffer_data *d = b->head;
    while (d != nullptr && left > 0) {
        size_t unsent = d->cp - d->sp;
        size_t take = unsent < left ? unsent : left;
        d->sp += static_cast<uint32_t>(take);
        left -= take;
        if (d->sp == d->cp) {
            d = d->next;
        }
    }
    release_before(b, d);
    consumed(b, static_cast<size_t>(r));
    return r > INT_MAX ? INT_MAX : static_cast<int>(r);
}

namespace {

// Hands the page of `size` bytes to `emit` segment by segment: the erase
// sequence when asked, the data, and the " --More-- " prompt when forced or
// when data is left and paging is on. The sent blocks are released.
template <typename Emit>
int page_out(struct buffer *b, size_t size, int erase, int no_more, int more, Emit emit) {
    if (erase) {
        emit(kErase, sizeof(kErase));
    }
    buffer_data *d = b->head;
    while (d != nullptr && size > 0) {
        size_t unsent = d->cp - d->sp;
        if (unsent < size) {
            if (unsent > 0) {
                emit(d->data + d->sp, unsent);
                consumed(b, unsent);
            }
            d->sp = d->cp;
            size -= unsent;
            d = d->next;
            continue;
        }
        emit(d->data + d->sp, size);
        consumed(b, size);
        d->sp += static_cast<uint32_t>(size);
        if (d->sp == d->cp) {
            d = d->next;
        }
        break;
    }
    if (more || (!no_more && !buffer_empty(b))) {
        emit(kMore, sizeof(kMore));
    }
    release_before(b, d);
    return more;
}

// Counts the bytes of the next window: a page ends when the height's lines
// (one kept for the prompt) are full. A newline starts the next line at
// column 0 and a carriage return goes back to it; a character that finds the
// line full starts the next at 1.
template <typename Out>
int window_out(struct buffer_page *page, struct buffer *b, int width, int height, Out out) {
    int per_page = height >= 2 ? height - 1 : height;
    if (per_page == 0) {
        // No pages: everything goes, without looking at every byte.
        size_t all = 0;
        for (buffer_data *d = b->head; d != nullptr; d = d->next) {
            all += d->cp - d->sp;
        }
        out(all, 0);
        return 0;
    }
    int col = 0;
    int line = 0;
    if (page->more) {
        col = page->col;
        line = page->line;
    }
    size_t counted = 0;
    for (buffer_data *d = b->head; d != nullptr; d = d->next) {
        for (uint32_t i = d->sp; i < d->cp; i++) {
            counted++;
            if (d->data[i] == '\n') {
                line++;
                col = 0;
            } else if (d->data[i] == '\r') {
                col = 0;
            } else if (width > 0 && col == width) {
                line++;
                col = 1;
            } else {
                col++;
            }
            if (per_page != 0 && line == per_page) {
                page->col = 0;
                page->line = 0;
                out(counted, 1);
                return 1;
            }
        }
    }
    page->col = col;
    page->line = line;
    out(counted, 0);
    return 0;
}

}  // namespace

int buffer_flush_vty(struct buffer *b, int fd, size_t size, int erase, int no_more, int more) {
    return page_out(b, size, erase, no_more, more, [fd](const void *p, size_t n) {
        iovec one = entry(p, n);
        // A failed write loses only its own segment: the terminal is told
        // the rest in order.
        (void)writev(fd, &one, 1);
    });
}

int buffer_move_vty(struct buffer *b, struct buffer *to, size_t size, int erase, int no_more,
                    int more) {
    // All of it, nothing around it: the blocks change hands, no byte is
    // copied.
    if (!erase && !more && size >= b->total && b->head != nullptr &&
        b->block_size == to->block_size) {
        b->head->prev = to->tail;
        if (to->tail != nullptr) {
            to->tail->next = b->head;
        } else {
            to->head = b->head;
        }
        to->tail = b->tail;
        to->count += b->count;
        to->total += b->total;
        b->head = b->tail = nullptr;
        b->count = 0;
        b->total = 0;
        give_spare(to, b);
        return 0;
    }
    return page_out(b, size, erase, no_more, more,
                    [to](const void *p, size_t n) { buffer_write(to, p, n); });
}

int buffer_flush_window(struct buffer_page *page, struct buffer *b, int fd, int width, int height,
                        int erase, int no_more) {
    return window_out(page, b, width, height, [&](size_t counted, int cut) {
        buffer_flush_vty(b, fd, counted, erase, no_more, cut);
    });
}

int buffer_move_window(struct buffer_page *page, struct buffer *b, struct buffer *to, int width,
                       int height, int erase, int no_more) {
    return window_out(page, b, width, height, [&](size_t counted, int cut) {
        buffer_move_vty(b, to, counted, erase, no_more, cut);
    });
}
