// Traps through the association, read by a fake agent on the other end of
// a socket pair.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "lib/core/lib.h"
#include "lib/snmp/asn1.h"
#include "lib/snmp/smux.h"
#include "tests/snmp/fixture.h"

namespace {

using namespace smux_test;

// Of the three objects named relative to kTree, only 1 and 2 are found; each is sent with the
// instance suffix 0, and 9 is left out of the varbind list.
TEST_F(SmuxTest, TrapCarriesTheObjectsFound) {
    const Oid enterprise = {1, 3, 6, 1, 4, 1, 99999};
    trap_object objects[3] = {};
    objects[0].namelen = 1;
    objects[0].name[0] = 1;
    objects[1].namelen = 1;
    objects[1].name[0] = 9;  // not found: left out
    objects[2].namelen = 1;
    objects[2].name[0] = 2;
    const uint32_t zero = 0;
    // The 3 becomes the specific trap number; the one-element zero array is the instance appended
    // to each object. A positive result means bytes were written.
    ASSERT_GT(smux_send_trap(lg, enterprise.data(), enterprise.size(), 3, kTree.data(),
                             kTree.size(), &zero, 1, objects, 3),
              0);
    // Each varbind pairs kTree.n.0 with the value that object yields: the integer 42 for 1, the
    // string "hello" for 2.
    Bytes vb1 = cat({encode_oid(ASN_OBJECT_ID, in_tree({1, 0})), Bytes{0x02, 0x01, 0x2a}});
    Bytes vb2 = cat({encode_oid(ASN_OBJECT_ID, in_tree({2, 0})),
                     wrap(ASN_OCTET_STR, {'h', 'e', 'l', 'l', 'o'})});
    // Sequences use the long length form with two length bytes and a zero high byte, so this
    // helper only fits contents under 256 bytes.
    auto seq = [](const Bytes &b) {
        return cat({Bytes{0x30, 0x82, 0x00, static_cast<uint8_t>(b.size())}, b});
    };
    Bytes vbs = cat({seq(vb1), seq(vb2)});
    // Enterprise, an all-zero agent address, generic trap 6 (enterprise-specific), specific trap
    // 3, a zero time stamp, then the varbind list.
    Bytes body =
        cat({encode_oid(ASN_OBJECT_ID, enterprise), Bytes{0x40, 0x04, 0, 0, 0, 0},
             Bytes{0x02, 0x01, 0x06}, Bytes{0x02, 0x01, 0x03}, Bytes{0x43, 0x01, 0x00}, seq(vbs)});
    // The Trap PDU carries a one-byte short-form length, so the body here stays under 128 bytes.
    EXPECT_EQ(drain(), cat({Bytes{0xa4, static_cast<uint8_t>(body.size())}, body}));

    // With no socket the trap is not sent and the call returns 0.
    close(lg->smux_sock);
    lg->smux_sock = -1;
    EXPECT_EQ(smux_send_trap(lg, enterprise.data(), enterprise.size(), 3, kTree.data(),
                             kTree.size(), &zero, 1, objects, 3),
              0);
}

// A trap longer than the agent reads of a PDU is not sent: its tail would
// be taken for the next PDU.
TEST_F(SmuxTest, TrapsFitWhatTheAgentReads) {
    const Oid enterprise = {1, 3, 6, 1, 4, 1, 99999};
    // 80 identical integer varbinds; the first n of them are sent.
    std::vector<smux_varbind> binds(80);
    std::vector<smux_varbind *> list;
    for (smux_varbind &vb : binds) {
        Oid oid = in_tree({1, 0});
        std::copy(oid.begin(), oid.end(), vb.oid);
        vb.oid_len = oid.size();
        vb.val_type = ASN_INTEGER;
        vb.val_len = sizeof integer_value;
        // Every varbind points at the same integer; nothing is copied here.
        vb.val = reinterpret_cast<uint8_t *>(&integer_value);
        list.push_back(&vb);
    }
    for (size_t n : {size_t{70}, size_t{80}}) {
        SCOPED_TRACE(n);
        int sent = smux_send_trap_varbinds(lg, enterprise.data(), enterprise.size(), 1, nullptr, 0,
                                           list.data(), n);
        Bytes got = drain();
        // 70 varbinds fit within SMUX_PACKET_MAX and are written whole; 80 do not, so the call
        // returns -1 and writes nothing.
        if (n == 70) {
            EXPECT_EQ(sent, static_cast<int>(got.size()));
            EXPECT_LE(got.size(), static_cast<size_t>(SMUX_PACKET_MAX));
        } else {
            EXPECT_EQ(sent, -1);
            EXPECT_TRUE(got.empty());
        }
    }
}

}  // namespace
