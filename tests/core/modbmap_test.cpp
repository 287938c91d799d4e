/*
 * Checks the module bitmap library against expectations built without its helpers. In the bitmap,
 * id N sets bit N%32 of word N/32 across three 32-bit words, so ids 0 to 95 fit. Local helpers
 * compare two bitmaps word by word, parse comma lists with ranges into bitmaps, and count set
 * bits. The tests cover converting one id, set operations, the variadic union, finding the first
 * id, printing, the name and route-type tables, and the predefined sets that modbmap_init_all
 * fills. Only the first test expects the sets to still be empty; every later test that reads them
 * calls init first.
 */
#include "lib/core/modbmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Checks all three words, so two bitmaps match only when the same 96 bits are set.
bool same(modbmap a, modbmap b) {
    return a.bmap[0] == b.bmap[0] && a.bmap[1] == b.bmap[1] && a.bmap[2] == b.bmap[2];
}

// Reads "1-17,21,23" into a bitmap, independently of the library's helpers.
modbmap parse_ids(const std::string &text) {
    // Value-initialised, so all three words start at zero and an empty input string returns an
    // empty bitmap.
    modbmap m{};
    std::stringstream ss(text);
    std::string item;
    // Each comma-separated item is either one id or an inclusive lo-hi range.
    while (std::getline(ss, item, ',')) {
        size_t dash = item.find('-');
        // atoi stops at the dash, so "28-31" gives lo 28, and hi is read from just after the dash,
        // giving 31. Every list in this file stays at or below 95, so the word index never passes
        // 2.
        int lo = std::atoi(item.c_str());
        int hi = dash == std::string::npos ? lo : std::atoi(item.c_str() + dash + 1);
        for (int id = lo; id <= hi; id++) {
            // For example, id 40 goes to word 1 (40/32) at bit 8 (40%32).
            m.bmap[id / 32] |= 1u << (id % 32);
        }
    }
    return m;
}

// Sums the set bits of all three words; the set tests use it to confirm PM_ALL holds exactly 42
// ids.
int popcount(modbmap m) {
    return __builtin_popcount(m.bmap[0]) + __builtin_popcount(m.bmap[1]) +
           __builtin_popcount(m.bmap[2]);
}

// Runs first in its own process under ctest: nothing has built the sets yet.
TEST(Modbmap, SetsAreEmptyUntilBuilt) {
    EXPECT_TRUE(modbmap_isempty(PM_ALL));
    EXPECT_TRUE(modbmap_isempty(PM_OMU));
    // A return of 0 marks success. Afterwards PM_ALL is filled, but PM_EMPTY stays empty.
    EXPECT_EQ(modbmap_init_all(), 0);
    EXPECT_FALSE(modbmap_isempty(PM_ALL));
    EXPECT_TRUE(modbmap_isempty(PM_EMPTY));
}

TEST(Modbmap, IdToBit) {
    struct {
        int id;
        modbmap want;
    } cases[] = {
        {0, {{1u, 0, 0}}},
        {30, {{1u << 30, 0, 0}}},
        {31, {{1u << 31, 0, 0}}},
        {32, {{0, 1u, 0}}},
        {64, {{0, 0, 1u}}},
        {95, {{0, 0, 1u << 31}}},
        // Past the three words: no bit rather than a write beyond them.
        {96, {{0, 0, 0}}},
        {255, {{0, 0, 0}}},
        // Taken as an unsigned byte.
        {256 + 30, {{1u << 30, 0, 0}}},
    };
    // Expected bits follow word id/32 and bit id%32, so 95 lands on word 2 bit 31. Ids from 96 to
    // 255 set nothing, and 286 wraps to 30 because it is cut to a byte.
    for (const auto &c : cases) {
        EXPECT_TRUE(same(modbmap_id2bit(c.id), c.want)) << c.id;
    }
}

