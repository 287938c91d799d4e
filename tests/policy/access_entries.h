// Access-list entries built by hand for the model and matching tests.
#ifndef KORVI_TESTS_POLICY_ACCESS_ENTRIES_H
#define KORVI_TESTS_POLICY_ACCESS_ENTRIES_H

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "lib/core/cfg_vect.h"
#include "lib/core/prefix.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_api.h"
#include "lib/policy/access_list_conf.h"
#include "lib/policy/policy_result.h"
#include "tests/support/capture.h"

namespace access_test {

// Parses prefix text with str2prefix; a parse failure is a non-fatal test failure naming the text,
// and the value-initialized prefix is returned so the test can go on.
inline prefix pfx(const char *text) {
    prefix p{};
    EXPECT_TRUE(str2prefix(text, &p)) << text;
    return p;
}

// inet_pton returns 1 only for a valid dotted quad; anything else is reported with the text, and
// the value-initialized address is returned.
inline in_addr ip(const char *text) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
    return a;
}

// Builds a FILTER_KORVI IP entry from prefix text, with exact and seq defaulting to 0; the filter
// comes from filter_new and belongs to the caller or to the list it is added to.
inline filter *korvi_entry(int type, const char *text, int exact = 0, uint32_t seq = 0) {
    filter *f = filter_new();
    f->type = type;
    f->seq = seq;
    f->kind = FILTER_KORVI;
    f->acl_type = ACL_TYPE_IP;
    f->u.kfilter.flags = 1;
    f->u.kfilter.exact = exact;
    f->u.kfilter.prefix = pfx(text);
    return f;
}

inline filter *common_entry(int type, const char *a, const char *w, bool ext = false,
                            const char *d = "0.0.0.0", const char *dw = "255.255.255.255") {
    filter *f = filter_new();
    f->type = type;
    f->kind = FILTER_COMMON;
    f->acl_type = ACL_TYPE_IP;
    f->u.cfilter.extended = ext ? 1 : 0;
    f->u.cfilter.flags = ext ? 3 : 1;
    f->u.cfilter.protocol = FILTER_PROTO_ANY;
    f->u.cfilter.addr = ip(a);
    f->u.cfilter.addr_mask = ip(w);
    f->u.cfilter.mask = ip(d);
    f->u.cfilter.mask_mask = ip(dw);
    return f;
}

// What _filter_cmd_ret prints for a refusal.
inline std::string refused(int code) {
    // For example, refused(POLICY_ERR_MALFORMED_ADDRESS) gives "% ", that code's result text, and
    // a newline, which is the same string the MAC command test builds by hand.
    return std::string("% ") + policy_filter_result_str(code) + "\n";
}

// The body text of a korvi or korvi-extended entry.
inline std::string body(filter *f) {
    // Only FILTER_KORVI_EXTENDED goes to the extended encoder; every other kind is encoded as
    // plain korvi. The lines reach out through capture, and the vector is freed before returning.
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

// List 101: a MAC entry with an ethertype, an ethertype entry, and a MAC
// entry with masks on both sides.
inline void add_mac_entries(kva_vr *vr) {
    // ASSERT_EQ in a void helper returns only from the helper, so the calling test keeps running
    // after a failure here. The entries are a permit with ethertype 0x800, a deny (type 0) for
    // 0x86dd, and a permit with ethertype 0.
    ASSERT_EQ(mac_acl_extended_set(vr, "101", 1, "0011.2233.4455", "0000.0000.0000",
                                   "0000.0000.0000", "FFFF.FFFF.FFFF", 1, 1, ACL_TYPE_MAC, 0x800),
              0);
    ASSERT_EQ(
        mac_acl_extended_set(vr, "101", 0, "0000.0000.0000", "FFFF.FFFF.FFFF", "0000.0000.0000",
                             "FFFF.FFFF.FFFF", 1, 1, ACL_TYPE_ETHERTYPE, 0x86dd),
        0);
    ASSERT_EQ(mac_acl_extended_set(vr, "101", 1, "0011.2233.4455", "00FF.FFFF.0000",
                                   "AABB.CCDD.EEFF", "0000.0000.0000", 1, 1, ACL_TYPE_MAC, 0),
              0);
}

}  // namespace access_test

#endif
