#include "lib/policy/access_list_korvi.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/core/cfg_vect.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

std::string refused(int code) {
    return std::string("% ") + policy_filter_result_str(code) + "\n";
}

std::string body(filter *f) {
    cfg_vect *lines = cfg_vect_init(nullptr);
    if (f->kind == FILTER_KORVI_EXTENDED) {
        config_encode_access_korvi_ext(f, lines);
    } else {
        config_encode_access_korvi(f, lines);
    }
    std::string out;
    cfg_vect_out(lines, capture, &out);
    cfg_vect_del(lines);
    return out;
}

constexpr int kPortKinds[] = {KORVI_WORD_NAME,     KORVI_WORD_TYPE,     KORVI_WORD_PROTOCOL,
                              KORVI_WORD_SRC,      KORVI_WORD_SRC_PORT, KORVI_WORD_DST,
                              KORVI_WORD_DST_PORT, KORVI_WORD_OPTIONS,  KORVI_WORD_END};

class Korvi : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<policy_test::Session>();
        vr = session->vr();
    }
    access_list *list(const char *name, uint16_t afi = AFI_IP) {
        return access_list_lookup(vr, afi, name);
    }
    // Runs the decoder on words; 0 or 1, the output in out.
    int decode(std::vector<const char *> words, filter_korvi_ext_rule *rule,
               uint16_t afi = AFI_IP) {
        char *name = nullptr;
        int type = -1;
        session->run("");  // clears the captured output
        return filter_korvi_ext_decode(session->ctx(), afi, static_cast<int>(words.size()),
                                       const_cast<char **>(words.data()), kPortKinds, &name, &type,
                                       rule);
    }
    std::unique_ptr<policy_test::Session> session;
    kva_vr *vr = nullptr;
};

TEST_F(Korvi, TcpRuleAddedOnceAndWrittenBack) {
    auto r = session->run("access-list korvi L permit tcp any any eq 80");
    ASSERT_EQ(r.code, 0) << r.out;
    access_list *acl = list("L");
    ASSERT_NE(acl, nullptr);
    filter *f = acl->head;
    EXPECT_EQ(f->kind, FILTER_KORVI_EXTENDED);
    EXPECT_EQ(f->u.kefilter.protocol, 6);
    EXPECT_EQ(f->u.kefilter.flags, 0x14u);
    EXPECT_EQ(f->u.kefilter.dst_op, 1);
    EXPECT_EQ(f->u.kefilter.dst_port_hi, 80);
    EXPECT_EQ(f->u.kefilter.dst_port_lo, 80);
    // The korvi grammar reads port numbers only.
    EXPECT_EQ(body(f), " tcp any any eq 80");
    EXPECT_EQ(session->run("access-list korvi L permit tcp any any eq 80").code, 0);
    EXPECT_EQ(acl->count, 1u);
    r = session->run("access-list korvi L deny tcp any any eq 80");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, refused(POLICY_ERR_OPPOSITE_EXISTS));
}

TEST_F(Korvi, OptionWordIsNoPortOperator) {
    ASSERT_EQ(session->run("access-list korvi L permit tcp any any log").code, 0);
    const filter_korvi_ext_rule &k = list("L")->head->u.kefilter;
    EXPECT_EQ(k.log, 1);
    EXPECT_EQ(k.dst_op, 0);
    EXPECT_EQ(k.flags, 0x04u);
    ASSERT_EQ(session->run("access-list korvi M permit tcp any ne 23 any").code, 0);
    EXPECT_EQ(list("M")->head->u.kefilter.src_op, 2);
    EXPECT_EQ(list("M")->head->u.kefilter.src_port_lo, 23);
}

