// Access-list configuration text: the lines of a family, the body of each
// kind of entry, and which module writes.
#include "lib/policy/access_list_conf.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/core/cfg_vect.h"
#include "lib/core/vr.h"
#include "lib/policy/access_list_api.h"
#include "tests/policy/access_entries.h"
#include "tests/policy/policy_session.h"

namespace access_conf_test {
namespace {

using access_test::body;

class AccessListConf : public policy_test::SessionTest {
  protected:
    // Encodes one family's lists into a fresh vector, keeping only entries that match selector
    // (ACL_TYPE_ALL by default), and returns the captured text.
    std::string text(uint16_t afi, int selector = ACL_TYPE_ALL) {
        cfg_vect *lines = cfg_vect_init(nullptr);
        config_encode_access(vr, afi, lines, selector);
        std::string out;
        cfg_vect_out(lines, capture, &out);
        cfg_vect_del(lines);
        return out;
    }
    access_list *list(const char *name, uint16_t afi = AFI_IP) {
        return access_list_lookup(vr, afi, name);
    }
};

// The three entries come out in the order they were added; the first line keeps a trailing space
// after "ip4". Selecting ACL_TYPE_IP leaves out every MAC and ethertype entry, so the text is
// empty.
TEST_F(AccessListConf, MacAndEthertypeText) {
    access_test::add_mac_entries(vr);
    EXPECT_EQ(text(AFI_IP),
              "access-list 101 permit mac host 0011.2233.4455 any ip4 \n"
              "access-list 101 deny ethertype 0x86dd\n"
              "access-list 101 permit mac 0011.2233.4455 00FF.FFFF.0000 host AABB.CCDD.EEFF\n");
    EXPECT_EQ(text(AFI_IP, ACL_TYPE_IP), "");
}

// Entries added through the API do not show in the session's configuration text. The writers print
// each family followed by "!", and the ARP writer adds nothing because there are no ARP entries.
// Once module_id is 1, neither the IPv4 nor the IPv6 writer prints anything.
TEST_F(AccessListConf, WritersOnlyInManagementModule) {
    EXPECT_EQ(session->config().find("access-list"), std::string::npos);
    ASSERT_EQ(access_list_standard_set(vr, "10", 1, "0.0.0.0", "255.255.255.255"), 0);
    ASSERT_EQ(access_list_korvi_set(vr, "V", 1, AFI_IP6, "::/0"), 0);
    std::string out;
    session->ctx()->out_arg = &out;
    config_write_access_ipv4(session->ctx());
    config_write_access_ipv6(session->ctx());
    config_write_access_arp(session->ctx());
    EXPECT_EQ(out, "access-list 10 permit any\n!\nipv6 access-list V permit any\n!\n");
    out.clear();
    session->lg()->module_id = 1;
    config_write_access_ipv4(session->ctx());
    config_write_access_ipv6(session->ctx());
    EXPECT_EQ(out, "");
}

// Each line must be accepted; the body of its head entry is expected to be the text after the
// permit or deny word, leading space included. F lives in the IPv6 family.
TEST_F(AccessListConf, BodyTexts) {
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
    // Switching the head's type to FILTER_FRAG_PERMIT_ALL replaces the protocol text with "
    // fragments permit-all".
    filter *frag = list("A")->head;
    frag->type = FILTER_FRAG_PERMIT_ALL;
    EXPECT_EQ(body(frag), " fragments permit-all");
}

}  // namespace
}  // namespace access_conf_test
