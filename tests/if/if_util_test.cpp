/*
 * Tests the interface helpers. The flag, status, type and capability predicates read plain fields
 * of a zeroed interface, so they run without the fixture. It also checks EUI-64 matching against
 * the hardware address, and conversion of bandwidth text in bits per second to a float of bytes
 * per second and back. With the fixture, it covers the loopback and management-address lookups and
 * the description CLI commands, whose output is captured into a string.
 */
#include "lib/if/if_util.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/cli/cli.h"
#include "lib/if/if_addr.h"
#include "tests/if/if_fixture.h"
#include "tests/support/capture.h"

namespace {

TEST(IfPredicates, FlagsStatusAndTypes) {
    struct Case {
        uint32_t flags;
        uint32_t up, broadcast, loopback, p2p, allmulti, multicast;
        int running;
    };
    // The flag predicates return the masked bit itself (0x1, 0x8, ...), while if_is_running
    // returns 0 or 1. Running needs 0x40 together with up, unless the loopback bit 0x8 is set, in
    // which case up alone is enough.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x1, 0x1, 0, 0, 0, 0, 0, 0},
        {0x41, 0x1, 0, 0, 0, 0, 0, 1},
        {0x40, 0, 0, 0, 0, 0, 0, 0},
        {0x9, 0x1, 0, 0x8, 0, 0, 0, 1},  // loopback: up is enough
        {0x8 | 0x40, 0, 0, 0x8, 0, 0, 0, 0},
        {0x1212, 0, 0x2, 0, 0x10, 0x200, 0x1000, 0},
    };
    interface ifp {};
    for (const Case &k : cases) {
        ifp.flags = k.flags;
        EXPECT_EQ(if_is_up(&ifp), k.up) << k.flags;
        EXPECT_EQ(if_is_broadcast(&ifp), k.broadcast) << k.flags;
        EXPECT_EQ(if_is_loopback(&ifp), k.loopback) << k.flags;
        EXPECT_EQ(if_is_pointopoint(&ifp), k.p2p) << k.flags;
        EXPECT_EQ(if_is_allmulti(&ifp), k.allmulti) << k.flags;
        EXPECT_EQ(if_is_multicast(&ifp), k.multicast) << k.flags;
        EXPECT_EQ(if_is_running(&ifp), k.running) << k.flags;
    }
    // Status bit 0x20 marks IPv4 unnumbered and 0x40 marks IPv6 unnumbered; each predicate looks
    // only at its own bit.
    ifp.status = 0x20;
    EXPECT_EQ(if_is_ipv4_unnumbered(&ifp), 1);
    EXPECT_EQ(if_is_ipv6_unnumbered(&ifp), 0);
    ifp.status = 0x40;
    EXPECT_EQ(if_is_ipv4_unnumbered(&ifp), 0);
    EXPECT_EQ(if_is_ipv6_unnumbered(&ifp), 1);
    // ifindex is still 0 from the zeroing, which counts as having an index; only IFINDEX_NONE does
    // not.
    EXPECT_EQ(if_has_ifindex(&ifp), 1);
    ifp.ifindex = IFINDEX_NONE;
    EXPECT_EQ(if_has_ifindex(&ifp), 0);

    struct TypeCase {
        uint16_t type;
        int tunnel, t7, t14;
    };
    // 101, 102, 103 and 106 are tunnel types; 104 and 105, though in that range, are not.
    const TypeCase types[] = {{101, 1, 0, 0}, {102, 1, 0, 0}, {103, 1, 0, 0},
                              {106, 1, 0, 0}, {104, 0, 0, 0}, {105, 0, 0, 0},
                              {7, 0, 1, 0},   {14, 0, 0, 1},  {2, 0, 0, 0}};
    for (const TypeCase &t : types) {
        ifp.type = t.type;
        EXPECT_EQ(if_is_tunnel(&ifp), t.tunnel) << t.type;
        EXPECT_EQ(if_type_is_7(&ifp), t.t7) << t.type;
        EXPECT_EQ(if_type_is_14(&ifp), t.t14) << t.type;
        EXPECT_EQ(if_get_type(&ifp), t.type);
    }
    std::strcpy(ifp.name, "eth3");
    EXPECT_STREQ(if_kernel_name(&ifp), "eth3");
}

TEST(IfPredicates, CapabilityBits) {
    struct Case {
        uint32_t cap, none, any, all;
        int want;
    };
    // The result is 1 when no bit of "none" is set, "any" is 0 or shares a bit with cap, and every
    // bit of "all" is set. For cap 0x5: none 0x4 fails, any 0x3 passes through 0x1, and all 0x7
    // fails because 0x2 is missing.
    const Case cases[] = {
        {0, 0, 0, 0, 1},         {0xffffffff, 0, 0, 0, 1}, {0x5, 0x4, 0, 0, 0}, {0x5, 0x2, 0, 0, 1},
        {0x5, 0, 0x2, 0, 0},     {0x5, 0, 0x3, 0, 1},      {0x5, 0, 0, 0x5, 1}, {0x5, 0, 0, 0x7, 0},
        {0x5, 0x8, 0x1, 0x4, 1}, {0x0, 0, 0x1, 0, 0},
    };
    interface ifp {};
    for (const Case &k : cases) {
        ifp.cap_bits = k.cap;
        EXPECT_EQ(if_check_cap_bits(&ifp, k.none, k.any, k.all), k.want)
            << k.cap << " " << k.none << " " << k.any << " " << k.all;
    }
}

