/*
 * Exercises the BFD message codec against fixed byte images: the encoders and decoders for the
 * header, service, session and session-manage bodies, the parsers that walk a body and hand each
 * decoded record to a receiver callback, the name lookups and the dump functions. The encode and
 * decode helpers run a codec over a buffer and check that cursor and remaining count move by
 * exactly the returned count, so a failing call must leave both where they were. Seen and the
 * take_ callbacks record what a parser delivered and can refuse on demand. The dump test reads its
 * lines back from the BfdContext log file.
 */
#include "lib/clients/bfd_msg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/core/modbmap.h"
#include "tests/clients/bfd_context.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Starts from a zeroed address; the result of inet_pton is not checked, so only literal addresses
// are passed.
in_addr v4(const char *text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

in6_addr v6(const char *text) {
    in6_addr a{};
    inet_pton(AF_INET6, text, &a);
    return a;
}

// Runs an encoder over a buffer of the given room; returns its result and
// the bytes it wrote, and checks that cursor and room moved by the result.
template <typename Enc, typename Rec>
int encode(Enc enc, const Rec &rec, uint16_t room, Bytes *out) {
    // One byte more than the room, all 0xee: the last byte is a sentinel, so with room 16 the
    // buffer holds 17 bytes and buf[16] must still read 0xee afterwards.
    Bytes buf(room + 1u, 0xee);
    uint8_t *cursor = buf.data();
    uint16_t left = room;
    int rc = enc(&cursor, &left, &rec);
    // A negative result is an error code and counts as no movement, so a failing encoder must
    // leave cursor and room unchanged.
    int moved = rc > 0 ? rc : 0;
    EXPECT_EQ(cursor, buf.data() + moved);
    EXPECT_EQ(left, room - moved);
    EXPECT_EQ(buf[room], 0xee) << "wrote past the room";
    // Only the written prefix is kept; after an error out is empty.
    out->assign(buf.begin(), buf.begin() + moved);
    return rc;
}

// No sentinel is needed since a decoder only reads; the input is taken by value, so the cursor
// points into this call's own copy.
template <typename Dec, typename Rec>
int decode(Dec dec, Bytes in, Rec *rec) {
    uint8_t *cursor = in.data();
    uint16_t left = static_cast<uint16_t>(in.size());
    int rc = dec(&cursor, &left, rec);
    int moved = rc > 0 ? rc : 0;
    EXPECT_EQ(cursor, in.data() + moved);
    EXPECT_EQ(left, in.size() - moved);
    return rc;
}

// The ifindex has four distinct bytes, so the byte order of that field shows in kSession4.
bfd_msg_session session4() {
    bfd_msg_session s{};
    s.flags = BFD_MSG_SESSION_FLAG_MH | BFD_MSG_SESSION_FLAG_API;
    s.ll_type = 1;
    s.afi = BFD_AFI_IP;
    s.ifindex = 0x01020304;
    s.src.ipv4 = v4("10.0.0.1");
    s.dst.ipv4 = v4("192.168.1.254");
    return s;
}

bfd_msg_session session6() {
    bfd_msg_session s{};
    s.flags = BFD_MSG_SESSION_FLAG_AD;
    s.ll_type = 2;
    s.afi = BFD_AFI_IP6;
    s.ifindex = 7;
    s.src.ipv6 = v6("2001:db8::1");
    s.dst.ipv6 = v6("fe80::aa:bb");
    return s;
}

// Eight fixed bytes (flags in byte 0, ll_type in byte 1, the AFI big-endian in bytes 2 and 3, the
// ifindex in bytes 4 to 7) followed by 4-byte source and destination: 16 bytes.
const Bytes kSession4 = {0x05, 0x01, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04,
                         10,   0,    0,    1,    192,  168,  1,    254};
// The same fixed part for session6 followed by two 16-byte addresses: 40 bytes.
const Bytes kSession6 = {
    0x08, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07,                             //
    0x20, 0x01, 0x0d, 0xb8, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0,    0, 1,  //
    0xfe, 0x80, 0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0xaa, 0, 0xbb};

// vr_id and vrf_id take four bytes each, type and length two each, and msg_id four, all
// big-endian.
TEST(BfdMsg, HeaderIsSixteenBigEndianBytes) {
    const bfd_msg_header h{0x01020304, 0x0a0b0c0d, BFD_MSG_SESSION_ADD, 32, 0xfffffffe};
    const Bytes wire = {1, 2, 3, 4, 0x0a, 0x0b, 0x0c, 0x0d, 0, 4, 0, 32, 0xff, 0xff, 0xff, 0xfe};
    Bytes out;
    ASSERT_EQ(encode(bfd_encode_header, h, 16, &out), 16);
    EXPECT_EQ(out, wire);
    bfd_msg_header back{};
    ASSERT_EQ(decode(bfd_decode_header, wire, &back), 16);
    EXPECT_EQ(back.vr_id, h.vr_id);
    EXPECT_EQ(back.vrf_id, h.vrf_id);
    EXPECT_EQ(back.type, h.type);
    EXPECT_EQ(back.length, h.length);
    EXPECT_EQ(back.msg_id, h.msg_id);

    // One byte short of 16 fails both ways, and the helpers also check that nothing moved.
    EXPECT_EQ(encode(bfd_encode_header, h, 15, &out), BFD_ERR_PKT_TOO_SMALL);
    EXPECT_EQ(decode(bfd_decode_header, Bytes(15), &back), BFD_ERR_PKT_TOO_SMALL);
}

TEST(BfdMsg, ServiceBodies) {
    bfd_msg_service plain{};
    plain.version = 1;
    plain.module_id = 4;
    plain.bits = 0x3;
    bfd_msg_service restart = plain;
    restart.present = BFD_MSG_SERVICE_PRESENT_RESTART;
    restart.restart_state = 2;
    restart.grace_period = 120;
    // The fixed body is 12 bytes: version in two, two zero bytes, then module_id and bits in four
    // each. The restart TLV adds a 4-byte header of type 0 and length 12, counting itself, then
    // restart_state in two bytes, two zero bytes and grace_period in four: 24 bytes in all.
    const Bytes plain_wire = {0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 3};
    Bytes restart_wire = plain_wire;
    restart_wire.insert(restart_wire.end(), {0, 0, 0, 0x0c, 0, 2, 0, 0, 0, 0, 0, 120});

    struct Case {
        const bfd_msg_service *rec;
        const Bytes *wire;
    };
    for (const Case &c : {Case{&plain, &plain_wire}, Case{&restart, &restart_wire}}) {
        const uint16_t size = static_cast<uint16_t>(c.wire->size());
        Bytes out;
        ASSERT_EQ(encode(bfd_encode_service, *c.rec, size, &out), size);
        EXPECT_EQ(out, *c.wire);
        // The room must hold the whole body, the TLV included.
        EXPECT_EQ(encode(bfd_encode_service, *c.rec, size - 1, &out), BFD_ERR_PKT_TOO_SMALL);
        bfd_msg_service back{};
        ASSERT_EQ(decode(bfd_decode_service, *c.wire, &back), size);
        // The plain body carries no TLV, so present and both restart fields decode as zero.
        EXPECT_EQ(back.present, c.rec->present);
        EXPECT_EQ(back.version, 1);
        EXPECT_EQ(back.module_id, 4u);
        EXPECT_EQ(back.bits, 3u);
        EXPECT_EQ(back.restart_state, c.rec->restart_state);
        EXPECT_EQ(back.grace_period, c.rec->grace_period);
    }
}

TEST(BfdMsg, ServiceDecodeSkipsOtherTlvsAndRefusesBrokenOnes) {
    const Bytes fixed = {0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1};
    auto with = [&fixed](Bytes tail) {
        Bytes b = fixed;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    struct Case {
        const char *what;
        Bytes wire;
        int want;
        uint32_t present;
    };
    // A TLV length counts its own 4-byte header: type 9 of length 6 gives 12 + 6 = 18; type 9 of
    // length 4 followed by the 12-byte restart TLV gives 12 + 4 + 12 = 28. A length of 0, a length
    // running past the bytes present, and a restart TLV of length 8 where it needs 12 are all
    // refused.
    const Case cases[] = {
        {"unknown TLV skipped", with({0, 9, 0, 6, 0xaa, 0xbb}), 18, 0},
        {"unknown then restart", with({0, 9, 0, 4, 0, 0, 0, 12, 0, 1, 0, 0, 0, 0, 0, 30}), 28,
         BFD_MSG_SERVICE_PRESENT_RESTART},
        {"short body", Bytes(fixed.begin(), fixed.end() - 1), BFD_ERR_PKT_TOO_SMALL, 0},
        {"half a TLV header", with({0, 0, 0}), BFD_ERR_PKT_TOO_SMALL, 0},
        {"TLV length 0", with({0, 9, 0, 0}), BFD_ERR_PKT_TOO_SMALL, 0},
        {"TLV past the end", with({0, 9, 0, 9, 1, 2}), BFD_ERR_PKT_TOO_SMALL, 0},
        {"restart TLV too short", with({0, 0, 0, 8, 0, 1, 0, 0}), BFD_ERR_PKT_TOO_SMALL, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bfd_msg_service back{};
        EXPECT_EQ(decode(bfd_decode_service, c.wire, &back), c.want);
        // An unknown TLV sets no present bit, and a refused body leaves present at zero.
        EXPECT_EQ(back.present, c.present);
    }
}

TEST(BfdMsg, SessionRecords) {
    struct Case {
        bfd_msg_session rec;
        const Bytes *wire;
    };
    // For each family, an exact room encodes the image, one byte less fails, the image decodes
    // back field by field, and an image one byte short fails to decode.
    for (const Case &c : {Case{session4(), &kSession4}, Case{session6(), &kSession6}}) {
        const uint16_t size = static_cast<uint16_t>(c.wire->size());
        Bytes out;
        ASSERT_EQ(encode(bfd_encode_session, c.rec, size, &out), size);
        EXPECT_EQ(out, *c.wire);
        EXPECT_EQ(encode(bfd_encode_session, c.rec, size - 1, &out), BFD_ERR_PKT_TOO_SMALL);
        bfd_msg_session back{};
        ASSERT_EQ(decode(bfd_decode_session, *c.wire, &back), size);
        EXPECT_EQ(back.flags, c.rec.flags);
        EXPECT_EQ(back.ll_type, c.rec.ll_type);
        EXPECT_EQ(back.afi, c.rec.afi);
        EXPECT_EQ(back.ifindex, c.rec.ifindex);
        // Both records start zero-initialised, so comparing the whole union also covers the bytes
        // an IPv4 address leaves unused.
        EXPECT_EQ(memcmp(&back.src, &c.rec.src, sizeof back.src), 0);
        EXPECT_EQ(memcmp(&back.dst, &c.rec.dst, sizeof back.dst), 0);
        EXPECT_EQ(decode(bfd_decode_session, Bytes(c.wire->begin(), c.wire->end() - 1), &back),
                  BFD_ERR_PKT_TOO_SMALL);
    }
}

TEST(BfdMsg, SessionOfAnotherFamily) {
    Bytes wire = kSession4;
    // Byte 3 is the low AFI byte, so the record now names AFI 3, neither IP nor IP6.
    wire[3] = 3;
    bfd_msg_session back{};
    EXPECT_EQ(decode(bfd_decode_session, wire, &back), BFD_ERR_INVALID_AFI);
    // Sent, such a record is its 8 fixed bytes.
    bfd_msg_session s = session4();
    s.afi = 3;
    Bytes out;
    // Encoding such a record writes only the fixed part, so a room of exactly 8 is enough.
    ASSERT_EQ(encode(bfd_encode_session, s, 8, &out), 8);
    EXPECT_EQ(out, Bytes({0x05, 0x01, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04}));
}

TEST(BfdMsg, SessionManageBodies) {
    bfd_msg_session_manage m{};
    Bytes out;
    // With no present bit the body is empty and fits a room of 0.
    EXPECT_EQ(encode(bfd_encode_session_manage, m, 0, &out), 0);
    m.present = BFD_MSG_MANAGE_PRESENT_RESTART;
    m.restart_time = 0x00010203;
    ASSERT_EQ(encode(bfd_encode_session_manage, m, 8, &out), 8);
    // Type 0, length 8 counting its own header, then restart_time in four bytes.
    EXPECT_EQ(out, Bytes({0, 0, 0, 8, 0, 1, 2, 3}));
    EXPECT_EQ(encode(bfd_encode_session_manage, m, 7, &out), BFD_ERR_PKT_TOO_SMALL);

    struct Case {
        Bytes wire;
        int want;
        uint32_t present;
        uint32_t time;
    };
    // The second image skips an unknown TLV of type 5 and length 5 (one data byte, 9) before the
    // restart TLV, consuming 5 + 8 = 13 bytes. Three bytes are half a TLV header, length 2 is
    // shorter than the header, and a restart TLV of length 4 lacks its time.
    const Case cases[] = {
        {{0, 0, 0, 8, 0, 1, 2, 3}, 8, 1, 0x00010203},
        {{0, 5, 0, 5, 9, 0, 0, 0, 8, 0, 0, 0, 60}, 13, 1, 60},
        {{}, 0, 0, 0},
        {{0, 0, 0}, BFD_ERR_PKT_TOO_SMALL, 0, 0},
        {{0, 0, 0, 2, 0, 0}, BFD_ERR_PKT_TOO_SMALL, 0, 0},
        {{0, 0, 0, 4}, BFD_ERR_PKT_TOO_SMALL, 0, 0},
    };
    for (const Case &c : cases) {
        bfd_msg_session_manage back{};
        EXPECT_EQ(decode(bfd_decode_session_manage, c.wire, &back), c.want);
        EXPECT_EQ(back.present, c.present);
        EXPECT_EQ(back.restart_time, c.time);
    }
}

TEST(BfdMsg, EncodeByte) {
    const uint8_t v = 0x5a;
    Bytes out;
    ASSERT_EQ(encode(bfd_encode_byte, v, 1, &out), 1);
    EXPECT_EQ(out, Bytes{0x5a});
    EXPECT_EQ(encode(bfd_encode_byte, v, 0, &out), BFD_ERR_PKT_TOO_SMALL);
}

// What the parsers handed over, in order.
struct Seen {
    std::vector<bfd_msg_session> sessions;
    std::vector<bfd_msg_service> services;
    std::vector<bfd_msg_session_manage> manages;
    int result = 0;
    // Index of the session record that take_session refuses with -7 instead of recording it; -1
    // refuses none.
    int fail_at = -1;
};

// Refuses when the count already recorded equals fail_at, so fail_at 1 records the first record
// and refuses the second.
int take_session(bfd_msg_header *, void *arg, void *rec) {
    auto *seen = static_cast<Seen *>(arg);
    if (static_cast<int>(seen->sessions.size()) == seen->fail_at) {
        return -7;
    }
    seen->sessions.push_back(*static_cast<bfd_msg_session *>(rec));
    return seen->result;
}

int take_service(bfd_msg_header *, void *arg, void *rec) {
    auto *seen = static_cast<Seen *>(arg);
    seen->services.push_back(*static_cast<bfd_msg_service *>(rec));
    return seen->result;
}

int take_manage(bfd_msg_header *, void *arg, void *rec) {
    auto *seen = static_cast<Seen *>(arg);
    seen->manages.push_back(*static_cast<bfd_msg_session_manage *>(rec));
    return seen->result;
}

// The parser gets a zeroed header, a cursor over this call's copy of body, and seen as its
// callback argument.
int parse(bfd_msg_parser_fn parser, Bytes body, Seen *seen, bfd_msg_receiver_fn receiver) {
    bfd_msg_header h{};
    uint8_t *cursor = body.data();
    uint16_t left = static_cast<uint16_t>(body.size());
    return parser(&cursor, &left, &h, seen, receiver);
}

TEST(BfdMsg, SessionParserCallsOncePerRecord) {
    Bytes body = kSession4;
    // Three records back to back: 16 + 40 + 16 = 72 bytes.
    body.insert(body.end(), kSession6.begin(), kSession6.end());
    body.insert(body.end(), kSession4.begin(), kSession4.end());
    Seen seen;
    ASSERT_EQ(parse(bfd_parse_session, body, &seen, take_session), 0);
    ASSERT_EQ(seen.sessions.size(), 3u);
    EXPECT_EQ(seen.sessions[0].afi, BFD_AFI_IP);
    EXPECT_EQ(seen.sessions[1].afi, BFD_AFI_IP6);
    EXPECT_EQ(seen.sessions[2].ifindex, 0x01020304u);

    // A bad record or a failing receiver ends the walk with its result.
    Bytes bad = kSession4;
    bad.insert(bad.end(), kSession4.begin(), kSession4.end());
    // Index 19 is byte 3 of the second record, its low AFI byte; the first record is delivered
    // before AFI 9 is refused.
    bad[16 + 3] = 9;
    Seen partial;
    EXPECT_EQ(parse(bfd_parse_session, bad, &partial, take_session), BFD_ERR_INVALID_AFI);
    EXPECT_EQ(partial.sessions.size(), 1u);
    Seen refusing;
    refusing.fail_at = 1;
    EXPECT_EQ(parse(bfd_parse_session, body, &refusing, take_session), -7);
    EXPECT_EQ(refusing.sessions.size(), 1u);
    Seen truncated;
    // Removing two of the 72 bytes cuts the third record, which starts at byte 56, so the first
    // two are delivered before the walk fails.
    EXPECT_EQ(
        parse(bfd_parse_session, Bytes(body.begin(), body.end() - 2), &truncated, take_session),
        BFD_ERR_PKT_TOO_SMALL);
    EXPECT_EQ(truncated.sessions.size(), 2u);
}

TEST(BfdMsg, ServiceAndManageParsers) {
    const Bytes service = {0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1};
    Seen seen;
    // A positive receiver result is not passed on: the parse returns 0, while the -3 below is
    // returned.
    seen.result = 5;
    EXPECT_EQ(parse(bfd_parse_service, service, &seen, take_service), 0);
    ASSERT_EQ(seen.services.size(), 1u);
    EXPECT_EQ(seen.services[0].module_id, 4u);
    seen.result = -3;
    EXPECT_EQ(parse(bfd_parse_service, service, &seen, take_service), -3);
    // Without a receiver the body is still decoded, nothing is recorded, and the result is 0.
    EXPECT_EQ(parse(bfd_parse_service, service, &seen, nullptr), 0);
    // Eleven bytes are one short of the fixed body, so nothing is delivered; the two services
    // recorded come from the first two calls.
    EXPECT_EQ(parse(bfd_parse_service, Bytes(11), &seen, take_service), BFD_ERR_PKT_TOO_SMALL);
    EXPECT_EQ(seen.services.size(), 2u);

    Seen manage;
    EXPECT_EQ(parse(bfd_parse_session_manage, {0, 0, 0, 8, 0, 0, 0, 90}, &manage, take_manage), 0);
    ASSERT_EQ(manage.manages.size(), 1u);
    EXPECT_EQ(manage.manages[0].restart_time, 90u);
}

TEST(BfdMsg, Names) {
    struct Case {
        int value;
        const char *name;
    };
    // 31 is the last named type; 32 and -1 fall outside and give "Unknown".
    const Case types[] = {{0, "BFD Service Request"},
                          {3, "BFD Session Stale Remove"},
                          {8, "BFD Session State Error"},
                          {15, "OAM MPLS-TP GET LM/DM Statistics"},
                          {31, "BFD MSG VR UPDATE"},
                          {32, "Unknown"},
                          {-1, "Unknown"}};
    for (const Case &c : types) {
        EXPECT_STREQ(bfd_msg_to_str(c.value), c.name) << c.value;
    }
    const Case services[] = {
        {0, "Session Service"}, {1, "Restart Service"}, {2, "OAM Service"}, {3, "Unknown Service"}};
    for (const Case &c : services) {
        EXPECT_STREQ(bfd_service_to_str(c.value), c.name) << c.value;
    }
}

class BfdDump : public bfdtest::BfdContext {};

// Each dump logs a title line followed by one line per field, indented by a space.
TEST_F(BfdDump, Lines) {
    const bfd_msg_header h{3, 4, BFD_MSG_SESSION_UP, 56, 0xab};
    bfd_header_dump(lg, &h);
    bfd_msg_service service{};
    service.version = 1;
    service.module_id = 4;
    service.bits = 3;
    // A grace period above the largest signed 32-bit value shows that it is printed as unsigned.
    service.grace_period = 4000000000u;
    bfd_service_dump(lg, &service);
    bfd_msg_session s4 = session4();
    // The expected lines hold one line each for Multihop, Demand Circuit and Admin Down, and none
    // for the API flag.
    s4.flags |= BFD_MSG_SESSION_FLAG_DC | BFD_MSG_SESSION_FLAG_AD;
    bfd_session_dump(lg, &s4);
    const bfd_msg_session s6 = session6();
    bfd_session_dump(lg, &s6);
    bfd_msg_session_manage m{BFD_MSG_MANAGE_PRESENT_RESTART, 77};
    bfd_session_manage_dump(lg, &m);

    // The type prints as its name with the number in parentheses, the message id as eight hex
    // digits, and ifindex 0x01020304 in decimal, 16909060.
    const std::vector<std::string> want = {
        "BFD Message Header",
        " VR ID: 3",
        " VRF ID: 4",
        " Message type: BFD Session Up (6)",
        " Message length: 56",
        " Message ID: 0x000000ab",
        "BFD Service",
        " Version: 1",
        " Reserved: 0",
        std::string(" Module ID: ") + modname_strl(4) + " (4)",
        " Bits: 3",
        " Restart State: 0",
        " Restart Grace Periode: 4000000000",
        "BFD Session",
        " Flags: Multihop",
        " Flags: Demand Circuit",
        " Flags: Admin Down",
        " BFD LL type: 1",
        " AFI: 1",
        " Interface index: 16909060",
        " Session source: 10.0.0.1",
        " Session destination: 192.168.1.254",
        "BFD Session",
        " Flags: Admin Down",
        " BFD LL type: 2",
        " AFI: 2",
        " Interface index: 7",
        " Session source: 2001:db8::1",
        " Session destination: fe80::aa:bb",
        " Restart Time: 77",
    };
    const auto lines = logged();
    // The counts must match, so any extra line fails; on a mismatch the whole log is shown.
    ASSERT_EQ(lines.size(), want.size()) << test_files::slurp(kLog);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_TRUE(lines[i].ends_with(want[i])) << lines[i] << " / " << want[i];
    }
}

}  // namespace
