// The korvi-extended commands: the word decoder, its messages and values,
// and the rules the commands add and remove.
#include "lib/policy/access_list_korvi_cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "tests/policy/access_entries.h"
#include "tests/policy/policy_session.h"

namespace access_korvi_cli_test {
namespace {

using access_test::body;
using access_test::refused;

// Word kinds in the order the decoder may meet them, closed by KORVI_WORD_END; every decode() call
// in this fixture passes this full table.
constexpr int kPortKinds[] = {KORVI_WORD_NAME,     KORVI_WORD_TYPE,     KORVI_WORD_PROTOCOL,
                              KORVI_WORD_SRC,      KORVI_WORD_SRC_PORT, KORVI_WORD_DST,
                              KORVI_WORD_DST_PORT, KORVI_WORD_OPTIONS,  KORVI_WORD_END};

// Fixture on the shared policy session; list() returns null when the router has no list of that
// name for afi, and DeletingRules relies on that after a list is removed.
class KorviCli : public policy_test::SessionTest {
  protected:
    access_list *list(const char *name, uint16_t afi = AFI_IP) {
        return access_list_lookup(vr, afi, name);
    }
    // Runs the decoder on words; 0 or 1, the output in out.
    int decode(std::vector<const char *> words, filter_korvi_ext_rule *rule,
               uint16_t afi = AFI_IP) {
        // name and type are out-parameters the decoder fills; the tests here inspect only rule, so
        // both stay local to the call.
        char *name = nullptr;
        int type = -1;
        // Running an empty command first means each case in DecoderMessages compares only the
        // decoder's own message.
        session->run("");  // clears the captured output
        // The word count becomes the decoder's argc; the decoder takes char **, so the literals'
        // array is cast to that type, and the vector stays alive for the whole call.
        return filter_korvi_ext_decode(session->ctx(), afi, static_cast<int>(words.size()),
                                       const_cast<char **>(words.data()), kPortKinds, &name, &type,
                                       rule);
    }
};

// One tcp rule is added and its stored fields are checked. The same rule is then added again,
// which succeeds without a second entry. The same match with the opposite action is refused.
TEST_F(KorviCli, TcpRuleAddedOnceAndWrittenBack) {
    auto r = session->run("access-list korvi L permit tcp any any eq 80");
    ASSERT_EQ(r.code, 0) << r.out;
    access_list *acl = list("L");
    ASSERT_NE(acl, nullptr);
    filter *f = acl->head;
    EXPECT_EQ(f->kind, FILTER_KORVI_EXTENDED);
    // 6 is tcp's IP protocol number; a single port after eq is stored as a one-value range, so 80
    // lands in both dst_port_lo and dst_port_hi with dst_op 1.
    EXPECT_EQ(f->u.kefilter.protocol, 6);
    EXPECT_EQ(f->u.kefilter.flags, 0x14u);
    EXPECT_EQ(f->u.kefilter.dst_op, 1);
    EXPECT_EQ(f->u.kefilter.dst_port_hi, 80);
    EXPECT_EQ(f->u.kefilter.dst_port_lo, 80);
    // The korvi grammar reads port numbers only.
    EXPECT_EQ(body(f), " tcp any any eq 80");
    // A repeat of an existing rule returns code 0 rather than an error, and count staying at 1
    // shows no duplicate was linked.
    EXPECT_EQ(session->run("access-list korvi L permit tcp any any eq 80").code, 0);
    EXPECT_EQ(acl->count, 1u);
    // Only the action differs from the stored rule, which is enough for exit code 1 and the
    // POLICY_ERR_OPPOSITE_EXISTS text.
    r = session->run("access-list korvi L deny tcp any any eq 80");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, refused(POLICY_ERR_OPPOSITE_EXISTS));
}

// A trailing log sets only the log field, and dst_op stays 0. In the second list a ne operator on
// the source is stored as src_op 2, with the port in src_port_lo.
TEST_F(KorviCli, OptionWordIsNoPortOperator) {
    ASSERT_EQ(session->run("access-list korvi L permit tcp any any log").code, 0);
    const filter_korvi_ext_rule &k = list("L")->head->u.kefilter;
    EXPECT_EQ(k.log, 1);
    EXPECT_EQ(k.dst_op, 0);
    EXPECT_EQ(k.flags, 0x04u);
    ASSERT_EQ(session->run("access-list korvi M permit tcp any ne 23 any").code, 0);
    EXPECT_EQ(list("M")->head->u.kefilter.src_op, 2);
    EXPECT_EQ(list("M")->head->u.kefilter.src_port_lo, 23);
}

// Each case is a rejected word list: decode() must return 1 and print exactly the case's message.
TEST_F(KorviCli, DecoderMessages) {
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
        // out is a fresh local each time round the loop, so the session's output pointer is set
        // again for every case.
        session->ctx()->out_arg = &out;
        EXPECT_EQ(decode(c.words, &rule), 1) << c.message;
        // A message that starts with '%' is expected with that first character dropped; "$$"
        // messages are compared whole. Example: "%% Wrong ICMP type\n" must arrive as "% Wrong
        // ICMP type\n".
        EXPECT_EQ(out, std::string(c.message).replace(0, c.message[0] == '%' ? 1 : 0, ""))
            << c.message;
    }
}