TEST_F(Korvi, DecoderMessages) {
    struct Case {
        std::vector<const char *> words;
        const char *message;
    } cases[] = {
        {{"L", "permit", "tcp", "10.0.0.1", "0.0.0.255", "any"},
         "$$ Source IP address contains ignored bits\n"},
        {{"L", "permit", "tcp", "any", "10.0.0.1", "0.0.0.255"},
         "$$ Destination IP address contains ignored bits\n"},
        {{"L", "permit", "tcp", "1.2.3", "any"}, "$$ Malformed IP source address\n"},
        {{"L", "permit", "tcp", "any", "range", "100", "50", "any"},
         "%% Wrong Src port: Init range value greater than end range value\n"},
        {{"L", "permit", "tcp", "any", "any", "range", "9", "2"},
         "%% Wrong Dst port: Init range value greater than end range value\n"},
        {{"L", "permit", "tcp", "any", "any", "pkt-size", "range", "9", "3"},
         "%% Wrong pkt size: Init range value greater than end range value\n"},
        {{"L", "permit", "tcp", "any", "any", "icmp-type", "7"}, "%% Wrong ICMP type\n"},
        {{"L", "permit", "tcp", "any", "any", "interface", "in", "abcdefghijklmnopqrstu"},
         "$$ Bad interface selector\n"},
        {{"L", "permit", "tcp", "any", "any", "interface", "in", "nosuch0"},
         "$$ No such interface\n"},
    };
    for (const Case &c : cases) {
        filter_korvi_ext_rule rule;
        std::string out;
        session->ctx()->out_arg = &out;
        EXPECT_EQ(decode(c.words, &rule), 1) << c.message;
        EXPECT_EQ(out, std::string(c.message).replace(0, c.message[0] == '%' ? 1 : 0, ""))
            << c.message;
    }
}

TEST_F(Korvi, DecoderValues) {
    filter_korvi_ext_rule rule;
    ASSERT_EQ(decode({"L", "permit", "udp", "10.0.0.0", "0.0.0.255", "any", "tos", "range", "9",
                      "3", "precedence", "5", "fragments"},
                     &rule),
              0);
    EXPECT_EQ(rule.tos_op, 5);
    EXPECT_EQ(rule.tos_lo, 3);
    EXPECT_EQ(rule.tos, 9);
    EXPECT_EQ(rule.precedence, 5);
    EXPECT_EQ(rule.fragments, 1);
    EXPECT_EQ(rule.src.flag, PREFIX_AM_FORM_MASK);
    EXPECT_EQ(rule.icmp_type, -1);
    // An IPv6 host source takes two words; the destination follows.
    ASSERT_EQ(decode({"L", "deny", "ip", "host", "2001:db8::1", "2001:db8::/32"}, &rule, AFI_IP6),
              0);
    EXPECT_EQ(rule.src.prefixlen, 128);
    EXPECT_EQ(rule.dst.prefixlen, 32);
    // Words beyond the table fail without a message.
    const int short_kinds[] = {KORVI_WORD_NAME, KORVI_WORD_END};
    char *name = nullptr;
    int type = 0;
    std::vector<const char *> words = {"L", "permit"};
    EXPECT_EQ(filter_korvi_ext_decode(session->ctx(), AFI_IP, 2, const_cast<char **>(words.data()),
                                      short_kinds, &name, &type, &rule),
              1);
}

TEST_F(Korvi, DeletingRules) {
    ASSERT_EQ(session->run("access-list korvi L permit tcp any any eq 80").code, 0);
    ASSERT_EQ(session->run("access-list korvi L permit ip any any").code, 0);
    auto r = session->run("no access-list korvi L deny ip any any");
    EXPECT_EQ(r.out, refused(POLICY_ERR_FILTER_NOT_FOUND));
    EXPECT_EQ(session->run("no access-list korvi L permit ip any any").code, 0);
    EXPECT_EQ(list("L")->count, 1u);
    EXPECT_EQ(session->run("no access-list korvi L").code, 0);
    EXPECT_EQ(list("L"), nullptr);
    r = session->run("no access-list korvi L");
    EXPECT_EQ(r.out, refused(POLICY_ERR_LIST_NOT_FOUND));
    // A list that also holds another kind stops the walk at it.
    ASSERT_EQ(session->run("access-list korvi M permit ip any any").code, 0);
    filter *f = filter_new();
    f->type = 1;
    f->kind = FILTER_KORVI;
    f->acl_type = ACL_TYPE_IP;
    str2prefix("10.0.0.0/8", &f->u.kfilter.prefix);
    ASSERT_EQ(access_list_filter_add(vr, list("M"), f), 0);
    EXPECT_EQ(session->run("no access-list korvi M").out, refused(POLICY_ERR_TYPE_CONFLICT));
    EXPECT_EQ(list("M")->count, 1u);
    EXPECT_EQ(list("M")->head->kind, FILTER_KORVI);
}

