/*
 * Maps module numbers to display and daemon names and to route types, and keeps sets of modules as
 * bitmaps of three 32-bit words. Name lookups index a fixed table and fall back to fixed strings
 * outside it. The set functions take and return bitmaps by value and never change their arguments.
 * modbmap_init_all fills every global set from module numbers and must run before any set is read;
 * until then each set is all zero.
 */
#include "lib/core/modbmap.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

#include "lib/fmt/zprintf.h"

namespace {

// Name lookups accept 0 to 66, but the table lists only 0 to 51; entries 52 to 66 are zero-filled,
// so those numbers get the fallback names like any unlisted module.
constexpr int kModuleNamed = 66;     // highest module number with a name slot
// Three 32-bit words give 96 bits, so modules 96 and up get no bit in modbmap_id2bit.
constexpr unsigned kBitmapIds = 96;  // modules a bitmap can hold

struct ModuleNames {
    const char *display;  // log lines, syslog identity
    const char *daemon;   // show client, configuration file name
};

// The suite's module roster; nullptr where a module has no such name.
constexpr ModuleNames kNames[kModuleNamed + 1] = {
    {"Unspec", "unspec"},         // 0
    {"RAQ", "raqd"},              // 1
    {"RIP", "ripd"},              // 2
    {"RIPNG", "ripngd"},          // 3
    {"OSPF", "ospfd"},            // 4
    {"OSPF6", "ospf6d"},          // 5
    {"ISIS", "isisd"},            // 6
    {"FENWA", "fenwad"},          // 7
    {"LDP", "ldpd"},              // 8
    {"RSVP", "rsvpd"},            // 9
    {"MRIB", "mribd"},            // 10
    {"PIM", "pimd"},              // 11
    {"DVMRP", "dvmrpd"},          // 12
    {"AUTH", "authd"},            // 13
    {"LACP", "lacpd"},            // 14
    {"STP", "stpd"},              // 15
    {"RSTP", "rstpd"},            // 16
    {"MSTP", "mstpd"},            // 17
    {"OMU", "omu"},               // 18
    {"OMUSH", "omush"},           // 19
    {"SVCM", "svcmd"},            // 20
    {"PIMPKTGEN", "pimpktgend"},  // 21
    {nullptr, "auxd"},            // 22
    {nullptr, "rmond"},           // 23
    {"GEX", "gexd"},              // 24
    {nullptr, nullptr},           // 25
    {"DVT", "dvtd"},              // 26
    {nullptr, nullptr},           // 27
    {"OAM", "oamd"},              // 28
    {"LMP", "lmpd"},              // 29
    {"TESK", "teskd"},            // 30
    {"ELMI", "elmid"},            // 31
    {nullptr, nullptr},           // 32
    {"TRILL", "trilld"},          // 33
    {"PTP", "ptpd"},              // 34
    {nullptr, nullptr},           // 35
    {"SPB", "spbd"},              // 36
    {"SYNCE", "synced"},          // 37
    {"VPORTMGR", nullptr},        // 38
    {"VRRP", nullptr},            // 39
    {"NDD", nullptr},             // 40
    {nullptr, nullptr},           // 41
    {"RIB", "ribd"},              // 42
    {"LSM", "lsmd"},              // 43
    {"BGP", "bgpd"},              // 44
    {nullptr, "hostmibd"},        // 45
    {"L2MRIB", "l2mribd"},        // 46
    {nullptr, "ecpd"},            // 47
    {"PRAS", "prasd"},            // 48
    {"MLAG", "mlagd"},            // 49
    {"SFLOW", "sflowd"},          // 50
    {nullptr, "udld"},            // 51
};

// Inclusive run of module numbers.
struct Run {
    int lo;
    int hi;
    // An int converts implicitly to a one-module run, so a braced list passed to set_of can mix
    // single numbers and {lo, hi} pairs: {{1, 3}, 7} means 1, 2, 3 and 7. A run whose lo is above
    // hi adds nothing.
    constexpr Run(int one) : lo(one), hi(one) {}
    constexpr Run(int l, int h) : lo(l), hi(h) {}
};

// Each number goes through modbmap_id2bit, so a number at 96 or above adds no bit and raises no
// error.
modbmap set_of(std::initializer_list<Run> runs) {
    modbmap m{};
    for (const Run &r : runs) {
        for (int id = r.lo; id <= r.hi; id++) {
            m = modbmap_or(m, modbmap_id2bit(id));
        }
    }
    return m;
}

}  // namespace

