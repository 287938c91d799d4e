// The BER codec against encodings made by pyasn1 and pysnmp
// (asn1_vectors.inc), and the forms it refuses.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/snmp/asn1.h"

namespace {

// Holds up to 24 octets, of which only the first `n` are meaningful; `bytes()` returns just those.
struct Encoding {
    size_t n;
    uint8_t b[24];
    std::vector<uint8_t> bytes() const { return {b, b + n}; }
};
struct IntVector {
    int32_t value;
    Encoding enc;
};
struct UnsignedVector {
    uint8_t tag;
    uint32_t value;
    Encoding enc;
};
struct Counter64Vector {
    uint32_t high;
    uint32_t low;
    Encoding enc;
};
// Only the expected header is stored; the test generates the content octets itself.
struct StringVector {
    size_t length;
    Encoding header;
};
struct OidVector {
    size_t count;
    uint32_t arcs[12];
    Encoding enc;
};

#include "tests/snmp/asn1_vectors.inc"

// Runs a writer into a buffer with exactly the room it needs, checks that
// one octet less is refused with the room untouched, and returns the bytes.
template <typename Write>
std::vector<uint8_t> written(size_t need, Write write) {
    // The eight spare octets keep a writer that runs past its room inside the vector.
    std::vector<uint8_t> buf(need + 8, 0xee);
    size_t room = need - 1;
    EXPECT_EQ(write(buf.data(), &room), nullptr);
    EXPECT_EQ(room, need - 1);
    room = need;
    // On success the writer returns one past its last octet and lowers `*room` by the octets
    // written.
    uint8_t *end = write(buf.data(), &room);
    EXPECT_EQ(end, buf.data() + need);
    EXPECT_EQ(room, 0u);
    buf.resize(need);
    return buf;
}

TEST(Asn1Test, IntegersRoundTrip) {
    for (const IntVector &v : kIntVectors) {
        SCOPED_TRACE(v.value);
        auto out = written(v.enc.n, [&](uint8_t *p, size_t *room) {
            return asn1_set_int(p, room, ASN_INTEGER, v.value, 4);
        });
        EXPECT_EQ(out, v.enc.bytes());

        // Three zero octets follow the encoding. The reader must stop at the end of the INTEGER
        // and lower `count` only by its length, leaving 3.
        size_t count = v.enc.n + 3;  // trailing bytes stay unread
        uint8_t tag = 0;
        int32_t value = 0;
        std::vector<uint8_t> in = v.enc.bytes();
        in.resize(count);
        const uint8_t *end = asn1_get_int(in.data(), &count, &tag, &value, 4);
        EXPECT_EQ(end, in.data() + v.enc.n);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(tag, ASN_INTEGER);
        EXPECT_EQ(value, v.value);
    }
}

TEST(Asn1Test, UnsignedAndCounter64) {
    for (const UnsignedVector &v : kUnsignedVectors) {
        SCOPED_TRACE(v.value);
        EXPECT_EQ(written(v.enc.n,
                          [&](uint8_t *p, size_t *room) {
                              // The tag comes from each vector, so one writer serves every
                              // unsigned 32-bit type with size 4.
                              return asn1_set_unsigned_int(p, room, v.tag, v.value, 4);
                          }),
                  v.enc.bytes());
    }
    for (const Counter64Vector &v : kCounter64Vectors) {
        SCOPED_TRACE(v.low);
        // The Counter64 is passed as its high and low halves, with size 8.
        counter64 c{v.high, v.low};
        EXPECT_EQ(written(v.enc.n,
                          [&](uint8_t *p, size_t *room) {
                              return asn1_set_unsigned_int64(p, room, ASN_COUNTER64, &c, 8);
                          }),
                  v.enc.bytes());
    }
}

// Each writer and reader is refused when the size argument does not match its type: 8 for an
// INTEGER, 2 for a Counter, 4 for a Counter64. The failed writes leave `room` at 16.
TEST(Asn1Test, WrongSizesAreRefused) {
    uint8_t buf[16];
    size_t room = sizeof buf;
    counter64 c{0, 1};
    EXPECT_EQ(asn1_set_int(buf, &room, ASN_INTEGER, 1, 8), nullptr);
    EXPECT_EQ(asn1_set_unsigned_int(buf, &room, ASN_COUNTER, 1, 2), nullptr);
    EXPECT_EQ(asn1_set_unsigned_int64(buf, &room, ASN_COUNTER64, &c, 4), nullptr);
    size_t count = 3;
    uint8_t tag;
    int32_t value;
    const uint8_t one[] = {0x02, 0x01, 0x01};
    EXPECT_EQ(asn1_get_int(one, &count, &tag, &value, 8), nullptr);
    EXPECT_EQ(room, sizeof buf);
}

TEST(Asn1Test, StringsTakeTheShortestLengthForm) {
    for (const StringVector &v : kStringVectors) {
        SCOPED_TRACE(v.length);
        std::vector<uint8_t> data(v.length);
        for (size_t i = 0; i < v.length; i++) {
            // The `i*7+1` pattern makes content octets differ, so a shifted copy would not compare
            // equal.
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        std::vector<uint8_t> expect = v.header.bytes();
        expect.insert(expect.end(), data.begin(), data.end());
        EXPECT_EQ(written(expect.size(),
                          [&](uint8_t *p, size_t *room) {
                              return asn1_set_string(p, room, ASN_OCTET_STR, data.data(),
                                                     data.size());
                          }),
                  expect);

        size_t count = expect.size();
        size_t length = 0;
        uint8_t tag = 0;
        // The last argument is the largest length accepted. The result points at the content, not
        // past it.
        const uint8_t *content = asn1_get_char(expect.data(), &count, &tag, &length, v.length);
        EXPECT_EQ(content, expect.data() + v.header.n);
        EXPECT_EQ(length, v.length);
        EXPECT_EQ(count, expect.size());  // left as it was
        if (v.length > 0) {
            // A limit one below the actual length is refused.
            EXPECT_EQ(asn1_get_char(expect.data(), &count, &tag, &length, v.length - 1), nullptr);
        }
    }
}

TEST(Asn1Test, OtherWriters) {
    // NULL is just its tag and a zero length, two octets.
    EXPECT_EQ(written(2, [](uint8_t *p, size_t *room) { return asn1_set_null(p, room, ASN_NULL); }),
              std::vector<uint8_t>(kNullVector, kNullVector + sizeof kNullVector));
    const uint8_t ip[] = {10, 1, 2, 3};
    EXPECT_EQ(
        written(6, [&](uint8_t *p,
                       size_t *room) { return asn1_set_string(p, room, ASN_IPADDRESS, ip, 4); }),
        std::vector<uint8_t>(kIpAddressVector, kIpAddressVector + sizeof kIpAddressVector));
    EXPECT_EQ(written(5,
                      [](uint8_t *p, size_t *room) {
                          // Null data with a length of 3 writes the header and three zero octets.
                          return asn1_set_string(p, room, ASN_OCTET_STR, nullptr, 3);
                      }),
              (std::vector<uint8_t>{0x04, 0x03, 0, 0, 0}));
    // Only the header is written. The length takes the two-octet form 0x82 even for 5, so a
    // SEQUENCE header is always four octets.
    EXPECT_EQ(written(4, [](uint8_t *p,
                            size_t *room) { return asn1_set_sequence(p, room, ASN_SEQUENCE, 5); }),
              (std::vector<uint8_t>{0x30, 0x82, 0x00, 0x05}));
    // 300 is 0x012c, written in the two-octet form after tag 0x60.
    EXPECT_EQ(
        written(4, [](uint8_t *p, size_t *room) { return asn1_set_header(p, room, 0x60, 300); }),
        (std::vector<uint8_t>{0x60, 0x82, 0x01, 0x2c}));
    const uint8_t bits[] = {0xa5, 0x01};
    // The octets are copied as given after tag and length 2; no unused-bits octet is added.
    EXPECT_EQ(
        written(4, [&](uint8_t *p,
                       size_t *room) { return asn1_set_bitstring(p, room, ASN_BIT_STR, bits, 2); }),
        (std::vector<uint8_t>{0x03, 0x02, 0xa5, 0x01}));

    uint8_t buf[8];
    size_t room = sizeof buf;
    EXPECT_EQ(asn1_set_bitstring(buf, &room, ASN_BIT_STR, bits, 0), nullptr);
    // 65536, one more than two length octets can hold, is refused, as is a bit string of no
    // octets; neither touches `room`.
    EXPECT_EQ(asn1_set_header(buf, &room, ASN_OCTET_STR, 65536), nullptr);
    EXPECT_EQ(room, sizeof buf);
}

TEST(Asn1Test, ObjectIdentifiersRoundTrip) {
    for (const OidVector &v : kOidVectors) {
        SCOPED_TRACE(v.enc.n);
        EXPECT_EQ(written(v.enc.n,
                          [&](uint8_t *p, size_t *room) {
                              return asn1_set_object_id(p, room, ASN_OBJECT_ID, v.arcs, v.count);
                          }),
                  v.enc.bytes());

        uint32_t oid[16] = {};
        // On entry `oid_count` is the array's capacity; on return it is the number of arcs read.
        size_t oid_count = 16;
        size_t count = v.enc.n + 1;
        uint8_t tag = 0;
        std::vector<uint8_t> in = v.enc.bytes();
        // A trailing NULL tag octet shows the reader stopping at the end of the OID with `count`
        // left at 1.
        in.push_back(0x05);
        EXPECT_EQ(asn1_get_object_id(in.data(), &count, &tag, oid, &oid_count),
                  in.data() + v.enc.n);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(tag, ASN_OBJECT_ID);
        EXPECT_EQ(std::vector<uint32_t>(oid, oid + oid_count),
                  std::vector<uint32_t>(v.arcs, v.arcs + v.count));
    }
}

TEST(Asn1Test, ObjectIdentifierLimits) {
    uint8_t buf[32];
    size_t room = sizeof buf;
    const uint32_t one[] = {1};
    const uint32_t ambiguous[] = {1, 40};  // would read back as 2.0
    const uint32_t third_arc[] = {3, 1};
    // A single arc and a first arc of 3 are both refused. The first two arcs share one
    // sub-identifier, 40×first+second, so 1.40 gives 80, the same as 2.0.
    EXPECT_EQ(asn1_set_object_id(buf, &room, ASN_OBJECT_ID, one, 1), nullptr);
    EXPECT_EQ(asn1_set_object_id(buf, &room, ASN_OBJECT_ID, ambiguous, 2), nullptr);
    EXPECT_EQ(asn1_set_object_id(buf, &room, ASN_OBJECT_ID, third_arc, 2), nullptr);
    EXPECT_EQ(room, sizeof buf);

    struct Case {
        std::vector<uint8_t> in;
        size_t capacity;
        std::vector<uint32_t> arcs;  // empty: refused
    };
    // Empty content reads back as the single arc 0. 0x2b is 43, that is 1.3. With capacity 1 it
    // cannot hold both arcs and is refused.
    const Case cases[] = {
        {{0x06, 0x00}, 8, {0}},
        // An OID longer than the array is refused, not cut.
        {{0x06, 0x05, 0x2b, 0x06, 0x01, 0x04, 0x01}, 4, {}},
        {{0x06, 0x05, 0x2b, 0x06, 0x01, 0x04, 0x01}, 6, {1, 3, 6, 1, 4, 1}},
        {{0x06, 0x01, 0x2b}, 1, {}},
        // A sub-identifier cut short, and one beyond 32 bits.
        {{0x06, 0x02, 0x2b, 0x82}, 8, {}},
        {{0x06, 0x06, 0x2b, 0x90, 0x80, 0x80, 0x80, 0x00}, 8, {}},
        {{0x06, 0x06, 0x2b, 0x8f, 0xff, 0xff, 0xff, 0x7f}, 8, {1, 3, 4294967295u}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.size());
        uint32_t oid[8] = {};
        // The capacity is at most 8, the size of `oid`.
        size_t oid_count = c.capacity;
        size_t count = c.in.size();
        uint8_t tag = 0;
        const uint8_t *end = asn1_get_object_id(c.in.data(), &count, &tag, oid, &oid_count);
        if (c.arcs.empty()) {
            EXPECT_EQ(end, nullptr);
        } else {
            EXPECT_EQ(end, c.in.data() + c.in.size());
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(std::vector<uint32_t>(oid, oid + oid_count), c.arcs);
        }
    }
}

TEST(Asn1Test, HeadersAndLengths) {
    struct Case {
        std::vector<uint8_t> in;
        bool ok;
        uint32_t length;
    };
    const Case cases[] = {
        {{0x04, 0x00}, true, 0},
        {{0x04, 0x7f}, true, 127},
        {{0x04, 0x81, 0xc8}, true, 200},
        {{0x04, 0x82, 0x01, 0x2c}, true, 300},
        {{0x04, 0x83, 0x01, 0x00, 0x00}, true, 65536},
        {{0x04, 0x84, 0x00, 0x00, 0x00, 0x05}, true, 5},
        {{0x04, 0x80}, false, 0},  // indefinite
        {{0x04, 0x85, 0, 0, 0, 0, 1}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.size());
        uint32_t length = 0;
        // The length reader starts after the tag octet and returns the octet past the length.
        // Leading zero octets are accepted, as 0x84 00 00 00 05 gives 5. More than four length
        // octets are refused.
        const uint8_t *end = asn1_get_length(c.in.data() + 1, &length);
        EXPECT_EQ(end != nullptr, c.ok);
        if (c.ok) {
            EXPECT_EQ(end, c.in.data() + c.in.size());
            EXPECT_EQ(length, c.length);
            // The header reader wants the content inside the count.
            std::vector<uint8_t> whole = c.in;
            whole.resize(c.in.size() + c.length);
            size_t count = whole.size();
            uint8_t tag = 0;
            EXPECT_EQ(asn1_get_header(whole.data(), &count, &tag), whole.data() + c.in.size());
            EXPECT_EQ(count, c.length);
            EXPECT_EQ(tag, 0x04);
            // A count one octet short of the content is refused.
            count = whole.size() - 1;
            EXPECT_EQ(asn1_get_header(whole.data(), &count, &tag), nullptr);
        }
    }
    uint32_t length;
    // A null pointer is refused rather than read.
    EXPECT_EQ(asn1_get_length(nullptr, &length), nullptr);

    // Multi-octet tags, and length octets beyond the count, are refused.
    const uint8_t multi1[] = {0x1f, 0x01, 0x00}, multi2[] = {0x3f, 0x00},
                  cut[] = {0x04, 0x82, 0x00};
    for (const uint8_t *in : {multi1, multi2, cut}) {
        size_t count = 3;
        // `multi2` has only two octets, so its count is 2.
        if (in == multi2) {
            count = 2;
        }
        uint8_t tag = 0;
        EXPECT_EQ(asn1_get_header(in, &count, &tag), nullptr);
    }
    size_t count = 2;
    uint8_t tag;
    // A null header pointer is refused, even with a nonzero count.
    EXPECT_EQ(asn1_get_header(nullptr, &count, &tag), nullptr);

    // An INTEGER of no octets or more than four, or running past the count.
    const std::vector<uint8_t> bad_ints[] = {
        {0x02, 0x00}, {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, {0x02, 0x02, 0x01}};
    for (const auto &in : bad_ints) {
        size_t n = in.size();
        int32_t value;
        EXPECT_EQ(asn1_get_int(in.data(), &n, &tag, &value, 4), nullptr);
    }
}

}  // namespace
