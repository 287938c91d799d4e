// The SMUX sub-agent against a fake agent on the other end of a socket
// pair (requests fed to the parser, answers read back), and its connect
// path against a listener on the loopback smux port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/snmp/asn1.h"
#include "lib/snmp/smux.h"
#include "lib/snmp/snmp.h"
#include "tests/snmp/fixture.h"
#include "tests/support/loop_until.h"
#include "tests/support/sandbox.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Oid = std::vector<uint32_t>;
using smux_test::kBadValue;
using smux_test::stderr_of;
using smux_test::WriteCall;

const Oid kTree = {1, 3, 6, 1, 4, 1, 99999, 2};

Oid in_tree(const Oid &suffix) {
    Oid o = kTree;
    o.insert(o.end(), suffix.begin(), suffix.end());
    return o;
}

// The MIB the tests serve: scalars 1 (INTEGER 42), 2 (OCTET STRING
// "hello"), 3 and 6 (writable INTEGERs; 6 refuses negative values), 5
// (Counter64); 4.1 answers nothing.
int32_t integer_value = 42;
char string_value[] = "hello";
counter64 big_value = {1, 2};
std::vector<int> write_actions;
int32_t written_value;

std::vector<WriteCall> write_calls;

int write_value(int action, uint8_t *value, uint8_t type, size_t, uint8_t *, uint32_t *, size_t,
                smux_mib_variable *v, void *) {
    write_actions.push_back(action);
    if (type == ASN_INTEGER) {
        std::memcpy(&written_value, value, sizeof written_value);
    }
    write_calls.push_back({v->magic, action, written_value});
    return v->magic == 6 && action == SMUX_RESERVE1 && written_value < 0 ? kBadValue : 0;
}

uint8_t *scalar_lookup(smux_mib_variable *v, uint32_t *suffix, size_t *len, int exact,
                       size_t *value_len, smux_write_method *write) {
    if (snmp_scalar_header_match(v, suffix, len, exact, value_len, write) != 0) {
        return nullptr;
    }
    switch (v->magic) {
        case 1:
            return reinterpret_cast<uint8_t *>(&integer_value);
        case 2:
            *value_len = std::strlen(string_value);
            return reinterpret_cast<uint8_t *>(string_value);
        case 3:
        case 6:
            *write = write_value;
            return reinterpret_cast<uint8_t *>(&integer_value);
        case 5:
            *value_len = sizeof big_value;
            return reinterpret_cast<uint8_t *>(&big_value);
        default:
            return nullptr;
    }
}

uint8_t *empty_lookup(smux_mib_variable *, uint32_t *, size_t *, int, size_t *,
                      smux_write_method *) {
    return nullptr;
}

smux_mib_variable make_var(uint8_t magic, uint8_t type, smux_lookup_fn fn, const Oid &name) {
    smux_mib_variable v{};
    v.magic = magic;
    v.type = type;
    v.findVar = fn;
    v.namelen = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), v.name);
    return v;
}

smux_mib_variable variables[] = {
    make_var(1, ASN_INTEGER, scalar_lookup, {1}),   make_var(2, ASN_OCTET_STR, scalar_lookup, {2}),
    make_var(3, ASN_INTEGER, scalar_lookup, {3}),   make_var(4, ASN_INTEGER, empty_lookup, {4, 1}),
    make_var(5, ASN_COUNTER64, scalar_lookup, {5}), make_var(6, ASN_INTEGER, scalar_lookup, {6}),
};

Bytes encode_oid(uint8_t tag, const Oid &oid) {
    uint8_t buf[600];
    size_t room = sizeof buf;
    uint8_t *end = asn1_set_object_id(buf, &room, tag, oid.data(), oid.size());
    return Bytes(buf, end);
}

Bytes encode_int(int32_t v) {
    uint8_t buf[8];
    size_t room = sizeof buf;
    uint8_t *end = asn1_set_int(buf, &room, ASN_INTEGER, v, 4);
    return Bytes(buf, end);
}