// These have static storage, so each starts as the empty set and stays empty until
// modbmap_init_all runs.
modbmap PM_RAQ, PM_RIP, PM_RIPNG, PM_OSPF, PM_OSPF6, PM_ISIS, PM_FENWA, PM_LDP, PM_RSVP, PM_MRIB,
    PM_PIM, PM_DVMRP, PM_AUTH, PM_LACP, PM_STP, PM_RSTP, PM_MSTP, PM_OMU, PM_OMUSH, PM_PIMPKTGEN,
    PM_RMON, PM_GEX, PM_DVT, PM_OAM, PM_LMP, PM_TESK, PM_ELMI, PM_TRILL, PM_PTP, PM_QCN, PM_SPB,
    PM_SYNCE, PM_VPORTMGR, PM_VRRP, PM_NDD, PM_RIB, PM_LSM, PM_BGP, PM_HOST_MIB, PM_L2MRIB, PM_ECP,
    PM_PLATFORM_RAS, PM_MLAG, PM_SFLOW, PM_UDL, PM_FENWA_TELNET, PM_FENWA_SSH, PM_FENWA_SYSLOG,
    PM_FENWA_RADIUS, PM_FENWA_TACACS, PM_FENWA_LDAP, PM_FENWA_NTP, PM_FENWA_DHCP, PM_FENWA_DNS,
    PM_FENWA_SNMP, PM_FENWA_AAA;
modbmap PM_IGMP, PM_MLD, PM_MRIB4, PM_MRIB6, PM_MRIB4_IF, PM_MRIB6_IF, PM_IGMP_IF, PM_MLD_IF,
    PM_NPF, PM_RMM, PM_IFRMAP, PM_HOSTNAME, PM_EMPTY;
modbmap PM_UCAST, PM_MCAST, PM_MCAST_VR, PM_MPLS, PM_XSTP, PM_L2, PM_ALL, PM_LOG, PM_FM, PM_AM,
    PM_IF, PM_IFDESC, PM_TUN_IF, PM_CA, PM_CC, PM_TEL, PM_VR, PM_VR1, PM_VR2, PM_VR_VRRP, PM_VRF,
    PM_CAL, PM_PREFIX, PM_RMAP, PM_ACCESS, PM_DISTRIBUTE, PM_KEYCHAIN, PM_SNMP_DBG;

// The fallback also covers slots with a daemon name but no display name: 22 gives "Unknown" here,
// while modname_strs gives "auxd".
const char *modname_strl(int module) {
    if (module < 0 || module > kModuleNamed || kNames[module].display == nullptr) {
        return "Unknown";
    }
    return kNames[module].display;
}

const char *modname_strs(int module) {
    if (module < 0 || module > kModuleNamed || kNames[module].daemon == nullptr) {
        return "unknown";
    }
    return kNames[module].daemon;
}

// Only six modules have a route type: 2 gives 4, 3 gives 5, 4 gives 6, 5 gives 7, 6 gives 9 and 44
// gives 8. Every other number gives -1.
int modname_to_route_type(int module) {
    switch (module) {
        case 2:
            return 4;
        case 3:
            return 5;
        case 4:
            return 6;
        case 5:
            return 7;
        case 6:
            return 9;
        case 44:
            return 8;
        default:
            return -1;
    }
}

modbmap modbmap_id2bit(int module) {
    modbmap m{};
    // The cast wraps into 0 to 255, so -1 becomes 255 and yields the empty set, while 300 becomes
    // 44 and yields module 44's bit. Module 44 lands in word 44 / 32 = 1 at bit 44 % 32 = 12.
    unsigned id = static_cast<uint8_t>(module);
    // Numbers past the bitmap would write beyond its three words.
    if (id < kBitmapIds) {
        m.bmap[id / 32] = 1u << (id % 32);
    }
    return m;
}

modbmap modbmap_or(modbmap a, modbmap b) {
    for (int i = 0; i < 3; i++) {
        a.bmap[i] |= b.bmap[i];
    }
    return a;
}

