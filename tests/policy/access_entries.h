// Access-list entries built by hand for the model and matching tests.
#ifndef KORVI_TESTS_POLICY_ACCESS_ENTRIES_H
#define KORVI_TESTS_POLICY_ACCESS_ENTRIES_H

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "lib/core/prefix.h"
#include "lib/policy/access_list.h"

namespace access_test {

inline prefix pfx(const char *text) {
    prefix p{};
    EXPECT_TRUE(str2prefix(text, &p)) << text;
    return p;
}

inline in_addr ip(const char *text) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
    return a;
}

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

}  // namespace access_test

#endif