// A udp rule with an address-and-wildcard source, a tos range, precedence and fragments decodes
// with result 0.
TEST_F(KorviCli, DecoderValues) {
    filter_korvi_ext_rule rule;
    ASSERT_EQ(decode({"L", "permit", "udp", "10.0.0.0", "0.0.0.255", "any", "tos", "range", "9",
                      "3", "precedence", "5", "fragments"},
                     &rule),
              0);
    // "tos range 9 3" is accepted. The first number lands in tos and the second in tos_lo, with
    // tos_op 5.
    EXPECT_EQ(rule.tos_op, 5);
    EXPECT_EQ(rule.tos_lo, 3);
    EXPECT_EQ(rule.tos, 9);
    EXPECT_EQ(rule.precedence, 5);
    EXPECT_EQ(rule.fragments, 1);
    // The source was written as an address and a wildcard, so it is stored in the mask form.
    EXPECT_EQ(rule.src.flag, PREFIX_AM_FORM_MASK);
    // No icmp-type word was given, so icmp_type holds -1.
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
    // Only two words and a table with one kind before KORVI_WORD_END: the second word has no kind
    // to match, so the call returns 1.
    EXPECT_EQ(filter_korvi_ext_decode(session->ctx(), AFI_IP, 2, const_cast<char **>(words.data()),
                                      short_kinds, &name, &type, &rule),
              1);
}

// Removing a rule needs its action too, and removing the last but one leaves one rule. Removing
// the whole list by name makes it disappear, and a second removal is refused.
TEST_F(KorviCli, DeletingRules) {
    ASSERT_EQ(session->run("access-list korvi L permit tcp any any eq 80").code, 0);
    ASSERT_EQ(session->run("access-list korvi L permit ip any any").code, 0);
    // Only a permit rule matches ip any any, so a deny with the same match finds nothing.
    auto r = session->run("no access-list korvi L deny ip any any");
    EXPECT_EQ(r.out, refused(POLICY_ERR_FILTER_NOT_FOUND));
    EXPECT_EQ(session->run("no access-list korvi L permit ip any any").code, 0);
    EXPECT_EQ(list("L")->count, 1u);
    // Removes list L together with the tcp rule it still holds.
    EXPECT_EQ(session->run("no access-list korvi L").code, 0);
    EXPECT_EQ(list("L"), nullptr);
    r = session->run("no access-list korvi L");
    EXPECT_EQ(r.out, refused(POLICY_ERR_LIST_NOT_FOUND));
    // A list that also holds another kind stops the walk at it.
    ASSERT_EQ(session->run("access-list korvi M permit ip any any").code, 0);
    // A plain korvi prefix entry is built by hand and linked with access_list_filter_add, so M
    // holds two kinds.
    filter *f = filter_new();
    f->type = 1;
    f->kind = FILTER_KORVI;
    f->acl_type = ACL_TYPE_IP;
    str2prefix("10.0.0.0/8", &f->u.kfilter.prefix);
    ASSERT_EQ(access_list_filter_add(vr, list("M"), f), 0);
    EXPECT_EQ(session->run("no access-list korvi M").out, refused(POLICY_ERR_TYPE_CONFLICT));
    // The extended rule, which sits ahead of the prefix entry, is already gone; only the prefix
    // entry remains at the head.
    EXPECT_EQ(list("M")->count, 1u);
    EXPECT_EQ(list("M")->head->kind, FILTER_KORVI);
}

}  // namespace
}  // namespace access_korvi_cli_test