TEST(Modbmap, WordOperations) {
    modbmap a = parse_ids("1,30,40,70");
    modbmap b = parse_ids("30,70,90");
    EXPECT_TRUE(same(modbmap_or(a, b), parse_ids("1,30,40,70,90")));
    EXPECT_TRUE(same(modbmap_and(a, b), parse_ids("30,70")));
    EXPECT_TRUE(same(modbmap_sub(a, b), parse_ids("1,40")));
    // Returns 1 when the two bitmaps share any id (30 and 70 here), and 0 when they share none or
    // one is empty.
    EXPECT_EQ(modbmap_check(a, b), 1);
    EXPECT_EQ(modbmap_check(a, parse_ids("2,41,71")), 0);
    EXPECT_EQ(modbmap_check(a, modbmap{}), 0);
    EXPECT_EQ(modbmap_isempty(modbmap{}), 1);
    EXPECT_EQ(modbmap_isempty(parse_ids("95")), 0);
}

TEST(Modbmap, VariadicOr) {
    modbmap_init_all();
    // The first argument counts the pointers that follow. As the next expectation shows, a count
    // of 0 still returns the first set.
    EXPECT_TRUE(same(modbmap_vor(1, &PM_RIP), PM_RIP));
    EXPECT_TRUE(same(modbmap_vor(0, &PM_RIP, &PM_BGP), PM_RIP));
    // Three one-id sets give their union, {2, 44, 65}.
    EXPECT_TRUE(same(modbmap_vor(3, &PM_RIP, &PM_BGP, &PM_FENWA_AAA), parse_ids("2,44,65")));
    // The count is an unsigned byte: 258 reads as 2.
    EXPECT_TRUE(same(modbmap_vor(258, &PM_RIP, &PM_BGP), parse_ids("2,44")));
}

TEST(Modbmap, FirstId) {
    struct {
        const char *ids;
        int want;
    } cases[] = {
        {"30,44", 30}, {"66", 0},  {"", 0},       {"0", 0},  {"0,5", 0},
        {"1", 1},      {"65", 65}, {"33,64", 33}, {"95", 0}, {"64,90", 64},
    };
    // Per these cases, only ids 1 to 65 are reported. A set that contains 0 gives 0 even with 5
    // also set. Sets holding only ids above 65 give 0, and so does an empty set.
    for (const auto &c : cases) {
        EXPECT_EQ(modbmap_first_id(parse_ids(c.ids)), c.want) << c.ids;
    }
}

TEST(Modbmap, Print) {
    testing::internal::CaptureStdout();
    modbmap_print(parse_ids("0,30,32,95"));
    // Words come out from word 2 down to word 0, in hex without leading zeros, each followed by a
    // space. Ids 0 and 30 give word 0 = 40000001, id 32 gives word 1 = 1, and id 95 gives word 2 =
    // 80000000.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nMod: 80000000 1 40000001 \n");
}

TEST(Modbmap, Names) {
    // Each id has a long name and a short name. Unnamed, negative or large ids fall back to
    // "Unknown" and "unknown".
    EXPECT_STREQ(modname_strl(0), "Unspec");
    EXPECT_STREQ(modname_strs(0), "unspec");
    EXPECT_STREQ(modname_strl(18), "OMU");
    EXPECT_STREQ(modname_strs(18), "omu");
    EXPECT_STREQ(modname_strl(30), "TESK");
    EXPECT_STREQ(modname_strs(30), "teskd");
    EXPECT_STREQ(modname_strl(67), "Unknown");
    EXPECT_STREQ(modname_strs(25), "unknown");
    EXPECT_STREQ(modname_strl(-1), "Unknown");
    EXPECT_STREQ(modname_strs(1000), "unknown");

    // Which numbers have names at all.
    modbmap display = parse_ids("0-21,24,26,28-31,33,34,36-40,42-44,46,48-50");
    modbmap daemon = parse_ids("0-24,26,28-31,33,34,36,37,42-51");
    // Walks ids 0 to 70, well past the highest named id, so any stray name in either table would
    // also fail.
    for (int id = 0; id <= 70; id++) {
        bool has_display = id < 96 && (display.bmap[id / 32] >> (id % 32) & 1);
        bool has_daemon = id < 96 && (daemon.bmap[id / 32] >> (id % 32) & 1);
        EXPECT_EQ(std::string(modname_strl(id)) != "Unknown", has_display) << id;
        EXPECT_EQ(std::string(modname_strs(id)) != "unknown", has_daemon) << id;
    }
}