TEST(IfPredicates, Eui64) {
    interface ifp {};
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(ifp.hw_addr, mac, 6);
    ifp.hw_addr_len = 6;
    in6_addr a{};
    // The interface identifier from 00:11:22:33:44:55 is 0211:22ff:fe33:4455: the first MAC byte
    // has the 0x02 bit flipped, and ff:fe goes in the middle.
    inet_pton(AF_INET6, "fe80::211:22ff:fe33:4455", &a);
    EXPECT_EQ(if_match_eui64_hw_addr(&ifp, a.s6_addr), 1);
    // Bytes 11 and 12 (ff:fe) are not looked at.
    inet_pton(AF_INET6, "fe80::211:2200:0033:4455", &a);
    EXPECT_EQ(if_match_eui64_hw_addr(&ifp, a.s6_addr), 1);
    inet_pton(AF_INET6, "fe80::211:22ff:fe33:4456", &a);
    EXPECT_EQ(if_match_eui64_hw_addr(&ifp, a.s6_addr), 0);
    // Byte 8 must be exactly 2: a MAC beginning 02 gives 0 there.
    ifp.hw_addr[0] = 0x02;
    inet_pton(AF_INET6, "fe80::11:22ff:fe33:4455", &a);
    EXPECT_EQ(if_match_eui64_hw_addr(&ifp, a.s6_addr), 0);
    // A hardware address longer than six bytes never matches (nothing read
    // past the six built from the address).
    ifp.hw_addr[0] = 0;
    ifp.hw_addr_len = 8;
    inet_pton(AF_INET6, "fe80::211:22ff:fe33:4455", &a);
    EXPECT_EQ(if_match_eui64_hw_addr(&ifp, a.s6_addr), 0);
}

struct ParseCase {
    const char *text;
    int rc;
    float bytes;
};

// Input is bits per second with an optional k, m or g suffix (10^3, 10^6, 10^9); the result is
// bytes, bits / 8. For example, "1.123456m" is 1123456 bits, or 140432 bytes. Up to 10 Gbit is
// accepted: "10G" and "10000000000" pass, while "10000000001", "10.5G" and "20G" fail. Zero,
// signs, spaces, a second dot, a trailing dot and trailing text are refused.
const ParseCase kParse[] = {
    {"10M", 0, 1250000},
    {"1.5g", 0, 187500000},
    {"100", 0, 12.5f},
    {"10G", 0, 1250000000},
    {"10g", 0, 1250000000},
    {"1k", 0, 125},
    {"2.25K", 0, 281.25f},
    {"10000000000", 0, 1250000000},
    {"1.123456m", 0, 140432},
    {"1.00000000000000000000k", 0, 125},  // suffix past 18 characters
    {"0", -1, 0},
    {"0.0k", -1, 0},
    {"10G1", -1, 0},
    {"1..5", -1, 0},
    {"1.", -1, 0},
    {"abc", -1, 0},
    {"20G", -1, 0},
    {"10000000001", -1, 0},
    {"100000000000", -1, 0},
    {"1000000000k", -1, 0},
    {"10.5G", -1, 0},
    {"", -1, 0},
    {"k", -1, 0},
    {"k10", -1, 0},
    {"10x", -1, 0},
    {"1 0", -1, 0},
    {"-5", -1, 0},
};

TEST(IfBandwidth, TextToBytesPerSecond) {
    for (const ParseCase &c : kParse) {
        std::string buf = c.text;
        // Preset so that a success that writes nothing would show up as -7.
        float out = -7;
        EXPECT_EQ(if_bandwidth_str2float(buf.data(), &out), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_FLOAT_EQ(out, c.bytes) << c.text;
        }
    }
    float out;
    EXPECT_EQ(if_bandwidth_str2float(nullptr, &out), -1);
}

struct FormatCase {
    double bytes;
    const char *text;
};

// Bytes are multiplied by 8 and shown in the largest unit whose value is at least 1, with trailing
// zeros dropped. For example, 123456.75 × 8 = 987654 gives "987.654k", and 0.0625 × 8 = 0.5 gives
// "0.5". Output is not capped: 2.5e12 × 8 = 2e13 gives "20000g".
const FormatCase kFormat[] = {
    {125000000, "1g"},
    {187500000, "1.5g"},
    {1250000, "10m"},
    {100, "800"},
    {0, "0"},
    {125, "1k"},
    {12.5, "100"},
    {1250000000, "10g"},
    {156.25, "1.25k"},
    {0.125, "1"},
    {0.0625, "0.5"},
    {123456.75, "987.654k"},
    {2500000000000, "20000g"},
};

