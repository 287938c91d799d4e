/*
 * Encodes and decodes BER tag-length-value items in caller buffers. Readers go through
 * asn1_get_header, which checks that the identifier, the length octets and the content lie within
 * the given count, and then read the content. Writers work out the full size first and write only
 * when it fits. They share put_length for the length octets and put_integer for the shortest
 * two's-complement content.
 */
#include "lib/snmp/asn1.h"

#include <cstring>

#include "lib/core/wire.h"

namespace {

// Identifier octets whose low five bits are all 1 start a multi-octet tag.
constexpr uint8_t kTagNumberMask = 0x1f;
constexpr uint8_t kLengthLong = 0x80;
constexpr uint8_t kLengthMaxOctets = 4;
// Every writer refuses longer content, so put_length never needs more than the 0x82 form with two
// length octets.
constexpr size_t kHeaderLengthMax = 65535;
constexpr size_t kSequenceHeader = 4;
constexpr uint8_t kSubidMore = 0x80;
// The first encoded sub-identifier is 40 times the first arc plus the second: 1.3 becomes 43, and
// anything from 80 up belongs under arc 2.
constexpr uint32_t kFirstArcSpan = 40;
constexpr uint32_t kFirstArcMax = 2;

// Length octets for the definite form: 127 takes one, 200 takes two (0x81 0xC8), and 300 takes
// three (0x82 then two octets).
size_t length_octets(size_t length) {
    if (length < 0x80) {
        return 1;
    }
    return length < 0x100 ? 2 : 3;
}

uint8_t *put_length(uint8_t *p, size_t length) {
    wire::Writer w(p, length_octets(length));
    if (length < 0x80) {
        w.c(static_cast<uint8_t>(length));
    } else if (length < 0x100) {
        w.c(0x81);
        w.c(static_cast<uint8_t>(length));
    } else {
        w.c(0x82);
        w.w(static_cast<uint16_t>(length));
    }
    return p + w.pos();
}

// A two's-complement number given as big-endian octets: with `pad` a 0x00
// goes in front of all of them (an unsigned value with its top bit set);
// otherwise leading octets go while the top nine bits are all 0 or all 1.
uint8_t *put_integer(uint8_t *p, size_t *room, uint8_t tag, const uint8_t *octets, size_t n,
                     bool pad) {
    // Example without pad: 127 as 00 00 00 7F loses three octets and leaves 7F. 128 as 00 00 00 80
    // stops at 00 80, since dropping that 00 would make it negative. -1 shrinks to a single FF. At
    // least one octet always stays.
    size_t first = 0;
    if (!pad) {
        while (n - first > 1) {
            uint8_t top = octets[first];
            uint8_t next_bit = octets[first + 1] & 0x80;
            if ((top == 0x00 && next_bit == 0) || (top == 0xff && next_bit != 0)) {
                first++;
            } else {
                break;
            }
        }
    }
    // With pad the whole input stays, plus the 0x00: unsigned 0x80000000 goes out as five content
    // octets, 00 80 00 00 00.
    size_t length = n - first + (pad ? 1 : 0);
    // The full size is checked before anything is written, so on failure neither the buffer nor
    // the room changes.
    size_t need = 1 + length_octets(length) + length;
    if (p == nullptr || room == nullptr || *room < need) {
        return nullptr;
    }
    *p++ = tag;
    p = put_length(p, length);
    if (pad) {
        *p++ = 0x00;
    }
    std::memcpy(p, octets + first, n - first);
    *room -= need;
    return p + (n - first);
}

// Counts the base-128 groups: 127 takes one, 200 takes two, and a full 32-bit value takes five.
size_t subid_octets(uint32_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        n++;
    }
    return n;
}

// Most significant group first, with the high bit set on every group but the last: 200 = 1*128 +
// 72 becomes 0x81 0x48.
uint8_t *put_subid(uint8_t *p, uint32_t v) {
    size_t n = subid_octets(v);
    for (size_t i = n; i > 0; i--) {
        uint8_t group = static_cast<uint8_t>((v >> (7 * (i - 1))) & 0x7f);
        *p++ = i > 1 ? static_cast<uint8_t>(group | kSubidMore) : group;
    }
    return p;
}

}  // namespace

// Decodes a short or long definite length. It reads with no bound, so asn1_get_header checks that
// the octets are present first. Example: 0x82 0x01 0x2C gives 300.
const uint8_t *asn1_get_length(const uint8_t *p, uint32_t *length) {
    if (p == nullptr || length == nullptr) {
        return nullptr;
    }
    uint8_t first = *p++;
    if ((first & kLengthLong) == 0) {
        *length = first;
        return p;
    }
    uint8_t n = first & 0x7f;
    // 0x80 is the indefinite form; more than four octets do not fit.
    if (n == 0 || n > kLengthMaxOctets) {
        return nullptr;
    }
    uint32_t v = 0;
    for (uint8_t i = 0; i < n; i++) {
        v = (v << 8) | *p++;
    }
    *length = v;
    return p;
}