Bytes wrap(uint8_t tag, const Bytes &content) {
    Bytes out(content.size() + 8);
    size_t room = out.size();
    uint8_t *end = asn1_set_string(out.data(), &room, tag, content.data(), content.size());
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A Get, GetNext or Set with one varbind per OID (value NULL unless given).
Bytes request(uint8_t tag, int32_t reqid, const std::vector<Oid> &oids, const Bytes &value = {}) {
    Bytes list;
    for (const Oid &o : oids) {
        Bytes v = value.empty() ? Bytes{ASN_NULL, 0} : value;
        list = cat({list, wrap(ASN_SEQUENCE, cat({encode_oid(ASN_OBJECT_ID, o), v}))});
    }
    return wrap(tag,
                cat({encode_int(reqid), encode_int(0), encode_int(0), wrap(ASN_SEQUENCE, list)}));
}

struct Varbind {
    Oid oid;
    uint8_t type;
    Bytes value;  // content octets
};

struct Response {
    int32_t reqid = -1, errstat = -1, errindex = -1;
    std::vector<Varbind> vars;
};

// Reads a GetResponse with the codec's readers, checking that every
// SEQUENCE uses the two-octet length form.
Response parse_response(const Bytes &in) {
    Response r;
    EXPECT_GE(in.size(), 4u);
    EXPECT_EQ(in[0], SMUX_GETRSP);
    EXPECT_EQ(in[1], 0x82);
    size_t len = in.size();
    uint8_t tag;
    const uint8_t *p = asn1_get_header(in.data(), &len, &tag);
    EXPECT_EQ(len, in.size() - 4);
    p = asn1_get_int(p, &len, &tag, &r.reqid, 4);
    p = asn1_get_int(p, &len, &tag, &r.errstat, 4);
    p = asn1_get_int(p, &len, &tag, &r.errindex, 4);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(p[0], ASN_SEQUENCE);
    EXPECT_EQ(p[1], 0x82);
    size_t list_len = len;
    p = asn1_get_header(p, &list_len, &tag);
    while (p != nullptr && list_len > 0) {
        EXPECT_EQ(p[1], 0x82);
        Varbind vb;
        uint32_t oid[SMUX_OID_MAX];
        size_t oid_len = SMUX_OID_MAX;
        size_t value_len = 0;
        const uint8_t *value = nullptr;
        p = smux_parse_var_op(p, oid, &oid_len, &vb.type, &value_len, &value, &list_len);
        if (p == nullptr) {
            ADD_FAILURE() << "bad varbind";
            break;
        }
        vb.oid.assign(oid, oid + oid_len);
        size_t n = 64;
        uint8_t t;
        const uint8_t *content = asn1_get_header(value, &n, &t);
        vb.value.assign(content, content + n);
        r.vars.push_back(vb);
    }
    return r;
}

class SmuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        write_actions.clear();
        write_calls.clear();
        ASSERT_EQ(smux_register_subtree(lg, nullptr, variables, sizeof variables[0],
                                        std::size(variables), kTree.data(), kTree.size()),
                  0);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        lg->smux_sock = sv[0];
        agent = sv[1];
    }
    void TearDown() override {
        smux_agent_probe_set(nullptr);
        lib_stop(lg);
        close(agent);
    }

    // Feeds one packet to the parser and returns what it answered.
    int feed(Bytes packet, Bytes *answer = nullptr) {
        int ret = smux_parse(lg, packet.data(), packet.size());
        Bytes got = drain();
        if (answer != nullptr) {
            *answer = got;
        }
        return ret;
    }

    Bytes drain() {
        Bytes got(SMUX_BUF_SIZE);
        ssize_t n = recv(agent, got.data(), got.size(), MSG_DONTWAIT);
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return got;
    }

    Response ask(uint8_t tag, const std::vector<Oid> &oids) {
        Bytes answer;
        EXPECT_EQ(feed(request(tag, 77, oids), &answer), 0);
        Response r = parse_response(answer);
        EXPECT_EQ(r.reqid, 77);
        return r;
    }

    lib_globals *lg = nullptr;
    int agent = -1;
};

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
    EXPECT_EQ(lg->smux_set_len, 0u);
    // More varbinds than one packet of the agent's carries: tooBig.
    Response r = ask(SMUX_GET, std::vector<Oid>(400, in_tree({1, 0})));
    EXPECT_EQ(r.errstat, 1);
    EXPECT_TRUE(r.vars.empty());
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
    ASSERT_GT(smux_send_trap(lg, enterprise.data(), enterprise.size(), 3, kTree.data(),
                             kTree.size(), &zero, 1, objects, 3),
              0);
    Bytes vb1 = cat({encode_oid(ASN_OBJECT_ID, in_tree({1, 0})), Bytes{0x02, 0x01, 0x2a}});
    Bytes vb2 = cat({encode_oid(ASN_OBJECT_ID, in_tree({2, 0})),
                     wrap(ASN_OCTET_STR, {'h', 'e', 'l', 'l', 'o'})});
    auto seq = [](const Bytes &b) {
        return cat({Bytes{0x30, 0x82, 0x00, static_cast<uint8_t>(b.size())}, b});
    };
    Bytes vbs = cat({seq(vb1), seq(vb2)});
    Bytes body =
        cat({encode_oid(ASN_OBJECT_ID, enterprise), Bytes{0x40, 0x04, 0, 0, 0, 0},
             Bytes{0x02, 0x01, 0x06}, Bytes{0x02, 0x01, 0x03}, Bytes{0x43, 0x01, 0x00}, seq(vbs)});
    EXPECT_EQ(drain(), cat({Bytes{0xa4, static_cast<uint8_t>(body.size())}, body}));

    close(lg->smux_sock);
    lg->smux_sock = -1;
    EXPECT_EQ(smux_send_trap(lg, enterprise.data(), enterprise.size(), 3, kTree.data(),
                             kTree.size(), &zero, 1, objects, 3),
              0);
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

