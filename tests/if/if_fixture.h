// A started library context for the interface tests, and what they share:
// interfaces made by name and index, routers whose default VRF has its
// number, and the lock census of an ifindex table.
#ifndef KORVI_TESTS_IF_IF_FIXTURE_H
#define KORVI_TESTS_IF_IF_FIXTURE_H

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "lib/core/lib.h"
#include "lib/core/table.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/if/if.h"

class IfFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        lg = lib_create("iftest");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        vr0 = kva_vr_lookup_by_id(lg, 0);
        ASSERT_NE(vr0, nullptr);
        ifm = &lg->ifg;
    }
    void TearDown() override { lib_stop(lg); }

    // An interface in the global master under that ifindex.
    interface *add(const std::string &name, int32_t ifindex) {
        interface *ifp = ifg_get_by_name(ifm, name.c_str());
        EXPECT_NE(ifp, nullptr) << name;
        if_set_ifindex(ifm, ifp, ifindex);
        return ifp;
    }

    // A router whose default VRF is numbered 0, so interfaces bound to the
    // router join it.
    kva_vr *router(uint32_t id) {
        kva_vr *vr = kva_vr_get_by_id(lg, id);
        EXPECT_EQ(kva_vrf_set_id(kva_vrf_lookup_by_name(vr, nullptr), 0), 0);
        return vr;
    }

    lib_globals *lg = nullptr;
    kva_vr *vr0 = nullptr;
    if_master *ifm = nullptr;
};

// The locks of a table: a stored interface holds exactly one (its
// reference), glue nodes none; anything else is a leaked or missing lock.
struct TableCensus {
    int nodes = 0;
    int stored = 0;
    int bad_locks = 0;
};

inline void census_of(const route_node *n, TableCensus &c) {
    if (n == nullptr) {
        return;
    }
    c.nodes++;
    if (n->info != nullptr) {
        c.stored++;
        c.bad_locks += n->lock != 1;
    } else {
        c.bad_locks += n->lock != 0;
    }
    census_of(n->link[0], c);
    census_of(n->link[1], c);
}

inline TableCensus census(const route_table *t) {
    TableCensus c;
    if (t != nullptr) {
        census_of(t->top, c);
    }
    return c;
}

inline std::string prefix_text(const prefix *p) {
    if (p == nullptr) {
        return "";
    }
    char addr[INET6_ADDRSTRLEN];
    inet_ntop(p->family, p->u.val, addr, sizeof addr);
    return std::string(addr) + "/" + std::to_string(p->prefixlen);
}

#endif
