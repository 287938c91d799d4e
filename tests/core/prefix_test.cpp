/*
 * Tests the prefix library's parsers, formatters, mask arithmetic and comparisons by turning text
 * into prefixes and reading them back through prefix2str or inet_ntop. Small helpers convert
 * between text, prefixes and addresses, so each test can state its expectations as strings. One
 * table-driven test checks network, netmask and broadcast values against precomputed rows. The
 * other tests pin edge cases: classful defaults, overflowing lengths, non-contiguous masks,
 * truncating buffers, and the access-list style prefix_am forms with their numeric error codes.
 */
#include "lib/core/prefix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include "lib/fmt/zprintf.h"

namespace {

std::string text(const prefix_ipv4 &p) {
    char buf[64];
    // The cast relies on prefix_ipv4 sharing the leading layout of prefix, which the Layout test
    // checks through matching offsets of the address field.
    prefix2str(reinterpret_cast<const prefix *>(&p), buf, sizeof buf);
    return buf;
}

std::string text(const prefix &p) {
    char buf[64];
    prefix2str(&p, buf, sizeof buf);
    return buf;
}

prefix pfx(const char *s) {
    prefix p{};
    // EXPECT rather than ASSERT, so a failed parse is reported with its input text and the caller
    // still gets the zero-initialised prefix.
    EXPECT_EQ(str2prefix(s, &p), 1) << s;
    return p;
}

in_addr v4(const char *s) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, s, &a), 1) << s;
    return a;
}

// One row of the table checked by AgreesWithIpaddressTable: the input text and, as text, the
// expected masked network, netmask and broadcast. The broadcast is read only for IPv4 rows.
struct PrefixCase {
    const char *text, *network, *netmask, *broadcast;
};
// Row for prefix_match and prefix_common: the two prefixes, the expected match result and the
// expected common prefix text.
struct MatchCase {
    const char *n, *p;
    int match;
    const char *shared;
};
struct MaskCase {
    const char *mask;
    int len;
};
#include "tests/core/prefix_cases.inc"

std::string addr_text(int family, const void *a) {
    char buf[INET6_ADDRSTRLEN];
    // Returns "?" when inet_ntop fails, so a bad family shows up as a string mismatch instead of
    // reading an unset buffer.
    return inet_ntop(family, a, buf, sizeof buf) ? buf : "?";
}

// Pins the struct sizes and offsets that the casts between prefix, prefix_ipv4, prefix_ipv6 and
// prefix_am depend on, including the cast in text().
TEST(Prefix, Layout) {
    EXPECT_EQ(sizeof(prefix), 20u);
    EXPECT_EQ(sizeof(prefix_ipv4), 8u);
    EXPECT_EQ(sizeof(prefix_ipv6), 20u);
    EXPECT_EQ(sizeof(prefix_am), 36u);
    EXPECT_EQ(offsetof(prefix, u), offsetof(prefix_ipv4, prefix));
    EXPECT_EQ(offsetof(prefix, u), offsetof(prefix_ipv6, prefix));
    EXPECT_EQ(offsetof(prefix_am, u.ipv4.mask), 8u);
    EXPECT_EQ(offsetof(prefix_am, u.ipv6.mask), 20u);
}