const Oid kIdentity = {1, 3, 6, 1, 4, 1, 99999, 1};

// The identity and password the agent knows the sub-agent by; setting them
// schedules a connect.
void identify(lib_globals *lg) {
    snmp_agent_init(lg, kIdentity.data(), kIdentity.size());
    cli_ctx ctx{};
    ctx.lg = lg;
    ASSERT_EQ(smux_peer_oid_set(&ctx, ".1.3.6.1.4.1.99999.1", "s3cret"), 0);
}

// A listener on the loopback smux port in the test's own network.
int smux_listener() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(SMUX_PORT_DEFAULT);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0 ||
        listen(listener, 4) != 0) {
        ADD_FAILURE() << "no listener: " << strerror(errno);
    }
    return listener;
}

bool pending_connection(int listener) {
    pollfd pfd{listener, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
}

TEST_F(SmuxTest, NoAgentNoSocket) {
    snmp_stop(lg);
    smux_agent_probe_set([] { return 0; });
    identify(lg);
    ASSERT_NE(lg->smux_connect_task, nullptr);
    EXPECT_EQ(lg->smux_connect_task->type, THREAD_EVENT);
    ASSERT_TRUE(loop_until(
        lg,
        [&] {
            return lg->smux_connect_task != nullptr && lg->smux_connect_task->type == THREAD_TIMER;
        },
        10));
    EXPECT_EQ(lg->smux_sock, -1);
    // The retry, in 10 seconds.
    EXPECT_GE(thread_timer_remain_second(lg->smux_connect_task), SMUX_RETRY_SECONDS - 1);
    snmp_stop(lg);
    EXPECT_EQ(lg->smux_connect_task, nullptr);
}

// Without a password the agent would take the sub-agent for a peer it has
// no line for: no connection, no Open, and one warning.
TEST_F(SmuxTest, NoPasswordNoAssociation) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    snmp_stop(lg);
    int listener = smux_listener();
    snmp_agent_init(lg, kIdentity.data(), kIdentity.size());
    smux_agent_probe_set([] { return 1; });
    std::string log = stderr_of([&] {
        snmp_start(lg);
        ASSERT_TRUE(loop_until(
            lg, [&] { return lg->smux_connect_task == nullptr; }, 10));
    });
    EXPECT_EQ(count_of(log, "SMUX password not set"), 1u) << log;
    EXPECT_EQ(lg->smux_sock, -1);
    EXPECT_EQ(lg->smux_read_task, nullptr);
    EXPECT_FALSE(pending_connection(listener));
    close(listener);
}