TEST(KorviModules, NotFoundIsSilentOutsideManagementModule) {
    TEST_REQUIRE_SANDBOX();
    policy_test::Session s(1);
    filter_korvi_ext_rule rule{};
    EXPECT_EQ(filter_korvi_ext_del(s.lg(), s.vr()->id, AFI_IP, "none", 1, &rule), 0);
    EXPECT_EQ(s.run("access-list korvi L permit ip any any").code, 0);
    EXPECT_EQ(s.run("no access-list korvi L deny ip any any").code, 0);
}

TEST_F(Korvi, UnknownRouterIsNotCreated) {
    filter_korvi_ext_rule rule{};
    prefix_am4_init(&rule.src);
    prefix_am4_init(&rule.dst);
    EXPECT_EQ(filter_korvi_ext_add(session->lg(), 77, AFI_IP, "L", 1, &rule),
              POLICY_ERR_PROCESSING);
    EXPECT_EQ(kva_vr_lookup_by_id(session->lg(), 77), nullptr);
    EXPECT_EQ(filter_korvi_ext_del(session->lg(), 77, AFI_IP, "L", 1, &rule),
              POLICY_ERR_PROCESSING);
}

TEST_F(Korvi, KindsDoNotMix) {
    ASSERT_EQ(session->run("access-list korvi K permit ip any any").code, 0);
    EXPECT_EQ(filter_set_korvi(vr, "K", 1, AFI_IP, "10.0.0.0/8", 0, 1), POLICY_ERR_EXT_NAME_EXISTS);
    ASSERT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0.0/8", 0, 1), 0);
    EXPECT_EQ(session->run("access-list korvi P permit ip any any").out,
              refused(POLICY_ERR_STD_NAME_EXISTS));
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0.0/8", 0, 1), POLICY_ERR_EXISTS);
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0.0/8", 1, 0), POLICY_ERR_INVALID_COMMAND);
    EXPECT_EQ(filter_set_korvi(vr, "Q", 1, AFI_IP, "10.0.0.0/8", 0, 0), POLICY_ERR_NOT_FOUND);
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0/33", 0, 1),
              POLICY_ERR_MALFORMED_ADDRESS);
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_ARP, "10.0.0.0/8", 0, 1), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(filter_set_korvi(vr, "P", 1, AFI_IP, "10.0.0.0/8", 0, 0), 0);
    EXPECT_EQ(list("P"), nullptr);
}

TEST_F(Korvi, BodyTexts) {
    struct Case {
        const char *line;
        const char *text;
    } cases[] = {
        {"access-list korvi A deny tcp 10.0.0.0 0.0.0.255 any", " tcp 10.0.0.0 0.0.0.255 any"},
        {"access-list korvi B permit udp any range 5 9 any eq 53", " udp any range 5 9 any eq 53"},
        {"access-list korvi C permit icmp any any icmp-type 8", " icmp any any icmp-type 8"},
        {"access-list korvi D permit any any any label 3 pkt-size gt 9 log",
         " any any any label 3 pkt-size gt 9 log"},
        {"access-list korvi E permit tcp any any established", " tcp any any established"},
        {"ipv6 access-list F permit udp any neq 7 any", " udp any neq 7 any"},
    };
    for (const Case &c : cases) {
        auto r = session->run(c.line);
        ASSERT_EQ(r.code, 0) << c.line << r.out;
    }
    const char *names[] = {"A", "B", "C", "D", "E"};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(body(list(names[i])->head), cases[i].text) << cases[i].line;
    }
    EXPECT_EQ(body(list("F", AFI_IP6)->head), cases[5].text);
    filter *frag = list("A")->head;
    frag->type = FILTER_FRAG_PERMIT_ALL;
    EXPECT_EQ(body(frag), " fragments permit-all");
}

}  // namespace