// Replaces *count with the content length and returns the first content octet, so callers pass a
// copy when they still need their own count afterwards.
const uint8_t *asn1_get_header(const uint8_t *p, size_t *count, uint8_t *tag) {
    if (p == nullptr || count == nullptr || tag == nullptr) {
        return nullptr;
    }
    // The identifier and the first length octet, then the long form's
    // octets, must lie inside the buffer before they are read.
    if (*count < 2 || (p[0] & kTagNumberMask) == kTagNumberMask) {
        return nullptr;
    }
    size_t header = 2;
    if ((p[1] & kLengthLong) != 0) {
        header += p[1] & 0x7f;
        if (*count < header) {
            return nullptr;
        }
    }
    uint32_t length = 0;
    const uint8_t *content = asn1_get_length(p + 1, &length);
    if (content == nullptr) {
        return nullptr;
    }
    // header never exceeds *count here, so the subtraction cannot wrap; content that would run
    // past the buffer is refused.
    if (length > *count - header) {
        return nullptr;
    }
    *tag = p[0];
    *count = length;
    return content;
}

const uint8_t *asn1_get_int(const uint8_t *p, size_t *count, uint8_t *tag, int32_t *value,
                            size_t size) {
    if (count == nullptr || value == nullptr || size != sizeof(int32_t)) {
        return nullptr;
    }
    size_t length = *count;
    const uint8_t *content = asn1_get_header(p, &length, tag);
    // An INTEGER has at least one content octet.
    if (content == nullptr || length == 0 || length > sizeof(int32_t)) {
        return nullptr;
    }
    // Starting from all ones when the first octet is negative sign-extends the value: FF 38 gives
    // 0xFFFFFF38, which is -200. Five-octet content, such as an unsigned value padded with 00, is
    // refused above.
    uint32_t v = (content[0] & 0x80) != 0 ? 0xffffffffu : 0u;
    for (size_t i = 0; i < length; i++) {
        v = (v << 8) | content[i];
    }
    *value = static_cast<int32_t>(v);
    *count -= static_cast<size_t>(content - p) + length;
    return content + length;
}

const uint8_t *asn1_get_char(const uint8_t *p, size_t *count, uint8_t *tag, size_t *length,
                             size_t maximum) {
    if (count == nullptr || length == nullptr) {
        return nullptr;
    }
    // Only the header is checked. The content is not copied: *length gets its size and *count is
    // left as it was, so the caller advances past the item.
    size_t content_length = *count;
    const uint8_t *content = asn1_get_header(p, &content_length, tag);
    if (content == nullptr || content_length > maximum) {
        return nullptr;
    }
    *length = content_length;
    return content;
}

const uint8_t *asn1_get_object_id(const uint8_t *p, size_t *count, uint8_t *tag, uint32_t *oid,
                                  size_t *oid_count) {
    if (count == nullptr || oid == nullptr || oid_count == nullptr || *oid_count < 2) {
        return nullptr;
    }
    size_t length = *count;
    const uint8_t *content = asn1_get_header(p, &length, tag);
    if (content == nullptr) {
        return nullptr;
    }
    const uint8_t *end = content + length;
    if (length == 0) {
        oid[0] = 0;
        *oid_count = 1;
    } else {
        // Values go to oid[1], oid[2], ...; the first one is split into the
        // first two arcs afterwards.
        size_t n = 1;
        // Slot 0 is kept for the first arc, so at most *oid_count - 1 encoded values fit.
        const uint8_t *q = content;
        while (q < end) {
            // An OID longer than the array names another object if cut.
            if (n == *oid_count) {
                return nullptr;
            }
            uint32_t v = 0;
            for (;;) {
                // Checking v >> 25 before each seven-bit shift stops a value that already reaches
                // 2^25 from losing its top bits.
                if (q == end || (v >> 25) != 0) {
                    return nullptr;  // cut short, or more than 32 bits
                }
                uint8_t octet = *q++;
                v = (v << 7) | (octet & 0x7f);
                if ((octet & kSubidMore) == 0) {
                    break;
                }
            }
            oid[n++] = v;
        }
        uint32_t first = oid[1];
        if (first < kFirstArcSpan * kFirstArcMax) {
            oid[0] = first / kFirstArcSpan;
            oid[1] = first % kFirstArcSpan;
        } else {
            // The third top arc takes every second arc from 0 on.
            oid[0] = kFirstArcMax;
            // Example: 2.999 is encoded as 1079, which becomes 2 and 1079 - 80 = 999.
            oid[1] = first - kFirstArcSpan * kFirstArcMax;
        }
        *oid_count = n;
    }
    *count -= static_cast<size_t>(end - p);
    // *count loses the whole item, header included.
    return end;
}

