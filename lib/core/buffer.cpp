#include "lib/core/buffer.h"

#include <limits.h>
#include <string.h>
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

// Session status of a terminal whose paged output has started (its "more"
// state): the line count of the page goes on from the saved counters.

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

// Unlinks and frees every block before `stop` (all of them for NULL).
void release_before(buffer *b, buffer_data *stop) {
    while (b->head != nullptr && b->head != stop) {
        buffer_data *d = b->head;
        b->head = d->next;
        if (b->head != nullptr) {
            b->head->prev = nullptr;
        } else {
            b->tail = nullptr;
        }
        data_free(d);
        b->count--;
    }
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
    chain_free(b->head);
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
    auto *d = static_cast<buffer_data *>(mfh_calloc(MTYPE_BUFFER_DATA, sizeof(buffer_data)));
    d->data = static_cast<uint8_t *>(mfh_malloc(MTYPE_BUFFER_BYTES, b->block_size));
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
    auto *iov = static_cast<iovec *>(mfh_calloc(MTYPE_BUFFER_IOVEC, b->count * sizeof(iovec)));
    size_t n = 0;
    for (buffer_data *d = b->head; d != nullptr; d = d->next) {
        iov[n++] = entry(d->data + d->sp, d->cp - d->sp);
    }
    int result = 0;
    if (fd >= 0) {
        // writev takes at most IOV_MAX entries: a long buffer goes in pieces,
        // stopping at the first short or failed write.
        long written = 0;
        for (size_t i = 0; i < n; i += IOV_MAX) {
            size_t cnt = n - i < IOV_MAX ? n - i : IOV_MAX;
            size_t want = 0;
            for (size_t k = 0; k < cnt; k++) {
                want += iov[i + k].iov_len;
            }
            ssize_t r = writev(fd, iov + i, static_cast<int>(cnt));
            if (r < 0) {
                written = written > 0 ? written : -1;
                break;
            }
            written += r;
            if (static_cast<size_t>(r) < want) {
                break;
            }
        }
        result = written > INT_MAX ? INT_MAX : static_cast<int>(written);
    }
    pal_mem_free(MTYPE_BUFFER_IOVEC, iov);
    buffer_reset(b);
    return result;
}

int buffer_flush_vty(struct buffer *b, int fd, size_t size, int erase, int no_more, int more) {
    // One block plus erase and prompt fits on the stack; longer chains get a
    // list of their own.
    iovec small[3];
    iovec *iov = small;
    if (b->count > 1) {
        iov = static_cast<iovec *>(mfh_calloc(MTYPE_BUFFER_IOVEC, (b->count + 2) * sizeof(iovec)));
    }
    int n = 0;
    if (erase) {
        iov[n++] = entry(kErase, sizeof(kErase));
    }
    buffer_data *d = b->head;
    while (d != nullptr && size > 0) {
        size_t unsent = d->cp - d->sp;
        if (unsent < size) {
            if (unsent > 0) {
                iov[n++] = entry(d->data + d->sp, unsent);
            }
            d->sp = d->cp;
            size -= unsent;
            d = d->next;
            continue;
        }
        iov[n++] = entry(d->data + d->sp, size);
        d->sp += static_cast<uint32_t>(size);
        if (d->sp == d->cp) {
            d = d->next;
        }
        break;
    }
    if (more || (!no_more && !buffer_empty(b))) {
        iov[n++] = entry(kMore, sizeof(kMore));
    }
    for (int i = 0; i < n; i++) {
        if (writev(fd, &iov[i], 1) < 0) {
            break;
        }
    }
    release_before(b, d);
    if (iov != small) {
        pal_mem_free(MTYPE_BUFFER_IOVEC, iov);
    }
    return more;
}

int buffer_flush_window(struct buffer_page *page, struct buffer *b, int fd, int width, int height,
                        int erase, int no_more) {
    int per_page = height >= 2 ? height - 1 : height;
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
            if (d->data[i] == '\n' || col == width) {
                line++;
                col = 1;
            } else {
                col++;
            }
            if (per_page != 0 && line == per_page) {
                page->col = 0;
                page->line = 0;
                buffer_flush_vty(b, fd, counted, erase, no_more, 1);
                return 1;
            }
        }
    }
    page->col = col;
    page->line = line;
    buffer_flush_vty(b, fd, counted, erase, no_more, 0);
    return 0;
}