TEST_F(SmuxTest, ConnectsToTheLoopbackAgent) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    snmp_stop(lg);
    int listener = smux_listener();
    smux_agent_probe_set([] { return 1; });
    identify(lg);
    ASSERT_TRUE(loop_until(
        lg, [&] { return lg->smux_read_task != nullptr; }, 10));
    ASSERT_GE(lg->smux_sock, 0);
    EXPECT_NE(fcntl(lg->smux_sock, F_GETFL) & O_NONBLOCK, 0);
    close(agent);
    agent = accept(listener, nullptr, nullptr);
    ASSERT_GE(agent, 0);
    Bytes first = drain();
    ASSERT_GT(first.size(), 2u);
    EXPECT_EQ(first[0], SMUX_OPEN);
    // Starting what stands changes nothing.
    const int sock = lg->smux_sock;
    snmp_start(lg);
    EXPECT_EQ(lg->smux_connect_task, nullptr);
    EXPECT_EQ(lg->smux_sock, sock);
    EXPECT_FALSE(pending_connection(listener));

    // A request cut in two is answered through the read task once whole;
    // a Close ends the association and the sub-agent tries again in 10
    // seconds.
    Bytes get = request(SMUX_GET, 3, {in_tree({1, 0})});
    ASSERT_EQ(send(agent, get.data(), 5, 0), 5);
    ASSERT_TRUE(loop_until(
        lg,
        [&] {
            int unread = -1;
            return ioctl(lg->smux_sock, FIONREAD, &unread) == 0 && unread == 0 &&
                   lg->smux_read_task != nullptr;
        },
        10));
    EXPECT_TRUE(drain().empty());
    Bytes got;
    ASSERT_EQ(send(agent, get.data() + 5, get.size() - 5, 0), static_cast<ssize_t>(get.size() - 5));
    ASSERT_TRUE(loop_until(
        lg,
        [&] {
            got = cat({got, drain()});
            return !got.empty();
        },
        10));
    EXPECT_EQ(parse_response(got).reqid, 3);
    Bytes close_pdu = {0x41, 0x01, 0x00};
    ASSERT_EQ(send(agent, close_pdu.data(), close_pdu.size(), 0), 3);
    ASSERT_TRUE(loop_until(
        lg, [&] { return lg->smux_sock < 0; }, 10));
    ASSERT_NE(lg->smux_connect_task, nullptr);
    EXPECT_EQ(lg->smux_connect_task->type, THREAD_TIMER);
    close(listener);
}

TEST_F(SmuxTest, SocketReachesEitherLoopbackAddress) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    for (int family : {AF_INET6, AF_INET}) {
        SCOPED_TRACE(family);
        int listener = socket(family, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET6) {
            auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = in6addr_loopback;
            sin6->sin6_port = htons(SMUX_PORT_DEFAULT);
            setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            len = sizeof *sin6;
        } else {
            auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
            sin->sin_family = AF_INET;
            sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sin->sin_port = htons(SMUX_PORT_DEFAULT);
            len = sizeof *sin;
        }
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&ss), len), 0);
        ASSERT_EQ(listen(listener, 2), 0);
        int sock = smux_socket(lg);
        EXPECT_GE(sock, 0);
        close(sock);
        // The IPv4-only variant reaches only 127.0.0.1.
        sock = smux_socket_inet(lg);
        EXPECT_EQ(sock >= 0, family == AF_INET);
        if (sock >= 0) {
            close(sock);
        }
        close(listener);
    }
}

}  // namespace