modbmap modbmap_and(modbmap a, modbmap b) {
    for (int i = 0; i < 3; i++) {
        a.bmap[i] &= b.bmap[i];
    }
    return a;
}

// Removes from a every module that is in b, for example {2, 3, 4} minus {3} gives {2, 4}. Modules
// only in b are ignored.
modbmap modbmap_sub(modbmap a, modbmap b) {
    for (int i = 0; i < 3; i++) {
        a.bmap[i] &= ~b.bmap[i];
    }
    return a;
}

// first is always read, so a count of 0 or 1 returns *first alone. A count of 3 reads two more
// pointers. The count wraps at 256, so 257 also reads only first.
modbmap modbmap_vor(int count, const modbmap *first, ...) {
    modbmap m = *first;
    unsigned n = static_cast<uint8_t>(count);
    va_list ap;
    va_start(ap, first);
    for (unsigned i = 1; i < n; i++) {
        m = modbmap_or(m, *va_arg(ap, const modbmap *));
    }
    va_end(ap);
    return m;
}

// Returns 1 when the sets share at least one module. Returns 0 when they share none, which
// includes the case where either set is empty.
int modbmap_check(modbmap a, modbmap b) {
    for (int i = 0; i < 3; i++) {
        if ((a.bmap[i] & b.bmap[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

int modbmap_isempty(modbmap a) {
    return (a.bmap[0] | a.bmap[1] | a.bmap[2]) == 0 ? 1 : 0;
}

// Only the lowest set bit is looked at: if it lies outside 1 to 65 the result is 0 even when a
// higher module is set, so a set holding 0 and 5 gives 0. An empty set also gives 0.
int modbmap_first_id(modbmap a) {
    for (int w = 0; w < 3; w++) {
        if (a.bmap[w] != 0) {
            int id = w * 32 + __builtin_ctz(a.bmap[w]);
            return (id >= 1 && id <= 65) ? id : 0;
        }
    }
    return 0;
}

// Prints the words from high to low in hex, word 2 first; a set holding only module 44 prints
// "Mod: 0 1000 0".
void modbmap_print(modbmap a) {
    char line[48];
    zsnprintf(line, sizeof line, "\nMod: %x %x %x \n", a.bmap[2], a.bmap[1], a.bmap[0]);
    std::fputs(line, stdout);
}

int modbmap_init_all(void) {
    // PM_EMPTY is zeroed explicitly, so a repeat call still leaves it empty.
    PM_EMPTY = modbmap{};

    struct Single {
        modbmap *set;
        int id;
    };
    // The entries from 55 to 65, and 35, have no name slot, so these sets carry a bit but
    // modname_strl reports "Unknown" for it. The entries after the copies note reuse another
    // module's number: PM_IGMP gets bit 10, the same bit as PM_MRIB.
    const Single singles[] = {
        {&PM_RAQ, 1},
        {&PM_RIP, 2},
        {&PM_RIPNG, 3},
        {&PM_OSPF, 4},
        {&PM_OSPF6, 5},
        {&PM_ISIS, 6},
        {&PM_FENWA, 7},
        {&PM_LDP, 8},
        {&PM_RSVP, 9},
        {&PM_MRIB, 10},
        {&PM_PIM, 11},
        {&PM_DVMRP, 12},
        {&PM_AUTH, 13},
        {&PM_LACP, 14},
        {&PM_STP, 15},
        {&PM_RSTP, 16},
        {&PM_MSTP, 17},
        {&PM_OMU, 18},
        {&PM_OMUSH, 19},
        {&PM_PIMPKTGEN, 21},
        {&PM_RMON, 23},
        {&PM_GEX, 24},
        {&PM_DVT, 26},
        {&PM_OAM, 28},
        {&PM_LMP, 29},
        {&PM_TESK, 30},
        {&PM_ELMI, 31},
        {&PM_TRILL, 33},
        {&PM_PTP, 34},
        {&PM_QCN, 35},
        {&PM_SPB, 36},
        {&PM_SYNCE, 37},
        {&PM_VPORTMGR, 38},
        {&PM_VRRP, 39},
        {&PM_NDD, 40},
        {&PM_RIB, 42},
        {&PM_LSM, 43},
        {&PM_BGP, 44},
        {&PM_HOST_MIB, 45},
        {&PM_L2MRIB, 46},
        {&PM_ECP, 47},
        {&PM_PLATFORM_RAS, 48},
        {&PM_MLAG, 49},
        {&PM_SFLOW, 50},
        {&PM_UDL, 51},
        {&PM_FENWA_TELNET, 55},
        {&PM_FENWA_SSH, 56},
        {&PM_FENWA_SYSLOG, 57},
        {&PM_FENWA_RADIUS, 58},
        {&PM_FENWA_TACACS, 59},
        {&PM_FENWA_LDAP, 60},
        {&PM_FENWA_NTP, 61},
        {&PM_FENWA_DHCP, 62},
        {&PM_FENWA_DNS, 63},
        {&PM_FENWA_SNMP, 64},
        {&PM_FENWA_AAA, 65},
        // Copies of another single-module set.
        {&PM_IGMP, 10},
        {&PM_MLD, 10},
        {&PM_MRIB4, 10},
        {&PM_MRIB6, 10},
        {&PM_MRIB4_IF, 10},
        {&PM_MRIB6_IF, 10},
        {&PM_IGMP_IF, 1},
        {&PM_MLD_IF, 1},
        {&PM_NPF, 1},
        {&PM_RMM, 1},
        {&PM_IFRMAP, 3},
        {&PM_HOSTNAME, 6},
    };
    // Each set is overwritten whole rather than ORed, so running modbmap_init_all again yields the
    // same sets.
    for (const Single &s : singles) {
        *s.set = modbmap_id2bit(s.id);
    }

    PM_UCAST = set_of({2, 3, 4, 5, 6, 40, 44});
    PM_MCAST = set_of({10, 11, 12});
    PM_MCAST_VR = set_of({10, 11});
    PM_MPLS = set_of({8, 9});
    PM_XSTP = set_of({15, 16, 17});
    PM_L2 = set_of({13, 14, 15, 16, 17, 23, 24, 31, 34, 36, 37, 38, 46, 47, 49, 51});
    // PM_ALL leaves out 0, 18, 19, 20, 22, 25, 27, 32, 35 and 41, and every number from 52 up,
    // including the single sets for 55 to 65.
    PM_ALL = set_of({{1, 17}, 21, 23, 24, 26, {28, 31}, 33, 34, {36, 40}, {42, 51}});
    // These three are plain value copies taken here, so a later change to PM_ALL does not reach
    // them.
    PM_LOG = PM_ALL;
    PM_FM = PM_ALL;
    PM_AM = PM_ALL;
    PM_IF = set_of({{1, 17}, 23, 24, 28, 29, 31, 33, 34, {36, 40}, 42, 43, 46, 47, {49, 51}});
    PM_IFDESC = set_of({{1, 4}, {10, 12}, {15, 17}, 24, 28, 29, 31, 35, 36, {38, 40}, 42, 46});
    PM_TUN_IF = set_of({{1, 6}, {8, 12}, 33, 38, 40, 42});
    PM_CA = set_of({1, 9, 29});
    PM_CC = set_of({1, 29});
    PM_TEL = set_of({1, 4});
    PM_VR = set_of({{1, 6}, 10, 11, 18, 28, 29, 30, 39, 40, 42, 44});
    PM_VR1 = set_of({{1, 5}, 18, 28, 39, 40, 44});
    PM_VR2 = set_of({{1, 5}, 28, 39, 40, 44});
    PM_VR_VRRP = set_of({1, 39});
    PM_VRF = set_of({1, 2, 4, 10, 11, 40, 42, 44});
    PM_CAL = set_of({1, 2, 4, {14, 17}, 36, 38, {42, 44}, 51});
    PM_PREFIX = set_of({{2, 5}, 44});
    PM_RMAP = set_of({{1, 6}, 40, 44});
    PM_ACCESS = set_of({{1, 6}, 8, {10, 12}, 40, 44});
    PM_DISTRIBUTE = set_of({2, 3});
    PM_KEYCHAIN = set_of({2, 6, 28});
    PM_SNMP_DBG = set_of({1, 2, {4, 6}, {10, 14}, 17, 23, 24, 28, 39, 42, 44, 45});
    // Always returns 0; no step here can fail.
    return 0;
}
