#include "lib/core/prefix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string text(const prefix_ipv4 &p) {
    char buf[64];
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
    EXPECT_EQ(str2prefix(s, &p), 1) << s;
    return p;
}

in_addr v4(const char *s) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, s, &a), 1) << s;
    return a;
}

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
    EXPECT_EQ(prefix_am_check_mask(&am), -1946);
    EXPECT_EQ(str2prefix_am4("10.0.0.x", "255.255.255.0", &am), -1948);
    EXPECT_EQ(str2prefix_am4("10.0.0.0", "255.255.x.0", &am), -1947);
    EXPECT_EQ(str2prefix_am4("10.0.0.0/-1", nullptr, &am), -1948);
}

TEST(Prefix, StrMaskToIpStr) {
    char buf[PREFIX_MASKSTR_SIZE];
    EXPECT_EQ(strmask2ipstr("10.0.0.0", "255.255.255.0", buf), 1);
    EXPECT_STREQ(buf, "10.0.0.0/24");
    EXPECT_EQ(strmask2ipstr("10.0.0.0", "255.255.255", buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(Prefix, HexReaderStopsAtEndOfText) {
    in6_addr a;
    std::memset(&a, 0xaa, sizeof a);
    EXPECT_EQ(ipv6_hexstr_to_addr("fe80000000000000000000000000000", &a), 0);
    EXPECT_EQ(a.s6_addr[0], 0xaa);
    EXPECT_EQ(ipv6_hexstr_to_addr2("fe8000000000000000000000000000", &a), 0);
    EXPECT_EQ(ipv6_hexstr_to_addr("", &a), 0);
    ASSERT_EQ(ipv6_hexstr_to_addr("FE800000000000000000000000000001", &a), 1);
    in6_addr want;
    inet_pton(AF_INET6, "fe80::1", &want);
    EXPECT_EQ(std::memcmp(&a, &want, sizeof a), 0);
}

}  // namespace