TEST(IfBandwidth, BytesPerSecondToText) {
    for (const FormatCase &c : kFormat) {
        char buf[IF_BANDWIDTH_STR_SIZE];
        // The buffer is filled with 'x' so the result must be fully written and terminated.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_STREQ(if_bandwidth_float2str(buf, c.bytes), c.text) << c.bytes;
    }
    // Back again through the parser.
    for (const char *text : {"1g", "1.5g", "10m", "800", "1.25k"}) {
        std::string buf = text;
        float out = 0;
        ASSERT_EQ(if_bandwidth_str2float(buf.data(), &out), 0) << text;
        char back[IF_BANDWIDTH_STR_SIZE];
        EXPECT_STREQ(if_bandwidth_float2str(back, out), text);
    }
}

using IfUtil = IfFixture;

TEST_F(IfUtil, LoopbackAndManagementAddress) {
    kva_vr *vr1 = router(1);
    EXPECT_EQ(if_lookup_loopback(&vr1->ifm), nullptr);
    interface *e = add("e", 1);
    interface *lo = add("lo", 2);
    lo->flags = IF_FLAG_LOOPBACK | IF_FLAG_UP;
    if_vr_bind(&vr1->ifm, 1);
    if_vr_bind(&vr1->ifm, 2);
    // The loopback lookup finds the interface of the router master that has the loopback flag and
    // skips e.
    EXPECT_EQ(if_lookup_loopback(&vr1->ifm), lo);
    (void)e;

    // There is no result until an interface named mgmt0 has a nonzero IPv4 address; the zero
    // address added below is ignored.
    EXPECT_EQ(if_mgmt0_ipv4_address(ifm), nullptr);
    interface *m = add("mgmt0", 3);
    EXPECT_EQ(if_mgmt0_ipv4_address(ifm), nullptr);
    in_addr zero{0};
    connected_address *unset = ifc_new_ipv4(&zero, 0, m);
    if_add_ifc_ipv4(m, unset);
    EXPECT_EQ(if_mgmt0_ipv4_address(ifm), nullptr);
    in_addr a{htonl(0x0a000001)};
    in_addr b{htonl(0x09000001)};
    if_delete_ifc_ipv4(m, unset);
    ifc_free(lg, unset);
    if_add_ifc_ipv4(m, ifc_new_ipv4(&a, 8, m));
    if_add_ifc_ipv4(m, ifc_new_ipv4(&b, 8, m));
    in_addr *got = if_mgmt0_ipv4_address(ifm);
    ASSERT_NE(got, nullptr);
    // b is numerically lower than a, so it is returned although it was added second.
    EXPECT_EQ(got->s_addr, b.s_addr);  // the lowest
}

TEST_F(IfUtil, DescriptionCommands) {
    std::string out;
    cli_ctx ctx{};
    ctx.out = capture;
    ctx.out_arg = &out;
    char *argv[1];

    std::string text = "uplink to core";
    argv[0] = text.data();
    // Without ctx.index, both commands print "% No such interface" and return 1.
    EXPECT_EQ(if_description_cli.func(&ctx, 1, argv), 1);
    EXPECT_EQ(no_if_description_cli.func(&ctx, 0, nullptr), 1);
    EXPECT_EQ(out, "% No such interface\n% No such interface\n");
    out.clear();

    interface *ifp = add("e", 1);
    ctx.index = ifp;
    EXPECT_EQ(if_description_cli.func(&ctx, 1, argv), 0);
    EXPECT_STREQ(ifp->description, "uplink to core");
    std::string eighty(80, 'd');
    argv[0] = eighty.data();
    // Up to 80 characters are accepted. At 81 the command prints an error, returns 1 and keeps the
    // old description. The "no" form frees the description back to null.
    EXPECT_EQ(if_description_cli.func(&ctx, 1, argv), 0);
    EXPECT_EQ(ifp->description, eighty);
    std::string longer(81, 'x');
    argv[0] = longer.data();
    EXPECT_EQ(if_description_cli.func(&ctx, 1, argv), 1);
    EXPECT_EQ(out, "ERROR:name too long. max size allowed is 80\n");
    EXPECT_EQ(ifp->description, eighty);
    EXPECT_EQ(no_if_description_cli.func(&ctx, 0, nullptr), 0);
    EXPECT_EQ(ifp->description, nullptr);

    EXPECT_STREQ(if_description_cli.str, "description LINE");
    EXPECT_STREQ(if_description_cli.help[0], "Interface specific description");
    EXPECT_STREQ(if_description_cli.help[1], "Characters describing this interface");
    EXPECT_STREQ(no_if_description_cli.str, "no description");
    EXPECT_STREQ(no_if_description_cli.help[0], "Negate a command or set its defaults");
    EXPECT_STREQ(no_if_description_cli.help[1], "Interface specific description");
}

}  // namespace
