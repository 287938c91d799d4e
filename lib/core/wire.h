/* The one checked byte cursor of the library's channels: module messages
 * (big-endian, TLVs whose length counts their 4-byte header) and the kernel's
 * rtnetlink messages (host order). A writer never writes past its room and a
 * reader never reads past its bytes: the first put or get that does not fit
 * poisons the cursor, later ones do nothing, and `finish` reports the
 * failure once. Every codec that frames bytes goes through these two
 * classes; a new protocol adds message layouts, never a new byte-order set.
 * C++ only: nothing here is part of the library's C interface. */
#ifndef KORVI_LIB_CORE_WIRE_H
#define KORVI_LIB_CORE_WIRE_H

#ifdef __cplusplus

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace wire {

// Byte order of the multi-byte values of one cursor.
enum class Order : uint8_t { Big, Host };

namespace detail {

inline uint16_t order16(uint16_t v, Order o) {
    return o == Order::Big ? __builtin_bswap16(v) : v;
}
inline uint32_t order32(uint32_t v, Order o) {
    return o == Order::Big ? __builtin_bswap32(v) : v;
}
inline uint64_t order64(uint64_t v, Order o) {
    return o == Order::Big ? __builtin_bswap64(v) : v;
}

}  // namespace detail

// The header of a module-message TLV: 16-bit type, 16-bit length that counts
// these 4 bytes too.
constexpr uint16_t kTlvHeader = 4;

class Writer {
  public:
    Writer(uint8_t *p, size_t room, Order order = Order::Big) : p_(p), room_(room), order_(order) {}

    void c(uint8_t v) { put(&v, 1); }
    void w(uint16_t v) {
        v = detail::order16(v, order_);
        put(&v, 2);
    }
    void l(uint32_t v) {
        v = detail::order32(v, order_);
        put(&v, 4);
    }
    void q(uint64_t v) {
        v = detail::order64(v, order_);
        put(&v, 8);
    }
    void bytes(const void *src, size_t n) { put(src, n); }
    void zero(size_t n) {
        if (room_ok(n)) {
            memset(p_ + pos_, 0, n);
            pos_ += n;
        }
    }
    // Pads with zeros to the next multiple of `a` (a power of two).
    void align(size_t a) { zero(((pos_ + a - 1) & ~(a - 1)) - pos_); }
    // A module-message TLV header for `value_len` bytes of value.
    void tlv(uint16_t type, uint16_t value_len) {
        w(type);
        w(static_cast<uint16_t>(value_len + kTlvHeader));
    }

    // Rewrites a value already written (a length known only at the end).
    void w_at(size_t at, uint16_t v) {
        if (ok_ && at + 2 <= pos_) {
            v = detail::order16(v, order_);
            memcpy(p_ + at, &v, 2);
        }
    }
    void l_at(size_t at, uint32_t v) {
        if (ok_ && at + 4 <= pos_) {
            v = detail::order32(v, order_);
            memcpy(p_ + at, &v, 4);
        }
    }

    size_t pos() const { return pos_; }
    size_t left() const { return ok_ ? room_ - pos_ : 0; }
    uint8_t *base() const { return p_; }
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }

    // Moves the caller's cursor past what was written and shrinks its room:
    // the byte count, or `err` when anything did not fit (the cursor stays).
    template <typename Size>
    int finish(uint8_t **pnt, Size *size, int err) const {
        if (!ok_) {
            return err;
        }
        *pnt += pos_;
        *size = static_cast<Size>(*size - pos_);
        return static_cast<int>(pos_);
    }

  private:
    bool room_ok(size_t n) {
        ok_ = ok_ && room_ - pos_ >= n;
        return ok_;
    }
    void put(const void *src, size_t n) {
        if (room_ok(n) && n > 0) {
            memcpy(p_ + pos_, src, n);
            pos_ += n;
        }
    }

    uint8_t *p_;
    size_t room_;
    size_t pos_ = 0;
    Order order_;
    bool ok_ = true;
};

class Reader {
  public:
    Reader(const uint8_t *p, size_t len, Order order = Order::Big)
        : p_(p), len_(len), order_(order) {}

    size_t left() const { return ok_ ? len_ - pos_ : 0; }
    // True when `n` more bytes are there; poisons the reader otherwise.
    bool need(size_t n) {
        ok_ = ok_ && len_ - pos_ >= n;
        return ok_;
    }
    uint8_t c() {
        uint8_t v = 0;
        get(&v, 1);
        return v;
    }
    uint16_t w() {
        uint16_t v = 0;
        get(&v, 2);
        return ok_ ? detail::order16(v, order_) : 0;
    }
    uint32_t l() {
        uint32_t v = 0;
        get(&v, 4);
        return ok_ ? detail::order32(v, order_) : 0;
    }
    uint64_t q() {
        uint64_t v = 0;
        get(&v, 8);
        return ok_ ? detail::order64(v, order_) : 0;
    }
    void bytes(void *dst, size_t n) { get(dst, n); }
    void skip(size_t n) {
        if (need(n)) {
            pos_ += n;
        }
    }
    // Skips to the next multiple of `a` (a power of two), or to the end when
    // the padding is cut short (the last item of a message need not be padded).
    void align(size_t a) {
        size_t to = (pos_ + a - 1) & ~(a - 1);
        pos_ = to < len_ ? to : len_;
    }
    // A reader over the next `n` bytes, which this one skips; an empty,
    // failed reader when they are not there.
    Reader sub(size_t n) {
        if (!need(n)) {
            Reader bad(p_, 0, order_);
            bad.fail();
            return bad;
        }
        Reader r(p_ + pos_, n, order_);
        pos_ += n;
        return r;
    }
    // A module-message TLV header whose length covers at least its header
    // and stays within `limit` bytes from here: a length of 0 to 3 would
    // loop for ever, one past the limit would read beyond the message.
    bool tlv(size_t limit, uint16_t *type, uint16_t *len) {
        if (limit < kTlvHeader || !need(kTlvHeader)) {
            ok_ = false;
            return false;
        }
        *type = w();
        *len = w();
        if (*len < kTlvHeader || *len > limit) {
            ok_ = false;
        }
        return ok_;
    }

    const uint8_t *pnt() const { return p_ + pos_; }
    size_t pos() const { return pos_; }
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }

    // Moves the caller's cursor past what was read and shrinks its count:
    // the byte count, or `err` when anything was missing (the cursor stays).
    template <typename Ptr, typename Size>
    int finish(Ptr **pnt, Size *size, int err) const {
        if (!ok_) {
            return err;
        }
        *pnt += pos_;
        *size = static_cast<Size>(*size - pos_);
        return static_cast<int>(pos_);
    }

  private:
    void get(void *dst, size_t n) {
        if (need(n) && n > 0) {
            memcpy(dst, p_ + pos_, n);
            pos_ += n;
        }
    }

    const uint8_t *p_;
    size_t len_;
    size_t pos_ = 0;
    Order order_;
    bool ok_ = true;
};

}  // namespace wire

#endif /* __cplusplus */

#endif /* KORVI_LIB_CORE_WIRE_H */
