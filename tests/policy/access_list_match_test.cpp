// Matching of access lists: the first matching entry decides, per kind,
// checked against a plain reading of the rules (gen_access_cases.py).
#include "lib/policy/access_list_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/policy/access_list.h"
#include "tests/policy/access_entries.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace access_match_test {
namespace {

using access_test::common_entry;
using access_test::korvi_entry;
using access_test::pfx;

using AccessListMatch = policy_test::SessionTest;

TEST_F(AccessListMatch, ApplyEdgeCases) {
    prefix v4 = pfx("10.1.0.0/16");
    prefix v6 = pfx("2001:db8::/32");
    EXPECT_EQ(access_list_apply(nullptr, &v4), FILTER_NO_MATCH);
    access_list *acl = access_list_get(vr, AFI_IP, "L");
    EXPECT_EQ(access_list_apply(acl, &v4), FILTER_NO_MATCH);
    ASSERT_EQ(access_list_filter_add(vr, acl, common_entry(1, "0.0.0.0", "255.255.255.255")), 0);
    EXPECT_EQ(access_list_apply(acl, &v4), FILTER_PERMIT);
    EXPECT_EQ(access_list_apply(acl, &v6), FILTER_NO_MATCH);
    EXPECT_EQ(filter_apply(nullptr, &v4, 7), 7);

    // Korvi-extended: only a destination of any can match a prefix.
    filter *ke = filter_new();
    ke->type = 0;
    ke->kind = FILTER_KORVI_EXTENDED;
    ke->acl_type = ACL_TYPE_IP;
    ASSERT_EQ(str2prefix_am4("10.0.0.0/8", nullptr, &ke->u.kefilter.src), 1);
    prefix_am4_init(&ke->u.kefilter.dst);
    // prefix_am_match compares up to the longer of the two lengths.
    prefix v4net = pfx("10.0.0.0/16");
    EXPECT_EQ(filter_match_korvi_ext(ke, &v4net), 1);
    EXPECT_EQ(filter_match_korvi_ext(ke, &v4), 0);
    prefix v4other = pfx("11.0.0.0/16");
    EXPECT_EQ(filter_match_korvi_ext(ke, &v4other), 0);
    ASSERT_EQ(str2prefix_am4("1.0.0.0/8", nullptr, &ke->u.kefilter.dst), 1);
    EXPECT_EQ(filter_match_korvi_ext(ke, &v4net), 0);
    filter_free(ke);
}

TEST_F(AccessListMatch, PrefixesOfEntries) {
    access_list *acl = access_list_get(vr, AFI_IP, "L");
    ASSERT_EQ(access_list_filter_add(vr, acl, common_entry(1, "10.1.2.3", "0.0.255.255")), 0);
    ASSERT_EQ(access_list_filter_add(vr, acl, korvi_entry(0, "2001:db8::/32")), 0);
    prefix p{};
    EXPECT_EQ(access_list_first_prefix(acl, &p), acl->head);
    char buf[64];
    prefix2str(&p, buf, sizeof buf);
    EXPECT_STREQ(buf, "10.1.0.0/16");
    std::vector<std::string> seen;
    auto collect = [](void *arg, prefix *q) {
        char b[64];
        prefix2str(q, b, sizeof b);
        static_cast<std::vector<std::string> *>(arg)->push_back(b);
        return std::strchr(b, ':') != nullptr ? 1 : 0;
    };
    EXPECT_EQ(access_list_prefix_walk(acl, collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"10.1.0.0/16", "2001:db8::/32"}));
    EXPECT_EQ(access_list_prefix_walk(nullptr, collect, &seen), FILTER_NO_MATCH);
    EXPECT_EQ(access_list_first_prefix(nullptr, &p), nullptr);
}

// Matching against the plain reading of the rules in gen_access_cases.py.
struct OracleRule {
    const char *kind;
    int type;
    const char *a, *b, *c, *d;
};
struct OracleQuery {
    const char *prefix;
    int expected;
};
struct OracleCase {
    std::vector<OracleRule> rules;
    std::vector<OracleQuery> queries;
};
const OracleCase kOracle[] = {
#include "tests/policy/access_cases.inc"
};

TEST_F(AccessListMatch, MatchingAgreesWithOracle) {
    int n = 0;
    for (const OracleCase &oc : kOracle) {
        access_list *acl = access_list_insert(vr, AFI_IP, "oracle");
        for (const OracleRule &r : oc.rules) {
            std::string kind = r.kind;
            filter *f = kind == "std"   ? common_entry(r.type, r.a, r.b)
                        : kind == "ext" ? common_entry(r.type, r.a, r.b, true, r.c, r.d)
                                        : korvi_entry(r.type, r.a, kind == "exact");
            ASSERT_EQ(access_list_filter_add(vr, acl, f), 0);
        }
        for (const OracleQuery &q : oc.queries) {
            prefix p = pfx(q.prefix);
            EXPECT_EQ(access_list_apply(acl, &p), q.expected) << "case " << n << " " << q.prefix;
        }
        access_list_delete(acl);
        n++;
    }
}

}  // namespace
}  // namespace access_match_test