TEST(Prefix, Ipv4ParseClassfulAndLengths) {
    struct {
        const char *in;
        const char *out; /* nullptr: refused */
    } cases[] = {
        {"10.0.0.0", "10.0.0.0/8"},
        {"0.0.0.0", "0.0.0.0/8"},
        {"10.1.0.0", "10.1.0.0/32"},
        {"172.16.0.0", "172.16.0.0/16"},
        {"172.16.1.0", "172.16.1.0/32"},
        {"192.168.1.0", "192.168.1.0/24"},
        {"224.0.0.1", "224.0.0.1/32"},
        {"240.0.0.1", nullptr},
        {"10.1.2.3/8", "10.1.2.3/8"},
        {"10.0.0.0/33", nullptr},
        {"10.0.0.0/264", nullptr},
        {"10.0.0.0/abc", "10.0.0.0/0"},
        {"10.0.0.0/-1", nullptr},
        {"10.0.0.0/-0", nullptr},
        {"10.0.0.0/4294967304", nullptr},
        {"10.0.0.0/32", "10.0.0.0/32"},
        {"10.0.0/8", nullptr},
        {"/8", nullptr},
        {"1.2.3.4.5", nullptr},
        {"", nullptr},
    };
    for (auto c : cases) {
        prefix_ipv4 p{};
        int r = str2prefix_ipv4(c.in, &p);
        if (!c.out) {
            EXPECT_EQ(r, 0) << c.in;
            continue;
        }
        // ASSERT ends the test at the first accepted input that fails to parse, since text(p)
        // would read an unparsed prefix.
        ASSERT_EQ(r, 1) << c.in;
        EXPECT_EQ(p.family, AF_INET);
        EXPECT_EQ(text(p), c.out) << c.in;
    }
}

TEST(Prefix, Ipv6ParseAndFallback) {
    prefix p{};
    EXPECT_EQ(str2prefix("2001:db8::1", &p), 1);
    EXPECT_EQ(p.family, AF_INET6);
    EXPECT_EQ(text(p), "2001:db8::1/128");
    EXPECT_EQ(str2prefix("2001:db8::/32", &p), 1);
    EXPECT_EQ(text(p), "2001:db8::/32");
    // Lengths past 128, negative or overflowing lengths, and a non-hex digit all return 0. The
    // IPv4 text that follows shows str2prefix takes the family from the text, not from the family
    // already in the prefix.
    for (const char *bad : {"2001:db8::/129", "2001:db8::/-1", "::/999999999999", "2001:db8::g/64"})
        EXPECT_EQ(str2prefix(bad, &p), 0) << bad;
    EXPECT_EQ(str2prefix("10.0.0.0/8", &p), 1);
    EXPECT_EQ(p.family, AF_INET);
}

TEST(Prefix, MaskLengths) {
    struct {
        const char *mask;
        int len;
    } cases[] = {{"255.255.255.255", 32}, {"0.0.0.0", 0},      {"255.255.128.0", 17},
                 {"255.0.255.0", 8},      {"255.129.0.0", 16}, {"254.0.0.0", 7}};
    for (auto c : cases)
        EXPECT_EQ(ip_masklen(v4(c.mask)), c.len) << c.mask;
    for (int len = 0; len <= 32; len++) {
        in_addr m;
        masklen2ip(len, &m);
        EXPECT_EQ(ip_masklen(m), len);
    }
    for (int len = 0; len <= 128; len++) {
        in6_addr m;
        masklen2ip6(len, &m);
        EXPECT_EQ(ip6_masklen(m), len);
    }
}

// Parsing, masking, netmasks and broadcast against python's ipaddress.
TEST(Prefix, AgreesWithIpaddressTable) {
    // For each row the text must round-trip unchanged, apply_mask must give the row's network, and
    // the netmask built from the length must read back as the same length.
    for (const auto &c : kPrefixCases) {
        prefix p = pfx(c.text);
        EXPECT_EQ(text(p), c.text);
        prefix masked = p;
        apply_mask(&masked);
        EXPECT_EQ(text(masked), c.network) << c.text;
        if (p.family == AF_INET) {
            in_addr m, b;
            masklen2ip(p.prefixlen, &m);
            EXPECT_EQ(addr_text(AF_INET, &m), c.netmask) << c.text;
            EXPECT_EQ(ip_masklen(m), p.prefixlen);
            ipv4_broadcast_addr(p.u.prefix4, p.prefixlen, &b);
            EXPECT_EQ(addr_text(AF_INET, &b), c.broadcast) << c.text;
        } else {
            in6_addr m;
            masklen2ip6(p.prefixlen, &m);
            EXPECT_EQ(addr_text(AF_INET6, &m), c.netmask) << c.text;
            EXPECT_EQ(ip6_masklen(m), p.prefixlen);
        }
    }
    for (const auto &c : kMatchCases) {
        prefix n = pfx(c.n), p = pfx(c.p);
        EXPECT_EQ(prefix_match(&n, &p), c.match) << c.n << " " << c.p;
        // The output starts zeroed with only the first prefix's family set; after prefix_common
        // its text must equal the row's common prefix.
        prefix shared{};
        shared.family = n.family;
        prefix_common(&n, &p, &shared);
        EXPECT_EQ(text(shared), c.shared) << c.n << " " << c.p;
    }
    for (const auto &c : kMaskCases)
        EXPECT_EQ(ip_masklen(v4(c.mask)), c.len) << c.mask;
}

