/*
 * Checks the tesk message codec. The header struct must match the 24-byte wire form.
 * tesk_msg_hdr_check accepts only register or data headers with a module from 1 to 66 and data
 * text under 1024 bytes. tesk_msg_parse returns the size of one whole record, 0 while more bytes
 * are needed, or -1 for a bad header. tesk_msg_compose is checked as the inverse of parse and
 * against its buffer and length bounds, and record() builds raw records whose length field need
 * not match the text behind it.
 */
#include "lib/log/tesk_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The length field is set apart from the text, so a header can claim more text than follows it;
// the result is the header size plus the text bytes, e.g. 24 + 5 = 29 for "hello".
std::vector<uint8_t> record(uint16_t type, uint32_t module, uint32_t length,
                            const std::string &text = "") {
    tesk_msg_hdr h{};
    h.vr_id = 3;
    h.type = type;
    h.module = module;
    h.pid = 4242;
    h.priority = 6;
    h.length = length;
    std::vector<uint8_t> out(sizeof h + text.size());
    memcpy(out.data(), &h, sizeof h);
    if (!text.empty()) {
        memcpy(out.data() + sizeof h, text.data(), text.size());
    }
    return out;
}

TEST(TeskMsg, HeaderLayoutIsTheWireLayout) {
    const uint8_t wire[24] = {3, 0, 0, 0, 2,    0, 0, 0, 5, 0, 0, 0,
                              1, 2, 0, 0, 0xff, 0, 0, 0, 7, 0, 0, 0};
    tesk_msg_hdr h{};
    // The 24 bytes are copied straight into the struct, so these checks tie the order, width and
    // byte order of every field to the wire form.
    memcpy(&h, wire, sizeof h);
    EXPECT_EQ(h.vr_id, 3u);
    EXPECT_EQ(h.type, TESK_MSG_TYPE_DATA);
    EXPECT_EQ(h.module, 5u);
    EXPECT_EQ(h.pid, 0x201u);
    EXPECT_EQ(h.priority, -1);
    EXPECT_EQ(h.length, 7u);
}

TEST(TeskMsg, Judgement) {
    struct Case {
        uint16_t type;
        uint32_t module;
        uint32_t length;
        int want;
    };
    // Type 1 is register and type 2 is data. The edges are module 1 and 66 against 0 and 67, and
    // length 1023 against 1024; a register header is tried only with length 0.
    const Case cases[] = {
        {1, 5, 0, TESK_MSG_TYPE_REGISTER},
        {2, 5, 0, TESK_MSG_TYPE_DATA},
        {2, 1, 1023, TESK_MSG_TYPE_DATA},
        {2, 66, 1, TESK_MSG_TYPE_DATA},
        {2, 5, 1024, -1},
        {2, 5, 0xffffffffu, -1},
        {3, 5, 0, -1},
        {0, 5, 0, -1},
        {2, 0, 1, -1},
        {1, 0, 0, -1},
        {2, 67, 1, -1},
        {2, 0xffffffffu, 1, -1},
    };
    for (const Case &c : cases) {
        tesk_msg_hdr h{};
        h.type = c.type;
        h.module = c.module;
        h.length = c.length;
        // Only type, module and length are set here; every other field stays zero.
        EXPECT_EQ(tesk_msg_hdr_check(&h), c.want)
            << "type " << c.type << " module " << c.module << " length " << c.length;
    }
}

TEST(TeskMsg, ParseWholeRecordsOnly) {
    std::vector<uint8_t> buf = record(2, 5, 5, "hello");
    std::vector<uint8_t> reg = record(1, 5, 0);
    buf.insert(buf.end(), reg.begin(), reg.end());
    tesk_msg m{};
    // Every cut inside the first record asks for more.
    for (uint32_t cut = 0; cut < 29; cut++) {
        EXPECT_EQ(tesk_msg_parse(buf.data(), cut, &m), 0) << cut;
    }
    // The buffer holds both records, yet one call consumes only the first 29 bytes; the second
    // record is parsed from where the first ended.
    ASSERT_EQ(tesk_msg_parse(buf.data(), static_cast<uint32_t>(buf.size()), &m), 29);
    EXPECT_EQ(std::string(m.text, m.hdr.length), "hello");
    EXPECT_EQ(m.hdr.pid, 4242u);
    ASSERT_EQ(tesk_msg_parse(buf.data() + 29, 24, &m), 24);
    EXPECT_EQ(m.hdr.type, TESK_MSG_TYPE_REGISTER);
}

TEST(TeskMsg, BadHeaderRefusedBeforeItsText) {
    // A length of 5000 is refused from the 24 header bytes alone, instead of waiting for text that
    // could never pass the check.
    std::vector<uint8_t> big = record(2, 5, 5000);
    tesk_msg m{};
    EXPECT_EQ(tesk_msg_parse(big.data(), 24, &m), -1);
    std::vector<uint8_t> longest = record(2, 5, 1023, std::string(1023, 'x'));
    // At the longest allowed length, one byte short still asks for more, and the exact size
    // returns the whole record.
    EXPECT_EQ(tesk_msg_parse(longest.data(), 24 + 1022, &m), 0);
    EXPECT_EQ(tesk_msg_parse(longest.data(), 24 + 1023, &m), 24 + 1023);
}