uint8_t *asn1_set_header(uint8_t *p, size_t *room, uint8_t tag, size_t length) {
    if (p == nullptr || room == nullptr || length > kHeaderLengthMax) {
        return nullptr;
    }
    size_t need = 1 + length_octets(length);
    if (*room < need) {
        return nullptr;
    }
    *p++ = tag;
    p = put_length(p, length);
    *room -= need;
    return p;
}

uint8_t *asn1_set_string(uint8_t *p, size_t *room, uint8_t tag, const void *data, size_t length) {
    if (room == nullptr || length > kHeaderLengthMax) {
        return nullptr;
    }
    size_t before = *room;
    // The total is checked first, so a header is never written without room for its content.
    if (before < 1 + length_octets(length) + length) {
        return nullptr;
    }
    p = asn1_set_header(p, room, tag, length);
    if (p == nullptr) {
        *room = before;
        return nullptr;
    }
    // A null data pointer still reserves the content and fills it with zeros.
    if (data != nullptr) {
        std::memcpy(p, data, length);
    } else {
        std::memset(p, 0, length);
    }
    *room -= length;
    return p + length;
}

uint8_t *asn1_set_int(uint8_t *p, size_t *room, uint8_t tag, int32_t value, size_t size) {
    if (size != sizeof(int32_t)) {
        return nullptr;
    }
    uint8_t octets[4];
    wire::Writer(octets, sizeof octets).l(static_cast<uint32_t>(value));
    return put_integer(p, room, tag, octets, sizeof octets, false);
}

uint8_t *asn1_set_unsigned_int(uint8_t *p, size_t *room, uint8_t tag, uint32_t value, size_t size) {
    if (size != sizeof(uint32_t)) {
        return nullptr;
    }
    uint8_t octets[4];
    wire::Writer(octets, sizeof octets).l(value);
    // A set top bit needs the leading 0x00, or the value would read back as negative.
    return put_integer(p, room, tag, octets, sizeof octets, (value & 0x80000000u) != 0);
}

uint8_t *asn1_set_unsigned_int64(uint8_t *p, size_t *room, uint8_t tag,
                                 const struct counter64 *value, size_t size) {
    if (value == nullptr || size != sizeof(struct counter64)) {
        return nullptr;
    }
    uint8_t octets[8];
    wire::Writer w(octets, sizeof octets);
    w.l(value->high);
    w.l(value->low);
    // Eight octets, high word first. With the top bit set, nine content octets go out.
    return put_integer(p, room, tag, octets, sizeof octets, (value->high & 0x80000000u) != 0);
}

// Example: content length 5 still gives tag, 0x82, 0x00, 0x05, a longer length form than needed
// but one BER allows.
uint8_t *asn1_set_sequence(uint8_t *p, size_t *room, uint8_t tag, size_t length) {
    if (p == nullptr || room == nullptr || *room < kSequenceHeader || length > kHeaderLengthMax) {
        return nullptr;
    }
    // Always the two-octet form, so the length can be written once the
    // content is known.
    wire::Writer w(p, kSequenceHeader);
    w.c(tag);
    w.c(0x82);
    w.w(static_cast<uint16_t>(length));
    *room -= kSequenceHeader;
    return p + kSequenceHeader;
}

uint8_t *asn1_set_object_id(uint8_t *p, size_t *room, uint8_t tag, const uint32_t *oid,
                            size_t count) {
    if (p == nullptr || room == nullptr || oid == nullptr || count < 2) {
        return nullptr;
    }
    // The first two arcs share one value: under arcs 0 and 1 the second is
    // below 40 (1.40 would read back as 2.0), under arc 2 it must leave room
    // for the 80 added to it.
    if (oid[0] > kFirstArcMax) {
        return nullptr;
    }
    if (oid[0] < kFirstArcMax ? oid[1] >= kFirstArcSpan
                              : oid[1] > UINT32_MAX - kFirstArcSpan * kFirstArcMax) {
        return nullptr;
    }
    uint32_t first = kFirstArcSpan * oid[0] + oid[1];
    // The whole content length is summed before any write, and the room check below covers the
    // header too, so asn1_set_header cannot fail afterwards.
    size_t length = subid_octets(first);
    for (size_t i = 2; i < count; i++) {
        length += subid_octets(oid[i]);
    }
    if (length > kHeaderLengthMax || *room < 1 + length_octets(length) + length) {
        return nullptr;
    }
    p = asn1_set_header(p, room, tag, length);
    p = put_subid(p, first);
    for (size_t i = 2; i < count; i++) {
        p = put_subid(p, oid[i]);
    }
    *room -= length;
    return p;
}

uint8_t *asn1_set_null(uint8_t *p, size_t *room, uint8_t tag) {
    return asn1_set_header(p, room, tag, 0);
}

uint8_t *asn1_set_bitstring(uint8_t *p, size_t *room, uint8_t tag, const void *data,
                            size_t length) {
    // Empty bit strings are refused. The data goes out as given, with nothing put in front of it.
    if (length == 0) {
        return nullptr;
    }
    return asn1_set_string(p, room, tag, data, length);
}