TEST(Modbmap, RouteTypes) {
    int want[67];
    for (int &w : want) {
        w = -1;
    }
    // Only these six ids map to a route type. Every other id from 0 to 66, and -1, gives -1.
    want[2] = 4;
    want[3] = 5;
    want[4] = 6;
    want[5] = 7;
    want[6] = 9;
    want[44] = 8;
    for (int id = 0; id <= 66; id++) {
        EXPECT_EQ(modname_to_route_type(id), want[id]) << id;
    }
    EXPECT_EQ(modname_to_route_type(-1), -1);
}

TEST(Modbmap, SetsOfSeveralModules) {
    // Calls init again so this test doesn't depend on test order; the expectations assume a
    // repeated call rebuilds the same sets.
    modbmap_init_all();
    struct {
        const char *name;
        const modbmap *set;
        const char *ids;
    } cases[] = {
        {"UCAST", &PM_UCAST, "2,3,4,5,6,40,44"},
        {"MCAST", &PM_MCAST, "10,11,12"},
        {"MCAST_VR", &PM_MCAST_VR, "10,11"},
        {"MPLS", &PM_MPLS, "8,9"},
        {"XSTP", &PM_XSTP, "15,16,17"},
        {"L2", &PM_L2, "13,14,15,16,17,23,24,31,34,36,37,38,46,47,49,51"},
        {"ALL", &PM_ALL, "1-17,21,23,24,26,28-31,33,34,36-40,42-51"},
        {"LOG", &PM_LOG, "1-17,21,23,24,26,28-31,33,34,36-40,42-51"},
        {"FM", &PM_FM, "1-17,21,23,24,26,28-31,33,34,36-40,42-51"},
        {"AM", &PM_AM, "1-17,21,23,24,26,28-31,33,34,36-40,42-51"},
        {"IF", &PM_IF, "1-17,23,24,28,29,31,33,34,36-40,42,43,46,47,49-51"},
        {"IFDESC", &PM_IFDESC, "1-4,10-12,15-17,24,28,29,31,35,36,38-40,42,46"},
        {"TUN_IF", &PM_TUN_IF, "1-6,8-12,33,38,40,42"},
        {"CA", &PM_CA, "1,9,29"},
        {"CC", &PM_CC, "1,29"},
        {"TEL", &PM_TEL, "1,4"},
        {"VR", &PM_VR, "1-6,10,11,18,28,29,30,39,40,42,44"},
        {"VR1", &PM_VR1, "1-5,18,28,39,40,44"},
        {"VR2", &PM_VR2, "1-5,28,39,40,44"},
        {"VR_VRRP", &PM_VR_VRRP, "1,39"},
        {"VRF", &PM_VRF, "1,2,4,10,11,40,42,44"},
        {"CAL", &PM_CAL, "1,2,4,14-17,36,38,42-44,51"},
        {"PREFIX", &PM_PREFIX, "2-5,44"},
        {"RMAP", &PM_RMAP, "1-6,40,44"},
        {"ACCESS", &PM_ACCESS, "1-6,8,10-12,40,44"},
        {"DISTRIBUTE", &PM_DISTRIBUTE, "2,3"},
        {"KEYCHAIN", &PM_KEYCHAIN, "2,6,28"},
        {"SNMP_DBG", &PM_SNMP_DBG, "1,2,4-6,10-14,17,23,24,28,39,42,44,45"},
        {"EMPTY", &PM_EMPTY, ""},
    };
    // PM_ALL, PM_LOG, PM_FM and PM_AM are expected to hold identical ids. PM_EMPTY must match the
    // empty bitmap that an empty list parses to.
    for (const auto &c : cases) {
        EXPECT_TRUE(same(*c.set, parse_ids(c.ids))) << c.name;
    }
    // Cross-checks the ALL list by count: 17 from 1-17, then 21, 23, 24, 26, four from 28-31, 33,
    // 34, five from 36-40, and ten from 42-51 add up to 42.
    EXPECT_EQ(popcount(PM_ALL), 42);
}