TEST(Prefix, MatchIsContainment) {
    prefix a = pfx("10.0.0.0/8"), b = pfx("10.1.0.0/16");
    EXPECT_EQ(prefix_match(&a, &b), 1);
    EXPECT_EQ(prefix_match(&b, &a), 0);
    EXPECT_EQ(prefix_match_either(&a, &b), 1);
    EXPECT_EQ(prefix_match_either(&b, &a), 1);
}

TEST(Prefix, AmMatchPrefixForm) {
    auto am = [](const char *s) {
        prefix_am x;
        EXPECT_EQ(str2prefix_am4(s, nullptr, &x), 1) << s;
        return x;
    };
    EXPECT_EQ(prefix_am_match(am("10.0.0.0/8"), am("10.0.0.0/16")), 1);
    EXPECT_EQ(prefix_am_match(am("10.0.0.0/8"), am("10.1.0.0/16")), 0);
    EXPECT_EQ(prefix_am_match(am("10.0.0.0/8"), am("10.0.0.5/32")), 0);
    EXPECT_EQ(prefix_am_match(am("10.0.0.0/16"), am("10.0.0.0/8")), 1);
    EXPECT_EQ(prefix_am_match(am("0.0.0.0/0"), am("192.0.2.1/32")), 1);
    prefix_am m;
    // Mask-form input returns 2 rather than 1. The two checks after it show that a mask-form entry
    // matches a prefix-form entry with the same address in neither order.
    EXPECT_EQ(str2prefix_am4("10.0.0.0", "255.0.0.0", &m), 2);
    EXPECT_EQ(prefix_am_match(am("10.0.0.0/8"), m), 0);
    EXPECT_EQ(prefix_am_match(m, am("10.0.0.0/8")), 0);
}

TEST(Prefix, AmParseMaskForm) {
    prefix_am am;
    ASSERT_EQ(str2prefix_am4("10.0.0.0", "0.0.0.255", &am), 2);
    EXPECT_EQ(am.flag, 1);
    EXPECT_EQ(am.prefixlen, 4);
    EXPECT_EQ(am.u.ipv4.mask.s_addr, v4("0.0.0.255").s_addr);
    ASSERT_EQ(str2prefix_am4_invert("10.0.0.0", "0.0.0.255", &am), 2);
    EXPECT_EQ(am.u.ipv4.mask.s_addr, v4("255.255.255.0").s_addr);
    ASSERT_EQ(str2prefix_am4("10.0.0.1", "255.255.255.0", &am), 2);
    // Parsing accepts an address with bits outside the mask, and only prefix_am_check_mask reports
    // it. Its code differs from the ones returned for an unparsable address text (-1948) and an
    // unparsable mask text (-1947).
    EXPECT_EQ(prefix_am_check_mask(&am), -1946);
    EXPECT_EQ(str2prefix_am4("10.0.0.x", "255.255.255.0", &am), -1948);
    EXPECT_EQ(str2prefix_am4("10.0.0.0", "255.255.x.0", &am), -1947);
    EXPECT_EQ(str2prefix_am4("10.0.0.0/-1", nullptr, &am), -1948);
}

