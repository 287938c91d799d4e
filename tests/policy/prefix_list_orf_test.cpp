/*
 * Tests the prefix lists built from a peer's ORF entries. prefix_list_orf_set checks each entry
 * against its family and range rules before keeping it under the peer's name, returning 0 when
 * kept and 1 otherwise. prefix_list_orf_encode then writes a list's entries into a stream, but
 * only whole entries. The fixture runs a module-30 session, and set() sends one entry for the peer
 * named peer, as a permit add unless told otherwise.
 */
#include "lib/policy/prefix_list_orf.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/core/stream.h"
#include "lib/core/vr.h"
#include "lib/policy/prefix_list.h"
#include "lib/policy/prefix_list_show.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

// Builds an entry from prefix text, where ge and le of 0 mean unset; a parse failure fails the
// test but still returns the record.
orf_prefix orf(const char *text, uint32_t seq, uint8_t ge = 0, uint8_t le = 0) {
    orf_prefix o{};
    EXPECT_TRUE(str2prefix(text, &o.p)) << text;
    o.seq = seq;
    o.ge = ge;
    o.le = le;
    return o;
}

class PrefixListOrf : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<policy_test::Session>(30);
        vr = session->vr();
    }
    // permit selects permit or deny, and add selects add or delete.
    int set(orf_prefix o, uint16_t afi = AFI_IP, int permit = 1, int add = 1) {
        return prefix_list_orf_set(vr, "peer", afi, &o, permit, add);
    }
    std::unique_ptr<policy_test::Session> session;
    kva_vr *vr = nullptr;
};

TEST_F(PrefixListOrf, PeerEntriesAreCheckedBeforeTheyAreKept) {
    struct Row {
        orf_prefix o;
        uint16_t afi;
        int result;
    };
    const Row rows[] = {
        {orf("10.0.0.0/8", 5, 16, 24), AFI_IP, 0},
        {orf("10.0.0.0/8", 6, 8, 0), AFI_IP, 1},     // ge not above the length
        {orf("10.0.0.0/8", 7, 20, 16), AFI_IP, 1},   // le below ge
        {orf("10.0.0.0/8", 8, 0, 8), AFI_IP, 1},     // le not above the length
        {orf("10.0.0.0/8", 9, 0, 33), AFI_IP, 1},    // le past the family
        {orf("10.0.0.0/8", 10, 40, 0), AFI_IP, 1},   // ge past the family
        {orf("2001:db8::/32", 11), AFI_IP, 1},       // another family
        {orf("10.0.0.0/8", 12), AFI_IP6, 1},         // another family
        {orf("10.0.0.0/8", 13), 3, 1},               // no such afi
        {orf("10.0.0.0/8", 20, 16, 24), AFI_IP, 1},  // duplicate of 5
    };
    // All rows share one peer list. The seq 20 row is refused as a duplicate because seq 5, kept
    // earlier, holds the same prefix, ge and le under another number.
    for (const Row &r : rows) {
        EXPECT_EQ(set(r.o, r.afi), r.result) << r.o.seq;
    }
    orf_prefix wild = orf("10.0.0.0/8", 30);
    // A length of 200 lies beyond any family and is refused.
    wild.p.prefixlen = 200;
    EXPECT_EQ(prefix_list_orf_set(vr, "peer", AFI_IP, &wild, 1, 1), 1);

    // ge with the full length as le keeps no le, in the caller's record too.
    orf_prefix full = orf("2001:db8::/32", 40, 48, 128);
    EXPECT_EQ(prefix_list_orf_set(vr, "peer", AFI_IP6, &full, 0, 1), 0);
    EXPECT_EQ(full.le, 0);
    // The count of 2 covers the kept IPv6 entry as well as the IPv4 seq 5, although show is asked
    // for AFI_IP.
    EXPECT_EQ(prefix_list_orf_show(vr, nullptr, AFI_IP, "peer"), 2);

    // A delete must match the action too: the deny delete finds nothing, and the permit delete
    // removes seq 5 and leaves one entry. prefix_list_orf_remove then drops the peer's list, so
    // show counts 0.
    EXPECT_EQ(set(orf("10.0.0.0/8", 5, 16, 24), AFI_IP, 0, 0), 1);  // deny: not found
    EXPECT_EQ(set(orf("10.0.0.0/8", 5, 16, 24), AFI_IP, 1, 0), 0);
    EXPECT_EQ(prefix_list_orf_show(vr, nullptr, AFI_IP, "peer"), 1);
    prefix_list_orf_remove(vr, "peer");
    EXPECT_EQ(prefix_list_orf_show(vr, nullptr, AFI_IP, "peer"), 0);
}

// The bytes written so far, from the start of the buffer up to putp.
std::vector<uint8_t> bytes_of(stream *s) {
    return std::vector<uint8_t>(s->data, s->data + s->putp);
}

TEST_F(PrefixListOrf, EncoderWritesWholeEntriesOnly) {
    ASSERT_EQ(set(orf("10.0.0.0/8", 5, 16, 24)), 0);
    ASSERT_EQ(set(orf("192.168.1.0/24", 10), AFI_IP, 0), 0);
    ASSERT_EQ(set(orf("0.0.0.0/0", 15, 0, 32)), 0);
    prefix_list *pl = prefix_list_lookup(vr, AFI_ORF, "peer");

    stream *s = stream_new(64);
    // All three entries fit in 64 bytes and are written in sequence order, so the encoder returns
    // 3.
    EXPECT_EQ(prefix_list_orf_encode(s, pl, 0x00, 0x00, 0x20), 3);
    const std::vector<uint8_t> all = {
        0x00, 0, 0, 0, 5,  16, 24, 8,  10,           // permit 10/8 ge 16 le 24
        0x20, 0, 0, 0, 10, 0,  0,  24, 192, 168, 1,  // deny 192.168.1/24
        0x00, 0, 0, 0, 15, 0,  32, 0,                // permit 0/0 le 32
    };
    EXPECT_EQ(bytes_of(s), all);
    stream_free(s);

    // Room for the first entry and part of the second: only the first.
    s = stream_new(9 + 10);
    EXPECT_EQ(prefix_list_orf_encode(s, pl, 0x80, 0x00, 0x20), 1);
    EXPECT_EQ(s->putp, 9u);
    EXPECT_EQ(s->data[0], 0x80);
    stream_free(s);

    // An 8-byte stream has no room for a whole entry and a null list writes nothing, so both calls
    // return 0 with putp still 0.
    s = stream_new(8);
    EXPECT_EQ(prefix_list_orf_encode(s, pl, 0, 0, 0x20), 0);
    EXPECT_EQ(s->putp, 0u);
    EXPECT_EQ(prefix_list_orf_encode(s, nullptr, 0, 0, 0x20), 0);
    stream_free(s);
}

}  // namespace
