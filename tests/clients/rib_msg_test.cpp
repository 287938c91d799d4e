/*
 * Tests the RIB message codec. Each encoder and decoder is run through helpers that check the
 * cursor and the remaining count moved by exactly the returned length, or did not move at all on
 * failure. Encoded bytes are compared with hex text, decoded back, and broken inputs are fed in to
 * expect RIB_ERR_SHORT_BUFFER. The parser tests send decoded records to callbacks that record into
 * the global `g_seen`; each test must set it before parsing and clear it afterwards. The dump
 * tests capture standard error and keep only each record's text.
 */
#include "lib/clients/rib_msg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/modbmap.h"
#include "lib/core/wire.h"

// A namespace of its own: the folder's test files compile together.
namespace rib_msg_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads two hex digits at a time and skips spaces, so each group must hold an even number of
// digits. For example, "0001 0a" gives {0x00, 0x01, 0x0a}, and "" gives an empty vector.
Bytes hex(const std::string &text) {
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Runs an encoder into a buffer of `room` bytes; checks that the cursor
// and count moved by the result, or not at all on failure.
template <typename Msg>
Bytes encode(int (*fn)(uint8_t **, uint16_t *, Msg *), Msg *msg, uint16_t room = 4096,
             int *ret_out = nullptr) {
    // The buffer gets at least one byte so that `data()` points somewhere real even when `room` is
    // 0. The encoder still sees `left == 0`, which is how the zero-room cases are driven.
    Bytes buf(room ? room : 1);
    uint8_t *cur = buf.data();
    uint16_t left = room;
    int ret = fn(&cur, &left, msg);
    if (ret_out != nullptr) {
        *ret_out = ret;
    }
    if (ret < 0) {
        EXPECT_EQ(cur, buf.data());
        EXPECT_EQ(left, room);
        return {};
    }
    EXPECT_EQ(cur, buf.data() + ret);
    EXPECT_EQ(left, room - ret);
    buf.resize(static_cast<size_t>(ret));
    return buf;
}

// Decoded pointers (options, nexthop runs) point into `bytes`, which the
// caller keeps.
template <typename Msg>
int decode(int (*fn)(uint8_t **, uint16_t *, Msg *), const Bytes &bytes, Msg *msg) {
    // Zeroing first means any field the wire did not carry reads back as 0. The tests rely on this
    // for `value`, `prefixlen` and `num_nexthops` when their presence bit is clear.
    std::memset(msg, 0, sizeof *msg);
    // The decoders take a mutable cursor, so the const vector's data is cast to fit that
    // signature.
    auto *cur = const_cast<uint8_t *>(bytes.data());
    uint16_t left = static_cast<uint16_t>(bytes.size());
    int ret = fn(&cur, &left, msg);
    if (ret < 0) {
        EXPECT_EQ(cur, bytes.data());
        EXPECT_EQ(left, bytes.size());
    } else {
        EXPECT_EQ(cur, bytes.data() + ret);
        EXPECT_EQ(left, bytes.size() - ret);
    }
    return ret;
}

// Converts a literal dotted address into network byte order, which is the form the codecs write
// and compare.
in_addr v4(const char *text) {
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return a;
}

in6_addr v6(const char *text) {
    in6_addr a;
    inet_pton(AF_INET6, text, &a);
    return a;
}

// 23 is the last named message type, so both 24 and -1 fall through to "Unknown". Service 2
// likewise has no name.
TEST(RibMsgNames, TypesAndServices) {
    EXPECT_STREQ(rib_msg_to_str(0), "Service Request");
    EXPECT_STREQ(rib_msg_to_str(4), "IPv4 Route");
    EXPECT_STREQ(rib_msg_to_str(17), "IPv4 nexthop exact lookup deregister");
    EXPECT_STREQ(rib_msg_to_str(23), "RIB server status");
    EXPECT_STREQ(rib_msg_to_str(24), "Unknown");
    EXPECT_STREQ(rib_msg_to_str(-1), "Unknown");
    EXPECT_STREQ(rib_service_to_str(0), "Route Service");
    EXPECT_STREQ(rib_service_to_str(1), "Nexthop Lookup Service");
    EXPECT_STREQ(rib_service_to_str(2), "Unknown Service");
}

TEST(RibMsgService, EncodesFixedPartAndTlvsInOrder) {
    // `cpm` is initialised as {cindex, version, owner, protocol, client_id, bits}. This is the
    // order the dump test also uses.
    rib_service svc{};
    svc.cpm = {0, 1, 2, 42, 7, 3};
    svc.restart_state = 5;
    Bytes plain = encode(rib_encode_service, &svc);
    // The fixed part is 17 bytes: version (2), owner (2), protocol (4), client id (4), bits (4)
    // and restart state (1). With cindex 0, no TLVs follow.
    EXPECT_EQ(plain, hex("0001 0002 0000002a 00000007 00000003 05"));

    uint8_t opts[3] = {0xaa, 0xbb, 0xcc};
    // Each set bit adds one TLV, in this order: restart flags (type 0), grace period (1), restart
    // option (2). Every TLV length counts its own 4-byte header.
    svc.cpm.cindex = RIB_SERVICE_CTYPE_RESTART_FLAGS | RIB_SERVICE_CTYPE_GRACE_PERIOD |
                     RIB_SERVICE_CTYPE_RESTART_OPTION;
    // Restart entries are `restart[afi][safi]` and are written in AFI-then-SAFI order, 4 bytes
    // each (AFI 2, SAFI 1, flag 1). Two entries give the length 000c = 4 + 2*4.
    svc.restart[2][1] = 1;
    svc.restart[1][4] = 9;  // any set flag travels as 1
    svc.grace_period = 120;
    svc.restart_option = opts;
    svc.restart_option_len = 3;
    // The grace period 120 travels as 00000078 under length 8. The 3 option bytes travel under
    // length 7 = 4 + 3.
    Bytes full = encode(rib_encode_service, &svc);
    EXPECT_EQ(full, hex("0001 0002 0000002a 00000007 00000003 05"
                        "0000 000c 0001 04 01 0002 01 01"
                        "0001 0008 00000078"
                        "0002 0007 aabbcc"));

    rib_service back;
    ASSERT_EQ(decode(rib_decode_service, full, &back), static_cast<int>(full.size()));
    EXPECT_EQ(back.cpm.cindex, svc.cpm.cindex);
    EXPECT_EQ(back.cpm.protocol, 42u);
    EXPECT_EQ(back.cpm.client_id, 7u);
    EXPECT_EQ(back.cpm.bits, 3u);
    EXPECT_EQ(back.restart_state, 5);
    EXPECT_EQ(back.restart[1][4], 1);
    EXPECT_EQ(back.restart[2][1], 1);
    EXPECT_EQ(back.restart[1][1], 0);
    EXPECT_EQ(back.grace_period, 120u);
    ASSERT_EQ(back.restart_option_len, 3);
    // The decoded option pointer points into `full`, so `full` must outlive `back` here.
    EXPECT_EQ(std::memcmp(back.restart_option, opts, 3), 0);

    int ret = 0;
    // One byte less than the full message must fail as a whole. The helper also checks that the
    // cursor and count were left where they started.
    encode(rib_encode_service, &svc, static_cast<uint16_t>(full.size() - 1), &ret);
    EXPECT_EQ(ret, RIB_ERR_SHORT_BUFFER);
}

TEST(RibMsgService, DecoderRefusesBrokenTlvsAndSkipsUnknownOnes) {
    // A 17-byte fixed part with cindex 0; each case appends its TLV bytes after it. The expected
    // return is 17 plus the TLV bytes consumed, e.g. 17 + 6 = 23 for the skipped unknown TLV.
    const std::string fixed = "0001 0000 00000004 00000000 00000001 00";
    struct Case {
        const char *tlvs;
        int ret;
    } cases[] = {
        {"", 17},
        {"0009 0006 abcd", 23},                        // unknown type: skipped
        {"0000 0008 0003 01 01", 25},                  // AFI 3: no place, passed over
        {"00", RIB_ERR_SHORT_BUFFER},                  // no room for a TLV header
        {"0009 0003", RIB_ERR_SHORT_BUFFER},           // length below its header
        {"0009 0000", RIB_ERR_SHORT_BUFFER},           // length 0 would never advance
        {"0001 0010 00000001", RIB_ERR_SHORT_BUFFER},  // past the end
        {"0001 0006 0000", RIB_ERR_SHORT_BUFFER},      // grace period cut short
    };
    // A fresh `svc` per case; `decode` zeroes it anyway, so no state leaks between cases.
    for (const Case &c : cases) {
        rib_service svc;
        EXPECT_EQ(decode(rib_decode_service, hex(fixed + c.tlvs), &svc), c.ret) << c.tlvs;
    }
    // Only 16 bytes: the restart-state byte of the fixed part is missing.
    rib_service svc;
    EXPECT_EQ(decode(rib_decode_service, hex("0001 0000 00000004 00000000 00000001"), &svc),
              RIB_ERR_SHORT_BUFFER);
}

TEST(RibMsgRedistribute, ThreeTlvFormsRoundTrip) {
    struct Case {
        uint32_t cindex;
        const char *wire;
    } cases[] = {
        {0, "07 0006 0008 0002 01"},
        {RIB_REDIST_CTYPE_VALUE3, "07 0003 0008 0000abcd 0002 01"},
        {RIB_REDIST_CTYPE_VALUE4, "07 0004 0008 0000abcd 0002 01"},
        {RIB_REDIST_CTYPE_VALUE3 | RIB_REDIST_CTYPE_VALUE4, "07 0004 0008 0000abcd 0002 01"},
    };
    for (const Case &c : cases) {
        // Fields in order are {cindex, route_type, value, afi, safi}. `value` is 0xabcd so that it
        // is visible on the wire whenever a value form is chosen.
        rib_redistribute r{c.cindex, 7, 0xabcd, 2, 1};
        Bytes wire = encode(rib_encode_redistribute, &r);
        // Each form is 8 bytes with no value or 12 bytes with one. When both value bits are set,
        // the VALUE4 form (type 4) wins.
        EXPECT_EQ(wire, hex(c.wire)) << c.wire;
        rib_redistribute back;
        ASSERT_EQ(decode(rib_decode_redistribute, wire, &back), static_cast<int>(wire.size()));
        EXPECT_EQ(back.route_type, 7);
        EXPECT_EQ(back.afi, 2);
        EXPECT_EQ(back.safi, 1);
        // With cindex 0 no value travels, so it stays at the 0 left by `decode`.
        EXPECT_EQ(back.value, c.cindex ? 0xabcdu : 0u);
        // The decoder reports only the bit of the form it read. The VALUE3|VALUE4 case therefore
        // comes back as VALUE4 alone.
        EXPECT_EQ(back.cindex,
                  c.cindex & RIB_REDIST_CTYPE_VALUE4 ? RIB_REDIST_CTYPE_VALUE4 : c.cindex);
    }
    rib_redistribute r{};
    int ret = 0;
    // Seven bytes is one short of the smallest (8-byte) record.
    encode(rib_encode_redistribute, &r, 7, &ret);
    EXPECT_EQ(ret, RIB_ERR_SHORT_BUFFER);
    // The value field has only 3 of its 4 bytes.
    EXPECT_EQ(decode(rib_decode_redistribute, hex("07 0003 0008 0000ab"), &r),
              RIB_ERR_SHORT_BUFFER);
}

// A route with cindex 0, so it encodes as the 17-byte fixed part alone. The route-body and dump
// tests reuse it.
rib_route_ipv4 sample_ipv4() {
    rib_route_ipv4 r{};
    r.flags = RIB_ROUTE_FLAG_ADD;
    r.type = 2;
    r.prefixlen = 24;
    r.distance = 110;
    r.carried1 = 0x11;
    r.metric = 20;
    r.carried2 = 0x22;
    r.prefix = v4("10.1.2.0");
    return r;
}

TEST(RibMsgRouteIpv4, RecordWithEveryTlv) {
    rib_route_ipv4 r = sample_ipv4();
    // Every IPv4 TLV bit is set, so the record carries one TLV per nexthop plus TLVs 2 through 5.
    r.cindex = RIB_ROUTE_IPV4_CTYPE_NEXTHOP | RIB_ROUTE_IPV4_CTYPE_TAG |
               RIB_ROUTE_IPV4_CTYPE_VALUE3 | RIB_ROUTE_IPV4_CTYPE_VALUE4 |
               RIB_ROUTE_IPV4_CTYPE_VALUE5;
    r.num_nexthops = 2;
    r.nexthop[0] = {3, v4("192.0.2.1")};
    r.nexthop[1] = {4, v4("192.0.2.2")};
    r.tag = 0x01020304;
    r.value3 = 9;
    std::memcpy(r.value4_a, "ABCDEFGH", 8);
    std::memcpy(r.value4_b, "IJKL", 4);
    r.value4_c = 0x33;
    r.value4_d = 0x44;
    std::memcpy(r.value5, "WXYZ", 4);
    Bytes wire = encode(rib_encode_route_ipv4, &r);
    // The record starts with flags (2 bytes) and a record length (2 bytes) that counts the whole
    // record: 17 + 12 + 12 + 8 + 8 + 18 + 8 = 0x53. Each nexthop TLV is 12 bytes (ifindex 4,
    // address 4). TLV 4 is 18 bytes: 4 + 8 + 4 + 1 + 1.
    EXPECT_EQ(wire, hex("0001 0053 02 18 6e 11 00000014 22 0a010200"
                        "0000 000c 00000003 c0000201"
                        "0000 000c 00000004 c0000202"
                        "0002 0008 01020304"
                        "0003 0008 00000009"
                        "0004 0012 4142434445464748 494a4b4c 33 44"
                        "0005 0008 5758595a"));

    rib_route_ipv4 back;
    ASSERT_EQ(decode(rib_decode_route_ipv4, wire, &back), 0x53);
    EXPECT_EQ(back.cindex, r.cindex);
    EXPECT_EQ(back.flags, 1);
    EXPECT_EQ(back.metric, 20u);
    EXPECT_EQ(back.carried1, 0x11);
    EXPECT_EQ(back.carried2, 0x22);
    EXPECT_EQ(back.prefix.s_addr, r.prefix.s_addr);
    ASSERT_EQ(back.num_nexthops, 2);
    EXPECT_EQ(back.nexthop[1].ifindex, 4u);
    EXPECT_EQ(back.nexthop[1].addr.s_addr, r.nexthop[1].addr.s_addr);
    EXPECT_EQ(back.tag, r.tag);
    EXPECT_EQ(back.value3, 9u);
    EXPECT_EQ(std::memcmp(back.value4_a, "ABCDEFGH", 8), 0);
    EXPECT_EQ(back.value4_d, 0x44);
    EXPECT_EQ(std::memcmp(back.value5, "WXYZ", 4), 0);

    // Without TLV 4, TLV 5 is not written.
    r.cindex = RIB_ROUTE_IPV4_CTYPE_VALUE5;
    // With only VALUE5 set, nothing after the fixed part is written, not even the nexthops, since
    // their bit is also clear.
    EXPECT_EQ(encode(rib_encode_route_ipv4, &r), hex("0001 0011 02 18 6e 11 00000014 22 0a010200"));
}

TEST(RibMsgRouteIpv4, SixtyFiveNexthopsMoveToTheHeap) {
    rib_route_ipv4 r = sample_ipv4();
    r.cindex = RIB_ROUTE_IPV4_CTYPE_NEXTHOP;
    // 65 entries, one past what the inline `nexthop` array holds. For this count the encoder reads
    // the `nexthops` pointer instead.
    std::vector<rib_nexthop_ipv4> many(65);
    for (uint32_t i = 0; i < 65; i++) {
        many[i] = {i + 1, {htonl(0xc0000200 + i)}};
    }
    r.num_nexthops = 65;
    r.nexthops = many.data();
    Bytes wire = encode(rib_encode_route_ipv4, &r);
    // 17 bytes of fixed part plus one 12-byte nexthop TLV per entry.
    ASSERT_EQ(wire.size(), 17u + 65 * 12);

    rib_route_ipv4 back;
    ASSERT_EQ(decode(rib_decode_route_ipv4, wire, &back), static_cast<int>(wire.size()));
    ASSERT_EQ(back.num_nexthops, 65);
    ASSERT_NE(back.nexthops, nullptr);
    for (int i = 0; i < 65; i++) {
        EXPECT_EQ(back.nexthops[i].ifindex, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(back.nexthops[i].addr.s_addr, many[i].addr.s_addr);
        // For a heap-backed route, the accessor returns the heap slot, not the inline one.
        EXPECT_EQ(rib_route_ipv4_nexthop(&back, i), &back.nexthops[i]);
    }
    // The first 64 were decoded inline before the move.
    EXPECT_EQ(back.nexthop[63].ifindex, 64u);
    // Releasing the heap array also clears the pointer, so a second free or a later accessor call
    // sees null.
    rib_route_ipv4_nexthop_free(&back);
    EXPECT_EQ(back.nexthops, nullptr);
}

// A record of n nexthop TLVs as it comes off the wire.
Bytes ipv4_record_with_nexthops(int n) {
    // The record length (bytes 2 and 3) starts as 0000 and is patched once all the TLVs are
    // appended.
    Bytes rec = hex("0001 0000 02 18 6e 00 00000014 00 0a010200");
    for (int i = 0; i < n; i++) {
        Bytes nh = hex("0000 000c 00000001 c0000201");
        rec.insert(rec.end(), nh.begin(), nh.end());
    }
    // Writes the total size into the two length bytes. 256 nexthops gives 17 + 256*12 = 3089,
    // which still fits a `uint16_t`.
    wire::Writer(rec.data() + 2, 2).w(static_cast<uint16_t>(rec.size()));
    return rec;
}

TEST(RibMsgRouteIpv4, CountOfNexthopsStopsAt255) {
    rib_route_ipv4 back;
    Bytes most = ipv4_record_with_nexthops(255);
    // 255 nexthops are above the inline size, so the decoded record holds a heap array that must
    // be freed below.
    ASSERT_EQ(decode(rib_decode_route_ipv4, most, &back), static_cast<int>(most.size()));
    EXPECT_EQ(back.num_nexthops, 255);
    rib_route_ipv4_nexthop_free(&back);

    // A 256th nexthop makes the whole record fail. The record comes back with no count and no heap
    // block, so nothing is left for the caller to free.
    EXPECT_EQ(decode(rib_decode_route_ipv4, ipv4_record_with_nexthops(256), &back),
              RIB_ERR_SHORT_BUFFER);
    EXPECT_EQ(back.num_nexthops, 0);
    EXPECT_EQ(back.nexthops, nullptr);
}

TEST(RibMsgRouteIpv4, DecoderRefusesBrokenRecords) {
    // The 17-byte fixed part after the 4-byte flags and length header: type 2, /24, distance 110,
    // metric 20, prefix 10.1.2.0.
    const std::string fixed = "02 18 6e 00 00000014 00 0a010200";
    struct Case {
        const char *what;
        std::string wire;
        int ret;
    } cases[] = {
        {"fixed part only", "0001 0011 " + fixed, 17},
        {"TLV 1 and unknown TLVs skipped", "0001 001a " + fixed + "0001 0005 ff 0009 0004", 26},
        {"record length beyond the body", "0001 0012 " + fixed, RIB_ERR_SHORT_BUFFER},
        {"record length below the fixed part", "0001 0010 " + fixed, RIB_ERR_SHORT_BUFFER},
        {"TLV past the record", "0001 0019 " + fixed + "0002 0009 0000000100",
         RIB_ERR_SHORT_BUFFER},
        {"TLV length 0", "0001 0015 " + fixed + "0002 0000", RIB_ERR_SHORT_BUFFER},
        {"nexthop TLV too short for its value", "0001 0019 " + fixed + "0000 0008 00000001",
         RIB_ERR_SHORT_BUFFER},
        {"half a TLV header left", "0001 0013 " + fixed + "0002", RIB_ERR_SHORT_BUFFER},
        {"fixed part cut", "0001 0011 02 18 6e 00 00000014 00 0a0102", RIB_ERR_SHORT_BUFFER},
    };
    for (const Case &c : cases) {
        rib_route_ipv4 back;
        Bytes wire = hex(c.wire);
        EXPECT_EQ(decode(rib_decode_route_ipv4, wire, &back), c.ret) << c.what;
    }
}

// IPv6 routes put the tag in TLV 3 rather than TLV 2, and keep at most four nexthops inline.
TEST(RibMsgRouteIpv6, TagTravelsAsTlv3AndNexthopsPastFourGoToTheHeap) {
    rib_route_ipv6 r{};
    r.flags = 0;
    r.type = 3;
    r.prefixlen = 64;
    r.distance = 120;
    r.metric = 2;
    r.prefix = v6("2001:db8::");
    r.cindex =
        RIB_ROUTE_IPV6_CTYPE_NEXTHOP | RIB_ROUTE_IPV6_CTYPE_TAG | RIB_ROUTE_IPV6_CTYPE_VALUE4;
    r.num_nexthops = 1;
    r.nexthop[0] = {5, v6("fe80::1")};
    r.tag = 77;
    r.value4 = 0x0a0b0c0d;
    Bytes wire = encode(rib_encode_route_ipv6, &r);
    // The IPv6 fixed part is 29 bytes: flags 2, length 2, type, prefixlen, distance, one byte,
    // metric 4, one byte, prefix 16. A nexthop TLV is 24 bytes (ifindex 4 + address 16). 29 + 24 +
    // 8 + 8 = 0x45.
    EXPECT_EQ(wire, hex("0000 0045 03 40 78 00 00000002 00 20010db8000000000000000000000000"
                        "0000 0018 00000005 fe800000000000000000000000000001"
                        "0003 0008 0000004d"
                        "0004 0008 0a0b0c0d"));
    rib_route_ipv6 back;
    ASSERT_EQ(decode(rib_decode_route_ipv6, wire, &back), 0x45);
    EXPECT_EQ(back.cindex, r.cindex);
    EXPECT_EQ(back.tag, 77u);
    EXPECT_EQ(back.value4, 0x0a0b0c0du);
    EXPECT_EQ(std::memcmp(&back.nexthop[0].addr, &r.nexthop[0].addr, 16), 0);

    std::vector<rib_nexthop_ipv6> five(5);
    for (uint32_t i = 0; i < 5; i++) {
        five[i] = {i, v6("2001:db8::9")};
    }
    r.num_nexthops = 5;
    r.nexthops = five.data();
    r.cindex = RIB_ROUTE_IPV6_CTYPE_NEXTHOP;
    wire = encode(rib_encode_route_ipv6, &r);
    // Five nexthops give 29 + 5*24 = 149 bytes.
    ASSERT_EQ(decode(rib_decode_route_ipv6, wire, &back), 29 + 5 * 24);
    ASSERT_EQ(back.num_nexthops, 5);
    EXPECT_EQ(rib_route_ipv6_nexthop(&back, 4)->ifindex, 4u);
    // The heap array starts with the same entry as the inline slot.
    EXPECT_EQ(back.nexthops[0].ifindex, back.nexthop[0].ifindex);
    rib_route_ipv6_nexthop_free(&back);

    int ret = 0;
    r.cindex = 0;
    // 28 bytes is one short of the 29-byte fixed part, even with no TLVs.
    encode(rib_encode_route_ipv6, &r, 28, &ret);
    EXPECT_EQ(ret, RIB_ERR_SHORT_BUFFER);
}

TEST(RibMsgLookup, AddressThenTlvsByPresenceBit) {
    struct Case {
        uint32_t cindex;
        const char *wire;
    } cases[] = {
        {0, "0a000001"},
        {RIB_LOOKUP_CTYPE_MPLS, "0a000001 0001 0004"},
        {RIB_LOOKUP_CTYPE_PREFIXLEN | RIB_LOOKUP_CTYPE_MPLS | RIB_LOOKUP_CTYPE_MPLS_PROTO,
         "0a000001 0000 0005 20 0001 0004 0002 0004"},
    };
    for (const Case &c : cases) {
        rib_nexthop_lookup_ipv4 l{c.cindex, v4("10.0.0.1"), 32};
        Bytes wire = encode(rib_encode_ipv4_route_lookup, &l);
        EXPECT_EQ(wire, hex(c.wire));
        rib_nexthop_lookup_ipv4 back;
        ASSERT_EQ(decode(rib_decode_ipv4_route_lookup, wire, &back), static_cast<int>(wire.size()));
        EXPECT_EQ(back.cindex, c.cindex);
        EXPECT_EQ(back.addr.s_addr, l.addr.s_addr);
        // The prefix length comes back only when its TLV travelled; otherwise it is the zero left
        // by `decode`.
        EXPECT_EQ(back.prefixlen, c.cindex & RIB_LOOKUP_CTYPE_PREFIXLEN ? 32 : 0);
    }

    rib_nexthop_lookup_ipv6 l6{RIB_LOOKUP_CTYPE_PREFIXLEN | RIB_LOOKUP_CTYPE_MPLS_PROTO,
                               v6("2001:db8::1"), 128};
    Bytes wire = encode(rib_encode_ipv6_route_lookup, &l6);
    // Even though its bit is set, the MPLS-protocol TLV is not written for IPv6. Only the 16-byte
    // address and the prefix-length TLV appear.
    EXPECT_EQ(wire, hex("20010db8000000000000000000000001 0000 0005 80"));
    rib_nexthop_lookup_ipv6 back6;
    // TLV 2 means nothing to the IPv6 lookup: skipped.
    wire.insert(wire.end(), {0x00, 0x02, 0x00, 0x06, 0xee, 0xee});
    // 27 = 16 + 5 + 6. The appended TLV 2 is consumed, but no bit is set for it.
    ASSERT_EQ(decode(rib_decode_ipv6_route_lookup, wire, &back6), 27);
    EXPECT_EQ(back6.cindex, RIB_LOOKUP_CTYPE_PREFIXLEN);
    EXPECT_EQ(back6.prefixlen, 128);

    rib_nexthop_lookup_ipv4 back;
    // A 3-byte address. The next case is a prefix-length TLV with no value byte, and the one after
    // has a TLV length below its own header.
    EXPECT_EQ(decode(rib_decode_ipv4_route_lookup, hex("0a0000"), &back), RIB_ERR_SHORT_BUFFER);
    EXPECT_EQ(decode(rib_decode_ipv4_route_lookup, hex("0a000001 0000 0004"), &back),
              RIB_ERR_SHORT_BUFFER);
    EXPECT_EQ(decode(rib_decode_ipv4_route_lookup, hex("0a000001 0001 0002"), &back),
              RIB_ERR_SHORT_BUFFER);
    int ret = 0;
    rib_nexthop_lookup_ipv4 l{RIB_LOOKUP_CTYPE_MPLS, v4("10.0.0.1"), 0};
    // Seven bytes hold the address and only 3 of the 4 bytes of the MPLS TLV.
    encode(rib_encode_ipv4_route_lookup, &l, 7, &ret);
    EXPECT_EQ(ret, RIB_ERR_SHORT_BUFFER);
}

TEST(RibMsgRouteManage, TlvsInBitOrderAndThePreserveFlagAlone) {
    uint8_t opts[2] = {0x5a, 0xa5};
    struct Case {
        uint32_t cindex;
        const char *wire;
    } cases[] = {
        {0, ""},
        {RIB_ROUTE_MANAGE_CTYPE_PRESERVE, "0006 0008"},
        {RIB_ROUTE_MANAGE_CTYPE_AFI_SAFI, "0001 0008 0002 01 00"},
        {0x1 | 0x2 | 0x4 | 0x8 | 0x40,
         "0000 0008 0000003c 0001 0008 0001 02 00 0002 0006 5aa5 0003 0008 0000002a 0006 0008"},
    };
    for (const Case &c : cases) {
        // Fields in order are {cindex, restart_time, afi, safi, restart_option,
        // restart_option_len, protocol}.
        rib_route_manage m{c.cindex,
                           60,
                           c.cindex == 0x2 ? uint16_t{2} : uint16_t{1},
                           c.cindex == 0x2 ? uint8_t{1} : uint8_t{2},
                           opts,
                           2,
                           42};
        Bytes wire = encode(rib_encode_route_manage, &m);
        EXPECT_EQ(wire, hex(c.wire)) << c.wire;
        rib_route_manage back;
        ASSERT_EQ(decode(rib_decode_route_manage, wire, &back), static_cast<int>(wire.size()));
        EXPECT_EQ(back.cindex, c.cindex);
        if (c.cindex & RIB_ROUTE_MANAGE_CTYPE_AFI_SAFI) {
            EXPECT_EQ(back.afi, m.afi);
            EXPECT_EQ(back.safi, m.safi);
        }
        if (c.cindex & RIB_ROUTE_MANAGE_CTYPE_RESTART_OPTION) {
            EXPECT_EQ(back.restart_time, 60u);
            EXPECT_EQ(back.protocol, 42u);
            ASSERT_EQ(back.restart_option_len, 2);
            EXPECT_EQ(std::memcmp(back.restart_option, opts, 2), 0);
        }
    }
    rib_route_manage back;
    // The restart-time value is cut to 2 bytes. In the next case the TLV length is below the
    // header; in the one after, a length of 6 is too short for a 4-byte time.
    EXPECT_EQ(decode(rib_decode_route_manage, hex("0000 0008 0000"), &back), RIB_ERR_SHORT_BUFFER);
    EXPECT_EQ(decode(rib_decode_route_manage, hex("0003 0002"), &back), RIB_ERR_SHORT_BUFFER);
    EXPECT_EQ(decode(rib_decode_route_manage, hex("0000 0006 0000"), &back), RIB_ERR_SHORT_BUFFER);
    // 10 = 6 (unknown TLV 9, skipped) + 4 (preserve). Only the preserve bit comes back.
    EXPECT_EQ(decode(rib_decode_route_manage, hex("0009 0006 0000 0006 0008"), &back), 10);
    EXPECT_EQ(back.cindex, RIB_ROUTE_MANAGE_CTYPE_PRESERVE);
}

TEST(RibMsgOneByte, TrackingAndStatus) {
    uint8_t b = 0x81;
    EXPECT_EQ(encode(rib_encode_nexthop_tracking, &b), hex("81"));
    EXPECT_EQ(encode(rib_encode_server_status_msg, &b), hex("81"));
    int ret = 0;
    // With no room, even a one-byte message fails.
    encode(rib_encode_server_status_msg, &b, 0, &ret);
    EXPECT_EQ(ret, RIB_ERR_SHORT_BUFFER);
    uint8_t back = 0;
    EXPECT_EQ(decode(rib_decode_server_status_msg, hex("01"), &back), 1);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(decode(rib_decode_nexthop_tracking, Bytes{}, &back), RIB_ERR_SHORT_BUFFER);
}

TEST(RibMsgTlv, HeaderCountsItself) {
    uint8_t buf[4];
    uint8_t *cur = buf;
    uint16_t left = 4;
    // The length field gets the value size plus the 4-byte header: 10 gives 000e. The call returns
    // the 4 header bytes written.
    ASSERT_EQ(rib_encode_tlv(&cur, &left, 7, 10), 4);
    EXPECT_EQ(Bytes(buf, buf + 4), hex("0007 000e"));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(rib_encode_tlv(&cur, &left, 7, 10), RIB_ERR_SHORT_BUFFER);
}

// Parsers: what each callback saw, and what it answers.
struct Seen {
    std::vector<uint32_t> metrics;
    int answer = 1;
    int stop_after = -1;
};

// The callbacks reach the test's state through this global because the parse calls may pass a null
// `arg`. Each test sets it and resets it to null afterwards.
Seen *g_seen = nullptr;

int record_route(cpm_msg_header *, void *arg, void *msg) {
    auto *route = static_cast<rib_route_ipv4 *>(msg);
    g_seen->metrics.push_back(route->metric);
    EXPECT_EQ(arg, g_seen);
    // Frees the record's heap nexthops, if any, once its metric has been taken.
    rib_route_ipv4_nexthop_free(route);
    // With `stop_after` 1, the second record makes the count 2 > 1, so the walk ends with -7.
    if (g_seen->stop_after >= 0 && static_cast<int>(g_seen->metrics.size()) > g_seen->stop_after) {
        return -7;
    }
    return g_seen->answer;
}

int answer_status(cpm_msg_header *, void *, void *msg) {
    // Adding 40 makes a passed-through result distinguishable from anything the parser returns on
    // its own: byte 1 gives 41.
    return *static_cast<uint8_t *>(msg) + 40;
}

int answer_manage(cpm_msg_header *, void *, void *msg) {
    // Only a record decoded as exactly PRESERVE gets the chosen answer. Any other shape shows up
    // as -99.
    return static_cast<rib_route_manage *>(msg)->cindex == RIB_ROUTE_MANAGE_CTYPE_PRESERVE
               ? g_seen->answer
               : -99;
}

Bytes route_body(std::initializer_list<uint32_t> metrics) {
    Bytes body;
    for (uint32_t m : metrics) {
        rib_route_ipv4 r = sample_ipv4();
        r.metric = m;
        // Each record is the 17-byte fixed part, so the records sit back to back with only the
        // metric differing.
        Bytes rec = encode(rib_encode_route_ipv4, &r);
        body.insert(body.end(), rec.begin(), rec.end());
    }
    return body;
}

// `body` is taken by value, so the parser's cursor points into this copy, which lives until the
// call returns. The header length is set to the body size plus 16.
int parse(cpm_parser_fn fn, Bytes body, cpm_callback_fn cb, void *arg) {
    cpm_msg_header h{0, 0, 4, static_cast<uint16_t>(body.size() + 16), 1};
    uint8_t *cur = body.data();
    uint16_t left = static_cast<uint16_t>(body.size());
    return fn(&cur, &left, &h, arg, cb);
}

TEST(RibMsgParse, RouteWalkCallsBackPerRecordAndStopsOnErrors) {
    Seen seen;
    g_seen = &seen;
    // A positive callback answer lets the walk go on; a completed walk returns 0.
    EXPECT_EQ(parse(rib_parse_route_ipv4, route_body({1, 2, 3}), record_route, &seen), 0);
    EXPECT_EQ(seen.metrics, (std::vector<uint32_t>{1, 2, 3}));

    seen = Seen{};
    seen.stop_after = 1;
    EXPECT_EQ(parse(rib_parse_route_ipv4, route_body({1, 2, 3}), record_route, &seen), -7);
    EXPECT_EQ(seen.metrics, (std::vector<uint32_t>{1, 2}));

    // A cut last record ends the walk with the decoder's error after the
    // whole ones were delivered.
    seen = Seen{};
    Bytes cut = route_body({1, 2});
    // Dropping the last byte cuts only the second 17-byte record. The first is still delivered
    // before the decoder's error stops the walk.
    cut.pop_back();
    EXPECT_EQ(parse(rib_parse_route_ipv4, cut, record_route, &seen), RIB_ERR_SHORT_BUFFER);
    EXPECT_EQ(seen.metrics, (std::vector<uint32_t>{1}));

    // Without a callback the records are still walked (and their heap
    // nexthops freed).
    Bytes big = ipv4_record_with_nexthops(70);
    EXPECT_EQ(parse(rib_parse_route_ipv4, big, nullptr, nullptr), 0);
    g_seen = nullptr;
}

TEST(RibMsgParse, CallbackResultsOfSingleRecordParsers) {
    Seen seen;
    g_seen = &seen;
    for (int answer : {5, 0, -3}) {
        seen.answer = answer;
        EXPECT_EQ(parse(rib_parse_route_manage, hex("0006 0008"), answer_manage, nullptr),
                  answer > 0 ? 0 : answer);
    }
    // Half a TLV header fails in the decoder, before any callback.
    EXPECT_EQ(parse(rib_parse_route_manage, hex("0006"), answer_manage, nullptr),
              RIB_ERR_SHORT_BUFFER);
    EXPECT_EQ(parse(rib_parse_route_manage, hex("0006 0008"), nullptr, nullptr), 0);
    // The status parser hands the callback's result back unchanged.
    EXPECT_EQ(parse(rib_parse_rib_server_status_notify, hex("01"), answer_status, nullptr), 41);
    EXPECT_EQ(parse(rib_parse_rib_server_status_notify, Bytes{}, answer_status, nullptr),
              RIB_ERR_SHORT_BUFFER);
    g_seen = nullptr;
}

// The text of each record a dump logs (without a log handle the records go
// to standard error, behind the time and the priority).
std::vector<std::string> dumped(const std::function<void(lib_globals *)> &dump) {
    lib_globals lg{};
    // Level 7 lets every record line through to the log.
    lg.log_level = 7;
    testing::internal::CaptureStderr();
    dump(&lg);
    std::string out = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        size_t text = line.find(": ");
        // Keeps the text after the first ": ", which ends the time-and-priority prefix. The
        // record's own ": " inside " Tag: ..." therefore survives.
        lines.push_back(text == std::string::npos ? line : line.substr(text + 2));
        // A last line with no newline is still taken, and a trailing newline adds no empty entry.
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST(RibMsgDump, LinesOfEachRecord) {
    rib_route_ipv4 r4 = sample_ipv4();
    r4.cindex = RIB_ROUTE_IPV4_CTYPE_TAG;
    // Above 2^31, so the dump must print the tag as an unsigned value.
    r4.tag = 3000000000u;
    r4.num_nexthops = 1;
    r4.nexthop[0] = {3, v4("192.0.2.1")};
    EXPECT_EQ(dumped([&](lib_globals *lg) { rib_route_ipv4_dump(lg, &r4); }),
              (std::vector<std::string>{"RIB IPv4 route add", " Tag: 3000000000", " Flags: 1",
                                        " Route: 10.1.2.0/24", " Type: 2", " Metric: 20",
                                        " Distance: 110", " Nexthop: 192.0.2.1 ifindex 3"}));

    rib_route_ipv6 r6{};
    r6.prefix = v6("2001:db8::");
    r6.prefixlen = 32;
    // Flags 0 prints "delete", while the ADD flag above prints "add". With cindex 0 there are no
    // tag or nexthop lines.
    EXPECT_EQ(
        dumped([&](lib_globals *lg) { rib_route_ipv6_dump(lg, &r6); }),
        (std::vector<std::string>{"RIB IPv6 route delete", " Flags: 0", " Route: 2001:db8::/32",
                                  " Type: 0", " Metric: 0", " Distance: 0"}));

    rib_service svc{};
    // Bits 5 has bits 0 and 2 set, which prints service 0 ("Route Service") and service 2
    // ("Unknown Service").
    svc.cpm = {RIB_SERVICE_CTYPE_RESTART_FLAGS | RIB_SERVICE_CTYPE_GRACE_PERIOD |
                   RIB_SERVICE_CTYPE_RESTART_OPTION,
               1,
               2,
               4,
               7,
               0x5};
    svc.restart_state = 1;
    svc.restart[2][3] = 1;
    svc.grace_period = 90;
    svc.restart_option_len = 6;
    // The protocol line is built from the same name lookup the dump uses, so the test does not
    // depend on the name of module 4.
    std::string proto = std::string(" Protocol ID: ") + modname_strl(4) + " (4)";
    EXPECT_EQ(dumped([&](lib_globals *lg) { rib_service_dump(lg, &svc); }),
              (std::vector<std::string>{"RIB Service", "CPM Service", " Version: 1", " Owner: 2",
                                        proto, " Client ID: 7", " Bits: 5", "  Route Service",
                                        "  Unknown Service", " Restart State: 1",
                                        " Restart: AFI 2 SAFI 3", " Grace Expires: Grace Period 90",
                                        " Restart options: Restart length 6"}));

    rib_nexthop_lookup_ipv4 l4{0x7, v4("10.0.0.1"), 8};
    EXPECT_EQ(
        dumped([&](lib_globals *lg) { rib_nexthop_lookup_ipv4_dump(lg, &l4); }),
        (std::vector<std::string>{"Nexthop lookup IPV4", " IP address: 10.0.0.1", " Prefixlen: 8",
                                  " MPLS lookup desired", " MPLS lookup desired(protocol)"}));
    // With cindex 0x3, the IPv6 dump prints no MPLS lines, while the IPv4 dump with 0x7 prints
    // two.
    rib_nexthop_lookup_ipv6 l6{0x3, v6("::1"), 128};
    EXPECT_EQ(
        dumped([&](lib_globals *lg) { rib_nexthop_lookup_ipv6_dump(lg, &l6); }),
        (std::vector<std::string>{"Nexthop lookup IPV6", " IP address: ::1", " Prefixlen: 128"}));

    rib_redistribute red{0, 9, 0, 2, 1};
    rib_route_clean clean{1, 2, 0xff};
    // Cindex 0xf with a null option of length 0. The expected output has restart time, AFI, SAFI
    // and protocol lines, but no restart-options line.
    rib_route_manage manage{0xf, 30, 1, 2, nullptr, 0, 4};
    EXPECT_EQ(dumped([&](lib_globals *lg) {
                  rib_redistribute_dump(lg, &red);
                  rib_route_clean_dump(lg, &clean);
                  rib_route_manage_dump(lg, &manage);
                  rib_nexthop_tracking_dump(lg, 3);
              }),
              (std::vector<std::string>{
                  "RIB redistribute", " Route type: 9", " AFI: 2", "Route Clean:", " AFI: 1",
                  " SAFI: 2", " Route type mask: ff", " Restart Time: 30", " AFI: 1", " SAFI: 2",
                  proto, "Received NHT message from client with flags 3"}));
}

}  // namespace
}  // namespace rib_msg_test