TEST(Modbmap, SetsOfOneModule) {
    // Also calls init itself, so these one-id sets are filled no matter which test ran before.
    modbmap_init_all();
    struct {
        const char *name;
        const modbmap *set;
        int id;
    } cases[] = {
        {"RAQ", &PM_RAQ, 1},
        {"RIP", &PM_RIP, 2},
        {"RIPNG", &PM_RIPNG, 3},
        {"OSPF", &PM_OSPF, 4},
        {"OSPF6", &PM_OSPF6, 5},
        {"ISIS", &PM_ISIS, 6},
        {"FENWA", &PM_FENWA, 7},
        {"LDP", &PM_LDP, 8},
        {"RSVP", &PM_RSVP, 9},
        {"MRIB", &PM_MRIB, 10},
        {"PIM", &PM_PIM, 11},
        {"DVMRP", &PM_DVMRP, 12},
        {"AUTH", &PM_AUTH, 13},
        {"LACP", &PM_LACP, 14},
        {"STP", &PM_STP, 15},
        {"RSTP", &PM_RSTP, 16},
        {"MSTP", &PM_MSTP, 17},
        {"OMU", &PM_OMU, 18},
        {"OMUSH", &PM_OMUSH, 19},
        {"PIMPKTGEN", &PM_PIMPKTGEN, 21},
        {"RMON", &PM_RMON, 23},
        {"GEX", &PM_GEX, 24},
        {"DVT", &PM_DVT, 26},
        {"OAM", &PM_OAM, 28},
        {"LMP", &PM_LMP, 29},
        {"TESK", &PM_TESK, 30},
        {"ELMI", &PM_ELMI, 31},
        {"TRILL", &PM_TRILL, 33},
        {"PTP", &PM_PTP, 34},
        {"QCN", &PM_QCN, 35},
        {"SPB", &PM_SPB, 36},
        {"SYNCE", &PM_SYNCE, 37},
        {"VPORTMGR", &PM_VPORTMGR, 38},
        {"VRRP", &PM_VRRP, 39},
        {"NDD", &PM_NDD, 40},
        {"RIB", &PM_RIB, 42},
        {"LSM", &PM_LSM, 43},
        {"BGP", &PM_BGP, 44},
        {"HOST_MIB", &PM_HOST_MIB, 45},
        {"L2MRIB", &PM_L2MRIB, 46},
        {"ECP", &PM_ECP, 47},
        {"PLATFORM_RAS", &PM_PLATFORM_RAS, 48},
        {"MLAG", &PM_MLAG, 49},
        {"SFLOW", &PM_SFLOW, 50},
        {"UDL", &PM_UDL, 51},
        {"FENWA_TELNET", &PM_FENWA_TELNET, 55},
        {"FENWA_SSH", &PM_FENWA_SSH, 56},
        {"FENWA_SYSLOG", &PM_FENWA_SYSLOG, 57},
        {"FENWA_RADIUS", &PM_FENWA_RADIUS, 58},
        {"FENWA_TACACS", &PM_FENWA_TACACS, 59},
        {"FENWA_LDAP", &PM_FENWA_LDAP, 60},
        {"FENWA_NTP", &PM_FENWA_NTP, 61},
        {"FENWA_DHCP", &PM_FENWA_DHCP, 62},
        {"FENWA_DNS", &PM_FENWA_DNS, 63},
        {"FENWA_SNMP", &PM_FENWA_SNMP, 64},
        {"FENWA_AAA", &PM_FENWA_AAA, 65},
        {"IGMP", &PM_IGMP, 10},
        {"MLD", &PM_MLD, 10},
        {"MRIB4", &PM_MRIB4, 10},
        {"MRIB6", &PM_MRIB6, 10},
        {"MRIB4_IF", &PM_MRIB4_IF, 10},
        {"MRIB6_IF", &PM_MRIB6_IF, 10},
        {"IGMP_IF", &PM_IGMP_IF, 1},
        {"MLD_IF", &PM_MLD_IF, 1},
        {"NPF", &PM_NPF, 1},
        {"RMM", &PM_RMM, 1},
        {"IFRMAP", &PM_IFRMAP, 3},
        {"HOSTNAME", &PM_HOSTNAME, 6},
    };
    // Each of these sets must equal the single bit for its id. Several sets share an id: six sets
    // equal id 10, four equal id 1, and 3 and 6 are each reused once.
    for (const auto &c : cases) {
        EXPECT_TRUE(same(*c.set, modbmap_id2bit(c.id))) << c.name;
    }
}

}  // namespace