// compose -> parse gives back every field and the text; a partial record
// behind a whole one stays where it is.
TEST(TeskMsg, ComposeThenParseGivesBackTheRecord) {
    struct Case {
        const char *name;
        uint32_t vr_id;
        uint16_t type;
        uint32_t module;
        int8_t priority;
        std::string text;
    };
    const Case cases[] = {
        {"longest text", 255, TESK_MSG_TYPE_DATA, 66, 7, std::string(TESK_MSG_TEXT_MAX, 'x')},
        {"empty text", 0, TESK_MSG_TYPE_DATA, 1, 0, ""},
        {"no priority, control bytes", 3, TESK_MSG_TYPE_DATA, 44, -1, "a\tb\x1b[2J\x7f"},
        {"register", 0, TESK_MSG_TYPE_REGISTER, 44, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tesk_msg_hdr h{};
        h.vr_id = c.vr_id;
        h.type = c.type;
        h.module = c.module;
        h.pid = 0x12345678u;
        h.priority = c.priority;
        h.length = static_cast<uint32_t>(c.text.size());
        // There is room for two of the longest records, so the second compose always fits behind
        // the first.
        std::vector<uint8_t> buf(2 * (TESK_MSG_HDR_SIZE + TESK_MSG_TEXT_MAX));
        int n = tesk_msg_compose(buf.data(), static_cast<uint32_t>(buf.size()), &h, c.text.c_str());
        ASSERT_EQ(n, static_cast<int>(TESK_MSG_HDR_SIZE + c.text.size()));
        // The next record, cut short, right behind it.
        int m = tesk_msg_compose(buf.data() + n, static_cast<uint32_t>(buf.size()) - n, &h,
                                 c.text.c_str());
        ASSERT_EQ(m, n);
        // This cuts the second record one byte short, at n + m - 1; for a register or empty data
        // record m is 24, so both arms give n + 23.
        const uint32_t have =
            static_cast<uint32_t>(n + (c.type == TESK_MSG_TYPE_DATA ? m - 1 : 23));
        tesk_msg got{};
        ASSERT_EQ(tesk_msg_parse(buf.data(), have, &got), n);
        // The header comes back byte for byte, pid and priority included.
        EXPECT_EQ(memcmp(&got.hdr, &h, sizeof h), 0);
        // Text is compared only for data records; for a register record an empty string stands on
        // both sides.
        EXPECT_EQ(std::string(got.text, c.type == TESK_MSG_TYPE_DATA ? got.hdr.length : 0),
                  c.type == TESK_MSG_TYPE_DATA ? c.text : "");
        // The cut second record must ask for more rather than be read.
        EXPECT_EQ(tesk_msg_parse(buf.data() + n, have - static_cast<uint32_t>(n), &got), 0);
    }
}

// The text ends at its first zero byte and zero bytes fill it up to its
// length; a record that does not fit or is too long is not built.
TEST(TeskMsg, ComposeBounds) {
    tesk_msg_hdr h{};
    h.type = TESK_MSG_TYPE_DATA;
    h.module = 5;
    h.length = 6;
    uint8_t buf[TESK_MSG_HDR_SIZE + TESK_MSG_TEXT_MAX + 1];
    // 0xee marks every byte the call leaves unwritten.
    memset(buf, 0xee, sizeof buf);
    // 24 header bytes plus the 6 of length give 30, even though the text stops after "ab".
    ASSERT_EQ(tesk_msg_compose(buf, sizeof buf, &h, "ab\0cd"), 30);
    EXPECT_EQ(memcmp(buf + TESK_MSG_HDR_SIZE, "ab\0\0\0\0", 6), 0);
    // A null text writes a length's worth of zero bytes.
    ASSERT_EQ(tesk_msg_compose(buf, sizeof buf, &h, nullptr), 30);
    EXPECT_EQ(memcmp(buf + TESK_MSG_HDR_SIZE, "\0\0\0\0\0\0", 6), 0);
    // 29 bytes are one short of the 30 needed, so nothing is built.
    EXPECT_EQ(tesk_msg_compose(buf, 29, &h, "abcdef"), -1);
    EXPECT_EQ(tesk_msg_compose(buf, 23, &h, ""), -1);
    // The buffer is exactly header plus TESK_MSG_TEXT_MAX + 1 bytes, so the record would fit and
    // only the length limit refuses it.
    h.length = TESK_MSG_TEXT_MAX + 1;
    EXPECT_EQ(tesk_msg_compose(buf, sizeof buf, &h, std::string(h.length, 'x').c_str()), -1);
}

}  // namespace