TEST(Prefix, StrMaskToIpStr) {
    char buf[PREFIX_MASKSTR_SIZE];
    EXPECT_EQ(strmask2ipstr("10.0.0.0", "255.255.255.0", buf), 1);
    EXPECT_STREQ(buf, "10.0.0.0/24");
    // A three-octet mask fails with 0 and leaves an empty string in the buffer.
    EXPECT_EQ(strmask2ipstr("10.0.0.0", "255.255.255", buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(Prefix, HexReaderStopsAtEndOfText) {
    in6_addr a;
    std::memset(&a, 0xaa, sizeof a);
    // The hex reader needs 32 hex digits. With 31 it returns 0 and leaves the destination
    // untouched, so byte 0 is still 0xaa. Thirty-two digits in upper case read as fe80::1.
    EXPECT_EQ(ipv6_hexstr_to_addr("fe80000000000000000000000000000", &a), 0);
    EXPECT_EQ(a.s6_addr[0], 0xaa);
    EXPECT_EQ(ipv6_hexstr_to_addr2("fe8000000000000000000000000000", &a), 0);
    EXPECT_EQ(ipv6_hexstr_to_addr("", &a), 0);
    ASSERT_EQ(ipv6_hexstr_to_addr("FE800000000000000000000000000001", &a), 1);
    in6_addr want;
    inet_pton(AF_INET6, "fe80::1", &want);
    EXPECT_EQ(std::memcmp(&a, &want, sizeof a), 0);
}

TEST(Prefix, ClassfulMaskAndLastAddress) {
    struct {
        const char *in, *out;
    } cases[] = {{"10.1.2.3/30", "10.0.0.0/8"},
                 {"172.16.9.1/28", "172.16.0.0/16"},
                 {"192.168.7.9/30", "192.168.7.0/24"},
                 {"224.1.2.3/4", "224.0.0.0/8"},
                 {"10.1.2.3/32", "10.1.2.3/32"}};
    for (auto c : cases) {
        prefix_ipv4 p{};
        ASSERT_EQ(str2prefix_ipv4(c.in, &p), 1);
        apply_classful_mask_ipv4(&p);
        EXPECT_EQ(text(p), c.out) << c.in;
    }
    uint8_t last[16];
    ipv4_last_addr16(v4("10.1.2.3"), 12, last);
    const uint8_t want[16] = {10,  15,  255, 255, 255, 255, 255, 255,
                              255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(last, want, 16), 0);
}

TEST(Prefix, Comparisons) {
    prefix a = pfx("10.1.2.3/16"), b = pfx("10.1.9.9/16"), c = pfx("10.1.2.3/24");
    EXPECT_EQ(prefix_same(&a, &a), 1);
    EXPECT_EQ(prefix_same(&a, &b), 0); /* host bits count */
    EXPECT_EQ(prefix_cmp(&a, &b), 0);  /* only the first 16 bits */
    // Prefixes of different lengths compare unequal even when their shared bits agree.
    EXPECT_EQ(prefix_cmp(&a, &c), 1);
    EXPECT_EQ(prefix_addr_same(&a, &c), 1);
    EXPECT_EQ(prefix_addr_same(&a, &b), 0);
    EXPECT_LT(prefix_addr_cmp(&a, &b), 0);
    prefix v6 = pfx("::1/128");
    // Across families the result follows the family numbers, not the addresses.
    EXPECT_EQ(prefix_addr_cmp(&a, &v6), AF_INET - AF_INET6);
    prefix z1{}, z2{};
    z2.prefixlen = 3;
    EXPECT_EQ(prefix_same(&z1, &z1), 0); /* no address to compare in family 0 */
    // Two family-0 prefixes compare equal by address even when their lengths differ.
    EXPECT_EQ(prefix_addr_cmp(&z1, &z2), 0);
}

TEST(Prefix, CopyAndFamilies) {
    prefix src{}, dst{};
    std::memset(&dst, 0xee, sizeof dst);
    src.family = 1;
    src.prefixlen = 72;
    for (int i = 0; i < 16; i++)
        src.u.val[i] = static_cast<uint8_t>(i + 1);
    // The test expects 9 address bytes copied for family 1 with length 72 (72 / 8), with byte 9
    // left as 0xee. For family 0 it expects 8 bytes, with later bytes left as they were.
    prefix_copy(&dst, &src);
    EXPECT_EQ(std::memcmp(dst.u.val, src.u.val, 9), 0);
    EXPECT_EQ(dst.u.val[9], 0xee);
    src.family = 0;
    prefix_copy(&dst, &src);
    EXPECT_EQ(std::memcmp(dst.u.val, src.u.val, 8), 0);
    EXPECT_EQ(dst.u.val[8], 9); /* left from the copy before */
    EXPECT_EQ(afi2family(1), AF_INET);
    EXPECT_EQ(afi2family(2), AF_INET6);
    // Only afi values 1 and 2 map to families; other values give 0, and family2afi likewise gives
    // 0 for an unknown family.
    EXPECT_EQ(afi2family(3), 0);
    EXPECT_EQ(family2afi(AF_INET6), 2);
    EXPECT_EQ(family2afi(7), 0);
    prefix f{};
    f.family = AF_INET6;
    EXPECT_STREQ(prefix_family_str(&f), "inet6");
    f.family = 9;
    EXPECT_STREQ(prefix_family_str(&f), "unspec");
    // The allocated prefixes come back with their family already set, and each is released with
    // its matching free function.
    prefix_ipv4 *p4 = prefix_ipv4_new();
    EXPECT_EQ(p4->family, AF_INET);
    prefix_ipv4_free(p4);
    prefix_ipv6 *p6 = prefix_ipv6_new();
    EXPECT_EQ(p6->family, AF_INET6);
    prefix_ipv6_free(p6);
}

TEST(Prefix, TextChecks) {
    // all_digit accepts the empty string.
    EXPECT_EQ(all_digit(""), 1);
    EXPECT_EQ(all_digit("0123"), 1);
    EXPECT_EQ(all_digit("12a"), 0);
    in_addr a{};
    EXPECT_EQ(ipv4_str_check("10.0.0.1", &a), 0);
    EXPECT_EQ(a.s_addr, v4("10.0.0.1").s_addr);
    // A leading sign, a bare number and an octet over 255 each give -1. On success the result is 0
    // and the address is written out.
    EXPECT_EQ(ipv4_str_check("-10.0.0.1", &a), -1);
    EXPECT_EQ(ipv4_str_check("100", &a), -1);
    EXPECT_EQ(ipv4_str_check("10.0.0.256", &a), -1);
}

// The two IPv6 texts differ by design: prefix2str is the system's, %Q the
// formatter's own.
TEST(Prefix, TwoIpv6Texts) {
    prefix p = pfx("2001:0:0:1::/64");
    EXPECT_EQ(text(p), "2001:0:0:1::/64");
    char buf[64];
    zsnprintf(buf, sizeof buf, "%Q", &p);
    EXPECT_STREQ(buf, "2001::1:0:0:0:0/64");
    // A buffer of 8 bytes truncates the system text to 7 characters plus the terminator.
    char small[8];
    prefix2str(&p, small, sizeof small);
    EXPECT_STREQ(small, "2001:0:");
}

TEST(Prefix, AmIpv6Forms) {
    prefix_am am;
    // A slash length gives result 1, flag 0 and a mask built from the length. A bare address or an
    // explicit mask gives result 2; the explicit mask sets flag 1 while the length still reads
    // 128.
    ASSERT_EQ(str2prefix_am6("2001:db8::/32", nullptr, &am), 1);
    EXPECT_EQ(am.flag, 0);
    EXPECT_EQ(am.prefixlen, 32);
    EXPECT_EQ(addr_text(AF_INET6, &am.u.ipv6.mask), "ffff:ffff::");
    ASSERT_EQ(str2prefix_am6("2001:db8::1", nullptr, &am), 2);
    EXPECT_EQ(am.flag, 0);
    EXPECT_EQ(am.prefixlen, 128);
    ASSERT_EQ(str2prefix_am6("2001:db8::", "ffff::", &am), 2);
    EXPECT_EQ(am.flag, 1);
    EXPECT_EQ(am.prefixlen, 128);
    ASSERT_EQ(str2prefix_am6_invert("2001:db8::", "::ffff", &am), 2);
    EXPECT_EQ(addr_text(AF_INET6, &am.u.ipv6.mask), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:0");
    // A null address, a length past 128, a negative length and an unparsable mask all return 0.
    EXPECT_EQ(str2prefix_am6(nullptr, nullptr, &am), 0);
    EXPECT_EQ(str2prefix_am6("2001:db8::/129", nullptr, &am), 0);
    EXPECT_EQ(str2prefix_am6("2001:db8::/-1", nullptr, &am), 0);
    EXPECT_EQ(str2prefix_am6("2001:db8::", "zz", &am), 0);
}

TEST(Prefix, AmTextAnyAndSame) {
    prefix_am a, b;
    char buf[96];
    ASSERT_EQ(str2prefix_am4("10.0.0.0", "0.0.0.255", &a), 2);
    // Mask-form entries print as address and mask joined by the given separator, and the _invert
    // printer complements the mask first. Prefix-form entries print as address/length whatever the
    // separator.
    EXPECT_EQ(prefix2str_am(&a, buf, sizeof buf, ' '), 0);
    EXPECT_STREQ(buf, "10.0.0.0 0.0.0.255");
    EXPECT_EQ(prefix2str_am_invert(&a, buf, sizeof buf, '/'), 0);
    EXPECT_STREQ(buf, "10.0.0.0/255.255.255.0");
    EXPECT_EQ(prefix_am_is_any(&a), 0);
    ASSERT_EQ(str2prefix_am4("10.1.0.0/16", nullptr, &b), 1);
    EXPECT_EQ(prefix2str_am(&b, buf, sizeof buf, ' '), 0);
    EXPECT_STREQ(buf, "10.1.0.0/16");
    EXPECT_EQ(prefix_am_same(&a, &a), 1);
    EXPECT_EQ(prefix_am_same(&a, &b), 0);
    prefix_am any;
    prefix_am4_init(&any);
    // An entry from the init function counts as any even after its flag is set to 1.
    EXPECT_EQ(prefix_am_is_any(&any), 1);
    any.flag = 1;
    EXPECT_EQ(prefix_am_is_any(&any), 1);
    prefix_am6_init(&any);
    EXPECT_EQ(any.family, AF_INET6);
    any.family = 7;
    EXPECT_EQ(prefix2str_am(&any, buf, sizeof buf, ' '), -1);
    prefix_am c = a;
    c.flag = 2;
    std::strcpy(buf, "kept");
    // With flag 2 the printer returns 0 without writing. prefix_am_same reports such an entry
    // unequal even to itself, while prefix_am_match still matches it.
    EXPECT_EQ(prefix2str_am(&c, buf, sizeof buf, ' '), 0);
    EXPECT_STREQ(buf, "kept");
    EXPECT_EQ(prefix_am_same(&c, &c), 0);
    EXPECT_EQ(prefix_am_match(c, c), 1);

    prefix p = pfx("192.0.2.0/24");
    prefix_am conv;
    // Converting a plain prefix gives the prefix form (flag 0) with the mask derived from its
    // length, so /24 gives 255.255.255.0.
    prefix2_prefix_am_copy(&conv, &p);
    EXPECT_EQ(conv.flag, 0);
    EXPECT_EQ(addr_text(AF_INET, &conv.u.ipv4.mask), "255.255.255.0");
    prefix_am copy;
    prefix_am_copy(&copy, &conv);
    EXPECT_EQ(prefix_am_same(&copy, &conv), 1);
}

TEST(Prefix, Ipv4MaskParse) {
    prefix_ipv4 out;
    EXPECT_EQ(str2prefix_ipv4_mask("10.0.0.0", "255.255.0.0", &out), 1);
    EXPECT_EQ(text(out), "10.0.0.0/16");
    // A slash length is accepted when the mask is null. A set host bit, a short address and a
    // short mask each give a distinct negative code, the same codes the prefix_am parser returns.
    EXPECT_EQ(str2prefix_ipv4_mask("10.0.0.0/8", nullptr, &out), 1);
    EXPECT_EQ(text(out), "10.0.0.0/8");
    EXPECT_EQ(str2prefix_ipv4_mask("10.0.0.1", "255.255.255.0", &out), -1946);
    EXPECT_EQ(str2prefix_ipv4_mask("10.0.0", "255.255.255.0", &out), -1948);
    EXPECT_EQ(str2prefix_ipv4_mask("10.0.0.0", "255.255.0", &out), -1947);
}

TEST(Prefix, Ipv6Usable) {
    struct {
        const char *addr;
        int usable;
    } cases[] = {{"2001:db8::1", 1}, {"fe80::1", 1},        {"febf::1", 1},
                 {"fec0::1", 1},     {"fc00::1", 1},        {"fd12::1", 1},
                 {"::1", 1},         {"::0.0.0.2", 1},      {"::ffff:1.2.3.4", 1},
                 {"::", 0},          {"ff02::1", 0},        {"1::", 0},
                 {"e000::1", 0},     {"::fffe:1.2.3.4", 0}, {"fe00::1", 0}};
    for (auto c : cases) {
        in6_addr a{};
        ASSERT_EQ(inet_pton(AF_INET6, c.addr, &a), 1);
        EXPECT_EQ(ipv6_addr_is_usable(&a), c.usable) << c.addr;
    }
}

TEST(Prefix, FromSocketAddresses) {
    sockaddr_in6 s6{}, m6{};
    s6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::7", &s6.sin6_addr);
    m6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "ffff:ffff:ffff:ffff::", &m6.sin6_addr);
    const auto *su6 = reinterpret_cast<const union sockunion *>(&s6);
    // The host form gives /128 for this IPv6 address. The two-argument form takes the length from
    // the mask record but keeps the host bits, so 2001:db8::7 with a /64 mask gives
    // 2001:db8::7/64. Both results are allocated and released with prefix_free.
    prefix *h = sockunion2hostprefix(su6);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(text(*h), "2001:db8::7/128");
    prefix_free(h);
    prefix *n = sockunion2prefix(su6, reinterpret_cast<const union sockunion *>(&m6));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(text(*n), "2001:db8::7/64");
    prefix_free(n);

    sockaddr_in s4{}, m4{};
    s4.sin_family = AF_INET;
    s4.sin_addr = v4("192.0.2.9");
    m4.sin_family = AF_INET;
    m4.sin_addr = v4("255.255.255.0");
    n = sockunion2prefix(reinterpret_cast<const union sockunion *>(&s4),
                         reinterpret_cast<const union sockunion *>(&m4));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(text(*n), "192.0.2.9/24");
    prefix_free(n);
    sockaddr_in6 other{};
    other.sin6_family = 1;
    // A family that is neither IPv4 nor IPv6 gives a null pointer.
    EXPECT_EQ(sockunion2hostprefix(reinterpret_cast<const union sockunion *>(&other)), nullptr);
}

}  // namespace
