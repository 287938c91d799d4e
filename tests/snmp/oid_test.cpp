// Object identifiers: comparisons, octet conversions and the dotted text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/snmp/oid.h"

namespace {

using Oid = std::vector<uint32_t>;

int compare(const Oid &a, const Oid &b) {
    return oid_compare(a.data(), a.size(), b.data(), b.size());
}

// In these cases, a first OID that begins with all of the second compares 0 here but 1 as a whole,
// as {1,3,6,1,2} against {1,3,6} shows; a shorter first OID still compares -1.
int compare_part(const Oid &a, const Oid &b) {
    return oid_compare_part(a.data(), a.size(), b.data(), b.size());
}

TEST(SnmpOidTest, Compare) {
    struct Case {
        Oid a, b;
        int whole, part;
    };
    // Each case gives the expected whole and part results; the 4294967295 rows pass only if
    // elements compare as unsigned, since as signed it would sort below 1.
    const Case cases[] = {
        {{1, 3, 6}, {1, 3, 6, 1}, -1, -1},  {{1, 3, 7}, {1, 3, 6, 1}, 1, 1},
        {{1, 3, 6, 1, 2}, {1, 3, 6}, 1, 0}, {{1, 3}, {1, 3, 6}, -1, -1},
        {{1, 3, 6}, {1, 3, 6}, 0, 0},       {{}, {}, 0, 0},
        {{1, 4294967295u}, {1, 1}, 1, 1},  // unsigned
        {{1, 1}, {1, 4294967295u}, -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(compare(c.a, c.b), c.whole);
        EXPECT_EQ(compare_part(c.a, c.b), c.part);
    }
}

TEST(SnmpOidTest, OctetConversions) {
    const Oid oid = {1, 255, 256, 0x1234};
    uint8_t bytes[4] = {};
    // Only each element's low octet is kept: 256 gives 0 and 0x1234 gives 0x34.
    oid_to_bytes(oid.data(), 4, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 255, 0, 0x34}));
    uint32_t back[4] = {9, 9, 9, 9};
    // A count of 3 fills three elements, so back[3] keeps its 9.
    octets_to_oid(back, bytes, 3);
    EXPECT_EQ(Oid(back, back + 4), (Oid{1, 255, 0, 9}));
    uint8_t untouched = 7;
    // A count of zero writes nothing, so the byte stays 7.
    oid_to_octets(oid.data(), 0, &untouched);
    EXPECT_EQ(untouched, 7);
}

TEST(SnmpOidTest, Str2Oid) {
    struct Case {
        const char *text;
        int result;
        Oid oid;
    };
    const Case cases[] = {
        {".1.3.6.1.4.1.99999.1", 0, {1, 3, 6, 1, 4, 1, 99999, 1}},
        {"1.3.6", 0, {1, 3, 6}},
        {"", 0, {}},
        {"4294967295", 0, {4294967295u}},
        {"4294967296", -1, {}},
        {"1..3", -1, {}},
        {"1.3.", -1, {}},
        {"1.a", -1, {}},
        {"1 3", -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t oid[SMUX_OID_MAX];
        // Starting at 99 shows that a success sets the count, for example to 0 for the empty text.
        size_t count = 99;
        EXPECT_EQ(smux_str2oid(c.text, oid, &count), c.result);
        if (c.result == 0) {
            EXPECT_EQ(Oid(oid, oid + count), c.oid);
        }
    }
    // One "1" and SMUX_OID_MAX-1 ".1" make exactly SMUX_OID_MAX arcs; one more arc must fail.
    std::string long_text = "1";
    for (int i = 1; i < SMUX_OID_MAX; i++) {
        long_text += ".1";
    }
    uint32_t oid[SMUX_OID_MAX];
    size_t count = 0;
    EXPECT_EQ(smux_str2oid(long_text.c_str(), oid, &count), 0);
    EXPECT_EQ(count, static_cast<size_t>(SMUX_OID_MAX));
    EXPECT_EQ(smux_str2oid((long_text + ".1").c_str(), oid, &count), -1);
}

}  // namespace
