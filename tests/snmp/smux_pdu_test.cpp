// The SMUX PDUs and requests against a fake agent on the other end of a
// socket pair: requests fed to the parser (whole, or as reads cut them),
// answers read back and decoded.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/core/lib.h"
#include "lib/snmp/asn1.h"
#include "lib/snmp/smux.h"
#include "lib/snmp/snmp.h"
#include "tests/snmp/fixture.h"

namespace {

using namespace smux_test;

TEST_F(SmuxTest, GetAnswersByteForByte) {
    Bytes answer;
    ASSERT_EQ(feed(request(SMUX_GET, 5, {in_tree({1, 0})}), &answer), 0);
    Bytes value = cat({encode_oid(ASN_OBJECT_ID, in_tree({1, 0})), Bytes{0x02, 0x01, 0x2a}});
    Bytes vb = cat({Bytes{0x30, 0x82, 0x00, static_cast<uint8_t>(value.size())}, value});
    Bytes body = cat({encode_int(5), encode_int(0), encode_int(0),
                      Bytes{0x30, 0x82, 0x00, static_cast<uint8_t>(vb.size())}, vb});
    EXPECT_EQ(answer, cat({Bytes{0xa2, 0x82, 0x00, static_cast<uint8_t>(body.size())}, body}));
}

TEST_F(SmuxTest, GetResults) {
    struct Case {
        std::vector<Oid> oids;
        int32_t errstat, errindex;
        uint8_t type;
        Bytes value;
    };
    const Case cases[] = {
        {{in_tree({2, 0})}, 0, 0, ASN_OCTET_STR, {'h', 'e', 'l', 'l', 'o'}},
        {{in_tree({5, 0})}, 0, 0, ASN_COUNTER64, {0x01, 0x00, 0x00, 0x00, 0x02}},
        // The second of two fails: only it comes back, with its position.
        {{in_tree({1, 0}), in_tree({4, 1, 7})}, SNMP_NOSUCHINSTANCE, 2, ASN_NULL, {}},
        {{in_tree({1, 1})}, SNMP_NOSUCHINSTANCE, 1, ASN_NULL, {}},
        {{{1, 3, 6, 1, 2, 1, 1, 0}}, SNMP_NOSUCHOBJECT, 1, ASN_NULL, {}},
        {{in_tree({0, 1})}, SNMP_ERR_NOSUCHNAME, 1, ASN_NULL, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oids.back().back());
        Response r = ask(SMUX_GET, c.oids);
        EXPECT_EQ(r.errstat, c.errstat);
        EXPECT_EQ(r.errindex, c.errindex);
        ASSERT_EQ(r.vars.size(), 1u);
        EXPECT_EQ(r.vars[0].oid, c.oids.back());
        EXPECT_EQ(r.vars[0].type, c.type);
        EXPECT_EQ(r.vars[0].value, c.value);
    }
    Response two = ask(SMUX_GET, {in_tree({1, 0}), in_tree({2, 0})});
    EXPECT_EQ(two.errstat, 0);
    ASSERT_EQ(two.vars.size(), 2u);
    EXPECT_EQ(two.vars[1].oid, in_tree({2, 0}));

    Response none = ask(SMUX_GET, {});
    EXPECT_EQ(none.errstat, SMUX_ERR_EMPTY_LIST);
    EXPECT_EQ(none.errindex, 0);
    EXPECT_TRUE(none.vars.empty());
}

TEST_F(SmuxTest, GetNextWalksTheSubtree) {
    // From before the subtree to its end, as a walk goes.
    std::vector<Oid> seen;
    Oid at = {1, 3, 6, 1, 4, 1, 99999};
    for (int i = 0; i < 10; i++) {
        Response r = ask(SMUX_GETNEXT, {at});
        if (r.errstat != 0) {
            EXPECT_EQ(r.errstat, SNMP_ERR_NOSUCHNAME);
            EXPECT_EQ(r.errindex, 1);
            EXPECT_EQ(r.vars.at(0).oid, at);  // the request comes back
            break;
        }
        at = r.vars.at(0).oid;
        seen.push_back(at);
    }
    EXPECT_EQ(seen, (std::vector<Oid>{in_tree({1, 0}), in_tree({2, 0}), in_tree({3, 0}),
                                      in_tree({5, 0}), in_tree({6, 0})}));
    // From inside a variable and from the subtree's own OID.
    EXPECT_EQ(ask(SMUX_GETNEXT, {in_tree({2, 0, 9})}).vars.at(0).oid, in_tree({3, 0}));
    EXPECT_EQ(ask(SMUX_GETNEXT, {kTree}).vars.at(0).oid, in_tree({1, 0}));
}

TEST_F(SmuxTest, SetIsCommittedOrRolledBackBySOut) {
    const Bytes commit = {0x44, 0x01, 0x00};
    const Bytes rollback = {0x44, 0x01, 0x01};
    struct Case {
        Bytes sout;
        std::vector<int> actions;
    };
    for (const Case &c :
         {Case{commit, {SMUX_RESERVE1, SMUX_COMMIT}}, Case{rollback, {SMUX_RESERVE1, SMUX_FREE}}}) {
        write_actions.clear();
        written_value = 0;
        Bytes answer;
        ASSERT_EQ(feed(request(SMUX_SET, 9, {in_tree({3, 0})}, encode_int(-300)), &answer), 0);
        Response r = parse_response(answer);
        EXPECT_EQ(r.reqid, 9);
        EXPECT_EQ(r.errstat, 0);
        EXPECT_EQ(r.errindex, SMUX_SET_ERRINDEX);  // also on success
        ASSERT_EQ(r.vars.size(), 1u);
        EXPECT_EQ(r.vars[0].type, ASN_NULL);
        EXPECT_EQ(written_value, -300);
        ASSERT_EQ(feed(c.sout, &answer), 0);
        EXPECT_TRUE(answer.empty());
        EXPECT_EQ(write_actions, c.actions);
        EXPECT_EQ(smux_sets_waiting(lg), 0u);
    }

    // Read-only and unknown objects.
    Bytes answer;
    ASSERT_EQ(feed(request(SMUX_SET, 10, {in_tree({1, 0})}, encode_int(1)), &answer), 0);
    EXPECT_EQ(parse_response(answer).errstat, SNMP_ERR_NOACCESS);
    ASSERT_EQ(feed(request(SMUX_SET, 11, {in_tree({9, 0})}, encode_int(1)), &answer), 0);
    EXPECT_EQ(parse_response(answer).errstat, SNMP_ERR_NOSUCHNAME);
    // A SOut with nothing saved changes nothing.
    write_actions.clear();
    EXPECT_EQ(feed(commit), 0);
    EXPECT_TRUE(write_actions.empty());
}

// The agent sends one Set per object of a request and then one SOut per
// object: each SOut settles the oldest Set still waiting.
TEST_F(SmuxTest, SetsWaitInOrderForTheirSOut) {
    constexpr int R = SMUX_RESERVE1, C = SMUX_COMMIT, F = SMUX_FREE;
    const Bytes commit = {0x44, 0x01, 0x00};
    const Bytes rollback = {0x44, 0x01, 0x01};
    struct Case {
        std::vector<std::pair<uint32_t, int32_t>> sets;
        Bytes sout;
        std::vector<int32_t> errstats;
        std::vector<WriteCall> calls;
    };
    const Case cases[] = {
        {{{3, 1}, {6, 2}}, commit, {0, 0}, {{3, R, 1}, {6, R, 2}, {3, C, 1}, {6, C, 2}}},
        {{{3, 1}, {6, 2}, {3, 3}},
         commit,
         {0, 0, 0},
         {{3, R, 1}, {6, R, 2}, {3, R, 3}, {3, C, 1}, {6, C, 2}, {3, C, 3}}},
        {{{3, 4}, {6, -1}, {3, 5}},
         rollback,
         {0, kBadValue, 0},
         {{3, R, 4}, {6, R, -1}, {3, R, 5}, {3, F, 4}, {6, F, -1}, {3, F, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sets.size());
        write_calls.clear();
        for (size_t i = 0; i < c.sets.size(); i++) {
            Bytes answer;
            ASSERT_EQ(feed(request(SMUX_SET, static_cast<int32_t>(i),
                                   {in_tree({c.sets[i].first, 0})}, encode_int(c.sets[i].second)),
                           &answer),
                      0);
            EXPECT_EQ(parse_response(answer).errstat, c.errstats[i]);
            EXPECT_EQ(smux_sets_waiting(lg), i + 1);
        }
        // The SOuts arrive in one packet.
        Bytes souts;
        for (size_t i = 0; i < c.sets.size(); i++) {
            souts = cat({souts, c.sout});
        }
        ASSERT_EQ(feed(souts), 0);
        EXPECT_EQ(write_calls, c.calls);
        EXPECT_EQ(smux_sets_waiting(lg), 0u);
    }
}

// A Set still waiting when its association ends is never settled by the
// next association's SOut.
TEST_F(SmuxTest, WaitingSetsEndWithTheirAssociation) {
    ASSERT_EQ(feed(request(SMUX_SET, 1, {in_tree({3, 0})}, encode_int(7))), 0);
    ASSERT_EQ(smux_sets_waiting(lg), 1u);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    snmp_stop(lg);
    EXPECT_EQ(smux_sets_waiting(lg), 0u);
    lg->smux_sock = sv[0];
    close(agent);
    agent = sv[1];
    write_calls.clear();
    EXPECT_EQ(feed({0x44, 0x01, 0x00}), 0);
    EXPECT_TRUE(write_calls.empty());
}

// Bytes arrive as TCP cuts them: PDUs are put together across reads, and
// several in one read are each handled.
TEST_F(SmuxTest, PdusAreReassembledAcrossReads) {
    Bytes stream =
        cat({request(SMUX_GET, 1, {in_tree({1, 0})}), request(SMUX_GETNEXT, 2, {in_tree({1, 0})}),
             request(SMUX_GET, 3, {in_tree({2, 0})})});
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{33}, stream.size()}) {
        SCOPED_TRACE(chunk);
        for (size_t at = 0; at < stream.size(); at += chunk) {
            size_t n = std::min(chunk, stream.size() - at);
            ASSERT_EQ(smux_input(lg, stream.data() + at, n), 0);
        }
        std::vector<int32_t> reqids;
        Bytes got = drain();
        size_t at = 0;
        while (at < got.size()) {
            int whole = smux_frame(got.data() + at, got.size() - at);
            ASSERT_GT(whole, 0);
            reqids.push_back(
                parse_response(Bytes(got.begin() + at, got.begin() + at + whole)).reqid);
            at += static_cast<size_t>(whole);
        }
        EXPECT_EQ(reqids, (std::vector<int32_t>{1, 2, 3}));
    }
}

TEST_F(SmuxTest, FramingBounds) {
    // A Set whose string makes the PDU exactly as long as the agent's
    // longest, and one octet longer.
    auto set_of = [](size_t total) {
        Bytes probe = request(SMUX_SET, 1, {in_tree({2, 0})}, wrap(ASN_OCTET_STR, Bytes(300, 'a')));
        size_t fill = 300 + total - probe.size();
        return request(SMUX_SET, 1, {in_tree({2, 0})}, wrap(ASN_OCTET_STR, Bytes(fill, 'a')));
    };
    Bytes longest = set_of(SMUX_PACKET_MAX);
    ASSERT_EQ(longest.size(), static_cast<size_t>(SMUX_PACKET_MAX));
    EXPECT_EQ(smux_frame(longest.data(), longest.size()), SMUX_PACKET_MAX);
    EXPECT_EQ(smux_frame(longest.data(), longest.size() - 1), 0);
    ASSERT_EQ(smux_input(lg, longest.data(), longest.size()), 0);
    EXPECT_EQ(parse_response(drain()).errstat, SNMP_ERR_NOACCESS);
    Bytes too_long = set_of(SMUX_PACKET_MAX + 1);
    // Refused from its header on, before the rest arrives.
    EXPECT_EQ(smux_frame(too_long.data(), 4), -1);
    EXPECT_EQ(smux_input(lg, too_long.data(), 4), -1);

    const Bytes headers[] = {{0xa0}, {0xa0, 0x82, 0x00}};
    for (const Bytes &b : headers) {
        EXPECT_EQ(smux_frame(b.data(), b.size()), 0);
    }
    const Bytes refused[] = {{0xbf, 0x00}, {0xa0, 0x80}, {0xa0, 0x85, 0, 0, 0, 0, 1}};
    for (const Bytes &b : refused) {
        EXPECT_EQ(smux_frame(b.data(), b.size()), -1);
    }
}

// An OID names the object it names, or none: one longer than the
// sub-agent holds is not cut to another object's name.
TEST_F(SmuxTest, OidsOverTheLimitAreRefused) {
    Oid longest = in_tree(Oid(SMUX_OID_MAX - kTree.size(), 1));
    Response r = ask(SMUX_GET, {longest});
    EXPECT_EQ(r.errstat, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(r.vars.at(0).oid, longest);
    Oid too_long = longest;
    too_long.push_back(1);
    EXPECT_EQ(feed(request(SMUX_GET, 1, {too_long})), -1);
    EXPECT_EQ(feed(request(SMUX_SET, 1, {too_long}, encode_int(1))), -1);
}

TEST_F(SmuxTest, SOutAndGetInOnePacket) {
    ASSERT_EQ(feed(request(SMUX_SET, 9, {in_tree({3, 0})}, encode_int(5))), 0);
    write_actions.clear();
    Bytes answer;
    ASSERT_EQ(
        feed(cat({Bytes{0x44, 0x01, 0x00}, request(SMUX_GET, 12, {in_tree({1, 0})})}), &answer), 0);
    EXPECT_EQ(write_actions, std::vector<int>{SMUX_COMMIT});
    Response r = parse_response(answer);
    EXPECT_EQ(r.reqid, 12);
    EXPECT_EQ(r.vars.at(0).value, Bytes{0x2a});
}

TEST_F(SmuxTest, PdusThatDropTheAssociation) {
    const Bytes cases[] = {
        {0x41, 0x01, 0x00},  // Close
        {0x60, 0x00},        // Open, RReq, GetResponse: not from the agent
        {0x62, 0x00},
        {0xa2, 0x00},
        {0xa0, 0x05, 0x02, 0x01},  // cut short
        {0xa0, 0x02, 0x02, 0x00},  // an INTEGER of no octets
        {0xa1, 0x80},              // indefinite length
    };
    for (const Bytes &c : cases) {
        EXPECT_EQ(feed(c), -1) << static_cast<int>(c[0]);
    }
    EXPECT_EQ(feed({0x43, 0x04, 0x00, 0x00, 0x00, 0x00}), 0);  // RRsp
    EXPECT_EQ(feed({0x7e, 0x00}), 0);                          // unknown: ignored
}

TEST_F(SmuxTest, OversizedRequests) {
    // A Set larger than the saved copy holds is refused, nothing saved.
    Bytes big = wrap(ASN_OCTET_STR, Bytes(1600, 'a'));
    EXPECT_EQ(feed(request(SMUX_SET, 1, {in_tree({3, 0})}, big)), -1);
    EXPECT_EQ(smux_sets_waiting(lg), 0u);
    // More varbinds than one packet of the agent's carries: tooBig.
    Response r = ask(SMUX_GET, std::vector<Oid>(400, in_tree({1, 0})));
    EXPECT_EQ(r.errstat, 1);
    EXPECT_TRUE(r.vars.empty());
}

// The agent reads at most SMUX_PACKET_MAX bytes of a PDU: a longer answer
// would leave its tail to be taken for the next one, so it is tooBig.
TEST_F(SmuxTest, ResponsesFitWhatTheAgentReads) {
    // 17 octets of head and 20 for each varbind of scalar 1.
    Response fits = ask(SMUX_GET, std::vector<Oid>(74, in_tree({1, 0})));
    EXPECT_EQ(fits.errstat, 0);
    EXPECT_EQ(fits.vars.size(), 74u);
    Response over = ask(SMUX_GET, std::vector<Oid>(75, in_tree({1, 0})));
    EXPECT_EQ(over.errstat, 1);
    EXPECT_TRUE(over.vars.empty());
}

TEST_F(SmuxTest, OpenAndRegistrations) {
    const Oid id = {1, 3, 6, 1, 4, 1, 99999, 1};
    snmp_agent_init(lg, id.data(), id.size());
    cli_ctx ctx{};
    ctx.lg = lg;
    smux_agent_probe_set([] { return 0; });
    ASSERT_EQ(smux_peer_oid_set(&ctx, ".1.3.6.1.4.1.99999.1", "s3cret"), 0);
    snmp_stop(lg);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    lg->smux_sock = sv[0];
    close(agent);
    agent = sv[1];

    ASSERT_GT(smux_open(lg, lg->smux_sock), 0);
    Bytes progname(snmp_progname, snmp_progname + std::strlen(snmp_progname));
    Bytes body = cat({encode_int(0), encode_oid(ASN_OBJECT_ID, id), wrap(ASN_OCTET_STR, progname),
                      wrap(ASN_OCTET_STR, {'s', '3', 'c', 'r', 'e', 't'})});
    EXPECT_EQ(drain(), cat({Bytes{0x60, static_cast<uint8_t>(body.size())}, body}));

    // A password that makes the content longer than 127 octets.
    char long_password[] = "a password of some forty characters, yes";
    char *saved = lg->smux_passwd;
    lg->smux_passwd = long_password;
    std::memset(snmp_progname, 'k', 99);
    snmp_progname[99] = '\0';
    ASSERT_GT(smux_open(lg, lg->smux_sock), 0);
    lg->smux_passwd = saved;
    Bytes open = drain();
    ASSERT_GT(open.size(), 3u);
    EXPECT_EQ(open[1], 0x81);
    EXPECT_EQ(open[2], open.size() - 3);
    snmp_progname_set();

    const Oid second = {1, 3, 6, 1, 2, 1, 99};
    ASSERT_EQ(smux_register_subtree(lg, nullptr, variables, sizeof variables[0], 1, second.data(),
                                    second.size()),
              0);
    ASSERT_GT(smux_register(lg, lg->smux_sock), 0);
    Bytes rreqs;
    for (const Oid *o : {&second, &kTree}) {
        rreqs =
            cat({rreqs, wrap(SMUX_RREQ, cat({encode_oid(ASN_OBJECT_ID, *o), Bytes{0x02, 0x01, 0xff},
                                             Bytes{0x02, 0x01, 0x02}}))});
    }
    EXPECT_EQ(drain(), rreqs);
}

}  // namespace
